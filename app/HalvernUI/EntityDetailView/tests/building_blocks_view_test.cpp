// The process panel's building blocks offscreen: a long status line wraps in full, a
// monospaced block stops at two lines, a stack row prefers its queue and shows its frame
// only when it has one, and outside texts read literally. Light and dark screenshots.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "halvern/ui/testing/view_harness.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

// Loads one QML column with a sample of each panel component into an offscreen window, then finds
// the parts by object name and reads their properties back. The sample texts are chosen to force a
// behaviour at 320 wide: markup in the title, a sentence too long for two lines, and a command
// line too long for the monospaced block. The two stack rows differ in queue, frames and sample
// count, so each branch of the row shows up once.
constexpr const char* kBlocks = R"(
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.ProcessOperatorPanel

ColumnLayout {
    width: 320
    spacing: 8
    SectionHeader { Layout.fillWidth: true; title: "<img src=x>"; detail: "3 processes" }
    MetricLabel { Layout.fillWidth: true; title: "CPU"; value: "12.5%" }
    StatusLine {
        Layout.fillWidth: true
        icon: "exclamationmark.triangle.fill"
        color: "orange"
        text: "The process left before the check could read it, so nothing was verified and the action may not have taken effect on any of the targets."
    }
    MonospaceBlock {
        Layout.fillWidth: true
        text: "/usr/lib/firefox/firefox -contentproc -childID 7 -isForBrowser -prefsLen 31337 -prefMapSize 244355 -jsInitLen 234236 -parentBuildID 20231120 -appDir /usr/lib/firefox/browser 4242 true tab"
    }
    CompactStackRow {
        objectName: "withQueue"
        Layout.fillWidth: true
        stack: ({ threadLabel: "Thread 1", queueLabel: "com.example.queue", sampleCount: 1,
                  topFrames: ["poll", "main"], classification: "waiting on I/O" })
    }
    CompactStackRow {
        objectName: "withoutQueue"
        Layout.fillWidth: true
        stack: ({ threadLabel: "Thread 2", queueLabel: "", sampleCount: 12, topFrames: [],
                  classification: "busy" })
    }
}
)";

// A part that was not found reads as an empty string, so a comparison with a non-empty text fails
// with a message instead of crashing the run.
QString operatorBlockTextOf(QQuickItem* item) { return item != nullptr ? item->property("text").toString() : QString(); }

TEST(OperatorPanelBuildingBlocksView, WrapElideStacksAndPlainText) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(kBlocks, {360, 520});
  ASSERT_NE(window, nullptr);
  QQuickItem* root = window->contentItem();

  QQuickItem* title = findNamed(root, "sectionTitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(operatorBlockTextOf(title), QStringLiteral("<img src=x>"));
  // The text property returns its source in either format, so the comparison above would also pass
  // for rich text. Only the format shows that the tag is not rendered.
  EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);

  QQuickItem* status = findNamed(root, "statusText");
  ASSERT_NE(status, nullptr);
  // More than two lines alone could still end in an ellipsis, so the truncated flag is checked
  // with it.
  EXPECT_GT(status->property("lineCount").toInt(), 2) << "wraps in full";
  EXPECT_FALSE(status->property("truncated").toBool());

  QQuickItem* mono = findNamed(root, "monospaceText");
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(mono->property("lineCount").toInt(), 2);
  EXPECT_TRUE(mono->property("truncated").toBool()) << "cut after its second line";

  QQuickItem* withQueue = findNamed(root, "withQueue");
  QQuickItem* withoutQueue = findNamed(root, "withoutQueue");
  ASSERT_TRUE(withQueue && withoutQueue);
  // Both rows contain a stackLabel, so the search starts at the row and not at the root.
  EXPECT_EQ(operatorBlockTextOf(findNamed(withQueue, "stackLabel")), QStringLiteral("com.example.queue"));
  // The count is put before a fixed plural, so 1 gives "1 samples".
  EXPECT_EQ(operatorBlockTextOf(findNamed(withQueue, "stackSamples")), QStringLiteral("1 samples"));
  EXPECT_TRUE(findNamed(withQueue, "stackFrame")->isVisible());
  EXPECT_EQ(operatorBlockTextOf(findNamed(withQueue, "stackFrame")), QStringLiteral("poll"));
  // An empty queue label counts as no queue, and the thread label takes its place.
  EXPECT_EQ(operatorBlockTextOf(findNamed(withoutQueue, "stackLabel")), QStringLiteral("Thread 2"));
  EXPECT_EQ(operatorBlockTextOf(findNamed(withoutQueue, "stackSamples")), QStringLiteral("12 samples"));
  EXPECT_FALSE(findNamed(withoutQueue, "stackFrame")->isVisible());

  harness.screenshot(window, "operator-panel-building-blocks");
}

}  // namespace
}  // namespace halvern_ui::testing
