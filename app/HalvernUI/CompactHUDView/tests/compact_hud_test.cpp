// The compact HUD: its presenters as tables (header series and bands, rows and bars, the
// AI-agent dot, the footer), and its content offscreen over the application state on the
// fake engine with none, three and eight entities, light and dark.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <limits>

#include "halvern/ui/compacthud/compact_hud_presentation.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "test_support.h"

namespace halvern_ui::testing {
namespace {

// The agent count is set apart from the entity kinds: entity 0 is an AI agent even when agents is
// 0, so rows and footer can be tested independently.
SystemSnapshot hudSnapshot(std::size_t entities, std::uint32_t agents = 0) {
  SystemSnapshot snapshot = snapshotOf(3, kNowMillis, entities);
  snapshot.host.cpu_percent = 18.4f;
  snapshot.host.ai_agent_count = agents;
  // Only the last sample should count: 41.6 reads "42", while 12 or 30 would show that the wrong
  // one was taken.
  snapshot.host_trend.machine_friction = {12, 30, 41.6f};
  // The scores cover a bar that is half full, one past the top, one below zero, and 14.9 just
  // under a band edge. From the ninth entity on they repeat.
  const float scores[] = {50, 130, -3, 14.9f, 75, 40, 15, 2};
  for (std::size_t i = 0; i < snapshot.entities.size(); ++i) {
    auto& entity = snapshot.entities[i];
    // The markup in the first name lets the view test check that names are shown literally.
    entity.display_name = i == 0 ? "<b>claude</b>" : "entity-" + std::to_string(i);
    entity.entity_kind = i == 0 ? halvern_bindings::EntityKind::AiAgent : halvern_bindings::EntityKind::App;
    entity.friction.total_score = scores[i % 8];
  }
  return snapshot;
}

TEST(CompactHudPresentation, HeaderFromTheLastSample) {
  struct Case {
    std::vector<float> series;
    const char* text;
    ColourToken tone;
  };
  // The pair 80, 15 tells the last sample from the largest. 15 is yellow while 14.9 is green with
  // the same text, which pins the band to the raw value.
  for (const Case& c : {Case{{}, "0", ColourToken::green}, Case{{80, 15}, "15", ColourToken::yellow},
                        Case{{40}, "40", ColourToken::orange}, Case{{3, 75}, "75", ColourToken::red},
                        Case{{14.9f}, "15", ColourToken::green}}) {
    SystemSnapshot snapshot;
    snapshot.host_trend.machine_friction = c.series;
    // 7.5 is exact in binary, so this is a real tie, and it goes to the even 8.
    snapshot.host.cpu_percent = 7.5f;
    const HudHeader header = hudHeader(snapshot);
    EXPECT_EQ(header.frictionText, QString::fromLatin1(c.text));
    EXPECT_EQ(header.tone, c.tone) << c.text;
    EXPECT_EQ(header.cpuText, "CPU 8%") << "printf rounds 7.5 to even";
  }
}

TEST(CompactHudPresentation, RowsBarsDotAndFooter) {
  EXPECT_TRUE(hudRows(hudSnapshot(0)).empty());
  EXPECT_EQ(hudRows(hudSnapshot(3)).size(), 3u);
  const auto rows = hudRows(hudSnapshot(8));
  // Fatal on failure, since the checks below index rows up to 4.
  ASSERT_EQ(rows.size(), 5u) << "the first five, in snapshot order";
  EXPECT_EQ(rows[0].name, "<b>claude</b>");
  EXPECT_EQ(rows[4].name, "entity-4");
  struct Case {
    std::size_t row;
    double fill;
    ColourToken tone;
    const char* text;
  };
  // 50 fills half of the 40 px track. 130 and -3 stop at its ends, while their texts keep the raw
  // score.
  for (const Case& c : {Case{0, 20, ColourToken::orange, "50"}, Case{1, 40, ColourToken::red, "130"},
                        Case{2, 0, ColourToken::green, "-3"}}) {
    EXPECT_DOUBLE_EQ(rows[c.row].fillWidth, c.fill) << c.row;
    EXPECT_EQ(rows[c.row].tone, c.tone) << c.row;
    EXPECT_EQ(rows[c.row].scoreText, QString::fromLatin1(c.text));
  }
  EXPECT_TRUE(rows[0].showsDot);
  EXPECT_FALSE(rows[1].showsDot);

  // Only the bar is checked for NaN; the text and tone of such a row are left open.
  SystemSnapshot nan = hudSnapshot(1);
  nan.entities[0].friction.total_score = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(hudRows(nan)[0].fillWidth, 0.0) << "NaN fills nothing";

  EXPECT_EQ(hudFooter(0), "");
  EXPECT_EQ(hudFooter(1), "1 AI agent");
  EXPECT_EQ(hudFooter(2), "2 AI agents");
}

// Each case gets its own state and harness, so nothing carries over from the case before. The
// counts stand for an empty HUD, one below the limit of five rows, and one above it.
TEST(CompactHudView, NoneThreeAndEightEntities) {
  for (const auto& [entities, agents] : {std::pair<std::size_t, std::uint32_t>{0, 0}, {3, 1}, {8, 2}}) {
    StateRig<> rig;
    // Set before the HUD is given the state, so the content must appear on attachment, without
    // waiting for a later snapshot change.
    rig.state->setSnapshot(hudSnapshot(entities, agents));
    ViewHarness harness;
    QQuickWindow* window = harness.loadItem(R"(
import QtQuick
import Halvern.Design
import Halvern.CompactHUDView

Rectangle {
    property QtObject st: null
    color: HalvernDesign.dark ? "#404048" : "#c8ccd4"
    CompactHUDView { objectName: "hud"; x: 10; y: 10; appState: parent.st }
}
)",
                                            {240, 210});
    ASSERT_NE(window, nullptr);
    QQuickItem* root = window->contentItem()->childItems().front();
    // The property st starts as null, so the HUD first loads without a state and receives it here.
    // The pointer is wrapped as QObject* to match the property's type.
    root->setProperty("st", QVariant::fromValue<QObject*>(rig.state.get()));
    harness.settle(window);
    QQuickItem* hud = findNamed(root, "hud");
    ASSERT_NE(hud, nullptr);
    // The same width as CompactHUDPanel::kWidth, written out here.
    EXPECT_EQ(hud->width(), 220);
    // Eight entities must still give five rows.
    EXPECT_EQ(countNamed(hud, "hudRow-", Match::Prefix, Visibility::Own), int(std::min<std::size_t>(entities, 5)));
    // The number counts up from 0 to the state's value, then reads the formatted text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return findNamed(hud, "hudFriction")->property("text").toString() == "42"; }));
    EXPECT_EQ(findNamed(hud, "hudCpu")->property("text").toString(), "CPU 18%");
    EXPECT_EQ(findNamed(hud, "hudFooter")->isVisible(), agents != 0);
    // The cases that get here have 3 or 8 entities, so rows 0 to 2 exist and the lookups can be
    // dereferenced. A case with one or two entities would need a narrower guard.
    if (entities > 0) {
      QQuickItem* first = findNamed(hud, "hudRow-0");
      EXPECT_EQ(findNamed(first, "hudName")->property("text").toString(), "<b>claude</b>");
      // With automatic format detection the tags would be read as markup and the name drawn in
      // bold.
      EXPECT_EQ(findNamed(first, "hudName")->property("textFormat").toInt(), 0) << "Text.PlainText";
      EXPECT_TRUE(findNamed(first, "hudDot")->isVisible());
      EXPECT_EQ(findNamed(first, "hudFill")->width(), 20);
      EXPECT_FALSE(findNamed(findNamed(hud, "hudRow-1"), "hudDot")->isVisible());
      // Row 1 has the score 130, clamped to the whole track.
      EXPECT_EQ(findNamed(findNamed(hud, "hudRow-1"), "hudFill")->width(), 40);
      // Row 2 has the score -3, which falls in the green band. The expected colour is looked up by
      // token, not written as a fixed value.
      EXPECT_EQ(findNamed(findNamed(hud, "hudRow-2"), "hudScore")->property("color").value<QColor>(),
                HalvernDesign::shared().colour(ColourToken::green));
    }
    if (agents != 0) {
      EXPECT_EQ(findNamed(hud, "hudFooterText")->property("text").toString(),
                agents == 1 ? "1 AI agent" : "2 AI agents");
    }
    // The HUD sits at y 10 in a window 210 high, so it may be at most 200 high with five rows and
    // the footer.
    EXPECT_LE(hud->height() + 10, 210) << "the window holds the whole panel";
    // The entity count keeps the file names of the three cases apart.
    harness.screenshot(window, "compact-hud-" + std::to_string(entities));
  }
}

}  // namespace
}  // namespace halvern_ui::testing
