// The metric card offscreen: exactly minHeight tall whatever its content, only the faint
// rectangle for fewer than two samples (probed on the pixels where a line would run), the
// draw-in once per card, and light and dark screenshots with a hover marker.
#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include "halvern/ui/testing/view_harness.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

// Two cards stacked in a layout. The content of "tall" is over 120 high against a minHeight of 46,
// so a card that grew with its content would show it. In the 320 × 190 window the margin, both
// cards and the gaps take 10 + 46 + 8 + 88 + 8 = 160, and the trailing Item takes the 20 left
// above the bottom margin.
constexpr const char* kMetricCardTall = R"(
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.MetricCardSurface

Rectangle {
    color: HalvernDesign.windowBackground
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
        MetricCardSurface {
            objectName: "tall"
            Layout.fillWidth: true
            tone: HalvernDesign.toneCpu
            samples: [4, 8, 6, 12, 9, 15, 11]
            minHeight: 46
            Column {
                Text { text: "CPU"; font: HalvernDesign.caption; color: HalvernDesign.textSecondary }
                Rectangle { width: 40; height: 120; color: "transparent" }
            }
        }
        MetricCardSurface {
            objectName: "hovered"
            Layout.fillWidth: true
            tone: HalvernDesign.toneNetwork
            samples: [1, 3, 2, 6, 4, 5, 9, 7]
            minHeight: 88
            hoverX: 120
            Text { text: "Network"; font: HalvernDesign.headline; color: HalvernDesign.textPrimary }
            hoverOverlay: Rectangle { objectName: "overlayFill"; color: "transparent" }
        }
        Item { Layout.fillHeight: true }
    }
}
)";

// Three cards in pure red on white, each 200 × 60 with its sparkline in 188 × 48: none,
// one and two equal samples (the flat line crosses the sparkline's middle).
constexpr const char* kMetricCardProbe = R"(
import QtQuick
import Halvern.MetricCardSurface

Rectangle {
    color: "white"
    Column {
        Repeater {
            model: [[], [5], [5, 5]]
            MetricCardSurface {
                required property var modelData
                objectName: "probe" + modelData.length
                width: 200
                minHeight: 60
                tone: "red"
                fillOpacity: 0
                strokeOpacity: 0
                sparklineOpacity: 1
                samples: modelData
            }
        }
    }
}
)";

// The card is the root here and has no object name, so the test reaches it as the first child of
// the window's content item.
constexpr const char* kMetricCardSingle = R"(
import QtQuick
import Halvern.MetricCardSurface

MetricCardSurface { width: 200; minHeight: 46; samples: [1, 2, 3] }
)";

QQuickItem* metricCardSparkline(QQuickItem* card) { return findNamed(card, "sparkline"); }

// Pixel probes and screenshots come after this wait, or they would catch a half-drawn line. A
// property that does not exist reads as 0.0, so a renamed drawProgress makes this fail, while the
// "below 1.0" checks further down would still pass.
bool metricCardDrawnIn(QQuickItem* card) {
  return waitUntil([&] { return metricCardSparkline(card)->property("drawProgress").toDouble() == 1.0; });
}

TEST(MetricCardView, HeightIsExactlyMinHeightWithTallerContent) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(kMetricCardTall, {320, 190});
  ASSERT_NE(window, nullptr);
  QQuickItem* tall = findNamed(window->contentItem(), "tall");
  QQuickItem* hovered = findNamed(window->contentItem(), "hovered");
  ASSERT_TRUE(tall && hovered);
  EXPECT_DOUBLE_EQ(tall->height(), 46);
  EXPECT_DOUBLE_EQ(tall->implicitHeight(), 46);
  EXPECT_DOUBLE_EQ(hovered->height(), 88);
  // The parent is the layout, 320 less two margins of 10, so both sides are 300.
  EXPECT_DOUBLE_EQ(tall->width(), tall->parentItem()->width()) << "the width follows the container";
  QQuickItem* sparkline = metricCardSparkline(tall);
  // The sparkline is inset by 6 on every side, which is where the 12 in the next check comes from:
  // 46 - 12 = 34.
  EXPECT_EQ(sparkline->mapToItem(tall, QPointF(0, 0)), QPointF(6, 6));
  EXPECT_DOUBLE_EQ(sparkline->height(), 46 - 12);
  QQuickItem* overlayFill = findNamed(hovered, "overlayFill");
  ASSERT_NE(overlayFill, nullptr) << "the hover overlay is made";
  EXPECT_EQ(overlayFill->size(), hovered->size()) << "and fills the card";
  ASSERT_TRUE(metricCardDrawnIn(tall) && metricCardDrawnIn(hovered));
  harness.screenshot(window, "metric-card-surface");
}

TEST(MetricCardView, FewerThanTwoSamplesDrawOnlyTheFaintRectangle) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(kMetricCardProbe, {200, 180});
  ASSERT_NE(window, nullptr);
  // The names come from "probe" plus the length of each card's sample list.
  for (const QString name : {"probe0", "probe1", "probe2"}) {
    QQuickItem* card = findNamed(window->contentItem(), name);
    ASSERT_NE(card, nullptr) << name.toStdString();
    ASSERT_TRUE(metricCardDrawnIn(card)) << name.toStdString();
  }
  ASSERT_TRUE(harness.settle(window));
  const QImage frame = harness.grab(window);
  // The grabbed image is in device pixels while items report logical coordinates, so a probe has
  // to be scaled by this ratio.
  const qreal dpr = frame.devicePixelRatio();
  // Takes a point in the card's own coordinates. The cards are stacked without spacing, so (100,
  // 30) in card 1 is (100, 90) in the scene and pixel (200, 180) at a ratio of 2.
  const auto pixel = [&](int cardIndex, double x, double y) {
    QQuickItem* card = findNamed(window->contentItem(), QStringLiteral("probe%1").arg(cardIndex));
    const QPointF at = card->mapToScene(QPointF(x, y)) * dpr;
    return QColor(frame.pixel(int(at.x()), int(at.y())));
  };
  // The flat line runs through y = 6 + 24 = 30; the area under it is at most 0.18 red.
  for (int card : {0, 1}) {
    // Three probes per card: on the line's path, above it and below it. Equal colours mean that
    // neither a line nor an area was painted.
    const QColor onLine = pixel(card, 100, 30);
    EXPECT_EQ(onLine, pixel(card, 100, 15)) << "card " << card << ": one even tint, no line";
    EXPECT_EQ(onLine, pixel(card, 60, 50)) << "card " << card << ": no area under a line either";
    // Red over white lowers green: 0.06 red leaves 255 × 0.94, about 240.
    EXPECT_GT(onLine.green(), 230) << "card " << card << ": 0.06 red over white";
    EXPECT_LT(onLine.green(), 255) << "card " << card << ": yet tinted";
  }
  EXPECT_EQ(pixel(0, 100, 30), pixel(1, 100, 30));
  // At 0.6 red green falls to 255 × 0.4 = 102. The area alone, at most 0.18 red, would leave about
  // 209, so the limit of 170 is met by the line and not by the area's tint.
  EXPECT_LT(pixel(2, 100, 30).green(), 170) << "the flat line of two samples at 0.6 red";
}

TEST(MetricCardView, DrawsInOnceAndAgainWhenMadeAnew) {
  ViewHarness harness;
  QQuickWindow* first = harness.loadItem(kMetricCardSingle, {200, 46});
  ASSERT_NE(first, nullptr);
  QQuickItem* card = first->contentItem()->childItems().front();
  QQuickItem* sparkline = metricCardSparkline(card);
  // Read straight after loading, before any wait, because the animation would otherwise have time
  // to finish.
  EXPECT_LT(sparkline->property("drawProgress").toDouble(), 1.0) << "the line grows in";
  ASSERT_TRUE(metricCardDrawnIn(card));
  card->setProperty("samples", QVariantList{5, 1, 4, 2});
  EXPECT_EQ(sparkline->property("samples").toList().size(), 4);
  EXPECT_DOUBLE_EQ(sparkline->property("drawProgress").toDouble(), 1.0) << "new samples show at once";
  // A draw-in restarted by the new samples might move the progress only once the event loop runs,
  // so the value is checked again after a short wait.
  QTest::qWait(50);
  EXPECT_DOUBLE_EQ(sparkline->property("drawProgress").toDouble(), 1.0);

  QQuickWindow* second = harness.loadItem(kMetricCardSingle, {200, 46});
  ASSERT_NE(second, nullptr);
  QQuickItem* again = second->contentItem()->childItems().front();
  EXPECT_LT(metricCardSparkline(again)->property("drawProgress").toDouble(), 1.0) << "a new card draws in again";
  EXPECT_TRUE(metricCardDrawnIn(again));
}

}  // namespace
}  // namespace halvern_ui::testing
