/*
 * Turns a host snapshot, a diagnostics overview or a history summary into findings with a
 * severity, a detail text and a recommendation. Each check compares its readings with fixed
 * thresholds and returns nullopt when none is met. The wakeup and memory checks also rank the
 * snapshot's entities and point to the leading ones that are not Halvern's own. host_load_severity
 * runs those two checks again and keeps the worse result. No state is kept here between calls.
 */
#include "halvern/mcp/reports/findings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "halvern/mcp/reports/report_helpers.h"

namespace halvern_mcp {
namespace {

constexpr std::uint64_t kGiB = 1073741824ull;
constexpr std::uint64_t kMiB = 1048576ull;

// The first three ranked entities that are not the monitor itself.
EntityRefs external_leaders(const EntityRefs& ranked) {
  EntityRefs out;
  for (const auto* entity : ranked) {
    // The order of ranked is kept, so it must arrive with the strongest first. The result may hold
    // fewer than three entities, or none.
    if (out.size() == 3) break;
    if (!is_halvern_entity(*entity)) out.push_back(entity);
  }
  return out;
}

}  // namespace

// Warns from 12000 wakeups per second and turns critical at 25000. The detail names the overall
// leader, which may be Halvern itself, while the recommendation prefers external ones.
std::optional<TopFinding> wakeup_finding(const halvern_model::SystemSnapshot& snapshot) {
  const float x = snapshot.host.wakeups_per_second;
  if (!(x >= 12000.0f)) return std::nullopt;  // NaN included
  const EntityRefs top = top_wakeup_entities(snapshot, 1);
  const halvern_model::EntitySnapshot* leader = top.empty() ? nullptr : top.front();
  // Asks for the full ranking because Halvern's entities are dropped afterwards; a request for
  // three could leave fewer external ones than exist.
  const EntityRefs external =
      external_leaders(top_wakeup_entities(snapshot, snapshot.entities.size()));

  TopFinding f;
  f.id = "host-wakeups";
  f.title = "Wakeups are high";
  f.source = "host";
  f.severity = x >= 25000.0f ? SeverityBand::Critical : SeverityBand::Warning;
  f.detail = fmt::format("Host wakeups are {}/s.", whole_number_text(x));
  if (leader != nullptr) {
    f.detail += fmt::format(" {} leads at {}/s.", leader->display_name,
                            whole_number_text(leader->metrics.wakeups_per_second));
  }
  if (!external.empty()) {
    f.recommendation = "Start with external wakeup leaders: " +
                       format_entity_burden_labels(external, BurdenLabelKind::Wakeups) +
                       ". Then inspect Halvern self telemetry if wakeups remain elevated.";
    f.entity_ids = entity_ids_of(external);
  } else {
    f.recommendation =
        "No non-Halvern wakeup leader is visible; inspect system services and Halvern self "
        "telemetry next.";
    // Without an external leader the finding still refers to the top entity, if there is one.
    if (leader != nullptr) f.entity_ids = {leader->entity_id};
  }
  return f;
}

std::optional<TopFinding> memory_pressure_finding(const halvern_model::SystemSnapshot& snapshot) {
  const auto& host = snapshot.host;
  // A total of zero would make the division meaningless. The ratio then counts as 0, and only swap
  // or compressed memory can raise the finding.
  const double ratio = host.memory_total_bytes == 0
                           ? 0.0
                           : static_cast<double>(host.memory_used_bytes) /
                                 static_cast<double>(host.memory_total_bytes);
  const std::uint64_t swap = host.swap_used_bytes;
  const std::uint64_t compressed = host.compressed_memory_bytes;
  // One reading at its limit is enough: with half the memory used, 8 GiB of swap gives a warning
  // and 16 GiB a critical finding.
  if (ratio < 0.8 && compressed < 4 * kGiB && swap < 8 * kGiB) return std::nullopt;

  TopFinding f;
  f.id = "host-memory-pressure";
  f.title = "Memory pressure is elevated";
  f.source = "host";
  f.severity = (swap >= 16 * kGiB || compressed >= 6 * kGiB || ratio >= 0.9)
                   ? SeverityBand::Critical
                   : SeverityBand::Warning;
  const EntityRefs external =
      external_leaders(top_memory_entities(snapshot, snapshot.entities.size()));
  if (!external.empty()) {
    f.recommendation = "Start with external memory leaders: " +
                       format_entity_burden_labels(external, BurdenLabelKind::Memory) +
                       ". Then verify Halvern self telemetry if pressure remains unexplained.";
    f.entity_ids = entity_ids_of(external);
  } else {
    f.recommendation =
        "No non-Halvern memory leader is visible; inspect host pressure and Halvern self "
        "telemetry only after checking system services.";
    // The fallback lists the top three entities with Halvern's own included.
    f.entity_ids = entity_ids_of(top_memory_entities(snapshot, 3));
  }
  f.detail = fmt::format("{} used of {}, {} compressed, {} swap.",
                         format_bytes(host.memory_used_bytes), format_bytes(host.memory_total_bytes),
                         format_bytes(compressed), format_bytes(swap));
  return f;
}

std::optional<TopFinding> diagnostics_finding(
    const halvern_diagnostics::DiagnosticsOverview& overview) {
  // Without a recorded error this is false, and the counts alone then reach Warning at most.
  const bool recent_error = overview.last_error_millis &&
                            error_age_millis(*overview.last_error_millis) <= 600000;
  SeverityBand severity;
  // The order decides: a persistence error is critical whatever the counts. 50 errors are critical
  // if the last is recent; otherwise they fall through to the next branch and give a warning.
  if (overview.persistence_error) {
    severity = SeverityBand::Critical;
  } else if (recent_error && (overview.error_count > 49 || overview.warn_count > 799)) {
    severity = SeverityBand::Critical;
  } else if (overview.error_count > 9 || overview.warn_count > 199) {
    severity = SeverityBand::Warning;
  } else {
    return std::nullopt;
  }
  const auto active = diagnostics_active_error_message(overview);
  TopFinding f;
  f.id = "diagnostics-health";
  f.severity = severity;
  f.source = "diagnostics";
  f.title = (!active && !overview.persistence_error) ? "Diagnostics signal contains retained noise"
                                                     : "Diagnostics signal is active";
  f.detail = fmt::format("{} warnings, {} errors, {} persisted events.", overview.warn_count,
                         overview.error_count, overview.persisted_events);
  // An active error message takes precedence over the persistence error. The text about stale
  // diagnostics appears only when both are absent.
  if (active) {
    f.recommendation = *active;
  } else if (overview.persistence_error) {
    f.recommendation = *overview.persistence_error;
  } else {
    f.recommendation =
        "Retained diagnostics are stale; keep them visible for cleanup, but do not treat them as "
        "current failure pressure.";
  }
  return f;
}

std::optional<TopFinding> history_store_finding(const HistorySummaryResponse& summary) {
  SeverityBand severity;
  // Critical has to be tested first, since its values also meet the Warning limits. One of the
  // three is enough: a 600 MiB store with a small WAL and no quarantined rows warns, a 1 GiB store
  // is critical.
  if (summary.store_bytes >= kGiB || summary.wal_bytes >= 128 * kMiB ||
      summary.quarantine_count >= 256) {
    severity = SeverityBand::Critical;
  } else if (summary.store_bytes >= 512 * kMiB || summary.wal_bytes >= 32 * kMiB ||
             summary.quarantine_count >= 64) {
    severity = SeverityBand::Warning;
  } else {
    return std::nullopt;
  }
  TopFinding f;
  f.id = "history-store-health";
  f.severity = severity;
  f.title = "Persisted history store needs attention";
  f.detail = fmt::format("{} DB, {} WAL, {} quarantined rows.", format_bytes(summary.store_bytes),
                         format_bytes(summary.wal_bytes), summary.quarantine_count);
  f.source = "history";
  f.recommendation =
      "Keep retention bounded and investigate quarantined rows before the store becomes "
      "operator-hostile.";
  return f;
}

// Info means that neither check produced a finding. std::max relies on SeverityBand's values
// rising from mild to severe.
SeverityBand host_load_severity(const halvern_model::SystemSnapshot& snapshot) {
  SeverityBand severity = SeverityBand::Info;
  if (const auto memory = memory_pressure_finding(snapshot)) {
    severity = std::max(severity, memory->severity);
  }
  if (const auto wakeups = wakeup_finding(snapshot)) {
    severity = std::max(severity, wakeups->severity);
  }
  return severity;
}

}  // namespace halvern_mcp
