// The tray summary's view offscreen over the model and the fake engine: full (cards, every
// row, the agents row and the top friction block) and empty (neither block), 280 wide,
// names as plain text, and light and dark screenshots of both.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <vector>

#include "halvern/ui/menubarsummary/menu_bar_summary.h"
#include "halvern/ui/testing/view_harness.h"
#include "test_support.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

// summaryModel is required, so the document cannot be created without it. The view gets no width
// here, which leaves it to its own, and its implicit height is passed up so that the rig can size
// the window.
constexpr const char* kSummaryViewDocument = R"(
import QtQuick
import Halvern.Design
import Halvern.MenuBarSummaryView

Rectangle {
    required property QtObject summaryModel
    color: HalvernDesign.windowBackground
    implicitHeight: view.implicitHeight
    MenuBarSummaryView { id: view; summary: summaryModel }
}
)";

// Destruction runs from the last member up: the window goes first, then the root item, then the
// model it is bound to, then the harness with the QML engine. Moving root above summary or harness
// would leave live items bound to destroyed objects.
struct SummaryViewRig {
  explicit SummaryViewRig(const SystemSnapshot& snapshot) {
    // The model already exists at this point, as a member, so it holds the snapshot's figures
    // before the first binding reads them.
    rig.state->setSnapshot(snapshot);
    QQmlComponent component(&harness.engine());
    component.setData(kSummaryViewDocument, QUrl(QStringLiteral("qrc:/summary-view-test.qml")));
    // The model goes in as an initial property because a required property must be set during
    // creation; setting it afterwards is too late. The cast gives null when creation fails or the
    // root is not an item.
    root.reset(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("summaryModel"), QVariant::fromValue<QObject*>(&summary)}})));
    // A fatal assertion cannot be used in a constructor. The early return leaves window null
    // instead, which is why each test checks window before it uses the rig.
    EXPECT_NE(root, nullptr) << component.errorString().toStdString();
    if (!root) return;
    window = std::make_unique<QQuickWindow>();
    // The height is read once, so the window does not grow or shrink with later snapshots.
    window->resize(280, int(root->implicitHeight()));
    // This sets the visual parent only; the unique_ptr still owns the item.
    root->setParentItem(window->contentItem());
    root->setSize(window->size());
    window->show();
    EXPECT_TRUE(harness.settle(window.get()));
  }
  QQuickItem* named(const char* name) { return findNamed(window->contentItem(), QString::fromLatin1(name)); }
  // A missing item gives a marker text, so the comparison fails with a readable message. Direct
  // uses of named() have no such fallback.
  QString textOf(const char* name) {
    QQuickItem* item = named(name);
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
  }

  StateRig<> rig;
  ViewHarness harness;
  MenuBarSummaryModel summary{*rig.state, rig.defaults.get()};
  std::unique_ptr<QQuickItem> root;
  std::unique_ptr<QQuickWindow> window;
};

SystemSnapshot summaryViewSnapshot(bool withEntities) {
  auto snapshot = snapshotOf(7, kNowMillis);
  snapshot.host.cpu_percent = 71.4f;
  snapshot.host.memory_used_bytes = 11ull << 30;
  snapshot.host.network_receive_bps = 180'000;
  snapshot.host.network_send_bps = 24'000;
  snapshot.host.thermal_state = halvern_bindings::ThermalState::Fair;
  snapshot.host.on_battery = true;
  snapshot.host.battery_charge_percent = 64;
  snapshot.host.frontmost_app_name = "<b>Terminal</b>";
  snapshot.host.gpu_percent = 8.5f;
  snapshot.host.gpu_memory_bytes = 900ull << 20;
  // The series are computed, not random, so each run draws the same curves. CPU repeats 40, 52.5,
  // 65, 46.25, 58.75; memory climbs 20 MiB a step from 10 GiB; network stays between 0 and
  // 200,000.
  for (int i = 0; i < 30; ++i) {
    snapshot.host_trend.cpu_percent.push_back(float(40 + 25 * ((i * 7) % 5) / 4.0));
    snapshot.host_trend.memory_used_bytes.push_back((10ull << 30) + std::uint64_t(i) * (20ull << 20));
    snapshot.host_trend.network_activity_bps.push_back(std::uint64_t((i * 37) % 11) * 20'000);
  }
  snapshot.entities.clear();
  if (withEntities) {
    halvern_bindings::EntitySnapshot top;
    top.entity_id = "builder";
    top.display_name = "<i>cc1plus</i> build";
    // At 85 characters this reason is far too long for one line of a 280 wide view, so the full
    // layout is tried with text that does not fit.
    top.friction.reasons = {"Sustained CPU above 95% for two minutes while the fans ramp up and the battery drains"};
    halvern_bindings::EntitySnapshot agent;
    agent.entity_id = "agent";
    agent.display_name = "claude";
    agent.entity_kind = halvern_bindings::EntityKind::AiAgent;
    agent.badges = {"running"};
    snapshot.entities = {top, agent};
  }
  return snapshot;
}

TEST(MenuBarSummaryView, FullShowsEveryRowAndBlock) {
  SummaryViewRig view(summaryViewSnapshot(true));
  ASSERT_NE(view.window, nullptr);
  // The view is the only child of the document's Rectangle, so the first child is the view itself.
  QQuickItem* summary = view.root->childItems().front();
  EXPECT_DOUBLE_EQ(summary->width(), 280);
  EXPECT_EQ(view.textOf("summaryHostCpu"), "71.4%");
  EXPECT_EQ(view.textOf("summaryFrontmost"), "<b>Terminal</b>");
  // The text property returns the raw string in either format, so the comparison above cannot tell
  // whether the tags would be rendered as markup. The format has to be checked as well.
  EXPECT_EQ(view.named("summaryFrontmost")->property("textFormat").toInt(), int(Qt::PlainText));
  EXPECT_EQ(view.textOf("summaryPower"), "Battery 64%");
  EXPECT_EQ(view.textOf("summaryThermal"), "fair");
  EXPECT_EQ(view.textOf("summaryAgents"), "1 (1 active)");
  EXPECT_TRUE(view.named("summaryAgentsRow")->isVisible());
  EXPECT_TRUE(view.named("summaryTopFriction")->isVisible());
  EXPECT_EQ(view.named("summaryTopName")->property("textFormat").toInt(), int(Qt::PlainText));
  QQuickItem* cpu = view.named("summaryCard-CPU");
  QQuickItem* network = view.named("summaryCard-Network");
  ASSERT_TRUE(cpu && network);
  EXPECT_DOUBLE_EQ(cpu->height(), 46);
  EXPECT_NEAR(cpu->width(), network->width(), 0.5) << "equal shares of the row";
  // The card's right edge in window coordinates may reach 266 at most, with half a pixel allowed
  // for rounding.
  EXPECT_LE(network->mapToScene(QPointF(network->width(), 0)).x(), 280 - 14 + 0.5) << "inside the padding";
  // The draw-in is animated, so the screenshot waits until the line has its full length.
  ASSERT_TRUE(waitUntil([&] { return findNamed(network, "sparkline")->property("drawProgress").toDouble() == 1.0; }));
  view.harness.screenshot(view.window.get(), "menu-bar-summary-full");
}

// A new snapshot keeps the three card items: their figures follow in place and the
// sparklines, drawn in once, stay drawn.
TEST(MenuBarSummaryView, CardsLiveAcrossSnapshots) {
  SummaryViewRig view(summaryViewSnapshot(true));
  ASSERT_NE(view.window, nullptr);
  std::vector<QQuickItem*> cards;
  for (const char* name : {"summaryCard-CPU", "summaryCard-Memory", "summaryCard-Network"}) {
    cards.push_back(view.named(name));
    ASSERT_NE(cards.back(), nullptr) << name;
  }
  const auto drawn = [](QQuickItem* card) { return findNamed(card, "sparkline")->property("drawProgress").toDouble(); };
  // All three must have finished before the new snapshot arrives; otherwise a first draw-in still
  // running could not be told from one that restarted.
  ASSERT_TRUE(waitUntil([&] { return std::ranges::all_of(cards, [&](QQuickItem* c) { return drawn(c) == 1.0; }); }));

  auto next = summaryViewSnapshot(true);
  next.sequence += 1;
  next.host.cpu_percent = 12;
  next.host_trend.cpu_percent.push_back(12);
  next.host_trend.network_activity_bps.push_back(900'000);
  view.rig.state->setSnapshot(next);
  EXPECT_TRUE(view.harness.settle(view.window.get()));
  // The same address means the item was kept. A rebuilt card would be another item, with its
  // sparkline starting again from nothing.
  EXPECT_EQ(view.named("summaryCard-CPU"), cards[0]);
  EXPECT_EQ(view.named("summaryCard-Memory"), cards[1]);
  EXPECT_EQ(view.named("summaryCard-Network"), cards[2]);
  EXPECT_EQ(findNamed(cards[0], "summaryCardValue")->property("text").toString(), "12%");
  // The 30 samples of the first snapshot plus the one added above.
  EXPECT_EQ(cards[0]->property("samples").toList().size(), 31);
  for (QQuickItem* card : cards) EXPECT_EQ(drawn(card), 1.0) << card->objectName().toStdString();
}

TEST(MenuBarSummaryView, EmptyHidesTheAgentsAndTopFriction) {
  SummaryViewRig view(summaryViewSnapshot(false));
  ASSERT_NE(view.window, nullptr);
  // The row has to stay in the item tree while hidden, because the pointer is used without a null
  // check.
  EXPECT_FALSE(view.named("summaryAgentsRow")->isVisible());
  EXPECT_FALSE(view.named("summaryTopFriction")->isVisible());
  EXPECT_EQ(view.textOf("summaryGpu"), "8.5% \u00B7 900 MB");
  view.harness.screenshot(view.window.get(), "menu-bar-summary-empty");
}

}  // namespace
}  // namespace halvern_ui::testing
