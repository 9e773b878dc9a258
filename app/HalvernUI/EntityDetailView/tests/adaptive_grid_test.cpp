/*
 * Checks an adaptive grid's column count against a table of widths, minimum column widths and
 * spacings, including zero, negative, NaN and infinite sizes.
 */
#include "halvern/ui/design/adaptive_grid.h"

#include <gtest/gtest.h>

#include <limits>

namespace halvern_ui {
namespace {

TEST(AdaptiveGridColumns, AsManyAsFitAndNeverNone) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double width, minimum, spacing;
    int expected;
  };
  // Spacing is added to the width as well as to the minimum, since n columns have only n - 1 gaps;
  // sizes that cannot be used still give one column.
  const Case cases[] = {
      {600, 144, 12, 3},   // 612 / 156 = 3.9
      {612, 144, 12, 4},   // exactly four: 624 / 156
      {611.9, 144, 12, 3}, {768, 144, 12, 5},
      {100, 144, 12, 1},   {0, 144, 12, 1},     {-50, 144, 12, 1},
      {144, 144, 0, 1},    {288, 144, 0, 2},    {nan, 144, 12, 1},
      {inf, 144, 12, 1},   {600, 0, 0, 1},      {600, nan, 12, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adaptiveColumnCount(c.width, c.minimum, c.spacing), c.expected)
        << c.width << " " << c.minimum << " " << c.spacing;
  }
}

}  // namespace
}  // namespace halvern_ui
