/*
 * Condenses a snapshot, the diagnostics overview, the lag metrics and the history store summary
 * into a list of health checks, each with a key, a severity, a one-line summary and a detail text.
 * One function builds each check, independently of the others, and the list keeps a fixed order
 * instead of being sorted by severity. Several checks take their severity from rules shared with
 * other reports, such as the findings and the burst explanation, and only add the wording here.
 */
#include "halvern/mcp/reports/runtime/session_health.h"

#include <fmt/format.h>

#include <algorithm>

#include "halvern/mcp/reports/findings.h"
#include "halvern/mcp/reports/history.h"
#include "halvern/mcp/reports/item_rules.h"
#include "halvern/mcp/reports/recommendations.h"
#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/mcp/reports/runtime/runtime_burst.h"

namespace halvern_mcp::reports::runtime {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsOverview;
using halvern_model::CapabilityHealth;
using halvern_model::CapabilityState;
using halvern_model::RuntimeLagMetrics;
using halvern_model::SystemSnapshot;
using halvern_policy::SeverityBand;

SessionHealthCheck check(std::string_view key, SeverityBand severity, std::string summary, std::string detail) {
  return {std::string(key), severity, std::move(summary), std::move(detail)};
}

// Uses the same shares of the target as push_engine_tick, but they are written out again here, so
// a new level has to be set in both places. With a 500 ms target, Warning starts at 175 ms and
// Critical at 375 ms.
SessionHealthCheck runtime_check(const RuntimeLagMetrics& lag) {
  // Unlike the burst explanation, no target yet means nothing to measure against.
  SeverityBand severity = SeverityBand::Info;
  const float target = lag.target_tick_millis;
  // With a target of 0 both limits would be 0 as well, and even an idle tick would be graded
  // Critical.
  if (target > 0) {
    if (lag.engine_tick_millis >= 0.75f * target) {
      severity = SeverityBand::Critical;
    } else if (lag.engine_tick_millis >= 0.35f * target) {
      severity = SeverityBand::Warning;
    }
  }
  return check("runtime", severity,
               fmt::format("Engine tick {} ms against a {} ms target.", decimals_text(lag.engine_tick_millis, 1),
                           whole_number_text(target)),
               fmt::format("Runtime sample {}, collect {} ms, history {} ms, persist {} ms, history queue {}, "
                           "diagnostics queue {}, MCP helpers {} ({} stale). Halvern self: CPU {}%, memory {}, "
                           "wakeups {}/s.",
                           lag.updated_at_millis, decimals_text(lag.collect_millis, 1),
                           decimals_text(lag.history_millis, 1), decimals_text(lag.persist_millis, 1),
                           lag.history_queue_depth, lag.diagnostics_queue_depth, lag.mcp_helper_count,
                           lag.stale_mcp_helper_count, decimals_text(lag.self_cpu_percent, 1),
                           format_bytes(lag.self_memory_bytes), whole_number_text(lag.self_wakeups_per_second)));
}

SessionHealthCheck diagnostics_check(const DiagnosticsOverview& overview) {
  // The diagnostics finding applies the same levels, with the 10-minute active-error rule.
  const auto finding = diagnostics_finding(overview);
  std::string detail;
  // The order of the cases matters: an active error is quoted by its message, and only when there
  // is none does a non-zero error count mean that the errors are old or recovered.
  if (auto active = diagnostics_active_error_message(overview)) {
    detail = std::move(*active);
  } else if (overview.error_count != 0) {
    detail = "Retained diagnostics errors are stale or already recovered.";
  } else {
    detail = "No current diagnostics error is attached.";
  }
  // No finding means no level was reached, which is reported as Info rather than leaving the check
  // out.
  return check("diagnostics", finding ? finding->severity : SeverityBand::Info,
               fmt::format("{} warnings, {} errors, {} persisted diagnostics events.", overview.warn_count,
                           overview.error_count, overview.persisted_events),
               std::move(detail));
}

SessionHealthCheck history_store_check(const HistorySummaryResponse& summary,
                                       std::span<const DiagnosticsEvent> history_events) {
  // The history events are used only for this efficiency result; the finding below looks at the
  // summary alone.
  const auto efficiency = history::build_history_efficiency_diagnostics(summary, history_events);
  // The store finding has this check's own size and quarantine levels.
  const auto finding = history_store_finding(summary);
  const SeverityBand own = finding ? finding->severity : SeverityBand::Info;
  // The worse of the two results counts, so a Warning from the efficiency figures is kept when the
  // store finding is absent, and a Critical finding is not softened by good efficiency.
  return check("history-store", std::max(own, efficiency.severity),
               fmt::format("{} DB, {} WAL, {} persisted snapshots, {} samples/min.", format_bytes(summary.store_bytes),
                           format_bytes(summary.wal_bytes), summary.snapshot_count,
                           decimals_text(efficiency.write_rate_per_minute, 1)),
               fmt::format("{} quarantined rows, average snapshot {}, DB pressure {}%, WAL pressure {}%, "
                           "checkpoint: {}",
                           summary.quarantine_count, format_bytes(efficiency.average_snapshot_bytes),
                           whole_number_text(efficiency.store_pressure_percent),
                           whole_number_text(efficiency.wal_pressure_percent), efficiency.checkpoint_status));
}

SessionHealthCheck capabilities_check(const SystemSnapshot& snapshot) {
  SeverityBand severity = SeverityBand::Info;
  std::string detail;
  for (const auto& capability : snapshot.capabilities) {
    if (capability.state == CapabilityState::Denied) {
      // Can be assigned directly because no branch of this loop sets anything higher.
      severity = SeverityBand::Critical;
    } else if (capability.state == CapabilityState::Requested ||
               (capability.state == CapabilityState::Granted && capability.health == CapabilityHealth::Degraded)) {
      // Taking the maximum keeps an earlier Denied in force; a plain assignment would let a later
      // Requested capability lower the check from Critical to Warning.
      severity = std::max(severity, SeverityBand::Warning);
    }
    // Every tracked capability is listed, including those that do not raise the severity. With
    // none tracked the detail stays empty and the check is Info.
    if (!detail.empty()) detail += ", ";
    detail += capability_health_line(capability);
  }
  return check("capabilities", severity,
               fmt::format("{} capability checks are currently tracked.", snapshot.capabilities.size()),
               std::move(detail));
}

SessionHealthCheck host_load_check(const SystemSnapshot& snapshot) {
  const auto& host = snapshot.host;
  // Severity and detail both come from shared host load rules; the figures formatted here do not
  // influence the level.
  return check("host-load", host_load_severity(snapshot),
               fmt::format("{} used / {}, {} compressed, {} swap, {} wakeups/s.", format_bytes(host.memory_used_bytes),
                           format_bytes(host.memory_total_bytes), format_bytes(host.compressed_memory_bytes),
                           format_bytes(host.swap_used_bytes), whole_number_text(host.wakeups_per_second)),
               diagnostics::host_load_detail(snapshot));
}

// The level depends on helpers only, not on clients or request rate. A single stale helper is
// Critical at once; otherwise 4 to 7 helpers are a Warning and 8 or more are Critical.
SessionHealthCheck mcp_check(const RuntimeLagMetrics& lag) {
  SeverityBand severity = SeverityBand::Info;
  if (lag.stale_mcp_helper_count > 0 || lag.mcp_helper_count > 7) {
    severity = SeverityBand::Critical;
  } else if (lag.mcp_helper_count >= 4) {
    severity = SeverityBand::Warning;
  }
  // Without helper processes the sentence leaves out the helper figures, which would all read as
  // zero.
  const std::string summary =
      lag.mcp_helper_count == 0
          ? fmt::format("The local in-app MCP server is serving the current app-owned engine state with {} "
                        "active client(s).",
                        lag.mcp_active_client_count)
          : fmt::format("The local in-app MCP server is serving current engine state with {} helper processes "
                        "({} stale) and {} active client(s).",
                        lag.mcp_helper_count, lag.stale_mcp_helper_count, lag.mcp_active_client_count);
  const std::string age = format_duration_millis(lag.oldest_mcp_helper_age_millis);
  const std::string rate = decimals_text(lag.mcp_requests_per_second, 1);
  std::string detail;
  // Tested before the plain helper count so that stale helpers are named as the cause of the
  // Critical level. This wording gives their number and age and omits the request figures.
  if (lag.stale_mcp_helper_count > 0) {
    detail = fmt::format("{} helper processes have been alive for at least 15 minutes; oldest helper age is {}. "
                         "Helpers should exit when clients disconnect.",
                         lag.stale_mcp_helper_count, age);
  } else if (lag.mcp_helper_count > 0) {
    detail = fmt::format("Oldest helper age is {}; helpers older than 15 minutes become lifecycle signals. Total "
                         "MCP requests: {}, current rate: {}/s.",
                         age, lag.mcp_total_requests, rate);
  } else {
    detail = fmt::format("Agents should consume these tools instead of starting a second collector process. Total "
                         "MCP requests: {}, current rate: {}/s.",
                         lag.mcp_total_requests, rate);
  }
  return check("mcp", severity, summary, std::move(detail));
}

// Reuses the burst explanation for this check, so both report the same severity and summary. Its
// advice and correlated events are not carried over.
SessionHealthCheck runtime_bursts_check(const SystemSnapshot& snapshot, const RuntimeLagMetrics& lag,
                                        std::span<const DiagnosticsEvent> recent_events) {
  // The window length is passed on only as a label, so recent_events must already be limited to
  // that many minutes.
  auto burst =
      build_runtime_burst_explanation(snapshot.captured_at_millis, kSessionBurstWindowMinutes, lag, recent_events);
  std::string detail;
  // The drivers arrive sorted, so the detail opens with the one the summary names as strongest.
  for (const auto& driver : burst.drivers) {
    if (!detail.empty()) detail += ' ';
    detail += burst_driver_line(driver);
  }
  if (detail.empty()) detail = "No dominant Halvern runtime burst driver is visible in the current sample.";
  return check("runtime-bursts", burst.severity, std::move(burst.summary), std::move(detail));
}

}  // namespace

// The two event lists serve different checks: history_events feeds the store efficiency and
// recent_events the burst explanation. Swapping them would compile, since their types are the
// same.
std::vector<SessionHealthCheck> build_session_health_checks(const SystemSnapshot& snapshot,
                                                            const DiagnosticsOverview& overview,
                                                            const RuntimeLagMetrics& lag,
                                                            const HistorySummaryResponse& history_summary,
                                                            std::span<const DiagnosticsEvent> history_events,
                                                            std::span<const DiagnosticsEvent> recent_events) {
  std::vector<SessionHealthCheck> checks;
  // Matches the number of checks added below. It only saves reallocations, so a further check
  // would still work without changing it.
  checks.reserve(7);
  checks.push_back(runtime_check(lag));
  checks.push_back(diagnostics_check(overview));
  checks.push_back(history_store_check(history_summary, history_events));
  checks.push_back(capabilities_check(snapshot));
  checks.push_back(host_load_check(snapshot));
  checks.push_back(mcp_check(lag));
  checks.push_back(runtime_bursts_check(snapshot, lag, recent_events));
  return checks;
}

}  // namespace halvern_mcp::reports::runtime
