// The AI tab's texts: session energy, tokens, ages (a day and more with its date), whole
// percentages, the summary chips, the section cards' texts, the sparkline's points and
// the grids' column counts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent_fixtures.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/aiagents/ai_agents_derived.h"
#include "halvern/ui/design/adaptive_grid.h"

namespace halvern_ui::agents {
namespace {

using halvern_platform::testing::ScopedVariable;
using testing::Agent;
using testing::ScopedLocale;

constexpr double kAiAgentsNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kAiAgentsInf = std::numeric_limits<double>::infinity();

TEST(AiAgentsFormat, SessionEnergyAndTokens) {
  // 1,332,000,000,000 nJ are 1332 J or 370 mWh and read 100.0 mAh, so a mAh counts as 3.7 mWh. By
  // the same rule 1340 J come to 100.6 and lose their decimal as 101. Small amounts stay in mWh:
  // 10 J are 2.8.
  const std::pair<std::uint64_t, const char*> energy[] = {
      {1'340'000'000'000, "101 mAh"}, {1'000'000'000'000, "75.1 mAh"}, {10'000'000'000, "2.8 mWh"},
      {0, "0.0 mWh"},                 {1'332'000'000'000, "100.0 mAh"},
  };
  for (const auto& [nj, text] : energy) EXPECT_EQ(formatSessionEnergy(nj), text) << nj;
  // The unit is chosen from the count before rounding: 999,999 is still below a million, so it
  // reads 1000.0k and not 1.0M. M is the largest unit, which is why the highest 64-bit count keeps
  // all its digits.
  const std::pair<std::uint64_t, const char*> tokens[] = {
      {0, "0 tok"},           {999, "999 tok"},         {1000, "1.0k tok"},
      {999'999, "1000.0k tok"}, {1'000'000, "1.0M tok"}, {std::numeric_limits<std::uint64_t>::max(), "18446744073709.6M tok"},
  };
  for (const auto& [count, text] : tokens) EXPECT_EQ(formatTokens(count), text) << count;
}

TEST(AiAgentsFormat, AgesAndFromOneDayTheDate) {
  const ScopedLocale english("en_US");
  // From one day on the text is a local date and time, so the zone has to be fixed as well as the
  // locale, or the expected hour would depend on the machine.
  const ScopedVariable zone("TZ", std::string("UTC"));
  constexpr std::uint64_t now = 1'700'000'000'000;  // Nov 14, 2023, 10:13:20 PM UTC
  // Units are cut, not rounded: 3599 seconds are 59 minutes and 86,399 are 23 hours, and one
  // second more moves to the next form. The dates have a narrow no-break space, U+202F, before PM,
  // so a plain space would not match.
  const std::pair<std::int64_t, const char*> cases[] = {
      {-5, "just now"},  // ahead of the clock
      {0, "just now"},
      {59, "just now"},
      {60, "1m ago"},
      {3599, "59m ago"},
      {3600, "1h ago"},
      {86'399, "23h ago"},
      {86'400, "Nov 13, 2023, 10:13\u202fPM"},
      {3 * 86'400, "Nov 11, 2023, 10:13\u202fPM"},
  };
  for (const auto& [seconds, text] : cases) {
    // The subtraction is done in signed numbers because a case may be negative: -5 gives a time
    // five seconds after now. Such a time must read as just now and not wrap to a huge unsigned
    // age.
    EXPECT_EQ(formatTimestamp(static_cast<std::uint64_t>(static_cast<std::int64_t>(now) - seconds * 1000), now), text)
        << seconds;
  }
  // One millisecond short of a minute is still 59 whole seconds.
  EXPECT_EQ(formatTimestamp(now - 59'999, now), "just now");
  // A timestamp of 0 is taken as an ordinary time, here 30 seconds ago, not as a missing one.
  EXPECT_EQ(formatTimestamp(0, 30'000), "just now");
}

TEST(AiAgentsFormat, WholeAndRoundedPercentages) {
  // The fraction is cut towards zero, so 99.99 stays 99 and -0.4 gives 0% without a minus sign.
  // Values beyond the int range are held at 2147483647 either way, as converting such a double to
  // int is undefined. NaN and both infinities become a dash.
  const std::pair<double, const char*> whole[] = {
      {12.7, "12%"}, {-12.7, "-12%"}, {0, "0%"}, {-0.4, "0%"}, {99.99, "99%"},
      {1e12, "2147483647%"}, {-1e12, "-2147483647%"},
      {kAiAgentsNaN, "\u2014"}, {kAiAgentsInf, "\u2014"}, {-kAiAgentsInf, "\u2014"},
  };
  for (const auto& [value, text] : whole) EXPECT_EQ(wholePercentText(value), text) << value;
  // Unlike the text above, this one rounds to the nearest: 12.6 gives 13 where cutting would give
  // 12.
  EXPECT_EQ(roundedPercentText(12.6), "13%");
  EXPECT_EQ(roundedPercentText(45.2), "45%");
  EXPECT_EQ(roundedPercentText(kAiAgentsNaN), "\u2014");
}

// The defaults describe one agent on an idle host, so each case names only what it changes. With a
// total of 1000, gpuMemory reads as tenths of a percent: 899 is 89.9%.
struct AiAgentsChipCase {
  const char* name;
  std::size_t agents = 1;
  float hostGpu = 0;
  std::uint64_t gpuMemory = 0;
  std::uint64_t totalMemory = 1000;
  float cost = 0;
  std::uint64_t sessionNj = 0;
  bool onBattery = false;
  std::vector<std::string> labels;  // the chips shown, in order
  ColourToken shareColour = statusColour(Status::success);
};

TEST(AiAgentsChips, LabelsTonesAndWhenEachShows) {
  const ScopedLocale english("en_US");
  // The share's colour must not come from a rounded value: 74.99 stays at success and 89.9 at
  // warning, though both would round up to the next limit. 75 and 90 themselves already belong to
  // the higher level. The share is not capped, so 1500 of 1000 reads 150%.
  const std::vector<AiAgentsChipCase> cases{
      {.name = "no agent", .agents = 0, .labels = {"0 agents", "Host GPU 0%", "0 mW", "GPU mem 0%"}},
      {.name = "one agent", .labels = {"1 agent", "Host GPU 0%", "0 mW", "GPU mem 0%"}},
      {.name = "two agents", .agents = 2, .labels = {"2 agents", "Host GPU 0%", "0 mW", "GPU mem 0%"}},
      {.name = "host GPU truncates", .hostGpu = 12.7f, .labels = {"1 agent", "Host GPU 12%", "0 mW", "GPU mem 0%"}},
      {.name = "host GPU NaN", .hostGpu = std::numeric_limits<float>::quiet_NaN(),
       .labels = {"1 agent", "Host GPU \u2014", "0 mW", "GPU mem 0%"}},
      {.name = "host GPU infinite", .hostGpu = std::numeric_limits<float>::infinity(),
       .labels = {"1 agent", "Host GPU \u2014", "0 mW", "GPU mem 0%"}},
      {.name = "host GPU huge", .hostGpu = 1e12f, .labels = {"1 agent", "Host GPU 2147483647%", "0 mW", "GPU mem 0%"}},
      {.name = "share 89.9", .gpuMemory = 899, .labels = {"1 agent", "Host GPU 0%", "0 mW", "GPU mem 89%"},
       .shareColour = statusColour(Status::warning)},
      {.name = "share 90.0", .gpuMemory = 900, .labels = {"1 agent", "Host GPU 0%", "0 mW", "GPU mem 90%"},
       .shareColour = statusColour(Status::error)},
      {.name = "share 74.99", .gpuMemory = 7499, .totalMemory = 10000,
       .labels = {"1 agent", "Host GPU 0%", "0 mW", "GPU mem 74%"}},
      {.name = "share 75", .gpuMemory = 750, .labels = {"1 agent", "Host GPU 0%", "0 mW", "GPU mem 75%"},
       .shareColour = statusColour(Status::warning)},
      {.name = "share above 100", .gpuMemory = 1500, .labels = {"1 agent", "Host GPU 0%", "0 mW", "GPU mem 150%"},
       .shareColour = statusColour(Status::error)},
      {.name = "cost, energy, battery", .cost = 12.346f, .sessionNj = 1'340'000'000'000, .onBattery = true,
       .labels = {"1 agent", "Host GPU 0%", "0 mW", "GPU mem 0%", "$12.35", "101 mAh", "On Battery"}},
  };
  for (const auto& c : cases) {
    halvern_bindings::SystemSnapshot snapshot;
    for (std::size_t i = 0; i < c.agents; ++i) {
      Agent agent("a" + std::to_string(i));
      // Only the first agent gets a cost, so the totals equal the case's figures. When both are 0
      // no cost is attached at all, and the chips for cost and session energy must stay hidden.
      if (i == 0 && (c.cost != 0 || c.sessionNj != 0)) {
        agent.cost(c.cost);
        agent.entity.agent_cost->session_energy_nj = c.sessionNj;
      }
      snapshot.entities.push_back(agent);
    }
    snapshot.host.gpu_percent = c.hostGpu;
    snapshot.host.gpu_memory_bytes = c.gpuMemory;
    snapshot.host.memory_total_bytes = c.totalMemory;
    snapshot.host.on_battery = c.onBattery;
    const auto chips = summaryChips(deriveAiAgents(snapshot, {}), snapshot.host);
    // All seven chips are built every time and the shown flag decides which appear. That keeps the
    // GPU memory share at index 3 in each case, where its colour is read below.
    ASSERT_EQ(chips.size(), 7u);
    std::vector<std::string> shown;
    for (const auto& chip : chips) {
      if (chip.shown) shown.push_back(chip.label);
    }
    EXPECT_EQ(shown, c.labels) << c.name;
    EXPECT_EQ(chips[3].colour, c.shareColour) << c.name;
  }
  // Even with nothing derived and a default host, the hidden chips carry their symbol and colour,
  // so the look of all seven can be checked by position.
  const auto chips = summaryChips(AiAgentsDerived{}, {});
  const std::vector<std::pair<std::string_view, ColourToken>> look{
      {"cpu", toneColour(Tone::cpu)},
      {"gpu", toneColour(Tone::gpu)},
      {"bolt.fill", toneColour(Tone::energy)},
      {"memorychip", statusColour(Status::success)},
      {"dollarsign.circle", statusColour(Status::neutral)},
      {"battery.25percent", statusColour(Status::warning)},
      {"bolt.slash.fill", statusColour(Status::warning)},
  };
  for (std::size_t i = 0; i < look.size(); ++i) {
    EXPECT_EQ(chips[i].symbol, look[i].first);
    EXPECT_EQ(chips[i].colour, look[i].second) << look[i].first;
  }
}

TEST(AiAgentsSections, RuntimeGroupAndTrendCardTexts) {
  const ScopedLocale english("en_US");
  // The home folder is shortened to ~ by comparing with HOME, so it is fixed here to make
  // /home/al/src/app come out as ~/src/app on any machine.
  const ScopedVariable home("HOME", std::string("/home/al"));
  RuntimeGroup group{.provider = "Claude", .workspace = "/home/al/src/app", .agents = {Agent("a")}};
  group.totalCpuPercent = 45.2f;
  group.totalMemoryBytes = 3ull << 30;
  // 1.5e9 nJ per second are 1.5 W. The memory counts in powers of two: 3 << 30 bytes are 3 GB.
  group.totalEnergyNjPerS = 1.5e9;
  auto texts = runtimeGroupTexts(group);
  EXPECT_EQ(texts.workspace, "~/src/app");
  EXPECT_EQ(texts.countText, "1 runtime");
  using Tinted = RuntimeGroupTexts::Tinted;
  EXPECT_EQ(texts.pills, (std::vector<Tinted>{{"CPU 45%", toneColour(Tone::cpu)},
                                              {"3 GB", toneColour(Tone::memory)},
                                              {"1.5 W", toneColour(Tone::energy)}}));
  EXPECT_TRUE(texts.badges.empty());

  group.workspace.reset();
  group.agents.push_back(Agent("b"));
  group.totalCostUsd = 1.25f;
  group.approvalCount = 2;
  group.delegatingCount = 1;
  // The same group again with every optional part turned round: no workspace, a second agent for
  // the plural, and a cost and counts above 0. The cost becomes the fourth pill, after the three
  // that were there before.
  texts = runtimeGroupTexts(group);
  EXPECT_FALSE(texts.workspace.has_value());
  EXPECT_EQ(texts.countText, "2 runtimes");
  ASSERT_EQ(texts.pills.size(), 4u);
  EXPECT_EQ(texts.pills[3], (Tinted{"$1.25", statusColour(Status::neutral)}));
  EXPECT_EQ(texts.badges, (std::vector<Tinted>{{"Approvals 2", statusColour(Status::warning)},
                                               {"Delegating 1", statusColour(Status::ready)}}));
  group.totalCostUsd = 0;
  EXPECT_EQ(runtimeGroupTexts(group).pills.size(), 3u) << "a cost of 0 has no pill";

  // The CPU figure is rounded here, 12.6 to 13%, and a trend without a workspace gives no
  // workspace text. /srv/repo below lies outside the home folder and stays as it is.
  HistoricalGroupTrend trend{.id = "Claude|-", .provider = "Claude", .workspace = std::nullopt, .latestCpuPercent = 12.6,
                             .latestMemoryBytes = 512ull << 20};
  EXPECT_EQ(groupTrendTexts(trend), (GroupTrendTexts{"13% CPU", std::nullopt, "512 MB"}));
  trend.workspace = "/srv/repo";
  EXPECT_EQ(groupTrendTexts(trend).workspace, "/srv/repo");

  EXPECT_EQ(trendsInfoText(true), "Loading recent persisted AI history\u2026");
  EXPECT_TRUE(trendsInfoText(false).starts_with("Open the AI tab long enough"));
}

// y grows downwards, so the lowest sample lies at 18 and the highest at 0. Samples that are not
// finite are dropped before the rest are spread evenly over the width, and fewer than two left
// give no points.
TEST(AiAgentsTrendPath, PointsInA54By18Strip) {
  using P = TrendPoint;
  struct Case {
    const char* name;
    std::vector<double> samples;
    std::vector<P> points;
  };
  // Height is the distance from the lowest sample divided by the range, with the range taken as at
  // least 0.0001. That spares a flat line a division by zero and leaves it at 18; 1 and 1.00005
  // fill half the strip, so the second lies at 9. Five samples make four steps of 54 / 4 = 13.5.
  const std::vector<Case> cases{
      {"none", {}, {}},
      {"one", {3}, {}},
      {"one finite among others", {kAiAgentsNaN, 3, kAiAgentsInf}, {}},
      {"two", {1, 2}, {{0, 18}, {54, 0}}},
      {"two finite among many invalid", {kAiAgentsNaN, 4, kAiAgentsInf, -kAiAgentsInf, 2, kAiAgentsNaN}, {{0, 0}, {54, 18}}},
      {"flat lies on the bottom", {5, 5, 5}, {{0, 18}, {27, 18}, {54, 18}}},
      {"a tiny range counts as 0.0001", {1, 1.00005}, {{0, 18}, {54, 9}}},
      {"lowest at the bottom, highest at the top", {0, 10, 5, 10, 0}, {{0, 18}, {13.5, 0}, {27, 9}, {40.5, 0}, {54, 18}}},
  };
  for (const auto& c : cases) {
    const auto points = trendPath(c.samples, 54, 18);
    // The loop indexes the expected points by the actual count, so a differing size has to end the
    // test first.
    ASSERT_EQ(points.size(), c.points.size()) << c.name;
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_NEAR(points[i].x, c.points[i].x, 1e-9) << c.name << " " << i;
      EXPECT_NEAR(points[i].y, c.points[i].y, 1e-6) << c.name << " " << i;
    }
  }
}

TEST(AiAgentsLayoutColumns, TheThreeGridsAtTheirBoundaries) {
  // n columns of at least minimum need n × minimum + (n − 1) × 8.
  for (const double minimum : {118.0, 168.0, 220.0}) {
    for (int n = 1; n <= 4; ++n) {
      // For n = 3 and a minimum of 118 this is 354 + 16 = 370: exactly 370 holds three columns and
      // 369.5 only two.
      const double exact = n * minimum + (n - 1) * 8;
      EXPECT_EQ(adaptiveColumnCount(exact, minimum, 8), n) << minimum << " " << n;
      // Below the width of a single column the count stays at 1, never 0, so a narrow window still
      // has a column to lay items in.
      EXPECT_EQ(adaptiveColumnCount(exact - 0.5, minimum, 8), std::max(1, n - 1)) << minimum << " " << n;
    }
  }
}

}  // namespace
}  // namespace halvern_ui::agents
