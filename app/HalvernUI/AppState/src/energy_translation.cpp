/*
 * Turns power, cost, carbon and duration figures into short display texts. Each function picks
 * unit and decimals by the size of the value, so small figures keep visible digits and large ones
 * stay short.
 */
#include "halvern/ui/appstate/energy_translation.h"

#include <cmath>

#include "halvern/ui/format/fixed_number.h"

namespace halvern_ui::EnergyTranslation {
namespace {

std::string withUnit(double value, int decimals, std::string_view unit) {
  std::string out = formatFixed(value, decimals);
  out += unit;
  return out;
}

std::string cost(std::string_view currency, double value, int decimals, std::string_view unit) {
  std::string out(currency);
  appendFixed(out, value, decimals);
  out += unit;
  return out;
}

}  // namespace

// 0.25 W reads "250 mW" and 2.5 W reads "2.5 W".
std::string formatPower(double watts) {
  const double milliwatts = watts * 1000;
  if (milliwatts < 1) return withUnit(milliwatts, 2, " mW");
  if (milliwatts < 1000) return withUnit(milliwatts, 0, " mW");
  return withUnit(watts, 1, " W");
}

std::string formatCostPerHour(double costPerHour, std::string_view currency) {
  // Smaller costs get more decimals: 1.5 becomes 1.50, 0.05 becomes 0.050.
  const int decimals = costPerHour >= 1 ? 2 : costPerHour >= 0.01 ? 3 : 4;
  return cost(currency, costPerHour, decimals, "/hr");
}

std::string formatCostPerDay(double costPerHour, std::string_view currency) {
  const double perDay = costPerHour * 24;
  // The decimals follow the daily cost, not the hourly one: 0.05 an hour is 1.2 a day and shows as
  // 1.20.
  return cost(currency, perDay, perDay >= 1 ? 2 : 3, "/day");
}

std::string formatCarbonPerHour(double gramsPerHour) {
  if (gramsPerHour < 1) return withUnit(gramsPerHour, 2, " gCO\u2082/hr");
  if (gramsPerHour < 1000) return withUnit(gramsPerHour, 1, " gCO\u2082/hr");
  // 1500 grams an hour reads as 1.50 kilograms.
  return withUnit(gramsPerHour / 1000, 2, " kgCO\u2082/hr");
}

std::string formatMinutes(double minutes) {
  // 90 minutes read "1.5 h", 89 still "89 min".
  if (minutes >= 90) return withUnit(minutes / 60, 1, " h");
  // std::round takes halves away from zero; "%.0f" alone would take them to even.
  return withUnit(std::round(minutes), 0, " min");
}

}  // namespace halvern_ui::EnergyTranslation
