// The state badge, the metric pill and the sampled-stack body offscreen: no warning,
// engine texts read literally, frames only when there are some; light and dark
// screenshots.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "halvern/ui/agents/agent_presentation.h"
#include "halvern/ui/testing/view_harness.h"

namespace halvern_ui::agents {
namespace {

using halvern_ui::testing::ViewHarness;

// The object names are the handles by which the test finds its items. The "markup" badge carries
// tags in its text to show that they are not interpreted.
constexpr const char* kBadges = R"(
import QtQuick
import Halvern.Design
import Halvern.AgentPresentation

Column {
    spacing: 8
    Flow {
        width: parent.width
        spacing: 6
        AgentStateBadge { objectName: "approval"; text: "Approval needed"; tone: HalvernDesign.statusWarning }
        AgentStateBadge { text: "Idle"; tone: HalvernDesign.statusSuccess }
        AgentStateBadge { objectName: "markup"; text: "<b>Running</b>"; tone: HalvernDesign.statusReady }
        AgentStateBadge { text: "Session 01234567"; tone: HalvernDesign.statusNeutral }
    }
    Flow {
        width: parent.width
        spacing: 6
        MetricPill { objectName: "cpuPill"; label: "CPU 13%"; tone: HalvernDesign.toneCpu }
        MetricPill { label: "1.5 GB"; tone: HalvernDesign.toneMemory }
        MetricPill { label: "Approvals 2"; tone: HalvernDesign.statusWarning }
        MetricPill { label: "2.0 W"; tone: HalvernDesign.toneEnergy }
    }
}
)";

// Each card exposes its body through an alias, so the three instances can give their bodies
// different object names. The 24 in width and height is the margin of 12 on both sides. The lines
// are left unset here and come from the test.
constexpr const char* kStacks = R"(
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AgentPresentation

ColumnLayout {
    spacing: 10
    component StackCard: Rectangle {
        property alias body: body
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 24
        radius: 12
        color: HalvernDesign.surfaceCard
        SampledStackBody {
            id: body
            x: 12
            y: 12
            width: parent.width - 24
        }
    }
    StackCard { body.objectName: "noFrames" }
    StackCard { body.objectName: "fiveFrames" }
    StackCard { body.objectName: "emptyQueue" }
}
)";

// The search goes down through all QObject descendants by object name and gives null when there is
// none, which is why callers assert on the result before using it.
QQuickItem* find(QQuickWindow* window, const char* name) {
  return window->findChild<QQuickItem*>(QString::fromLatin1(name));
}

// The report goes through sampledStackLines before it reaches QML, so the test covers the wording
// of the lines together with their display.
QVariant lines(const SampledStackReportModel& model) {
  return QVariant::fromValue(sampledStackLines(model));
}

TEST(AgentViews, StateBadgesAndPills) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(kBadges, {420, 120});
  ASSERT_NE(window, nullptr);
  auto* approval = find(window, "approval");
  // Without a name findChild returns the first item below the badge, which the test takes to be
  // its text. A new item placed ahead of it in the badge would break the measurements below.
  ASSERT_NE(approval, nullptr);
  // The capsule: the text with 8 and 2 of padding, fully rounded, the tone at 0.08.
  auto* text = approval->findChild<QQuickItem*>();
  ASSERT_NE(text, nullptr);
  EXPECT_DOUBLE_EQ(approval->width(), text->implicitWidth() + 16);
  EXPECT_DOUBLE_EQ(approval->property("radius").toDouble(), approval->height() / 2);
  // The tolerance leaves room for colours stored in 8 bits: 0.08 of 255 is 20.4, kept as 20, which
  // reads back as about 0.078.
  EXPECT_NEAR(approval->property("color").value<QColor>().alphaF(), 0.08, 0.005);
  auto* pill = find(window, "cpuPill");
  ASSERT_NE(pill, nullptr);
  EXPECT_DOUBLE_EQ(pill->property("radius").toDouble(), 8);
  // Markup in a badge is text: it stays wider than the word alone.
  auto* markup = find(window, "markup")->findChild<QQuickItem*>();
  EXPECT_EQ(markup->property("textFormat").toInt(), 0);  // Text.PlainText
  // The text property returns the string as it was set in either format, so this alone would not
  // show that the tags stay unparsed; the format check before it does.
  EXPECT_EQ(markup->property("text").toString(), "<b>Running</b>");
  harness.screenshot(window, "agent-state-badges");
}

TEST(AgentViews, SampledStackBodies) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(kStacks, {460, 360});
  ASSERT_NE(window, nullptr);
  // The first report has no queue label and no frames, so its title has to come from the thread
  // label and its frame line has to be hidden. The same object is then changed step by step for
  // the other two bodies.
  SampledStackReportModel stack{.threadLabel = "Thread 4242 (tokio-runtime-w)",
                                .queueLabel = std::nullopt,
                                .sampleCount = 812,
                                .topFrames = {},
                                .classification = "Waiting on a futex"};
  auto* noFrames = find(window, "noFrames");
  auto* fiveFrames = find(window, "fiveFrames");
  auto* emptyQueue = find(window, "emptyQueue");
  ASSERT_TRUE(noFrames && fiveFrames && emptyQueue);
  noFrames->setProperty("lines", lines(stack));
  stack.topFrames = {"<b>x</b>", "epoll_wait", "mio::poll::Poll::poll", "tokio::runtime::park", "main"};
  stack.threadLabel = "worker";
  stack.classification = "Idle in the event loop";
  fiveFrames->setProperty("lines", lines(stack));
  // An empty label is not the same as an absent one: it is present and so takes the place of the
  // thread label "worker", which leaves the title empty. The five frames set above are still in
  // the report.
  stack.queueLabel = "";
  stack.sampleCount = 1;
  emptyQueue->setProperty("lines", lines(stack));
  // The properties were set after loading, so the window has to settle before visibility is read
  // and the screenshot is taken.
  ASSERT_TRUE(harness.settle(window));

  // All three bodies contain items with the same names, such as "stackTitle", so the search starts
  // at one body and not at the window.
  const auto child = [](QQuickItem* body, const char* name) {
    auto* item = body->findChild<QQuickItem*>(QString::fromLatin1(name));
    EXPECT_NE(item, nullptr) << name;
    return item;
  };
  EXPECT_EQ(child(noFrames, "stackTitle")->property("text").toString(), "Thread 4242 (tokio-runtime-w)");
  EXPECT_EQ(child(noFrames, "stackSamples")->property("text").toString(), "812 samples");
  // The item for the frames exists even without any; it is only hidden, so it can still be found
  // by name.
  EXPECT_FALSE(child(noFrames, "stackFrames")->isVisible());
  auto* frames = child(fiveFrames, "stackFrames");
  EXPECT_TRUE(frames->isVisible());
  // Five frames went in and only the first three are shown, in their given order and joined by
  // arrows.
  EXPECT_EQ(frames->property("text").toString(), "<b>x</b> → epoll_wait → mio::poll::Poll::poll");
  EXPECT_EQ(frames->property("textFormat").toInt(), 0);  // Text.PlainText: the tags show as written
  EXPECT_EQ(child(fiveFrames, "stackTitle")->property("text").toString(), "worker");
  EXPECT_EQ(child(emptyQueue, "stackTitle")->property("text").toString(), "");
  // The count is put before a fixed word, with no singular form for one.
  EXPECT_EQ(child(emptyQueue, "stackSamples")->property("text").toString(), "1 samples");
  harness.screenshot(window, "sampled-stack-bodies");
}

}  // namespace
}  // namespace halvern_ui::agents
