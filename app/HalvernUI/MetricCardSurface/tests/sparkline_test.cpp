// The sparkline's geometry: the 95th-percentile scaling over the cases that decide it
// (and samples that are not numbers), the points and the area inside a frame, the cut
// line of the draw-in, and the hover marker kept on the frame and the samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "halvern/ui/metriccard/sparkline.h"

namespace halvern_ui {
namespace {

// One row of the table: expected has one entry for each sample, and name becomes the test's
// suffix, so it must be unique and made of characters GoogleTest accepts.
struct SparklineScaleCase {
  std::string name;
  std::vector<double> samples;
  std::vector<double> expected;
};

std::vector<double> sparklineRamp(int count) {
  std::vector<double> values;
  for (int i = 1; i <= count; ++i) values.push_back(i);
  return values;
}

std::vector<double> sparklineRampExpected() {
  // 1 … 100: the percentile index is 94 (value 95), so lo 1 and range 94.
  std::vector<double> values;
  // Value 95 gives 94 / 94 = 1, and 96 to 100 would exceed it, so they are cut to 1.
  for (int i = 1; i <= 100; ++i) values.push_back(std::min((i - 1) / 94.0, 1.0));
  return values;
}

// Everything but the last value is 0, so a percentile that falls below the spike equals the
// minimum and gives no range. The expected 1 for the spike holds that the largest value then
// bounds it.
std::vector<double> sparklineSpike() {
  std::vector<double> values(20, 0.0);
  values.push_back(100);
  return values;
}

std::vector<double> sparklineSpikeExpected() {
  std::vector<double> values(20, 0.0);
  values.push_back(1);
  return values;
}

constexpr double kSparklineNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSparklineInf = std::numeric_limits<double>::infinity();

class SparklineScale : public ::testing::TestWithParam<SparklineScaleCase> {};

TEST_P(SparklineScale, FollowsThePercentileRule) {
  const auto& c = GetParam();
  const auto got = normalizedSamples(c.samples);
  // This must stop the test on a mismatch, since the loop indexes expected by the size of got.
  ASSERT_EQ(got.size(), c.expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(std::isfinite(got[i])) << "at " << i;
    EXPECT_NEAR(got[i], c.expected[i], 1e-12) << "at " << i;
  }
}

// The two floor cases lie on either side of the smallest spread that counts: 0.0001 still reads as
// flat, with 0.5 for each sample, and 0.0002 is stretched from 0 to 1. In the unordered case 5
// bounds the range, so 5 / 5 gives 1 and 10 / 5 is cut from 2 to 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SparklineScale,
    ::testing::Values(
        SparklineScaleCase{"none", {}, {}},
        SparklineScaleCase{"one", {7}, {0.5}},
        SparklineScaleCase{"flat", {3, 3, 3}, {0.5, 0.5, 0.5}},
        SparklineScaleCase{"spreadWithinTheFloor", {1, 1.0001, 1.00005}, {0.5, 0.5, 0.5}},
        SparklineScaleCase{"spreadJustAboveTheFloor", {1, 1.0002}, {0, 1}},
        SparklineScaleCase{"twentyZerosThenASpike", sparklineSpike(), sparklineSpikeExpected()},
        SparklineScaleCase{"oneToHundredClipsAboveIndex94", sparklineRamp(100), sparklineRampExpected()},
        SparklineScaleCase{"unorderedKeepsTheOrderAndClips", {10, 0, 5}, {1, 0, 1}},
        // Not finite counts 0: the series reads 0, 0, 0, 4 (percentile index 2, value 0, so
        // the largest bounds the range).
        SparklineScaleCase{"notANumberAndInfinities", {kSparklineNaN, kSparklineInf, -kSparklineInf, 4}, {0, 0, 0, 1}},
        SparklineScaleCase{"onlyNotANumber", {kSparklineNaN, kSparklineNaN}, {0.5, 0.5}}),
    [](const auto& info) { return info.param.name; });

TEST(SparklineGeometry, PointsAndAreaSpanTheFrame) {
  // Three values are 100 / 2 = 50 apart, at x 6, 56 and 106. A weight counts up from the bottom
  // edge at 46: 0.5 gives 46 - 20 = 26.
  const QRectF frame(6, 6, 100, 40);
  const std::vector<double> w{0, 1, 0.5};
  const auto points = sparklinePoints(w, frame);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0], QPointF(6, 46));
  EXPECT_EQ(points[1], QPointF(56, 6));
  EXPECT_EQ(points[2], QPointF(106, 26));

  const auto area = sparklineFill(w, frame);
  // The first two points coincide because the first weight is 0: one is the bottom corner, the
  // other the start of the line.
  const std::vector<QPointF> expected{{6, 46}, {6, 46}, {56, 6}, {106, 26}, {106, 46}};
  EXPECT_EQ(area, expected) << "up from the bottom at the first x, along the line, down at the right edge";

  // One value has no neighbour to take a step width from, so it needs a rule of its own, and it
  // has no area.
  const auto single = sparklinePoints(std::vector<double>{0.5}, frame);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0], QPointF(56, 26)) << "a single value sits at the centre";
  EXPECT_TRUE(sparklineFill(std::vector<double>{0.5}, frame).empty());
}

TEST(SparklineGeometry, TheDrawInCutsTheLineByLength) {
  // Two segments of 30 and 10: 0.5 of 40 ends 20 into the first.
  const std::vector<QPointF> line{{0, 0}, {30, 0}, {30, 10}};
  EXPECT_EQ(trimmedPolyline(line, 0.5), (std::vector<QPointF>{{0, 0}, {20, 0}}));
  // 0.875 of 40 is 35: the whole first segment and 5 of the second.
  EXPECT_EQ(trimmedPolyline(line, 0.875), (std::vector<QPointF>{{0, 0}, {30, 0}, {30, 5}}));
  EXPECT_EQ(trimmedPolyline(line, 1), line);
  EXPECT_EQ(trimmedPolyline(line, 0), (std::vector<QPointF>{{0, 0}}));
  // A progress that is not a number counts as 0, which leaves just the starting point.
  EXPECT_EQ(trimmedPolyline(line, kSparklineNaN), (std::vector<QPointF>{{0, 0}}));
}

TEST(SparklineGeometry, HoverMarkerStaysOnTheFrameAndTheSamples) {
  const QRectF frame(0, 0, 100, 40);
  const std::vector<double> w{0.25, 0.5, 1, 0};
  struct Case {
    double hoverX;
    double x;
    std::size_t index;
  };
  // The samples are 33.3 apart, and the index is the last one at or left of the marker: 33 is
  // still sample 0, 34 is sample 1, and 99.9 is sample 2. Positions outside the frame are pulled
  // to its edge, and NaN to the left one.
  for (const Case& c : {Case{-5, 0, 0}, Case{0, 0, 0}, Case{33, 33, 0}, Case{34, 34, 1}, Case{50, 50, 1},
                        Case{99.9, 99.9, 2}, Case{100, 100, 3}, Case{250, 100, 3}, Case{kSparklineNaN, 0, 0}}) {
    const auto marker = hoverMarker(w, frame, c.hoverX);
    ASSERT_TRUE(marker.has_value()) << c.hoverX;
    EXPECT_DOUBLE_EQ(marker->x, c.x) << c.hoverX;
    EXPECT_EQ(marker->index, c.index) << c.hoverX;
    EXPECT_DOUBLE_EQ(marker->dot.x(), c.x);
    // The dot takes the height of the indexed sample and does not interpolate: at x = 33 it is 40
    // - 0.25 × 40 = 30.
    EXPECT_DOUBLE_EQ(marker->dot.y(), 40 - w[c.index] * 40);
  }
  EXPECT_FALSE(hoverMarker(std::vector<double>{0.5}, frame, 10)) << "no marker without a line";
  const auto narrow = hoverMarker(w, QRectF(0, 0, 0, 40), 10);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->index, 0u) << "a frame without width keeps the index in bounds";
}

}  // namespace
}  // namespace halvern_ui
