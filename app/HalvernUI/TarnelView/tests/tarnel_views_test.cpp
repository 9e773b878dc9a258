// The Tarnel tab offscreen over the application state: the summary and the session map
// with a selection, without sessions and without a selection; Tarnel not running; a
// click, Tab and Space moving the selection with its fill, outline and panel; the page
// keys; outside texts read literally and the embedded process tree loaded. Light and dark
// screenshots of each, at a full and at the smallest size.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "halvern/ui/tarnel/tarnel_model.h"
#include "halvern/ui/testing/view_harness.h"
#include "tarnel_fixtures.h"
#include "tarnel_view_items.h"
#include "test_support.h"

namespace halvern_ui::tarnel {
namespace {

using halvern_ui::testing::findNamed;
using halvern_ui::testing::isShown;
using halvern_ui::testing::Match;
using halvern_ui::testing::showsText;
using halvern_ui::testing::StateRig;
using halvern_ui::testing::ViewHarness;
using namespace testing;  // NOLINT: the fixture builders

// linked: the agents carry Tarnel session contexts (without records they make the sessions).
SystemSnapshot tarnelViewSnapshot(std::uint64_t sequence, std::vector<TarnelSessionSummary> records,
                                  bool running = true, bool linked = true) {
  const auto context = [linked](Entity entity, const char* session) {
    return linked ? entity.session(session) : entity;
  };
  std::vector<EntitySnapshot> entities{
      context(Entity("agent-a", EntityKind::AiAgent, "Claude Code"), "sess-a")
          .process("claude", 4101, 23.5f, 420 * kMiB, 380 * kMiB)
          .metrics(23.5f, 380 * kMiB, 420 * kMiB, 45, 3 * kMiB, kMiB)
          .friction(18),
      context(Entity("agent-b", EntityKind::AiAgent, "Codex"), "sess-b").process("codex", 4202, 2, 0, 90 * kMiB).friction(3)};
  if (running) {
    auto tarnel = Entity("bundle-path:/opt/tarnel", EntityKind::App, "Tarnel")
                      .bundle("tarnel")
                      .process("tarnel", 3000, 8.2f, 610 * kMiB, 540 * kMiB)
                      .metrics(8.2f, 540 * kMiB, 610 * kMiB, 120, 2 * kMiB, 512 * 1024)
                      .entity;
    tarnel.metrics.energy_nj_per_s = 2.4e9;
    for (int i = 0; i < 20; ++i) {
      tarnel.trend.cpu_percent.push_back(static_cast<float>(5 + (i * 7) % 11));
      tarnel.trend.memory_resident_bytes.push_back((500ull + static_cast<std::uint64_t>(i) * 3) * kMiB);
      tarnel.trend.wakeups_per_second.push_back(static_cast<float>(80 + (i * 13) % 60));
      tarnel.trend.disk_activity_bps.push_back(static_cast<std::uint64_t>((i * 37) % 9) * kMiB);
      tarnel.trend.friction.push_back(static_cast<float>((i * 5) % 7));
    }
    entities.insert(entities.begin(), tarnel);
  }
  auto snapshot = snapshotOf(std::move(entities), std::move(records), sequence, 1'700'000'000'000);
  auto& capability = snapshot.capabilities.emplace_back();
  capability.kind = CapabilityKind::Tarnel;
  capability.state = halvern_bindings::CapabilityState::Granted;  // in use: its health shows
  capability.health = CapabilityHealth::Live;
  capability.detail = "Tarnel MCP socket detected.";
  return snapshot;
}

std::vector<TarnelSessionSummary> tarnelViewRecords(const std::string& firstTitle = "Fix flaky tests") {
  return {Record("tab:a", firstTitle)
              .linked({"agent-a"})
              .status("approval-needed")
              .pending("Allow rm -rf build?")
              .edit([](auto& r) {
                r.provider = "claude";
                r.session_id = "0123456789abcdef";
                r.workspace_path = "/srv/halvern";
                r.repo_root = "/srv/halvern";
                r.git_branch = "main";
                r.run_count = 3;
                r.turn_count = 4;
              }),
          Record("tab:b", "Agent at prompt").linked({"agent-b", "gone"}).status("at-prompt").edit([](auto& r) {
            r.provider = "codex";
            r.session_id = "sess-b";
            r.is_at_prompt = true;
          }),
          Record("tab:c", "plain shell").status("unknown").edit([](auto& r) { r.provider = "shell"; })};
}

struct TarnelTab {
  StateRig<> rig;
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* view = nullptr;
  TarnelModel* model = nullptr;

  explicit TarnelTab(const SystemSnapshot& snapshot, QSize size = {1000, 1500}) {
    rig.state->setSnapshot(snapshot);
    std::vector<SystemSnapshot> history;
    for (std::uint64_t i = 0; i < 30; ++i) {
      history.push_back(halvern_ui::tarnel::testing::snapshotOf(
          {Entity("x").badge(i % 3 == 0 ? "tarnel-live" : "other")}, {}, i, 1'699'999'000'000 + i * 1000));
    }
    rig.state->setHistorySnapshots(history);
    window = harness.loadItem(tarnelTabHost(), size);
    if (window == nullptr) return;
    QQuickItem* root = window->contentItem()->childItems().front();
    root->setProperty("st", QVariant::fromValue<QObject*>(rig.state.get()));
    view = root->property("view").value<QQuickItem*>();
    model = qobject_cast<TarnelModel*>(view->property("model").value<QObject*>());
    harness.settle(window);
    harness.settle(window);
  }
  // The sparklines draw in once when the cards are made.
  void shoot(const std::string& name) {
    QTest::qWait(700);
    harness.screenshot(window, name);
  }
  bool shows(const char* text) { return showsText(window->contentItem(), QString::fromUtf8(text)); }
  QQuickItem* named(const QString& name) { return findNamed(window->contentItem(), name); }
  bool visible(const char* name) {
    QQuickItem* item = named(QString::fromLatin1(name));
    return isShown(item);
  }
  void resize(QSize size) {
    window->resize(size);
    window->contentItem()->childItems().front()->setSize(QSizeF(size.width() - 32, size.height() - 32));
    harness.settle(window);
    harness.settle(window);
  }
  // Whether the row draws itself selected: its fill and its outline.
  bool drawnSelected(const char* id) {
    QQuickItem* row = named(QStringLiteral("sessionRow-") + QString::fromLatin1(id));
    if (row == nullptr) return false;
    auto* background = row->property("background").value<QQuickItem*>();
    const bool outlined = background->property("border").value<QObject*>()->property("width").toInt() == 1;
    return row->property("isSelected").toBool() && outlined;
  }
};

TEST(TarnelViews, SummaryAndMapWithASelection) {
  const ScopedLocale english("en_US");
  TarnelTab tab(tarnelViewSnapshot(10, tarnelViewRecords()));
  ASSERT_NE(tab.window, nullptr);
  ASSERT_NE(tab.model, nullptr);
  EXPECT_TRUE(tab.model->isShown());
  for (const char* text : {"Tarnel", "Live Tarnel state", "Live", "CPU", "8.2%", "Sessions", "3",
                           "1 at prompt \xC2\xB7 1 approval", "Unknown build", "Live session map", "Fix flaky tests",
                           "Approval needed", "01234567", "Attributed child processes", "Linked process tree",
                           "Pending approval", "Allow rm -rf build?", "pid 4101"}) {
    EXPECT_TRUE(tab.shows(text)) << text;
  }
  EXPECT_TRUE(tab.drawnSelected("tab:a"));
  EXPECT_FALSE(tab.drawnSelected("tab:b"));
  EXPECT_FALSE(tab.visible("unavailableSlot"));
  EXPECT_FALSE(tab.visible("noSelectionPlaceholder"));
  // The notice shows for the row without live attribution only.
  EXPECT_TRUE(isShown(findNamed(tab.named("sessionRow-tab:c"), "attributionNotice")));
  EXPECT_FALSE(isShown(findNamed(tab.named("sessionRow-tab:a"), "attributionNotice")));
  // The cards are exactly 124 tall.
  EXPECT_EQ(tab.named("runtimeCard-CPU")->height(), 124);
  // The embedded tree loaded the root entity's rows.
  EXPECT_TRUE(tab.visible("linkedProcessTree"));
  EXPECT_NE(tab.named("treeNode0"), nullptr);
  tab.shoot("tarnel-selected");

  tab.resize({900, 480});
  EXPECT_TRUE(tab.shows("Tarnel"));
  tab.shoot("tarnel-selected-small");
  // The page keys scroll it.
  auto* flick = tab.view->property("contentItem").value<QQuickItem*>();
  QTest::keyClick(tab.window, Qt::Key_End);
  EXPECT_GT(flick->property("contentY").toDouble(), 0);
  tab.shoot("tarnel-selected-small-end");
  QTest::keyClick(tab.window, Qt::Key_PageUp);
  const double afterPageUp = flick->property("contentY").toDouble();
  QTest::keyClick(tab.window, Qt::Key_Home);
  EXPECT_EQ(flick->property("contentY").toDouble(), 0);
  QTest::keyClick(tab.window, Qt::Key_PageDown);
  EXPECT_GT(flick->property("contentY").toDouble(), 0);
  EXPECT_GT(afterPageUp, 0);
  // A row reached by Tab from the top scrolls into view.
  QTest::keyClick(tab.window, Qt::Key_Home);
  tab.view->forceActiveFocus();
  QTest::keyClick(tab.window, Qt::Key_Tab);
  QQuickItem* first = tab.named("sessionRow-tab:a");
  ASSERT_TRUE(first->hasActiveFocus());
  const double top = first->mapToItem(tab.view, QPointF(0, 0)).y();
  EXPECT_GE(top, 0);
  EXPECT_LE(top + first->height(), tab.view->height());
}

TEST(TarnelViews, NoSessionsNoSelectionAndNotRunning) {
  const ScopedLocale english("en_US");
  TarnelTab tab(tarnelViewSnapshot(10, {}, true, false), {1000, 900});
  ASSERT_NE(tab.window, nullptr);
  EXPECT_TRUE(tab.shows("No Tarnel tabs or sessions are visible right now."));
  EXPECT_FALSE(tab.visible("detailColumn")) << "no detail column without sessions";
  EXPECT_TRUE(tab.shows("0 at prompt \xC2\xB7 0 approval"));
  tab.shoot("tarnel-no-sessions");

  // Sessions, but a key naming none of them: all rows unselected, the panel's placeholder.
  tab.rig.state->setSnapshot(tarnelViewSnapshot(11, tarnelViewRecords()));
  tab.model->selectSession("tab:none");
  tab.harness.settle(tab.window);
  EXPECT_FALSE(tab.drawnSelected("tab:a"));
  EXPECT_FALSE(tab.drawnSelected("tab:b"));
  EXPECT_TRUE(tab.shows("Select a Tarnel tab or session to inspect its linked processes and live performance."));
  EXPECT_FALSE(tab.visible("sessionDetailPanel"));
  tab.shoot("tarnel-no-selection");

  // Tarnel gone: the header and the unavailable state only.
  tab.rig.state->setSnapshot(tarnelViewSnapshot(12, tarnelViewRecords(), false));
  tab.harness.settle(tab.window);
  EXPECT_TRUE(tab.shows("Tarnel isn't running"));
  EXPECT_FALSE(tab.visible("runtimeSummary"));
  EXPECT_FALSE(tab.visible("sessionMap"));
  EXPECT_GE(tab.named("unavailableSlot")->height(), 320);
  tab.shoot("tarnel-unavailable");
}

TEST(TarnelViews, AClickTabAndSpaceMoveTheSelection) {
  const ScopedLocale english("en_US");
  TarnelTab tab(tarnelViewSnapshot(10, tarnelViewRecords()), {1000, 1600});
  ASSERT_NE(tab.window, nullptr);
  ASSERT_TRUE(tab.drawnSelected("tab:a"));

  QQuickItem* second = tab.named("sessionRow-tab:b");
  ASSERT_NE(second, nullptr);
  const QPointF centre = second->mapToScene(QPointF(second->width() / 2, 12));
  QTest::mouseClick(tab.window, Qt::LeftButton, {}, centre.toPoint());
  tab.harness.settle(tab.window);
  EXPECT_EQ(tab.model->selectedSessionKey(), "tab:b");
  EXPECT_TRUE(tab.drawnSelected("tab:b"));
  EXPECT_FALSE(tab.drawnSelected("tab:a"));
  EXPECT_EQ(findNamed(tab.named("sessionDetailPanel"), "panelTitle")->property("text").toString(),
            "Agent at prompt");
  // The missing linked entity still counts; the tree follows the live one.
  EXPECT_TRUE(tab.shows("2 Halvern entities linked"));
  tab.shoot("tarnel-second-selected");

  // The click left the focus on the row; Tab goes on to the next, Shift+Tab back to the
  // first (after the last row Tab goes on to the later sections); Return and Space select.
  ASSERT_TRUE(second->hasActiveFocus());
  QTest::keyClick(tab.window, Qt::Key_Tab);
  ASSERT_TRUE(tab.named("sessionRow-tab:c")->hasActiveFocus());
  QTest::keyClick(tab.window, Qt::Key_Return);
  EXPECT_EQ(tab.model->selectedSessionKey(), "tab:c");
  QTest::keyClick(tab.window, Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClick(tab.window, Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_TRUE(tab.named("sessionRow-tab:a")->hasActiveFocus());
  QTest::keyClick(tab.window, Qt::Key_Space);
  EXPECT_EQ(tab.model->selectedSessionKey(), "tab:a");
  QTest::keyClick(tab.window, Qt::Key_Tab);
  QTest::keyClick(tab.window, Qt::Key_Tab);
  ASSERT_TRUE(tab.named("sessionRow-tab:c")->hasActiveFocus());
  QTest::keyClick(tab.window, Qt::Key_Space);
  EXPECT_EQ(tab.model->selectedSessionKey(), "tab:c");
  tab.harness.settle(tab.window);
  EXPECT_TRUE(tab.drawnSelected("tab:c"));
  EXPECT_TRUE(tab.shows("No child process attribution is currently linked to this Tarnel session."));
  EXPECT_FALSE(tab.visible("linkedTree")) << "no linked entity, no tree";

  // The selection survives a new snapshot with the same sessions.
  tab.rig.state->setSnapshot(tarnelViewSnapshot(11, tarnelViewRecords()));
  tab.harness.settle(tab.window);
  EXPECT_TRUE(tab.drawnSelected("tab:c"));
}

TEST(TarnelViews, OutsideTextsReadLiterally) {
  const ScopedLocale english("en_US");
  auto records = tarnelViewRecords("<img src=x> <b>bold</b>");
  records[0].pending_approval_description = "<a href=\"http://x\">yes</a>";
  TarnelTab tab(tarnelViewSnapshot(10, records));
  ASSERT_NE(tab.window, nullptr);
  EXPECT_TRUE(tab.shows("<img src=x> <b>bold</b>"));
  EXPECT_TRUE(tab.shows("<a href=\"http://x\">yes</a>"));
  tab.shoot("tarnel-markup");
}

}  // namespace
}  // namespace halvern_ui::tarnel
