// The AI tab offscreen over the application state: the empty state, repository data
// alone, a full tab under both trend texts at its normal and its smallest size, the
// scrolling keys, engine texts read literally, the agent cards, the approval and
// delegation cards, and the project costs, changes and activity. Light and dark
// screenshots of each.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "agent_fixtures.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/aiagents/ai_agents_model.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/page_hosts.h"
#include "halvern/ui/testing/view_harness.h"
#include "test_support.h"

namespace halvern_ui::agents {
namespace {

using halvern_ui::testing::findNamed;
using halvern_ui::testing::isHidden;
using halvern_ui::testing::isShown;
using halvern_ui::testing::showsText;
using halvern_ui::testing::StateRig;
using halvern_ui::testing::ViewHarness;
using halvern_ui::testing::kNowMillis;
using testing::Agent;
using testing::ScopedLocale;

// One AI tab on a state rig and a harness. The document gets a bare pointer to the rig's state, so
// the rig is declared first: members are destroyed in reverse order, and the state outlives the
// harness. A constructor cannot report failure, so each test checks window before using anything
// else.
struct AiAgentsTab {
  StateRig<> rig;
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* view = nullptr;

  explicit AiAgentsTab(const halvern_bindings::SystemSnapshot& snapshot, QSize size = {1000, 700}) {
    // The snapshot goes in before the state is handed to the page, so the view's first look at the
    // state already has the agents under test.
    rig.state->setSnapshot(snapshot);
    window = harness.loadItem(halvern_ui::testing::pageHost("Halvern.AIAgentsView", "AIAgentsView", {.settings = false, .focus = true}), size);
    // On failure view stays null as well, so the test's check of window covers both.
    if (window == nullptr) return;
    QQuickItem* root = window->contentItem()->childItems().front();
    // The pointer is stored as a plain QObject*, the type the variant must hold for a property
    // that takes any object. The view is read from the host afterwards, and one settle lets the
    // bindings on the new state run.
    root->setProperty("st", QVariant::fromValue<QObject*>(rig.state.get()));
    view = root->property("view").value<QQuickItem*>();
    harness.settle(window);
  }
  // The expected texts hold characters outside ASCII, such as "·" and "…", so they are decoded as
  // UTF-8. Item names in the tests are plain ASCII, which Latin-1 covers.
  bool shows(const char* text) { return showsText(window->contentItem(), QString::fromUtf8(text)); }
  bool visible(const char* name) {
    QQuickItem* item = findNamed(window->contentItem(), QString::fromLatin1(name));
    return isShown(item);
  }
  // The document is sized by hand along with the window. At 900 by 480 it becomes 868 by 448, 16
  // off each side.
  void resize(QSize size) {
    window->resize(size);
    // The harness keeps the document 16 in from each edge.
    window->contentItem()->childItems().front()->setSize(QSizeF(size.width() - 32, size.height() - 32));
    harness.settle(window);
    harness.settle(window);  // the grids' columns follow the new width, then the layout
  }
};

// The path equals the working folder of the two Claude agents in the full snapshot, so the
// repository and their runtime group speak of the same project.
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

// Four agents of three providers. The two Claude agents share a provider and a folder and so form
// one group, with one approval and one delegation between them. firstName lets a test put markup
// where the first agent's name is drawn.
halvern_bindings::SystemSnapshot aiAgentsFullSnapshot(std::uint64_t sequence, const std::string& firstName) {
  auto snapshot = halvern_ui::testing::snapshotOf(sequence, kNowMillis, 1);
  auto claude = Agent("claude-1", firstName)
                    .badges({"claude", "approval-needed"})
                    .metrics(42.5f, 900ull << 20, 3.2e9, 7, 120)
                    .friction(30)
                    .cwd("/home/dev/halvern");
  claude.cost(2.4f);
  // The cost record has to exist before it is dereferenced here, so the call that sets the cost
  // stays above this line. 1.34e12 nJ is 1,340 J, which the tests expect to read as "101 mAh".
  claude.entity.agent_cost->session_energy_nj = 1'340'000'000'000;
  // Twelve uneven samples without randomness, so that screenshots repeat: CPU runs 20, 27, 34, 41,
  // 23 and so on, staying within 20 to 44, while memory climbs from 800 to 910 MiB.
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
  // The ull suffix matters here: 4 << 30 does not fit a 32-bit int. This agent has the highest
  // CPU, memory, energy and GPU figures of the four.
  snapshot.entities.push_back(Agent("ollama-1", "Ollama").badge("ollama").metrics(60, 4ull << 30, 9e9, 35));
  snapshot.ai_repo_summaries = {aiAgentsViewRepo()};
  // Chosen to tell cutting from rounding: 41.7 is expected as "Host GPU 41%", not 42%.
  snapshot.host.gpu_percent = 41.7f;
  snapshot.host.memory_total_bytes = 16ull << 30;
  // 13 GiB of the host's 16 GiB is 81.25%, expected as "GPU mem 81%". The GPU share is thus
  // measured against the host's whole memory.
  snapshot.host.gpu_memory_bytes = 13ull << 30;
  snapshot.host.on_battery = true;
  return snapshot;
}

// Makes 24 snapshots, as many as the group trends' window takes, so none is dropped. Names, badges
// and folders stay as in current, which keeps the agents in the same groups as the live ones.
std::vector<halvern_bindings::SystemSnapshot> aiAgentsHistory(const halvern_bindings::SystemSnapshot& current) {
  std::vector<halvern_bindings::SystemSnapshot> history;
  for (int i = 0; i < 24; ++i) {
    // Each round starts from a fresh copy, so the factors below do not pile up on one another.
    auto snapshot = current;
    for (auto& entity : snapshot.entities) {
      // The factor runs from 0.5 to 1.5: 0.5 for i = 0, then 1.0, 1.5 and 0.9. An agent at 42.5%
      // therefore shows 21.25, 42.5, 63.75 and 38.25. Memory instead rises steadily, by 4 MiB a
      // snapshot.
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
  // Read from the state because the trends section, where loading would show, is hidden here.
  EXPECT_TRUE(tab.rig.state->historyIsLoading()) << "shown on creation: a forced load";
  tab.harness.screenshot(tab.window, "ai-agents-empty");
}

// One repository record and no agent is enough to leave the empty state: the strip counts "0
// agents", and the sections that need live agents stay away.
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
  // qWait keeps the event loop running, so the animation moves on; a plain sleep would leave the
  // spinner unseen in the screenshot.
  QTest::qWait(400);  // the spinner fades in
  tab.harness.screenshot(tab.window, "ai-agents-repositories-only");
}

// One tab is led through loading, no history, trends, the small size and then scrolling. Each step
// starts from what the one before left, so their order matters: the explanation needs loading to
// be over with no history set, and the keys are tried at the size where the content overflows.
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

  // The history is derived from the very snapshot on screen, so its agents match the live groups.
  // With samples present the information text must give way to the trend cards.
  tab.rig.state->setHistorySnapshots(aiAgentsHistory(snapshot));
  tab.harness.settle(tab.window);
  EXPECT_FALSE(tab.visible("trendsInfo"));
  // The item name is "trend-" and the group's id, provider label and workspace joined by "|". The
  // label is "Claude", not the badge "claude".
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
  // Key clicks go to the window, which passes them to the item with active focus; without this
  // line the tab would not receive them.
  tab.view->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(tab.window, Qt::Key_End);
  // The End position is the largest scroll offset and serves as the limit for the checks below. It
  // is read without a settle, so the jump has to be complete once the key is handled.
  const double bottom = flick->property("contentY").toDouble();
  EXPECT_GT(bottom, 0);
  QTest::keyClick(tab.window, Qt::Key_Up);
  // An arrow key moves 40 and stops at the edges, hence the max here and the min for Down. The
  // comparison allows for rounding, since bottom may be fractional.
  EXPECT_DOUBLE_EQ(flick->property("contentY").toDouble(), std::max(0.0, bottom - 40));
  QTest::keyClick(tab.window, Qt::Key_Home);
  EXPECT_EQ(flick->property("contentY").toDouble(), 0);
  QTest::keyClick(tab.window, Qt::Key_Down);
  EXPECT_EQ(flick->property("contentY").toDouble(), std::min(40.0, bottom));
  QTest::keyClick(tab.window, Qt::Key_PageDown);
  // Only a lower bound, as the page step depends on the height. It also holds when Down had
  // already reached the bottom and there is nothing left to scroll.
  EXPECT_GT(flick->property("contentY").toDouble(), std::min(40.0, bottom) - 1);
  // Two presses, because one may only undo the page down and stop at the 40 left by Down; the
  // second reaches the top.
  QTest::keyClick(tab.window, Qt::Key_PageUp);
  QTest::keyClick(tab.window, Qt::Key_PageUp);
  EXPECT_EQ(flick->property("contentY").toDouble(), 0);
}

TEST(AiAgentsView, EngineTextsReadLiterally) {
  // HOME is set before the tab is built, so paths below it shorten to "~" the same way on every
  // machine.
  const halvern_platform::testing::ScopedVariable home("HOME", std::string("/home/dev"));
  auto snapshot = aiAgentsFullSnapshot(9, "<img src=x>");
  // Replaces both badges of the second agent. The new one is no known state, so it counts as a
  // runtime badge and becomes the provider label, which takes the agent out of the Claude group.
  snapshot.entities[1].badges = {"<b>bold</b>"};
  AiAgentsTab tab(snapshot);
  ASSERT_NE(tab.window, nullptr);
  // Ollama is ahead in CPU, memory, energy and GPU, so this name reaches the leaders through its
  // 120 wakeups.
  EXPECT_TRUE(tab.shows("<img src=x>")) << "the leader's name";
  EXPECT_TRUE(tab.shows("<b>bold</b>")) << "a provider label";
  EXPECT_TRUE(tab.shows("~/halvern"));
  tab.harness.screenshot(tab.window, "ai-agents-markup");
}

// The Tarnel session context of an agent built with a session.
halvern_bindings::AdapterContextSnapshot& aiAgentsContext(Agent& agent) {
  // Nothing is checked, so the agent needs its session first, and the session's component must
  // still be the last one. The reference is good only until the component list changes.
  return *agent.entity.components.back().adapter_context;
}

// An agent with every row of its card, and one with only the rows that always show.
halvern_bindings::SystemSnapshot aiAgentsCardsSnapshot() {
  auto snapshot = halvern_ui::testing::snapshotOf(11, kNowMillis, 0);
  // Clears whatever the fixture filled in, so that the host shares rest on the four figures below
  // alone: CPU 12.7 of 50 is 25%, GPU 12.7 of 25 is 51%, wakeups 120 of 400 are 30%.
  snapshot.host = {};
  snapshot.host.cpu_percent = 50;
  snapshot.host.memory_used_bytes = 8ull << 30;
  snapshot.host.gpu_percent = 25;
  snapshot.host.wakeups_per_second = 400;
  // CPU and GPU are both 12.7 on purpose: the card is expected to round one to "CPU 13%" and cut
  // the other to "GPU 12%". The third recommendation is one more than the card shows.
  Agent full("claude-full", "Claude Code");
  full.session("claude · refactor", "0123456789abcdef", "/home/dev/src/halvern", "status busy · 2 child sessions")
      .badges({"claude", "approval-needed", "delegating", "agent-error", "cto-active", "at-prompt", "shell-loading"})
      .metrics(12.7f, 900ull << 20, 2.5e9, 12.7f, 120)
      .friction(40)
      .summary("CPU rose from 4% to 13% in the last minute")
      .recommendation("<img src=x>", "Review the pending tool call before it times out.")
      .recommendation("Trim the context", "The session's memory has doubled since it started.")
      .recommendation("Third advice", "Never shown.");
  auto& context = aiAgentsContext(full);
  // Tests capitalising on markup: the words are split at the space, "<a" has no first letter to
  // raise, and "href" becomes "Href".
  context.status = "<a href=\"x\">y</a>";
  context.app_version = "1.4.2";
  context.build_channel = "beta";
  // The card shows the first seven characters, "#0badc0f"; the session id above is cut to eight,
  // "01234567".
  context.build_sha = "0badc0ffee";
  context.build_timestamp = "2026-12-01 10:00";
  // The first two notes are joined by a space into one line; the third is there to prove that it
  // is left out.
  full.entity.attribution_notes = {"Linked through its Tarnel session.", "Working folder matched.", "Not shown."};
  full.entity.agent_cost = halvern_bindings::AgentCostSummary{.total_input_tokens = 12'400,
                                                              .total_output_tokens = 3'100,
                                                              .cost_usd = 1.25f,
                                                              .total_runs = 3,
                                                              .session_energy_nj = 1'340'000'000'000};
  for (int i = 0; i < 12; ++i) {
    full.entity.trend.cpu_percent.push_back(static_cast<float>(5 + (i * 7) % 11));
    full.entity.trend.memory_resident_bytes.push_back((700ull + static_cast<std::uint64_t>(i) * 20) << 20);
    full.entity.trend.wakeups_per_second.push_back(static_cast<float>(90 + (i * 13) % 40));
  }
  // Five minutes before the fixture's clock, so the label "5m ago" does not depend on when the
  // test runs.
  full.entity.session_markers.push_back(
      {.timestamp_millis = kNowMillis - 300'000, .kind = halvern_bindings::SessionMarkerKind::RunStart, .label = "Run 3 started"});
  // Copies the agent, so all edits to it, also those through context, have to be made above this
  // line.
  snapshot.entities.push_back(full);
  snapshot.entities.push_back(Agent("codex-bare", "Codex").metrics(1, 64ull << 20));
  // Has a provider but no project, for the header check where nothing follows the provider.
  snapshot.entities.push_back(Agent("claude-alone", "Claude").badge("claude"));
  return snapshot;
}

TEST(AiAgentsView, TwoAgentCardsOneShowingEveryRow) {
  const halvern_platform::testing::ScopedVariable home("HOME", std::string("/home/dev"));
  const ScopedLocale english("en_US");
  AiAgentsTab tab(aiAgentsCardsSnapshot(), {900, 2300});
  ASSERT_NE(tab.window, nullptr);
  EXPECT_TRUE(tab.visible("activeAgents"));
  EXPECT_TRUE(tab.visible("card-claude-full"));
  EXPECT_TRUE(tab.visible("card-codex-bare"));
  EXPECT_TRUE(tab.visible("card-claude-alone"));
  for (const char* text :
       {"AI Runtimes", "Claude Code", "Claude", "~/src/halvern", "Session linked", "Project linked", "GPU inferred",
        "Approval needed", "GPU 12%", "CPU 13%", "2.5 W", "120 wake/s", "$1.25", "In 12.4k tok", "Out 3.1k tok",
        "3 runs", "101 mAh", "Session 01234567", "CTO active", "At prompt", "Shell loading", "v1.4.2", "Beta",
        "#0badc0f", "status busy · 2 child sessions", "Observed Tarnel build: 2026-12-01 10:00",
        "Linked through its Tarnel session. Working folder matched.", "Host CPU", "25%", "Host mem", "Host GPU",
        "51%", "Wakeups", "30%", "CPU rose from 4% to 13% in the last minute", "Trim the context", "Run 3 started",
        "5m ago", "Codex", "Partial context", "CPU 1%", "64 MB"}) {
    EXPECT_TRUE(tab.shows(text)) << text;
  }
  // Engine texts read literally: the status word by word, the recommendation as given.
  EXPECT_TRUE(tab.shows("<a Href=\"x\">y</a>"));
  EXPECT_TRUE(tab.shows("<img src=x>"));
  // The session, project, GPU and approval badges fill the card's four places, so the agent's
  // "delegating" badge finds no room.
  EXPECT_FALSE(tab.shows("Delegating")) << "a fifth badge";
  EXPECT_FALSE(tab.shows("Third advice"));
  EXPECT_FALSE(tab.shows("Not shown."));
  for (const char* card : {"card-claude-full", "card-codex-bare"}) {
    // Several cards hold an item called "name", so the search starts inside one card; from the
    // window it could return another card's.
    QQuickItem* name = findNamed(findNamed(tab.window->contentItem(), card), "name");
    ASSERT_NE(name, nullptr) << card;
    EXPECT_GE(name->width(), name->property("implicitWidth").toDouble()) << card << ": the name is drawn whole";
  }
  // The provider follows the name, with or without a project after it.
  for (const char* card : {"card-claude-full", "card-claude-alone"}) {
    QQuickItem* header = findNamed(findNamed(tab.window->contentItem(), card), "header");
    ASSERT_NE(header, nullptr) << card;
    QQuickItem* name = findNamed(header, "name");
    QQuickItem* provider = findNamed(header, "provider");
    ASSERT_NE(provider, nullptr) << card;
    // Compares the name's right edge with the provider's left edge. The two x values can be
    // compared only while both items share a parent.
    EXPECT_LT(provider->x() - (name->x() + name->width()), 40) << card;
  }
  EXPECT_TRUE(tab.visible("costPills"));
  EXPECT_TRUE(isHidden(findNamed(findNamed(tab.window->contentItem(), "card-codex-bare"), "costPills")))
      << "no cost record, no row";
  EXPECT_TRUE(isHidden(findNamed(findNamed(tab.window->contentItem(), "card-codex-bare"), "latestRun")));
  tab.harness.screenshot(tab.window, "ai-agents-cards");

  // The window's smallest size, scrolled to the cards.
  tab.resize({900, 480});
  auto* flick = tab.view->property("contentItem").value<QQuickItem*>();
  QQuickItem* cards = findNamed(tab.window->contentItem(), "activeAgents");
  ASSERT_NE(cards, nullptr);
  // Mapped to the flickable's content rather than to the flickable itself, so the result is the
  // section's place in the document whatever the current scroll offset.
  flick->setProperty("contentY", cards->mapToItem(flick->childItems().front(), QPointF(0, 0)).y());
  tab.harness.settle(tab.window);
  tab.harness.screenshot(tab.window, "ai-agents-cards-small");
}

TEST(AiAgentsView, ApprovalAndDelegationCardsWithAndWithoutSessionAndWorkspace) {
  const halvern_platform::testing::ScopedVariable home("HOME", std::string("/home/dev"));
  auto snapshot = halvern_ui::testing::snapshotOf(12, kNowMillis, 0);
  std::string deep = "/home/dev/src";
  // Builds a path of about 350 characters, far more than a 900 wide window can hold on one line
  // even after the home folder is shortened.
  for (int i = 0; i < 12; ++i) deep += "/a-rather-long-folder-name-" + std::to_string(i);
  snapshot.entities.push_back(Agent("waits-linked", "Claude Code")
                                  .session("claude", "0123456789abcdef", deep)
                                  .badges({"claude", "approval-needed"})
                                  .metrics(12, 300ull << 20, 0, 0, 4));
  // With no other figures, the friction is what this card has left to show, as "friction 3.3".
  snapshot.entities.push_back(Agent("waits-bare", "Aider").badges({"aider", "approval-needed"}).friction(3.3f));
  snapshot.entities.push_back(Agent("delegates-linked", "Codex")
                                  .session("codex", "s-42", "/srv/tools", "status busy · 3 child sessions")
                                  .badges({"codex", "delegating"}));
  // Without a session the child count is read from the agent's own summary. The text says "1 child
  // sessions", yet the card has to word it in the singular; the linked agent's 3 comes from its
  // session's summary.
  snapshot.entities.push_back(
      Agent("delegates-bare", "Cursor").badges({"cursor-agent", "delegating"}).summary("handed 1 child sessions out"));
  AiAgentsTab tab(snapshot, {900, 1400});
  ASSERT_NE(tab.window, nullptr);
  EXPECT_TRUE(tab.visible("approvalQueue"));
  EXPECT_TRUE(tab.visible("delegatedSessions"));
  for (const char* text : {"Approval Queue", "Delegated Sessions", "Session 01234567", "12% CPU · 4 wake/s · 300 MB",
                           "friction 3.3", "This runtime is waiting for approval before it can continue.",
                           "Session s-42", "3 child", "1 child", "/srv/tools", "status busy · 3 child sessions",
                           "3 child sessions delegated from this agent.", "1 child session delegated from this agent."}) {
    EXPECT_TRUE(tab.shows(text)) << text;
  }
  QQuickItem* root = tab.window->contentItem();
  QQuickItem* workspace = findNamed(findNamed(root, "approval-waits-linked"), "workspace");
  ASSERT_NE(workspace, nullptr);
  EXPECT_TRUE(isShown(workspace));
  EXPECT_EQ(workspace->property("lineCount").toInt(), 1);
  EXPECT_TRUE(workspace->property("truncated").toBool()) << "a long path is cut, not wrapped";
  QQuickItem* project = findNamed(findNamed(root, "card-waits-linked"), "project");
  ASSERT_NE(project, nullptr);
  EXPECT_TRUE(project->property("truncated").toBool()) << "the card's header stays on one line too";
  // Truncation alone would not show that the label stays inside the page, so its right edge is
  // taken in window coordinates and held to 884, the window less its margin.
  EXPECT_LE(project->mapToItem(root, QPointF(project->width(), 0)).x(), 900 - 16);
  EXPECT_TRUE(isHidden(findNamed(findNamed(root, "approval-waits-bare"), "workspace")));
  EXPECT_TRUE(isHidden(findNamed(findNamed(root, "approval-waits-bare"), "sessionBadge")));
  EXPECT_TRUE(isHidden(findNamed(findNamed(root, "delegation-delegates-bare"), "sessionBadge")));
  EXPECT_TRUE(isShown(findNamed(findNamed(root, "delegation-delegates-bare"), "countBadge")));
  tab.harness.screenshot(tab.window, "ai-agents-attention");

  // With no agent waiting, only the delegations stay.
  snapshot.sequence = 13;
  // The prefix covers both waiting agents, the linked and the bare one, and leaves the two
  // delegating ones.
  std::erase_if(snapshot.entities, [](const auto& e) { return e.entity_id.starts_with("waits"); });
  // The earlier edits touched only the test's own copy; the tab sees them once the state is given
  // the snapshot again.
  tab.rig.state->setSnapshot(snapshot);
  tab.harness.settle(tab.window);
  EXPECT_FALSE(tab.visible("approvalQueue"));
  EXPECT_FALSE(tab.shows("Approval Queue"));
  EXPECT_TRUE(tab.visible("delegatedSessions"));
}

TEST(AiAgentsView, ProjectCostsChangesAndActivity) {
  const ScopedLocale english("en_US");
  auto snapshot = halvern_ui::testing::snapshotOf(14, kNowMillis, 0);
  snapshot.entities.push_back(Agent("claude-1", "Claude Code").badge("claude").summary("Started a new run"));
  // The token count is the same for each repository: 1,250,000 lies midway between 1.2M and 1.3M
  // and is expected as "1.2M tok".
  const auto repo = [](const char* path, const char* name, std::uint32_t runs, float cost,
                       std::vector<std::string> providers) {
    halvern_bindings::AiRepoSummary r;
    r.repo_path = path;
    r.display_name = name;
    r.total_runs = runs;
    r.total_tokens = 1'250'000;
    r.total_cost_usd = cost;
    r.providers = std::move(providers);
    return r;
  };
  // Each row is an edge case: 12.346 rounds to "$12.35", 0.004 still shows as "$0.00" although it
  // rounds to nothing, and -1 stands for no cost to show. The run counts 7, 1 and 0 cover plural,
  // singular and zero.
  snapshot.ai_repo_summaries = {repo("/srv/halvern", "~/halvern", 7, 12.346f, {"claude", "codex"}),
                                repo("/srv/tools", "~/tools", 1, 0.004f, {"aider"}),
                                repo("/srv/old", "~/old <b>x</b>", 0, -1, {})};
  // Times are given as an age before the fixture's clock. The subtraction is unsigned, so an age
  // must not exceed that clock. Each event belongs to the one agent in the snapshot.
  const auto event = [](const char* id, std::uint64_t age, halvern_bindings::TimelineSeverity severity,
                        const char* title, const char* detail) {
    halvern_bindings::TimelineEvent e;
    e.id = id;
    e.timestamp_millis = kNowMillis - age;
    e.severity = severity;
    e.entity_id = "claude-1";
    e.title = title;
    e.detail = detail;
    return e;
  };
  using halvern_bindings::TimelineSeverity;
  // The ages of 3,600,000, 600,000 and 120,000 ms read as "1h ago", "10m ago" and "2m ago". The
  // three events also cover each severity used for the dots, and a short, an overlong and an empty
  // detail.
  snapshot.timeline = {event("t1", 3'600'000, TimelineSeverity::Critical, "Claude Code crashed", "Exit code 137"),
                       event("t2", 600'000, TimelineSeverity::Warning, "Claude Code CPU spike",
                             "CPU stayed above 90% for two minutes while the session compiled the project, which "
                             "kept every core busy and slowed the editor, the browser and the terminal down. It "
                             "settled once the build finished, but the same pattern showed up twice in the last hour "
                             "and each time it lasted longer than the one before, so the next build may well take "
                             "the machine for even longer than this one did."),
                       event("t3", 120'000, TimelineSeverity::Info, "Claude Code <i>resumed</i>", "")};
  AiAgentsTab tab(snapshot, {900, 1500});
  ASSERT_NE(tab.window, nullptr);
  for (const char* text : {"Project Costs", "~/halvern", "claude, codex", "7 runs", "1.2M tok", "$12.35", "~/tools",
                           "aider", "1 run", "$0.00", "~/old <b>x</b>", "0 runs", "Recent Changes",
                           "Started a new run", "Recent Activity", "Claude Code crashed", "Exit code 137", "1h ago",
                           "Claude Code CPU spike", "10m ago", "Claude Code <i>resumed</i>", "2m ago"}) {
    EXPECT_TRUE(tab.shows(text)) << text;
  }
  QQuickItem* root = tab.window->contentItem();
  QQuickItem* old = findNamed(root, "repo-/srv/old");
  ASSERT_NE(old, nullptr);
  EXPECT_TRUE(isHidden(findNamed(old, "cost"))) << "a negative cost shows nothing";
  EXPECT_TRUE(isHidden(findNamed(old, "providers")));
  EXPECT_TRUE(isHidden(findNamed(findNamed(root, "activity-t3"), "detail")));
  QQuickItem* spike = findNamed(findNamed(root, "activity-t2"), "detail");
  ASSERT_NE(spike, nullptr);
  // The line count shows that the text wraps to a second line, and the truncated flag below that
  // there was more to draw.
  EXPECT_EQ(spike->property("lineCount").toInt(), 2);
  EXPECT_TRUE(spike->property("truncated").toBool()) << "at most two lines";
  // Both lookups are used unchecked, so a row passed in must exist and have a dot.
  const auto dot = [&](const char* row) {
    return findNamed(findNamed(root, row), "dot")->property("color").value<QColor>();
  };
  // All three pairs are compared, because two differences would still let the first and the last
  // severity share a colour.
  EXPECT_NE(dot("activity-t1"), dot("activity-t2"));
  EXPECT_NE(dot("activity-t2"), dot("activity-t3"));
  EXPECT_NE(dot("activity-t1"), dot("activity-t3"));
  tab.harness.screenshot(tab.window, "ai-agents-costs-activity");
}

}  // namespace
}  // namespace halvern_ui::agents
