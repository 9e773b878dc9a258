// The horizon graph's pointer rule against the shared sparkline it draws on: the read-out's
// sample is the marker's wherever the pointer is, and the sparkline's points for the
// series the graph hands it.
#include <gtest/gtest.h>

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <vector>

#include "halvern/ui/horizongraph/horizon_graph.h"
#include "halvern/ui/metriccard/sparkline.h"

namespace halvern_ui {
namespace {

std::vector<double> horizonRamp(std::size_t n) {
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<double>(i);
  return out;
}

TEST(HorizonGraphPointer, TheReadOutNamesTheMarkersSample) {
  for (const std::size_t count : {2u, 3u, 7u, 240u}) {
    const auto normalized = normalizedSamples(horizonRamp(count));
    for (const double width : {100.0, 268.0, 331.5}) {
      const QRectF frame(0, 0, width, 76);
      for (const double x : {-4.0, 0.0, 0.4, width / 3, width / 2, width / 2 + 0.5, width * 0.99, width, width + 9}) {
        const auto marker = hoverMarker(normalized, frame, x);
        ASSERT_TRUE(marker.has_value());
        EXPECT_EQ(horizonHoverIndex(x, width, count), marker->index) << count << " at " << x << " of " << width;
      }
    }
  }
}

TEST(HorizonGraphPointer, TheSparklinesPoints) {
  const auto points = [](const std::vector<double>& samples, double width, double height) {
    return sparklinePoints(normalizedSamples(samples), QRectF(0, 0, width, height));
  };
  const auto flat = points({3, 3, 3}, 100, 50);
  ASSERT_EQ(flat.size(), 3u);
  EXPECT_EQ(flat[0], QPointF(0, 25));
  EXPECT_EQ(flat[2], QPointF(100, 25));
  const auto single = points({9}, 100, 50);
  EXPECT_EQ(single.at(0), QPointF(50, 25));
  // 20 samples: hi is the 19th smallest (index 18), so the largest is capped at the top.
  auto twenty = horizonRamp(20);
  twenty[19] = 1000;
  const auto capped = points(twenty, 190, 100);
  EXPECT_EQ(capped[0].y(), 100);
  EXPECT_EQ(capped[18].y(), 0);
  EXPECT_EQ(capped[19].y(), 0);
}

}  // namespace
}  // namespace halvern_ui
