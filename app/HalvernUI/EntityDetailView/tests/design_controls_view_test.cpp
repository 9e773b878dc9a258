// The shared controls of the design module offscreen: the adaptive grid's equal columns
// follow its width, and the segmented picker reports the user's choice (a click, Left,
// Right, stopping at the ends) while its checked segment follows the owner's value.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "halvern/ui/testing/view_harness.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

// Loads the grid and the picker one at a time and checks each from outside, through geometry,
// properties and real input events. The grid test sets widths directly and compares the cells with
// worked-out sizes. The picker test keeps two things apart: a click or key only reports a choice,
// and the checked segment moves only when currentValue is set.
constexpr const char* kDesignControlsGrid = R"(
import QtQuick
import Halvern.Design

AdaptiveGrid {
    minimumColumnWidth: 144
    spacing: 12
    Repeater {
        model: 5
        Rectangle { objectName: "cell" + index; height: 40; color: HalvernDesign.surfaceCard }
    }
}
)";

// The handler records each reported value but leaves currentValue alone, so the test itself plays
// the owner.
constexpr const char* kDesignControlsPicker = R"(
import QtQuick
import Halvern.Design

SegmentedPicker {
    property var chosen: []
    label: "Range"
    model: [{value: "hour", title: "Hour"}, {value: "day", title: "Day"}, {value: "week", title: "Week"}]
    currentValue: "day"
    onActivated: value => chosen = chosen.concat([value])
}
)";

TEST(DesignControlsView, AdaptiveGridColumnsFollowTheWidth) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(kDesignControlsGrid, {640, 240});
  ASSERT_NE(window, nullptr);
  QQuickItem* grid = window->contentItem()->childItems().front();
  grid->setWidth(600);
  ASSERT_TRUE(harness.settle(window));
  // Three columns need 3 * 144 + 2 * 12 = 456 and four need 612, so 600 gives three, each 192
  // wide.
  EXPECT_EQ(grid->property("columns").toInt(), 3);
  QQuickItem* first = findNamed(grid, "cell0");
  QQuickItem* fourth = findNamed(grid, "cell3");
  QQuickItem* fifth = findNamed(grid, "cell4");
  ASSERT_TRUE(first && fourth && fifth);
  EXPECT_DOUBLE_EQ(first->width(), (600.0 - 2 * 12) / 3);
  EXPECT_DOUBLE_EQ(fifth->width(), first->width()) << "equal columns";
  EXPECT_DOUBLE_EQ(fourth->y(), 40 + 12) << "the fourth starts the second row";
  EXPECT_DOUBLE_EQ(grid->implicitHeight(), 2 * 40 + 12);

  grid->setWidth(300);
  ASSERT_TRUE(harness.settle(window));
  // Two columns need exactly 2 * 144 + 12 = 300, so this width sits on the boundary: an exact fit
  // must count as fitting.
  EXPECT_EQ(grid->property("columns").toInt(), 2);
  EXPECT_DOUBLE_EQ(first->width(), (300.0 - 12) / 2);
  // Five cells in two columns take three rows, 144 high with the two gaps.
  EXPECT_DOUBLE_EQ(grid->implicitHeight(), 3 * 40 + 2 * 12);
  grid->setWidth(90);
  EXPECT_EQ(grid->property("columns").toInt(), 1) << "narrower than one column: still one";
  // The single cell shrinks below the minimum of 144 instead of overflowing the grid.
  EXPECT_DOUBLE_EQ(first->width(), 90);
}

TEST(DesignControlsView, SegmentedPickerReportsChoicesAndFollowsItsValue) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(kDesignControlsPicker, {320, 60});
  ASSERT_NE(window, nullptr);
  QQuickItem* picker = window->contentItem()->childItems().front();
  const auto chosen = [&] { return picker->property("chosen").toStringList(); };
  QQuickItem* week = findNamed(picker, "segment-week");
  QQuickItem* day = findNamed(picker, "segment-day");
  ASSERT_TRUE(week && day);
  EXPECT_TRUE(day->property("checked").toBool());

  // The event needs window coordinates, so the segment's centre is mapped to the scene first.
  QTest::mouseClick(window, Qt::LeftButton, {}, week->mapToScene({week->width() / 2, week->height() / 2}).toPoint());
  EXPECT_EQ(chosen(), QStringList{QStringLiteral("week")});
  EXPECT_TRUE(day->property("checked").toBool()) << "the owner has not changed its value";
  EXPECT_TRUE(picker->hasActiveFocus()) << "a click gives the picker the keys";

  // This must come before the keys: Left steps from the current value, so from "day" it would
  // report "hour" and not "day".
  picker->setProperty("currentValue", QStringLiteral("week"));
  EXPECT_TRUE(week->property("checked").toBool());
  EXPECT_FALSE(day->property("checked").toBool());
  QTest::keyClick(window, Qt::Key_Right);
  EXPECT_EQ(chosen().size(), 1) << "Right stops at the last segment";
  QTest::keyClick(window, Qt::Key_Left);
  EXPECT_EQ(chosen().last(), QStringLiteral("day"));
  harness.screenshot(window, "segmented-picker");
}

}  // namespace
}  // namespace halvern_ui::testing
