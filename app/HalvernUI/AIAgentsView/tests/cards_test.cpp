// The agent card's rows over record builders with a fixed clock, and the rows of the
// approval, delegation, project cost, recent change and recent activity sections.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent_fixtures.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/aiagents/agent_cards.h"

namespace halvern_ui::agents {
namespace {

using halvern_bindings::AgentCostSummary;
using halvern_bindings::HostSnapshot;
using halvern_bindings::SessionMarkerKind;
using halvern_bindings::TimelineSeverity;
using halvern_platform::testing::ScopedVariable;
using testing::Agent;

// The fixed present for these tests. Marker and event times are written as offsets from it, so the
// expected ages do not depend on when the tests run.
constexpr std::uint64_t kCardsNow = 1'700'000'000'000;
constexpr float kCardsInf = std::numeric_limits<float>::infinity();
constexpr float kCardsNaN = std::numeric_limits<float>::quiet_NaN();

// Reduces badges to their labels in order, so one comparison covers wording, order and count.
// Colours are checked separately.
std::vector<std::string> cardsLabels(std::span<const DataBadge> badges) {
  std::vector<std::string> out;
  for (const auto& badge : badges) out.push_back(badge.label);
  return out;
}

// Returns a pointer into the card's own budget list, or null when there is no such column. The
// card must outlive the pointer, so a temporary card may be used only within the same full
// expression.
const BudgetMetric* cardsColumn(const AgentCardModel& card, std::string_view title) {
  for (const auto& metric : card.budget) {
    if (metric.title == title) return &metric;
  }
  return nullptr;
}

// The defaults are round totals that make shares easy to work out by hand: against a host CPU of
// 50, an agent at 20 has a share of 40%.
HostSnapshot cardsHost(float cpu = 50, std::uint64_t memoryUsed = 8ull << 30, float gpu = 20,
                       float wakeups = 1000) {
  HostSnapshot host;
  host.cpu_percent = cpu;
  host.memory_used_bytes = memoryUsed;
  host.gpu_percent = gpu;
  host.wakeups_per_second = wakeups;
  return host;
}

// The agent's Tarnel session context, for its build and status fields.
halvern_bindings::AdapterContextSnapshot& cardsContext(Agent& agent) {
  // Valid only after session() has been called on the agent: back() needs a component to exist,
  // and the dereference needs that component to hold a context. The result refers into the agent,
  // so it must not be used after the agent is gone.
  return *agent.entity.components.back().adapter_context;
}

// Checks the full badge list and the shorter shown one from the same expectation, so a case needs
// to name only the full list.
TEST(AiAgentsCard, DataBadgesFollowTheirSixRulesAndTheRowShowsFour) {
  const ScopedVariable home("HOME", std::string("/home/dev"));
  struct Case {
    const char* name;
    Agent agent;
    std::vector<std::string> badges;
  };
  // The checks after the loop read the last case again as cases[6], so a case added before it
  // would shift that index.
  const Case cases[] = {
      {"nothing known", Agent("a"), {"Partial context"}},
      {"a session without an id", Agent("a").session("claude"), {"Partial context"}},
      {"an empty session id links", Agent("a").session("claude", ""), {"Session linked"}},
      {"a working folder is a project",
       Agent("a").cwd("/home/dev/app"),
       {"Partial context", "Project linked"}},
      {"gpu, approval, error",
       Agent("a").metrics(1, 0, 0, 0.6f).badges({"approval-needed", "agent-error"}),
       {"Partial context", "GPU inferred", "Approval needed", "Recent error"}},
      {"tags match exactly",
       Agent("a").badges({"Approval-needed", "delegating "}),
       {"Partial context"}},
      {"all six",
       Agent("a")
           .session("claude", "s-1", "/home/dev/app")
           .metrics(1, 0, 0, 3)
           .badges({"approval-needed", "delegating", "agent-error"}),
       {"Session linked", "Project linked", "GPU inferred", "Approval needed", "Delegating",
        "Recent error"}},
  };
  for (const auto& c : cases) {
    const auto card = agentCard(c.agent, cardsHost(), kCardsNow);
    EXPECT_EQ(cardsLabels(card.dataBadges), c.badges) << c.name;
    // The shown list must be the first four badges, or all of them when there are fewer. For "all
    // six" that leaves out "Delegating" and "Recent error". The minimum keeps the end iterator
    // within a shorter list.
    const std::vector<std::string> shown(
        c.badges.begin(), c.badges.begin() + std::min<std::ptrdiff_t>(4, std::ssize(c.badges)));
    EXPECT_EQ(cardsLabels(card.shownDataBadges()), shown) << c.name;
  }
  // Positions follow the expected order of the last case: 0 is the session badge, 2 the GPU one
  // and 5 the error. The single badge of a bare agent, "Partial context", has the warning tone
  // instead.
  const auto all = dataBadges(cases[6].agent);
  EXPECT_EQ(all[0].colour, statusColour(Status::success));
  EXPECT_EQ(all[2].colour, toneColour(Tone::gpu));
  EXPECT_EQ(all[5].colour, statusColour(Status::error));
  EXPECT_EQ(dataBadges(Agent("a"))[0].colour, statusColour(Status::warning));
}

// HOME is pinned because the project path is shortened against it: with /home/dev as home,
// /home/dev/src/app becomes ~/src/app. Without the pin the result would depend on the machine.
TEST(AiAgentsCard, HeaderNamesTheProviderAndTheHomeRelativeProject) {
  const ScopedVariable home("HOME", std::string("/home/dev"));
  const auto card =
      agentCard(Agent("claude-1", "Claude Code").badge("claude").cwd("/home/dev/src/app"),
                cardsHost(), kCardsNow);
  EXPECT_EQ(card.entityId, "claude-1");
  EXPECT_EQ(card.name, "Claude Code");
  EXPECT_EQ(card.provider, "Claude");
  EXPECT_EQ(card.project, "~/src/app");
  // An agent with neither a provider badge nor a working folder leaves both fields absent, not
  // empty, which is what the model's hasProvider and hasProject flags report.
  const auto bare = agentCard(Agent("x"), cardsHost(), kCardsNow);
  EXPECT_FALSE(bare.provider.has_value());
  EXPECT_FALSE(bare.project.has_value());
}

TEST(AiAgentsCard, ResourcePillsTruncateTheGpuRoundTheCpuAndSkipZeros) {
  struct Case {
    const char* name;
    float cpu;
    float gpu;
    float wakeups;
    std::vector<std::string> pills;
  };
  // The metrics in the loop fix memory at 512 MB and energy at 1.5e9 nanojoules a second, which is
  // 1.5 W, so those two pills recur in each case. The GPU pill depends on the raw value being
  // above 0, which is why 0.6 still gives a pill reading "GPU 0%".
  const Case cases[] = {
      {"gpu 0.6 truncates to 0", 1, 0.6f, 0, {"GPU 0%", "1.5 W", "CPU 1%", "512 MB"}},
      {"12.7 truncates for the gpu, rounds for the cpu",
       12.7f,
       12.7f,
       0,
       {"GPU 12%", "1.5 W", "CPU 13%", "512 MB"}},
      {"an infinite estimate has no whole part",
       0,
       kCardsInf,
       0,
       {"GPU \u2014", "1.5 W", "CPU 0%", "512 MB"}},
      {"no gpu, no wakeups", 3, 0, 0, {"1.5 W", "CPU 3%", "512 MB"}},
      {"a NaN estimate is not above 0", 3, kCardsNaN, 0, {"1.5 W", "CPU 3%", "512 MB"}},
      {"wakeups above 0", 3, 0, 3.6f, {"1.5 W", "CPU 3%", "512 MB", "4 wake/s"}},
  };
  for (const auto& c : cases) {
    const auto card = agentCard(Agent("a").metrics(c.cpu, 512ull << 20, 1.5e9, c.gpu, c.wakeups),
                                cardsHost(), kCardsNow);
    EXPECT_EQ(cardsLabels(card.resourcePills), c.pills) << c.name;
  }
  // Only the two ends are checked: the GPU pill comes first and the wakeup pill last, whatever
  // lies between them.
  const auto card = agentCard(Agent("a").metrics(12.7f, 0, 0, 0.6f, 2), cardsHost(), kCardsNow);
  EXPECT_EQ(card.resourcePills.front().colour, toneColour(Tone::gpu));
  EXPECT_EQ(card.resourcePills.back().colour, statusColour(Status::warning));
  EXPECT_NE(cardsColumn(card, "Host GPU"), nullptr)
      << "an estimate of 0.6 still has its host column";
  // The same 0.6 also counts for the data badge, so pill, host column and badge agree that the
  // agent uses the GPU although the label says 0%.
  EXPECT_EQ(cardsLabels(card.dataBadges),
            (std::vector<std::string>{"Partial context", "GPU inferred"}));
}

// Separates no cost record from a record of zeros: the first leaves costPills absent, the second
// gives an empty list. The model passes this on as hasCost.
TEST(AiAgentsCard, CostPillsExistWithTheCostRecordEvenEmpty) {
  EXPECT_FALSE(agentCard(Agent("a"), cardsHost(), kCardsNow).costPills.has_value());
  struct Case {
    const char* name;
    AgentCostSummary cost;
    std::vector<std::string> pills;
  };
  // In the last case 1'340'000'000'000 nanojoules is about 0.372 Wh, or 100.6 mAh at 3.7, which is
  // over 100 and so loses its decimal and rounds to "101 mAh".
  const Case cases[] = {
      {"all zero: an empty row", {}, {}},
      {"one run, no plural", {.total_runs = 1}, {"1 run"}},
      {"a negative cost is not shown", {.cost_usd = -2, .total_runs = 3}, {"3 runs"}},
      {"everything",
       {.total_input_tokens = 1200,
        .total_output_tokens = 500,
        .cost_usd = 2.4f,
        .total_runs = 3,
        .session_energy_nj = 1'340'000'000'000},
       {"$2.40", "In 1.2k tok", "Out 500 tok", "3 runs", "101 mAh"}},
  };
  for (const auto& c : cases) {
    Agent agent("a");
    agent.entity.agent_cost = c.cost;
    const auto card = agentCard(agent, cardsHost(), kCardsNow);
    // A fatal assertion, because the next line dereferences the optional.
    ASSERT_TRUE(card.costPills.has_value()) << c.name;
    EXPECT_EQ(cardsLabels(*card.costPills), c.pills) << c.name;
  }
}

TEST(AiAgentsCard, TarnelInsightsBadgesAndLines) {
  struct Case {
    const char* name;
    std::optional<std::string> status;
    std::optional<std::string> sessionId;
    std::optional<std::string> sha;
    std::optional<std::string> channel;
    std::vector<std::string> badges;
  };
  // The limits are tested from both sides: a session id of ten characters stays whole and one of
  // eleven is cut to eight, while a build sha is cut to seven. Empty strings must act like absent
  // fields and give no badge.
  const Case cases[] = {
      {"status words",
       "waiting-approval",
       std::nullopt,
       std::nullopt,
       "beta",
       {"Waiting Approval", "Beta"}},
      {"ten characters whole",
       std::nullopt,
       "0123456789",
       std::nullopt,
       std::nullopt,
       {"Session 0123456789"}},
      {"eleven show eight",
       std::nullopt,
       "0123456789a",
       std::nullopt,
       std::nullopt,
       {"Session 01234567"}},
      // Ten user-perceived characters, eleven code points.
      {"graphemes, not code points",
       std::nullopt,
       "cafe\u0301-12345",
       std::nullopt,
       std::nullopt,
       {"Session cafe\u0301-12345"}},
      {"a short sha whole", std::nullopt, std::nullopt, "abc12", std::nullopt, {"#abc12"}},
      {"a long sha cut to seven",
       std::nullopt,
       std::nullopt,
       "abcdef0123456",
       std::nullopt,
       {"#abcdef0"}},
      {"empty fields show nothing", "", "", "", "", {}},
  };
  for (const auto& c : cases) {
    Agent agent("a");
    agent.session("claude", c.sessionId);
    // Fetched after session(), which supplies the component being edited. Setting the fields
    // through the reference changes the agent that agentCard reads below.
    auto& context = cardsContext(agent);
    context.status = c.status;
    context.build_sha = c.sha;
    context.build_channel = c.channel;
    const auto card = agentCard(agent, cardsHost(), kCardsNow);
    // The Tarnel part must exist even when it has no badges, as in the case with empty fields: it
    // follows the session component, not the content.
    ASSERT_TRUE(card.tarnel.has_value()) << c.name;
    EXPECT_EQ(cardsLabels(card.tarnel->badges), c.badges) << c.name;
  }

  // One agent with every Tarnel field set, to fix the order of the badges and the wording of the
  // lines beneath them.
  Agent full("a");
  full.session("claude · fix tests", "s-1", "/srv/app", "status running · 2 child sessions")
      .badges({"cto-active", "at-prompt", "shell-loading"});
  auto& context = cardsContext(full);
  context.status = "finished";
  context.app_version = "1.4.2";
  context.build_channel = "nightly build";
  context.build_sha = "0badc0ffee";
  context.build_timestamp = "2026-12-01T10:00:00Z";
  full.entity.attribution_notes = {"seen by its session", "cwd matched", "third note"};
  const auto card = agentCard(full, cardsHost(), kCardsNow);
  ASSERT_TRUE(card.tarnel.has_value());
  const auto& tarnel = *card.tarnel;
  // Status comes first, then the session, the three tags, the version, the channel and the sha.
  // Words are capitalised for show, so "nightly build" becomes "Nightly Build", and the
  // ten-character sha is cut to "0badc0f".
  EXPECT_EQ(cardsLabels(tarnel.badges),
            (std::vector<std::string>{"Finished", "Session s-1", "CTO active", "At prompt",
                                      "Shell loading", "v1.4.2", "Nightly Build", "#0badc0f"}));
  EXPECT_EQ(tarnel.badges[0].colour, statusColour(Status::success))
      << "the tone of the unchanged status";
  EXPECT_EQ(tarnel.badges[5].colour, toneColour(Tone::memory));
  EXPECT_EQ(tarnel.detail, "status running · 2 child sessions");
  EXPECT_EQ(tarnel.buildTimestamp, "Observed Tarnel build: 2026-12-01T10:00:00Z");
  // Of the three notes the first two are kept and joined by a space.
  EXPECT_EQ(tarnel.notes, "seen by its session cwd matched");

  // A single note must appear without a trailing space, and a session without detail or build time
  // must leave those lines absent.
  Agent oneNote("b");
  oneNote.session("claude");
  oneNote.entity.attribution_notes = {"only"};
  const auto single = agentCard(oneNote, cardsHost(), kCardsNow);
  EXPECT_EQ(single.tarnel->notes, "only");
  EXPECT_FALSE(single.tarnel->detail.has_value());
  EXPECT_FALSE(single.tarnel->buildTimestamp.has_value());
  EXPECT_FALSE(agentCard(Agent("c").cwd("/srv"), cardsHost(), kCardsNow).tarnel.has_value())
      << "no session component";
}

TEST(AiAgentsCard, HostBudgetSharesUnclampedWithADashForNone) {
  struct Case {
    const char* name;
    float cpu;
    HostSnapshot host;
    const char* value;
    bool warning;
  };
  // A share is the agent's figure over the host's, and the warning starts at 40. It is judged
  // before rounding: 19.9 of 50 is 39.8, which reads "40%" but does not warn, while 20 of 50 does.
  // Shares above 100 are kept, so 125 of 50 reads "250%".
  const Case cases[] = {
      {"host cpu 0", 10, cardsHost(0), "\u2014", false},
      {"host cpu negative", 10, cardsHost(-5), "\u2014", false},
      {"exactly 40 warns", 20, cardsHost(50), "40%", true},
      {"just below 40", 19.9f, cardsHost(50), "40%", false},
      {"above the host: 250%", 125, cardsHost(50), "250%", true},
      {"an idle agent", 0, cardsHost(50), "\u2014", false},
  };
  for (const auto& c : cases) {
    const auto card = agentCard(Agent("a").metrics(c.cpu), c.host, kCardsNow);
    const auto* column = cardsColumn(card, "Host CPU");
    // Fatal, because the lines below read through the pointer.
    ASSERT_NE(column, nullptr) << c.name;
    EXPECT_EQ(column->value, c.value) << c.name;
    EXPECT_EQ(column->warning, c.warning) << c.name;
  }
  // Memory over the used memory; none used gives no share.
  const auto memory =
      agentCard(Agent("a").metrics(0, 2ull << 30), cardsHost(50, 8ull << 30), kCardsNow);
  // 2 GiB of 8 GiB is a quarter. The share is also kept as a number, and 25.0 is exact in binary,
  // so a plain equality holds.
  EXPECT_EQ(cardsColumn(memory, "Host mem")->value, "25%");
  EXPECT_EQ(cardsColumn(memory, "Host mem")->share, 25.0);
  // The temporary card lives until the end of this full expression, so reading through the pointer
  // it yields is valid here.
  EXPECT_EQ(cardsColumn(agentCard(Agent("a").metrics(0, 2ull << 30), cardsHost(50, 0), kCardsNow),
                        "Host mem")
                ->value,
            "\u2014");
  // The GPU and wakeup columns come with the agent's own figures.
  EXPECT_EQ(testing::collect(memory.budget, &BudgetMetric::title),
            (std::vector<std::string>{"Host CPU", "Host mem"}));
  // The agent has a GPU figure but the host's is 0, so the column exists and shows a dash. The
  // wakeups, 600 of 1000, give 60% and a warning.
  const auto busy =
      agentCard(Agent("a").metrics(5, 0, 0, 10, 600), cardsHost(50, 1, 0, 1000), kCardsNow);
  EXPECT_EQ(testing::collect(busy.budget, &BudgetMetric::title),
            (std::vector<std::string>{"Host CPU", "Host mem", "Host GPU", "Wakeups"}));
  EXPECT_EQ(cardsColumn(busy, "Host GPU")->value, "\u2014") << "host GPU 0";
  EXPECT_EQ(cardsColumn(busy, "Wakeups")->value, "60%");
  EXPECT_TRUE(cardsColumn(busy, "Wakeups")->warning);
}

// Covers the figures with their series, the line on the latest change, and the advice, which is
// cut to two entries.
TEST(AiAgentsCard, TrendColumnsChangeAndAdvice) {
  Agent agent("a");
  agent.metrics(12.6f, 3ull << 30, 0, 0, 7.4f).summary("CPU rose to 40%");
  // 1.5 and 2.5 are exact as floats, so they compare equal after widening to double in the
  // metric's samples.
  agent.entity.trend.cpu_percent = {1.5f, 2.5f};
  agent.entity.trend.memory_resident_bytes = {1ull << 30};
  agent.recommendation("First", "one")
      .recommendation("Second", "two")
      .recommendation("Third", "three");
  const auto card = agentCard(agent, cardsHost(), kCardsNow);
  ASSERT_EQ(card.trends.size(), 3u);
  // The value comes from the current metric, not from the series: 12.6 rounds to "13%" although
  // the last sample is 2.5.
  EXPECT_EQ(card.trends[0], (TrendMetric{"CPU", "13%", {1.5, 2.5}, toneColour(Tone::cpu)}));
  EXPECT_EQ(card.trends[1],
            (TrendMetric{"Memory", "3 GB", {1073741824.0}, toneColour(Tone::memory)}));
  // The wakeup column appears even though its series was never filled.
  EXPECT_EQ(card.trends[2], (TrendMetric{"Wakeups", "7/s", {}, statusColour(Status::warning)}));
  EXPECT_EQ(card.recentChange, "CPU rose to 40%");
  EXPECT_EQ(card.recommendations,
            (std::vector<RecommendationLine>{{"First", "one"}, {"Second", "two"}}))
      << "the first two only";
  // An empty summary counts as no change at all.
  EXPECT_FALSE(agentCard(Agent("b").summary(""), cardsHost(), kCardsNow).recentChange.has_value());
}

// The marker with the greatest time wins, wherever it stands in the list, and among equal times
// the one that was added first.
TEST(AiAgentsCard, TheLatestRunMarkerIsTheFirstOfTheGreatestTime) {
  const ScopedLocale english("en_US");
  EXPECT_FALSE(agentCard(Agent("a"), cardsHost(), kCardsNow).latestRun.has_value());
  Agent agent("a");
  // Appends to the agent by reference, so the order of the calls is the list order that settles
  // the tie.
  const auto add = [&](std::uint64_t at, SessionMarkerKind kind, const char* label) {
    agent.entity.session_markers.push_back({.timestamp_millis = at, .kind = kind, .label = label});
  };
  add(kCardsNow - 900'000, SessionMarkerKind::RunStart, "older");
  add(kCardsNow - 300'000, SessionMarkerKind::RunEnd, "first of the tie");
  add(kCardsNow - 300'000, SessionMarkerKind::RunStart, "second of the tie");
  add(kCardsNow - 600'000, SessionMarkerKind::RunStart, "later in the list, earlier in time");
  const auto ended = agentCard(agent, cardsHost(), kCardsNow).latestRun;
  ASSERT_TRUE(ended.has_value());
  // 300'000 ms is five minutes. Both markers at that time qualify, and the result is the earlier
  // one, a run end with the stop symbol; the last entry added is older and must not win by
  // position.
  EXPECT_EQ(*ended,
            (RunMarkerLine{"stop.fill", ColourToken::secondary, "first of the tie", "5m ago"}));
  // A newer marker at the end now takes over. Its age of 10 seconds is under a minute, so the time
  // reads "just now", and a run start has the play symbol and the success tone.
  add(kCardsNow - 10'000, SessionMarkerKind::RunStart, "running");
  EXPECT_EQ(*agentCard(agent, cardsHost(), kCardsNow).latestRun,
            (RunMarkerLine{"play.fill", statusColour(Status::success), "running", "just now"}));
}

// The two kinds of card share a type but differ in tone and in the count badge, which approvals
// never set here.
TEST(AiAgentsSections, ApprovalAndDelegationCards) {
  const ScopedVariable home("HOME", std::string("/home/dev"));
  ApprovalItem approval{"a-1",    "Claude", "0123456789a", "/home/dev/app", "Wants to run make",
                        "12% CPU"};
  const auto card = approvalCard(approval);
  EXPECT_EQ(card.entityId, "a-1");
  // The id has eleven characters, so it is cut to eight, the same rule as on the agent card.
  EXPECT_EQ(card.sessionBadge, (DataBadge{"Session 01234567", statusColour(Status::warning)}));
  EXPECT_FALSE(card.countBadge.has_value());
  EXPECT_EQ(card.workspace, "~/app");
  EXPECT_EQ(card.detail, "Wants to run make");
  EXPECT_EQ(card.footnote, "12% CPU");
  // Clearing both optionals must remove the badge and the workspace, not leave an empty badge or
  // path.
  approval.sessionId.reset();
  approval.workspace.reset();
  const auto bare = approvalCard(approval);
  EXPECT_FALSE(bare.sessionBadge.has_value());
  EXPECT_FALSE(bare.workspace.has_value());

  DelegationItem delegation{
      "d-1", "Codex", "0123456789", "/srv/x", 3, "3 child sessions", "3 child sessions delegated"};
  const auto delegated = delegationCard(delegation);
  EXPECT_EQ(delegated.sessionBadge, (DataBadge{"Session 0123456789", statusColour(Status::ready)}));
  EXPECT_EQ(delegated.countBadge, (DataBadge{"3 child", statusColour(Status::ready)}));
  EXPECT_EQ(delegated.workspace, "/srv/x");
  EXPECT_EQ(delegated.footnote, "3 child sessions delegated");
  // The item's texts still speak of three sessions, so "1 child" shows that the badge is built
  // from the number alone.
  delegation.sessionId.reset();
  delegation.childSessionCount = 1;
  const auto alone = delegationCard(delegation);
  EXPECT_FALSE(alone.sessionBadge.has_value());
  EXPECT_EQ(alone.countBadge->label, "1 child");
}

TEST(AiAgentsSections, ProjectCostRows) {
  struct Case {
    const char* name;
    std::uint32_t runs;
    float cost;
    std::vector<std::string> providers;
    const char* runsText;
    std::optional<std::string> costText;
    std::optional<std::string> providersText;
  };
  // Whether a cost is shown depends on its raw value: 0.004 is above 0 and appears as "$0.00",
  // while zero, a negative and NaN are hidden. An empty provider list gives no text, and several
  // are joined with a comma and a space.
  const Case cases[] = {
      {"no runs, no cost", 0, 0, {}, "0 runs", std::nullopt, std::nullopt},
      {"one run, a cost that rounds to nothing", 1, 0.004f, {"claude"}, "1 run", "$0.00", "claude"},
      {"several runs", 7, 12.346f, {"claude", "codex"}, "7 runs", "$12.35", "claude, codex"},
      {"a negative cost is hidden", 7, -1, {}, "7 runs", std::nullopt, std::nullopt},
      {"a NaN cost is hidden", 7, kCardsNaN, {}, "7 runs", std::nullopt, std::nullopt},
  };
  // Path and token total are the same in each case, so their expected texts are too: 48'000 tokens
  // read "48.0k tok".
  for (const auto& c : cases) {
    halvern_bindings::AiRepoSummary repo;
    repo.repo_path = "/srv/app";
    repo.display_name = "app";
    repo.total_runs = c.runs;
    repo.total_tokens = 48'000;
    repo.total_cost_usd = c.cost;
    repo.providers = c.providers;
    const auto row = projectCostRow(repo);
    EXPECT_EQ(row.repoPath, "/srv/app");
    EXPECT_EQ(row.runsText, c.runsText) << c.name;
    EXPECT_EQ(row.tokensText, "48.0k tok") << c.name;
    EXPECT_EQ(row.costText, c.costText) << c.name;
    EXPECT_EQ(row.providers, c.providersText) << c.name;
  }
}

TEST(AiAgentsSections, ChangeAndActivityLines) {
  // The detail is empty on purpose: a narrative row must keep it as a present, empty string. The
  // time lies 120'000 ms back, which gives "2m ago".
  const AgentNarrative narrative{"entity-a", "Claude needs approval", "", kCardsNow - 120'000,
                                 Status::warning};
  const auto change = recentChangeRow(narrative, kCardsNow);
  EXPECT_EQ(change, (EventRow{"entity-a", "Claude needs approval", "", "2m ago",
                              statusColour(Status::warning)}))
      << "a narrative always has its detail line";

  // Info maps to the ready tone, not to a neutral one. The loop repeats the whole event, so only
  // the severity varies between passes.
  const std::pair<TimelineSeverity, Status> severities[] = {
      {TimelineSeverity::Info, Status::ready},
      {TimelineSeverity::Warning, Status::warning},
      {TimelineSeverity::Critical, Status::error},
  };
  for (const auto& [severity, colour] : severities) {
    halvern_bindings::TimelineEvent event;
    event.id = "e";
    event.severity = severity;
    event.title = "GPU memory high";
    event.detail = "13 GB held";
    event.timestamp_millis = kCardsNow;
    const auto row = recentActivityRow(event, kCardsNow);
    EXPECT_EQ(row.colour, statusColour(colour)) << static_cast<int>(severity);
    EXPECT_EQ(row.detail, "13 GB held");
    EXPECT_EQ(row.time, "just now");
  }
  // Only the missing detail matters here; the timestamp keeps its default and its text is not
  // checked.
  halvern_bindings::TimelineEvent bare;
  bare.id = "f";
  bare.title = "Claude session ended";
  EXPECT_FALSE(recentActivityRow(bare, kCardsNow).detail.has_value())
      << "an empty detail has no line";
}

}  // namespace
}  // namespace halvern_ui::agents
