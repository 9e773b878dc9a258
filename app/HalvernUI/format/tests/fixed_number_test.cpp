/*
 * Compares the fixed-point formatter with snprintf over ties, extremes and non-finite values, then
 * with literal texts for floats and clamping, and last under a German process locale, where
 * snprintf itself would write a comma.
 */
#include "halvern/ui/format/fixed_number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "halvern/ui/format/testing/german_locale.h"

namespace halvern_ui {
namespace {

struct FixedCase {
  double value;
  int decimals;
};

// Agrees with printf in the C locale, ties and extremes included, with and without a sign.
TEST(FixedNumber, AgreesWithPrintfInTheCLocale) {
  // snprintf supplies the expected texts and follows LC_NUMERIC, so the locale is pinned first.
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 0.5 and 2.5 are exact ties and go to the even "0" and "2". 1.005 is stored slightly below its
  // decimal value, so two decimals give "1.00".
  const FixedCase cases[] = {
      {0, 0},       {0.5, 0},      {1.5, 0},    {2.5, 0},     {1234.5, 0},  {-0.4, 0},
      {0.125, 2},   {0.375, 2},    {1.005, 2},  {999.96, 1},  {-1.25, 1},   {1e300, 3},
      {1e-300, 60}, {5e-324, 10},  {nan, 2},    {-nan, 2},    {inf, 1},     {-inf, 0},
      {std::numeric_limits<double>::max(), 60}, {123456789.987654321, 7}};
  for (const auto& c : cases) {
    // The longest text is the largest double with 60 decimals: a sign, 309 digits, the point and
    // 60 more, 371 characters.
    char expected[512];
    std::snprintf(expected, sizeof expected, "%.*f", c.decimals, c.value);
    EXPECT_EQ(formatFixed(c.value, c.decimals), expected) << c.value << " with " << c.decimals;
    std::snprintf(expected, sizeof expected, "%+.*f", c.decimals, c.value);
    EXPECT_EQ(formatSignedFixed(c.value, c.decimals), expected) << c.value << " with " << c.decimals;
  }
}

TEST(FixedNumber, FloatsAreWidenedAndDecimalsClamped) {
  EXPECT_EQ(formatFixed(12.345f, 1), "12.3");  // 12.3450002670288...
  EXPECT_EQ(formatFixed(0.1f, 10), "0.1000000015");
  // -3 decimals is clamped to 0, and the tie 2.5 then rounds to the even 2.
  EXPECT_EQ(formatFixed(2.5, -3), "2");
  std::string out = "x=";
  appendFixed(out, 1.0, 2);
  EXPECT_EQ(out, "x=1.00");
}

TEST(FixedNumber, IgnoresTheUsersNumericLocale) {
  testing::GermanLocale german;
  // Stops the test if the locale is missing, because under the C locale the checks below would
  // pass without proving anything.
  ASSERT_TRUE(german.active()) << german.failure();
  EXPECT_EQ(formatFixed(1.5, 2), "1.50");
  EXPECT_EQ(formatFixed(-1234.5678, 3), "-1234.568");
}

}  // namespace
}  // namespace halvern_ui
