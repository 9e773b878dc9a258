// The engine's methods for the application's interface and the data source: reads of
// the published state, the history store and the diagnostics store, the settings, and
// the forwards to the adapters.
#include <algorithm>
#include <limits>

#include "halvern/core/adapters/tarnel.h"
#include "halvern/core/engine/engine.h"
#include "halvern/identity/text.h"
#include "halvern/platform/http_client.h"
#include "halvern/time/time.h"

namespace halvern_core::engine {

namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_model::SystemSnapshot;

// Floors for configure_runtime_collection(). The idle and low-power ticks have no constant of
// their own; they are held to at least the resulting active tick.
constexpr std::uint64_t kMinimumActiveTickMillis = 500;
constexpr std::uint64_t kMinimumGpuSampleMillis = 5000;
constexpr std::uint32_t kMinimumTelemetryIntervalSecs = 5;

// The interface gets plain strings, so an empty one means success and anything else is the error.
std::string error_text(const std::expected<void, std::string>& outcome) {
  return outcome ? std::string() : outcome.error();
}

// The store hands a page out oldest first; the interface wants it newest first.
std::vector<SystemSnapshot> newest_first(std::vector<SystemSnapshot> snapshots) {
  std::reverse(snapshots.begin(), snapshots.end());
  return snapshots;
}

// The caller must hold the history lock for the whole call, since this works on the guarded store
// itself.
std::expected<std::vector<SystemSnapshot>, std::string> load_page(
    std::optional<halvern_persistence::HistoryStore>& store, std::uint64_t start_millis, std::uint64_t end_millis,
    std::optional<std::uint64_t> before_millis_exclusive, std::uint32_t limit) {
  // Reported as an error so that a store that is not open can be told from a range with no rows.
  if (!store) return std::unexpected(std::string(kHistoryStoreNotOpen));
  std::optional<halvern_persistence::HistoryCursor> before;
  // With no bound given, the cursor stays empty and the start and end times alone limit the page.
  if (before_millis_exclusive) before = halvern_persistence::HistoryCursor::before_millis(*before_millis_exclusive);
  auto page = store->load_range_page(start_millis, end_millis, before, limit);
  if (!page) return std::unexpected(std::move(page.error()));
  // Snapshots taken at 10, 20 and 30 come back as 30, 20, 10, so the last element is the oldest of
  // the page.
  return newest_first(std::move(page->snapshots));
}

}  // namespace

// ---- Snapshots -----------------------------------------------------------------------

std::uint64_t Engine::latest_sequence() const { return state_->lock()->latest_snapshot->sequence; }

// The lock is held just long enough to copy the shared pointer, which keeps that snapshot alive
// even if a newer one is published meanwhile.
SystemSnapshot Engine::latest_snapshot() const {
  // The published snapshot never changes, so the deep copy happens outside the lock.
  const std::shared_ptr<const SystemSnapshot> latest = state_->lock()->latest_snapshot;
  return *latest;
}

// Meant for polling: with sequence 7 published, a caller at 7 gets nothing and skips the deep
// copy, while a caller at 6 or at 3 gets snapshot 7. Snapshots published in between are not
// delivered.
std::optional<SystemSnapshot> Engine::latest_snapshot_if_newer(std::uint64_t last_sequence) const {
  const std::shared_ptr<const SystemSnapshot> latest = state_->lock()->latest_snapshot;
  if (last_sequence >= latest->sequence) return std::nullopt;
  return *latest;
}

// ---- History -------------------------------------------------------------------------

std::optional<std::string> Engine::clear_history() const {
  // A returned value here is an error text; nullopt means there is nothing to report.
  auto store = history_store_->lock();
  // No open store counts as success, since there is no history to clear, unlike in
  // try_load_history_page(), where it is an error.
  if (!store->has_value()) return std::nullopt;
  auto cleared = (*store)->clear_all();
  if (!cleared) return std::move(cleared.error());
  return std::nullopt;
}

// An empty result can mean no rows, a failed read or a store that is not open. Callers that must
// tell these apart use try_load_history_page().
std::vector<SystemSnapshot> Engine::load_history_page(std::uint64_t start_millis, std::uint64_t end_millis,
                                                      std::optional<std::uint64_t> before_millis_exclusive,
                                                      std::uint32_t limit) const {
  auto page = try_load_history_page(start_millis, end_millis, before_millis_exclusive, limit);
  if (!page) return {};
  return std::move(*page);
}

std::expected<std::vector<SystemSnapshot>, std::string> Engine::try_load_history_page(
    std::uint64_t start_millis, std::uint64_t end_millis, std::optional<std::uint64_t> before_millis_exclusive,
    std::uint32_t limit) const {
  // The guard has to outlive the load, because load_page() uses the store by reference.
  auto store = history_store_->lock();
  return load_page(*store, start_millis, end_millis, before_millis_exclusive, limit);
}

// Returns the snapshots in the order the store gives them; unlike the page methods, it does not
// reverse them. Failures and a missing store both give an empty list.
std::vector<SystemSnapshot> Engine::load_history_range(std::uint64_t start_millis, std::uint64_t end_millis) const {
  auto store = history_store_->lock();
  if (!store->has_value()) return {};
  auto range = (*store)->load_range(start_millis, end_millis);
  if (!range) return {};
  return std::move(*range);
}

// Drops the reason for a failure; try_history_range_summary() keeps it.
std::optional<halvern_persistence::HistoryRangeSummary> Engine::history_range_summary(
    std::uint64_t start_millis, std::uint64_t end_millis) const {
  auto summary = try_history_range_summary(start_millis, end_millis);
  if (!summary) return std::nullopt;
  return *summary;
}

std::expected<halvern_persistence::HistoryRangeSummary, std::string> Engine::try_history_range_summary(
    std::uint64_t start_millis, std::uint64_t end_millis) const {
  auto store = history_store_->lock();
  // The same error text as for a page, so callers can treat a missing store alike in both.
  if (!store->has_value()) return std::unexpected(std::string(kHistoryStoreNotOpen));
  return (*store)->range_summary(start_millis, end_millis);
}

// The history lock is held for the whole run, so page loads, range loads and clearing wait until
// it ends. A missing store and a failed run both give nullopt.
std::optional<halvern_persistence::HistoryMaintenanceReport> Engine::maintain_history_store(bool aggressive) const {
  auto store = history_store_->lock();
  if (!store->has_value()) return std::nullopt;
  // An aggressive run goes to maintain_storage_inner; otherwise maintenance follows a
  // default-built policy.
  auto report = aggressive ? (*store)->maintain_storage_inner(true, nullptr)
                           : (*store)->maintain_with_policy_inner(halvern_persistence::HistoryMaintenancePolicy{},
                                                                  nullptr);
  if (!report) return std::nullopt;
  return std::move(*report);
}

// ---- Diagnostics ---------------------------------------------------------------------

std::optional<std::string> Engine::clear_diagnostics() const {
  // As with clear_history(), a returned value is the error. The prefix tells the interface which
  // action failed.
  if (auto cleared = diagnostics_.clear(); !cleared) return "clear diagnostics: " + cleared.error();
  return std::nullopt;
}

// This and the other diagnostics methods go straight to the store and take none of the engine's
// state, history or telemetry locks.
std::vector<DiagnosticsEvent> Engine::query_diagnostics(halvern_diagnostics::DiagnosticsQuery query) const {
  return diagnostics_.query(query);
}

std::vector<DiagnosticsEvent> Engine::latest_diagnostics(std::uint32_t limit) const {
  return diagnostics_.recent(limit);
}

halvern_diagnostics::DiagnosticsOverview Engine::diagnostics_overview() const { return diagnostics_.overview(); }

std::string Engine::export_diagnostics_json(std::uint32_t limit) const { return diagnostics_.export_json(limit); }

std::string Engine::export_diagnostics_query_json(halvern_diagnostics::DiagnosticsQuery query) const {
  return diagnostics_.query_json(query);
}

// Puts events from the interface into the same store as the engine's own.
void Engine::record_diagnostics_event(DiagnosticsEvent event) const { diagnostics_.emit(std::move(event)); }

// ---- Runtime figures and the frontmost application -----------------------------------

halvern_model::RuntimeLagMetrics Engine::latest_runtime_lag_metrics() const { return state_->lock()->lag_metrics; }

// const here covers the engine's pointers, not what they point to, so the shared state can still
// change. The time recorded is the one the interface sent, not the engine's clock.
void Engine::update_ui_lag_metrics(const halvern_model::RuntimeLagMetrics& metrics) const {
  state_->lock()->lag_metrics.apply_interface(metrics, metrics.updated_at_millis);
}

// Turns running totals into a rate. With 100 requests seen at 10,000 ms and 160 at 12,000 ms, the
// rate is 60 over 2 seconds, or 30 per second.
void Engine::record_mcp_runtime_observation(std::uint64_t total_connections, std::size_t active_clients,
                                            std::uint64_t total_requests) const {
  const std::uint64_t now = halvern_time::now_millis();
  auto state = state_->lock();
  // A reference into the locked state, so it must be read before apply_mcp() at the end updates
  // those figures.
  const halvern_model::RuntimeLagMetrics& previous = state->lag_metrics;
  // A total below the last one means the server started again: no rate this time.
  float rate = 0;
  // An observation time of 0 stands for no earlier observation. Without that test the first call
  // would measure from time zero and report a meaningless rate.
  if (total_requests >= previous.mcp_total_requests && previous.mcp_observed_at_millis != 0) {
    // If the clock has moved back, the elapsed time is 0 instead of an unsigned difference that
    // wraps to a huge number.
    const std::uint64_t elapsed = now > previous.mcp_observed_at_millis ? now - previous.mcp_observed_at_millis : 0;
    const float seconds = static_cast<float>(elapsed) / 1000.0f;
    // Two observations in the same millisecond leave no time to divide by, so the rate stays 0.
    if (seconds > 0) rate = static_cast<float>(total_requests - previous.mcp_total_requests) / seconds;
  }
  // Filled with the mcp figures alone and merged through apply_mcp(), rather than assigned over
  // the whole of lag_metrics, which also holds the interface's figures.
  halvern_model::RuntimeLagMetrics observed;
  observed.mcp_requests_per_second = rate;
  observed.mcp_total_connections = total_connections;
  // The count is a size_t, and a plain cast would wrap a value too large for 32 bits; this caps it
  // instead.
  observed.mcp_active_client_count = static_cast<std::uint32_t>(
      std::min<std::size_t>(active_clients, std::numeric_limits<std::uint32_t>::max()));
  observed.mcp_total_requests = total_requests;
  observed.mcp_observed_at_millis = now;
  state->lag_metrics.apply_mcp(observed);
}

void Engine::update_frontmost_app_state(halvern_model::FrontmostAppState value) const {
  state_->lock()->frontmost_app = std::move(value);
}

// Leaves no value, which is distinct from a frontmost application with empty fields.
void Engine::clear_frontmost_app_state() const { state_->lock()->frontmost_app.reset(); }

// ---- Settings ------------------------------------------------------------------------

void Engine::configure_runtime_collection(const RuntimeCollectionSettingsInput& settings) const {
  // Worked out first because the next two floors depend on it. Requests of 200 active, 300 idle
  // and 5000 low power become 500, 500 and 5000, so the engine does not tick faster when idle or
  // saving power than when active.
  const std::uint64_t active = std::max(settings.active_tick_millis, kMinimumActiveTickMillis);
  const std::uint64_t idle = std::max(settings.idle_tick_millis, active);
  const std::uint64_t low_power = std::max(settings.low_power_tick_millis, active);
  const std::uint64_t gpu = std::max(settings.gpu_sample_interval_millis, kMinimumGpuSampleMillis);
  // Held to the raised gpu value, not the requested one: 1000 and 2000 both become 5000.
  const std::uint64_t gpu_low_power = std::max(settings.gpu_sample_low_power_interval_millis, gpu);
  const auto millis = [](std::uint64_t value) {
    // Durations hold signed counts; nothing near the limit is a sensible cadence.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max());
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min(value, kMax)));
  };
  {
    // One lock covers all the fields, so a loop reading them under the lock cannot see a mix of
    // old and new settings. The block ends before the event is emitted, which keeps that work
    // outside the lock.
    auto state = state_->lock();
    state->active_tick = millis(active);
    state->idle_tick = millis(idle);
    state->low_power_tick = millis(low_power);
    state->gpu_sample_interval = millis(gpu);
    state->gpu_sample_low_power_interval = millis(gpu_low_power);
    state->full_collection = settings.full_collection;
    state->adaptive_cadence = settings.adaptive_cadence;
  }
  // Shows the values after the floors, so a log reader sees what was applied and not what was
  // asked for.
  diagnostics_.emit(DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Collector,
                                              "runtime-collection-config-updated", "Runtime collection policy updated.")
                        .field("full_collection", settings.full_collection)
                        .field("adaptive_cadence", settings.adaptive_cadence)
                        .field("active_tick_millis", active)
                        .field("idle_tick_millis", idle)
                        .field("low_power_tick_millis", low_power)
                        .field("gpu_sample_interval_millis", gpu)
                        .field("gpu_sample_low_power_interval_millis", gpu_low_power)
                        .build());
}

// Replaces the whole configuration. Nothing carries over from the environment or an earlier call,
// so leaving out the endpoint goes back to the default one.
void Engine::configure_telemetry(std::optional<std::string> endpoint, bool enabled,
                                 std::uint32_t export_interval_secs) const {
  auto telemetry = telemetry_->lock();
  halvern_telemetry::OtlpConfig config;  // the default endpoint unless one is given
  if (endpoint) {
    // An endpoint of nothing but whitespace counts as not given. The trimmed view points into the
    // argument, so it is copied into the configuration.
    const std::string_view trimmed = halvern_identity::trim_unicode_whitespace(*endpoint);
    if (!trimmed.empty()) config.endpoint = std::string(trimmed);
  }
  // The same kind of floor as for the environment setting: 0 becomes 5.
  config.interval_secs = std::max(export_interval_secs, kMinimumTelemetryIntervalSecs);
  config.enabled = enabled;
  telemetry->update_config(std::move(config));
  // Recorded under the telemetry lock so events follow the order of the updates. The
  // endpoint is shown without a password it may carry.
  diagnostics_.emit(DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Telemetry,
                                              "telemetry-config-updated", "Telemetry configuration updated.")
                        .field("enabled", telemetry->config().enabled)
                        .field("export_interval_secs", telemetry->config().interval_secs)
                        .field("endpoint", halvern_platform::redact_url_password(telemetry->config().endpoint))
                        .build());
}

// Exports the current snapshot in verification mode and returns the resulting text, or an empty
// string if there is none.
std::string Engine::verify_telemetry_export() const {
  std::shared_ptr<const SystemSnapshot> snapshot;
  halvern_model::RuntimeLagMetrics lag;
  {
    // The pointer and the lag figures are taken under one lock so that they belong together. It is
    // released before the export, so publishing and reading the state need not wait for it.
    auto state = state_->lock();
    snapshot = state->latest_snapshot;
    lag = state->lag_metrics;
  }
  // Held during the export, so configure_telemetry() waits and the configuration cannot change
  // halfway.
  auto telemetry = telemetry_->lock();
  return telemetry->export_with_mode(halvern_telemetry::ExportMode::Verification, *snapshot, lag).value_or("");
}

// Goes to the adapters alone; unlike the endpoint settings below, it republishes no capability.
void Engine::set_binary_reputation_config(bool enabled, std::string_view api_key) const {
  adapters_.set_binary_reputation_config(enabled, api_key);
}

// The adapter must have the new setting before the refresh, because refresh_capability() reads the
// adapter registry. In the other order the published capability would describe the old endpoint.
void Engine::configure_tarnel_endpoint(std::optional<std::string> socket_path) {
  adapters_.configure_tarnel_endpoint(std::move(socket_path));
  refresh_capability(halvern_model::CapabilityKind::Tarnel);
}

// Same order as for the tarnel endpoint. The refresh also raises the sequence, so a polling
// interface notices the change.
void Engine::configure_chromium_endpoint(std::optional<std::string> endpoint) {
  adapters_.configure_chromium_endpoint(std::move(endpoint));
  refresh_capability(halvern_model::CapabilityKind::ChromiumDebug);
}

// Path and switch are passed on together, then the capability is looked up again, also when the
// helper is being turned off.
void Engine::configure_privileged_helper(std::optional<std::string> helper_path, bool enabled) {
  adapters_.configure_privileged_helper(std::move(helper_path), enabled);
  refresh_capability(halvern_model::CapabilityKind::PrivilegedHelper);
}

void Engine::configure_docker_socket_path(std::string_view socket_path) {
  adapters_.configure_docker_socket_path(socket_path);
  refresh_capability(halvern_model::CapabilityKind::DockerSocket);
}

// ---- Adapter actions -----------------------------------------------------------------

std::string Engine::reset_fan_auto(std::uint8_t fan_id) const { return error_text(adapters_.reset_fan_auto(fan_id)); }

// Returns an empty string on success, through error_text().
std::string Engine::set_fan_min_rpm(std::uint8_t fan_id, float rpm) const {
  return error_text(adapters_.set_fan_min_rpm(fan_id, rpm));
}

// Returns the text of the adapter function unchanged, without going through error_text().
std::string Engine::stop_agent_session(std::string_view session_id, bool force) const {
  return adapters::stop_tarnel_session(adapters_, session_id, force);
}

}  // namespace halvern_core::engine
