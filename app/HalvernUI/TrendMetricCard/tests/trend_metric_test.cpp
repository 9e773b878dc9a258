// The trend metric card's rules: the default sample text at its thresholds, the sample
// read out for a pointer (always the one under the sparkline's marker, whatever the card's
// width), the header's min and max, the read-out's clamp and the value's font per
// appearance.
#include <gtest/gtest.h>

#include <QRectF>

#include <cmath>
#include <limits>
#include <vector>

#include "halvern/ui/metriccard/sparkline.h"
#include "halvern/ui/trendmetriccard/trend_metric.h"

namespace halvern_ui {
namespace {

TEST(TrendMetricRules, DefaultSampleTextAtItsThresholds) {
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{999.95, "1000.0"},
                                         {1000, "1000"},
                                         {1.5e6, "1.5M"},
                                         {2e9, "2.0G"},
                                         {-5, "-5.0"},
                                         {-2e9, "-2000000000.0"},
                                         {0, "0.0"}}) {
    EXPECT_EQ(defaultSampleFormatter(c.value), c.text) << c.value;
  }
}

TEST(TrendMetricRules, TheReadOutNamesTheSampleUnderTheMarker) {
  // The sparkline is the card less its 6 pt insets; the marker's rule decides the sample.
  for (const double cardWidth : {100.0, 176.0, 300.0, 416.0}) {
    const double w = cardWidth - 12;
    for (const std::size_t count : {2u, 5u, 48u}) {
      std::vector<double> normalized(count, 0.5);
      for (const double hoverX : {-5.0, 0.0, w / 2, w + 10}) {
        const auto marker = hoverMarker(normalized, QRectF(0, 0, w, 40), hoverX);
        ASSERT_TRUE(marker.has_value());
        EXPECT_EQ(trendSampleIndexAt(hoverX, w, count), marker->index)
            << "card " << cardWidth << ", " << count << " samples, hoverX " << hoverX;
      }
    }
  }
  // In the middle of a 300 pt card of 101 samples: the 50th, not the 84th a fixed
  // 160 pt reference gave.
  EXPECT_EQ(trendSampleIndexAt(144, 288, 101), 50u);
  EXPECT_EQ(trendSampleIndexAt(10, 100, 0), std::nullopt);
  EXPECT_EQ(trendSampleIndexAt(50, 0, 4), 0u) << "no width: the first";
  EXPECT_EQ(trendSampleIndexAt(50, -3, 4), 0u);
  EXPECT_EQ(trendSampleIndexAt(std::numeric_limits<double>::quiet_NaN(), 100, 4), 0u);
  EXPECT_EQ(trendSampleIndexAt(std::numeric_limits<double>::infinity(), 100, 4), 3u);
  EXPECT_EQ(trendSampleIndexAt(99, 100, 1), 0u);
}

TEST(TrendMetricRules, RangeReadOutCentreAndValueFont) {
  EXPECT_EQ(trendMetricRange(std::vector<double>{}), (TrendMetricRange{0, 0}));
  EXPECT_EQ(trendMetricRange(std::vector<double>{3, -1, 7, 2}), (TrendMetricRange{-1, 7}));
  EXPECT_EQ(trendMetricRange(std::vector<double>{-4}), (TrendMetricRange{-4, -4}));

  EXPECT_EQ(trendReadoutCentre(-16, 300, 124), QPointF(30, 110));
  EXPECT_EQ(trendReadoutCentre(150, 300, 124), QPointF(150, 110));
  EXPECT_EQ(trendReadoutCentre(290, 300, 124), QPointF(270, 110));
  EXPECT_EQ(trendReadoutCentre(20, 40, 46), QPointF(10, 32)) << "narrower than 60: the right bound";

  EXPECT_EQ(trendMetricValueFont(TrendMetricValueAppearance::warning), (TrendMetricValueFont{500, true}));
  EXPECT_EQ(trendMetricValueFont(TrendMetricValueAppearance::neutral), (TrendMetricValueFont{700, false}));
  EXPECT_EQ(trendMetricValueFont(TrendMetricValueAppearance::danger), (TrendMetricValueFont{700, false}));
  EXPECT_EQ(trendMetricValueFont(TrendMetricValueAppearance::ok), (TrendMetricValueFont{400, false}));
  EXPECT_EQ(trendMetricStyleFromName("energy"), TrendMetricStyle::energy);
  EXPECT_EQ(trendMetricStyleFromName("gpu"), std::nullopt);
  EXPECT_EQ(trendMetricTone(TrendMetricStyle::disk), Tone::disk);
}

}  // namespace
}  // namespace halvern_ui
