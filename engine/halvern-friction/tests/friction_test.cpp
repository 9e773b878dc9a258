/*
 * Checks friction scoring through apply, then the label helper and the ranking. The table cases
 * share one path: a quiet host and one entity preloaded with stale results are adjusted by the
 * case's setup, scored by apply and handed to the case's check. Expected scores follow from the
 * scorer's weights, caps and thresholds, so changing one of those means reworking the numbers
 * here. The ordering tests build several entities; one goes through apply, while the NaN test
 * calls ranks_before directly so that its planted totals are not recomputed.
 */
#include "halvern/friction/friction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using halvern_model::ComponentKind;
using halvern_model::ComponentSnapshot;
using halvern_model::EntitySnapshot;
using halvern_model::FrictionContributor;
using halvern_model::HostSnapshot;
using halvern_model::Recommendation;
using halvern_model::RecommendationSeverity;
using halvern_model::ThermalState;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Integer units, because the snapshot's byte counts are integers; the scorer keeps float versions
// for its own divisions.
constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

// 16 GiB host, half used, nothing compressed or swapped: pressure factor 0.35.
HostSnapshot quiet_host() {
  HostSnapshot host;
  host.memory_total_bytes = 16 * kGiB;
  host.memory_used_bytes = 8 * kGiB;
  // Both directions add up to 8 MiB/s, the divisor for network shares. An entity moving 8 MiB/s
  // therefore has a full share.
  host.network_receive_bps = 4 * kMiB;
  host.network_send_bps = 4 * kMiB;
  return host;
}

EntitySnapshot entity(std::string id, std::string name = "Entity") {
  EntitySnapshot e;
  e.entity_id = std::move(id);
  e.display_name = std::move(name);
  return e;
}

// An empty pid stands for a process without a known id, which the compute recommendation cannot
// target.
ComponentSnapshot process(std::string title, std::optional<std::uint32_t> pid, float cpu) {
  ComponentSnapshot c;
  c.kind = ComponentKind::Process;
  c.title = std::move(title);
  c.process_id = pid;
  c.cpu_percent = cpu;
  return c;
}

// Contributor keys in their final order, so one ElementsAre checks both the ranking and the cut to
// five.
std::vector<std::string> keys(const EntitySnapshot& e) {
  std::vector<std::string> out;
  for (const auto& c : e.friction.contributors) out.push_back(c.key);
  return out;
}

std::vector<std::string> titles(const EntitySnapshot& e) {
  std::vector<std::string> out;
  for (const auto& r : e.recommendations) out.push_back(r.title);
  return out;
}

// The largest CPU figure whose score is not above 14 points, found in the same single
// precision the scorer uses.
float cpu_at_fourteen_points() {
  // 38% scores 13.68, just under the limit, so the walk starts on the right side and passes each
  // float up to the first one scoring above 14, near 38.89. The return steps back by one float.
  // Using the scorer's own expression matters, since rounding decides where the boundary falls.
  float cpu = 38.0f;
  while ((cpu / 100.0f) * 36.0f <= 14.0f) cpu = std::nextafter(cpu, 100.0f);
  return std::nextafter(cpu, 0.0f);
}

// One table row. setup changes the prepared host and entity before scoring; check sees only the
// scored entity. check returns void, which the ASSERT macros need because they return from the
// enclosing function on failure.
struct ScoringCase {
  const char* name;
  std::function<void(HostSnapshot&, EntitySnapshot&)> setup;
  std::function<void(const EntitySnapshot&)> check;
};

class FrictionScoring : public ::testing::TestWithParam<ScoringCase> {};

TEST_P(FrictionScoring, Case) {
  HostSnapshot host = quiet_host();
  std::vector<EntitySnapshot> entities{entity("process:one")};
  // Stale values from an earlier pass must not survive.
  entities[0].friction.reasons = {"stale"};
  // With a score of 99 this entry would rank first if apply appended to the old list instead of
  // replacing it.
  entities[0].friction.contributors = {FrictionContributor{"old", "Old", 99, ""}};
  entities[0].recommendations = {Recommendation{"Old", "old", RecommendationSeverity::Info,
                                                std::nullopt, std::nullopt, std::nullopt}};
  // Runs after the stale values are planted and before apply, so a case can override anything
  // prepared above.
  GetParam().setup(host, entities[0]);
  halvern_friction::apply(host, entities);
  ASSERT_EQ(entities.size(), 1u);
  GetParam().check(entities[0]);
}

const ScoringCase kScoringCases[] = {
    {"IdleBackgroundIsBaseline", [](HostSnapshot&, EntitySnapshot&) {},
     [](const EntitySnapshot& e) {
       const auto& f = e.friction;
       // Exact comparison is fine here: each term is 0 and the multipliers keep it 0. The host's
       // pressure factor of 0.35 adds nothing because the entity holds no memory.
       EXPECT_EQ(f.total_score, 0);
       EXPECT_EQ(f.cpu_score + f.memory_score + f.disk_score + f.network_score + f.wakeups_score +
                     f.pressure_score + f.foreground_bonus,
                 0);
       EXPECT_EQ(f.energy_impact_score, 0);
       EXPECT_THAT(f.reasons, ElementsAre("background baseline activity"));
       EXPECT_THAT(f.contributors, IsEmpty());
       EXPECT_THAT(e.recommendations, IsEmpty());
     }},
    {"CpuCappedAtTwoCores", [](HostSnapshot&, EntitySnapshot& e) { e.metrics.cpu_percent = 250; },
     [](const EntitySnapshot& e) {
       // min(2.5, 2) * 36 = 72. The reason quotes the measured 250.0%, not the capped value, and
       // 72 is above the 28 points that make the advice urgent.
       EXPECT_FLOAT_EQ(e.friction.cpu_score, 72);
       EXPECT_THAT(e.friction.reasons, ElementsAre("high CPU 250.0%"));
       EXPECT_EQ(e.recommendations.at(0).severity, RecommendationSeverity::Urgent);
     }},
    {"FourteenPointsIsNotHigh",
     [](HostSnapshot&, EntitySnapshot& e) { e.metrics.cpu_percent = cpu_at_fourteen_points(); },
     [](const EntitySnapshot& e) {
       // The threshold test is strictly greater, so exactly 14 gives neither a reason nor advice.
       // The contributor still appears, as it only needs a score above 0.
       EXPECT_EQ(e.friction.cpu_score, 14.0f);
       EXPECT_THAT(e.friction.reasons, ElementsAre("background baseline activity"));
       EXPECT_THAT(e.recommendations, IsEmpty());
       EXPECT_THAT(keys(e), ElementsAre("cpu"));
     }},
    {"JustAboveFourteenPointsIsHigh",
     [](HostSnapshot&, EntitySnapshot& e) {
       // The next float up is the smallest input that crosses the threshold, so this case and the
       // previous one pin the boundary from both sides.
       e.metrics.cpu_percent = std::nextafter(cpu_at_fourteen_points(), 100.0f);
     },
     [](const EntitySnapshot& e) {
       EXPECT_GT(e.friction.cpu_score, 14.0f);
       EXPECT_THAT(e.friction.reasons, ElementsAre("high CPU 38.9%"));
       ASSERT_THAT(titles(e), ElementsAre("Reduce active compute"));
       EXPECT_EQ(e.recommendations[0].severity, RecommendationSeverity::Suggested);
       EXPECT_EQ(e.recommendations[0].detail,
                 "This background workload is consuming meaningful CPU. Pause auto-refresh, "
                 "background jobs, or extension activity if the machine feels busy.");
       // The entity has no components, so there is no process group to name and the generic
       // background text comes without an action.
       EXPECT_EQ(e.recommendations[0].suggested_action, std::nullopt);
     }},
    {"UnknownHostMemoryGivesFullMemoryScore",
     [](HostSnapshot& h, EntitySnapshot& e) {
       h.memory_total_bytes = 0;
       // Compressed memory is set to show that it is ignored: without a host total the pressure
       // factor stays 0.
       h.compressed_memory_bytes = 4 * kGiB;
       e.metrics.memory_resident_bytes = 512 * kMiB;
     },
     [](const EntitySnapshot& e) {
       // The divisor falls back to 1 byte, the share is capped at 1 and the score is the full 26.
       // The percentage in the detail uses the real total of 0 and prints 0.0%.
       EXPECT_FLOAT_EQ(e.friction.memory_score, 26);
       EXPECT_EQ(e.friction.pressure_score, 0);
       EXPECT_THAT(e.friction.reasons, ElementsAre("high memory 512.0 MB"));
       ASSERT_THAT(keys(e), ElementsAre("memory"));
       EXPECT_EQ(e.friction.contributors[0].detail, "512.0 MB charged memory, 0.0% of host memory");
     }},
    {"FootprintCountsWhenLargerThanResident",
     [](HostSnapshot&, EntitySnapshot& e) {
       e.metrics.memory_resident_bytes = 1 * kGiB;
       e.metrics.memory_physical_footprint_bytes = 8 * kGiB;
     },
     [](const EntitySnapshot& e) {
       // The 8 GiB footprint is half of the 16 GiB host, so 0.5 * 26 = 13. The 1 GiB resident size
       // would have given 1.625.
       EXPECT_FLOAT_EQ(e.friction.memory_score, 13);
       EXPECT_FLOAT_EQ(e.friction.pressure_score, 0.35f * 0.5f * 20);
       EXPECT_EQ(e.friction.contributors.at(0).detail,
                 "8192.0 MB charged memory, 50.0% of host memory");
       // Pressure is 0.35 * 0.5 * 20 = 3.5, below its threshold of 4, so it is the memory score
       // above 8 that brings this advice.
       EXPECT_THAT(titles(e), ElementsAre("Relieve memory pressure"));
       EXPECT_EQ(e.recommendations[0].detail,
                 "This entity is a meaningful share of memory while the machine is carrying 0.0 "
                 "GB compressed and 0.0 GB swap. Close heavy tabs, large workspaces, or restart "
                 "the app if memory keeps climbing.");
     }},
    {"QuietHostNetworkMakesAnyTrafficAFullShare",
     [](HostSnapshot& h, EntitySnapshot& e) {
       h.network_receive_bps = 0;
       h.network_send_bps = 0;
       e.metrics.network_send_bps = 1024;
     },
     [](const EntitySnapshot& e) {
       // The host base is floored at 1, so 1024 B/s is a capped full share worth 8 points; the
       // absolute part adds only about 0.001. The text rounds the same rate to 0.0 MiB/s.
       EXPECT_FLOAT_EQ(e.friction.network_score, 8 + 1024.0f / kMiB * 0.125f * 10);
       EXPECT_THAT(e.friction.reasons, ElementsAre("heavy network 0.0 MiB/s"));
       EXPECT_THAT(titles(e), ElementsAre("Pause network-heavy work"));
     }},
    {"TwoWattsUsesTheWattForm",
     [](HostSnapshot&, EntitySnapshot& e) { e.metrics.energy_nj_per_s = 2'000'000'000.0; },
     [](const EntitySnapshot& e) {
       // log10 of the milliwatts: 3.301 decades above 1 mW at 25 points each, about 82.5.
       const float expected = static_cast<float>(25 * std::log10(2000.0));
       EXPECT_NEAR(expected, 82.5f, 0.05f);
       EXPECT_THAT(e.friction.reasons, ElementsAre("energy 2.0 W"));
       ASSERT_THAT(keys(e), ElementsAre("energy"));
       EXPECT_FLOAT_EQ(e.friction.contributors[0].score, expected);
       EXPECT_EQ(e.friction.contributors[0].label, "Energy draw");
       EXPECT_EQ(e.friction.contributors[0].detail, "2.0 W measured");
       // No other resource scores, so the blend is just the energy weight of 0.1, about 8.25
       // points, with no thermal or battery surcharge.
       EXPECT_FLOAT_EQ(e.friction.energy_impact_score, expected * 0.1f);
       EXPECT_EQ(e.friction.total_score, 0);  // energy stays out of the total
     }},
    {"HalfAWattUsesTheMilliwattForm",
     [](HostSnapshot&, EntitySnapshot& e) { e.metrics.energy_nj_per_s = 500'000'000.0; },
     [](const EntitySnapshot& e) {
       EXPECT_THAT(e.friction.reasons, ElementsAre("energy 500 mW"));
       // 500 mW is log10(500) = 2.699 decades above 1 mW, about 67.5 points.
       EXPECT_NEAR(e.friction.contributors.at(0).score, 67.5f, 0.05f);
       EXPECT_EQ(e.friction.contributors[0].detail, "500 mW measured");
     }},
    {"SmallEnergyContributesWithoutAReason",
     [](HostSnapshot&, EntitySnapshot& e) { e.metrics.energy_nj_per_s = 2'000'000.0; },
     [](const EntitySnapshot& e) {
       // 2 mW scores 0.301 * 25, about 7.5. That is above 0 and makes a contributor, but not above
       // the 10 points a reason needs.
       EXPECT_THAT(e.friction.reasons, ElementsAre("background baseline activity"));
       ASSERT_THAT(keys(e), ElementsAre("energy"));
       EXPECT_EQ(e.friction.contributors[0].detail, "2 mW measured");
     }},
    {"ZeroOrNegativeEnergyIsNotMeasured",
     [](HostSnapshot&, EntitySnapshot& e) {
       e.metrics.energy_nj_per_s = -5e9;
       e.metrics.cpu_percent = 10;
     },
     [](const EntitySnapshot& e) {
       EXPECT_THAT(keys(e), ElementsAre("cpu"));
       // 10% CPU scores 3.6. The weight of 0.4 shows that the negative figure was treated as
       // missing; the blend for measured energy would use 0.3.
       EXPECT_FLOAT_EQ(e.friction.energy_impact_score, 3.6f * 0.4f);  // the no-energy blend
     }},
    {"ThermalCriticalOnBatteryForeground",
     [](HostSnapshot& h, EntitySnapshot& e) {
       h.thermal_state = ThermalState::Critical;
       h.on_battery = true;
       h.low_power_mode = true;  // plays no part
       e.metrics.is_foreground = true;
       e.metrics.cpu_percent = 50;
     },
     [](const EntitySnapshot& e) {
       EXPECT_FLOAT_EQ(e.friction.foreground_bonus, 10);
       // 50% CPU gives 18 and the foreground bonus 10. Heat and battery multiply that sum: 28 *
       // 1.18 * 1.08, about 35.7.
       EXPECT_FLOAT_EQ(e.friction.total_score, (18.0f + 10.0f) * 1.18f * 1.08f);
       // 18 * 0.4 = 7.2 from the blend, 3.6 from heat and 0.5 from battery. The foreground bonus
       // takes no part in this score.
       EXPECT_FLOAT_EQ(e.friction.energy_impact_score, 18.0f * 0.4f + 3.6f + 0.5f);
       EXPECT_THAT(e.friction.reasons, ElementsAre("high CPU 50.0%", "foreground app"));
       ASSERT_THAT(keys(e), ElementsAre("cpu", "foreground"));
       EXPECT_EQ(e.friction.contributors[1].detail,
                 "This entity is frontmost, so Halvern biases it upward as the likely cause of "
                 "visible friction.");
       EXPECT_EQ(e.recommendations.at(0).detail,
                 "This app is burning sustained CPU in the foreground. Pause the active task, "
                 "close the busiest window, or let the run finish before switching back.");
     }},
    {"ThermalFairAndSeriousMultipliers",
     [](HostSnapshot& h, EntitySnapshot& e) {
       h.thermal_state = ThermalState::Serious;
       e.metrics.cpu_percent = 50;
     },
     [](const EntitySnapshot& e) {
       EXPECT_FLOAT_EQ(e.friction.total_score, 18.0f * 1.12f);
       // 7.2 is the CPU blend, 18 * 0.4; 2.4 is the surcharge, 0.12 * 200 * 0.1. The tolerance
       // absorbs float error from subtracting 1 from the multiplier.
       EXPECT_NEAR(e.friction.energy_impact_score, 7.2f + 2.4f, 1e-4);
     }},
    {"EveryReasonInOrderAndTopFiveContributors",
     [](HostSnapshot& h, EntitySnapshot& e) {
       // With half the host memory used, the pressure factor is 0.35 + 0.094 + 0.0625, about
       // 0.506. Times a share of 0.5 and 20 that is about 5.06 points, enough for the pressure
       // reason.
       h.compressed_memory_bytes = 1 * kGiB;
       h.swap_used_bytes = kGiB / 2;
       e.metrics.cpu_percent = 50;                  // 18
       e.metrics.memory_resident_bytes = 8 * kGiB;  // 13
       e.metrics.disk_read_bps = 6 * kMiB;          // 12
       e.metrics.disk_write_bps = 4 * kMiB;
       // Fills the 8 MiB/s host base, so 8 share points plus 10 for the absolute rate. Both 18s
       // are exact in float, which makes the tie with CPU real.
       e.metrics.network_receive_bps = 8 * kMiB;     // 18, ties with CPU
       e.metrics.wakeups_per_second = 300;           // 4.8
       e.metrics.energy_nj_per_s = 2'000'000'000.0;  // 82.5
       e.metrics.is_foreground = true;               // 10
       e.badges = {"chromium-live", "vscode-live"};
     },
     [](const EntitySnapshot& e) {
       EXPECT_THAT(e.friction.reasons,
                   ElementsAre("high CPU 50.0%", "high memory 8192.0 MB",
                               "memory pressure with 1.0 GB compressed", "heavy disk 10.0 MiB/s",
                               "heavy network 8.0 MiB/s", "wakeups 300/s", "energy 2.0 W",
                               "foreground app"));
       // Equal scores go by label: "CPU load" before "Network activity".
       EXPECT_THAT(keys(e), ElementsAre("energy", "cpu", "network", "memory", "disk"));
       const auto& c = e.friction.contributors;
       EXPECT_EQ(c[1].detail, "50.0% active CPU across grouped processes");
       EXPECT_EQ(c[2].detail, "8.0 MiB/s receive + send throughput");
       EXPECT_EQ(c[4].detail, "10.0 MiB/s read + write throughput");
       // Five rules qualify; the cut to three drops the later ones.
       EXPECT_THAT(titles(e), ElementsAre("Reduce active compute", "Relieve memory pressure",
                                          "Pause network-heavy work"));
       EXPECT_EQ(e.recommendations[1].detail,
                 "This entity is a meaningful share of memory while the machine is carrying 1.0 "
                 "GB compressed and 0.5 GB swap. Close heavy tabs, large workspaces, or restart "
                 "the app if memory keeps climbing.");
       EXPECT_EQ(e.recommendations[2].detail,
                 "This entity is pushing about 8.0 MiB/s of network traffic. Pause sync, "
                 "downloads, uploads, or remote dev sessions if responsiveness matters right "
                 "now.");
     }},
    {"PressureAndWakeupContributorTexts",
     [](HostSnapshot& h, EntitySnapshot& e) {
       h.compressed_memory_bytes = 2 * kGiB;
       h.swap_used_bytes = 3 * kGiB / 2;
       e.metrics.memory_resident_bytes = 2 * kGiB;
       e.metrics.wakeups_per_second = 450.4f;
     },
     [](const EntitySnapshot& e) {
       const auto& c = e.friction.contributors;
       // Wakeups score 450.4 / 500 * 8, about 7.2; memory 2 / 16 * 26 = 3.25; pressure 0.725 *
       // 0.125 * 20, about 1.8. Memory and pressure stay under their thresholds, so they are
       // contributors without reasons or advice.
       ASSERT_THAT(keys(e), ElementsAre("wakeups", "memory", "pressure"));
       EXPECT_EQ(c[0].detail, "450 wakeups per second");
       EXPECT_EQ(c[2].label, "Memory pressure");
       EXPECT_EQ(c[2].detail, "2.0 GB compressed, 1.5 GB swap in use on the host");
       EXPECT_THAT(e.friction.reasons, ElementsAre("wakeups 450/s"));
       ASSERT_THAT(titles(e), ElementsAre("Look for timer churn"));
       EXPECT_EQ(e.recommendations[0].detail,
                 "Frequent wakeups usually come from watchers, polling loops, extensions, or "
                 "background refresh timers. Disable the noisiest background feature first.");
     }},
    {"VsCodeBadgeWinsOverChromium",
     [](HostSnapshot&, EntitySnapshot& e) {
       // chromium-live comes first in the list to show that the order of the rules decides, not
       // the order of the badges.
       e.badges = {"chromium-live", "vscode-live"};
     },
     [](const EntitySnapshot& e) {
       ASSERT_THAT(titles(e), ElementsAre("Trim VS Code background load"));
       EXPECT_EQ(e.recommendations[0].detail,
                 "Check extension hosts, file watchers, terminals, and workspace tasks. Large "
                 "workspaces or noisy extensions often dominate Code-related friction.");
       EXPECT_EQ(e.recommendations[0].severity, RecommendationSeverity::Suggested);
     }},
    {"ChromiumBadge", [](HostSnapshot&, EntitySnapshot& e) { e.badges = {"chromium-live"}; },
     [](const EntitySnapshot& e) {
       ASSERT_THAT(titles(e), ElementsAre("Inspect the busiest tab"));
       EXPECT_EQ(e.recommendations[0].detail,
                 "Browser helper load is often dominated by one active tab or extension. Use the "
                 "component list to identify the loudest tab first.");
     }},
    {"EqualProcessGroupsPickTheLaterLabel",
     [](HostSnapshot&, EntitySnapshot& e) {
       e.metrics.cpu_percent = 50;
       // The two beta titles merge once the parenthesis is cut, and 4 + 6 ties with alpha's 10.
       // The later label wins, and pid 3 is its busiest process at 6%.
       e.components = {process("beta (renderer)", 2, 4), process("alpha", 1, 10),
                       process("beta", 3, 6)};
     },
     [](const EntitySnapshot& e) {
       const Recommendation& r = e.recommendations.at(0);
       EXPECT_EQ(r.detail,
                 "2 beta processes using about 10% CPU. Suspend the busiest one to free up the "
                 "machine, or pause the work driving it.");
       EXPECT_EQ(r.suggested_action, "suspend");
       EXPECT_EQ(r.target_pid, 3u);
       EXPECT_EQ(r.target_label, "beta");
     }},
    {"ForegroundSingleProcessLowersPriority",
     [](HostSnapshot&, EntitySnapshot& e) {
       e.metrics.cpu_percent = 100;
       e.metrics.is_foreground = true;
       // Has the same label and a higher reading than the real process. If its kind were ignored,
       // the text would count 2 processes and target pid 9.
       ComponentSnapshot command = process("Code Helper", 9, 90);
       command.kind = ComponentKind::Command;  // only process components are grouped
       e.components = {process(" Code Helper (GPU)", 7, 45.4f), command};
     },
     [](const EntitySnapshot& e) {
       const Recommendation& r = e.recommendations.at(0);
       // The entity's own 100% gives 36 points, above the urgent limit of 28. The 45% in the text
       // comes from the process group, not from the entity.
       EXPECT_EQ(r.severity, RecommendationSeverity::Urgent);
       EXPECT_EQ(r.detail,
                 "1 Code Helper process using about 45% CPU. Lower its priority to free up the "
                 "machine, or pause the work driving it.");
       EXPECT_EQ(r.suggested_action, "lower-priority");
       EXPECT_EQ(r.target_pid, 7u);
       EXPECT_EQ(r.target_label, "Code Helper");
     }},
    {"GroupWhoseBusiestProcessHasNoPidFallsBack",
     [](HostSnapshot&, EntitySnapshot& e) {
       e.metrics.cpu_percent = 50;
       // The process at 5% leads the group but has no id. The advice must not switch to pid 9,
       // which is not the busiest, so it turns generic.
       e.components = {process("worker", std::nullopt, 5), process("worker", 9, 3)};
     },
     [](const EntitySnapshot& e) {
       const Recommendation& r = e.recommendations.at(0);
       EXPECT_THAT(r.detail, ::testing::StartsWith("This background workload"));
       EXPECT_EQ(r.target_pid, std::nullopt);
       EXPECT_EQ(r.target_label, std::nullopt);
       EXPECT_EQ(r.suggested_action, std::nullopt);
     }},
    {"NotANumberReadingsCountAsZero",
     [](HostSnapshot&, EntitySnapshot& e) {
       // CPU and wakeups are turned into 0 by measured, while energy is rejected by
       // energy_score_of, so the three lines cover both NaN paths.
       e.metrics.cpu_percent = std::numeric_limits<float>::quiet_NaN();
       e.metrics.wakeups_per_second = std::numeric_limits<float>::quiet_NaN();
       e.metrics.energy_nj_per_s = std::numeric_limits<double>::quiet_NaN();
     },
     [](const EntitySnapshot& e) {
       EXPECT_EQ(e.friction.total_score, 0);
       EXPECT_THAT(e.friction.reasons, ElementsAre("background baseline activity"));
       EXPECT_THAT(e.friction.contributors, IsEmpty());
     }},
};

// The row names become test name suffixes, which GoogleTest requires to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, FrictionScoring, ::testing::ValuesIn(kScoringCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessGroupLabel, CutsAtFirstParenthesisAndTrims) {
  struct Row {
    const char* title;
    const char* label;
  };
  // Covers the cut at the first of two parentheses, a title that is empty before the cut and falls
  // back to the whole text, a parenthesis without a space in front, which does not cut, and the
  // empty title.
  const Row rows[] = {
      {"Code Helper (Renderer)", "Code Helper"},
      {"  node  (server) (x)", "node"},
      {" (worker) ", "(worker)"},
      {"plain", "plain"},
      {"no(space)", "no(space)"},
      {"", ""},
  };
  // The title is streamed into the failure message to show which row failed.
  for (const Row& row : rows)
    EXPECT_EQ(halvern_friction::process_group_label(row.title), row.label) << row.title;
}

std::vector<std::string> ids(const std::vector<EntitySnapshot>& entities) {
  std::vector<std::string> out;
  for (const auto& e : entities) out.push_back(e.entity_id);
  return out;
}

TEST(FrictionOrder, HighestFirstThenForegroundThenNameThenId) {
  std::vector<EntitySnapshot> entities;
  auto add = [&](std::string id, std::string name, float cpu, float wakeups, bool fg) {
    EntitySnapshot e = entity(std::move(id), std::move(name));
    e.metrics.cpu_percent = cpu;
    e.metrics.wakeups_per_second = wakeups;
    e.metrics.is_foreground = fg;
    entities.push_back(std::move(e));
  };
  // 25% CPU (9) plus 62.5 wakeups (1) equals the bare 10-point foreground bonus.
  add("process:bg-b", "Beta", 25, 62.5f, false);
  add("process:fg", "Zed", 0, 0, true);
  // Added ahead of process:bg-a1 with the same name. A stable sort without the id rule would keep
  // this order and fail the expectation.
  add("process:bg-a2", "Alpha", 25, 62.5f, false);
  add("process:bg-a1", "Alpha", 25, 62.5f, false);
  // Its name sorts first of all, but a total of 0 keeps it last, which shows that score outranks
  // name.
  add("process:idle", "Aardvark", 0, 0, false);
  add("process:hot", "Hot", 90, 0, false);
  halvern_friction::apply(quiet_host(), entities);
  EXPECT_THAT(ids(entities), ElementsAre("process:hot", "process:fg", "process:bg-a1",
                                         "process:bg-a2", "process:bg-b", "process:idle"));
  // Guards the setup: unless the foreground total equals the background one, the tie rules would
  // not be exercised.
  EXPECT_FLOAT_EQ(entities[1].friction.total_score, entities[2].friction.total_score);
}

TEST(FrictionOrder, NotANumberTotalsRankBelowEveryNumber) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<EntitySnapshot> entities;
  const float totals[] = {nan, 3, nan, -1, 7, nan, 0, -std::numeric_limits<float>::infinity()};
  for (int i = 0; i < 8; ++i) {
    // Names run from h down to a, against the insertion order, so the NaN entries at indexes 0, 2
    // and 5 must come out reversed as c, f, h.
    EntitySnapshot e = entity("process:" + std::to_string(i), std::string(1, char('h' - i)));
    e.friction.total_score = totals[i];
    entities.push_back(std::move(e));
  }
  // Repeat to give the sort enough elements to take its unguarded paths.
  for (int round = 0; round < 5; ++round) {
    // The copy is needed because insert must not be given iterators into the vector it is growing.
    // Five doublings turn 8 entities into 256.
    auto copy = entities;
    entities.insert(entities.end(), copy.begin(), copy.end());
  }
  // std::sort has undefined behavior when the comparator is not a strict weak ordering, so the NaN
  // handling is put to use here, not just the final order.
  std::sort(entities.begin(), entities.end(), halvern_friction::ranks_before);
  std::vector<std::string> names;
  // Collapses each run of equal names to one entry. A misplaced duplicate would split its run and
  // show up as a repeated name.
  for (const auto& e : entities)
    if (names.empty() || names.back() != e.display_name) names.push_back(e.display_name);
  // 7, 3, 0, -1, -inf, then the NaN totals by display name.
  EXPECT_THAT(names, ElementsAre("d", "g", "b", "e", "a", "c", "f", "h"));
}

TEST(FrictionApply, EmptyListStaysEmpty) {
  std::vector<EntitySnapshot> entities;
  // apply returns before it derives any host factors, so an empty list is valid input.
  halvern_friction::apply(quiet_host(), entities);
  EXPECT_THAT(entities, IsEmpty());
}

}  // namespace
