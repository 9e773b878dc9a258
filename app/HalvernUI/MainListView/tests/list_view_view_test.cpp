// The Monitor tab offscreen at the main window's smallest size: grouped, flat, with the
// split view open and empty; the rows in their places as the leaders change; the keys with
// the search field focused and not, Ctrl+F, "/", Shift+F10 and the close button; the
// header, banner and metric cards in each placement and with a pin; right clicks on a row
// while the list re-ranks, and the row menu's head beside names of several lengths; light
// and dark screenshots.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/mainlistview/main_list_view_model.h"
#include "halvern/ui/settings/choice_lists.h"
#include "halvern/ui/testing/wait_until.h"
#include "list_view_rig.h"
#include "ranked_fixtures.h"
#include "view_items.h"

namespace halvern_ui {
namespace {

using testing::EntityFixture;
using testing::menuEntry;
using testing::openRowMenu;
using testing::processComponent;
using testing::snapshotWith;
using testing::StateRig;
using testing::ViewHarness;

constexpr std::uint64_t kBase = testing::kNowMillis - 3'600'000;

std::vector<EntitySnapshot> desk() {
  using halvern_bindings::EntityKind;
  auto firefox = EntityFixture("firefox", "Firefox", 64).kind(EntityKind::Browser).metrics(38.5f, 3ull << 30, 180);
  firefox.component(processComponent(2000, 30, 2ull << 30)).component(processComponent(2001, 8, 1ull << 30));
  firefox.entity.executable_path = "/opt/firefox/firefox";
  auto shell = EntityFixture("bash", "bash", 12).process(412, std::nullopt, "alice").started(kBase);
  auto make = EntityFixture("make", "make", 41).metrics(22, 300ull << 20).process(413, "bash (pid 412)", "alice").started(kBase + 30'000);
  auto cc = EntityFixture("cc1plus", "cc1plus", 35).metrics(95, 900ull << 20).process(977, "bash (pid 412)", "alice").started(kBase + 40'000);
  auto agent = EntityFixture("agent", "claude code", 55).kind(EntityKind::AiAgent).metrics(12, 700ull << 20, 40).process(3100).badge("ai-agent");
  auto daemon = EntityFixture("journald", "systemd-journald", 4).kind(EntityKind::Daemon).metrics(0.3f, 60ull << 20).process(300);
  daemon.entity.metrics.disk_write_bps = 4 << 20;
  auto sync = EntityFixture("sync", "syncthing", 9).kind(EntityKind::Service).metrics(1.2f, 120ull << 20).process(1500);
  sync.entity.metrics.network_receive_bps = 2 << 20;
  return {firefox, shell, make, cc, agent, daemon, sync};
}

struct MonitorView {
  explicit MonitorView(const std::string& placement = "top", std::optional<SystemSnapshot> snapshot = std::nullopt,
                       QSize size = {1180, 700}) {
    settings = std::make_unique<SettingsStore>(*state.defaults);
    settings->setMonitorMetricCardPlacement(
        fromRawValue<MonitorMetricCardPlacement>(QString::fromStdString(placement)).value());
    state.state->setSnapshot(snapshot ? *snapshot : snapshotWith(6, desk()));
    harness.engine().rootContext()->setContextProperty("testState", state.state.get());
    harness.engine().rootContext()->setContextProperty("testSettings", settings.get());
    window = harness.loadItem("import Halvern.MainListView\nMainListView { appState: testState; settings: testSettings }",
                              size);
    if (window == nullptr) return;
    root = window->contentItem()->childItems().front();
    model = qobject_cast<MainListViewModel*>(root->property("model").value<QObject*>());
    waitForGroups();
  }
  void waitForGroups() {
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !model->isGrouping(); }));
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return find("groupingIndicator")->opacity() == 0.0; }));
    harness.settle(window);
  }
  QQuickItem* find(const QString& name) const { return findIn(root, name); }
  // Presses Tab until the item named holds the focus, at most times; the focused name.
  QString tabTo(const QString& name, int most) {
    QString focused;
    for (int i = 0; i < most && focused != name; ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      focused = window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
    }
    return focused;
  }
  static QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = findIn(child, name)) return found;
    }
    return nullptr;
  }
  static QObject* findMenu(QObject* object, const QString& name = QStringLiteral("rowMenu")) {
    if (object->objectName() == name) return object;
    for (QObject* child : object->children()) {
      if (QObject* found = findMenu(child, name)) return found;
    }
    return nullptr;
  }

  StateRig<> state;
  std::unique_ptr<SettingsStore> settings;
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;
  MainListViewModel* model = nullptr;
};

TEST(MonitorTabView, GroupedFlatAndDetail) {
  MonitorView view;
  ASSERT_NE(view.window, nullptr);
  ASSERT_NE(view.model, nullptr);
  // Leaders first, then the groups: make and cc1plus sit in bash's group.
  EXPECT_EQ(view.model->visibleEntityIDs(), (std::vector<std::string>{"firefox", "journald", "sync", "bash", "agent"}));
  EXPECT_NE(view.find("row-bash"), nullptr);
  EXPECT_NE(view.find("advancedFilterSlot"), nullptr);
  EXPECT_FALSE(view.find("detailPanelSlot")->isVisible());
  view.harness.screenshot(view.window, "monitor-tab-grouped");

  view.model->setListMode(ListMode::flat);
  view.model->selectEntity("make");
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return view.find("detailPanelSlot")->opacity() == 1.0; }));
  view.harness.settle(view.window);
  ASSERT_TRUE(view.find("detailPanelSlot")->isVisible());
  EXPECT_EQ(view.find("detailTitle")->property("text").toString(), "make");
  EXPECT_GE(view.find("rankingPanel")->width(), 420);
  EXPECT_GE(view.find("detailPanelSlot")->width(), 360);
  EXPECT_LE(view.find("detailPanelSlot")->mapToScene({view.find("detailPanelSlot")->width(), 0}).x(), 1180);
  view.harness.screenshot(view.window, "monitor-tab-flat-detail");

  // The close button clears the selection and the panel goes.
  auto* close = view.find("closeDetail");
  QTest::mouseClick(view.window, Qt::LeftButton, {}, close->mapToScene(QPointF(12, 12)).toPoint());
  EXPECT_FALSE(view.model->hasSelection());

  view.model->setSearchText("no-such-entity");
  view.harness.settle(view.window);
  EXPECT_TRUE(view.find("emptyState")->isVisible());
  view.harness.screenshot(view.window, "monitor-tab-empty");
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

TEST(MonitorTabView, MetricRailLayout) {
  MonitorView view("left");
  ASSERT_NE(view.window, nullptr);
  EXPECT_TRUE(view.find("monitorMetricRail")->isVisible());
  EXPECT_FALSE(view.find("monitorOverviewSummary")->isVisible());
  EXPECT_LT(view.find("monitorMetricRail")->x(), view.find("monitorSplitView")->x());
  EXPECT_GE(view.find("monitorMetricRail")->width(), 190);
}

TEST(MonitorTabView, Keys) {
  MonitorView view;
  ASSERT_NE(view.window, nullptr);
  view.window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.window));
  view.model->setListMode(ListMode::flat);
  view.harness.settle(view.window);
  auto* field = view.find("searchField");
  ASSERT_NE(field, nullptr);

  // The list has the keys: j moves and selects.
  QTest::keyClick(view.window, Qt::Key_J);
  EXPECT_EQ(view.model->focusedIndex(), 1);
  EXPECT_EQ(view.model->selectedEntityID(), "journald");
  QTest::keyClick(view.window, Qt::Key_Down);
  EXPECT_EQ(view.model->selectedEntityID(), "sync");
  QTest::keyClick(view.window, Qt::Key_K);
  EXPECT_EQ(view.model->selectedEntityID(), "journald");

  // Shift+F10 opens the selected row's menu; Escape closes it.
  QTest::keyClick(view.window, Qt::Key_F10, Qt::ShiftModifier);
  QObject* menu = MonitorView::findMenu(view.root);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->property("visible").toBool());
  view.harness.screenshot(view.window, "monitor-tab-row-menu");
  QTest::keyClick(view.window, Qt::Key_Escape);
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return MonitorView::findMenu(view.root) == nullptr || !MonitorView::findMenu(view.root)->property("visible").toBool(); }));

  // Ctrl+F focuses the field; there j types and the selection stays.
  QTest::keyClick(view.window, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(field->hasActiveFocus());
  EXPECT_TRUE(view.model->searchFieldFocused());
  QTest::keyClick(view.window, Qt::Key_J);
  EXPECT_EQ(view.model->searchText(), "j");
  EXPECT_EQ(view.model->selectedEntityID(), "journald");
  // Return gives the keys back.
  QTest::keyClick(view.window, Qt::Key_Return);
  EXPECT_FALSE(field->hasActiveFocus());
  EXPECT_FALSE(view.model->searchFieldFocused());
  QTest::keyClick(view.window, Qt::Key_Escape);
  EXPECT_FALSE(view.model->hasSelection());

  // "/" focuses it too; Escape gives the keys back.
  QTest::keyClick(view.window, Qt::Key_Slash);
  ASSERT_TRUE(field->hasActiveFocus());
  QTest::keyClick(view.window, Qt::Key_Escape);
  EXPECT_FALSE(field->hasActiveFocus());
  view.model->setSearchText("");
  QTest::keyClick(view.window, Qt::Key_Return);
  EXPECT_EQ(view.model->selectedEntityID(), "firefox");  // the cursor's row, pulled to 0 by "j"
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

// The toolbar's menus close on a choice, on Escape and on a press outside them.
TEST(MonitorTabView, ToolbarMenusCloseOnChoiceEscapeAndOutsidePress) {
  MonitorView view;
  ASSERT_NE(view.window, nullptr);
  view.window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.window));
  QObject* menu = MonitorView::findMenu(view.root, QStringLiteral("sortMenu"));
  ASSERT_NE(menu, nullptr);
  const auto centre = [](QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  };
  enum class Close { choice, escape, outside };
  for (const Close how : {Close::choice, Close::escape, Close::outside}) {
    SCOPED_TRACE(static_cast<int>(how));
    QTest::mouseClick(view.window, Qt::LeftButton, {}, centre(view.find("sortMenuButton")));
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return menu->property("opened").toBool(); }));
    switch (how) {
      case Close::choice: {
        QQuickItem* item = MonitorView::findIn(view.window->contentItem(), QStringLiteral("choice-cpu"));
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(view.window, Qt::LeftButton, {}, centre(item));
        EXPECT_EQ(view.model->sortKeyValue(), SortKey::cpu);
        break;
      }
      case Close::escape: QTest::keyClick(view.window, Qt::Key_Escape); break;
      case Close::outside: QTest::mouseClick(view.window, Qt::LeftButton, {}, QPoint(1100, 660)); break;
    }
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !menu->property("visible").toBool(); }));
  }
}

// The detail title elides only when its row has no room left, at the smallest and a large
// window size, for short, middling and long names, each selected in turn in one view as a
// person clicks from row to row. Elided, the row's spacer has no width left.
TEST(MonitorTabView, TheDetailTitleElidesOnlyWhenItsRowIsFull) {
  auto entities = desk();
  entities.push_back(EntityFixture("py", "python3 -m http.server 8000", 30)
                         .metrics(20, 200ull << 20)
                         .process(4100)
                         .entity);
  const char* const names[] = {"hvbusyalpha", "hvbusygamma", "hvbusyomega", "hvbusyepsilonlongname"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    entities.push_back(EntityFixture(names[i], names[i], 30).metrics(20, 200ull << 20).process(4200 + i).entity);
  }
  const struct {
    QSize size;
    // The whole name has room beside the eyebrow, the badge and the button.
    std::vector<std::pair<const char*, bool>> entities;
    const char* shot;
  } cases[] = {{{1180, 760},
                {{"make", true}, {"hvbusyalpha", true}, {"hvbusygamma", true}, {"hvbusyomega", true},
                 {"hvbusyepsilonlongname", false}, {"py", false}},
                "monitor-detail-title-small"},
               {{1600, 1000},
                {{"hvbusygamma", true}, {"hvbusyomega", true}, {"hvbusyepsilonlongname", true}, {"py", true},
                 {"hvbusyalpha", true}},
                "monitor-detail-title-large"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.width());
    MonitorView view("top", snapshotWith(6, entities), c.size);
    ASSERT_NE(view.window, nullptr);
    view.model->setListMode(ListMode::flat);
    for (const auto& [entity, fits] : c.entities) {
      SCOPED_TRACE(entity);
      view.model->selectEntity(entity);
      ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return view.find("detailPanelSlot")->opacity() == 1.0; }));
      view.harness.settle(view.window);
      QQuickItem* title = view.find("detailTitle");
      QQuickItem* spacer = view.find("detailTitleSpacer");
      ASSERT_NE(title, nullptr);
      ASSERT_NE(spacer, nullptr);
      ASSERT_EQ(title->property("text").toString(), view.model->sidePanelObject()->property("title").toString());
      EXPECT_GT(title->width(), 0);
      if (title->property("truncated").toBool()) {
        EXPECT_LT(spacer->width(), 1.0) << "elided with " << spacer->width() << " px free";
      } else {
        EXPECT_GE(title->width() + 0.5, title->implicitWidth());
      }
      EXPECT_TRUE(!fits || !title->property("truncated").toBool())
          << "cut to " << title->width() << " px of " << title->implicitWidth() << ", " << spacer->width() << " px free";
    }
    view.harness.screenshot(view.window, c.shot);
  }
}

// One control, one effect: the list-mode segments change which rows the list holds and
// nothing of the overview or the stored settings; the cards' placement and pin change the
// overview and leave the mode, the rows and the selection as they were.
TEST(MonitorTabView, TheGroupingControlChangesOnlyTheGroupingAndTheCardsOnlyTheOverview) {
  MonitorView view;
  ASSERT_NE(view.window, nullptr);
  const auto press = [&](const char* name) {
    QQuickItem* item = view.find(QString::fromLatin1(name));
    ASSERT_NE(item, nullptr) << name;
    QTest::mouseClick(view.window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    view.harness.settle(view.window);
  };
  struct Grouping {
    ListMode mode;
    std::vector<std::string> rows;
    std::optional<std::string> selected;
    bool operator==(const Grouping&) const = default;
  };
  const auto grouping = [&] { return Grouping{view.model->listMode(), view.model->visibleEntityIDs(), view.model->selectedEntityID()}; };
  struct Overview {
    MonitorMetricCardPlacement placement;
    MonitorMetricCardFocus focus;
    MonitorMetricCardPlacement storedPlacement;
    MonitorMetricCardFocus storedFocus;
    QVariantMap layout;
    bool operator==(const Overview&) const = default;
  };
  const auto overview = [&] {
    const SettingsStore stored(*view.state.defaults);
    return Overview{view.settings->monitorMetricCardPlacement(), view.settings->monitorMetricCardFocus(),
                    stored.monitorMetricCardPlacement(), stored.monitorMetricCardFocus(), view.model->metricCardsLayoutMap()};
  };
  const auto others = [&] { return std::tuple(view.model->sortKeyValue(), view.model->originFilter().rawValue(), view.model->searchText()); };

  const Grouping grouped = grouping();
  const Overview top = overview();
  const auto rest = others();
  press("mode-flat");
  EXPECT_EQ(view.model->listMode(), ListMode::flat);
  EXPECT_EQ(view.model->visibleEntityIDs().size(), 7u) << "one row per entity";
  EXPECT_EQ(overview(), top) << "the grouping leaves the overview and the settings";
  EXPECT_EQ(others(), rest);

  view.model->selectEntity("make");
  const Grouping flat = grouping();
  view.settings->setMonitorMetricCardPlacement(MonitorMetricCardPlacement::left);
  view.harness.settle(view.window);
  EXPECT_NE(overview(), top);
  EXPECT_EQ(grouping(), flat) << "the cards' placement leaves the rows";
  view.settings->setMonitorMetricCardPlacement(MonitorMetricCardPlacement::top);
  view.harness.settle(view.window);
  press("metricPin-cpu");
  EXPECT_EQ(view.settings->monitorMetricCardFocus(), MonitorMetricCardFocus::cpu);
  EXPECT_EQ(grouping(), flat) << "a pin leaves the rows";
  const Overview pinned = overview();

  press("mode-grouped");
  view.waitForGroups();
  EXPECT_EQ(view.model->listMode(), ListMode::grouped);
  EXPECT_EQ(view.model->visibleEntityIDs(), grouped.rows);
  EXPECT_EQ(overview(), pinned);
  EXPECT_EQ(others(), rest);
  view.harness.screenshot(view.window, "monitor-tab-grouping-control");
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

// A search that cannot be read says what and where under the field, marks the field and
// keeps the rows of the last search that could; a search that reads clears both.
TEST(MonitorTabView, AnUnreadableSearchSaysWhyAndKeepsTheRows) {
  for (const ListMode mode : {ListMode::grouped, ListMode::flat}) {
    SCOPED_TRACE(static_cast<int>(mode));
    MonitorView view;
    ASSERT_NE(view.window, nullptr);
    view.model->setListMode(mode);
    view.waitForGroups();
    view.window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.window));
    QMetaObject::invokeMethod(view.root, "focusSearch");
    const auto type = [&](const char* text) {
      for (const char* c = text; *c != 0; ++c) QTest::keyClick(view.window, *c);
      view.waitForGroups();
    };
    const auto border = [&] {
      return view.find("searchChip")->property("border").value<QObject*>()->property("color").value<QColor>();
    };
    const QColor error = HalvernDesign::shared().statusError();
    type("cpu>20");
    EXPECT_EQ(view.model->searchError(), QString());
    const auto shown = view.model->visibleEntityIDs();
    ASSERT_FALSE(shown.empty());
    ASSERT_LT(shown.size(), 5u) << "the search narrowed the list";

    struct Case {
      const char* typed;
      const char* message;
    };
    for (const Case c : {Case{"x", "Not a number: \u201c20x\u201d at column 5"},
                         Case{" gpu>1", "Not a number: \u201c20x\u201d at column 5"}}) {
      type(c.typed);
      EXPECT_EQ(view.model->searchError(), QString::fromUtf8(c.message)) << c.typed;
      EXPECT_TRUE(view.find("searchError")->isVisible());
      EXPECT_TRUE(testing::showsText(view.root, QString::fromUtf8(c.message)));
      EXPECT_EQ(view.model->visibleEntityIDs(), shown) << "the rows of the last search stay";
      EXPECT_EQ(border(), error);
    }
    if (mode == ListMode::grouped) view.harness.screenshot(view.window, "monitor-tab-search-error");
    // "cpu>20 gpu>1" once the number reads again: the unknown field is next.
    for (int i = 0; i < 6; ++i) QTest::keyClick(view.window, Qt::Key_Left);
    QTest::keyClick(view.window, Qt::Key_Backspace);
    view.waitForGroups();
    EXPECT_EQ(view.model->searchText(), "cpu>20 gpu>1");
    EXPECT_EQ(view.model->searchError(),
              QString::fromUtf8("Unknown field \u201cgpu\u201d at column 8; numbers compare with cpu, mem, energy, wakeups, "
                                "friction, procs, threads or pid"));
    EXPECT_EQ(view.model->visibleEntityIDs(), shown);

    QTest::keyClick(view.window, Qt::Key_A, Qt::ControlModifier);
    type("bash");
    EXPECT_EQ(view.model->searchError(), QString());
    EXPECT_FALSE(view.find("searchError")->isVisible());
    EXPECT_NE(border(), error);
    EXPECT_NE(view.model->visibleEntityIDs(), shown) << "a search that reads filters at once";
    EXPECT_TRUE(view.harness.takeWarnings().empty());
  }
}

TEST(MonitorTabView, TabReachesTheToolbarAndSpacePresses) {
  MonitorView view;
  ASSERT_NE(view.window, nullptr);
  view.window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.window));
  // The seven cards' pins come first.
  ASSERT_EQ(view.tabTo("mode-flat", 12), "mode-flat");
  QTest::keyClick(view.window, Qt::Key_Space);
  EXPECT_EQ(view.model->listMode(), ListMode::flat);
  // The list's keys still reach the list from there.
  QTest::keyClick(view.window, Qt::Key_J);
  EXPECT_EQ(view.model->focusedIndex(), 1);
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

TEST(MonitorTabView, AFocusRequestScrollsTheRowIntoView) {
  MonitorView view;
  ASSERT_NE(view.window, nullptr);
  std::vector<EntitySnapshot> many = desk();
  for (int i = 0; i < 60; ++i) {
    many.push_back(EntityFixture("filler" + std::to_string(i), "filler " + std::to_string(i), 30.0f - static_cast<float>(i) * 0.1f)
                       .process(static_cast<std::uint32_t>(5000 + i)));
  }
  many.push_back(EntityFixture("last", "last one", 0.5f).process(6000));
  view.state.state->setSnapshot(snapshotWith(7, many));
  view.waitForGroups();
  auto* list = view.find("rankedList");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->property("contentY").toDouble(), list->property("originY").toDouble());
  view.state.state->focusEntityInMonitor("last");
  ASSERT_EQ(view.model->selectedEntityID(), "last");
  view.harness.settle(view.window);
  QQuickItem* row = view.find("row-last");
  ASSERT_NE(row, nullptr);
  const QPointF top = row->mapToItem(list, QPointF(0, 0));
  EXPECT_GE(top.y(), 0);
  EXPECT_LE(top.y() + row->height(), list->height() + 0.5);
}

// The list's drawn rows, top first, read the model's ids in its order, each below the one
// above it and as tall as what it draws (its section's title when it opens one, then the
// row); the footer below the last.
void expectRowsInPlace(const MonitorView& view, const std::vector<std::string>& ids) {
  auto* list = view.find("rankedList");
  ASSERT_NE(list, nullptr);
  auto* content = list->property("contentItem").value<QQuickItem*>();
  std::vector<QQuickItem*> rows;
  for (QQuickItem* child : content->childItems()) {
    if (child->isVisible() && child->height() > 0 && child->objectName().startsWith(QLatin1String("row-"))) {
      rows.push_back(child);
    }
  }
  std::ranges::sort(rows, {}, [](QQuickItem* row) { return row->y(); });
  std::vector<std::string> shown;
  for (QQuickItem* row : rows) shown.push_back(row->objectName().mid(4).toStdString());
  EXPECT_EQ(shown, ids);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string name = rows[i]->objectName().toStdString();
    qreal drawn = 0;
    std::function<void(QQuickItem*)> measure = [&](QQuickItem* item) {
      for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) continue;
        drawn = std::max(drawn, child->mapToItem(rows[i], QPointF(0, child->height())).y());
        measure(child);
      }
    };
    measure(rows[i]);
    EXPECT_NEAR(rows[i]->height(), drawn, 0.5) << name << " is not as tall as what it draws";
    if (i > 0) {
      EXPECT_GE(rows[i]->y(), rows[i - 1]->y() + rows[i - 1]->height())
          << name << " at " << rows[i]->y() << " is drawn over " << rows[i - 1]->objectName().toStdString() << " at "
          << rows[i - 1]->y() << ", " << rows[i - 1]->height() << " tall";
    }
  }
  auto* footer = list->property("footerItem").value<QQuickItem*>();
  if (footer != nullptr && footer->isVisible() && !rows.empty()) {
    EXPECT_GE(footer->y(), rows.back()->y() + rows.back()->height()) << "the footer is drawn over the last row";
  }
}

// As the leaders change, every row keeps to its own place: two new leaders taking the
// first places while the row that opened all processes ends left the next row, which then
// opens them, a section header's height below its place and over the row after it (the
// view drew the section headers itself); so too as a leader falls back among all processes
// in place while another rises, as the leaders go and as all processes do.
TEST(MonitorTabView, RowsKeepTheirPlacesAsTheLeadersChange) {
  // Leaders lead memory or disk; the others have neither.
  const auto memory = [](const char* id, float friction) {
    return EntityFixture(id, id, friction).metrics(1, 2ull << 30).process(std::nullopt);
  };
  const auto disk = [](const char* id, float friction) {
    auto fixture = EntityFixture(id, id, friction).metrics(1, 0).process(std::nullopt);
    fixture.entity.metrics.disk_read_bps = 10;
    return fixture;
  };
  const auto plain = [](const char* id, float friction) {
    return EntityFixture(id, id, friction).metrics(1, 0).process(std::nullopt);
  };
  struct Step {
    const char* what;
    std::vector<EntitySnapshot> entities;
    std::vector<std::string> rows;
  };
  const std::vector<Step> steps{
      {"one leader over three",
       {memory("l1", 50), plain("a1", 40), plain("a2", 30), plain("a3", 20)},
       {"l1", "a1", "a2", "a3"}},
      {"two new leaders, the first of all processes gone",
       {memory("l2", 45), disk("l3", 44), plain("a2", 30), plain("a3", 20)},
       {"l2", "l3", "a2", "a3"}},
      {"a leader falls back and a row rises in its place",
       {memory("l2", 45), plain("l3", 44), disk("a2", 30), plain("a3", 20)},
       {"l2", "a2", "l3", "a3"}},
      {"no leader", {plain("l2", 45), plain("l3", 44), plain("a2", 30), plain("a3", 20)}, {"l2", "l3", "a2", "a3"}},
      {"leaders alone", {memory("l2", 45), disk("l3", 44)}, {"l2", "l3"}},
      {"one leader over two again", {memory("l1", 50), plain("a1", 40), plain("a2", 30)}, {"l1", "a1", "a2"}},
  };
  MonitorView view("top", snapshotWith(6, steps.front().entities));
  ASSERT_NE(view.window, nullptr);
  view.model->setListMode(ListMode::flat);
  std::uint64_t sequence = 6;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    view.state.state->setSnapshot(snapshotWith(++sequence, step.entities));
    ASSERT_TRUE(view.harness.settle(view.window));
    std::vector<std::string> ids;
    for (const auto& id : view.model->visibleEntityIDs()) ids.push_back(id);
    ASSERT_EQ(ids, step.rows) << "the model's order";
    expectRowsInPlace(view, step.rows);
  }
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

// A busy host with a live trend and a thermal forecast, over the desk's entities.
SystemSnapshot busyHost() {
  SystemSnapshot snapshot = snapshotWith(6, desk());
  auto& host = snapshot.host;
  host.cpu_percent = 62;
  host.memory_total_bytes = 32ull << 30;
  host.memory_used_bytes = 25ull << 30;
  host.compressed_memory_bytes = 1ull << 30;
  host.swap_used_bytes = 512ull << 20;
  host.disk_read_bps = 30ull << 20;
  host.disk_write_bps = 40ull << 20;
  host.network_receive_bps = 3ull << 20;
  host.network_send_bps = 1ull << 20;
  host.wakeups_per_second = 1830;
  host.gpu_memory_bytes = 3ull << 30;
  host.thermal_state = halvern_bindings::ThermalState::Serious;
  for (int i = 0; i < 30; ++i) {
    const float wave = static_cast<float>((i * 7) % 11);
    auto& trend = snapshot.host_trend;
    trend.machine_friction.push_back(30 + wave * 2);
    trend.cpu_percent.push_back(40 + wave * 3);
    trend.memory_pressure_score.push_back(55 + wave);
    trend.disk_activity_bps.push_back(static_cast<std::uint64_t>(wave) << 22);
    trend.network_activity_bps.push_back(static_cast<std::uint64_t>(wave) << 19);
    trend.wakeups_per_second.push_back(1500 + wave * 40);
    trend.gpu_percent.push_back(0);
    trend.gpu_memory_bytes.push_back((2ull << 30) + (static_cast<std::uint64_t>(wave) << 26));
  }
  halvern_bindings::ThermalForecast forecast;
  forecast.minutes_to_throttle = 6.4f;
  forecast.state = halvern_bindings::ThermalState::Serious;
  forecast.top_contributor_label = "cc1plus";
  snapshot.thermal_forecast = forecast;
  return snapshot;
}

std::vector<QQuickItem*> shownCards(const MonitorView& view) {
  std::vector<QQuickItem*> out;
  for (const char* id : {"friction", "cpu", "memory", "disk", "network", "wakeups", "gpu"}) {
    const QString name = QStringLiteral("metricCard-") + QLatin1String(id);
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
      if (item->objectName() == name && item->isVisible()) out.push_back(item);
      for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(view.root);
  }
  return out;
}

TEST(MonitorOverviewView, HeaderBannerAndCardsInEachPlacement) {
  struct Case {
    const char* placement;
    std::size_t cards;
    bool pins;
  };
  for (const Case c : {Case{"top", 7, true}, Case{"bottom", 7, true}, Case{"left", 7, false}, Case{"right", 7, false}}) {
    MonitorView view(c.placement, busyHost());
    ASSERT_NE(view.window, nullptr);
    const auto cards = shownCards(view);
    ASSERT_EQ(cards.size(), c.cards) << c.placement;
    EXPECT_EQ(view.find("metricPin-cpu")->isVisible(), c.pins) << c.placement;
    const QRectF list = view.find("monitorSplitView")->mapRectToScene(view.find("monitorSplitView")->boundingRect());
    const QRectF first = cards.front()->mapRectToScene(cards.front()->boundingRect());
    const std::string placement = c.placement;
    const bool beside = placement == "top"      ? first.bottom() <= list.top()
                        : placement == "bottom" ? first.top() >= list.bottom()
                        : placement == "left"   ? first.right() <= list.left()
                                                : first.left() >= list.right();
    EXPECT_TRUE(beside) << placement;
    EXPECT_EQ(cards.front()->height(), c.pins ? 124 : 106);
    view.harness.screenshot(view.window, std::string("monitor-overview-") + c.placement);
    EXPECT_TRUE(view.harness.takeWarnings().empty()) << c.placement;
  }

  MonitorView view("top", busyHost());
  ASSERT_NE(view.window, nullptr);
  // The header counts the visible rows and the live processes behind them.
  EXPECT_EQ(view.find("headerRowsCount")->property("text").toString(), "5 groups");
  EXPECT_EQ(view.find("headerProcessCount")->property("text").toString(),
            QString::number(view.model->visibleProcessCount()) + " PIDs");
  EXPECT_EQ(view.model->visibleProcessCount(), 8);
  EXPECT_EQ(view.find("thermalBannerText")->property("text").toString(),
            "Throttle likely in ~6 min · top contributor: cc1plus");
  EXPECT_TRUE(view.find("thermalForecastBanner")->isVisible());
  view.model->setListMode(ListMode::flat);
  view.harness.settle(view.window);
  EXPECT_EQ(view.find("headerRowsCount")->property("text").toString(), "7 entities");
  EXPECT_EQ(view.find("headerProcessCount")->property("text").toString(), "8 PIDs");
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

TEST(MonitorOverviewView, SpaceOnAPinWritesTheSettingAndUnpins) {
  MonitorView view("top", busyHost());
  ASSERT_NE(view.window, nullptr);
  view.window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.window));
  ASSERT_EQ(view.tabTo("metricPin-cpu", 10), "metricPin-cpu");
  QTest::keyClick(view.window, Qt::Key_Space);
  EXPECT_EQ(view.settings->monitorMetricCardFocus(), MonitorMetricCardFocus::cpu);
  // Stored at once: a fresh store over the same file reads the pin.
  EXPECT_EQ(SettingsStore(*view.state.defaults).monitorMetricCardFocus(), MonitorMetricCardFocus::cpu);
  view.harness.settle(view.window);
  auto cards = shownCards(view);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards.front()->objectName(), "metricCard-cpu");
  EXPECT_EQ(cards.front()->height(), 168);
  EXPECT_NEAR(cards.front()->width(), view.find("monitorOverviewSummary")->width(), 0.5);
  EXPECT_EQ(view.find("metricPin-cpu")->property("symbol").toString(), "pin.slash.fill");
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return view.find("overviewCards")->opacity() == 1.0; }));
  view.harness.screenshot(view.window, "monitor-overview-pinned");

  // Beside the list every card shows again, without pins, and the pin stays stored.
  view.settings->setMonitorMetricCardPlacement(MonitorMetricCardPlacement::right);
  view.harness.settle(view.window);
  EXPECT_EQ(shownCards(view).size(), 7u);
  EXPECT_EQ(view.settings->monitorMetricCardFocus(), MonitorMetricCardFocus::cpu);

  // Back on top, the pinned card's pin returns to all cards.
  view.settings->setMonitorMetricCardPlacement(MonitorMetricCardPlacement::bottom);
  view.harness.settle(view.window);
  ASSERT_EQ(shownCards(view).size(), 1u);
  auto* pin = view.find("metricPin-cpu");
  pin->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(view.window, Qt::Key_Space);
  EXPECT_EQ(view.settings->monitorMetricCardFocus(), MonitorMetricCardFocus::all);
  view.harness.settle(view.window);
  EXPECT_EQ(shownCards(view).size(), 7u);
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

// A new ranking every 100 ms while the pointer right-clicks python3's row fifty times,
// each press held until a ranking has come under it and the menu kept open until another
// has: every menu is headed by python3 and its pid, offers to terminate that pid, and
// its copy copies that pid.
TEST(MonitorTabView, TheRowMenuNamesThePressedRowWhileTheListReRanks) {
  MonitorView view("top", snapshotWith(6, testing::ranked(0)));
  ASSERT_NE(view.window, nullptr);
  view.model->setListMode(ListMode::flat);
  view.model->setSortKey(SortKey::cpu);
  view.harness.settle(view.window);
  std::uint64_t sequence = 6;
  int turn = 0;
  QTimer reranker;
  reranker.setInterval(100);
  QObject::connect(&reranker, &QTimer::timeout,
                   [&] { view.state.state->setSnapshot(snapshotWith(++sequence, testing::ranked(++turn))); });
  reranker.start();
  const auto waitForRanking = [&] {
    const auto from = sequence;
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return sequence > from; }));
  };
  for (int press = 0; press < 50; ++press) {
    SCOPED_TRACE(press);
    QQuickItem* row = view.find("row-python");
    ASSERT_NE(row, nullptr);
    const QPoint at = row->mapToScene(QPointF(40, row->height() / 2)).toPoint();
    QTest::mousePress(view.window, Qt::RightButton, {}, at);
    waitForRanking();
    QTest::mouseRelease(view.window, Qt::RightButton, {}, at);
    QObject* menu = nullptr;
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return (menu = openRowMenu(view.root)) != nullptr; }));
    waitForRanking();
    ASSERT_EQ(openRowMenu(view.root), menu);
    EXPECT_EQ(menu->property("menuTitle").toString(), "python3 (PID 4242)");
    QQuickItem* terminate = menuEntry(menu, "menu-preview:terminate");
    ASSERT_NE(terminate, nullptr);
    EXPECT_EQ(terminate->property("text").toString(), "Terminate PID 4242\u2026");
    if (press == 0) view.harness.screenshot(view.window, "monitor-tab-row-menu-titled");
    // The copy acts on the captured row too (the request of Terminate is the model's tests'
    // to check, without the detail pane opening here on every press).
    QQuickItem* copy = menuEntry(menu, "menu-copyProcessIDs");
    ASSERT_NE(copy, nullptr);
    // Aimed at once drawn: until the menu's first frame its entries all sit at its top,
    // where the (disabled) head is.
    ASSERT_TRUE(view.harness.settle(view.window));
    QSignalSpy copied(view.model, &MainListViewModel::copied);
    QTest::mouseClick(view.window, Qt::LeftButton, {},
                      copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint());
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return openRowMenu(view.root) == nullptr; }));
    ASSERT_EQ(copied.count(), 1);
    EXPECT_EQ(copied.front().front().toString(), "4242");
  }
  reranker.stop();
  EXPECT_FALSE(view.model->rowsHeld());
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

// The menu's head names the row and its pid whole while the menu has room for them, and a
// name past half the window gives way inside a menu that stays within the window.
TEST(MonitorTabView, TheRowMenuHeadIsCutOnlyPastHalfTheWindow) {
  const std::string longest(400, 'w');
  const struct {
    const char* name;
    bool cut;
  } cases[] = {{"hvbusyomega", false}, {"hvbusyepsilonlongname-worker-of-the-nightly-build", false}, {longest.c_str(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorView view("top", snapshotWith(6, {EntityFixture("long", c.name, 30).process(4242)}));
    ASSERT_NE(view.window, nullptr);
    QQuickItem* row = view.find("row-long");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(view.window, Qt::RightButton, {}, row->mapToScene(QPointF(40, row->height() / 2)).toPoint());
    QObject* menu = nullptr;
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return (menu = openRowMenu(view.root)) != nullptr; }));
    ASSERT_TRUE(view.harness.settle(view.window));
    QQuickItem* head = menuEntry(menu, "rowMenuTitle");
    ASSERT_NE(head, nullptr);
    QQuickItem* text = head->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), QString::fromStdString(std::string(c.name) + " (PID 4242)"));
    EXPECT_EQ(text->property("truncated").toBool(), c.cut);
    const QRectF onScene = head->mapRectToScene(QRectF(0, 0, head->width(), head->height()));
    EXPECT_GE(onScene.left(), 0);
    EXPECT_LE(onScene.right(), view.window->width());
    if (c.cut) {
      EXPECT_LE(menu->property("width").toDouble(), view.window->width() / 2.0 + 1);
    }
    QTest::keyClick(view.window, Qt::Key_Escape);
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return openRowMenu(view.root) == nullptr; }));
    EXPECT_TRUE(view.harness.takeWarnings().empty());
  }
}

}  // namespace
}  // namespace halvern_ui
