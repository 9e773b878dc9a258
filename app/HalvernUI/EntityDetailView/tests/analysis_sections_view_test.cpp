// The fact sheet, anomaly explanation, process-tree, deep analysis and components blocks
// in the real pane, offscreen over the real application state and the fake engine whose
// steps the test runs: each block idle, loading, with a report and with an error; outside
// texts read literally; Tab reaches the three capture buttons and Space starts one, once.
// Light and dark screenshots at the side panel's minimum width.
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

// The window title and one badge contain markup, so a text item that interprets tags would show
// them wrongly, and "running" appears twice to prove that equal badges are not merged. The process
// count stays 2 even without components, so a block that shows its empty panel must go by the
// component list.
EntitySnapshot analysedEntity(bool withComponents) {
  EntitySnapshot entity;
  entity.entity_id = "entity-0";
  entity.display_name = "indexer";
  entity.entity_kind = halvern_bindings::EntityKind::Daemon;
  entity.primary_provenance = halvern_bindings::ProvenanceSnapshot{
      halvern_bindings::ProvenanceKind::ServiceManager, "", "systemd unit", halvern_bindings::AttributionConfidence::High};
  entity.executable_path = "/usr/libexec/indexer";
  entity.active_window_title = "<b>x</b> window";
  entity.metrics.wakeups_per_second = 99.9f;
  entity.metrics.network_receive_bps = 4096;
  entity.metrics.process_count = 2;
  entity.badges = {"running", "<b>x</b>", "running"};
  if (withComponents) {
    ComponentSnapshot process;
    process.kind = ComponentKind::Process;
    process.title = "indexer";
    process.process_id = 4300;
    process.executable_path = "/usr/libexec/indexer";
    process.cpu_percent = 3.5f;
    process.memory_bytes = 64ull << 20;
    // The worker starts as a full copy, so both cards have the same path, 3.5% CPU and 64 MB until
    // a test changes them. Only the title, the process id and the parent line differ.
    ComponentSnapshot worker = process;
    worker.title = "indexer-worker";
    worker.process_id = 4301;
    worker.parent_summary = "indexer (pid 4300)";
    entity.components = {process, worker};
  }
  return entity;
}

// The harness is declared after the pane and so is destroyed before it, which keeps the pane alive
// for as long as the loaded items may read it. The window is null if loading failed, so each test
// checks it before anything else.
struct AnalysisView {
  HeldStateRig held;
  EntityDetailViewModel pane{held.state(), nullptr, &held.rig.clock};
  ViewHarness harness;
  QQuickWindow* window = nullptr;

  // The entity takes the first place in the snapshot before the pane gets it, so the state and the
  // pane describe the same entity. Loads by id and the live tree then agree with what the pane
  // shows.
  explicit AnalysisView(const EntitySnapshot& entity, QSize size = {392, 720}) {
    auto snapshot = snapshotOf(9, kNowMillis);
    snapshot.entities.front() = entity;
    held.engine().publish(snapshot);
    held.state().refresh(true);
    pane.setInputs(entity, std::nullopt, std::nullopt);
    window = harness.loadItem(kEntitySectionsPaneHost, size);
    if (window == nullptr) return;
    // The host is the window's first child item. It gets its pane only now, so it has to load
    // without one. The value is wrapped as a plain QObject pointer for the property.
    window->contentItem()->childItems().front()->setProperty("pane", QVariant::fromValue<QObject*>(&pane));
    settle();
  }
  // Waits for the slow motion's length plus 100 ms while events keep running, so that animations
  // of up to that length are over before a test reads positions or takes a screenshot.
  void settle() {
    QTest::qWait(HalvernDesign::motionSlow() + 100);
    harness.settle(window);
  }
  void answer(const char* method, JsonQueryResult result) { held.engine().answers.reports[method] = std::move(result); }
  // Opening a section can start the pane's own load, which stays held until runAll. Tests use this
  // gap to look at the loading or idle state, and set the answers they need beforehand.
  void section(const char* raw) {
    pane.selectSection(QString::fromLatin1(raw));
    settle();
  }
  // The held steps change the models, and the items follow later, so the view must settle before
  // it is read.
  void runAll() {
    held.held.runAll();
    settle();
  }
  QQuickItem* named(const char* name) { return findNamed(window->contentItem(), QString::fromLatin1(name)); }
  // Collects the items whose object name starts with the prefix, from top to bottom of the scene.
  // isVisible() is false under a hidden parent too, so nothing from a hidden block is counted.
  // Keep the hyphen in the prefix: "badge-" finds the capsules, while "badge" alone would also
  // match the "badgeText" inside each one.
  std::vector<QQuickItem*> all(QQuickItem* root, const QString& prefix) {
    std::vector<QQuickItem*> out;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (item->objectName().startsWith(prefix) && item->isVisible()) out.push_back(item);
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    std::ranges::sort(out, {}, [](QQuickItem* item) { return item->mapToScene({0, 0}).y(); });
    return out;
  }
  QString text(QQuickItem* root, const char* name) {
    QQuickItem* item = findNamed(root, QString::fromLatin1(name));
    return item != nullptr ? item->property("text").toString() : QStringLiteral("<none>");
  }
  // A missing item counts as not shown, so a check that something is absent holds whether the
  // block hides the item or does not create it.
  bool shows(QQuickItem* root, const char* name) {
    QQuickItem* item = findNamed(root, QString::fromLatin1(name));
    return item != nullptr && item->isVisible();
  }
  // The scroll view's content item is the flickable, and the flickable's own content item is what
  // moves. Mapping to the latter gives a position that does not depend on how far the pane is
  // already scrolled. An item at 300 sets contentY to 292, leaving 8 above it; one at 5 sets 0,
  // not -3.
  void scrollTo(QQuickItem* item) {
    QQuickItem* scroll = named("detailScroll");
    auto* flick = scroll->property("contentItem").value<QQuickItem*>();
    const double top = item->mapToItem(flick->property("contentItem").value<QQuickItem*>(), {0, 0}).y();
    flick->setProperty("contentY", std::max(0.0, top - 8));
    settle();
  }
  // Presses Tab until the item has the focus, or not at all if it has it already. The limit keeps
  // an item that Tab cannot reach from looping forever; the result is then false.
  bool tabTo(QQuickItem* item, int limit = 60) {
    for (int i = 0; i < limit && !item->hasActiveFocus(); ++i) QTest::keyClick(window, Qt::Key_Tab);
    return item->hasActiveFocus();
  }
  // Scrolls first, because a block further down the pane would otherwise lie outside the picture.
  void shoot(QQuickItem* block, const char* name) {
    scrollTo(block);
    harness.screenshot(window, name);
  }
};

// The text alone proves little, since the property returns the same string whether or not its tags
// are interpreted; the format is what makes them appear literally. The ASSERT ends only this
// helper, so the calling test goes on after a missing item.
void expectPlain(QQuickItem* item, const QString& text) {
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->property("text").toString(), text);
  EXPECT_EQ(item->property("textFormat").toInt(), Qt::PlainText);
}

// The code point is looked up in the symbol font itself. If the font lacked it, Qt could draw a
// substitute from another font or an empty box, with no error to notice.
TEST(EntityAnalysisSectionsView, TheNoComponentsSymbolIsInTheIconFont) {
  const auto glyph = symbolGlyph("square.stack.3d.forward.dottedline");
  ASSERT_TRUE(glyph);
  EXPECT_TRUE(QFontMetrics(QFont(HalvernDesign::symbolFamily())).inFontUcs4(glyph->codePoint)) << glyph->fontName;
}

// The tag rows at a few widths, each on its own.
constexpr const char* kBadgeRowsHost = R"(
import QtQuick
import Halvern.EntityDetailView

Item {
    Repeater {
        model: [0, 119, 120, 247, 248, 376]
        delegate: FlowBadgeRow {
            required property var modelData
            objectName: "badgeRow-" + modelData
            width: modelData
            badges: ["running", "io", "gpu", "net"]
        }
    }
}
)";

// Two columns need 2 * 120 + 8 = 248 and three need 3 * 120 + 2 * 8 = 376, so 247 still gives one.
// Widths 0 and 119 are too narrow even for a single column and get one all the same.
TEST(EntityAnalysisSectionsView, TheTagRowsColumnsByWidth) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(kBadgeRowsHost, {420, 200});
  ASSERT_NE(window, nullptr);
  // Columns of at least 120, 8 apart.
  const std::pair<int, int> cases[] = {{0, 1}, {119, 1}, {120, 1}, {247, 1}, {248, 2}, {376, 3}};
  for (const auto& [width, columns] : cases) {
    // The host names each row after its width, so a width added to the cases must also be added to
    // the model in the host's text.
    QQuickItem* row = findNamed(window->contentItem(), QStringLiteral("badgeRow-%1").arg(width));
    ASSERT_NE(row, nullptr) << width;
    EXPECT_EQ(row->property("columns").toInt(), columns) << width;
  }
}

TEST(EntityAnalysisSectionsView, WhatHalvernSeesWithItsTags) {
  AnalysisView view(analysedEntity(true));
  ASSERT_NE(view.window, nullptr);
  QQuickItem* box = view.named("block-whatHalvernSees");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(view.text(view.named("row-Attribution rule"), "rowValue"), QStringLiteral("systemd unit"));
  EXPECT_EQ(view.text(view.named("row-Wakeups"), "rowValue"), QStringLiteral("99.9/s"));
  expectPlain(findNamed(view.named("row-Active window"), QStringLiteral("rowValue")), QStringLiteral("<b>x</b> window"));
  // Three capsules for two different texts: the repeated "running" must keep a capsule of its own.
  const auto badges = view.all(box, QStringLiteral("badge-"));
  ASSERT_EQ(badges.size(), 3u) << "a repeated badge shows twice";
  expectPlain(findNamed(badges[1], QStringLiteral("badgeText")), QStringLiteral("<b>x</b>"));
  // The expected width is read from the tag row, not written out here, so the check holds at other
  // pane widths too.
  const double columnWidth = findNamed(box, QStringLiteral("tags"))->property("columnWidth").toDouble();
  for (QQuickItem* badge : badges) EXPECT_DOUBLE_EQ(badge->width(), columnWidth) << "each capsule fills its cell";
  view.shoot(box, "entity-analysis-what-halvern-sees");
}

TEST(EntityAnalysisSectionsView, TheAnomalyBlockInEachState) {
  AnalysisView view(analysedEntity(true));
  ASSERT_NE(view.window, nullptr);
  AnomalyExplanationReport report;
  report.entityId = "entity-0";
  report.summary = "<b>x</b> CPU doubled after the update.";
  // The shown change is the given delta to one decimal with its sign: 5.04 becomes +5.0 and -0.04
  // becomes -0.0. The second driver's other two figures are both 0, so its minus can only come
  // from the delta. The name cpu_percent is shown as "Cpu Percent".
  report.drivers = {{"cpu_percent", 4, 9, 5.04, "CPU rose from 4% to 9%."}, {"gpu", 0, 0, -0.04, "Flat."}};
  // Five events go in and the block shows three, so the limit is reached.
  for (int i = 0; i < 5; ++i) {
    report.supportingEvents.push_back({kNowMillis, "warn", "timeline", std::nullopt, "Event " + std::to_string(i),
                                       "<i>detail</i>"});
  }
  view.answer("explainAnomaliesJson", {"[" + documentOf(report) + "]", std::nullopt});
  view.section("why");
  // Looked up once and used through all four states: the block itself has to stay while its
  // contents change.
  QQuickItem* box = view.named("block-anomalyExplanation");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(view.shows(box, "anomalyLoading")) << "the pane's load is under way";
  view.shoot(box, "entity-analysis-anomaly-loading");
  view.runAll();
  EXPECT_FALSE(view.shows(box, "anomalyLoading"));
  expectPlain(findNamed(box, QStringLiteral("anomalySummary")), QStringLiteral("<b>x</b> CPU doubled after the update."));
  EXPECT_EQ(view.text(findNamed(box, QStringLiteral("driver-0")), "driverName"), QStringLiteral("Cpu Percent"));
  EXPECT_EQ(view.text(findNamed(box, QStringLiteral("driver-0")), "driverDelta"), QStringLiteral("+5.0"));
  EXPECT_EQ(view.text(findNamed(box, QStringLiteral("driver-1")), "driverDelta"), QStringLiteral("-0.0"));
  EXPECT_EQ(view.all(box, QStringLiteral("event-")).size(), 3u);
  expectPlain(findNamed(findNamed(box, QStringLiteral("event-0")), QStringLiteral("eventDetail")),
              QStringLiteral("<i>detail</i>"));
  view.shoot(box, "entity-analysis-anomaly-report");

  // A stored report would beat this error, so the error can show only if a failed reload also
  // drops the report from the load before.
  view.answer("explainAnomaliesJson", errorAnswer("The anomaly engine is <b>busy</b>."));
  view.held.state().loadEntityStaticAnalysis("entity-0", true);
  view.runAll();
  EXPECT_TRUE(view.shows(box, "anomalyError"));
  expectPlain(findNamed(box, QStringLiteral("anomalyError")), QStringLiteral("The anomaly engine is <b>busy</b>."));
  view.shoot(box, "entity-analysis-anomaly-error");

  // An empty list is a successful answer with nothing in it. It must clear the error from the last
  // load and show the empty text.
  view.answer("explainAnomaliesJson", {"[]", std::nullopt});
  view.held.state().loadEntityStaticAnalysis("entity-0", true);
  view.runAll();
  EXPECT_TRUE(view.shows(box, "anomalyEmpty"));
  view.shoot(box, "entity-analysis-anomaly-empty");
}

TEST(EntityAnalysisSectionsView, TheProcessTreeBlockAboveTheLiveTree) {
  AnalysisView view(analysedEntity(true), {392, 900});
  ASSERT_NE(view.window, nullptr);
  EntityProcessTreeReportModel report;
  // The expanded count is left unset, and the capsule is still expected, reading "0 expanded".
  report.groupedProcessCount = 12;
  report.groupingReasons = {"same parent", "<b>x</b> cgroup"};
  // Seven roots go in and four cards are expected. Only the first root has badges, so the other
  // cards must leave that line out.
  for (int i = 0; i < 7; ++i) {
    report.roots.push_back({.title = "root " + std::to_string(i), .subtreeCpuPercent = 2.5f,
                            .subtreeMemoryBytes = 8ull << 20, .subtreeProcessCount = 2,
                            .badges = i == 0 ? std::vector<std::string>{"<b>hot</b>", "io"} : std::vector<std::string>{}});
  }
  view.answer("entityProcessTreeJson", answerOf(report));
  view.section("processes");
  QQuickItem* box = view.named("block-processTree");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(view.shows(box, "treePlaceholder")) << "no loading state: the placeholder stays";
  EXPECT_TRUE(view.shows(box, "processTreeView"));
  view.shoot(box, "entity-analysis-tree-idle");
  view.runAll();
  EXPECT_EQ(view.text(findNamed(box, QStringLiteral("groupedCapsule")), "capsuleText"), QStringLiteral("12 grouped"));
  EXPECT_EQ(view.text(findNamed(box, QStringLiteral("expandedCapsule")), "capsuleText"), QStringLiteral("0 expanded"));
  expectPlain(findNamed(box, QStringLiteral("treeReasons")), QStringLiteral("same parent \u00b7 <b>x</b> cgroup"));
  // The cards come sorted from top to bottom, so the first one is root 0, the one with the badges.
  const auto roots = view.all(box, QStringLiteral("rootCard-"));
  ASSERT_EQ(roots.size(), 4u);
  expectPlain(findNamed(roots[0], QStringLiteral("rootBadges")), QStringLiteral("<b>hot</b> \u00b7 io"));
  EXPECT_FALSE(view.shows(roots[1], "rootBadges"));
  EXPECT_TRUE(view.shows(box, "processTreeView")) << "the live tree stays below";
  view.shoot(box, "entity-analysis-tree-report");

  // The failed reload replaces the report with its error. The live tree does not depend on that
  // report and must stay in view.
  view.answer("entityProcessTreeJson", errorAnswer("Process-tree analysis is unavailable for this entity."));
  view.held.state().loadEntityStaticAnalysis("entity-0", true);
  view.runAll();
  EXPECT_TRUE(view.shows(box, "treeError"));
  EXPECT_TRUE(view.shows(box, "processTreeView"));
  view.shoot(box, "entity-analysis-tree-error");
}

TEST(EntityAnalysisSectionsView, AnEntityWithoutComponents) {
  auto entity = analysedEntity(false);
  entity.badges.clear();
  AnalysisView view(entity);
  ASSERT_NE(view.window, nullptr);
  EXPECT_FALSE(view.shows(view.named("block-whatHalvernSees"), "tagsHeading")) << "no badges, no tags";
  EXPECT_FALSE(view.shows(view.named("block-whatHalvernSees"), "tags"));
  // The report and the live tree are decided separately: a report arrives for an entity without
  // components, so the counts show above the panel that says there is no tree.
  EntityProcessTreeReportModel report;
  report.groupedProcessCount = 1;
  view.answer("entityProcessTreeJson", answerOf(report));
  view.section("processes");
  view.runAll();
  QQuickItem* box = view.named("block-processTree");
  EXPECT_TRUE(view.shows(box, "treeReport")) << "the report shows without components";
  EXPECT_TRUE(view.shows(box, "noProcessTree"));
  EXPECT_FALSE(view.shows(box, "processTreeView"));
  view.shoot(box, "entity-analysis-tree-no-components");
  view.section("components");
  QQuickItem* components = view.named("block-components");
  ASSERT_NE(components, nullptr);
  EXPECT_TRUE(view.shows(components, "noComponents"));
  EXPECT_TRUE(view.all(components, QStringLiteral("componentCard-")).empty());
  view.shoot(components, "entity-analysis-components-none");
}

TEST(EntityAnalysisSectionsView, TheComponentsBlock) {
  AnalysisView view(analysedEntity(true), {392, 900});
  ASSERT_NE(view.window, nullptr);
  view.section("components");
  QQuickItem* box = view.named("block-components");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(view.all(box, QStringLiteral("componentCard-")).size(), 2u);
  EXPECT_FALSE(view.shows(box, "noComponents"));
  view.shoot(box, "entity-analysis-components");

  // A new snapshot that only moves the worker's CPU and memory: the same cards, the same
  // metric cards (no second draw-in), the new figures.
  const QPointer<QQuickItem> worker = view.named("componentCard-1");
  // A QPointer turns null when its item is destroyed, so a card that was rebuilt shows up as a
  // failed check and not as a read through a dangling pointer. The address comparisons below also
  // catch a new item put in place while the old one is still alive.
  const QPointer<QQuickItem> cpuMetric = findNamed(worker, QStringLiteral("componentMetric-CPU"));
  const QPointer<QQuickItem> pidFact = findNamed(worker, QStringLiteral("fact-PID"));
  ASSERT_TRUE(worker && cpuMetric && pidFact);
  // Built afresh with the same values, so only the worker's CPU and memory differ from what the
  // pane already shows.
  auto entity = analysedEntity(true);
  entity.components[1].cpu_percent = 12.4f;
  entity.components[1].memory_bytes = 80ull << 20;
  view.pane.setInputs(entity, std::nullopt, std::nullopt);
  view.settle();
  ASSERT_TRUE(worker) << "the card stays";
  EXPECT_EQ(view.named("componentCard-1"), worker.data());
  EXPECT_EQ(findNamed(worker, QStringLiteral("componentMetric-CPU")), cpuMetric.data());
  EXPECT_EQ(findNamed(worker, QStringLiteral("fact-PID")), pidFact.data());
  EXPECT_EQ(view.text(worker, "componentCpu"), QStringLiteral("12.4% CPU"));
  int own = 0;
  // Looks among the direct QObject children of each item, because models are not visual items and
  // childItems() does not list them. A block that created a model for itself, in place of reading
  // the pane's, would be counted here.
  const std::function<void(QQuickItem*)> count = [&](QQuickItem* item) {
    own += static_cast<int>(item->findChildren<EntitySummarySectionsModel*>(Qt::FindDirectChildrenOnly).size() +
                            item->findChildren<EntityAnalysisSectionsModel*>(Qt::FindDirectChildrenOnly).size());
    for (QQuickItem* child : item->childItems()) count(child);
  };
  count(view.window->contentItem());
  EXPECT_EQ(own, 0) << "the block reads the pane's own models";
}

TEST(EntityAnalysisSectionsView, DeepAnalysisCardsFromTheirButtons) {
  AnalysisView view(analysedEntity(true), {392, 1000});
  ASSERT_NE(view.window, nullptr);
  view.section("analysis");
  // Finishes whatever opening the section has queued, so that the steps held from here on are the
  // captures.
  view.runAll();
  QQuickItem* box = view.named("block-deepAnalysis");
  ASSERT_NE(box, nullptr);
  QQuickItem* memory = findNamed(box, QStringLiteral("memoryCard"));
  QQuickItem* profile = findNamed(box, QStringLiteral("profileCard"));
  QQuickItem* wakeups = findNamed(box, QStringLiteral("wakeupCard"));
  ASSERT_TRUE(memory != nullptr && profile != nullptr && wakeups != nullptr);
  EXPECT_EQ(view.text(memory, "cardButton"), QStringLiteral("Capture smaps breakdown"));
  EXPECT_EQ(view.text(profile, "cardButton"), QStringLiteral("Run 5s sample"));
  EXPECT_EQ(view.text(wakeups, "cardButton"), QStringLiteral("Sample wakeups"));
  EXPECT_FALSE(view.shows(memory, "cardContent"));
  view.shoot(box, "entity-analysis-deep-idle");

  // The shifts turn megabytes into bytes: 96 and 128 give the resident and footprint figures in
  // the summary, and the two process ids give its "2 processes".
  EntityMemoryBreakdownReportModel breakdown{.entityId = "entity-0", .processIds = {4300, 4301},
                                             .residentBytes = 96ull << 20, .physicalFootprintBytes = 128ull << 20,
                                             .memoryMetricNote = "Resident from /proc/<pid>/smaps."};
  // Sizes fall from 8 MB to 1 MB, so the region with markup in its name is both the first and the
  // largest. Eight go in and six are shown.
  for (int i = 0; i < 8; ++i) {
    breakdown.regions.push_back({.regionType = i == 0 ? "<b>x</b>" : "[anon " + std::to_string(i) + "]",
                                 .residentBytes = (8ull - i) << 20});
  }
  view.answer("memoryBreakdownJson", answerOf(breakdown));
  // The stack has four frames, of which the card shows the first three, so "_start" is left out.
  // The three caveats are joined into one line with spaces.
  WakeupAttributionReportModel attribution{.entityId = "entity-0", .dominantCause = "Timer wakeups in the main loop."};
  attribution.queueBreakdown = {{.threadLabel = "main", .queueLabel = "timer", .sampleCount = 40,
                                 .topFrames = {"epoll_wait", "g_main_loop_run", "main", "_start"},
                                 .classification = "timer"}};
  attribution.caveats = {"Sampled.", "Heuristic.", "Short window."};
  view.answer("wakeupAttributionJson", answerOf(attribution));
  // One capture fails while the other two succeed, so the test can see that an error stays within
  // its own card.
  view.answer("profileEntityJson", errorAnswer("Sampled profile could not be collected."));

  // Tab to the memory button; Space starts one capture, and the button is then disabled.
  QQuickItem* memoryButton = findNamed(memory, QStringLiteral("cardButton"));
  ASSERT_TRUE(view.tabTo(memoryButton));
  QTest::keyClick(view.window, Qt::Key_Space);
  view.settle();
  // The button is disabled from the press on, although the engine has not been called yet. The
  // profile button beside it must stay enabled, since each kind runs on its own.
  EXPECT_FALSE(memoryButton->isEnabled());
  EXPECT_TRUE(findNamed(profile, QStringLiteral("cardButton"))->isEnabled());
  EXPECT_EQ(view.held.engine().callsOf("memoryBreakdownJson").size(), 0u) << "the capture runs at a later turn";
  // A press that still reaches the card while it runs starts nothing.
  QMetaObject::invokeMethod(memory, "triggered");
  // The press on the memory button left the focus on a button that is now disabled, and Tab still
  // has to lead on from there.
  ASSERT_TRUE(view.tabTo(findNamed(profile, QStringLiteral("cardButton")))) << "Tab reaches the next button";
  QTest::keyClick(view.window, Qt::Key_Space);
  ASSERT_TRUE(view.tabTo(findNamed(wakeups, QStringLiteral("cardButton"))));
  QTest::keyClick(view.window, Qt::Key_Space);
  view.settle();
  EXPECT_TRUE(view.shows(memory, "cardLoading"));
  view.shoot(box, "entity-analysis-deep-loading");
  // The three captures are all held at this point and run together. The extra trigger sent to the
  // memory card must have added no step, which the count of one call confirms.
  view.runAll();
  EXPECT_EQ(view.held.engine().callsOf("memoryBreakdownJson").size(), 1u) << "a press while loading starts nothing";
  EXPECT_EQ(view.held.engine().callsOf("profileEntityJson").size(), 1u);
  EXPECT_EQ(view.held.engine().callsOf("wakeupAttributionJson").size(), 1u);

  // With a footprint in the report, the summary names it between the resident size and the process
  // count.
  EXPECT_EQ(view.text(memory, "memorySummary"), QStringLiteral("Resident 96 MB \u00b7 footprint 128 MB across 2 processes."));
  const auto regions = view.all(memory, QStringLiteral("region-"));
  ASSERT_EQ(regions.size(), 6u);
  expectPlain(findNamed(regions[0], QStringLiteral("regionType")), QStringLiteral("<b>x</b>"));
  // The error takes the place of the card's content, so the two are never shown together here.
  EXPECT_TRUE(view.shows(profile, "cardError"));
  EXPECT_FALSE(view.shows(profile, "cardContent"));
  EXPECT_EQ(view.text(wakeups, "wakeupCaveats"), QStringLiteral("Sampled. Heuristic. Short window."));
  QQuickItem* stack = findNamed(wakeups, QStringLiteral("stack-0"));
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(view.text(stack, "stackTitle"), QStringLiteral("timer"));
  EXPECT_EQ(view.text(stack, "stackFrames"), QStringLiteral("epoll_wait \u2192 g_main_loop_run \u2192 main"));
  view.shoot(memory, "entity-analysis-deep-memory");
  view.shoot(profile, "entity-analysis-deep-results");
}

}  // namespace
}  // namespace halvern_ui::testing
