// Pieces of the connection, grouping, agent-session and forecast steps that are worth
// testing on their own.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history_state.h"

namespace halvern_history::detail {

// Ticks both entities must have been present together, out of all counted ticks, before
// a grouping is suggested; no suggestion before kGroupingMinTicks ticks.
inline constexpr float kGroupingShare = 0.8f;
inline constexpr std::uint32_t kGroupingMinTicks = 15;
// Consecutive absent ticks that end an agent session.
inline constexpr std::uint8_t kAgentSessionEndTicks = 3;
// Throttling is assumed at this temperature; predictions look this far ahead.
inline constexpr double kThrottleCelsius = 100.0;
inline constexpr double kForecastHorizonMinutes = 15.0;

// The host of a remote endpoint text: the part before the last colon (unless that colon
// opens the text), else the whole text. "1.2.3.4:443" -> "1.2.3.4", "[::1]:80" -> "[::1]".
[[nodiscard]] std::string_view remote_host(std::string_view remote);

// "Now contacting a, b, c" with " (+N more)" beyond three; `hosts` sorted.
[[nodiscard]] std::string new_connection_detail(std::span<const std::string> hosts);

// Runs of present ticks per interned id after one more tick in which `present_ids`
// (sorted, distinct) were present: a run continues by one, an absent id's run is gone.
[[nodiscard]] std::vector<std::pair<std::uint16_t, std::uint32_t>> advance_presence_runs(
    std::span<const std::pair<std::uint16_t, std::uint32_t>> previous,
    std::span<const std::uint16_t> present_ids);

// Least whole count of ticks together that qualifies a pair, after `pair_ticks` ticks.
[[nodiscard]] std::uint32_t grouping_threshold(std::uint32_t pair_ticks);

// "{name} session ended" and its energy detail.
[[nodiscard]] std::string agent_session_title(std::string_view entity_id);
[[nodiscard]] std::string agent_session_detail(std::uint64_t energy_nj);

// Energy of one tick from a rate in nJ/s over `interval_millis`: truncated, 0 for a
// negative or NaN rate, held at the u64 maximum.
[[nodiscard]] std::uint64_t tick_energy_nj(double nj_per_s, std::uint64_t interval_millis);

// What the temperature series says this tick.
struct ForecastDecision {
  enum class Kind { None, Prediction, Throttling };
  Kind kind = Kind::None;
  float minutes = 0;  // prediction only
  float trend_celsius_per_min = 0;
};

// From the maximum-temperature series (oldest first) and, when they line up with it, the
// capture times of its values; without matching times each value counts 2 s apart.
// nullopt: no readings at all, which neither starts nor ends an episode.
[[nodiscard]] std::optional<ForecastDecision> decide_forecast(
    std::span<const float> temperatures, const std::deque<std::uint64_t>& times,
    halvern_model::ThermalState state);

// The forecast, with the first contributor (in `contributors` order) that has a process
// component; that entity gets an urgent "Cool down the machine" recommendation.
[[nodiscard]] halvern_model::ThermalForecast build_forecast(
    std::span<const std::string> contributors, bool prediction, halvern_model::ThermalState state,
    std::span<halvern_model::EntitySnapshot> entities, float minutes, float trend);

// The "Throttle forecast" event, once per episode.
void maybe_emit_forecast_event(HistoryState& history, std::uint64_t now_millis,
                               const halvern_model::ThermalForecast& forecast);

}  // namespace halvern_history::detail
