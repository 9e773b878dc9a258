// The engine object's analyses, process operations and startup scans on a real engine
// in temporary HOME and XDG folders, acting on children this test starts; then the same
// methods after the engine mutex has been poisoned.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "halvern/ffi/monitor_engine.h"
#include "halvern/ffi/testing/monitor_engine_probe.h"
#include "halvern/mcp/reports/history.h"
#include "halvern/mcp/reports/process/process_action/execution.h"
#include "halvern/mcp/transport/socket_server.h"
#include "halvern/model/json_document.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"
#include "process_child.h"

namespace halvern_ffi {
namespace {

using halvern_mcp::testing::GroupGuard;
using halvern_mcp::testing::TestChild;
using halvern_model::Json;
using testing::MonitorEngineProbe;

// Compared as the whole error text, so a change of wording in the port method must be made here as
// well.
constexpr std::string_view kPortError = "port must be between 1 and 65535";
// Searched for inside the error text rather than compared with it, so a report may put its own
// words around the lock failure.
constexpr std::string_view kPoisoned = "engine lock poisoned";

// Shows both sides at once, so when the wrong side is filled the failure message already holds
// what came back instead.
std::string describe(const JsonQueryResult& result) {
  return "json: " + result.json.value_or("<none>") + "\nerror: " + result.error_message.value_or("<none>");
}

// The report's document; fails the test unless exactly the json side is filled.
Json report_of(const JsonQueryResult& result) {
  // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. The caller
  // therefore goes on after a failure here.
  EXPECT_TRUE(result.json.has_value()) << describe(result);
  EXPECT_FALSE(result.error_message.has_value()) << describe(result);
  // A missing report becomes a null document, which keeps an empty optional from being
  // dereferenced.
  if (!result.json) return Json();
  return Json::parse(*result.json);
}

// The mirror of report_of: the error side must be filled and the json side empty. A missing error
// gives "", so the caller's comparison fails with a readable text.
std::string error_of(const JsonQueryResult& result) {
  EXPECT_FALSE(result.json.has_value()) << describe(result);
  EXPECT_TRUE(result.error_message.has_value()) << describe(result);
  return result.error_message.value_or("");
}

// A path that cannot be opened gives an empty string and no error. Callers that pass the text to
// std::stoul then get std::invalid_argument instead of a wrong number.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// F_OK asks about existence alone, so this also works for a socket, which cannot be opened like a
// plain file.
bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Neither ended nor gone: nothing has signalled it.
bool alive(const TestChild& child) {
  // A killed child that nobody has waited for keeps its pid as a zombie, so a probe by pid alone
  // would still find it. The state letter tells the two apart; a sleeping or stopped child counts
  // as alive.
  const char state = child.current_state();
  return state != 'Z' && state != 'X' && state != '?';
}

// A real engine object over a temporary HOME tree; the search path stays the process's
// so the scans find their tools.
class EngineHome {
 public:
  // Real lets the engine's own ticks collect and publish. Idle goes through EngineOptions with
  // nothing but the environment set, and the snapshot a test puts in stays there.
  enum class Loops { Real, Idle };
  explicit EngineHome(Loops loops = Loops::Real) {
    // A lambda lets both create calls initialise one variable. The tree member is already built
    // when the constructor body runs, so environment() can read its path here.
    auto created = [&] {
      if (loops == Loops::Real) return MonitorEngine::create(environment());
      halvern_core::engine::EngineOptions options;
      options.environment = environment();
      return MonitorEngine::create(std::move(options));
    }();
    // Thrown because a constructor cannot use ASSERT. Without it, a failed create would leave the
    // engine pointer null for the tests to dereference.
    if (!created) throw std::runtime_error(created.error());
    engine = std::move(*created);
  }

  // Publishes a snapshot in which entity "entity-test" holds pid with its live identity,
  // as the collector would show it. Only an idle engine keeps it: no tick replaces it.
  void publish_process(std::uint32_t pid) const {
    namespace action = halvern_mcp::reports::process::process_action;
    halvern_model::ComponentSnapshot component;
    component.kind = halvern_model::ComponentKind::Process;
    component.title = "halvern_test_child";
    component.process_id = pid;
    // A pid can be reused, so the start time ties the component to this one process. If the
    // process has already ended the value is 0, which fits no live child.
    component.start_time_millis = action::live_process_start_millis(pid).value_or(0);
    if (auto path = action::live_executable_path(pid)) component.executable_path = *path;
    halvern_model::EntitySnapshot entity;
    entity.entity_id = "entity-test";
    entity.display_name = "Test Entity";
    entity.components.push_back(std::move(component));
    // The snapshot is completed before any lock is taken; under the locks just the pointer is
    // moved in.
    auto snapshot = std::make_shared<halvern_model::SystemSnapshot>();
    snapshot->sequence = 1;
    snapshot->captured_at_millis = halvern_time::now_millis();
    snapshot->entities.push_back(std::move(entity));
    // The engine mutex is taken first and the state lock inside it. The body runs while both are
    // held, so it does nothing but assign.
    MonitorEngineProbe::hold_engine(*engine, [&](halvern_core::engine::Engine& held) {
      auto state = held.state()->lock();
      state->latest_snapshot = std::move(snapshot);
      // Kept equal to the snapshot's own sequence, and above 0, the value of an engine that has
      // published nothing.
      state->sequence = 1;
    });
  }

  [[nodiscard]] halvern_platform::EnvironmentLookup environment() const {
    // The root is captured as a copy, so the returned lookup stays valid on its own, however long
    // the engine keeps it.
    return [root = tree.path()](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return root;
      if (name == "XDG_DATA_HOME") return root + "/data";
      if (name == "XDG_CONFIG_HOME") return root + "/config";
      if (name == "XDG_CACHE_HOME") return root + "/cache";
      if (name == "XDG_STATE_HOME") return root + "/state";
      if (name == "PATH") {
        if (const char* path = std::getenv("PATH")) return std::string(path);
      }
      // Other names read as unset. XDG_RUNTIME_DIR and the like from the environment of whoever
      // runs the test do not get through this lookup.
      return std::nullopt;
    };
  }

  // The first published snapshot that satisfies wanted; none after about a minute (the
  // first ticks of a loaded machine are slow).
  [[nodiscard]] std::optional<halvern_model::SystemSnapshot> wait_for_snapshot(
      const std::function<bool(const halvern_model::SystemSnapshot&)>& wanted) const {
    const auto source = engine->make_data_source();
    // The steady clock keeps the minute intact when the wall clock is adjusted during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // The sequence is checked before the snapshot is fetched: while it is 0 nothing has been
      // published, and the predicate is not asked about a placeholder.
      if (auto sequence = source->latest_sequence(); sequence && *sequence > 0) {
        if (auto snapshot = source->latest_snapshot(); snapshot && wanted(*snapshot)) return std::move(*snapshot);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }

  // Declared before the engine, so it is destroyed after it: the engine's last reference here goes
  // while its folders still exist.
  halvern_platform::testing::TempTree tree;
  std::shared_ptr<MonitorEngine> engine;
};

// One engine for the suite: every test would otherwise wait for its own first ticks.
class EngineMethodsAnalyses : public ::testing::Test {
 protected:
  // Created and deleted by hand, so the engine stops at the end of the suite and not during static
  // destruction. Files one test writes into the tree stay for the next, so each test uses names of
  // its own.
  static void SetUpTestSuite() { home_ = new EngineHome(); }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }
  static EngineHome& home() { return *home_; }
  static MonitorEngine& engine() { return *home_->engine; }

 private:
  static EngineHome* home_;
};
EngineHome* EngineMethodsAnalyses::home_ = nullptr;

TEST_F(EngineMethodsAnalyses, EntityAnalysesReadTheRealSnapshot) {
  // The predicate asks for entities because the checks below need the id of a real one.
  const auto snapshot = home().wait_for_snapshot([](const auto& s) { return !s.entities.empty(); });
  ASSERT_TRUE(snapshot) << "no snapshot with entities was published";

  // The condition holds for any entity with a non-negative figure, so even a quiet machine gives
  // matches. The engine goes on ticking, so the count is compared with the id list of the same
  // report and not with the snapshot fetched above.
  const Json filtered = report_of(engine().filter_entities_json("cpu >= 0"));
  EXPECT_EQ(filtered["expression"], "cpu >= 0");
  // Both a missing key and an explicit null count as no error.
  EXPECT_TRUE(!filtered.contains("error") || filtered.at("error").is_null()) << filtered.dump();
  EXPECT_GT(filtered["matched_count"].get<std::uint64_t>(), 0u) << filtered.dump();
  EXPECT_EQ(filtered["matched_count"], filtered["matched_entity_ids"].size());
  // Blanks alone count as an empty expression and are refused, not treated as a filter that
  // matches everything.
  EXPECT_EQ(error_of(engine().filter_entities_json("   ")), "Filter expression is empty.");

  const std::string first = snapshot->entities.front().entity_id;
  const Json tree = report_of(engine().entity_process_tree_json(first));
  EXPECT_EQ(tree["root_entity_id"], first) << tree.dump();
  EXPECT_TRUE(tree["roots"].is_array());
  EXPECT_EQ(error_of(engine().entity_process_tree_json("no-such-entity")), "Unknown entity_id: no-such-entity");

  // No ids: the flagged entities; a named one: that entity alone, a limit of 0 counting as 1.
  EXPECT_TRUE(report_of(engine().explain_anomalies_json({}, 5, 10)).is_array());
  // The id given twice still yields one entry, and zeros for both numbers do not produce an empty
  // list.
  const Json named = report_of(engine().explain_anomalies_json({first, first}, 0, 0));
  ASSERT_TRUE(named.is_array());
  ASSERT_EQ(named.size(), 1u) << named.dump();
  // Looks for the id anywhere in the entry's text, so the check does not depend on the field that
  // carries it.
  EXPECT_NE(named[0].dump().find(first), std::string::npos) << named.dump();

  // Two points in either order; before any snapshot is stored there is nothing to compare.
  const JsonQueryResult diff = engine().diff_snapshots_json(snapshot->captured_at_millis, 0, {first}, 5);
  // Which branch runs depends on whether the history has received a snapshot by now, so both are
  // accepted. The error must then be exactly the one for missing comparison snapshots; another
  // failure does not pass.
  if (diff.error_message) {
    EXPECT_EQ(error_of(diff), halvern_mcp::reports::history::kNoComparisonSnapshots);
  } else {
    EXPECT_TRUE(report_of(diff).contains("entities")) << describe(diff);
  }

  // The reports that sample or read regions pass the id on unchanged.
  EXPECT_EQ(error_of(engine().profile_entity_json("no-such-entity", 1, 3)), "Unknown entity_id: no-such-entity");
  EXPECT_EQ(error_of(engine().wakeup_attribution_json("no-such-entity", 1, 3)), "Unknown entity_id: no-such-entity");
  EXPECT_EQ(error_of(engine().memory_breakdown_json("no-such-entity", 4)), "Unknown entity_id: no-such-entity");
  EXPECT_TRUE(report_of(engine().self_memory_attribution_json(3)).is_object());
}

// The collector's ranking decides whether a child shows in a real snapshot, so these
// run on an idle engine whose one snapshot holds the child.
TEST(EngineMethodsProcessActions, InspectPreviewAndTerminateThroughTheReasonEnvelope) {
  EngineHome home(EngineHome::Loops::Idle);
  MonitorEngine& engine = *home.engine;
  TestChild child(TestChild::Ready{}, "action-target");
  ASSERT_TRUE(child.started());
  GroupGuard group(child.pid());
  // Must follow the start of the child, because publish_process reads the start time and
  // executable path of the live process.
  home.publish_process(child.pid());

  const Json inspected = report_of(engine.process_inspect_json(child.pid()));
  EXPECT_EQ(inspected["pid"], child.pid()) << inspected.dump();
  // Pid 1 exists on a running system, so this is a refusal by rule and not a failed lookup.
  EXPECT_EQ(error_of(engine.process_inspect_json(1)), "Refusing to inspect or signal protected pid 1.");

  // With true the call is a dry run. Its target_identities are kept, because the execution further
  // down has to hand the same array back.
  const Json preview = report_of(engine.process_action_json(child.pid(), "terminate", true, std::nullopt));
  ASSERT_TRUE(preview["target_identities"].is_array()) << preview.dump();
  ASSERT_EQ(preview["target_identities"].size(), 1u) << preview.dump();
  EXPECT_EQ(preview["target_identities"][0]["pid"], child.pid());
  EXPECT_EQ(preview["target_identities"][0]["display_name"], "Test Entity") << "read from the engine's snapshot";
  EXPECT_TRUE(alive(child)) << "a preview sends nothing";

  // A plain reason is only a reason: an execution without previewed targets is refused.
  EXPECT_EQ(error_of(engine.process_action_json(child.pid(), "terminate", false, "just because")),
            "Refusing process action: execution requires expected_targets from a dry-run preview.");

  // The reason parameter is a plain string, so the action id and the previewed targets travel
  // inside it as JSON text. The targets are passed on exactly as the preview gave them.
  const Json envelope = {{"halvern_process_action_context", 1},
                         {"action_id", "engine-method-test"},
                         {"reason", "ending a test child"},
                         {"expected_targets", preview["target_identities"]}};
  const Json done = report_of(engine.process_action_json(child.pid(), "terminate", false, envelope.dump()));
  // Getting back both the id and the inner reason shows that the envelope was unpacked and not
  // taken as one long reason.
  EXPECT_EQ(done["action_id"], "engine-method-test") << done.dump();
  EXPECT_NE(done.dump().find("ending a test child"), std::string::npos) << done.dump();

  int status = 0;
  // Blocks until the child has ended and collects its status, so no polling is needed. It has to
  // come before child.reap(), since a status can be collected just once.
  ASSERT_EQ(::waitpid(static_cast<pid_t>(child.pid()), &status, 0), static_cast<pid_t>(child.pid()));
  // Checks how the child ended: "terminate" must arrive as SIGTERM. A normal exit or a SIGKILL
  // would fail here.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  child.reap();  // already reaped above; marks it so

  const Json history = report_of(engine.process_action_history_json(60, 20));
  bool recorded = false;
  for (const auto& action : history["actions"]) {
    // The contains check comes first because at() throws on a missing key, and an entry without an
    // action id must not end the search.
    recorded |= action.contains("action_id") && action.at("action_id") == "engine-method-test";
  }
  EXPECT_TRUE(recorded) << history.dump();
}

TEST_F(EngineMethodsAnalyses, OpenResourcesHoldersAndThePortTable) {
  const std::string file = home().tree.at("held/data.log");
  const std::string socket = home().tree.at("held/s.sock");
  const std::string port_file = home().tree.at("held/port");
  // Made before the child starts, since the child creates its file, its socket and its port file
  // in this folder.
  home().tree.make_directory("held");
  TestChild child(TestChild::Ready{}, "hold-resources", {file, socket, port_file});
  ASSERT_TRUE(child.started());
  // Read after started() has succeeded; the child chooses the port and reports it through this
  // file.
  const std::uint32_t port = static_cast<std::uint32_t>(std::stoul(read_file(port_file)));

  const Json open = report_of(engine().process_open_resources_json(child.pid(), 500));
  EXPECT_EQ(open["pid"], child.pid());
  EXPECT_NE(open["resources"].dump().find(file), std::string::npos) << open.dump();
  EXPECT_GE(open["socket_count"].get<std::uint64_t>(), 1u) << open.dump();

  // Another process could hold the same resource, so the holders are searched for the child's pid
  // instead of being compared as a whole list.
  const auto holds_child = [&](const Json& report) {
    for (const auto& holder : report["holders"]) {
      if (holder["pid"] == child.pid()) return true;
    }
    return false;
  };
  EXPECT_TRUE(holds_child(report_of(engine().resource_holders_by_file_json(file))));
  EXPECT_EQ(error_of(engine().resource_holders_by_file_json("  ")), "file path must not be empty");
  EXPECT_TRUE(holds_child(report_of(engine().resource_holders_by_port_json(port))));

  // Refused before the narrowing, or 65536 + port would ask about the listener's port.
  for (const std::uint32_t refused : {0u, 65536u, 65536u + port, 4294967295u}) {
    // For a listener on 40000 the third value is 105536, and cut to 16 bits that is 40000 again. A
    // late range check would then report the child as holder instead of giving this error.
    EXPECT_EQ(error_of(engine().resource_holders_by_port_json(refused)), kPortError) << refused;
  }
  // Both ends of the valid range must get past the check. What the lookup then finds depends on
  // the machine, so the test asks just for one filled side and for an error other than the range
  // one.
  for (const std::uint32_t passed : {1u, 65535u}) {
    const JsonQueryResult result = engine().resource_holders_by_port_json(passed);
    // Unequal booleans mean that exactly one of the two sides is filled.
    EXPECT_NE(result.json.has_value(), result.error_message.has_value()) << passed;
    EXPECT_NE(result.error_message.value_or(""), kPortError) << passed;
  }
}

TEST_F(EngineMethodsAnalyses, SampleOfAChildForOneSecond) {
  TestChild child(TestChild::Ready{}, "sleeper");
  ASSERT_TRUE(child.started());
  const Json sample = report_of(engine().process_sample_json(child.pid(), 1, 5));
  EXPECT_EQ(sample["pid"], child.pid()) << sample.dump();
  // The child sleeps, so a sampler that counted running threads alone would have nothing to show.
  // Stacks of a blocked process must appear too.
  EXPECT_FALSE(sample["top_stacks"].empty()) << sample.dump();
  // For kill(), pid 0 means the caller's whole process group, so it must be refused and not looked
  // up.
  EXPECT_EQ(error_of(engine().process_sample_json(0, 1, 5)), "Refusing to inspect or signal protected pid 0.");
}

TEST_F(EngineMethodsAnalyses, BothScansReadTheEngineHome) {
  // Written while the engine is already running, so the scans have to read the folders at the time
  // of the call.
  home().tree.write("config/autostart/engine-test.desktop", "[Desktop Entry]\nExec=/bin/true --engine-test\n");
  home().tree.write("config/systemd/user/engine-test.service",
                    "[Unit]\nDescription=test\n[Service]\nExecStart=/bin/true --engine-test\n");
  // Built from the same root the environment lookup uses for XDG_CONFIG_HOME, because the scan's
  // paths are compared as text.
  const std::string entry = home().tree.path() + "/config/autostart/engine-test.desktop";
  const std::string unit = home().tree.path() + "/config/systemd/user/engine-test.service";
  const auto paths = [](const Json& scan) {
    std::vector<std::string> out;
    for (const auto& item : scan["items"]) out.push_back(item["path"].get<std::string>());
    return out;
  };
  // The fast scan must offer the deep one and the deep scan must not offer itself; both have to
  // list the same two entries.
  for (const bool deep : {false, true}) {
    const Json scan = report_of(deep ? engine().persistence_deep_scan_json() : engine().persistence_scan_json());
    EXPECT_EQ(scan["scan_mode"], deep ? "deep" : "fast");
    EXPECT_EQ(scan["deep_scan_available"], !deep);
    // Searched and not compared as a list, since entries of the machine itself or of other tests
    // may be present too.
    const auto found = paths(scan);
    EXPECT_NE(std::find(found.begin(), found.end(), entry), found.end()) << deep << " " << scan["items"].dump();
    EXPECT_NE(std::find(found.begin(), found.end(), unit), found.end()) << deep;
  }
}

// A user's own autostart entry that runs a packaged interpreter on a script of its own is
// what an audit is for: the interpreter's package must not make it read as a system item.
TEST_F(EngineMethodsAnalyses, DeepScanShowsAUserScriptRunByAPackagedInterpreter) {
  // Without the interpreter the situation under test cannot be set up, so the test is skipped and
  // not failed.
  if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  const std::string script = home().tree.at("cache/x.py");
  home().tree.write("cache/x.py", "print('x')\n");
  home().tree.write("config/autostart/script-test.desktop",
                    "[Desktop Entry]\nType=Application\nExec=/usr/bin/python3 " + script + "\n");
  const std::string entry = home().tree.path() + "/config/autostart/script-test.desktop";
  const Json scan = report_of(engine().persistence_deep_scan_json());
  const auto item = std::find_if(scan["items"].begin(), scan["items"].end(),
                                 [&](const Json& i) { return i["path"] == entry; });
  // Fatal, because the checks below dereference the iterator.
  ASSERT_NE(item, scan["items"].end()) << scan["items"].dump();
  // Together these three say that the entry is judged by its script: not marked as a system item,
  // not rated "expected", and counted as belonging to the user.
  EXPECT_FALSE((*item)["is_apple"].get<bool>()) << item->dump();
  EXPECT_NE((*item)["risk_level"], "expected") << item->dump();
  EXPECT_TRUE((*item)["is_user_scope"].get<bool>()) << item->dump();
}

TEST_F(EngineMethodsAnalyses, McpServerStartsAndStops) {
  const std::string path = home().tree.at("mcp/engine.sock");
  // An empty text means success. Fatal, as the checks on the socket mean nothing if the server did
  // not start.
  ASSERT_EQ(engine().start_local_mcp_server(path), "");
  EXPECT_TRUE(halvern_mcp::transport::is_socket_listener_reachable(path));
  engine().stop_local_mcp_server();
  // The socket file must be gone by the time the stop call returns, so the path is free again.
  EXPECT_FALSE(exists(path));
}

// After a holder failed under the engine mutex: the analyses that read the engine hear
// of it from their reports; the process tools and the scans never needed the engine.
TEST(EngineMethodsPoisoned, ReadingAnalysesFailAndTheRestStillAnswer) {
  // An engine of its own: poisoning the one shared by the suite would break the tests that run
  // after this one.
  EngineHome home;
  const std::string file = home.tree.at("held/data.log");
  home.tree.make_directory("held");
  TestChild child(TestChild::Ready{}, "hold-resources", {file, home.tree.at("held/s.sock"), home.tree.at("held/port")});
  ASSERT_TRUE(child.started());
  const std::uint32_t port = static_cast<std::uint32_t>(std::stoul(read_file(home.tree.at("held/port"))));
  MonitorEngine& engine = *home.engine;
  // The exception leaves hold_engine while the mutex is held, which poisons it, and then still
  // reaches the caller. That is why it has to be caught here.
  EXPECT_THROW(MonitorEngineProbe::hold_engine(engine, [](auto&) { throw std::runtime_error("holder failed"); }),
               std::runtime_error);

  const std::uint32_t pid = child.pid();
  // Each call is paired with its name for the failure message. The ids "any" belong to no entity,
  // yet the lock failure is what must be reported, so it has to come before the id is looked up.
  const std::pair<std::string_view, std::function<JsonQueryResult()>> reading[] = {
      {"filter_entities_json", [&] { return engine.filter_entities_json("cpu >= 0"); }},
      {"entity_process_tree_json", [&] { return engine.entity_process_tree_json("any"); }},
      {"explain_anomalies_json", [&] { return engine.explain_anomalies_json({}, 5, 10); }},
      {"diff_snapshots_json", [&] { return engine.diff_snapshots_json(0, 4'000'000'000'000, {}, 10); }},
      {"memory_breakdown_json", [&] { return engine.memory_breakdown_json("any", 4); }},
      {"self_memory_attribution_json", [&] { return engine.self_memory_attribution_json(3); }},
      {"profile_entity_json", [&] { return engine.profile_entity_json("any", 1, 3); }},
      {"wakeup_attribution_json", [&] { return engine.wakeup_attribution_json("any", 1, 3); }},
      {"process_inspect_json", [&] { return engine.process_inspect_json(pid); }},
      {"process_action_history_json", [&] { return engine.process_action_history_json(60, 20); }},
  };
  for (const auto& [name, call] : reading) {
    const std::string error = error_of(call());
    EXPECT_NE(error.find(kPoisoned), std::string::npos) << name << ": " << error;
  }
  // The action goes on without a snapshot: a preview still answers, an execution
  // cannot verify its targets and is refused.
  const Json preview = report_of(engine.process_action_json(pid, "terminate", true, std::nullopt));
  // Carries the previewed targets, so the refusal below cannot be the one for missing
  // expected_targets; it comes from the check of those targets.
  const Json envelope = {{"halvern_process_action_context", 1}, {"expected_targets", preview["target_identities"]}};
  EXPECT_TRUE(error_of(engine.process_action_json(pid, "terminate", false, envelope.dump()))
                  .starts_with("Refusing process action: "));
  EXPECT_TRUE(alive(child)) << "nothing was sent";

  // These answers come from the system and not from the engine's state, so they must be as
  // complete as on a sound engine. The port range check still applies as well.
  EXPECT_EQ(report_of(engine.process_open_resources_json(pid, 500))["pid"], pid);
  EXPECT_FALSE(report_of(engine.resource_holders_by_file_json(file))["holders"].empty());
  EXPECT_FALSE(report_of(engine.resource_holders_by_port_json(port))["holders"].empty());
  EXPECT_EQ(error_of(engine.resource_holders_by_port_json(0)), kPortError);
  EXPECT_EQ(report_of(engine.process_sample_json(pid, 1, 3))["pid"], pid);
  EXPECT_EQ(report_of(engine.persistence_scan_json())["scan_mode"], "fast");
  EXPECT_EQ(report_of(engine.persistence_deep_scan_json())["scan_mode"], "deep");
}

}  // namespace
}  // namespace halvern_ffi
