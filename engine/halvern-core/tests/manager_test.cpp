// The adapter manager: construction from the environment, the setters, health texts,
// endpoint parsing, socket resolution, path shortening and socket descriptions.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "halvern/core/adapters/manager.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/model/capability.h"
#include "halvern/model/json_text.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {
namespace {

using Variables = std::map<std::string, std::string, std::less<>>;

// Builds a lookup that owns its table: the map is moved into the function, so the result does not
// depend on anything the caller keeps. A name that is not in the table gives nullopt, while a name
// mapped to "" gives an empty string, and the tests below rely on that difference.
halvern_platform::EnvironmentLookup environment(Variables variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    // The string_view can be looked up directly because the map compares with std::less<>, which
    // accepts mixed types. With the default comparator this call would not compile.
    if (auto found = variables.find(name); found != variables.end()) return found->second;
    return std::nullopt;
  };
}

// Each row is a whole environment with the state it must produce. Values are kept byte for byte,
// so the spaces around the Chromium endpoint survive. Only an unset or undecodable Docker socket
// falls back to the default path; a variable set to "" is kept as it is.
TEST(AdapterManager, FromEnvironment) {
  const struct {
    const char* why;
    Variables variables;
    std::optional<std::string> chromium;
    std::string docker;
    std::optional<std::string> helper;
    bool helper_enabled;
  } cases[] = {
      {"nothing set", {}, std::nullopt, "/var/run/docker.sock", std::nullopt, false},
      {"values taken as given",
       {{"HALVERN_CHROMIUM_ENDPOINT", " http://127.0.0.1:9222 "},
        {"HALVERN_DOCKER_SOCKET", "/run/user/1000/docker.sock"},
        {"HALVERN_PRIVILEGED_HELPER", "/usr/libexec/halvern-helper"},
        {"HALVERN_PRIVILEGED_HELPER_ENABLED", "1"}},
       " http://127.0.0.1:9222 ", "/run/user/1000/docker.sock", "/usr/libexec/halvern-helper", true},
      {"an empty Docker socket stays empty", {{"HALVERN_DOCKER_SOCKET", ""}}, std::nullopt, "",
       std::nullopt, false},
      {"invalid UTF-8 counts as unset",
       {{"HALVERN_CHROMIUM_ENDPOINT", "http://\xFF:1"},
        {"HALVERN_DOCKER_SOCKET", "/tmp/\xC3"},
        {"HALVERN_PRIVILEGED_HELPER", "/x\x80"}},
       std::nullopt, "/var/run/docker.sock", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The manager is a temporary that is gone at the end of this statement, so the row keeps a
    // state value of its own to check.
    const auto state = AdapterManager::from_environment(environment(c.variables)).state()->snapshot();
    EXPECT_EQ(state.chromium_endpoint, c.chromium) << c.why;
    EXPECT_EQ(state.docker_socket_path, c.docker) << c.why;
    EXPECT_EQ(state.privileged_helper_path, c.helper) << c.why;
    EXPECT_EQ(state.privileged_helper_enabled, c.helper_enabled) << c.why;
    // Construction from the environment attaches no diagnostics store and starts the attempt time
    // at zero, whichever variables are set.
    EXPECT_FALSE(state.diagnostics) << c.why;
    EXPECT_EQ(state.docker_last_attempt_millis, 0u) << c.why;
  }
  // The switch is on for exactly the spellings marked true here. There is no case folding ("TRUE"
  // counts, "True" does not) and no trimming (" 1" is off), and a value that is not recognised
  // means off.
  const struct {
    const char* value;
    bool enabled;
  } switches[] = {{"true", true}, {"TRUE", true}, {"yes", true}, {"YES", true}, {"1", true},
                  {"True", false}, {"Yes", false}, {"on", false}, {"", false}, {" 1", false}};
  for (const auto& s : switches) {
    const auto state = AdapterManager::from_environment(
                           environment({{"HALVERN_PRIVILEGED_HELPER_ENABLED", s.value}}))
                           .state()
                           ->snapshot();
    EXPECT_EQ(state.privileged_helper_enabled, s.enabled) << s.value;
  }
}

TEST(AdapterManager, RegistryHoldsTheFiveOverTheSameState) {
  const AdapterManager manager;
  std::vector<std::string> names;
  for (const auto& adapter : manager.registry().adapters()) names.emplace_back(adapter->name());
  // The vector comparison fixes the order as well as the names, so adding, renaming or reordering
  // an adapter has to be matched here.
  EXPECT_EQ(names, (std::vector<std::string>{"Chromium", "Docker", "Privileged Helper",
                                             "Process-event helper", "Tarnel"}));
  // Copies of a manager share one state: a path set through the copy is read back through the
  // original. The setters are callable on a const manager because they change that shared state
  // and not the manager object.
  const AdapterManager copy = manager;
  copy.configure_docker_socket_path("/elsewhere.sock");
  EXPECT_EQ(manager.state()->snapshot().docker_socket_path, "/elsewhere.sock");
}

// Giving an adapter a new endpoint discards what was learnt from the old one: its times, its last
// error and, for Docker, the containers and CPU samples. The three setters treat white space
// differently, which the rows and calls below pin down.
TEST(AdapterManager, SettersResetTheirAdapter) {
  const AdapterManager manager;
  // Fills the fields of all three adapters with leftovers, so that a reset can be seen. It has to
  // run again before each setter under test, or the checks would pass on fields that an earlier
  // call had already cleared.
  auto dirty = [&] {
    manager.with_state([](AdapterState& s) {
      s.docker_containers.push_back({});
      s.docker_cpu_samples["abc"] = {1, 2};
      s.docker_last_attempt_millis = s.docker_last_success_millis = 5;
      s.docker_last_error = "old";
      s.chromium_last_attempt_millis = s.chromium_last_success_millis = 5;
      s.chromium_last_error = "old";
      s.tarnel_last_attempt_millis = s.tarnel_last_deep_millis = s.tarnel_last_success_millis = 5;
      s.tarnel_last_error = "old";
    });
  };
  // Blank text, including the empty string, selects the default socket, unlike an empty
  // HALVERN_DOCKER_SOCKET at construction, which stays empty. Text with any content is stored
  // untrimmed: " /run/docker.sock " keeps both spaces.
  const struct {
    const char* given;
    const char* stored;
  } docker[] = {{"   ", "/var/run/docker.sock"},
                {"\u3000\t", "/var/run/docker.sock"},  // Unicode white space only
                {" /run/docker.sock ", " /run/docker.sock "},
                {"", "/var/run/docker.sock"}};
  for (const auto& d : docker) {
    dirty();
    manager.configure_docker_socket_path(d.given);
    const auto s = manager.state()->snapshot();
    EXPECT_EQ(s.docker_socket_path, d.stored) << d.given;
    EXPECT_TRUE(s.docker_containers.empty());
    EXPECT_TRUE(s.docker_cpu_samples.empty());
    // Each time is either the 5 set by dirty or 0 and both are unsigned, so the sum is zero only
    // when both were reset.
    EXPECT_EQ(s.docker_last_attempt_millis + s.docker_last_success_millis, 0u);
    EXPECT_FALSE(s.docker_last_error);
    EXPECT_EQ(s.chromium_last_error, "old");  // other adapters untouched
  }

  dirty();
  // Chromium has no default endpoint, so blank text unsets it. Text with content is stored with
  // its spaces, as the second call shows.
  manager.configure_chromium_endpoint(" \n ");
  auto s = manager.state()->snapshot();
  EXPECT_FALSE(s.chromium_endpoint);
  EXPECT_EQ(s.chromium_last_attempt_millis + s.chromium_last_success_millis, 0u);
  EXPECT_FALSE(s.chromium_last_error);
  manager.configure_chromium_endpoint(" http://127.0.0.1:9222 ");
  EXPECT_EQ(manager.state()->snapshot().chromium_endpoint, " http://127.0.0.1:9222 ");

  dirty();
  // This setter does trim: the spaces and the newline are gone from the stored path. It also has a
  // third time to reset, the one for the deep refresh.
  manager.configure_tarnel_endpoint("  /tmp/t.sock \n");
  s = manager.state()->snapshot();
  EXPECT_EQ(s.tarnel_socket_path, "/tmp/t.sock");
  EXPECT_EQ(s.tarnel_last_attempt_millis + s.tarnel_last_deep_millis + s.tarnel_last_success_millis, 0u);
  EXPECT_FALSE(s.tarnel_last_error);
  // Blank text leaves no configured path at all, so resolving the socket then depends on the
  // environment.
  manager.configure_tarnel_endpoint("   ");
  EXPECT_FALSE(manager.state()->snapshot().tarnel_socket_path);
}

// The current time is passed in as an argument, so the ages in both tables are exact to the
// millisecond and do not depend on when the test runs.
TEST(AdapterManager, HealthLabelAndRuntimeDetail) {
  constexpr std::uint64_t kNow = 1'700'000'100'000;
  const struct {
    std::uint64_t success;
    bool live;
    bool error;
    const char* label;
  } labels[] = {
      {0, false, false, "status configured"},
      {0, true, false, "status configured"},
      {0, true, true, "status degraded"},
      {kNow - 500'000, true, true, "status degraded"},
      {kNow - 20'000, true, false, "status live"},
      {kNow - 20'001, true, false, "status cached"},
      {kNow - 1'000, false, false, "status configured"},
      {kNow + 5'000, true, false, "status live"},  // a success in the future has age 0
  };
  // With 10'000 passed as the interval, a success 20'000 ms old is still live and one 20'001 ms
  // old is cached. In these rows an error gives degraded whatever the age of the last success, and
  // without the live flag even a success one second old reads as configured.
  for (const auto& l : labels) {
    EXPECT_EQ(adapter_health_label(l.success, l.live, l.error, 10'000, kNow), l.label)
        << l.success << " " << l.live << " " << l.error;
  }
  // The detail is the label followed by parts joined with a middle dot. Ages are cut to whole
  // seconds, so 5'999 ms reads as 5s. A failed refresh does not hide older data: the last row
  // still shows its 2 cached containers and the 30s age before the error.
  const struct {
    std::uint64_t count;
    std::uint64_t success;
    std::uint64_t attempt;
    std::optional<std::string> error;
    const char* detail;
  } details[] = {
      {0, 0, 0, std::nullopt, "status configured \u00B7 waiting for first successful refresh"},
      {3, kNow - 5'999, kNow - 5'999, std::nullopt,
       "status live \u00B7 3 cached containers \u00B7 last success 5s ago"},
      {0, 0, kNow, "unix connect failed: x",
       "status degraded \u00B7 waiting for first successful refresh \u00B7 last error: unix connect failed: x"},
      {2, kNow - 30'000, kNow, "boom",
       "status degraded \u00B7 2 cached containers \u00B7 last success 30s ago \u00B7 last error: boom"},
  };
  for (const auto& d : details) {
    EXPECT_EQ(adapter_runtime_detail("containers", d.count, d.success, d.attempt, d.error, 10'000, kNow),
              d.detail);
  }
}

TEST(AdapterManager, ParsesHttpEndpoints) {
  const struct {
    const char* text;
    std::optional<HttpEndpoint> endpoint;
  } cases[] = {
      {"http://127.0.0.1:9222", HttpEndpoint{"127.0.0.1", 9222, "/json/list"}},
      {"http://localhost:9222/json", HttpEndpoint{"localhost", 9222, "/json"}},
      {"http://h:1/", HttpEndpoint{"h", 1, "/"}},
      {"http://h:9222/a:b/c", HttpEndpoint{"h", 9222, "/a:b/c"}},
      {"http://:9222", HttpEndpoint{"", 9222, "/json/list"}},
      {"http://h:+9222", HttpEndpoint{"h", 9222, "/json/list"}},
      {"http://h:65535", HttpEndpoint{"h", 65535, "/json/list"}},
      {"http://h:065535", HttpEndpoint{"h", 65535, "/json/list"}},
      {"http://h:99999999999999999999", std::nullopt},
      {"http://h:65536", std::nullopt},
      {"http://h:92 22", std::nullopt},
      {"http://h:", std::nullopt},
      {"http://h:+", std::nullopt},
      {"http://h:-1", std::nullopt},
      {"http://h/json", std::nullopt},
      {"https://h:9222", std::nullopt},
      {"HTTP://h:9222", std::nullopt},
      {" http://h:9222", std::nullopt},
  };
  // The port is judged by its value: "+9222" and "065535" are accepted, 65536 is refused, and the
  // twenty nines are refused instead of wrapping round. An empty host parses here, although
  // local_endpoint_address gives nothing for it.
  for (const auto& c : cases) EXPECT_EQ(parse_http_endpoint(c.text), c.endpoint) << c.text;
}

TEST(AdapterManager, LocalEndpointAddresses) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"localhost", "127.0.0.1"}, {"127.0.0.1", "127.0.0.1"}, {"127.1.2.3", "127.1.2.3"},
      {"127.255.255.255", "127.255.255.255"}, {"128.0.0.1", std::nullopt},
      {"10.0.0.1", std::nullopt}, {"127.0.0", std::nullopt}, {"127.0.0.1.", std::nullopt},
      {"127.0.0.1.5", std::nullopt}, {"127.0.0.256", std::nullopt}, {"127.00.0.1", std::nullopt},
      {"127..0.1", std::nullopt}, {"", std::nullopt}, {"LOCALHOST", std::nullopt},
      {"example.com", std::nullopt}, {"[::1]", std::nullopt}, {"127.0.0.1a", std::nullopt},
  };
  for (const auto& [host, expected] : cases) {
    EXPECT_EQ(local_endpoint_address(host), expected) << host;
  }
}

// The steps share one home directory and run in order: each change to the tree sets up the checks
// that follow it.
TEST(AdapterManager, TarnelSocketResolution) {
  halvern_platform::testing::TempTree home;
  const auto env = environment({{"HOME", home.path()}});
  EXPECT_FALSE(tarnel_socket_path(env));
  // An empty ordinary file is enough for the default path to be returned; the lookup does not
  // require the file to be a socket.
  home.write(".tarnel/mcp.sock", "");
  EXPECT_EQ(tarnel_socket_path(env), home.at(".tarnel/mcp.sock"));
  home.remove(".tarnel/mcp.sock");
  home.symlink(".tarnel/mcp.sock", home.at("nowhere"));  // a dangling link is no socket
  EXPECT_FALSE(tarnel_socket_path(env));

  // The variable is returned untouched and without asking whether the path exists, and it goes
  // before the default under HOME. A blank value yields no path here, where the default is a
  // dangling link.
  EXPECT_EQ(tarnel_socket_path(environment({{"HOME", home.path()}, {"HALVERN_TARNEL_SOCKET", " /s "}})),
            " /s ");
  EXPECT_FALSE(tarnel_socket_path(environment({{"HOME", home.path()}, {"HALVERN_TARNEL_SOCKET", " \t"}})));

  // The configured socket wins when it sanitises to a path.
  const AdapterManager manager;
  // The state is written directly because configure_tarnel_endpoint would already have trimmed the
  // text. This shows that resolving sanitises the stored value by itself.
  manager.with_state([](AdapterState& s) { s.tarnel_socket_path = "  /configured.sock "; });
  EXPECT_EQ(manager.resolved_tarnel_socket_path(env), "/configured.sock");
  // A configured path that is blank after trimming counts as none, so the search goes on to the
  // default. The dangling link is replaced by a real file first, or there would be nothing to
  // find.
  manager.with_state([](AdapterState& s) { s.tarnel_socket_path = "  "; });
  home.remove(".tarnel/mcp.sock");
  home.write(".tarnel/mcp.sock", "");
  EXPECT_EQ(manager.resolved_tarnel_socket_path(env), home.at(".tarnel/mcp.sock"));

  EXPECT_EQ(sanitize_tarnel_socket_path(std::nullopt), std::nullopt);
  // Trimming covers Unicode white space such as the no-break space and the em space, but only at
  // the ends: the space inside "/a b" stays.
  EXPECT_EQ(sanitize_tarnel_socket_path("\u00A0/a b\u2003"), "/a b");
}

// HOME is matched by whole path components and only at the start. "/home/users/x" shares the
// letters of "/home/user" but is another directory, so it is shown in full.
TEST(AdapterManager, ShortensHomePaths) {
  const auto env = environment({{"HOME", "/home/user"}});
  const struct {
    const char* path;
    const char* shown;
  } cases[] = {
      {"/home/user/src/x", "~/src/x"},
      {"/home/user", "~"},
      {"/home/users/x", "/home/users/x"},
      {"/home/use", "/home/use"},
      {"/etc/hosts", "/etc/hosts"},
      {"relative/home/user", "relative/home/user"},
  };
  for (const auto& c : cases) EXPECT_EQ(shorten_home_path(c.path, env), c.shown) << c.path;
  // A trailing slash on HOME must not be swallowed into the result or stop the match: the output
  // is "~/x", the same as without it.
  EXPECT_EQ(shorten_home_path("/home/user/x", environment({{"HOME", "/home/user/"}})), "~/x");
}

TEST(AdapterManager, ParsesSocketDescriptions) {
  using halvern_model::NetworkConnection;
  const struct {
    const char* text;
    NetworkConnection connection;
  } cases[] = {
      {"TCP 127.0.0.1:631 (LISTEN)", {"TCP", "127.0.0.1:631", std::nullopt, "listen"}},
      {"TCP 10.0.0.2:50000->10.0.0.9:443 (ESTABLISHED)",
       {"TCP", "10.0.0.2:50000", "10.0.0.9:443", "established"}},
      {"udp 0.0.0.0:5353", {"UDP", "0.0.0.0:5353", std::nullopt, "listen"}},
      {"127.0.0.1:5000->127.0.0.1:6000", {"", "127.0.0.1:5000", "127.0.0.1:6000", "established"}},
      {"  tCp  1.2.3.4:1 -> 5.6.7.8:2  (Close_Wait))  ", {"TCP", "1.2.3.4:1", "5.6.7.8:2", "close_wait"}},
      {"TCP 1.2.3.4:1-> (SYN_SENT)", {"TCP", "1.2.3.4:1", "", "syn_sent"}},
      {"TCPX 1.2.3.4:1", {"", "TCPX 1.2.3.4:1", std::nullopt, "listen"}},
      {"raw 1.2.3.4:1", {"", "raw 1.2.3.4:1", std::nullopt, "listen"}},
      {"", {"", "", std::nullopt, "listen"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_connection_string(c.text), c.connection) << c.text;
}

TEST(AdapterManager, GenericEventRecorder) {
  using namespace halvern_diagnostics;
  const AdapterManager manager;
  bool called = false;
  // The adder consumes the builder and hands it back, so fields end up in the order in which they
  // are chained here.
  auto adder = [&](DiagnosticsEventBuilder builder) {
    called = true;
    return std::move(builder).field("sha256", "ab").field("detections", "1/70");
  };
  emit_adapter_refresh_event(manager, DiagnosticsLevel::Info, DiagnosticsSubsystem::Engine,
                             "binary-reputation", "resolved", 42, adder);
  EXPECT_FALSE(called);  // no store: the adder is dropped

  DiagnosticsStore store;
  auto sink = std::make_shared<RecordingSink>();
  store.set_sink(sink);
  // From this call on the manager has a store, so the same arguments that produced nothing above
  // now yield one event.
  manager.set_diagnostics(store);
  emit_adapter_refresh_event(manager, DiagnosticsLevel::Info, DiagnosticsSubsystem::Engine,
                             "binary-reputation", "resolved", 42, adder);
  const auto entries = sink->entries();
  // Must be fatal: the next line reads the first entry.
  ASSERT_EQ(entries.size(), 1u);
  const auto& event = entries[0].event;
  EXPECT_EQ(event.event_type, "binary-reputation");
  // The time is the 42 given by the caller, not a reading of the clock, and the adapter stays
  // unset for an event recorded this way.
  EXPECT_EQ(event.timestamp_millis, 42u);
  EXPECT_FALSE(event.adapter);
  EXPECT_EQ(event.fields, (std::vector<DiagnosticsField>{{"sha256", "ab"}, {"detections", "1/70"}}));
}

TEST(AdapterManager, InitialCapabilitiesHoldEveryKind) {
  halvern_platform::ManualClock clock;
  clock.set_realtime(std::chrono::milliseconds(1'700'000'000'000));
  // Makes the manual clock the current one while this object lives, so the update times can be
  // compared exactly. It is declared after the clock and therefore destroyed before it.
  halvern_time::ScopedClock use(clock);
  const AdapterManager manager;
  const auto capabilities = manager.initial_capabilities();
  ASSERT_EQ(capabilities.size(), 8u);
  const auto& accessibility = capabilities.at(halvern_model::CapabilityKind::Accessibility);
  EXPECT_EQ(capabilities.begin()->first, halvern_model::CapabilityKind::Accessibility);
  EXPECT_EQ(accessibility.state, halvern_model::CapabilityState::Unknown);
  EXPECT_EQ(accessibility.health, halvern_model::CapabilityHealth::Configured);
  for (const auto& [kind, snapshot] : capabilities) {
    // The map key and the kind inside the snapshot must agree, since a caller may hold the
    // snapshot without its key.
    EXPECT_EQ(snapshot.kind, kind);
    EXPECT_EQ(snapshot.last_updated_millis, 1'700'000'000'000u);
  }

  // The permission rows in this platform's words, under the kind names callers key on.
  struct PermissionRow {
    halvern_model::CapabilityKind kind;
    std::string_view wire_name;
    std::string_view detail;
  };
  const std::vector<PermissionRow> rows{
      {halvern_model::CapabilityKind::Accessibility, "accessibility",
       "Not checked yet. Use Request / Refresh to read the active window's title from the X server "
       "(_NET_ACTIVE_WINDOW) for richer window and UI context."},
      {halvern_model::CapabilityKind::FullDiskAccess, "full-disk-access",
       "Not checked yet. Use Request / Refresh to verify visibility of protected system data (other "
       "users' processes, the system journal)."},
      {halvern_model::CapabilityKind::AppleAutomation, "apple-automation",
       "Not checked yet. Use Request / Refresh to probe D-Bus automation for scriptable app context."},
  };
  // The detail text speaks of this platform's means, such as the X server and D-Bus, while the
  // kind name in the JSON stays the one callers look for, as with "apple-automation".
  for (const auto& row : rows) {
    SCOPED_TRACE(row.wire_name);
    const auto& snapshot = capabilities.at(row.kind);
    EXPECT_EQ(snapshot.detail, row.detail);
    EXPECT_EQ(snapshot.state, halvern_model::CapabilityState::Unknown);
    EXPECT_EQ(snapshot.health, halvern_model::CapabilityHealth::Configured);
    // The compact layout matters: the search below expects no space after the colon, as in
    // "kind":"accessibility".
    const std::string json = halvern_model::to_json_text(snapshot, halvern_model::JsonLayout::Compact);
    EXPECT_NE(json.find(fmt::format(R"("kind":"{}")", row.wire_name)), std::string::npos) << json;
  }
}

}  // namespace
}  // namespace halvern_core::adapters
