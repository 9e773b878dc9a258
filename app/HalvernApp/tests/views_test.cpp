// The views load without a warning, read outside texts literally and leave light and dark
// screenshots: the main window at its smallest size (the Monitor tab's cards clear of its
// list in every placement), no control over another at both window sizes (the cards'
// sparklines and pins, the comparison's pickers, the Agents prompt), no text of any view
// cut with room to spare at both sizes, the shared visuals, the popup; and every view's
// texts true on a machine where nothing was granted.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <functional>

#include "halvern/mcp/testing/mac_terms.h"
#include "halvern/ui/compacthud/compact_hud_panel.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/settings/choice_lists.h"
#include "halvern/ui/testing/elision.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/wait_until.h"
#include "shell_rig.h"

namespace halvern_app {
namespace {

using halvern_ui::settings_choices::MonitorMetricCardFocus;
using halvern_ui::settings_choices::MonitorMetricCardPlacement;
using halvern_ui::testing::SnapshotBuilder;
using halvern_ui::testing::ViewHarness;
using testing::ShellRig;

void collectItems(QQuickItem* item, const char* className, std::vector<QQuickItem*>& out) {
  if (item->inherits(className)) out.push_back(item);
  for (QQuickItem* child : item->childItems()) collectItems(child, className, out);
}

// Delegates have no QObject parent: the visual tree from the item (or the window's root).
std::vector<QQuickItem*> itemsOfClass(QObject* root, const char* className) {
  QQuickItem* item = qobject_cast<QQuickItem*>(root);
  if (auto* window = qobject_cast<QQuickWindow*>(root)) {
    item = window->contentItem();
    while (item->parentItem() != nullptr) item = item->parentItem();
  }
  std::vector<QQuickItem*> out;
  if (item != nullptr) collectItems(item, className, out);
  return out;
}

// The text items showing exactly text.
std::vector<QQuickItem*> textsReading(QObject* root, const QString& text) {
  std::vector<QQuickItem*> out;
  for (auto* item : itemsOfClass(root, "QQuickText")) {
    if (item->property("text").toString() == text) out.push_back(item);
  }
  return out;
}

TEST(ShellViews, MainWindowAtItsSmallestSize) {
  ShellRig rig(SnapshotBuilder(3).entity("firefox", "Firefox", 41.6f).build());
  ViewHarness harness(&rig.app->qmlEngine());
  rig.app->openMainWindow();
  QQuickWindow* window = rig.app->mainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->minimumSize(), QSize(1180, 760));
  window->resize(window->minimumSize());
  std::vector<QString> labels;
  for (auto* button : itemsOfClass(window, "QQuickTabButton")) {
    labels.push_back(button->property("text").toString());
  }
  EXPECT_EQ(labels, (std::vector<QString>{"Monitor", "Activity", "Agents", "System", "Settings"}));
  // "Check for Updates…" is off: Debian's packages update the program.
  EXPECT_FALSE(rig.app->updatesConfigured());
  // The Monitor tab is the list, with the snapshot's entity in it once grouped.
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !textsReading(window, "Firefox").empty(); }));
  harness.screenshot(window, "main-window");
}

QQuickItem* itemNamed(QObject* root, const QString& name) {
  for (auto* item : itemsOfClass(root, "QQuickItem")) {
    if (item->objectName() == name) return item;
  }
  return nullptr;
}

QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(item->boundingRect()); }

// The main window's smallest size leaves the list little height: the cards in each
// placement (and a pinned one) must stand clear of the header, the toolbar and the list,
// and the list's first row must show; so too on a wider window, where the grid has fewer
// rows.
TEST(ShellViews, MonitorCardsStayClearOfTheList) {
  struct Case {
    const char* name;  // of the screenshot too
    MonitorMetricCardPlacement placement;
    MonitorMetricCardFocus focus;
    std::size_t cards;
    QSize size;  // empty: the window's smallest
  };
  for (const Case c : {Case{"top", MonitorMetricCardPlacement::top, MonitorMetricCardFocus::all, 7, {}},
                       Case{"top-wide", MonitorMetricCardPlacement::top, MonitorMetricCardFocus::all, 7, {1640, 900}},
                       Case{"bottom", MonitorMetricCardPlacement::bottom, MonitorMetricCardFocus::all, 7, {}},
                       Case{"left", MonitorMetricCardPlacement::left, MonitorMetricCardFocus::all, 7, {}},
                       Case{"right", MonitorMetricCardPlacement::right, MonitorMetricCardFocus::all, 7, {}},
                       Case{"pinned", MonitorMetricCardPlacement::top, MonitorMetricCardFocus::cpu, 1, {}}}) {
    SCOPED_TRACE(c.name);
    ShellRig rig(SnapshotBuilder(3).entity("firefox", "Firefox", 41.6f).build());
    rig.app->settings().setMonitorMetricCardPlacement(c.placement);
    rig.app->settings().setMonitorMetricCardFocus(c.focus);
    ViewHarness harness(&rig.app->qmlEngine());
    rig.app->openMainWindow();
    QQuickWindow* window = rig.app->mainWindow();
    ASSERT_NE(window, nullptr);
    window->resize(c.size.isEmpty() ? window->minimumSize() : c.size);
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !textsReading(window, "Firefox").empty(); }));
    harness.settle(window);
    ASSERT_EQ(window->size(), c.size.isEmpty() ? window->minimumSize() : c.size);

    // Above or below the list every card shows whole; beside it they scroll in the rail,
    // and only the rail's part of them shows.
    const QRectF windowRect(QPointF(0, 0), window->size());
    const bool rail = c.placement == MonitorMetricCardPlacement::left || c.placement == MonitorMetricCardPlacement::right;
    const QRectF shownArea = rail ? sceneRect(itemNamed(window, "monitorMetricRail")) : windowRect;
    QRectF cards;
    std::size_t count = 0;
    for (auto* item : itemsOfClass(window, "QQuickItem")) {
      if (!item->objectName().startsWith("metricCard-") || !item->isVisible()) continue;
      if (!rail) {
        EXPECT_TRUE(windowRect.contains(sceneRect(item))) << item->objectName().toStdString() << " outside the window";
      }
      cards |= sceneRect(item) & shownArea;
      ++count;
    }
    ASSERT_EQ(count, c.cards);
    ASSERT_FALSE(cards.isEmpty());

    for (const char* name : {"monitorHeaderSlot", "monitorToolbar", "columnHeaders", "rankedList"}) {
      QQuickItem* item = itemNamed(window, name);
      ASSERT_NE(item, nullptr) << name;
      const QRectF rect = sceneRect(item);
      EXPECT_FALSE(rect.intersects(cards)) << name << " under the cards";
      EXPECT_TRUE(windowRect.contains(rect)) << name << " outside the window";
    }
    // The first row lies whole within the list's frame, the list within the window.
    auto* list = itemNamed(window, "rankedList");
    QQuickItem* first = nullptr;
    ASSERT_TRUE(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0)));
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->height(), 0);
    EXPECT_TRUE(sceneRect(list).contains(sceneRect(first)));
    harness.screenshot(window, std::string("main-window-cards-") + c.name);
  }
}

// Where a text item's lines are drawn, in the scene.
QRectF drawnText(const QQuickItem* text) {
  const double width = std::min(text->property("contentWidth").toDouble(), text->width());
  const double height = std::min(text->property("contentHeight").toDouble(), text->height());
  double x = 0;
  const int alignment = text->property("effectiveHorizontalAlignment").toInt();
  if ((alignment & Qt::AlignRight) != 0) x = text->width() - width;
  if ((alignment & Qt::AlignHCenter) != 0) x = (text->width() - width) / 2;
  double y = 0;
  const int vertical = text->property("verticalAlignment").toInt();
  if ((vertical & Qt::AlignBottom) != 0) y = text->height() - height;
  if ((vertical & Qt::AlignVCenter) != 0) y = (text->height() - height) / 2;
  return text->mapRectToScene(QRectF(x, y, width, height));
}

QQuickItem* namedIn(QQuickItem* root, const char* name) {
  return halvern_ui::testing::findNamed(root, QString::fromLatin1(name));
}

// The items named texts inside card lie clear of its sparkline, and show whole.
void expectSparklineClearOfTexts(QQuickItem* card, const std::vector<const char*>& texts, const std::string& where) {
  QQuickItem* sparkline = namedIn(card, "sparkline");
  ASSERT_NE(sparkline, nullptr) << where;
  const QRectF line = sceneRect(sparkline);
  EXPECT_GT(line.height(), 8) << where << ": the sparkline has no room";
  for (const char* name : texts) {
    QQuickItem* text = namedIn(card, name);
    ASSERT_NE(text, nullptr) << where << " " << name;
    if (text->property("text").toString().isEmpty()) continue;
    EXPECT_FALSE(drawnText(text).intersects(line)) << where << ": the sparkline crosses " << name;
  }
}

// The cards, the comparison's pickers and the Agents prompt at the main window's smallest
// size and maximised: no control draws over another, a text elides only without room.
TEST(ShellViews, NoControlDrawsOverAnotherAtBothSizes) {
  for (const QSize size : {QSize(), QSize(1600, 1000)}) {
    const std::string at = size.isValid() ? "1600x1000" : "the smallest size";
    SCOPED_TRACE(at);
    ShellRig rig(SnapshotBuilder(3).entity("firefox", "Firefox", 41.6f).build());
    ViewHarness harness(&rig.app->qmlEngine());
    rig.app->openMainWindow();
    QQuickWindow* window = rig.app->mainWindow();
    ASSERT_NE(window, nullptr);
    window->resize(size.isValid() ? size : window->minimumSize());
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !textsReading(window, "Firefox").empty(); }));
    harness.settle(window);

    // The Monitor's cards: the sparkline between the title and the value, the pin clear of both.
    std::size_t cards = 0;
    for (auto* slot : itemsOfClass(window, "QQuickItem")) {
      if (!slot->objectName().startsWith("metricCard-") || !slot->isVisible()) continue;
      const std::string where = slot->objectName().toStdString();
      ++cards;
      expectSparklineClearOfTexts(slot, {"cardTitle", "cardValue", "cardSubtitle"}, where);
      QQuickItem* pin = namedIn(slot, ("metricPin-" + slot->objectName().mid(11)).toUtf8().constData());
      ASSERT_NE(pin, nullptr) << where;
      if (!pin->isVisible()) continue;
      EXPECT_FALSE(sceneRect(pin).intersects(drawnText(namedIn(slot, "cardTitle")))) << where << ": the pin over the title";
      EXPECT_FALSE(sceneRect(pin).intersects(sceneRect(namedIn(slot, "sparkline")))) << where << ": the pin over the sparkline";
      EXPECT_FALSE(namedIn(slot, "cardTitle")->property("truncated").toBool()) << where;
    }
    EXPECT_EQ(cards, 7u);
    harness.screenshot(window, "no-overlap-monitor-" + std::string(size.isValid() ? "large" : "small"));

    // History: twelve samples to compare (the longer labels of two-digit ones) and a diff.
    QMetaObject::invokeMethod(window, "selectTab", Q_ARG(QVariant, QVariant(1)));
    QQuickItem* activity = itemNamed(window, "activityTab");
    ASSERT_NE(activity, nullptr);
    activity->property("model").value<QObject*>()->setProperty("selectedTab", QStringLiteral("history"));
    harness.settle(window);
    auto& state = rig.app->state();
    halvern_ui::SnapshotList samples;
    for (std::uint64_t i = 1; i <= 12; ++i) {
      auto sample = halvern_ui::testing::snapshotOf(i, halvern_ui::testing::kNowMillis - (13 - i) * 60'000, 1);
      sample.host.cpu_percent = static_cast<float>(20 + 10 * i);
      samples.push_back(sample);
    }
    state.setHistorySnapshots(samples);
    state.resetHistoryComparisonIfNeeded();
    halvern_ui::SnapshotDiffReportModel diff;
    diff.beforeSnapshotMillis = samples.front().captured_at_millis;
    diff.afterSnapshotMillis = samples.back().captured_at_millis;
    diff.summary.hostSummary = "CPU +20.0 pts";
    diff.summary.entitySummary = "Nothing changed notably.";
    diff.host["cpu_percent"] = {30, 50, 20, {}};
    diff.host["memory_used_bytes"] = {6.0 * (1ull << 30), 7.0 * (1ull << 30), 1.0 * (1ull << 30), {}};
    diff.host["wakeups_per_second"] = {180, 96.5, -83.5, {}};
    state.setHistorySnapshotDiffIsLoading(false);
    state.setHistorySnapshotDiff(diff);
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] {
      harness.settle(window);
      return itemNamed(window, "deltaCard-CPU") != nullptr && itemNamed(window, "compareBefore") != nullptr &&
             itemNamed(window, "compareBefore")->isVisible();
    }));
    for (const char* name : {"compareBefore", "compareAfter"}) {
      QQuickItem* picker = itemNamed(window, name);
      auto* choice = picker->property("contentItem").value<QQuickItem*>();
      ASSERT_NE(choice, nullptr) << name;
      auto* arrow = picker->property("indicator").value<QQuickItem*>();
      ASSERT_NE(arrow, nullptr);
      EXPECT_FALSE(choice->property("text").toString().isEmpty()) << name;
      EXPECT_FALSE(choice->property("truncated").toBool()) << name << " elides with room to spare";
      EXPECT_LE(choice->property("contentWidth").toDouble(), choice->width()) << name << ": the text overflows its box";
      EXPECT_LE(drawnText(choice).right(), sceneRect(arrow).left()) << name << ": the text runs under the arrow";
    }
    for (const char* title : {"Friction", "CPU", "Memory", "Wakeups"}) {
      QQuickItem* card = itemNamed(window, QString::fromLatin1("deltaCard-") + QString::fromLatin1(title));
      ASSERT_NE(card, nullptr) << title;
      expectSparklineClearOfTexts(card, {"deltaTitle", "deltaLabel", "rangeLabel"}, title);
    }
    QQuickItem* comparison = itemNamed(window, "comparePickers");
    ASSERT_NE(comparison, nullptr);
    harness.screenshot(window, "no-overlap-history-" + std::string(size.isValid() ? "large" : "small"));

    // The Agents prompt: each metric's value whole.
    QMetaObject::invokeMethod(window, "selectTab", Q_ARG(QVariant, QVariant(2)));
    harness.settle(window);
    std::vector<QRectF> cells;
    for (const char* title : {"Sessions", "Linked groups", "AI agents", "Adapter"}) {
      QQuickItem* value = itemNamed(window, QString::fromLatin1("promptMetric-") + QString::fromLatin1(title));
      ASSERT_NE(value, nullptr) << title;
      EXPECT_FALSE(value->property("truncated").toBool())
          << title << " \"" << value->property("text").toString().toStdString() << "\" elides with room to spare";
      const QRectF cell = sceneRect(value->parentItem()->parentItem());
      for (const QRectF& other : cells) EXPECT_FALSE(cell.intersects(other)) << title;
      cells.push_back(cell);
    }
    harness.screenshot(window, "no-overlap-agents-" + std::string(size.isValid() ? "large" : "small"));
    testing::expectNoWarnings(harness);
  }
}

// Each Settings section in turn, then the tray's popup and the HUD: read is handed the
// view's name and the window showing it (none for the main window).
void readSettingsTrayAndHud(ShellRig& rig, ViewHarness& harness, QQuickWindow* window,
                            const std::function<void(const QString&, QQuickWindow*)>& read) {
  window->setProperty("currentTab", 4);
  auto* settingsTab = window->findChild<QQuickItem*>(QStringLiteral("settingsTab"));
  ASSERT_NE(settingsTab, nullptr);
  QObject* settingsModel = settingsTab->property("model").value<QObject*>();
  ASSERT_NE(settingsModel, nullptr);
  for (const QVariant& section : settingsModel->property("sections").toList()) {
    const QString name = section.toMap().value("section").toString();
    settingsModel->setProperty("selectedSection", name);
    read(QStringLiteral("settings ") + name, nullptr);
  }
  rig.app->refreshMenuBarTitle(true);
  QQuickWindow* popup = harness.loadWindow(QUrl(QString::fromLatin1(kShellQmlFolder) + "MenuBarSummaryPopup.qml"),
                                           {{"app", QVariant::fromValue(rig.app.get())}});
  ASSERT_NE(popup, nullptr);
  read(QStringLiteral("the tray popup"), popup);
  rig.app->toggleCompactHud();
  ASSERT_NE(rig.app->hudPanel(), nullptr);
  ASSERT_NE(rig.app->hudPanel()->window(), nullptr);
  read(QStringLiteral("the HUD"), rig.app->hudPanel()->window());
  rig.app->toggleCompactHud();
}

// Names and titles of several lengths, each in the views that show it: the Monitor's
// entities (with the processes of their detail panes), two AI agents with their latest
// runs, one in a Tarnel session, the Tarnel sessions and the timeline's events.
halvern_bindings::SystemSnapshot longNamesSnapshot() {
  using halvern_bindings::EntityKind;
  using halvern_bindings::TimelineCategory;
  using halvern_bindings::TimelineSeverity;
  auto snapshot = SnapshotBuilder(3, halvern_ui::testing::kNowMillis).build();
  snapshot.host.cpu_percent = 38;
  const auto process = [](const std::string& name, std::uint32_t pid, const std::string& line) {
    halvern_bindings::ComponentSnapshot c;
    c.kind = halvern_bindings::ComponentKind::Process;
    c.title = name;
    c.detail = line;
    c.process_id = pid;
    c.start_time_millis = halvern_ui::testing::kNowMillis - 600'000;
    c.executable_path = "/usr/local/bin/" + name;
    c.command_line = line;
    c.parent_summary = "bash (pid 4000)";
    c.launched_by = "bash shell session (pid 4000)";
    c.user = "alice";
    c.cpu_percent = 12;
    c.memory_bytes = 40ull << 20;
    return c;
  };
  const struct {
    const char* name;
    EntityKind kind;
    float friction;
  } entities[] = {{"hvbusyalpha", EntityKind::App, 12},
                  {"hvbusygamma", EntityKind::Daemon, 71},
                  {"hvbusyomega", EntityKind::Service, 44},
                  {"hvbusyepsilonlongname", EntityKind::TerminalSession, 58},
                  {"python3 -m http.server 8000 --directory /srv/hvbusy/shared-builds", EntityKind::App, 26},
                  {"Claude Code", EntityKind::AiAgent, 35},
                  {"hvbusyomega agent", EntityKind::AiAgent, 22}};
  std::uint32_t pid = 4100;
  for (const auto& e : entities) {
    halvern_bindings::EntitySnapshot entity;
    entity.entity_id = e.name;
    entity.display_name = e.name;
    entity.entity_kind = e.kind;
    entity.friction.total_score = e.friction;
    entity.friction.cpu_score = e.friction / 2;
    entity.friction.reasons = {"high CPU 40.0%"};
    entity.metrics.cpu_percent = e.friction / 2;
    entity.metrics.memory_resident_bytes = 300ull << 20;
    entity.metrics.process_count = 2;
    entity.executable_path = std::string("/usr/local/bin/") + e.name;
    entity.components.push_back(process(e.name, pid++, std::string(e.name) + " --serve 7200"));
    entity.components.push_back(process(std::string(e.name) + "-worker", pid++, std::string(e.name) + "-worker --jobs 4"));
    if (e.kind == EntityKind::AiAgent) {
      entity.badges.push_back("ai-agent");
      // Its latest run, under a long label or a short one.
      const bool claude = std::string_view(e.name) == "Claude Code";
      entity.session_markers.push_back(
          {halvern_ui::testing::kNowMillis - 120'000, halvern_bindings::SessionMarkerKind::RunStart,
           claude ? "hvbusyepsilonlongname refactor of the storage layer and its migrations" : "hvbusyomega run"});
      // Claude Code runs in the first Tarnel session.
      if (claude) {
        halvern_bindings::ComponentSnapshot context;
        context.kind = halvern_bindings::ComponentKind::AdapterContext;
        context.title = "claude · hvbusygamma refactor";
        context.adapter_context.emplace();
        context.adapter_context->kind = halvern_bindings::AdapterContextKind::TarnelSession;
        context.adapter_context->session_id = "sess-gamma";
        entity.components.push_back(context);
      }
    }
    snapshot.entities.push_back(std::move(entity));
  }
  // Tarnel itself, running, and its sessions.
  halvern_bindings::EntitySnapshot tarnel;
  tarnel.entity_id = "bundle-path:/opt/tarnel";
  tarnel.display_name = "Tarnel";
  tarnel.bundle_id = "tarnel";
  tarnel.components.push_back(process("tarnel", 3000, "/opt/tarnel/tarnel"));
  snapshot.entities.push_back(std::move(tarnel));
  auto& capability = snapshot.capabilities.emplace_back();
  capability.kind = halvern_bindings::CapabilityKind::Tarnel;
  capability.state = halvern_bindings::CapabilityState::Granted;
  capability.health = halvern_bindings::CapabilityHealth::Live;
  capability.detail = "Tarnel MCP socket detected.";
  const struct {
    const char* title;
    const char* provider;
    const char* status;
  } sessions[] = {{"hvbusygamma", "claude", "approval-needed"},
                  {"hvbusyomega", "codex", "at-prompt"},
                  {"Fix the flaky hvbusyalpha tests", "claude", "running"},
                  {"hvbusyepsilonlongname refactor of the storage layer and its migrations", "codex", "error"},
                  {"plain shell", "shell", "unknown"}};
  int tab = 0;
  for (const auto& s : sessions) {
    halvern_bindings::TarnelSessionSummary record;
    record.id = "tab:" + std::to_string(++tab);
    record.tab_id = std::to_string(tab);
    record.title = s.title;
    record.provider = s.provider;
    record.status = s.status;
    record.workspace_path = "/srv/hvbusy/workspace-" + std::to_string(tab);
    record.run_count = static_cast<std::uint32_t>(tab);
    if (tab == 1) {
      record.session_id = "sess-gamma";
      record.pending_approval_description = "Allow rm -rf build?";
      record.linked_entity_ids = {"Claude Code"};
    }
    snapshot.tarnel_sessions.push_back(std::move(record));
  }
  const struct {
    const char* entity;  // none: host-wide
    const char* title;
    TimelineCategory category;
    TimelineSeverity severity;
  } events[] = {
      {"hvbusyalpha", "hvbusyalpha friction spiked", TimelineCategory::Friction, TimelineSeverity::Warning},
      {"hvbusygamma", "hvbusygamma", TimelineCategory::Lifecycle, TimelineSeverity::Info},
      {"hvbusyomega", "hvbusyomega is causing disk churn", TimelineCategory::Friction, TimelineSeverity::Critical},
      {"hvbusyepsilonlongname", "hvbusyepsilonlongname spawned 6 new process(es)", TimelineCategory::Lifecycle,
       TimelineSeverity::Info},
      {"hvbusygamma", "hvbusygamma may be restart-looping", TimelineCategory::Anomaly, TimelineSeverity::Warning},
      {nullptr, "Memory pressure rising", TimelineCategory::Host, TimelineSeverity::Warning},
      {"python3 -m http.server 8000 --directory /srv/hvbusy/shared-builds",
       "python3 -m http.server 8000 --directory /srv/hvbusy/shared-builds lost a short-lived hot process",
       TimelineCategory::Lifecycle, TimelineSeverity::Critical}};
  int at = 0;
  for (const auto& e : events) {
    halvern_bindings::TimelineEvent event;
    event.id = "event-" + std::to_string(at);
    event.timestamp_millis = halvern_ui::testing::kNowMillis - 60'000 * static_cast<std::uint64_t>(++at);
    event.category = e.category;
    event.severity = e.severity;
    if (e.entity != nullptr) event.entity_id = e.entity;
    event.title = e.title;
    event.detail = "Seen over the last minute.";
    snapshot.timeline.push_back(std::move(event));
  }
  return snapshot;
}

// Every view of the window at its smallest size and at 1600x1000, in the light and the dark
// scheme, with names and titles of several lengths: a text that elides has used up its
// space, and one that can elide does not push its row's other items out. A text cut
// beside free room in its row (say, capped at a fractional width that the layout rounded
// down) lost letters with room to spare.
TEST(ShellViews, TextsElideOnlyWhenTheirSpaceIsUsedUp) {
  auto& design = halvern_ui::HalvernDesign::shared();
  for (const QSize size : {QSize(), QSize(1600, 1000)}) {
    const std::string at = size.isValid() ? "1600x1000" : "1180x760";
    SCOPED_TRACE(at);
    ShellRig rig(longNamesSnapshot());
    ViewHarness harness(&rig.app->qmlEngine());
    rig.app->openMainWindow();
    QQuickWindow* window = rig.app->mainWindow();
    ASSERT_NE(window, nullptr);
    window->resize(size.isValid() ? size : window->minimumSize());
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !textsReading(window, "hvbusygamma").empty(); }));
    std::vector<std::string> faults;
    int judged = 0;
    // Each view in the light scheme; each tab and detail pane in the dark one too, which
    // changes colours, not widths.
    const auto walk = [&](const QString& view, QQuickWindow* shown = nullptr, bool bothSchemes = false) {
      if (shown == nullptr) shown = window;
      for (const bool dark : {false, true}) {
        if (dark && !bothSchemes) break;
        design.setDark(dark);
        harness.settle(shown);
        QQuickItem* root = shown->contentItem();
        while (root->parentItem() != nullptr) root = root->parentItem();
        judged += halvern_ui::testing::elidedTexts(root);
        for (const auto& fault : halvern_ui::testing::elisionFaults(root)) {
          faults.push_back(at + ", " + (dark ? "dark" : "light") + ", " + view.toStdString() + ": " + fault);
        }
      }
      design.setDark(false);
    };
    for (int tab = 0; tab < 5; ++tab) {
      window->setProperty("currentTab", tab);
      walk(QStringLiteral("tab %1").arg(tab), nullptr, true);
    }
    for (const testing::WorkspaceViews& w : testing::workspaceViews()) {
      window->setProperty("currentTab", w.tab);
      QObject* model = itemNamed(window, QString::fromLatin1(w.item))->property("model").value<QObject*>();
      ASSERT_NE(model, nullptr) << w.item;
      for (const char* key : w.keys) {
        model->setProperty("selectedTab", QString::fromLatin1(key));
        walk(QStringLiteral("%1 %2").arg(QString::fromLatin1(w.item), QString::fromLatin1(key)));
      }
    }
    // The timeline's rows, expanded as a person does on the page.
    window->setProperty("currentTab", 1);
    itemNamed(window, "activityTab")->property("model").value<QObject*>()->setProperty("selectedTab", QStringLiteral("timeline"));
    harness.settle(window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QObject* timeline = itemNamed(window, "timelineView")->property("model").value<QObject*>();
    ASSERT_NE(timeline, nullptr);
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return timeline->property("face").toString() == u"events"; }));
    ASSERT_TRUE(QMetaObject::invokeMethod(timeline, "expandRows"));
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] {
      QQuickItem* list = itemNamed(window, "timelineList");
      if (list->property("count").toInt() == 0) return false;
      QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 0), Q_ARG(int, 0));  // ListView.Beginning
      harness.settle(window);
      return itemNamed(window, "eventRow") != nullptr;
    }));
    walk(QStringLiteral("the timeline's rows"));

    // Each Tarnel session selected, its card's header too: anchored, not a row layout, its
    // title is cut only once the provider beside it and the badge at the end left no room.
    window->setProperty("currentTab", 2);
    itemNamed(window, "agentsTab")->property("model").value<QObject*>()->setProperty("selectedTab", QStringLiteral("tarnel"));
    QObject* tarnel = itemNamed(window, "tarnelView")->property("model").value<QObject*>();
    ASSERT_NE(tarnel, nullptr);
    for (const auto& session : rig.app->state().snapshot().tarnel_sessions) {
      QMetaObject::invokeMethod(tarnel, "selectSession", Q_ARG(QString, QString::fromStdString(session.id)));
      walk(QStringLiteral("the Tarnel session ") + QString::fromStdString(session.id));
      QQuickItem* title = itemNamed(window, "panelTitle");
      ASSERT_NE(title, nullptr);
      ASSERT_EQ(title->property("text").toString(), QString::fromStdString(session.title));
      if (!title->property("truncated").toBool()) continue;
      // What the provider leaves before the badge, and the gap before it, or the end.
      QQuickItem* header = title->parentItem();
      QQuickItem* provider = itemNamed(window, "panelProvider");
      const double used = provider->isVisible() ? provider->x() + provider->width() : title->x() + title->width();
      double end = header->width();
      for (QQuickItem* other : header->childItems()) {
        if (other != title && other != provider && other->isVisible()) end = other->x() - 12;
      }
      EXPECT_LT(end - used, 1.0) << at << ": \"" << session.title << "\" cut with " << end - used << " px to spare";
    }

    // The detail pane of each entity, as a person clicks from row to row, with each section.
    window->setProperty("currentTab", 0);
    QObject* monitor = itemNamed(window, "monitorTab")->property("model").value<QObject*>();
    ASSERT_NE(monitor, nullptr);
    for (const auto& entity : rig.app->state().snapshot().entities) {
      const QString id = QString::fromStdString(entity.entity_id);
      QMetaObject::invokeMethod(monitor, "selectEntity", Q_ARG(QString, id));
      ASSERT_TRUE(halvern_ui::testing::waitUntil([&] {
        QQuickItem* slot = itemNamed(window, "detailPanelSlot");
        QQuickItem* title = itemNamed(window, "detailTitle");
        return slot != nullptr && slot->isVisible() && slot->opacity() == 1.0 && title != nullptr &&
               title->property("text").toString() == QString::fromStdString(entity.display_name);
      })) << entity.entity_id;
      walk(QStringLiteral("the detail pane of ") + id, nullptr, true);
      ASSERT_TRUE(halvern_ui::testing::readEachFurtherDetailSection(window->contentItem(), [&](const QString& section) {
        walk(QStringLiteral("the detail pane of %1, %2").arg(id, section));
      }));
    }
    harness.screenshot(window, "elision-detail-" + at);
    QMetaObject::invokeMethod(monitor, "clearSelection");
    ASSERT_NO_FATAL_FAILURE(readSettingsTrayAndHud(rig, harness, window,
                                                   [&](const QString& view, QQuickWindow* shown) { walk(view, shown); }));
    // The names were long enough to elide somewhere: the walk judged something.
    EXPECT_GT(judged, 0);
    for (const auto& fault : faults) ADD_FAILURE() << fault;
    testing::expectNoWarnings(harness);
  }
}

TEST(ShellViews, SharedVisualsReadOutsideTextsLiterally) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(R"(
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.AnalysisMetadataViews
import Halvern.HorizonGraph

ColumnLayout {
    spacing: 14
    AnalysisMetadataStrip {
        Layout.fillWidth: true
        descriptor: ({label: "<b>x</b>", confidence: "Measured", overhead: "Low overhead",
                      detail: "Parent walk of the live process table, refreshed with every sample."})
        updatedAt: new Date(2024, 2, 5, 14, 5)
        trailing: "cached"
    }
    AnalysisMetadataStrip {
        Layout.fillWidth: true
        descriptor: ({label: "History", confidence: "Heuristic", overhead: "High overhead", detail: ""})
    }
    Row {
        spacing: 8
        FrictionStatusBadge { score: 12 }
        FrictionStatusBadge { score: 15 }
        FrictionStatusBadge { score: 40 }
        FrictionStatusBadge { score: 75 }
        FrictionStatusBadge { score: NaN }
    }
    HorizonGraph {
        objectName: "graph"
        Layout.fillWidth: true
        title: "Machine friction"
        subtitle: "Last hour"
        samples: [12, 18, 25, 22, 40, 61, 55, 47, 30, 28, 35, 44, 52, 38, 20]
        timestamps: [1709647200000, 1709647440000, 1709647680000, 1709647920000, 1709648160000,
                     1709648400000, 1709648640000, 1709648880000, 1709649120000, 1709649360000]
        format: function (v) { return v.toFixed(0) }
    }
    Row {
        spacing: 12
        SymbolIcon {
            name: "gauge.with.needle"
            size: 22
            opacity: 1
            Behavior on opacity { NumberAnimation { duration: HalvernDesign.motionQuick; easing.type: HalvernDesign.motionEasing } }
            PlainToolTip { text: "<b>help</b>"; shown: true; delay: 0 }
        }
        SymbolIcon { name: "bolt.fill"; size: 22; color: HalvernDesign.toneFriction }
        SymbolIcon { name: "cpu"; size: 22; color: HalvernDesign.toneCpu }
        Text { text: HalvernDesign.agentLabel("cursor-agent"); color: (HalvernDesign.dark, HalvernDesign.agentColor("cursor-agent")) }
    }
    ContentUnavailable {
        Layout.fillWidth: true
        title: "<i>Nothing</i> here"
        description: "No samples yet."
    }
}
)", QSize(560, 720));
  ASSERT_NE(window, nullptr);
  for (const QString& literal : {QStringLiteral("<b>x</b>"), QStringLiteral("<i>Nothing</i> here")}) {
    const auto texts = textsReading(window, literal);
    ASSERT_EQ(texts.size(), 1u) << literal.toStdString();
    EXPECT_EQ(texts.front()->property("textFormat").toInt(), 0) << "plain text";  // Text.PlainText
  }
  EXPECT_EQ(textsReading(window, "Critical").size(), 1u);
  EXPECT_EQ(textsReading(window, "Stable").size(), 2u);  // 12 and NaN
  EXPECT_EQ(textsReading(window, "cached").size(), 1u);
  EXPECT_EQ(textsReading(window, "<b>help</b>").size(), 1u);  // the tooltip, literally
  // Three badges without a trailing text: label, confidence, overhead.
  EXPECT_EQ(textsReading(window, "High overhead").size(), 1u);

  // The read-out: the newest value and "now"; the hovered point's value and time.
  QQuickItem* graph = nullptr;
  for (auto* item : itemsOfClass(window, "QQuickItem")) {
    if (item->objectName() == "graph") graph = item;
  }
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(textsReading(graph, "20").size(), 1u);
  EXPECT_EQ(textsReading(graph, "now").size(), 1u);
  const QPointF cardStart = graph->mapToScene(QPointF(1, graph->height() - 40));
  QTest::mouseMove(window, cardStart.toPoint());
  harness.settle(window);
  EXPECT_EQ(graph->property("hoverIndex").toInt(), 0);
  EXPECT_EQ(textsReading(graph, "12").size(), 1u);
  EXPECT_EQ(textsReading(graph, "now").size(), 0u);
  harness.screenshot(window, "shared-visuals-hover");
  QTest::mouseMove(window, QPoint(2, 2));
  harness.settle(window);
  EXPECT_EQ(graph->property("hoverIndex").toInt(), -1);
  harness.screenshot(window, "shared-visuals");
}

TEST(ShellViews, ThePopupShowsTheSummaryWithTheNameAsPlainText) {
  ShellRig rig(SnapshotBuilder(4).entity("x", "<b>x</b>", 77).build());
  ViewHarness harness(&rig.app->qmlEngine());
  rig.app->refreshMenuBarTitle(true);
  QQuickWindow* popup = harness.loadWindow(QUrl(QString::fromLatin1(kShellQmlFolder) + "MenuBarSummaryPopup.qml"),
                                           {{"app", QVariant::fromValue(rig.app.get())}});
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->width(), 280);
  EXPECT_EQ(textsReading(popup, "Top friction").size(), 1u);
  EXPECT_EQ(textsReading(popup, "No dominant reason").size(), 1u);
  const auto names = textsReading(popup, "<b>x</b>");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names.front()->property("textFormat").toInt(), 0);
  harness.screenshot(popup, "tray-popup");
}

TEST(ShellViews, OpenSettingsShowsTheWindowOnItsSettingsTab) {
  ShellRig rig(SnapshotBuilder(3).entity("firefox", "Firefox", 41.6f).build());
  ViewHarness harness(&rig.app->qmlEngine());
  ASSERT_EQ(rig.app->mainWindow(), nullptr);
  rig.app->openSettings();
  QQuickWindow* window = rig.app->mainWindow();
  ASSERT_NE(window, nullptr) << "made anew while closed";
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->property("currentTab").toInt(), 4);
  // The tab is the settings window, on Setup, with the statuses of the live store.
  auto* settingsTab = window->findChild<QQuickItem*>(QStringLiteral("settingsTab"));
  ASSERT_NE(settingsTab, nullptr);
  QObject* settingsModel = settingsTab->property("model").value<QObject*>();
  ASSERT_NE(settingsModel, nullptr);
  EXPECT_EQ(settingsModel->property("selectedSection").toString(), QStringLiteral("setup"));
  EXPECT_TRUE(settingsModel->property("hasAppliedIntegrationSnapshot").toBool()) << "shown, it took its snapshot";
  rig.app->settings().setNotificationsEnabled(!rig.app->settings().notificationsEnabled());
  // Switched on, the desktop has not answered yet: not checked, never "Enabled".
  EXPECT_EQ(settingsModel->property("statuses").toMap().value("notifications").toMap().value("label").toString(),
            rig.app->settings().notificationsEnabled() ? QStringLiteral("Not checked") : QStringLiteral("Off"));
  window->setProperty("currentTab", 1);
  rig.app->openSettings();
  EXPECT_EQ(rig.app->mainWindow(), window) << "an open window is reused";
  EXPECT_EQ(window->property("currentTab").toInt(), 4);
  // The offscreen platform cannot raise a window; it says so.
  const QStringList warnings = harness.takeWarnings().filter(QRegularExpression("^(?!This plugin does not support raise)"));
  EXPECT_TRUE(warnings.empty()) << warnings.join('\n').toStdString();
}

// Every text the main window's tabs, their views, the detail pane and the settings sections
// show, and the tray popup's and the HUD's, on a machine where nothing was granted: Tarnel
// unset, the journal unreadable, the notifications refused, no SMART reading. None names a
// macOS facility, and no view shows a status beside the text that contradicts it.
TEST(ShellViews, EveryViewsTextsAreTrueAndSpeakOfLinux) {
  auto snapshot = SnapshotBuilder(3).entity("firefox", "Firefox", 0).build();
  for (const auto kind : {halvern_bindings::CapabilityKind::Tarnel, halvern_bindings::CapabilityKind::FullDiskAccess,
                          halvern_bindings::CapabilityKind::EndpointSecurity,
                          halvern_bindings::CapabilityKind::Accessibility}) {
    snapshot.capabilities.push_back({kind, halvern_bindings::CapabilityState::Unavailable,
                                     halvern_bindings::CapabilityHealth::Configured,
                                     kind == halvern_bindings::CapabilityKind::Tarnel
                                         ? "No Tarnel socket configured. Set a path or ensure ~/.tarnel/mcp.sock exists."
                                         : "",
                                     0});
  }
  snapshot.entities.front().metrics.cpu_percent = 4;
  halvern_bindings::ComponentSnapshot process;
  process.kind = halvern_bindings::ComponentKind::Process;
  process.title = "Firefox";
  process.process_id = 2000;
  snapshot.entities.front().components.push_back(process);
  ShellRig rig(snapshot);
  ViewHarness harness(&rig.app->qmlEngine());
  // Every read of the journal is refused.
  rig.sessionLog.script.assign(8, std::unexpected(std::string("journal: permission denied")));
  rig.notifier.authorizationError = "refused";
  rig.app->settings().setNotificationsEnabled(true);
  rig.app->state().applyNotificationSettings(rig.app->settings());
  rig.notifier.finish();
  ASSERT_EQ(rig.app->state().notificationAuthorizationStatus(), "error");
  rig.app->openMainWindow();
  QQuickWindow* window = rig.app->mainWindow();
  ASSERT_NE(window, nullptr);
  window->resize(window->minimumSize());

  // Texts that must never stand in one view together: a good status beside the text
  // that says it is not so.
  const struct {
    const char* good;
    const char* contradiction;  // the start of the other text
    bool goodIsAStart = false;  // good is the start of its text too
  } pairs[] = {
      {"Configured", "No Tarnel socket configured"},
      {"Ready", "Tarnel socket not found"},
      {"Enabled", "Authorization: error"},
      {"Healthy", "Not supported"},
      {"Granted", "No Tarnel socket configured"},
      {"Enabled", "Not authorized"},
      // The journal's freshness beside its refusal.
      {"Journal analyzed", "journal: permission denied", true},
  };
  QStringList lastTexts;
  const auto check = [&](const QString& view, QQuickWindow* shown = nullptr) {
    if (shown == nullptr) shown = window;
    harness.settle(shown);
    QStringList texts;
    for (auto* item : itemsOfClass(shown, "QQuickText")) {
      if (item->isVisible()) texts.push_back(item->property("text").toString());
    }
    ASSERT_FALSE(texts.isEmpty()) << view.toStdString();
    for (const QString& text : texts) {
      EXPECT_EQ(halvern_mcp::testing::mac_terms_in(text.toStdString()), std::vector<std::string>{})
          << view.toStdString() << ": " << text.toStdString();
    }
    for (const auto& pair : pairs) {
      const bool good = pair.goodIsAStart ? std::ranges::any_of(texts, [&](const QString& text) {
        return text.startsWith(QString::fromLatin1(pair.good));
      })
                                          : texts.contains(QString::fromLatin1(pair.good));
      const bool contradiction = std::ranges::any_of(
          texts, [&](const QString& text) { return text.startsWith(QString::fromLatin1(pair.contradiction)); });
      EXPECT_FALSE(good && contradiction) << view.toStdString() << ": " << pair.good << " / " << pair.contradiction;
    }
    // Friction 0 everywhere: nothing ranks.
    EXPECT_FALSE(std::ranges::any_of(texts, [](const QString& text) { return text.contains("highest-ranked"); }))
        << view.toStdString();
    // No SMART reading: storage is never "Healthy".
    EXPECT_FALSE(texts.contains(QStringLiteral("Healthy"))) << view.toStdString();
    // No power source: nothing is called a drain.
    EXPECT_FALSE(std::ranges::any_of(texts, [](const QString& text) { return text.contains("battery drain"); }))
        << view.toStdString();
    lastTexts = texts;
  };
  for (int tab = 0; tab < 4; ++tab) {
    window->setProperty("currentTab", tab);
    check(QStringLiteral("tab %1").arg(tab));
  }
  // Each workspace's views: Tarnel's, the diagnostics' (which read the journal), Fleet's.
  for (const testing::WorkspaceViews& w : testing::workspaceViews()) {
    window->setProperty("currentTab", w.tab);
    QQuickItem* tab = itemNamed(window, QString::fromLatin1(w.item));
    ASSERT_NE(tab, nullptr) << w.item;
    QObject* model = tab->property("model").value<QObject*>();
    ASSERT_NE(model, nullptr) << w.item;
    for (const char* key : w.keys) {
      model->setProperty("selectedTab", QString::fromLatin1(key));
      rig.scheduler.advance(std::chrono::seconds(1));
      check(QStringLiteral("%1 %2").arg(QString::fromLatin1(w.item), QString::fromLatin1(key)));
      if (std::string_view(key) == "diagnostics") {
        // The journal's card says it could not be read.
        EXPECT_TRUE(lastTexts.contains(QStringLiteral("Unavailable")));
        EXPECT_TRUE(std::ranges::any_of(
            lastTexts, [](const QString& text) { return text.startsWith("journal: permission denied"); }));
      }
    }
  }
  ASSERT_TRUE(rig.app->state().sessionLogAnalysisError().has_value()) << "the journal was read, and refused";
  // The detail pane of the entity.
  window->setProperty("currentTab", 0);
  QObject* monitor = itemNamed(window, "monitorTab")->property("model").value<QObject*>();
  ASSERT_NE(monitor, nullptr);
  QMetaObject::invokeMethod(monitor, "selectEntity", Q_ARG(QString, QStringLiteral("firefox")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return itemNamed(window, "detailPanelSlot") != nullptr &&
                                           itemNamed(window, "detailPanelSlot")->isVisible(); }, 10000));
  check(QStringLiteral("the detail pane"));
  // The energy figure is the estimate, and says that no power was measured.
  EXPECT_TRUE(lastTexts.contains(QStringLiteral("Energy estimate")));
  EXPECT_TRUE(std::ranges::any_of(lastTexts, [](const QString& text) { return text.contains("power not measured"); }));
  // The tray's popup and the HUD after the Settings sections.
  ASSERT_NO_FATAL_FAILURE(readSettingsTrayAndHud(rig, harness, window,
                                                 [&](const QString& view, QQuickWindow* shown) { check(view, shown); }));
  const QStringList warnings = harness.takeWarnings().filter(QRegularExpression("^(?!This plugin does not support raise)"));
  EXPECT_TRUE(warnings.empty()) << warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace halvern_app
