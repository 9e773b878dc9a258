/*
 * Grades the machine's heat as one ThermalState: the worst zone sets the level, then the
 * machine-wide signals can raise it but never lower it. The std::max calls rely on the enumerators
 * rising with severity.
 */
#include <algorithm>

#include "halvern/collector/readers/thermal.h"

namespace halvern_collector::readers {

namespace {

// A zone this close below its lowest passive trip is about to be throttled.
constexpr std::int64_t kNearPassiveMillicelsius = 10'000;

ThermalState zone_state(const ThermalZone& zone) {
  ThermalState state = ThermalState::Nominal;
  std::optional<std::int64_t> lowest_passive;
  for (const auto& trip : zone.trips) {
    if (trip.type == "critical" || trip.type == "hot") {
      // Nothing outranks Critical, so the remaining trips needn't be looked at.
      if (zone.temp_millicelsius >= trip.temp_millicelsius) return ThermalState::Critical;
    } else if (trip.type == "passive") {
      if (zone.temp_millicelsius >= trip.temp_millicelsius) state = ThermalState::Serious;
      lowest_passive =
          std::min(lowest_passive.value_or(trip.temp_millicelsius), trip.temp_millicelsius);
    }
  }
  // With passive trips at 95000 and 100000 the lowest counts: 85000 to 94999 is Fair, 95000 is
  // already Serious.
  if (state == ThermalState::Nominal && lowest_passive &&
      zone.temp_millicelsius >= *lowest_passive - kNearPassiveMillicelsius) {
    state = ThermalState::Fair;
  }
  return state;
}

}  // namespace

ThermalState derive_thermal_state(const ThermalSignals& signals,
                                  std::optional<std::uint64_t> previous_throttle_count) {
  ThermalState state = ThermalState::Nominal;
  for (const auto& zone : signals.zones) state = std::max(state, zone_state(zone));
  if (signals.hwmon_critical_alarm) state = ThermalState::Critical;
  // Growth needs both totals, so a first call without a previous one, or a total that fell, adds
  // nothing.
  if (signals.processor_cooling_active || (previous_throttle_count && signals.throttle_count &&
                                           *signals.throttle_count > *previous_throttle_count)) {
    state = std::max(state, ThermalState::Serious);
  }
  if (signals.hwmon_above_max) state = std::max(state, ThermalState::Fair);
  return state;
}

}  // namespace halvern_collector::readers
