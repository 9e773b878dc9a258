// Runtime groups, burden leaders and history trends over record fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent_fixtures.h"
#include "halvern/ui/agents/agent_groups.h"

namespace halvern_ui::agents {
namespace {

using halvern_bindings::SystemSnapshot;
using testing::Agent;
using testing::entities;
using testing::ScopedLocale;

// Tests the three aggregations over agents: grouping by provider and workspace, picking the agent
// that leads in each metric, and following groups through past snapshots. The trend tests first
// build groups from current agents and then pass them on with a history, so they depend on the
// grouping and its order. Many inputs hold NaN, ties or zeros, because these decide the ranking
// and whether a row appears at all. Expected lists are compared whole, so a changed order fails as
// surely as a changed value.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::vector<std::string> ids(const std::vector<RuntimeGroup>& groups) {
  return testing::collect(groups, &RuntimeGroup::id);
}

TEST(AgentRuntimeGroups, NoAgentsNoFigures) {
  EXPECT_TRUE(buildRuntimeGroups({}).empty());
  EXPECT_TRUE(buildBurdenLeaders({}).empty());
  EXPECT_TRUE(buildHistoricalGroupTrends({}, {}).empty());
}

TEST(AgentRuntimeGroups, KeysTotalsAndCounts) {
  // Pins the default locale, so that an expected order cannot depend on the machine's setting.
  const ScopedLocale english("en_US");
  // Agent b's kMax - 5 bytes and d's 10 overshoot the range by 5, which makes their group's memory
  // total saturate. The agents without a folder (b, d, e) share one group, and "interactive" names
  // no provider.
  const auto agents = entities({
      Agent("a").badge("claude").cwd("/w1").metrics(1.5f, 100, 10).friction(1).cost(0.5f),
      Agent("b").badge("claude").metrics(2, kMax - 5, 10).friction(5).badges({"approval-needed", "approval-needed"}),
      Agent("c").badge("claude").cwd("/w2").metrics(0, 0, 5),
      Agent("d").badge("claude").metrics(0.25f, 10, 10).friction(9).badge("delegating").cost(1.25f),
      Agent("e").badge("claude").metrics(0, 0, 0).friction(5),
      Agent("f").badge("interactive").metrics(0, 0, 1),
  });
  const auto groups = buildRuntimeGroups(agents);
  // A key is the provider, a bar and the workspace, with "-" for none. The groups come by falling
  // energy: 10 + 10 + 0 = 20 for b, d and e, then 10, 5 and 1.
  ASSERT_EQ(ids(groups), (std::vector<std::string>{"Claude|-", "Claude|/w1", "Claude|/w2", "Unknown Provider|-"}));
  const RuntimeGroup& none = groups[0];
  EXPECT_EQ(none.workspace, std::nullopt);
  EXPECT_EQ(testing::collect(none.agents, &EntitySnapshot::display_name),
            (std::vector<std::string>{"d", "b", "e"}));  // friction, then input order
  // 2 from b, 0.25 from d and 0 from e.
  EXPECT_FLOAT_EQ(none.totalCpuPercent, 2.25f);
  EXPECT_EQ(none.totalMemoryBytes, kMax);  // saturates instead of wrapping
  EXPECT_DOUBLE_EQ(none.totalEnergyNjPerS, 20);
  // Only d carries a cost in this group; agents without one add nothing.
  EXPECT_FLOAT_EQ(none.totalCostUsd, 1.25f);
  EXPECT_EQ(none.approvalCount, 1);  // the badge twice counts once
  EXPECT_EQ(none.delegatingCount, 1);
  EXPECT_EQ(groups[1].workspace, "/w1");
  EXPECT_FLOAT_EQ(groups[2].totalCostUsd, 0);  // no cost data at all
  EXPECT_EQ(groups[3].provider, "Unknown Provider");
}

TEST(AgentRuntimeGroups, OrderByEnergyCpuAndProvider) {
  const ScopedLocale english("en_US");
  // NaN compares false with every number, so a sort on a bare "<" would have no consistent order
  // to work with. The ranking needs a defined place for it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Energy 100 puts KoboldCpp first although its CPU is 0. Three groups tie at 7: Whisper leads
  // them with CPU 3, and Aider precedes Codex at CPU 1 by name. The Claude groups have 0, and
  // Ollama's CPU of 50 cannot make up for its NaN energy.
  const auto agents = entities({
      Agent("nan").badge("ollama").metrics(50, 0, nan),
      Agent("codex").badge("codex").metrics(1, 0, 7),
      Agent("aider").badge("aider").metrics(1, 0, 7),
      Agent("busy").badge("whisper").metrics(3, 0, 7),
      Agent("idle1").badge("claude").cwd("/one"),
      Agent("hot").badge("koboldcpp").metrics(0, 0, 100),
      Agent("idle2").badge("claude").cwd("/two"),
  });
  // Equal energy goes by CPU, then by the provider without regard to case; a NaN energy
  // ranks below every number; equal groups keep the order their keys first appeared in.
  EXPECT_EQ(ids(buildRuntimeGroups(agents)), (std::vector<std::string>{"KoboldCpp|-", "Whisper|-", "Aider|-", "Codex|-",
                                                                       "Claude|/one", "Claude|/two", "Ollama|-"}));
}

TEST(AgentRuntimeGroups, NaNRanksLastInEveryKey) {
  const ScopedLocale english("en_US");
  // The negative scores below matter: if NaN were treated as 0, it would rank ahead of friction -1
  // or CPU -3.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Within a group: a NaN friction after every score.
  const auto agents = entities({Agent("n").badge("claude").friction(nan), Agent("low").badge("claude").friction(-1),
                                Agent("high").badge("claude").friction(50)});
  EXPECT_EQ(testing::collect(buildRuntimeGroups(agents).front().agents, &EntitySnapshot::display_name),
            (std::vector<std::string>{"high", "low", "n"}));
  // Equal energy: a NaN CPU total after every total, then the provider order among NaNs.
  const auto cpu = entities({Agent("b").badge("codex").metrics(nan), Agent("a").badge("aider").metrics(nan),
                             Agent("c").badge("claude").metrics(-3), Agent("d").badge("ollama").metrics(4)});
  // Codex comes first in the input, yet Aider precedes it: with both totals NaN the provider name
  // decides.
  EXPECT_EQ(ids(buildRuntimeGroups(cpu)), (std::vector<std::string>{"Ollama|-", "Claude|-", "Aider|-", "Codex|-"}));
}

TEST(AgentBurdenLeaders, LeadersValuesAndSeries) {
  // 3 MiB plus 512 KiB gives "3.5 MB", and 2e9 nJ/s is 2 W. Agent b has the same CPU and lower
  // other figures, so a leads in each.
  auto a = Agent("a").metrics(12.6f, 3 * 1024 * 1024 + 512 * 1024, 2e9, 0, 0.4f);
  a.entity.trend.cpu_percent = {1, 2};
  a.entity.trend.wakeups_per_second = {0.5f};
  auto b = Agent("b").metrics(12.6f, 1, 1e9, 0, 0.1f);
  // Given to the agent that does not lead in memory: the leader's series must stay empty, not
  // borrow b's samples.
  b.entity.trend.memory_resident_bytes = {7, 8};
  const auto leaders = buildBurdenLeaders(entities({a, b}));
  // No agent uses the GPU: no "Top GPU".
  ASSERT_EQ(leaders.size(), 4u);
  EXPECT_EQ(leaders[0],
            (BurdenLeader{"cpu", "Top CPU", "a", "13%", ColourToken::blue, {1, 2}}));  // a tie: the earlier agent
  EXPECT_EQ(leaders[1], (BurdenLeader{"memory", "Top Memory", "a", "3.5 MB", ColourToken::green, {}}));
  // The energy row shows the leader's CPU samples as its series.
  EXPECT_EQ(leaders[2], (BurdenLeader{"energy", "Top Energy", "a", "2.0 W", ColourToken::yellow, {1, 2}}));
  // 0.4 is shown as "0/s" but still makes a leader, since the row depends on the raw value, not on
  // the rounded text.
  EXPECT_EQ(leaders[3], (BurdenLeader{"wakeups", "Top Wakeups", "a", "0/s", ColourToken::orange, {0.5}}));

  auto g = Agent("g").metrics(0, 0, 0, 7.5f);
  g.entity.trend.cpu_percent = {3};
  // The other metrics are 0 for both agents and a zero makes no leader, so the GPU row stands
  // alone.
  const auto gpu = buildBurdenLeaders(entities({Agent("z"), g}));
  ASSERT_EQ(gpu.size(), 1u);
  EXPECT_EQ(gpu[0], (BurdenLeader{"gpu", "Top GPU", "g", "8%", ColourToken::indigo, {3}}));  // the CPU series
  EXPECT_TRUE(buildBurdenLeaders(entities({Agent("x"), Agent("y")})).empty());
}

TEST(AgentBurdenLeaders, ANumberLeadsOverNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The NaN agent comes first on purpose. A search that started from it and replaced it only on
  // "greater than" would never move on to m, because that comparison is false against NaN.
  const auto leaders = buildBurdenLeaders(
      entities({Agent("n").metrics(nan, 0, std::nan(""), nan, nan), Agent("m").metrics(5, 0, 2e6, 1, 1)}));
  // CPU, energy, GPU and wakeups; memory is 0 for both agents and gets no row.
  ASSERT_EQ(leaders.size(), 4u);
  for (const auto& leader : leaders) EXPECT_EQ(leader.entityName, "m") << leader.id;
  // With nothing but NaN and zero there is no leader to name, so the list is empty.
  EXPECT_TRUE(buildBurdenLeaders(entities({Agent("n").metrics(nan, 0, std::nan(""), nan, nan)})).empty());
}

// A history of count snapshots; make(i) gives snapshot i's entities.
template <typename Make>
std::vector<SystemSnapshot> history(std::size_t count, Make make) {
  // Snapshots run from oldest to newest, a second apart: index 0 is at 0 ms, index 1 at 1000 ms.
  std::vector<SystemSnapshot> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i].captured_at_millis = 1'000 * i;
    out[i].entities = make(i);
  }
  return out;
}

TEST(AgentGroupTrends, WindowOfTheNewest24) {
  const ScopedLocale english("en_US");
  const auto groups = buildRuntimeGroups(entities({Agent("a").badge("claude").cwd("/w").metrics(1)}));
  // Agents a and b match the group and add up to i + 0.5 CPU and 100 * i + 1 bytes. The other
  // workspace and the App entity must be left out; either would add 90 to both sums.
  const auto sample = [](std::size_t i) {
    return entities({Agent("a").badge("claude").cwd("/w").metrics(static_cast<float>(i), 100 * i),
                     Agent("b").badge("claude").cwd("/w").metrics(0.5f, 1),
                     Agent("other").badge("claude").cwd("/elsewhere").metrics(90, 90),
                     Agent("app", "app", EntityKind::App).badge("claude").cwd("/w").metrics(90, 90)});
  };
  struct Case {
    std::size_t count;
    std::size_t samples;
    double first;
  };
  // With 30 snapshots the window begins at index 6, hence 6.5 as its first sample. With 23 or 24
  // nothing is cut, and it begins at index 0 with 0.5.
  for (const auto& c : std::vector<Case>{{23, 23, 0.5}, {24, 24, 0.5}, {30, 24, 6.5}}) {
    const auto trends = buildHistoricalGroupTrends(groups, history(c.count, sample));
    ASSERT_EQ(trends.size(), 1u) << c.count;
    const auto& t = trends[0];
    EXPECT_EQ(t.id, "Claude|/w");
    EXPECT_EQ(t.workspace, "/w");
    ASSERT_EQ(t.cpuSamples.size(), c.samples);
    ASSERT_EQ(t.memorySamples.size(), c.samples);
    EXPECT_DOUBLE_EQ(t.cpuSamples.front(), c.first);
    // The latest value is that of the newest snapshot: index 29 of 30 gives 29.5 CPU and 2901
    // bytes.
    EXPECT_DOUBLE_EQ(t.latestCpuPercent, static_cast<double>(c.count - 1) + 0.5);
    EXPECT_EQ(t.latestMemoryBytes, 100 * (c.count - 1) + 1);
    EXPECT_DOUBLE_EQ(t.memorySamples.back(), static_cast<double>(t.latestMemoryBytes));
  }
  EXPECT_TRUE(buildHistoricalGroupTrends(groups, {}).empty());
}

TEST(AgentGroupTrends, GroupsThatGetNoTrendOrAnIdleLatest) {
  const ScopedLocale english("en_US");
  // No energy is set, so CPU alone orders the groups: Codex 5, Aider 4, Unknown Provider 3, Ollama
  // 2, Whisper 1. That makes "fifth" the one beyond the limit of four, even though the history has
  // it throughout.
  const auto groups = buildRuntimeGroups(entities({
      Agent("old").badge("codex").metrics(5),              // only in the oldest six of 30
      Agent("gone").badge("aider").metrics(4),             // busy earlier, absent from the newest
      Agent("anon").badge("interactive").metrics(3),       // Unknown Provider never matches
      Agent("none").badge("ollama").cwd("/o").metrics(2),  // a workspace that history lacks
      Agent("fifth").badge("whisper").metrics(1),
  }));
  ASSERT_EQ(groups.size(), 5u);
  // The window covers indexes 6 to 29. "old" ends at 5, just outside it, and "gone" ends at 28,
  // one short of the newest.
  const auto snapshots = history(30, [](std::size_t i) {
    std::vector<EntitySnapshot> list;
    if (i < 6) list.push_back(Agent("old").badge("codex").metrics(5));
    if (i < 29) list.push_back(Agent("gone").badge("aider").metrics(4, 64));
    list.push_back(Agent("anon").badge("interactive").metrics(3, 3));
    list.push_back(Agent("none").badge("ollama").metrics(2, 2));  // no workspace: a different group
    list.push_back(Agent("fifth").badge("whisper").metrics(1, 1));
    return list;
  });
  const auto trends = buildHistoricalGroupTrends(groups, snapshots);
  // Only the first four groups are looked at; three of them have nothing in the window.
  ASSERT_EQ(trends.size(), 1u);
  EXPECT_EQ(trends[0].id, "Aider|-");
  EXPECT_EQ(trends[0].workspace, std::nullopt);
  // The group is missing from the newest snapshot, so the latest figures are 0 and not the last
  // busy ones.
  EXPECT_DOUBLE_EQ(trends[0].latestCpuPercent, 0);
  EXPECT_EQ(trends[0].latestMemoryBytes, 0u);
  // Sample 22 is snapshot 28, the last with "gone" in it; sample 23 is the idle newest one.
  EXPECT_DOUBLE_EQ(trends[0].cpuSamples[22], 4);
  EXPECT_DOUBLE_EQ(trends[0].memorySamples[22], 64);

  // With busy history for all five groups, still four trends in group order.
  const auto busy = history(3, [](std::size_t) {
    return entities({Agent("old").badge("codex").metrics(5), Agent("gone").badge("aider").metrics(4),
                     Agent("x").badge("claude").metrics(3), Agent("none").badge("ollama").cwd("/o").metrics(2),
                     Agent("fifth").badge("whisper").metrics(1)});
  });
  const auto five = buildRuntimeGroups(
      entities({Agent("old").badge("codex").metrics(5), Agent("gone").badge("aider").metrics(4),
                Agent("x").badge("claude").metrics(3), Agent("none").badge("ollama").cwd("/o").metrics(2),
                Agent("fifth").badge("whisper").metrics(1)}));
  // The four groups with the highest CPU (5, 4, 3 and 2) fill the limit, so Whisper with 1 is
  // dropped despite its history.
  EXPECT_EQ(testing::collect(buildHistoricalGroupTrends(five, busy), &HistoricalGroupTrend::id),
            (std::vector<std::string>{"Codex|-", "Aider|-", "Claude|-", "Ollama|/o"}));
}

}  // namespace
}  // namespace halvern_ui::agents
