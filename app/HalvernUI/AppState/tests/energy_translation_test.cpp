/*
 * Checks the energy formatters against one table of inputs and exact expected texts. The table
 * holds callables instead of finished strings, so one loop can format every row afresh in whatever
 * locale is in force. One test runs it in the locale it finds, a second repeats it under a German
 * one and expects identical text, and a third checks the bytes of the carbon unit.
 */
#include "halvern/ui/appstate/energy_translation.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "halvern/ui/format/testing/german_locale.h"

namespace halvern_ui {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct EnergyCase {
  const char* name;
  std::function<std::string()> format;
  std::string expected;
};

const std::vector<EnergyCase>& energyCases() {
  using namespace EnergyTranslation;
  // Built once, on the first call. The lambdas need no capture because kNaN is a constexpr at
  // namespace scope. Several rows show that the unit is chosen before rounding: 0.9996 W is 999.6
  // mW and prints as "1000 mW", not "1.0 W".
  static const std::vector<EnergyCase> cases = {
      {"power 0.0005 W", [] { return formatPower(0.0005); }, "0.50 mW"},
      {"power 0.5 W", [] { return formatPower(0.5); }, "500 mW"},
      {"power 1 W", [] { return formatPower(1); }, "1.0 W"},
      {"power 0.9994 W", [] { return formatPower(0.9994); }, "999 mW"},
      {"power 0.9996 W rounds up but keeps mW", [] { return formatPower(0.9996); }, "1000 mW"},
      {"power NaN", [] { return formatPower(kNaN); }, "nan W"},
      {"cost/hr 1.5", [] { return formatCostPerHour(1.5, "$"); }, "$1.50/hr"},
      {"cost/hr 0.05", [] { return formatCostPerHour(0.05, "$"); }, "$0.050/hr"},
      {"cost/hr 0.004", [] { return formatCostPerHour(0.004, "$"); }, "$0.0040/hr"},
      {"cost/hr 0.01", [] { return formatCostPerHour(0.01, "$"); }, "$0.010/hr"},
      {"cost/hr NaN", [] { return formatCostPerHour(kNaN, "€"); }, "€nan/hr"},
      {"cost/day 0.05", [] { return formatCostPerDay(0.05, "$"); }, "$1.20/day"},
      {"cost/day 0.004", [] { return formatCostPerDay(0.004, "$"); }, "$0.096/day"},
      {"cost/day 0.0001", [] { return formatCostPerDay(0.0001, "$"); }, "$0.002/day"},
      {"cost/day NaN", [] { return formatCostPerDay(kNaN, "$"); }, "$nan/day"},
      {"carbon 0.5", [] { return formatCarbonPerHour(0.5); }, "0.50 gCO\u2082/hr"},
      {"carbon 480", [] { return formatCarbonPerHour(480); }, "480.0 gCO\u2082/hr"},
      {"carbon 1000", [] { return formatCarbonPerHour(1000); }, "1.00 kgCO\u2082/hr"},
      {"carbon 999.96", [] { return formatCarbonPerHour(999.96); }, "1000.0 gCO\u2082/hr"},
      {"carbon NaN", [] { return formatCarbonPerHour(kNaN); }, "nan kgCO\u2082/hr"},
      {"minutes 88.5", [] { return formatMinutes(88.5); }, "89 min"},
      {"minutes 89.5", [] { return formatMinutes(89.5); }, "90 min"},
      {"minutes 90", [] { return formatMinutes(90); }, "1.5 h"},
      {"minutes 0.4", [] { return formatMinutes(0.4); }, "0 min"},
      {"minutes 2.5 away from zero", [] { return formatMinutes(2.5); }, "3 min"},
      {"minutes 150", [] { return formatMinutes(150); }, "2.5 h"},
      {"minutes NaN", [] { return formatMinutes(kNaN); }, "nan min"},
  };
  return cases;
}

void expectAllCases() {
  // EXPECT, not ASSERT, so a failing row doesn't hide the rows after it.
  for (const auto& c : energyCases()) EXPECT_EQ(c.format(), c.expected) << c.name;
}

TEST(EnergyTranslation, EdgeCases) { expectAllCases(); }

TEST(EnergyTranslation, EdgeCasesUnderAGermanLocale) {
  testing::GermanLocale german;
  // Stops here if the locale could not be set; otherwise the table would pass without testing
  // anything German.
  ASSERT_TRUE(german.active()) << german.failure();
  expectAllCases();
}

TEST(EnergyTranslation, CarbonUnitIsSevenCharactersInNineBytes) {
  const std::string text = EnergyTranslation::formatCarbonPerHour(480);
  const std::string unit = text.substr(text.find(' ') + 1);
  EXPECT_EQ(unit.size(), 9u);
  // The subscript two takes three bytes in UTF-8, so 6 + 3 = 9.
  EXPECT_EQ(unit, "gCO\xE2\x82\x82/hr");
}

}  // namespace
}  // namespace halvern_ui
