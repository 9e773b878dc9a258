// The AI tab offscreen over the application state: the empty state, repository data
// alone, a full tab under both trend texts at its normal and its smallest size, the
// scrolling keys, and engine texts read literally. Light and dark screenshots of each.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "agent_fixtures.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/aiagents/ai_agents_model.h"
#include "halvern/ui/testing/view_harness.h"
#include "test_support.h"

namespace halvern_ui::agents {
namespace {

using halvern_ui::testing::StateRig;
using halvern_ui::testing::ViewHarness;
using halvern_ui::testing::kNowMillis;
using testing::Agent;

constexpr const char* kAiAgentsHost = R"(
import QtQuick
import Halvern.Design
import Halvern.AIAgentsView

Rectangle {
    id: host
    property QtObject st: null
    readonly property Item view: tab
    color: HalvernDesign.windowBackground
    AIAgentsView {
        id: tab
        anchors.fill: parent
        focus: true
        appState: host.st
    }
}
)";

QQuickItem* aiAgentsNamed(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (auto* found = aiAgentsNamed(child, name)) return found;
  }
  return nullptr;
}

bool aiAgentsOnScreen(QQuickItem* item) {
  for (QQuickItem* up = item; up != nullptr; up = up->parentItem()) {
    if (!up->isVisible()) return false;
  }
  return true;
}

// A text item showing exactly text, drawn as plain text, on screen.
bool aiAgentsShowsText(QQuickItem* item, const QString& text) {
  if (item->inherits("QQuickText") && item->property("text").toString() == text) {
    return item->property("textFormat").toInt() == Qt::PlainText && aiAgentsOnScreen(item);
  }
  for (QQuickItem* child : item->childItems()) {
    if (aiAgentsShowsText(child, text)) return true;
  }
  return false;
}

struct AiAgentsTab {
  StateRig<> rig;
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* view = nullptr;

  explicit AiAgentsTab(const halvern_bindings::SystemSnapshot& snapshot, QSize size = {1000, 700}) {
    rig.state->setSnapshot(snapshot);
    window = harness.loadItem(kAiAgentsHost, size);
    if (window == nullptr) return;
    QQuickItem* root = window->contentItem()->childItems().front();
    root->setProperty("st", QVariant::fromValue<QObject*>(rig.state.get()));
    view = root->property("view").value<QQuickItem*>();
    harness.settle(window);
  }
  bool shows(const char* text) { return aiAgentsShowsText(window->contentItem(), QString::fromUtf8(text)); }
  bool visible(const char* name) {
    QQuickItem* item = aiAgentsNamed(window->contentItem(), QString::fromLatin1(name));
    return item != nullptr && aiAgentsOnScreen(item);
  }
  void resize(QSize size) {
    window->resize(size);
    // The harness keeps the document 16 in from each edge.
    window->contentItem()->childItems().front()->setSize(QSizeF(size.width() - 32, size.height() - 32));
    harness.settle(window);
    harness.settle(window);  // the grids' columns follow the new width, then the layout
  }
};

halvern_bindings::AiRepoSummary aiAgentsViewRepo() {
  halvern_bindings::AiRepoSummary repo;
  repo.repo_path = "/home/dev/halvern";
  repo.display_name = "~/halvern";
  repo.total_runs = 12;
  repo.total_tokens = 48'000;
  repo.total_cost_usd = 3.5f;
  repo.providers = {"claude"};
  return repo;
}

halvern_bindings::SystemSnapshot aiAgentsFullSnapshot(std::uint64_t sequence, const std::string& firstName) {
  auto snapshot = halvern_ui::testing::snapshotOf(sequence, kNowMillis, 1);
  auto claude = Agent("claude-1", firstName)
                    .badges({"claude", "approval-needed"})
                    .metrics(42.5f, 900ull << 20, 3.2e9, 7, 120)
                    .friction(30)
                    .cwd("/home/dev/halvern");
  claude.cost(2.4f);
  claude.entity.agent_cost->session_energy_nj = 1'340'000'000'000;
  for (int i = 0; i < 12; ++i) {
    claude.entity.trend.cpu_percent.push_back(static_cast<float>(20 + (i * 7) % 25));
    claude.entity.trend.memory_resident_bytes.push_back((800ull + static_cast<std::uint64_t>(i) * 10) << 20);
    claude.entity.trend.wakeups_per_second.push_back(static_cast<float>(100 + i));
  }
  snapshot.entities.push_back(claude);
  snapshot.entities.push_back(Agent("claude-2", "Claude helper")
                                  .badges({"claude", "delegating"})
                                  .metrics(3, 200ull << 20, 1e8)
                                  .cwd("/home/dev/halvern"));
  snapshot.entities.push_back(Agent("codex-1", "Codex").badge("codex").metrics(12, 300ull << 20, 8e8).cwd("/srv/tools"));
  snapshot.entities.push_back(Agent("ollama-1", "Ollama").badge("ollama").metrics(60, 4ull << 30, 9e9, 35));
  snapshot.ai_repo_summaries = {aiAgentsViewRepo()};
  snapshot.host.gpu_percent = 41.7f;
  snapshot.host.memory_total_bytes = 16ull << 30;
  snapshot.host.gpu_memory_bytes = 13ull << 30;
  snapshot.host.on_battery = true;
  return snapshot;
}

std::vector<halvern_bindings::SystemSnapshot> aiAgentsHistory(const halvern_bindings::SystemSnapshot& current) {
  std::vector<halvern_bindings::SystemSnapshot> history;
  for (int i = 0; i < 24; ++i) {
    auto snapshot = current;
    for (auto& entity : snapshot.entities) {
      entity.metrics.cpu_percent *= 0.5f + static_cast<float>((i * 5) % 11) / 10.0f;
      entity.metrics.memory_resident_bytes += static_cast<std::uint64_t>(i) << 22;
    }
    history.push_back(std::move(snapshot));
  }
  return history;
}

TEST(AiAgentsView, NothingAiRelatedShowsTheEmptyStateAndStillAsksForHistory) {
  AiAgentsTab tab(halvern_ui::testing::snapshotOf(8, kNowMillis));
  ASSERT_NE(tab.window, nullptr);
  EXPECT_TRUE(tab.shows("AI & Agents"));
  EXPECT_TRUE(tab.shows("No AI agents detected"));
  EXPECT_FALSE(tab.visible("summaryStrip"));
  EXPECT_FALSE(tab.visible("historicalTrends"));
  EXPECT_FALSE(tab.visible("inactiveAgentsNotice"));
  EXPECT_TRUE(tab.rig.state->historyIsLoading()) << "shown on creation: a forced load";
  tab.harness.screenshot(tab.window, "ai-agents-empty");
}

TEST(AiAgentsView, RepositoryDataAloneShowsTheStripTrendsAndTheInactiveNotice) {
  auto snapshot = halvern_ui::testing::snapshotOf(8, kNowMillis);
  snapshot.ai_repo_summaries = {aiAgentsViewRepo()};
  AiAgentsTab tab(snapshot, {760, 560});
  ASSERT_NE(tab.window, nullptr);
  EXPECT_FALSE(tab.visible("agentsEmptyState"));
  EXPECT_TRUE(tab.shows("0 agents"));
  EXPECT_TRUE(tab.visible("historicalTrends"));
  EXPECT_TRUE(tab.shows("Loading recent persisted AI history\u2026")) << "the appear task's load runs";
  EXPECT_TRUE(tab.visible("inactiveAgentsNotice"));
  EXPECT_TRUE(tab.shows("No live AI runtimes right now. Historical repo cost and activity remain available below."));
  EXPECT_FALSE(tab.visible("burdenLeaders"));
  EXPECT_FALSE(tab.visible("runtimeGroups"));
  QTest::qWait(400);  // the spinner fades in
  tab.harness.screenshot(tab.window, "ai-agents-repositories-only");
}

TEST(AiAgentsView, AFullTabUnderBothTrendTextsAndWithTrends) {
  const auto snapshot = aiAgentsFullSnapshot(9, "Claude Code");
  AiAgentsTab tab(snapshot);
  ASSERT_NE(tab.window, nullptr);
  for (const char* text : {"4 agents", "Host GPU 41%", "GPU mem 81%", "$2.40", "101 mAh", "On Battery",
                           "Burden Leaders", "Top CPU", "Runtime Groups", "Historical Group Trends", "2 runtimes",
                           "Approvals 1", "Delegating 1", "Loading recent persisted AI history\u2026"}) {
    EXPECT_TRUE(tab.shows(text)) << text;
  }
  EXPECT_FALSE(tab.visible("inactiveAgentsNotice"));
  tab.harness.screenshot(tab.window, "ai-agents-full-loading");

  // The load ends with nothing: the explanation, the spinner still turning.
  tab.rig.state->setHistoryIsLoading(false);
  tab.harness.settle(tab.window);
  EXPECT_TRUE(tab.shows("Open the AI tab long enough for recent persisted history to load. Trend cards appear when "
                        "recent AI runtime samples exist."));
  tab.harness.screenshot(tab.window, "ai-agents-full-explained");

  tab.rig.state->setHistorySnapshots(aiAgentsHistory(snapshot));
  tab.harness.settle(tab.window);
  EXPECT_FALSE(tab.visible("trendsInfo"));
  EXPECT_TRUE(tab.visible("trend-Claude|/home/dev/halvern"));
  EXPECT_TRUE(tab.shows("CPU"));
  tab.harness.screenshot(tab.window, "ai-agents-full-trends");

  // The window's smallest size leaves the Agents workspace this much.
  tab.resize({900, 480});
  EXPECT_TRUE(tab.shows("4 agents"));
  tab.harness.screenshot(tab.window, "ai-agents-full-small");

  // Focused, the tab scrolls with the keys.
  auto* flick = tab.view->property("contentItem").value<QQuickItem*>();
  ASSERT_NE(flick, nullptr);
  tab.view->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(tab.window, Qt::Key_End);
  const double bottom = flick->property("contentY").toDouble();
  EXPECT_GT(bottom, 0);
  QTest::keyClick(tab.window, Qt::Key_Up);
  EXPECT_DOUBLE_EQ(flick->property("contentY").toDouble(), std::max(0.0, bottom - 40));
  QTest::keyClick(tab.window, Qt::Key_Home);
  EXPECT_EQ(flick->property("contentY").toDouble(), 0);
  QTest::keyClick(tab.window, Qt::Key_Down);
  EXPECT_EQ(flick->property("contentY").toDouble(), std::min(40.0, bottom));
  QTest::keyClick(tab.window, Qt::Key_PageDown);
  EXPECT_GT(flick->property("contentY").toDouble(), std::min(40.0, bottom) - 1);
  QTest::keyClick(tab.window, Qt::Key_PageUp);
  QTest::keyClick(tab.window, Qt::Key_PageUp);
  EXPECT_EQ(flick->property("contentY").toDouble(), 0);
}

TEST(AiAgentsView, EngineTextsReadLiterally) {
  const halvern_platform::testing::ScopedVariable home("HOME", std::string("/home/dev"));
  auto snapshot = aiAgentsFullSnapshot(9, "<img src=x>");
  snapshot.entities[1].badges = {"<b>bold</b>"};
  AiAgentsTab tab(snapshot);
  ASSERT_NE(tab.window, nullptr);
  EXPECT_TRUE(tab.shows("<img src=x>")) << "the leader's name";
  EXPECT_TRUE(tab.shows("<b>bold</b>")) << "a provider label";
  EXPECT_TRUE(tab.shows("~/halvern"));
  tab.harness.screenshot(tab.window, "ai-agents-markup");
}

}  // namespace
}  // namespace halvern_ui::agents
