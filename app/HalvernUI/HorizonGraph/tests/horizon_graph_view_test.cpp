// The horizon graph offscreen under the pointer: the hover line sits under the pointer and
// the read-out's value and time are those of the sample the marker dots; light and dark
// screenshots mid-card.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdint>
#include <vector>

#include "halvern/ui/horizongraph/horizon_graph.h"
#include "halvern/ui/metriccard/sparkline.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"

namespace halvern_ui {
namespace {

using testing::findNamed;
using testing::ViewHarness;

// The nine samples and nine timestamps, one minute apart in milliseconds, are repeated as C++
// values in the test below, so both must change together. No sample occurs twice, so a read-out
// value identifies exactly one index.
constexpr const char* kGraphDocument = R"(
import QtQuick
import Halvern.Design
import Halvern.HorizonGraph

Rectangle {
    color: HalvernDesign.windowBackground
    HorizonGraph {
        objectName: "graph"
        width: 300
        title: "Friction"
        subtitle: "persisted"
        samples: [10, 40, 20, 70, 30, 90, 50, 60, 80]
        timestamps: [1700000000000, 1700000060000, 1700000120000, 1700000180000, 1700000240000,
                     1700000300000, 1700000360000, 1700000420000, 1700000480000]
    }
}
)";

TEST(HorizonGraphView, TheMarkerAndTheReadOutNameOneSample) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(kGraphDocument, {360, 220});
  ASSERT_NE(window, nullptr);
  QQuickItem* graph = findNamed(window->contentItem(), "graph");
  ASSERT_NE(graph, nullptr);
  QQuickItem* sparkline = findNamed(graph, "sparkline");
  ASSERT_NE(sparkline, nullptr);
  // The pointer positions below are x coordinates in this parent item, while hoverX is compared in
  // the sparkline's own coordinates.
  QQuickItem* card = sparkline->parentItem();
  const std::vector<double> samples{10, 40, 20, 70, 30, 90, 50, 60, 80};
  const auto normalized = normalizedSamples(samples);
  // Starts at 0, 0 because hoverX is local to the sparkline; the size is taken from the laid-out
  // item, so the expected marker follows the real width.
  const QRectF frame(0, 0, sparkline->width(), sparkline->height());
  // The line's draw-in ends first, for the screenshot.
  for (int i = 0; i < 100 && sparkline->property("drawProgress").toDouble() < 1.0; ++i) QTest::qWait(20);

  for (const double x : {3.0, 9.0, 40.0, 100.0, 150.0, 151.0, 187.0, 260.0, 297.0}) {
    const QPointF scene = card->mapToScene(QPointF(x, card->height() / 2));
    QTest::mouseMove(window, scene.toPoint());
    ASSERT_TRUE(harness.settle(window));
    const QVariant hoverX = sparkline->property("hoverX");
    ASSERT_TRUE(hoverX.isValid()) << x;
    // Maps back the same whole-pixel point the mouse was sent to; using the unrounded scene
    // position could differ by a fraction and fail the comparison.
    const double pointer = sparkline->mapFromScene(scene.toPoint()).x();
    EXPECT_DOUBLE_EQ(hoverX.toDouble(), pointer) << "the hover line under the pointer at " << x;
    const auto marker = hoverMarker(normalized, frame, hoverX.toDouble());
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(graph->property("hoverIndex").toInt(), static_cast<int>(marker->index)) << x;
    const QVariantMap readout = graph->property("readout").toMap();
    EXPECT_EQ(readout.value("value").toDouble(), samples[marker->index]) << x;
    // Index 3, for example, expects the value 70 and the time of 1700000000000 + 3 * 60000 =
    // 1700000180000, the fourth timestamp.
    EXPECT_EQ(readout.value("time").toString(), horizonTimeText(1'700'000'000'000 + marker->index * 60'000)) << x;
    if (x == 151.0) harness.screenshot(window, "horizon-graph-hover");
  }
  // With the pointer here no hover may remain: hoverX becomes invalid rather than 0, which is a
  // real position, and the index becomes -1.
  QTest::mouseMove(window, QPoint(2, 2));
  ASSERT_TRUE(harness.settle(window));
  EXPECT_FALSE(sparkline->property("hoverX").isValid());
  EXPECT_EQ(graph->property("hoverIndex").toInt(), -1);
}

}  // namespace
}  // namespace halvern_ui
