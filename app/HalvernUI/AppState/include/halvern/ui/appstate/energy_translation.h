// halvern/ui/appstate/energy_translation.h
//
// An energy draw as the entity detail pane and the sensor dashboard show it: power,
// running cost per hour and per day, carbon per hour, battery minutes. The views compute
// the numbers (watts = nJ/s ÷ 10^9, cost = kW × price, carbon = kW × g/kWh); these only
// choose the unit, the decimals and the suffix. The unit is chosen on the unrounded
// input, and a NaN fails every comparison (so it takes the last row). Texts are UTF-8;
// the "2" of CO₂ is U+2082.
//
//   EnergyTranslation::formatPower(0.0005);               // "0.50 mW"
//   EnergyTranslation::formatCostPerHour(0.05, "$");      // "$0.050/hr"
//   EnergyTranslation::formatCarbonPerHour(999.96);       // "1000.0 gCO₂/hr"
#pragma once

#include <string>
#include <string_view>

namespace halvern_ui::EnergyTranslation {

[[nodiscard]] std::string formatPower(double watts);
[[nodiscard]] std::string formatCostPerHour(double costPerHour, std::string_view currency);
// The daily cost of costPerHour (× 24 here).
[[nodiscard]] std::string formatCostPerDay(double costPerHour, std::string_view currency);
[[nodiscard]] std::string formatCarbonPerHour(double gramsPerHour);
[[nodiscard]] std::string formatMinutes(double minutes);

}  // namespace halvern_ui::EnergyTranslation
