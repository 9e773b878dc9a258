/*
 * Explains what is loading the runtime, from one lag sample and a list of diagnostics events. Each
 * push function compares its own readings with fixed levels and appends one driver or none. The
 * collected drivers are then sorted, and the overall severity, the advice and the summary sentence
 * are derived from the sorted list. The threshold table and the list of measured values are
 * matched by position, so they have to change together.
 */
#include "halvern/mcp/reports/runtime/runtime_burst.h"

#include <fmt/format.h>

#include <algorithm>

#include "halvern/mcp/reports/item_rules.h"
#include "halvern/mcp/reports/orderings.h"
#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/platform/saturating.h"

namespace halvern_mcp::reports::runtime {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_model::RuntimeLagMetrics;
using halvern_policy::SeverityBand;

// 15 minutes; an age of exactly this value already counts as pressure.
constexpr std::uint64_t kStaleHelperAgeMillis = 900000;

// Many clients or helpers, or long-lived ones, turn a request burst into sustained load.
bool helper_pressure(const RuntimeLagMetrics& lag) {
  // One sign is enough: a single stale helper counts even when there are no other clients or
  // helpers.
  return lag.stale_mcp_helper_count > 0 || lag.mcp_active_client_count >= 4 ||
         lag.mcp_helper_count >= 4 || lag.oldest_mcp_helper_age_millis >= kStaleHelperAgeMillis;
}

// Grades the tick as a share of the target, levels included: with a 1000 ms target, 350 ms is a
// Warning, 750 ms is Critical and 300 ms adds no driver.
void push_engine_tick(std::vector<RuntimeBurstDriver>& drivers, const RuntimeLagMetrics& lag) {
  // A target below 1 ms (none set yet) would make every tick look infinitely slow.
  const float target = std::max(lag.target_tick_millis, 1.0f);
  const float tick = lag.engine_tick_millis;
  // Both variables can stay unset here because the one branch that does not assign them returns.
  SeverityBand severity;
  std::string_view recommendation;
  if (tick >= 0.75f * target) {
    severity = SeverityBand::Critical;
    recommendation = "Inspect collector and UI/render drivers before lowering cadence further.";
  } else if (tick >= 0.35f * target) {
    severity = SeverityBand::Warning;
    recommendation = "Watch for repeated over-budget ticks and correlate with adapter or history work.";
  } else {
    return;
  }
  drivers.push_back(runtime_burst_driver(
      "engine-tick", severity, "engine_tick_millis", decimals_text(tick, 1) + " ms",
      fmt::format("Engine tick is using {}% of the active target cadence.",
                  whole_number_text(static_cast<double>(tick) / static_cast<double>(target) * 100.0)),
      recommendation));
}

// The request rate alone gets no further than Warning; Critical also needs helper pressure. At
// 30/s the result is Warning without pressure and Critical with it, while 12/s is reported only
// under pressure.
void push_mcp_requests(std::vector<RuntimeBurstDriver>& drivers, const RuntimeLagMetrics& lag) {
  const float rate = lag.mcp_requests_per_second;
  const bool pressure = helper_pressure(lag);
  SeverityBand severity;
  if (rate >= 25.0f) {
    severity = pressure ? SeverityBand::Critical : SeverityBand::Warning;
  } else if (rate >= 10.0f && pressure) {
    severity = SeverityBand::Warning;
  } else {
    return;
  }
  drivers.push_back(runtime_burst_driver(
      "mcp-requests", severity, "mcp_requests_per_second", decimals_text(rate, 1) + "/s",
      fmt::format("{} active client(s), {} helper(s), oldest helper {}.", lag.mcp_active_client_count,
                  lag.mcp_helper_count, format_duration_millis(lag.oldest_mcp_helper_age_millis)),
      "Prefer persistent client sessions and avoid repeated short-lived MCP polling."));
}

// Any waiting entry is at least a Warning, and the level depends on both queues together: 6
// history and 4 diagnostics entries make 10, which is Critical though neither queue reaches that
// alone.
void push_queues(std::vector<RuntimeBurstDriver>& drivers, const RuntimeLagMetrics& lag) {
  if (lag.history_queue_depth == 0 && lag.diagnostics_queue_depth == 0) return;
  // A wrapped sum would show a huge backlog as a small one and could lower its severity, so the
  // addition saturates.
  const std::uint32_t total = halvern_platform::saturating_add(lag.history_queue_depth, lag.diagnostics_queue_depth);
  drivers.push_back(runtime_burst_driver(
      "queues", total >= 10 ? SeverityBand::Critical : SeverityBand::Warning, "queue_depth",
      fmt::format("{}", total),
      fmt::format("History queue {}, diagnostics queue {}.", lag.history_queue_depth, lag.diagnostics_queue_depth),
      "Keep write queues near zero; sustained backlog means observer work is falling behind."));
}

// One failure outweighs any number of plain refreshes: it gives a Warning by itself, while 20
// refreshes without a failure give only Info and 19 give no driver.
void push_adapter_refreshes(std::vector<RuntimeBurstDriver>& drivers, std::span<const DiagnosticsEvent> events) {
  std::uint64_t refreshes = 0;
  std::uint64_t failures = 0;
  for (const auto& event : events) {
    // A failed refresh also has this prefix, so it is counted in both totals and the refresh count
    // includes the failures.
    if (event.event_type.starts_with("adapter-refresh")) ++refreshes;
    if (event.event_type == "adapter-refresh-failed") ++failures;
  }
  SeverityBand severity;
  if (failures > 0) {
    severity = SeverityBand::Warning;
  } else if (refreshes >= 20) {
    severity = SeverityBand::Info;
  } else {
    return;
  }
  drivers.push_back(runtime_burst_driver(
      "adapter-refresh", severity, "adapter_refresh_events", fmt::format("{}", refreshes),
      fmt::format("{} adapter refresh event(s), {} failure(s), in the selected window.", refreshes, failures),
      "If collection time spikes align with adapter refreshes, lengthen adapter cadence or cache expensive "
      "adapter calls."));
}

std::vector<RuntimeBurstCorrelatedEvent> correlated_events(std::span<const DiagnosticsEvent> events) {
  std::vector<RuntimeBurstCorrelatedEvent> out;
  for (const auto& event : events) {
    // The cap is applied in input order, before the sort, so the order in which the caller passes
    // the events decides which matches are kept.
    if (out.size() == kBurstCorrelatedEvents) break;
    if (is_burst_correlated(event)) out.push_back(runtime_correlated_event(event));
  }
  sort_all(out, burst_event_before);
  return out;
}

}  // namespace

// Row i is compared with measured[i] in build_runtime_burst_explanation, so inserting or moving a
// row needs the same change there. The two numbers closing a row are its warning and critical
// levels, in the unit of the named metric.
const std::array<BurstThreshold, 6> kBurstThresholds = {{
    {"collect", "collect_millis", "Collector work is a visible part of this runtime sample.",
     "Reduce scan breadth or increase cadence when live investigation does not need full collection.", 75, 150},
    {"history", "history_millis", "History/timeline update work is elevated.",
     "Inspect history efficiency and retention diagnostics before increasing persisted write rate.", 50, 100},
    {"persist", "persist_millis", "SQLite persistence work is elevated.",
     "Check pending writes, WAL pressure, and checkpoint status.", 20, 50},
    {"ui-render", "snapshot_to_render_millis", "Snapshot-to-render latency is elevated.",
     "Profile the costliest sections of the application's QML views and stop refreshing hidden tabs.", 60, 120},
    {"self-cpu", "self_cpu_percent", "Halvern self CPU is elevated.",
     "Run halvern_watch_self and correlate peaks with collector, adapter, history, and UI timings.", 10, 25},
    {"self-wakeups", "self_wakeups_per_second", "Halvern self wakeups are elevated.",
     "Audit polling, UI refresh, and MCP request bursts before adding more timers.", 300, 1000},
}};

// The fixed texts arrive as views and are copied into strings, while the formatted value and
// detail are handed over by the caller and moved.
RuntimeBurstDriver runtime_burst_driver(std::string_view key, SeverityBand severity, std::string_view metric,
                                        std::string value, std::string detail, std::string_view recommendation) {
  RuntimeBurstDriver driver;
  driver.key = std::string(key);
  driver.severity = severity;
  driver.metric = std::string(metric);
  driver.value = std::move(value);
  driver.detail = std::move(detail);
  driver.recommendation = std::string(recommendation);
  return driver;
}

// The critical level is tested before the warning level because a critical value passes both
// tests. Levels are inclusive: for persist, 20 ms is a Warning, 50 ms is Critical and 19 ms adds
// no driver.
void push_threshold_driver(std::vector<RuntimeBurstDriver>& drivers, const BurstThreshold& threshold,
                           float value) {
  SeverityBand severity;
  if (value >= threshold.critical) {
    severity = SeverityBand::Critical;
  } else if (value >= threshold.warning) {
    severity = SeverityBand::Warning;
  } else {
    return;  // below both levels, or NaN
  }
  drivers.push_back(runtime_burst_driver(threshold.key, severity, threshold.metric, decimals_text(value, 1),
                                         std::string(threshold.detail), threshold.recommendation));
}

RuntimeBurstExplanation build_runtime_burst_explanation(std::uint64_t captured_at_millis,
                                                        std::uint64_t window_minutes, const RuntimeLagMetrics& lag,
                                                        std::span<const DiagnosticsEvent> events) {
  std::vector<RuntimeBurstDriver> drivers;
  push_engine_tick(drivers, lag);
  // Same order as the rows of kBurstThresholds; a swapped pair would still compile but grade a
  // reading against another metric's levels.
  const std::array<float, 6> measured = {lag.collect_millis,           lag.history_millis,
                                         lag.persist_millis,           lag.snapshot_to_render_millis,
                                         lag.self_cpu_percent,         lag.self_wakeups_per_second};
  for (std::size_t i = 0; i < kBurstThresholds.size(); ++i) {
    push_threshold_driver(drivers, kBurstThresholds[i], measured[i]);
  }
  push_mcp_requests(drivers, lag);
  push_queues(drivers, lag);
  push_adapter_refreshes(drivers, events);
  // Has to run before the explanation is filled: the summary quotes the front driver as the
  // strongest signal, and the advice is listed in driver order.
  sort_all(drivers, burst_driver_before);

  RuntimeBurstExplanation explanation;
  explanation.captured_at_millis = captured_at_millis;
  // Only recorded. The events are not filtered by it, so the caller must pass events that already
  // lie within the window.
  explanation.window_minutes = window_minutes;
  explanation.correlated_events = correlated_events(events);
  for (const auto& driver : drivers) {
    // The overall severity is that of the worst driver; without drivers it keeps its initial
    // value.
    explanation.severity = std::max(explanation.severity, driver.severity);
    auto& advice = explanation.recommendations;
    // Drivers that share an advice text contribute it once, at the place of the first. A linear
    // search is enough for the ten drivers possible at most.
    if (std::find(advice.begin(), advice.end(), driver.recommendation) == advice.end()) {
      advice.push_back(driver.recommendation);
    }
  }
  explanation.summary =
      drivers.empty() ? std::string("No dominant runtime burst driver is visible in the current sample.")
                      : fmt::format("{} runtime burst driver(s); strongest signal is {} at {}.", drivers.size(),
                                    drivers.front().metric, drivers.front().value);
  // Moved only now because the loop and the summary above still read the list.
  explanation.drivers = std::move(drivers);
  return explanation;
}

}  // namespace halvern_mcp::reports::runtime
