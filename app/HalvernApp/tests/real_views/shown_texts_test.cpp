// The texts a person reads are the drawn ones: hidden, faded-out and clipped-away texts are
// not among them, a scrolling view's content is, markup reads as what it draws, and
// accessible names and tool tips are read on request.
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QSGRendererInterface>

#include "halvern/ui/testing/view_harness.h"
#include "shown_texts.h"

namespace halvern_app {
namespace {

// Every window of this program is drawn by Qt's software renderer: the texts are the same,
// and Mesa's driver, which leaves allocations at exit the leak checker cannot trace, stays
// unloaded.
class SoftwareRenderer : public ::testing::Environment {
 public:
  void SetUp() override { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
};
[[maybe_unused]] ::testing::Environment* const kSoftwareRenderer =
    ::testing::AddGlobalTestEnvironment(new SoftwareRenderer);

TEST(ShownTexts, OnlyTheDrawnTextsAndWhatIsReadOnRequest) {
  halvern_ui::testing::ViewHarness harness;
  QQuickWindow* window = harness.loadItem(R"(
import QtQuick
import QtQuick.Controls

Item {
    width: 400; height: 300
    Text { text: "shown"; Accessible.name: "named for a reader" }
    Text { y: 20; text: "hidden"; visible: false }
    Text { y: 40; text: "faded out"; opacity: 0 }
    Item { y: 60; opacity: 0.02; Text { text: "under a faded parent" } }
    Item {
        y: 80; width: 100; height: 20; clip: true
        Text { text: "inside the clip" }
        Text { y: 40; text: "clipped away" }
    }
    Flickable {
        y: 120; width: 200; height: 40; clip: true
        contentHeight: 2000
        Text { y: 1500; text: "scrolled to" }
    }
    Text { y: 180; text: "<b>bold</b> word"; textFormat: Text.StyledText }
    TextInput { y: 200; width: 100; text: "secret"; echoMode: TextInput.Password }
    Button { y: 220; text: "Press"; ToolTip.text: "a tip on hover" }
}
)", QSize(420, 320));
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(harness.settle(window));
  const testing::ShownTexts shown = testing::shownTexts(window);
  const QStringList texts = shown.plain();
  for (const char* text : {"shown", "inside the clip", "scrolled to", "bold word", "Press"}) {
    EXPECT_TRUE(texts.contains(QString::fromLatin1(text))) << text << " in " << texts.join(" | ").toStdString();
  }
  for (const char* text : {"hidden", "faded out", "under a faded parent", "clipped away", "secret"}) {
    EXPECT_FALSE(texts.contains(QString::fromLatin1(text))) << text;
  }
  EXPECT_TRUE(shown.onRequest.contains("named for a reader")) << shown.onRequest.join(" | ").toStdString();
  EXPECT_TRUE(shown.onRequest.contains("a tip on hover")) << shown.onRequest.join(" | ").toStdString();
}

}  // namespace
}  // namespace halvern_app
