// halvern/ffi/monitor_engine.h
//
// The one engine object the library exports: a running engine behind the engine
// mutex, and the local MCP server's slot behind a mutex of its own. No operation holds
// both at once, so a server being stopped under the slot mutex can always finish the
// data-source reads its client threads are waiting in.
//
//   auto engine = halvern_ffi::MonitorEngine::create();   // engine threads running
//   if (!engine) fail(engine.error());                    // the engine's start error
//   if (auto error = (*engine)->start_local_mcp_server(std::nullopt); !error.empty()) ...
//   (*engine)->stop_local_mcp_server();                   // at the application's quit
//   engine->reset();                                      // server first, then the engine
//
// Shared by reference count: every caller holds its own reference for its call, and
// the last one to let go stops the server and then the engine.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/core/engine/engine.h"
#include "halvern/ffi/data_source.h"
#include "halvern/ffi/engine_mutex.h"
#include "halvern/ffi/records.h"
#include "halvern/mcp/transport/socket_server.h"
#include "halvern/platform/environment.h"

namespace halvern_ffi {

namespace testing {
struct MonitorEngineProbe;
}

// What a start returns when the new server's handle cannot be kept: the server is
// stopped again instead of running on unowned.
inline constexpr std::string_view kServerSlotPoisoned = "MCP server slot lock poisoned";

// Equal when the component sequences are equal: repeated separators, "." other than a
// leading one and a trailing separator do not count; ".." is kept and the file system
// is not asked. A leading separator is a component of its own, so "/a" and "a" differ.
[[nodiscard]] bool socket_paths_equal(std::string_view left, std::string_view right);

class MonitorEngine {
 public:
  using ServerSlot = PoisoningMutex<std::optional<halvern_mcp::transport::LocalMcpServerHandle>>;

  // The engine over the process environment with its real worker loops, started before
  // anyone else can reach it. Fails only when the engine's threads cannot start, with
  // the engine's text ("spawn <slot> thread: ...").
  [[nodiscard]] static std::expected<std::shared_ptr<MonitorEngine>, std::string> create();
  // The same over another environment (tests point HOME and the XDG folders elsewhere).
  // It also decides the default socket path.
  [[nodiscard]] static std::expected<std::shared_ptr<MonitorEngine>, std::string> create(
      halvern_platform::EnvironmentLookup environment);
  // Exactly the engine the options describe: empty bodies stay the idle defaults. No
  // environment in the options means the process environment.
  [[nodiscard]] static std::expected<std::shared_ptr<MonitorEngine>, std::string> create(
      halvern_core::engine::EngineOptions options);

  // Stops the MCP server (unless its slot is poisoned), then the engine (unless the
  // engine mutex is poisoned).
  ~MonitorEngine();
  MonitorEngine(const MonitorEngine&) = delete;
  MonitorEngine& operator=(const MonitorEngine&) = delete;

  // Analyses, process operations and startup scans. Every result carries exactly one
  // of its two sides: the report's JSON text or the error text. The analyses that read
  // the engine do so through a data source of their own, one locked read at a time, so
  // a poisoned engine mutex reaches them as a failed read; the others touch no engine
  // state at all. Limits, durations and windows are clamped by the reports.
  [[nodiscard]] JsonQueryResult filter_entities_json(std::string expression) const;
  [[nodiscard]] JsonQueryResult entity_process_tree_json(std::string entity_id) const;
  [[nodiscard]] JsonQueryResult explain_anomalies_json(std::vector<std::string> entity_ids,
                                                       std::uint32_t limit,
                                                       std::uint32_t window_minutes) const;
  [[nodiscard]] JsonQueryResult diff_snapshots_json(std::uint64_t before_millis,
                                                    std::uint64_t after_millis,
                                                    std::vector<std::string> entity_ids,
                                                    std::uint32_t limit) const;
  [[nodiscard]] JsonQueryResult memory_breakdown_json(std::string entity_id,
                                                      std::uint32_t top_regions) const;
  [[nodiscard]] JsonQueryResult self_memory_attribution_json(std::uint32_t top_regions) const;
  [[nodiscard]] JsonQueryResult profile_entity_json(std::string entity_id,
                                                    std::uint32_t duration_seconds,
                                                    std::uint32_t top_stacks) const;
  [[nodiscard]] JsonQueryResult wakeup_attribution_json(std::string entity_id,
                                                        std::uint32_t duration_seconds,
                                                        std::uint32_t top_stacks) const;
  [[nodiscard]] JsonQueryResult process_inspect_json(std::uint32_t pid) const;
  // reason may carry the application's process-action envelope (its JSON text).
  [[nodiscard]] JsonQueryResult process_action_json(std::uint32_t pid, std::string action,
                                                    bool dry_run,
                                                    std::optional<std::string> reason) const;
  [[nodiscard]] JsonQueryResult process_action_history_json(std::uint32_t window_minutes,
                                                            std::uint32_t limit) const;
  [[nodiscard]] JsonQueryResult process_sample_json(std::uint32_t pid,
                                                    std::uint32_t duration_seconds,
                                                    std::uint32_t top_stacks) const;
  [[nodiscard]] JsonQueryResult process_open_resources_json(std::uint32_t pid,
                                                            std::uint32_t limit) const;
  [[nodiscard]] JsonQueryResult resource_holders_by_file_json(std::string path) const;
  // Ports outside 1..65535 are refused here, before any tool runs.
  [[nodiscard]] JsonQueryResult resource_holders_by_port_json(std::uint32_t port) const;
  // The fast startup scan (cheap file metadata) and the deep one (code checks too).
  [[nodiscard]] JsonQueryResult persistence_scan_json() const;
  [[nodiscard]] JsonQueryResult persistence_deep_scan_json() const;

  // Starts the local MCP server at socket_path (as given, also empty), or at the default
  // path when none is given; "" on success, else the error text. A reachable server on
  // an equal path is left running and nothing is recorded; any other server in the slot
  // is stopped first. Records "mcp-server-started" or "mcp-server-start-failed".
  [[nodiscard]] std::string start_local_mcp_server(std::optional<std::string> socket_path);
  // Stops the server in the slot, if any, and returns once its threads have ended and
  // its socket file is gone. Does nothing when the slot mutex is poisoned.
  void stop_local_mcp_server();

  // A data source on a new share of the engine, for the reports and the MCP server.
  [[nodiscard]] std::shared_ptr<const MonitorEngineDataSource> make_data_source() const;
  // The path a start without a path uses.
  [[nodiscard]] std::filesystem::path default_socket_path() const;

  // Snapshot polling, history, diagnostics, configuration, fans and Tarnel.
  //
  // Each locks the engine mutex for one engine operation and converts its result before
  // unlocking; snapshots are taken as the published shared snapshot under the lock and
  // copied after it. A poisoned engine mutex makes every method of this block throw
  // EngineLockPoisonedError (a std::runtime_error whose what() is "engine lock
  // poisoned"), except: set_fan_min_rpm and reset_fan_auto return that text,
  // load_history_page_result and history_range_summary_result put it into
  // error_message, and set_binary_reputation_config does nothing. Any other exception
  // is the engine operation's own unexpected failure (and poisons the mutex).

  [[nodiscard]] std::uint64_t latest_sequence() const;
  [[nodiscard]] halvern_model::SystemSnapshot latest_snapshot() const;
  // Present only when the latest snapshot's sequence is greater than last_sequence.
  [[nodiscard]] std::optional<halvern_model::SystemSnapshot> latest_snapshot_if_newer(
      std::uint64_t last_sequence) const;
  // The same two without the copy: the published snapshot itself, which never changes
  // (null when it is not newer). The C exports encode it in place, since copying a
  // snapshot of a few hundred entities costs more than encoding it.
  [[nodiscard]] std::shared_ptr<const halvern_model::SystemSnapshot> latest_snapshot_shared() const;
  [[nodiscard]] std::shared_ptr<const halvern_model::SystemSnapshot> latest_snapshot_if_newer_shared(
      std::uint64_t last_sequence) const;
  // Indented JSON of the latest snapshot, written outside the lock; {"error": ...}
  // when writing fails.
  [[nodiscard]] std::string export_snapshot_json() const;
  [[nodiscard]] halvern_model::RuntimeLagMetrics latest_runtime_lag_metrics() const;
  // Only updated_at_millis and the interface figures change; the engine's own stay.
  void update_ui_lag_metrics(UiLagMetrics metrics) const;
  void update_frontmost_app_state(halvern_model::FrontmostAppState state) const;
  void clear_frontmost_app_state() const;

  // Newest first; empty without a store or on a store error.
  [[nodiscard]] std::vector<halvern_model::SystemSnapshot> load_history_page(
      std::uint64_t start_millis, std::uint64_t end_millis, std::optional<std::uint64_t> before_millis_exclusive,
      std::uint32_t limit) const;
  // The page, or no snapshots and the reason ("persisted history store is not open",
  // the store's error, "engine lock poisoned").
  [[nodiscard]] HistoryPageLoadResult load_history_page_result(
      std::uint64_t start_millis, std::uint64_t end_millis, std::optional<std::uint64_t> before_millis_exclusive,
      std::uint32_t limit) const;
  [[nodiscard]] std::vector<halvern_model::SystemSnapshot> load_history_range(std::uint64_t start_millis,
                                                                             std::uint64_t end_millis) const;
  [[nodiscard]] std::optional<HistoryRangeSummary> history_range_summary(std::uint64_t start_millis,
                                                                         std::uint64_t end_millis) const;
  [[nodiscard]] HistoryRangeSummaryResult history_range_summary_result(std::uint64_t start_millis,
                                                                       std::uint64_t end_millis) const;
  [[nodiscard]] std::optional<halvern_persistence::HistoryMaintenanceReport> maintain_history_store(
      bool aggressive) const;
  // "" on success and without a store, else the store's error text.
  [[nodiscard]] std::string clear_history() const;

  [[nodiscard]] std::vector<halvern_diagnostics::DiagnosticsEvent> latest_diagnostics(std::uint32_t limit) const;
  [[nodiscard]] std::vector<halvern_diagnostics::DiagnosticsEvent> query_diagnostics(DiagnosticsQuery query) const;
  [[nodiscard]] halvern_diagnostics::DiagnosticsOverview diagnostics_overview() const;
  // Recorded like an engine event: time 0 becomes now and the id "diag-<n>".
  void record_diagnostics_event(halvern_diagnostics::DiagnosticsEvent event) const;
  [[nodiscard]] std::string export_diagnostics_json(std::uint32_t limit) const;
  [[nodiscard]] std::string export_diagnostics_query_json(DiagnosticsQuery query) const;
  // "" on success, else "clear diagnostics: <error>".
  [[nodiscard]] std::string clear_diagnostics() const;

  // The engine clamps the intervals.
  void configure_runtime_collection(RuntimeCollectionSettingsInput settings) const;
  void configure_telemetry(std::optional<std::string> endpoint, bool enabled, std::uint32_t export_interval_secs) const;
  // "" on success, else the error text; holds the engine mutex for the whole export.
  [[nodiscard]] std::string verify_telemetry_export() const;
  void configure_tarnel_endpoint(std::optional<std::string> socket_path) const;
  void configure_chromium_endpoint(std::optional<std::string> endpoint) const;
  void configure_docker_socket_path(std::string socket_path) const;
  void configure_privileged_helper(std::optional<std::string> helper_path, bool enabled) const;
  // The key goes to the adapters only and is kept in memory for the session.
  void set_binary_reputation_config(bool enabled, std::string api_key) const;
  void set_capability_state(halvern_model::CapabilityKind kind, halvern_model::CapabilityState state,
                            std::optional<std::string> detail_override) const;

  // "" on success, else a readable error text.
  [[nodiscard]] std::string set_fan_min_rpm(std::uint8_t fan_id, float rpm) const;
  [[nodiscard]] std::string reset_fan_auto(std::uint8_t fan_id) const;
  [[nodiscard]] std::string stop_agent_session(std::string session_id, bool force) const;

 private:
  friend struct testing::MonitorEngineProbe;
  struct Token {};

 public:
  // Use create(); public only for std::make_shared.
  MonitorEngine(Token, SharedEngineMutex engine, halvern_platform::EnvironmentLookup environment);

 private:
  // Records one event under the engine mutex; dropped when it is poisoned.
  void record_event(halvern_diagnostics::DiagnosticsEvent event) const;

  SharedEngineMutex engine_;
  ServerSlot server_slot_;
  halvern_platform::EnvironmentLookup environment_;
};

}  // namespace halvern_ffi
