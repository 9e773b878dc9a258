// halvern/core/adapters/manager.h
//
// The adapter manager: a cheap-to-copy handle on the shared adapter state and the
// registry of adapters over it, with the configuration setters, the refresh-event
// conventions and the small helpers the adapters share.
//
//   auto manager = AdapterManager::from_environment();   // reads the environment once
//   manager.set_diagnostics(store);
//   manager.configure_docker_socket_path("/run/user/1000/docker.sock");
//   auto done = manager.registry().refresh_caches(capabilities);
//
// Environment read at construction: HALVERN_CHROMIUM_ENDPOINT, HALVERN_DOCKER_SOCKET
// (default /var/run/docker.sock; rootless Docker or Podman sockets go here),
// HALVERN_PRIVILEGED_HELPER, HALVERN_PRIVILEGED_HELPER_ENABLED, and through
// tarnel_socket_path HALVERN_TARNEL_SOCKET (which is also read again on every
// resolution).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/core/adapters/registry.h"
#include "halvern/core/adapters/state.h"
#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/store.h"
#include "halvern/model/entity_annotations.h"
#include "halvern/model/entity_snapshot.h"
#include "halvern/platform/environment.h"
#include "halvern/platform/socket.h"

namespace halvern_core::adapters {

class EnrichmentTools;           // signing_reputation.h
struct SigningReputationServices;

// Where an enrichment pass spent its time, in milliseconds.
struct EnrichmentTimes {
  double package_millis = 0;  // signing class, application version and reputation steps
};

class AdapterManager {
 public:
  // From the process environment.
  [[nodiscard]] static AdapterManager from_environment();
  // From the given environment: values that are not valid UTF-8 count as unset.
  [[nodiscard]] static AdapterManager from_environment(
      const halvern_platform::EnvironmentLookup& environment);

  // A manager over initial with the registry of the five adapters.
  explicit AdapterManager(AdapterState initial = {});
  // A manager over an existing state and registry.
  AdapterManager(SharedAdapterState state, std::shared_ptr<const registry::AdapterRegistry> registry);

  [[nodiscard]] const SharedAdapterState& state() const { return state_; }
  [[nodiscard]] const registry::AdapterRegistry& registry() const { return *registry_; }
  [[nodiscard]] const std::shared_ptr<const registry::AdapterRegistry>& shared_registry() const {
    return registry_;
  }

  // Runs f on the state under its lock.
  template <class F>
  decltype(auto) with_state(F&& f) const {
    return state_->with(std::forward<F>(f));
  }

  // Adapter events go to store from now on.
  void set_diagnostics(halvern_diagnostics::DiagnosticsStore store) const;

  // The capability map the engine starts with: the three permissions unknown with their
  // "Not checked yet" texts, then each adapter's own snapshot, in registry order.
  [[nodiscard]] registry::CapabilityMap initial_capabilities() const;

  // Each setter puts its adapter back to never refreshed: cache and error cleared,
  // times 0, so the next pass refreshes at once.
  // Stored as given when it has a non-white-space character, else none.
  void configure_chromium_endpoint(std::optional<std::string> endpoint) const;
  // Stored as given when it has a non-white-space character, else /var/run/docker.sock.
  void configure_docker_socket_path(std::string_view path) const;
  // Stored trimmed (sanitize_tarnel_socket_path).
  void configure_tarnel_endpoint(std::optional<std::string> path) const;
  // The helper path stored as given when it has a non-white-space character, else none;
  // the helper's process cache, times and error are cleared, the endpoint-security
  // fields are kept (privileged_helper.h).
  void configure_privileged_helper(std::optional<std::string> path, bool enabled) const;

  // Fan commands through the privileged helper; "privileged helper not configured"
  // while it is disabled or has no path. The lock is not held while the helper runs.
  [[nodiscard]] std::expected<void, std::string> reset_fan_auto(std::uint8_t fan_id) const;
  // Refuses a speed that is not finite or below 0 without running anything: "fan speed
  // must be a finite number of at least 0 rpm".
  [[nodiscard]] std::expected<void, std::string> set_fan_min_rpm(std::uint8_t fan_id, float rpm) const;

  // Reputation lookups on or off, with the session's key trimmed of white space (none
  // when nothing remains). The caches are kept.
  void set_binary_reputation_config(bool enabled, std::string_view api_key) const;

  // The configured Tarnel socket when it sanitises to a path, else tarnel_socket_path.
  [[nodiscard]] std::optional<std::string> resolved_tarnel_socket_path() const;
  [[nodiscard]] std::optional<std::string> resolved_tarnel_socket_path(
      const halvern_platform::EnvironmentLookup& environment) const;

  // Decorates the tick's entities in place from a copy of the adapter caches
  // (enrichment.h); order kept, none added or removed, never fails.
  // The signing and version steps use the manager's long-lived tools (the package
  // index and remembered versions), shared by its copies.
  EnrichmentTimes enrich_entities(std::vector<halvern_model::EntitySnapshot>& entities,
                                  const registry::CapabilityMap& capabilities) const;
  // The same with other tools, for tests and benchmarks.
  EnrichmentTimes enrich_entities(std::vector<halvern_model::EntitySnapshot>& entities,
                                  const registry::CapabilityMap& capabilities,
                                  const SigningReputationServices& services) const;

  [[nodiscard]] const EnrichmentTools& enrichment_tools() const { return *tools_; }

 private:
  SharedAdapterState state_;
  std::shared_ptr<const registry::AdapterRegistry> registry_;
  std::shared_ptr<const EnrichmentTools> tools_;
};

// ---- Refresh events ---------------------------------------------------------------

// The names one adapter's refresh events carry.
struct RefreshEventNames {
  halvern_diagnostics::DiagnosticsSubsystem subsystem;
  std::string_view adapter;  // the event's adapter name, "docker"
  std::string_view started_message;
  std::string_view succeeded_message;
  std::string_view failed_message;
};

inline constexpr RefreshEventNames kDockerRefreshEvents{
    halvern_diagnostics::DiagnosticsSubsystem::AdapterDocker, "docker",
    "Starting Docker adapter refresh.", "Docker adapter refresh succeeded.",
    "Docker adapter refresh failed."};
inline constexpr RefreshEventNames kChromiumRefreshEvents{
    halvern_diagnostics::DiagnosticsSubsystem::AdapterChromium, "chromium",
    "Starting Chromium adapter refresh.", "Chromium adapter refresh succeeded.",
    "Chromium adapter refresh failed."};
inline constexpr RefreshEventNames kTarnelRefreshEvents{
    halvern_diagnostics::DiagnosticsSubsystem::AdapterTarnel, "tarnel",
    "Starting Tarnel adapter refresh.", "Tarnel adapter refresh succeeded.",
    "Tarnel adapter refresh failed."};

using FieldAdder =
    std::function<halvern_diagnostics::DiagnosticsEventBuilder(halvern_diagnostics::DiagnosticsEventBuilder)>;

// The three refresh events, stamped with the time the refresh began; nothing without a
// store. Call them with the state lock released.
// "adapter-refresh-started", debug, no fields.
void record_refresh_started(const std::optional<halvern_diagnostics::DiagnosticsStore>& store,
                            const RefreshEventNames& names, std::uint64_t started_millis);
// "adapter-refresh-succeeded", info, "item_count", then whatever more adds.
void record_refresh_succeeded(const std::optional<halvern_diagnostics::DiagnosticsStore>& store,
                              const RefreshEventNames& names, std::uint64_t started_millis,
                              std::uint64_t item_count, const FieldAdder& more = {});
// "adapter-refresh-failed", error, "error".
void record_refresh_failed(const std::optional<halvern_diagnostics::DiagnosticsStore>& store,
                           const RefreshEventNames& names, std::uint64_t started_millis,
                           std::string_view error);

// Records one event with the given parts and fields (no adapter name); nothing when no
// store is attached. The store handle is copied under the lock and used after it.
void emit_adapter_refresh_event(AdapterStateCell& state, halvern_diagnostics::DiagnosticsLevel level,
                                halvern_diagnostics::DiagnosticsSubsystem subsystem,
                                std::string_view event_type, std::string_view message,
                                std::uint64_t timestamp_millis, const FieldAdder& add_fields);
void emit_adapter_refresh_event(const AdapterManager& manager,
                                halvern_diagnostics::DiagnosticsLevel level,
                                halvern_diagnostics::DiagnosticsSubsystem subsystem,
                                std::string_view event_type, std::string_view message,
                                std::uint64_t timestamp_millis, const FieldAdder& add_fields);

// ---- Health texts -------------------------------------------------------------------

// "status configured", "status degraded", "status cached" or "status live".
[[nodiscard]] std::string adapter_health_label(std::uint64_t last_success_millis, bool live,
                                               bool has_error, std::uint64_t window_millis,
                                               std::uint64_t now_millis);

// "<health> · <n> cached <label> · last success <s>s ago · last error: <error>", the
// count part only when not 0, the error part only with an error, "waiting for first
// successful refresh" in place of the success part before any success.
[[nodiscard]] std::string adapter_runtime_detail(std::string_view item_label,
                                                 std::uint64_t item_count,
                                                 std::uint64_t last_success_millis,
                                                 std::uint64_t last_attempt_millis,
                                                 const std::optional<std::string>& last_error,
                                                 std::uint64_t window_millis,
                                                 std::uint64_t now_millis);

// ---- Endpoints and paths ------------------------------------------------------------

// One GET over a connected stream: both timeouts set to io_limit, the request sent, the
// reply read to the end its framing gives (a peer may keep the connection open after
// it) and its body returned, which must be UTF-8. Errors name the transport
// ("tcp write failed: ...", "unix read timeout failed: ...").
[[nodiscard]] std::expected<std::string, std::string> http_get_body(
    halvern_platform::SocketStream& stream, std::string_view transport, std::string_view request,
    std::chrono::milliseconds io_limit);

struct HttpEndpoint {
  std::string host;  // may be empty
  std::uint16_t port = 0;
  std::string path;  // "/json/list" when the endpoint names none
  friend bool operator==(const HttpEndpoint&, const HttpEndpoint&) = default;
};

// "http://host:port[/path]" (lower-case scheme, a port always); none otherwise.
[[nodiscard]] std::optional<HttpEndpoint> parse_http_endpoint(std::string_view endpoint);

// The loopback IPv4 address to connect to for an endpoint host on this machine:
// "localhost" (no name lookup) or a dotted IPv4 literal in 127.0.0.0/8; none for any
// other host, which the Chromium adapter refuses to talk to.
[[nodiscard]] std::optional<std::string> local_endpoint_address(std::string_view host);

// HALVERN_TARNEL_SOCKET when it has a non-white-space character (as given), else
// ~/.tarnel/mcp.sock when something exists there and the path is UTF-8, else none.
[[nodiscard]] std::optional<std::string> tarnel_socket_path();
[[nodiscard]] std::optional<std::string> tarnel_socket_path(
    const halvern_platform::EnvironmentLookup& environment);

// Trimmed of white space; none when absent or blank.
[[nodiscard]] std::optional<std::string> sanitize_tarnel_socket_path(
    const std::optional<std::string>& path);

// "~" + the rest when path lies in the home folder (the prefix followed by "/" or the
// end), else path unchanged.
[[nodiscard]] std::string shorten_home_path(std::string_view path);
[[nodiscard]] std::string shorten_home_path(std::string_view path,
                                            const halvern_platform::EnvironmentLookup& environment);

// "TCP 10.0.0.2:50000->10.0.0.9:443 (ESTABLISHED)" into protocol "TCP", local, remote
// and state "established"; without "->" the state defaults to "listen".
[[nodiscard]] halvern_model::NetworkConnection parse_connection_string(std::string_view text);

// True when text has a character that is not Unicode White_Space.
[[nodiscard]] bool has_visible_text(std::string_view text);

}  // namespace halvern_core::adapters
