// The detail pane offscreen over its model, the real application state and the fake
// engine: the alert rows come and go, each section shows the blocks that have a view
// document (and leaves the others out), the snooze menu opens and snoozes from the keys,
// Tab and the arrows drive the picker, outside texts read literally and every symbol has
// a glyph. Light and dark screenshots at the side panel's minimum width.
#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>

#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "halvern/ui/testing/view_harness.h"
#include "request_test_support.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

constexpr const char* kDetailPaneHost = R"(
import QtQuick
import Halvern.Design
import Halvern.EntityDetailView

Rectangle {
    id: host
    property QtObject pane: null
    property var documents: ({})
    color: HalvernDesign.windowBackground
    EntityDetailView {
        objectName: "detailPane"
        anchors.fill: parent
        pane: host.pane
        blockDocuments: host.documents
    }
}
)";

// Stands for any block's view: it names the entity it was given.
constexpr const char* kDetailPaneFixtureBlock = R"(
import QtQuick
import Halvern.Design

Text {
    required property var pane
    objectName: "fixtureBlock"
    text: "Shows " + pane.displayName
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font: HalvernDesign.body
    color: HalvernDesign.textSecondary
}
)";

halvern_bindings::EntitySnapshot detailPaneEntity(bool alerts) {
  halvern_bindings::EntitySnapshot entity;
  // The fake engine's snapshot holds entity-0: loads for it go out.
  entity.entity_id = "entity-0";
  entity.display_name = "<img src=x>";
  entity.bundle_id = "org.example.Editor";
  if (alerts) {
    entity.anomaly_detected = true;
    entity.thermal_contribution = "<b>Heats</b> the CPU: 38% of the package power over the last minute.";
    entity.grouping_suggestion = "Group with its 6 helper processes.";
    entity.recent_change_summary = "Updated an hour ago.";
  }
  return entity;
}

struct DetailPaneView {
  HeldStateRig held;
  EntityDetailViewModel pane{held.state(), nullptr, &held.rig.clock};
  ViewHarness harness;
  QTemporaryDir folder;
  QQuickWindow* window = nullptr;
  QQuickItem* host = nullptr;

  // The harness keeps 16 around the item: the pane is 360 wide, the side panel's minimum.
  explicit DetailPaneView(const halvern_bindings::EntitySnapshot& entity, QSize size = {392, 720}) {
    pane.setInputs(entity, std::nullopt, std::nullopt);
    window = harness.loadItem(kDetailPaneHost, size);
    if (window == nullptr) return;
    host = window->contentItem()->childItems().front();
    host->setProperty("pane", QVariant::fromValue<QObject*>(&pane));
    settle();
  }
  // Every block name, the hero and the panel shown by the fixture, but for those left out.
  void useFixtureBlocks(const QStringList& leftOut) {
    QFile file(folder.filePath(QStringLiteral("FixtureBlock.qml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kDetailPaneFixtureBlock);
    file.close();
    const QString url = QUrl::fromLocalFile(file.fileName()).toString();
    QVariantMap documents;
    for (const char* name : {"hero", "operatorPanel", "memorySemantics", "energyTranslation", "aiCostSummary",
                             "aiAgentSession", "whatHalvernSees", "anomalyExplanation", "whyItMatters",
                             "recommendedNextActions", "attributionCaveats", "processTree", "deepAnalysis",
                             "components"}) {
      if (!leftOut.contains(QString::fromLatin1(name))) documents.insert(QString::fromLatin1(name), url);
    }
    host->setProperty("documents", documents);
    settle();
  }
  // Past the rows' transitions.
  void settle() {
    QTest::qWait(HalvernDesign::motionStandard() + 100);
    harness.settle(window);
  }
  QQuickItem* named(const char* name) { return findNamed(window->contentItem(), QString::fromLatin1(name)); }
  // The visible blocks, top to bottom, as "name" or "name:title".
  QStringList blocks() {
    std::vector<QQuickItem*> shown;
    QQuickItem* content = named("detailContent");
    for (QQuickItem* child : content->childItems()) {
      if (child->objectName().startsWith(QStringLiteral("block-")) && child->isVisible()) shown.push_back(child);
    }
    std::ranges::sort(shown, {}, &QQuickItem::y);
    QStringList out;
    for (QQuickItem* block : shown) {
      const QString title = block->property("title").toString();
      out.push_back(block->objectName().mid(6) + (title.isEmpty() ? QString() : QStringLiteral(":") + title));
    }
    return out;
  }
  std::size_t loads() {
    held.held.runAll();
    return held.engine().callsOf("entityProcessTreeJson").size();
  }
  QQuickItem* focused() { return window->activeFocusItem(); }
  // Tab until item has the focus; false when it never does within limit presses.
  bool tabTo(QQuickItem* item, int limit = 12) {
    for (int i = 0; i < limit && !item->hasActiveFocus(); ++i) QTest::keyClick(window, Qt::Key_Tab);
    return item->hasActiveFocus();
  }
};

QStringList detailPaneAlertTexts(QQuickItem* list) {
  std::vector<QQuickItem*> rows;
  for (QQuickItem* row : list->property("contentItem").value<QQuickItem*>()->childItems()) {
    if (row->objectName().startsWith(QStringLiteral("alert-")) && row->isVisible()) rows.push_back(row);
  }
  std::ranges::sort(rows, {}, &QQuickItem::y);
  QStringList texts;
  for (QQuickItem* row : rows) texts.push_back(findNamed(row, QStringLiteral("alertText"))->property("text").toString());
  return texts;
}

// Every icon-font text under item, by its glyph: none may be empty.
void detailPaneExpectGlyphs(QQuickItem* item, int& icons) {
  if (item->inherits("QQuickText") && item->isVisible() &&
      item->property("font").value<QFont>().family() == HalvernDesign::symbolFamily()) {
    ++icons;
    EXPECT_FALSE(item->property("text").toString().isEmpty()) << "a symbol without a glyph";
  }
  for (QQuickItem* child : item->childItems()) detailPaneExpectGlyphs(child, icons);
}

TEST(EntityDetailPaneView, AlertRowsAllAndNoneWithLiteralTextsAndGlyphs) {
  DetailPaneView view(detailPaneEntity(true));
  ASSERT_NE(view.window, nullptr);
  QQuickItem* alerts = view.named("alertRows");
  ASSERT_NE(alerts, nullptr);
  EXPECT_EQ(detailPaneAlertTexts(alerts),
            (QStringList{QStringLiteral("Anomaly detected — friction is unusually high for this entity right now."),
                         QStringLiteral("<b>Heats</b> the CPU: 38% of the package power over the last minute."),
                         QStringLiteral("Group with its 6 helper processes."), QStringLiteral("Updated an hour ago.")}));
  EXPECT_EQ(findNamed(alerts, QStringLiteral("alertText"))->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_TRUE(view.named("snoozeButton")->isVisible());
  // The host hands in an empty table: only the picker below the alerts.
  EXPECT_FALSE(view.named("heroPlace")->isVisible());
  EXPECT_FALSE(view.named("operatorPanelPlace")->isVisible());
  EXPECT_TRUE(view.blocks().isEmpty());
  int icons = 0;
  detailPaneExpectGlyphs(view.window->contentItem(), icons);
  EXPECT_EQ(icons, 6) << "four alert symbols, the bell and the menu's chevron";
  view.harness.screenshot(view.window, "entity-detail-pane-alerts");

  // A new snapshot of the entity drops two rows and changes one text, in place.
  auto calmer = detailPaneEntity(true);
  calmer.anomaly_detected = false;
  calmer.grouping_suggestion.reset();
  calmer.recent_change_summary = "";
  view.pane.setInputs(calmer, std::nullopt, std::nullopt);
  view.settle();
  EXPECT_EQ(detailPaneAlertTexts(alerts),
            (QStringList{QStringLiteral("<b>Heats</b> the CPU: 38% of the package power over the last minute."),
                         QString()}))
      << "a present empty text keeps its row";

  view.pane.setInputs(detailPaneEntity(false), std::nullopt, std::nullopt);
  view.settle();
  EXPECT_TRUE(detailPaneAlertTexts(alerts).isEmpty());
  EXPECT_FALSE(alerts->isVisible());
  QQuickItem* picker = view.named("sectionPicker");
  EXPECT_LE(picker->mapToScene({0, 0}).y(), view.named("detailScroll")->mapToScene({0, 0}).y() + 16.5)
      << "without alerts the picker leads the stack";
  view.harness.screenshot(view.window, "entity-detail-pane-no-alerts");
}

TEST(EntityDetailPaneView, EachSectionShowsItsBlocksThatHaveAView) {
  DetailPaneView view(detailPaneEntity(true));
  ASSERT_NE(view.window, nullptr);
  view.useFixtureBlocks({QStringLiteral("whyItMatters")});
  EXPECT_TRUE(view.named("heroPlace")->isVisible());
  EXPECT_TRUE(view.named("operatorPanelPlace")->isVisible());
  EXPECT_LT(view.named("heroPlace")->y(), view.named("operatorPanelPlace")->y());
  EXPECT_LT(view.named("operatorPanelPlace")->y(), view.named("sectionPicker")->y());
  QQuickItem* fixture = findNamed(view.named("heroPlace"), QStringLiteral("fixtureBlock"));
  ASSERT_NE(fixture, nullptr);
  EXPECT_EQ(fixture->property("text").toString(), QStringLiteral("Shows <img src=x>")) << "blocks get the pane";

  struct Case {
    const char* raw;
    QStringList blocks;
  };
  const Case cases[] = {
      {"summary",
       {"memorySemantics:Memory semantics", "energyTranslation:Energy translation", "whatHalvernSees:What Halvern sees"}},
      // "Why Halvern ranked this app" has no view: left out.
      {"why",
       {"anomalyExplanation:What changed and why", "recommendedNextActions:Recommended next actions",
        "attributionCaveats:Attribution caveats"}},
      {"processes", {"processTree:Process Tree"}},
      {"analysis", {"deepAnalysis:Deep analysis"}},
      {"components", {"components:What is inside this app"}},
  };
  for (const Case& c : cases) {
    view.pane.selectSection(QString::fromLatin1(c.raw));
    view.settle();
    EXPECT_EQ(view.blocks(), c.blocks) << c.raw;
    view.harness.screenshot(view.window, std::string("entity-detail-pane-") + c.raw);
  }

  // An AI agent with a cost: the cost box, and the session block without a title of its own.
  auto agent = detailPaneEntity(false);
  agent.entity_id = "entity-1";
  agent.entity_kind = halvern_bindings::EntityKind::AiAgent;
  agent.agent_cost.emplace();
  view.pane.setInputs(agent, std::nullopt, std::nullopt);
  view.settle();
  EXPECT_EQ(view.pane.selectedSection(), EntityDetailSection::summary) << "a new entity opens on Summary";
  EXPECT_EQ(view.blocks(), (QStringList{QStringLiteral("memorySemantics:Memory semantics"),
                                        QStringLiteral("energyTranslation:Energy translation"),
                                        QStringLiteral("aiCostSummary:AI Agent Cost"), QStringLiteral("aiAgentSession"),
                                        QStringLiteral("whatHalvernSees:What Halvern sees")}));
  QQuickItem* session = view.named("block-aiAgentSession");
  EXPECT_FALSE(session->property("label").value<QQuickItem*>()->isVisible());
}

TEST(EntityDetailPaneView, TheSnoozeMenuFromTheKeys) {
  DetailPaneView view(detailPaneEntity(true));
  ASSERT_NE(view.window, nullptr);
  QQuickItem* button = view.named("snoozeButton");
  ASSERT_TRUE(view.tabTo(button));
  QObject* menu = button->findChild<QObject*>(QStringLiteral("snoozeMenu"));
  ASSERT_NE(menu, nullptr);
  QTest::keyClick(view.window, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
  view.harness.screenshot(view.window, "entity-detail-pane-snooze-menu");
  QTest::keyClick(view.window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
  EXPECT_TRUE(view.held.state().activeNotificationSnoozes().empty());

  // Space, down to the second entry, Return: four hours.
  QTest::keyClick(view.window, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
  QTest::keyClick(view.window, Qt::Key_Down);
  QTest::keyClick(view.window, Qt::Key_Down);
  QTest::keyClick(view.window, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !view.held.state().activeNotificationSnoozes().empty(); }));
  const auto snoozes = view.held.state().activeNotificationSnoozes();
  ASSERT_EQ(snoozes.size(), 1u);
  EXPECT_EQ(snoozes[0].bundleId, QStringLiteral("org.example.Editor"));
  EXPECT_EQ(snoozes[0].untilMillis, kNowMillis + 4 * 3600 * 1000);

  // Without a bundle id there is no bar and no menu.
  auto unbundled = detailPaneEntity(false);
  unbundled.bundle_id = "";
  view.pane.setInputs(unbundled, std::nullopt, std::nullopt);
  view.settle();
  EXPECT_FALSE(view.named("detailHeaderBar")->isVisible());
}

TEST(EntityDetailPaneView, TabReachesThePickerAndTheBlocksAndTheArrowsSwitchSections) {
  DetailPaneView view(detailPaneEntity(true));
  ASSERT_NE(view.window, nullptr);
  view.useFixtureBlocks({});
  QQuickItem* picker = view.named("sectionPicker");
  ASSERT_TRUE(view.tabTo(view.named("snoozeButton")));
  QTest::keyClick(view.window, Qt::Key_Tab);
  EXPECT_TRUE(picker->hasActiveFocus()) << "the picker follows the snooze button";
  EXPECT_EQ(view.loads(), 0u);

  QTest::keyClick(view.window, Qt::Key_Right);
  EXPECT_EQ(view.pane.selectedSection(), EntityDetailSection::why);
  EXPECT_EQ(view.loads(), 1u) << "Why loads the static analyses";
  QTest::keyClick(view.window, Qt::Key_Left);
  QTest::keyClick(view.window, Qt::Key_Left);
  EXPECT_EQ(view.pane.selectedSection(), EntityDetailSection::summary) << "Left stops at the first section";
  view.settle();

  QTest::keyClick(view.window, Qt::Key_Tab);
  ASSERT_NE(view.focused(), nullptr);
  EXPECT_EQ(view.focused()->objectName(), QStringLiteral("block-memorySemantics"));
  view.harness.screenshot(view.window, "entity-detail-pane-block-focus");
}

}  // namespace
}  // namespace halvern_ui::testing
