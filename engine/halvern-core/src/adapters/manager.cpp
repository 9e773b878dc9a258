/*
 * Holds the adapter manager's configuration side and the helpers that adapters share for events,
 * health texts, endpoints and paths. Managers keep their settings and cached results in one shared
 * state cell, which the registry is also built on, and reach it through with(). Reconfiguring a
 * data source replaces its setting and clears what was cached from the old one in the same call.
 * Refresh code reports its start and outcome through the event functions, and the health functions
 * turn the recorded times, counts and errors into one status line. The parsing functions return an
 * empty optional for text they do not accept, except the connection parser, which fills in what it
 * finds.
 */
#include "halvern/core/adapters/manager.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "halvern/core/adapters/signing_reputation.h"
#include "halvern/identity/text.h"
#include "halvern/platform/http_response.h"
#include "halvern/platform/utf8.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsStore;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_identity::trim_unicode_whitespace;

namespace {

// A variable's value when it is set and valid UTF-8.
std::optional<std::string> utf8_variable(const halvern_platform::EnvironmentLookup& environment,
                                         std::string_view name) {
  auto value = environment(name);
  if (!value || !halvern_platform::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// These two change ASCII letters only and ignore the locale, so the bytes of multi-byte UTF-8
// characters pass through untouched.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Returns a copy of the store, so events are emitted after with() has returned rather than inside
// its callback.
std::optional<DiagnosticsStore> diagnostics_of(AdapterStateCell& state) {
  return state.with([](const AdapterState& s) { return s.diagnostics; });
}

}  // namespace

// Text made only of whitespace counts as blank. The configure methods use this to treat a blank
// setting as no setting.
bool has_visible_text(std::string_view text) { return !trim_unicode_whitespace(text).empty(); }

// ---- Construction and configuration -------------------------------------------------

AdapterManager AdapterManager::from_environment() {
  return from_environment(halvern_platform::process_environment());
}

AdapterManager AdapterManager::from_environment(
    const halvern_platform::EnvironmentLookup& environment) {
  AdapterState state;
  state.chromium_endpoint = utf8_variable(environment, "HALVERN_CHROMIUM_ENDPOINT");
  // Without a valid value, the path that AdapterState starts with stays in place.
  if (auto docker = utf8_variable(environment, "HALVERN_DOCKER_SOCKET")) {
    state.docker_socket_path = std::move(*docker);
  }
  state.privileged_helper_path = utf8_variable(environment, "HALVERN_PRIVILEGED_HELPER");
  // The flag changes only when the variable is set. The five spellings are matched exactly, so
  // "True" or " 1" turns the helper off.
  if (auto enabled = environment("HALVERN_PRIVILEGED_HELPER_ENABLED")) {
    state.privileged_helper_enabled = *enabled == "true" || *enabled == "TRUE" ||
                                      *enabled == "yes" || *enabled == "YES" || *enabled == "1";
  }
  state.tarnel_socket_path = tarnel_socket_path(environment);
  return AdapterManager(std::move(state));
}

// Members are initialised in the order the class declares them, so state_ has to be declared
// before registry_, which is built from it. Both then work on the same cell.
AdapterManager::AdapterManager(AdapterState initial)
    : state_(std::make_shared<AdapterStateCell>(std::move(initial))),
      registry_(std::make_shared<const registry::AdapterRegistry>(state_)),
      tools_(std::make_shared<const EnrichmentTools>()) {}

AdapterManager::AdapterManager(SharedAdapterState state,
                               std::shared_ptr<const registry::AdapterRegistry> registry)
    : state_(std::move(state)), registry_(std::move(registry)), tools_(std::make_shared<const EnrichmentTools>()) {}

// The method can be const because it changes the cell that state_ points to, not the manager
// itself. The configure methods work the same way, so a change is seen by everything holding that
// cell.
void AdapterManager::set_diagnostics(DiagnosticsStore store) const {
  state_->with([&](AdapterState& s) { s.diagnostics = std::move(store); });
}

registry::CapabilityMap AdapterManager::initial_capabilities() const {
  using halvern_model::CapabilityHealth;
  using halvern_model::CapabilityKind;
  using halvern_model::CapabilitySnapshot;
  using halvern_model::CapabilityState;
  // One timestamp is taken up front so that every entry in the map carries the same time.
  const std::uint64_t now = halvern_time::now_millis();
  registry::CapabilityMap capabilities;
  // Adds a placeholder for a permission that has not been probed: the state is Unknown while the
  // health is Configured, and the detail tells the user how to start the check.
  const auto permission = [&](CapabilityKind kind, std::string detail) {
    capabilities[kind] = CapabilitySnapshot{kind, CapabilityState::Unknown, CapabilityHealth::Configured,
                                            std::move(detail), now};
  };
  // The kinds keep their wire names; the details name what the application's probes
  // check on this platform.
  permission(CapabilityKind::Accessibility,
             "Not checked yet. Use Request / Refresh to read the active window's title from the X "
             "server (_NET_ACTIVE_WINDOW) for richer window and UI context.");
  permission(CapabilityKind::FullDiskAccess,
             "Not checked yet. Use Request / Refresh to verify visibility of protected system data "
             "(other users' processes, the system journal).");
  permission(CapabilityKind::AppleAutomation,
             "Not checked yet. Use Request / Refresh to probe D-Bus automation for scriptable app "
             "context.");
  // Adapters are written after the placeholders, so an adapter that reports one of the kinds above
  // replaces its placeholder.
  for (const auto& adapter : registry_->adapters()) {
    capabilities[adapter->capability_kind()] = adapter->capability_snapshot(now);
  }
  return capabilities;
}

void AdapterManager::configure_chromium_endpoint(std::optional<std::string> endpoint) const {
  // A blank endpoint is stored as no endpoint at all.
  if (endpoint && !has_visible_text(*endpoint)) endpoint.reset();
  // Targets, samples, times and error describe the old endpoint, so they go in the same callback
  // that stores the new one. With the times at zero and no error, the health label returns to
  // "status configured".
  state_->with([&](AdapterState& s) {
    s.chromium_endpoint = std::move(endpoint);
    s.chromium_targets.clear();
    s.chromium_metric_samples.clear();
    s.chromium_last_attempt_millis = 0;
    s.chromium_last_success_millis = 0;
    s.chromium_last_error.reset();
  });
}

void AdapterManager::configure_docker_socket_path(std::string_view path) const {
  // Unlike the other sources, a blank path here means the default socket, so Docker always has a
  // path. A path with visible text is stored as given, without trimming.
  std::string stored = has_visible_text(path) ? std::string(path) : std::string(kDefaultDockerSocketPath);
  state_->with([&](AdapterState& s) {
    s.docker_socket_path = std::move(stored);
    s.docker_containers.clear();
    s.docker_cpu_samples.clear();
    s.docker_last_attempt_millis = 0;
    s.docker_last_success_millis = 0;
    s.docker_last_error.reset();
  });
}

void AdapterManager::configure_tarnel_endpoint(std::optional<std::string> path) const {
  // Trimming happens before the state is entered, and a blank path becomes no path. The lookup in
  // resolved_tarnel_socket_path then falls back to the environment.
  auto stored = sanitize_tarnel_socket_path(path);
  state_->with([&](AdapterState& s) {
    s.tarnel_socket_path = std::move(stored);
    s.tarnel_snapshot.reset();
    s.tarnel_last_attempt_millis = 0;
    // The deep refresh has a time of its own, which must be cleared along with the ordinary
    // attempt time.
    s.tarnel_last_deep_millis = 0;
    s.tarnel_last_success_millis = 0;
    s.tarnel_last_error.reset();
  });
}

void AdapterManager::set_binary_reputation_config(bool enabled, std::string_view api_key) const {
  // Keys are often pasted with stray spaces or a line break, so the ends are trimmed. A blank key
  // is stored as absent, while the enabled flag is stored as given, so the two can disagree.
  const std::string_view trimmed = trim_unicode_whitespace(api_key);
  std::optional<std::string> key;
  if (!trimmed.empty()) key = std::string(trimmed);
  state_->with([&](AdapterState& s) {
    s.binary_reputation_enabled = enabled;
    s.binary_reputation_api_key = std::move(key);
  });
}

std::optional<std::string> AdapterManager::resolved_tarnel_socket_path() const {
  return resolved_tarnel_socket_path(halvern_platform::process_environment());
}

std::optional<std::string> AdapterManager::resolved_tarnel_socket_path(
    const halvern_platform::EnvironmentLookup& environment) const {
  // A configured path wins over the environment. It is trimmed again here because from_environment
  // stores the variable's text as it came. The fallback is looked up on each call, so a default
  // socket that appears after startup is still found.
  auto configured = state_->with(
      [](const AdapterState& s) { return sanitize_tarnel_socket_path(s.tarnel_socket_path); });
  if (configured) return configured;
  return tarnel_socket_path(environment);
}

// ---- Refresh events ---------------------------------------------------------------

void record_refresh_started(const std::optional<DiagnosticsStore>& store,
                            const RefreshEventNames& names, std::uint64_t started_millis) {
  // Diagnostics are optional: without a store, the three record functions do nothing.
  if (!store) return;
  store->emit(DiagnosticsEvent::builder(DiagnosticsLevel::Debug, names.subsystem,
                                        "adapter-refresh-started", names.started_message)
                  .timestamp_millis(started_millis)
                  .adapter(names.adapter)
                  .build());
}

void record_refresh_succeeded(const std::optional<DiagnosticsStore>& store,
                              const RefreshEventNames& names, std::uint64_t started_millis,
                              std::uint64_t item_count, const FieldAdder& more) {
  if (!store) return;
  auto builder = DiagnosticsEvent::builder(DiagnosticsLevel::Info, names.subsystem,
                                           "adapter-refresh-succeeded", names.succeeded_message)
                     .timestamp_millis(started_millis)
                     .adapter(names.adapter)
                     .field("item_count", item_count);
  // The callback receives the builder by move and must hand it back, since the returned builder is
  // the one that gets built. Its fields come after item_count.
  if (more) builder = more(std::move(builder));
  store->emit(std::move(builder).build());
}

void record_refresh_failed(const std::optional<DiagnosticsStore>& store,
                           const RefreshEventNames& names, std::uint64_t started_millis,
                           std::string_view error) {
  if (!store) return;
  store->emit(DiagnosticsEvent::builder(DiagnosticsLevel::Error, names.subsystem,
                                        "adapter-refresh-failed", names.failed_message)
                  .timestamp_millis(started_millis)
                  .adapter(names.adapter)
                  .field("error", error)
                  .build());
}

void emit_adapter_refresh_event(AdapterStateCell& state, DiagnosticsLevel level,
                                DiagnosticsSubsystem subsystem, std::string_view event_type,
                                std::string_view message, std::uint64_t timestamp_millis,
                                const FieldAdder& add_fields) {
  // Looks the store up in the state at the time of the call, whereas the record functions use a
  // store the caller already holds. No adapter name is set here, so a caller that wants one has to
  // add it through add_fields.
  const auto store = diagnostics_of(state);
  if (!store) return;
  auto builder =
      DiagnosticsEvent::builder(level, subsystem, event_type, message).timestamp_millis(timestamp_millis);
  if (add_fields) builder = add_fields(std::move(builder));
  store->emit(std::move(builder).build());
}

void emit_adapter_refresh_event(const AdapterManager& manager, DiagnosticsLevel level,
                                DiagnosticsSubsystem subsystem, std::string_view event_type,
                                std::string_view message, std::uint64_t timestamp_millis,
                                const FieldAdder& add_fields) {
  emit_adapter_refresh_event(*manager.state(), level, subsystem, event_type, message,
                             timestamp_millis, add_fields);
}

// ---- Health texts -------------------------------------------------------------------

std::string adapter_health_label(std::uint64_t last_success_millis, bool live, bool has_error,
                                 std::uint64_t window_millis, std::uint64_t now_millis) {
  // If the clock has moved back behind the last success, the age is taken as 0. A plain unsigned
  // subtraction would wrap to a huge age and read as cached.
  const std::uint64_t age = now_millis > last_success_millis ? now_millis - last_success_millis : 0;
  // The order of these tests decides the label. A source that never succeeded has an age counted
  // from zero and would read as cached, so it is caught first. An error outranks age, so a failing
  // source is degraded even when its last success is recent.
  if (last_success_millis == 0 && !has_error) return "status configured";
  if (has_error) return "status degraded";
  // Twice the window without overflow: age / 2 > window is not the same for odd ages.
  if (age > window_millis && age - window_millis > window_millis) return "status cached";
  if (live) return "status live";
  return "status configured";
}

std::string adapter_runtime_detail(std::string_view item_label, std::uint64_t item_count,
                                   std::uint64_t last_success_millis,
                                   std::uint64_t last_attempt_millis,
                                   const std::optional<std::string>& last_error,
                                   std::uint64_t window_millis, std::uint64_t now_millis) {
  // A source counts as live once it has been attempted. With a window of 10000 ms, three processes
  // and a success 12500 ms ago, the text is "status live · 3 cached processes · last success 12s
  // ago".
  std::string out = adapter_health_label(last_success_millis, last_attempt_millis != 0,
                                         last_error.has_value(), window_millis, now_millis);
  constexpr std::string_view kSeparator = " \u00B7 ";
  if (item_count != 0) out += fmt::format("{}{} cached {}", kSeparator, item_count, item_label);
  out += kSeparator;
  if (last_success_millis != 0) {
    const std::uint64_t age = now_millis > last_success_millis ? now_millis - last_success_millis : 0;
    out += fmt::format("last success {}s ago", age / 1000);
  } else {
    out += "waiting for first successful refresh";
  }
  // The error comes after the last success, so a reader sees both how old the data is and why it
  // is not newer.
  if (last_error) out += fmt::format("{}last error: {}", kSeparator, *last_error);
  return out;
}

// ---- Endpoints and paths ------------------------------------------------------------

std::optional<HttpEndpoint> parse_http_endpoint(std::string_view endpoint) {
  constexpr std::string_view kScheme = "http://";
  if (!endpoint.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = endpoint.substr(kScheme.size());
  std::string_view authority = rest;
  std::string path = "/json/list";
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
    authority = rest.substr(0, slash);
    path = "/" + std::string(rest.substr(slash + 1));
  }
  // The authority is cut at its first colon, so a bracketed IPv6 host such as [::1]:9222 is
  // rejected: its port text would start with ":1]".
  const auto colon = authority.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view port_text = authority.substr(colon + 1);
  if (port_text.starts_with('+')) port_text.remove_prefix(1);
  if (port_text.empty()) return std::nullopt;
  std::uint32_t port = 0;
  for (const char c : port_text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking inside the loop keeps the 32-bit value from overflowing on long input, as it never
    // grows past 655359 before the test.
    if (port > 65535) return std::nullopt;
  }
  return HttpEndpoint{std::string(authority.substr(0, colon)), static_cast<std::uint16_t>(port),
                      std::move(path)};
}

std::expected<std::string, std::string> http_get_body(halvern_platform::SocketStream& stream,
                                                      std::string_view transport,
                                                      std::string_view request,
                                                      std::chrono::milliseconds io_limit) {
  // Both limits are set before any bytes move, so neither the write nor the read starts without
  // one. The transport name opens the messages for the timeout and write failures.
  if (auto set = stream.set_read_timeout(io_limit); !set) {
    return std::unexpected(fmt::format("{} read timeout failed: {}", transport, set.error()));
  }
  if (auto set = stream.set_write_timeout(io_limit); !set) {
    return std::unexpected(fmt::format("{} write timeout failed: {}", transport, set.error()));
  }
  if (auto sent = stream.write_all(request); !sent) {
    return std::unexpected(fmt::format("{} write failed: {}", transport, sent.error()));
  }
  auto response = halvern_platform::read_http_response(stream, halvern_platform::kMaxHttpResponseBytes);
  if (!response) {
    // This one message is passed on without the "read failed" prefix. It is matched by its exact
    // text, so the wording here and in read_http_response must change together.
    if (response.error() == "http response missing header terminator") {
      return std::unexpected(response.error());
    }
    return std::unexpected("read failed: " + response.error());
  }
  // The body is returned as text, so one that is not valid UTF-8 is reported as a read failure
  // rather than repaired.
  if (!halvern_platform::is_valid_utf8(response->body)) {
    return std::unexpected(std::string("read failed: stream did not contain valid UTF-8"));
  }
  return std::move(response->body);
}

// Yields an address only for this machine: "localhost" is mapped without a name lookup, and
// otherwise the host must be four decimal numbers starting with 127. Any other name or address
// gives nothing.
std::optional<std::string> local_endpoint_address(std::string_view host) {
  if (host == "localhost") return std::string("127.0.0.1");
  std::uint32_t octets[4] = {};
  std::size_t count = 0;
  std::size_t start = 0;
  bool ended = false;
  while (count < 4 && !ended) {
    const auto dot = host.find('.', start);
    const std::string_view part =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // At most three digits per part also bounds the value at 999, so the sum below cannot
    // overflow.
    if (part.empty() || part.size() > 3) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // A leading zero would read as octal to inet_aton; refuse it rather than guess.
    if (value > 255 || (part.size() > 1 && part.front() == '0')) return std::nullopt;
    octets[count++] = value;
    ended = dot == std::string_view::npos;
    // After the last part, dot is npos and this wraps to 0, but ended has already been set and
    // stops the loop before start is used again.
    start = dot + 1;
  }
  // Both tests are needed: "127.1" ends after two parts, and a host with five parts fills four
  // octets without reaching its end.
  if (count != 4 || !ended) return std::nullopt;
  if (octets[0] != 127) return std::nullopt;
  return std::string(host);
}

std::optional<std::string> tarnel_socket_path() {
  return tarnel_socket_path(halvern_platform::process_environment());
}

std::optional<std::string> tarnel_socket_path(const halvern_platform::EnvironmentLookup& environment) {
  // A path from the variable is returned as given, without checking that it exists. The default
  // under the home folder is offered only when something is there.
  if (auto value = environment("HALVERN_TARNEL_SOCKET"); value && has_visible_text(*value)) {
    return value;
  }
  const auto home = halvern_platform::home_folder(environment);
  if (!home) return std::nullopt;
  const std::filesystem::path candidate = *home / ".tarnel" / "mcp.sock";
  std::error_code error;
  // The error_code overload reports trouble such as a denied folder without throwing, and that
  // counts as no socket.
  if (!std::filesystem::exists(candidate, error) || error) return std::nullopt;
  std::string text = candidate.string();
  if (!halvern_platform::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Blank and missing paths both become no path, so callers have a single case to test for.
std::optional<std::string> sanitize_tarnel_socket_path(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*path);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string shorten_home_path(std::string_view path) {
  return shorten_home_path(path, halvern_platform::process_environment());
}

// Replaces the home folder at the start of a path with "~": with /home/ann as home, /home/ann/src
// becomes ~/src and /home/ann becomes ~. Paths elsewhere, or any path when no home is known, come
// back unchanged.
std::string shorten_home_path(std::string_view path,
                              const halvern_platform::EnvironmentLookup& environment) {
  const auto home = halvern_platform::home_folder(environment);
  if (!home) return std::string(path);
  std::string prefix = halvern_platform::repair_utf8(home->string());
  // A home given with a trailing "/" still matches its own subpaths.
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (prefix.empty() || !path.starts_with(prefix)) return std::string(path);
  const std::string_view rest = path.substr(prefix.size());
  // /home/ann must not claim /home/anna.
  if (!rest.empty() && rest.front() != '/' && prefix != "/") return std::string(path);
  // With "/" as home, the prefix holds the only leading slash, so the whole path is kept: /etc
  // becomes ~/etc, not ~etc.
  if (prefix == "/") return "~" + std::string(path);
  return "~" + std::string(rest);
}

// Reads lines such as "tcp a:1->b:2 (CLOSE_WAIT)", which gives protocol TCP, local a:1, remote b:2
// and state close_wait. Nothing is rejected: text that fits no pattern ends up as the local
// endpoint.
halvern_model::NetworkConnection parse_connection_string(std::string_view text) {
  halvern_model::NetworkConnection connection;
  std::string_view rest = trim_unicode_whitespace(text);
  // The protocol is optional. A first word of three letters is taken off only when it is tcp or
  // udp in any case; otherwise it stays part of the endpoints.
  if (const auto space = rest.find(' '); space == 3) {
    std::string protocol(rest.substr(0, 3));
    std::string lowered = protocol;
    for (auto& c : lowered) c = ascii_lower(c);
    if (lowered == "tcp" || lowered == "udp") {
      for (auto& c : protocol) c = ascii_upper(c);
      connection.protocol = std::move(protocol);
      rest = trim_unicode_whitespace(rest.substr(4));
    }
  }
  std::string_view endpoints = rest;
  std::optional<std::string> state;
  // A state in parentheses is lowercased and overrides the defaults below.
  if (const auto open = rest.find(" ("); open != std::string_view::npos) {
    endpoints = trim_unicode_whitespace(rest.substr(0, open));
    std::string_view tail = rest.substr(open + 2);
    while (!tail.empty() && tail.back() == ')') tail.remove_suffix(1);
    std::string lowered(trim_unicode_whitespace(tail));
    for (auto& c : lowered) c = ascii_lower(c);
    state = std::move(lowered);
  }
  // An arrow means there are two ends, so the state defaults to "established". Without one the
  // text is a single local endpoint, the remote is left as it was constructed, and the state
  // defaults to "listen".
  if (const auto arrow = endpoints.find("->"); arrow != std::string_view::npos) {
    connection.local = std::string(trim_unicode_whitespace(endpoints.substr(0, arrow)));
    connection.remote = std::string(trim_unicode_whitespace(endpoints.substr(arrow + 2)));
    connection.state = state.value_or("established");
  } else {
    connection.local = std::string(trim_unicode_whitespace(endpoints));
    connection.state = state.value_or("listen");
  }
  return connection;
}

}  // namespace halvern_core::adapters
