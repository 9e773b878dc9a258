// The trend metric card offscreen: hovered through the pointer, its read-out names the
// sample under the sparkline's marker and its header shows min, max and current; with
// one sample or none neither shows; leaving clears the hover. Light and dark screenshots
// of a hovered card.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <string>

#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"

namespace halvern_ui {
namespace {

using halvern_ui::testing::findNamed;
using halvern_ui::testing::ViewHarness;

constexpr const char* kTrendCardHost = R"(
import QtQuick
import Halvern.Design
import Halvern.TrendMetricCard

Rectangle {
    id: host
    property var samples: []
    color: HalvernDesign.windowBackground
    TrendMetricCard {
        objectName: "card"
        x: 20
        y: 20
        width: 300
        title: "CPU"
        value: "<b>42.0%</b>"
        subtitle: "8 cores · 2 busy"
        samples: host.samples
        style: "cpu"
        valueAppearance: "warning"
        sampleValueFormatter: (sample) => sample.toFixed(0) + "%"
        minHeight: 124
    }
}
)";

struct TrendCardView {
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;
  QQuickItem* card = nullptr;

  explicit TrendCardView(const QVariantList& samples) {
    window = harness.loadItem(kTrendCardHost, {340, 164});
    if (window == nullptr) return;
    root = window->contentItem()->childItems().front();
    root->setProperty("samples", samples);
    card = findNamed(root, "card");
    harness.settle(window);
  }
  QQuickItem* named(const char* name) const { return findNamed(card, QString::fromLatin1(name)); }
  // The pointer at x in the card.
  void hoverAt(double x) {
    QTest::mouseMove(window, card->mapToScene(QPointF(x, 60)).toPoint());
    harness.settle(window);
  }
};

QVariantList trendRamp(int count) {
  QVariantList out;
  for (int i = 0; i < count; ++i) out.push_back(i);
  return out;
}

TEST(TrendMetricCardView, TheReadOutNamesTheSampleUnderTheMarker) {
  TrendCardView view(trendRamp(101));
  ASSERT_NE(view.card, nullptr);
  QQuickItem* readout = view.named("sampleReadout");
  QQuickItem* header = view.named("hoverHeader");
  ASSERT_NE(readout, nullptr);
  ASSERT_NE(header, nullptr);
  EXPECT_FALSE(readout->isVisible());
  EXPECT_FALSE(header->isVisible());
  QQuickItem* value = view.named("cardValue");
  EXPECT_TRUE(value->property("font").value<QFont>().italic()) << "warning: medium italic";
  EXPECT_EQ(value->property("font").value<QFont>().weight(), QFont::Medium);
  EXPECT_EQ(value->property("textFormat").toInt(), Qt::PlainText);

  // The middle of the 300 pt card: hoverX 134 of a 288 pt sparkline, sample 46.
  view.hoverAt(150);
  EXPECT_TRUE(view.card->property("isHovered").toBool());
  EXPECT_EQ(view.card->property("hoverX").toDouble(), 134);
  EXPECT_EQ(view.card->property("hoverIndex").toInt(), 46);
  EXPECT_TRUE(readout->isVisible());
  EXPECT_EQ(readout->property("text").toString(), "46%");
  EXPECT_TRUE(header->isVisible());
  EXPECT_NEAR(readout->x() + readout->width() / 2, 134, 0.5);
  // On the sparkline it reads, centred in its band.
  QQuickItem* sparkline = view.named("sparkline");
  EXPECT_NEAR(readout->y() + readout->height() / 2, sparkline->y() + sparkline->height() / 2, 0.5);
  QTest::qWait(400);  // the lift and the sparkline draw in
  view.harness.screenshot(view.window, "trend-metric-card-hover");

  // Near the left edge: the first sample, the capsule kept 30 from the edge.
  view.hoverAt(4);
  EXPECT_EQ(readout->property("text").toString(), "0%");
  EXPECT_NEAR(readout->x() + readout->width() / 2, 30, 0.5);
  view.hoverAt(298);
  EXPECT_EQ(readout->property("text").toString(), "97%") << "hoverX 282 of 288";
  EXPECT_NEAR(readout->x() + readout->width() / 2, 270, 0.5);

  // Leaving clears both.
  QTest::mouseMove(view.window, QPoint(335, 160));
  view.harness.settle(view.window);
  EXPECT_FALSE(view.card->property("isHovered").toBool());
  EXPECT_FALSE(view.card->property("hoverX").isValid());
  EXPECT_FALSE(readout->isVisible());
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

// Where a text item's lines are drawn, in the card.
QRectF drawnIn(QQuickItem* card, QQuickItem* text) {
  const double width = std::min(text->property("contentWidth").toDouble(), text->width());
  const double height = std::min(text->property("contentHeight").toDouble(), text->height());
  return text->mapRectToItem(card, QRectF(0, 0, width, height));
}
QRectF boxIn(QQuickItem* card, QQuickItem* item) { return item->mapRectToItem(card, item->boundingRect()); }

// Hovered, at the widths a card has in the smallest and the largest window, with and
// without a control kept at its top right: the sparkline between the title and the value,
// the header on the subtitle's line, the read-out on the sparkline, none over a text or
// the corner; the title elides only without room.
TEST(TrendMetricCardView, NothingDrawsOverTheTextsOrTheKeptCorner) {
  for (const int width : {160, 300}) {
    for (const bool corner : {false, true}) {
      SCOPED_TRACE(std::to_string(width) + (corner ? " with a kept corner" : ""));
      TrendCardView view(trendRamp(20));
      ASSERT_NE(view.card, nullptr);
      view.card->setWidth(width);
      if (corner) view.card->setProperty("topRightReserve", QSizeF(33, 29));
      view.harness.settle(view.window);
      const QRectF kept = corner ? QRectF(width - 33, 0, 33, 29) : QRectF();
      view.hoverAt(width / 2.0 + (corner ? 3 : 0));  // a new point each time: the pointer stays between windows
      QQuickItem* header = view.named("hoverHeader");
      QQuickItem* readout = view.named("sampleReadout");
      ASSERT_TRUE(readout->isVisible());
      // The header takes the subtitle's line wherever it fits in the card.
      EXPECT_EQ(header->isVisible(), header->implicitWidth() <= width - 20) << header->implicitWidth();
      if (width >= 300) {
        EXPECT_TRUE(header->isVisible());
      }
      const QRectF line = boxIn(view.card, view.named("sparkline"));
      EXPECT_GT(line.height(), 8);
      QQuickItem* subtitle = view.named("cardSubtitle");
      EXPECT_EQ(subtitle->opacity(), header->isVisible() ? 0 : 1) << "the subtitle steps aside for the header";
      for (const char* name : {"cardTitle", "cardValue", "cardSubtitle"}) {
        const QRectF text = drawnIn(view.card, view.named(name));
        if (name == std::string("cardSubtitle") && header->isVisible()) continue;
        EXPECT_FALSE(text.intersects(line)) << "the sparkline crosses " << name;
        if (header->isVisible()) {
          EXPECT_FALSE(text.intersects(boxIn(view.card, header))) << "the header covers " << name;
        }
        EXPECT_FALSE(text.intersects(boxIn(view.card, readout))) << "the read-out covers " << name;
        if (corner) {
          EXPECT_FALSE(text.intersects(kept)) << name << " in the kept corner";
        }
      }
      if (corner) {
        if (header->isVisible()) {
          EXPECT_FALSE(boxIn(view.card, header).intersects(kept)) << "the header in the kept corner";
        }
        EXPECT_FALSE(line.intersects(kept)) << "the sparkline in the kept corner";
      }
      QQuickItem* title = view.named("cardTitle");
      const bool room = title->property("implicitWidth").toDouble() <= title->width();
      EXPECT_EQ(title->property("truncated").toBool(), !room);
    }
  }
}

TEST(TrendMetricCardView, OneSampleOrNoneShowNoHeaderOrReadOut) {
  for (const int count : {0, 1}) {
    TrendCardView view(trendRamp(count));
    ASSERT_NE(view.card, nullptr);
    view.hoverAt(120 + 40 * count);  // a new point each time: the pointer stays between windows
    EXPECT_TRUE(view.card->property("isHovered").toBool()) << count;
    EXPECT_FALSE(view.named("sampleReadout")->isVisible()) << count;
    EXPECT_FALSE(view.named("hoverHeader")->isVisible()) << count;
    EXPECT_TRUE(view.harness.takeWarnings().empty()) << count;
  }
}

}  // namespace
}  // namespace halvern_ui
