// halvern/mcp/reports/runtime/runtime_burst.h
//
// Why the monitor itself is expensive right now: its own timings, self usage, MCP load,
// write queues and adapter refreshes against their thresholds, the recent diagnostics
// events that line up with them, and what to do. A pure function: no state, no lock,
// no failure.
//
//   auto events = source.query_diagnostics(query_since(capture - window));
//   auto burst = build_runtime_burst_explanation(capture, window_minutes, lag, *events);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/model/runtime.h"
#include "halvern/policy/severity.h"

namespace halvern_mcp::reports::runtime {

// A fixed driver that one lag figure raises at its warning or critical level.
struct BurstThreshold {
  std::string_view key;
  std::string_view metric;
  std::string_view detail;
  std::string_view recommendation;
  float warning = 0;
  float critical = 0;
};

// The collect, history, persist, ui-render, self-cpu and self-wakeups drivers, in the
// order they are tried.
extern const std::array<BurstThreshold, 6> kBurstThresholds;

// The correlated form of one event lives with the record; it belongs to this report.
using halvern_mcp::runtime_correlated_event;

// Correlated events kept at most (the first that match, in the order given).
inline constexpr std::size_t kBurstCorrelatedEvents = 20;

// A driver holding copies of its texts.
[[nodiscard]] RuntimeBurstDriver runtime_burst_driver(std::string_view key,
                                                      halvern_policy::SeverityBand severity,
                                                      std::string_view metric, std::string value,
                                                      std::string detail,
                                                      std::string_view recommendation);

// Appends the threshold's driver when value reaches a level (critical first); its value
// is the figure with one decimal. A NaN reaches no level.
void push_threshold_driver(std::vector<RuntimeBurstDriver>& drivers, const BurstThreshold& threshold,
                           float value);

// The drivers ranked by severity then key, the first 20 matching events newest first,
// the distinct recommendations in driver order and the summary. Capture time and
// window are copied.
[[nodiscard]] RuntimeBurstExplanation build_runtime_burst_explanation(
    std::uint64_t captured_at_millis, std::uint64_t window_minutes,
    const halvern_model::RuntimeLagMetrics& lag,
    std::span<const halvern_diagnostics::DiagnosticsEvent> events);

}  // namespace halvern_mcp::reports::runtime
