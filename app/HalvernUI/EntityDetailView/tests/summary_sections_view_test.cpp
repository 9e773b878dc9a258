// The hero, summary and why blocks in the real pane, offscreen over the real application
// state and the fake engine: a browser with a tab, an AI agent with two sessions and a
// cost, and a daemon without a footprint. Outside texts read literally, Tab and Space
// press the stop and recommendation buttons (the latter only hands a preview request to
// the pane), and every symbol has a glyph. Light and dark screenshots at the side panel's
// minimum width.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <functional>

#include "entity_sections_pane_host.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/entitydetail/entity_analysis_sections_model.h"
#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "halvern/ui/entitydetail/entity_summary_sections_model.h"
#include "halvern/ui/testing/view_harness.h"
#include "request_test_support.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

using halvern_bindings::ComponentKind;
using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntitySnapshot;

// The entity's component cards, one under the other, as the components section places
// them: by count, over the pane's own summary model.
constexpr const char* kComponentCardsHost = R"(
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.EntityDetailView

Rectangle {
    id: host
    property QtObject pane: null
    readonly property var summary: pane ? pane.summary : null
    readonly property var cards: summary ? summary.componentCards : []
    color: HalvernDesign.windowBackground
    ColumnLayout {
        x: 16
        y: 16
        width: host.width - 32
        spacing: 12
        Repeater {
            model: host.cards.length
            delegate: ComponentCard {
                required property int index
                objectName: "componentCard-" + index
                Layout.fillWidth: true
                card: host.cards[index] ?? ({})
                sections: host.summary
            }
        }
    }
}
)";

// Each call builds a fresh snapshot with the same entity id, so a test can change a copy and hand
// it to the pane as an update of the entity already shown. Several texts carry HTML-like markup on
// purpose: the tests then check that it arrives unrendered.
EntitySnapshot summaryBrowser() {
  EntitySnapshot entity;
  entity.entity_id = "entity-0";
  entity.display_name = "Chromium";
  entity.entity_kind = halvern_bindings::EntityKind::Browser;
  entity.metrics.cpu_percent = 23.4f;
  entity.metrics.memory_resident_bytes = 900ull << 20;
  // Of the three fixtures only this one sets a footprint, and the tests tie an eighth hero card,
  // Charged Memory, to it; the agent and the daemon get seven cards.
  entity.metrics.memory_physical_footprint_bytes = 1100ull << 20;
  entity.metrics.process_count = 6;
  entity.metrics.network_receive_bps = 240'000;
  entity.metrics.wakeups_per_second = 312;
  // 2e9 nanojoules per second is 2 joules per second, which the energy block must show as "~2.0
  // W".
  entity.metrics.energy_nj_per_s = 2e9;
  // The total equals the sum of the contributors' scores below (28 + 12 + 6 = 46), so the shares
  // of the score come to a whole. Change one of them and the expected percentages and bar width in
  // the browser test change too.
  entity.friction.total_score = 46;
  entity.friction.energy_impact_score = 18.5f;
  entity.friction.reasons = {"Six renderers hold 1.1 GB.", "<b>Wakes</b> 312 times a second."};
  entity.friction.contributors = {{"memory", "Memory footprint", 28, "1.1 GB across 6 processes"},
                                  {"wakeups", "Wakeups", 12, ""},
                                  {"CPU", "<i>CPU</i>", 6, "mostly one tab"}};
  entity.trend.friction = {30, 34, 41, 46};
  entity.trend.cpu_percent = {12, 18, 30, 23};
  entity.trend.memory_resident_bytes = {800ull << 20, 850ull << 20, 900ull << 20};
  entity.attribution_notes = {"Renderers are grouped under the browser by their parent."};
  // The two entries cover both outcomes for a card's button: "terminate" names a process action
  // and gets one, while "kill" does not and its button must stay hidden. The pid 4243 differs from
  // the browser process's 4200, so a request aimed at the wrong process would show.
  entity.recommendations = {
      {"<img src=x> Close the video tab", "It keeps one renderer at 20% CPU.",
       halvern_bindings::RecommendationSeverity::Urgent, "terminate", 4243, "renderer"},
      {"Nothing else stands out", "", halvern_bindings::RecommendationSeverity::Info, "kill", 4243, std::nullopt},
  };

  ComponentSnapshot browser;
  browser.kind = ComponentKind::Process;
  browser.title = "chromium";
  browser.detail = "pid 4200";
  browser.process_id = 4200;
  browser.executable_path = "/usr/lib/chromium/chromium";
  browser.command_line = "/usr/lib/chromium/chromium <img src=x> --enable-features=<b>bold</b>";
  browser.parent_summary = "gnome-shell (pid 1800)";
  browser.cpu_percent = 4.2f;
  browser.memory_bytes = 300ull << 20;
  browser.provenance = halvern_bindings::ProvenanceSnapshot{halvern_bindings::ProvenanceKind::UserLaunch, "", "",
                                                            halvern_bindings::AttributionConfidence::High};
  ComponentSnapshot tab;
  tab.kind = ComponentKind::AdapterContext;
  tab.title = "Video call · meet.example.org";
  tab.detail = "tab 7";
  tab.cpu_percent = 19.2f;
  tab.memory_bytes = 420ull << 20;
  // The optional context has to exist before its fields can be set. The reference points into tab,
  // so it must be filled before tab is copied into the entity's components; later writes through
  // it would not reach that copy.
  auto& context = tab.adapter_context.emplace();
  context.status = "playing";
  context.url = "https://meet.example.org/<a href=x>join</a>";
  context.network_receive_bps = 200'000;
  context.network_send_bps = 40'000;
  context.js_heap_total_bytes = 96ull << 20;
  context.dom_nodes = 5400;
  context.documents = 3;
  context.frames = 2;
  // The order gives the cards their names: componentCard-0 is the process and componentCard-1 the
  // tab, and the in-place update test edits components[1] for the same reason.
  entity.components = {browser, tab};
  return entity;
}

// An agent with a cost and two sessions but no footprint, friction or recommendations. The cost
// and session blocks in the test's expected list depend on the cost record and the badges set
// here.
EntitySnapshot summaryAgent() {
  EntitySnapshot entity;
  entity.entity_id = "entity-1";
  entity.display_name = "claude";
  entity.entity_kind = halvern_bindings::EntityKind::AiAgent;
  // The id after "ai-session:" is what the stop buttons must pass to the engine, here "abc". With
  // the badges cut down to "running" the session block goes away, even though the session
  // components are still there.
  entity.badges = {"tarnel-live", "running", "ai-session:abc"};
  entity.metrics.cpu_percent = 8;
  entity.metrics.memory_resident_bytes = 310ull << 20;
  // The first two numbers are token counts whose sum is the expected total: 182000 + 24500 =
  // 206500. The third appears as "$3.42".
  entity.agent_cost = halvern_bindings::AgentCostSummary{182'000, 24'500, 3.42f, 17, 0};
  for (const char* title : {"claude · halvern", "claude · docs"}) {
    ComponentSnapshot session;
    session.kind = ComponentKind::AdapterContext;
    session.title = title;
    session.detail = "active 12m · 8 turns · waiting for permission to run tests";
    auto& context = session.adapter_context.emplace();
    context.kind = halvern_bindings::AdapterContextKind::TarnelSession;
    context.status = "running";
    // The folder follows the end of the title, so the two sessions get different repositories: the
    // first ends in "halvern", the second falls to "docs".
    context.repo_root = std::string("/home/me/src/") + (std::string(title).ends_with("halvern") ? "halvern" : "docs");
    context.app_version = "1.4.0";
    context.build_channel = "beta";
    // Longer than what is shown: the block cuts it to the first seven characters, "#0123456".
    context.build_sha = "0123456789abcdef";
    entity.components.push_back(session);
  }
  return entity;
}

// Leaves out the footprint, energy, friction, notes and recommendations, so the blocks have to
// fall back to their "unavailable" captions and the empty-state texts of the why section.
EntitySnapshot summaryDaemon() {
  EntitySnapshot entity;
  entity.entity_id = "entity-2";
  entity.display_name = "systemd-journald";
  entity.entity_kind = halvern_bindings::EntityKind::Daemon;
  entity.metrics.cpu_percent = 0.4f;
  entity.metrics.memory_resident_bytes = 24ull << 20;
  entity.metrics.process_count = 1;
  // Just under 100, so the number of decimals matters: the card must read "99.9/s", where rounding
  // to a whole number would give 100. The browser's 312 is shown without decimals.
  entity.metrics.wakeups_per_second = 99.94f;
  return entity;
}

// The member order matters. The pane takes the state and the clock of held, so held is built first
// and destroyed last; the harness comes after the pane and is therefore torn down before the model
// that its views read.
struct SummaryView {
  HeldStateRig held;
  EntityDetailViewModel pane{held.state(), nullptr, &held.rig.clock};
  ViewHarness harness;
  QQuickWindow* window = nullptr;

  // The entity is set before the document loads, but the pane reaches the host only afterwards, so
  // a host document must cope with a null pane for its first bindings. If loading fails the
  // constructor returns with window null; a test has to assert on window before it uses the
  // helpers, which dereference it.
  SummaryView(const EntitySnapshot& entity, const char* document, QSize size = {392, 720}) {
    pane.setInputs(entity, std::nullopt, std::nullopt);
    window = harness.loadItem(document, size);
    if (window == nullptr) return;
    // The document's root item is taken to be the first child of the window's content item, and it
    // must declare a "pane" property. The pointer is wrapped as a plain QObject* to match the QML
    // type QtObject.
    window->contentItem()->childItems().front()->setProperty("pane", QVariant::fromValue<QObject*>(&pane));
    settle();
  }
  // Waits out the longest motion with 100 ms to spare before the harness settles the window;
  // otherwise positions, visibility and screenshots could be taken in the middle of an animation.
  void settle() {
    QTest::qWait(HalvernDesign::motionSlow() + 100);
    harness.settle(window);
  }
  QQuickItem* named(const QString& name) { return findNamed(window->contentItem(), name); }
  QQuickItem* named(const char* name) { return named(QString::fromLatin1(name)); }
  // The visible items under root whose names begin with prefix, top to bottom.
  std::vector<QQuickItem*> all(QQuickItem* root, const QString& prefix) {
    // The walk starts with root itself and goes down through hidden items too, but an item counts
    // only if it is effectively visible, which in Qt Quick includes its ancestors. The blocks of a
    // hidden section are therefore left out.
    std::vector<QQuickItem*> out;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (item->objectName().startsWith(prefix) && item->isVisible()) out.push_back(item);
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    // Compares only the y in scene coordinates, so items of different parents can be ordered
    // together and horizontal position plays no part.
    std::ranges::sort(out, {}, [](QQuickItem* item) { return item->mapToScene({0, 0}).y(); });
    return out;
  }
  // Gives the order on screen, not the order of creation. mid(6) drops the six characters of
  // "block-", so "block-whyItMatters" becomes "whyItMatters".
  QStringList blocks() {
    QStringList out;
    for (QQuickItem* block : all(named("detailContent"), QStringLiteral("block-"))) out.push_back(block->objectName().mid(6));
    return out;
  }
  QString text(QQuickItem* root, const char* name) {
    QQuickItem* item = findNamed(root, QString::fromLatin1(name));
    return item != nullptr ? item->property("text").toString() : QStringLiteral("<none>");
  }
  // Scrolls the pane so that item's top shows.
  void scrollTo(QQuickItem* item) {
    // The scroll view's contentItem is the flickable, and the flickable's own contentItem is the
    // part that moves. Mapping into that part gives an offset that does not depend on how far the
    // pane is already scrolled.
    QQuickItem* scroll = named("detailScroll");
    auto* flick = scroll->property("contentItem").value<QQuickItem*>();
    const double top = item->mapToItem(flick->property("contentItem").value<QQuickItem*>(), {0, 0}).y();
    // Leaves 8 pixels above the item and never scrolls before the start: a top of 300 gives 292, a
    // top of 5 gives 0.
    flick->setProperty("contentY", std::max(0.0, top - 8));
    settle();
  }
  // Presses nothing if the item already has the focus. The limit ends the loop for an item that
  // Tab cannot reach, and the result then is false.
  bool tabTo(QQuickItem* item, int limit = 40) {
    for (int i = 0; i < limit && !item->hasActiveFocus(); ++i) QTest::keyClick(window, Qt::Key_Tab);
    return item->hasActiveFocus();
  }
};

// The sections models the views under item made of their own (none: every block reads
// the pane's).
int ownSectionsModels(QQuickItem* item) {
  // Looks only at the QObject children each item owns directly, while the recursion below follows
  // the visual tree. A deeper search at each level would count the same model several times.
  int models = static_cast<int>(item->findChildren<EntitySummarySectionsModel*>(Qt::FindDirectChildrenOnly).size() +
                                item->findChildren<EntityAnalysisSectionsModel*>(Qt::FindDirectChildrenOnly).size());
  for (QQuickItem* child : item->childItems()) models += ownSectionsModels(child);
  return models;
}

// Every icon-font text under item: none may be empty.
int summaryViewGlyphs(QQuickItem* item) {
  int icons = 0;
  if (item->inherits("QQuickText") && item->isVisible() &&
      item->property("font").value<QFont>().family() == HalvernDesign::symbolFamily()) {
    ++icons;
    EXPECT_FALSE(item->property("text").toString().isEmpty()) << "a symbol without a glyph";
  }
  for (QQuickItem* child : item->childItems()) icons += summaryViewGlyphs(child);
  return icons;
}

// The symbols of the recommendation buttons and the caveats are drawn by the icon font.
TEST(EntitySummarySectionsView, EveryBlockSymbolIsInTheIconFont) {
  std::vector<std::string_view> symbols{"scope"};
  for (const auto kind : ProcessActionKind::allCases()) symbols.push_back(kind.symbolName());
  const QFontMetrics metrics{QFont(HalvernDesign::symbolFamily())};
  for (const auto symbol : symbols) {
    const auto glyph = symbolGlyph(symbol);
    // Asserted, not expected, because the next line dereferences the glyph. An unknown symbol name
    // ends the test here and is printed.
    ASSERT_TRUE(glyph) << symbol;
    EXPECT_TRUE(metrics.inFontUcs4(glyph->codePoint)) << symbol << " " << glyph->fontName;
  }
}

// Goes through the pane as a user would: the hero and the summary blocks, then the why section,
// then the keyboard on a recommendation. Items of the why section are looked up only after the
// section is selected and settled.
TEST(EntitySummarySectionsView, ABrowserWithATab) {
  SummaryView view(summaryBrowser(), kEntitySectionsPaneHost);
  ASSERT_NE(view.window, nullptr);
  QQuickItem* hero = view.named("detailHero");
  ASSERT_NE(hero, nullptr);
  const auto cards = view.all(hero, QStringLiteral("heroCard-"));
  // Asserted because fixed positions are read below. The browser's footprint puts Charged Memory
  // at index 3 and makes the wakeups card the last one, at index 7.
  ASSERT_EQ(cards.size(), 8u);
  EXPECT_EQ(cards[3]->objectName(), QStringLiteral("heroCard-Charged Memory"));
  EXPECT_FALSE(view.text(cards[3], "chargedValue").isEmpty());
  EXPECT_EQ(view.text(cards[7], "cardValue"), QStringLiteral("312/s"));
  view.harness.screenshot(view.window, "entity-summary-browser-hero");

  EXPECT_EQ(view.blocks(), (QStringList{"memorySemantics", "energyTranslation", "whatHalvernSees"}));
  QQuickItem* energy = view.named("block-energyTranslation");
  EXPECT_EQ(view.text(view.named("row-Power"), "rowValue"), QStringLiteral("~2.0 W"));
  EXPECT_EQ(view.text(energy, "energyCaption"),
            QStringLiteral("Estimated from kernel-billed energy. Cost and carbon use the rates in Settings."));
  view.scrollTo(view.named("block-memorySemantics"));
  view.harness.screenshot(view.window, "entity-summary-browser-summary");
  EXPECT_EQ(ownSectionsModels(view.window->contentItem()), 0) << "the hero and the blocks read the pane's own";

  view.pane.selectSection(QStringLiteral("why"));
  view.settle();
  EXPECT_EQ(view.blocks(),
            (QStringList{"anomalyExplanation", "whyItMatters", "recommendedNextActions", "attributionCaveats"}));
  EXPECT_EQ(ownSectionsModels(view.window->contentItem()), 0);
  QQuickItem* why = view.named("block-whyItMatters");
  view.scrollTo(why);
  view.harness.screenshot(view.window, "entity-summary-browser-why-reasons");
  const auto reasons = view.all(why, QStringLiteral("reasonText"));
  ASSERT_EQ(reasons.size(), 2u);
  EXPECT_EQ(reasons[1]->property("text").toString(), QStringLiteral("<b>Wakes</b> 312 times a second."));
  EXPECT_EQ(reasons[1]->property("textFormat").toInt(), Qt::PlainText);
  QStringList shares;
  // Each score is divided by the total of 46 and rounded: 28 gives 60.9, so 61; 12 gives 26.1, so
  // 26; 6 gives 13.0.
  for (QQuickItem* share : view.all(why, QStringLiteral("contributorShare"))) shares.push_back(share->property("text").toString());
  EXPECT_EQ(shares, (QStringList{"61% of score", "26% of score", "13% of score"}));
  const auto bars = view.all(why, QStringLiteral("contributorBar"));
  ASSERT_EQ(bars.size(), 3u);
  // The bar is measured against its parent, the full track, with half a pixel allowed for
  // rounding. The width is a floating-point number and is multiplied first, so 28 / 46 is never
  // computed as an integer division, which would give 0.
  EXPECT_NEAR(bars[0]->width(), bars[0]->parentItem()->width() * 28 / 46, 0.5);

  QQuickItem* first = view.named("recommendation-0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(view.text(first, "recommendationTitle"), QStringLiteral("<img src=x> Close the video tab"));
  EXPECT_EQ(findNamed(first, QStringLiteral("recommendationTitle"))->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_FALSE(findNamed(view.named("recommendation-1"), QStringLiteral("recommendationAction"))->isVisible())
      << "\"kill\" is no process action";
  EXPECT_GE(summaryViewGlyphs(view.window->contentItem()), 2) << "the caveat's scope and the button's symbol";

  // Tab to the card's button; Space hands the pane a preview of terminate for the pid.
  QQuickItem* action = findNamed(first, QStringLiteral("recommendationAction"));
  EXPECT_EQ(action->property("text").toString(), QStringLiteral("Terminate: renderer"));
  // Space goes to whichever item has the focus, so the presses below mean something only if this
  // holds. Scrolling afterwards moves the content, not the focus, and the second press reaches the
  // same button.
  ASSERT_TRUE(view.tabTo(action));
  view.scrollTo(first);
  view.harness.screenshot(view.window, "entity-summary-browser-why");
  QTest::keyClick(view.window, Qt::Key_Space);
  ASSERT_TRUE(view.pane.localOperatorRequest());
  EXPECT_EQ(view.pane.localOperatorRequest()->pid, 4243u);
  EXPECT_EQ(view.pane.effectiveOperatorRequestData().value(QStringLiteral("operation")),
            QStringLiteral("previewAction:terminate"));
  // Copied before the second press, since the pane then holds the newer request in place of this
  // one.
  const auto firstId = view.pane.localOperatorRequest()->id;
  QTest::keyClick(view.window, Qt::Key_Space);
  EXPECT_NE(view.pane.localOperatorRequest()->id, firstId) << "a second press, a second request";
  // Work that the presses caused may still be held back by the rig. It has to run before the
  // engine's calls are read, or the loop would look at an incomplete list.
  view.held.held.runAll();
  // The operator panel may preview the request; nothing is executed from a card.
  for (const auto& call : view.held.engine().callsOf("processActionJson")) {
    EXPECT_TRUE(std::get<bool>(call.arguments.at(2))) << "only dry runs from a card";
  }
  view.scrollTo(view.named("block-attributionCaveats"));
  view.harness.screenshot(view.window, "entity-summary-browser-caveats");
}

TEST(EntitySummarySectionsView, TheBrowsersComponentCards) {
  // This host has no scroll area, so the window is made 1400 high to hold both cards; scrollTo
  // cannot be used with it.
  SummaryView view(summaryBrowser(), kComponentCardsHost, {392, 1400});
  ASSERT_NE(view.window, nullptr);
  QQuickItem* process = view.named("componentCard-0");
  QQuickItem* tab = view.named("componentCard-1");
  ASSERT_TRUE(process != nullptr && tab != nullptr);
  EXPECT_EQ(view.text(process, "componentCpu"), QStringLiteral("4.2% CPU"));
  QQuickItem* command = findNamed(process, QStringLiteral("fact-Command"));
  ASSERT_NE(command, nullptr);
  QQuickItem* value = findNamed(command, QStringLiteral("factValue"));
  EXPECT_EQ(value->property("text").toString(),
            QStringLiteral("/usr/lib/chromium/chromium <img src=x> --enable-features=<b>bold</b>"));
  EXPECT_EQ(value->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_TRUE(value->property("readOnly").toBool());
  EXPECT_EQ(view.text(findNamed(process, QStringLiteral("fact-PID")), "factValue"), QStringLiteral("4200"));
  EXPECT_EQ(view.text(findNamed(tab, QStringLiteral("fact-URL")), "factValue"),
            QStringLiteral("https://meet.example.org/<a href=x>join</a>"))
      << "the URL is text, never a link";
  QStringList metrics;
  // mid(16) drops "componentMetric-", leaving the metric's own name. The names are listed from top
  // to bottom.
  for (QQuickItem* card : view.all(tab, QStringLiteral("componentMetric-"))) metrics.push_back(card->objectName().mid(16));
  EXPECT_EQ(metrics, (QStringList{"Resident", "CPU", "Network"}));
  view.harness.screenshot(view.window, "entity-summary-component-cards");

  // A new snapshot that moves the tab's CPU and its DOM count: the texts change in place.
  // The cards, their metric cards and their selectable facts stay, and so does a selection.
  const QPointer<QQuickItem> card = tab;
  // A QPointer becomes null when its item is destroyed. If the update rebuilt the cards, the
  // assertion below would fail cleanly instead of following a dangling pointer.
  const QPointer<QQuickItem> cpuMetric = findNamed(tab, QStringLiteral("componentMetric-CPU"));
  const QPointer<QQuickItem> url = findNamed(findNamed(tab, QStringLiteral("fact-URL")), QStringLiteral("factValue"));
  ASSERT_TRUE(cpuMetric && url);
  // Selects the first five characters, "https". A text field that was recreated, or whose
  // unchanged text was assigned in a way that resets it, would lose this selection.
  QMetaObject::invokeMethod(url, "select", Q_ARG(int, 0), Q_ARG(int, 5));
  auto entity = summaryBrowser();
  entity.components[1].cpu_percent = 31.5f;
  entity.components[1].adapter_context->dom_nodes = 6100;
  // The number of components stays at two, so the host's Repeater, whose model is that count,
  // keeps its delegates and only the card bindings are evaluated again.
  view.pane.setInputs(entity, std::nullopt, std::nullopt);
  view.settle();
  ASSERT_TRUE(card && url) << "the card and its facts stay";
  // Compares identity, not content: the lookup by name must find the very item from before the
  // update, not a new one with the same name.
  EXPECT_EQ(view.named("componentCard-1"), card.data());
  EXPECT_EQ(findNamed(tab, QStringLiteral("componentMetric-CPU")), cpuMetric.data());
  EXPECT_EQ(findNamed(findNamed(tab, QStringLiteral("fact-URL")), QStringLiteral("factValue")), url.data());
  EXPECT_EQ(url->property("selectedText").toString(), QStringLiteral("https")) << "the selection stays";
  EXPECT_EQ(view.text(card, "componentCpu"), QStringLiteral("31.5% CPU"));
  // Only the node count changed, from 5400 to 6100; the documents and frames must come through as
  // they were.
  EXPECT_EQ(view.text(findNamed(card, QStringLiteral("fact-DOM Footprint")), "factValue"),
            QStringLiteral("6100 nodes \u00b7 3 docs \u00b7 2 frames"));
}

TEST(EntitySummarySectionsView, AnAgentWithTwoSessionsAndACost) {
  SummaryView view(summaryAgent(), kEntitySectionsPaneHost);
  ASSERT_NE(view.window, nullptr);
  EXPECT_EQ(view.all(view.named("detailHero"), QStringLiteral("heroCard-")).size(), 7u);
  EXPECT_EQ(view.blocks(), (QStringList{"memorySemantics", "energyTranslation", "aiCostSummary", "aiAgentSession",
                                        "whatHalvernSees"}));
  EXPECT_EQ(view.text(view.named("row-Total tokens"), "rowValue"), QStringLiteral("206500"));
  EXPECT_EQ(view.text(view.named("row-Estimated cost"), "rowValue"), QStringLiteral("$3.42"));
  QQuickItem* box = view.named("block-aiAgentSession");
  const auto sessions = view.all(box, QStringLiteral("sessionTitle"));
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[1]->property("text").toString(), QStringLiteral("claude · docs"));
  // Both sessions carry the same version, channel and hash, so it does not matter which of the two
  // texts the lookup finds.
  EXPECT_EQ(view.text(box, "sessionBuild"), QStringLiteral("Tarnel build: v1.4.0 · beta · #0123456"));
  view.scrollTo(view.named("block-aiCostSummary"));
  view.harness.screenshot(view.window, "entity-summary-agent-sessions");

  QQuickItem* stop = view.named("stopSession");
  QQuickItem* force = view.named("forceStopSession");
  // Only the first button is searched for with repeated Tabs. The force button must then be
  // exactly one Tab further, which fixes the order of the two in the focus chain.
  ASSERT_TRUE(view.tabTo(stop));
  QTest::keyClick(view.window, Qt::Key_Space);
  QTest::keyClick(view.window, Qt::Key_Tab);
  ASSERT_TRUE(force->hasActiveFocus());
  QTest::keyClick(view.window, Qt::Key_Space);
  // The calls are in the order of the presses: the plain stop passes false as its second argument,
  // the forced one true. Neither press asks for a confirmation in between.
  const auto stops = view.held.engine().callsOf("stopAgentSession");
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(std::get<std::string>(stops[0].arguments.at(0)), "abc");
  EXPECT_FALSE(std::get<bool>(stops[0].arguments.at(1)));
  EXPECT_TRUE(std::get<bool>(stops[1].arguments.at(1)));
  view.harness.screenshot(view.window, "entity-summary-agent-stop-focus");

  // Without a live session the block leaves the pane altogether.
  auto quiet = summaryAgent();
  // Removes the live marker and the session id together but keeps the cost, so the cost block must
  // stay while the session block goes.
  quiet.badges = {"running"};
  view.pane.setInputs(quiet, std::nullopt, std::nullopt);
  view.settle();
  EXPECT_EQ(view.blocks(), (QStringList{"memorySemantics", "energyTranslation", "aiCostSummary", "whatHalvernSees"}));
}

TEST(EntitySummarySectionsView, ADaemonWithoutAFootprint) {
  SummaryView view(summaryDaemon(), kEntitySectionsPaneHost);
  ASSERT_NE(view.window, nullptr);
  const auto cards = view.all(view.named("detailHero"), QStringLiteral("heroCard-"));
  // Without a footprint there is no Charged Memory card: Disk Activity moves up to index 3 and the
  // wakeups card to index 6.
  ASSERT_EQ(cards.size(), 7u);
  EXPECT_EQ(cards[3]->objectName(), QStringLiteral("heroCard-Disk Activity"));
  EXPECT_EQ(view.text(cards[6], "cardValue"), QStringLiteral("99.9/s"));
  EXPECT_EQ(view.text(view.named("block-memorySemantics"), "memoryCaption"),
            QStringLiteral("Resident is available. Footprint is unavailable for this sample."));
  EXPECT_EQ(view.text(view.named("block-energyTranslation"), "energyCaption"),
            QStringLiteral("No per-process energy reported. Linux keeps no per-process energy counter that Halvern can read."));
  view.harness.screenshot(view.window, "entity-summary-daemon-hero");
  view.scrollTo(view.named("block-memorySemantics"));
  view.harness.screenshot(view.window, "entity-summary-daemon-summary");
  view.pane.selectSection(QStringLiteral("why"));
  view.settle();
  // With no reasons, recommendations or notes in the fixture, each of the three blocks must show
  // its placeholder instead of an empty space.
  EXPECT_TRUE(view.named("noReason")->isVisible());
  EXPECT_TRUE(view.named("noRecommendation")->isVisible());
  EXPECT_TRUE(view.named("noCaveat")->isVisible());
  view.scrollTo(view.named("block-whyItMatters"));
  view.harness.screenshot(view.window, "entity-summary-daemon-why");
}

}  // namespace
}  // namespace halvern_ui::testing
