// Host series, memory-pressure and wakeup events, sensor alerts, staleness, fan stalls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "signals_support.h"

namespace {

using halvern_history::History;
using halvern_history::detail::state_of;
using halvern_model::BatteryHealthSnapshot;
using halvern_model::EntitySnapshot;
using halvern_model::FanReading;
using halvern_model::HostSnapshot;
using halvern_model::TemperatureReading;
using halvern_model::ThermalState;
using halvern_model::TimelineCategory;
using halvern_model::TimelineEvent;
using halvern_model::TimelineSeverity;
using signals_test::kGiB;
using signals_test::kMiB;
using signals_test::make_entity;
using signals_test::run_tick;
using signals_test::titles;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Swap and compressed memory stay at zero, so the used ratio alone decides the pressure level in
// tests that add nothing else.
HostSnapshot host_with_memory(double used_ratio) {
  HostSnapshot host;
  host.memory_total_bytes = 16 * kGiB;
  host.memory_used_bytes = static_cast<std::uint64_t>(used_ratio * 16.0 * kGiB);
  return host;
}

// The 40° reading is a cooler companion, so a test passes only if the hottest sensor is the one
// used. Without a value the list stays empty, which stands for a sensor that has gone silent.
HostSnapshot host_with_temperature(std::optional<float> celsius) {
  HostSnapshot host;
  if (celsius) host.cpu_temperatures = {{"die", 40.0f}, {"package", *celsius}};
  return host;
}

// The terms noted beside the inputs add up to the first figure: 4 + 20 + 17.5 + 3.75 + 3 + 5 =
// 53.25. ElementsAre compares floats exactly, without a tolerance, so a change to the inputs
// should keep results that binary floats can hold.
TEST(HostSeries, MachineFrictionAndPressureScoreFollowTheFormulas) {
  History history;
  HostSnapshot host;
  host.wakeups_per_second = 250;  // 4
  host.cpu_percent = 40;          // 20
  host.memory_total_bytes = 16 * kGiB;
  host.memory_used_bytes = 8 * kGiB;        // 17.5
  host.swap_used_bytes = 2 * kGiB;          // 3.75
  host.compressed_memory_bytes = 4 * kGiB;  // 3
  host.network_receive_bps = 3 * kMiB;
  host.network_send_bps = 1 * kMiB;  // 5
  // Plain unsigned addition of this value and 5 would wrap round to 4, turning the busiest disk
  // into an idle one.
  host.disk_read_bps = std::numeric_limits<std::uint64_t>::max();
  host.disk_write_bps = 5;
  const auto result = history.update(1'000, host, {});
  EXPECT_THAT(result.host_trend.machine_friction, ElementsAre(53.25f));
  // 0.125 × 20 + 0.5 × 55 + 0.25 × 25
  EXPECT_THAT(result.host_trend.memory_pressure_score, ElementsAre(36.25f));
  EXPECT_THAT(result.host_trend.network_activity_bps, ElementsAre(4 * kMiB));
  EXPECT_THAT(result.host_trend.disk_activity_bps,
              ElementsAre(std::numeric_limits<std::uint64_t>::max()));  // saturates

  // Every term at its ceiling sums to 130; the figure stops at 100.
  HostSnapshot heavy;
  // Used and compressed memory exceed the total here and swap is more than twice as large. The
  // pressure weights 20, 55 and 25 sum to 100, so that score must also stop there.
  heavy.wakeups_per_second = 10'000;
  heavy.cpu_percent = 800;
  heavy.memory_total_bytes = 8 * kGiB;
  heavy.memory_used_bytes = 9 * kGiB;
  heavy.swap_used_bytes = 20 * kGiB;
  heavy.compressed_memory_bytes = 9 * kGiB;
  heavy.network_send_bps = 100 * kMiB;
  const auto capped = history.update(3'000, heavy, {});
  EXPECT_THAT(capped.host_trend.machine_friction, ElementsAre(53.25f, 100.0f));
  EXPECT_THAT(capped.host_trend.memory_pressure_score, ElementsAre(36.25f, 100.0f));
}

TEST(HostSeries, EverySeriesKeepsTheLatestThirty) {
  History history;
  std::vector<float> expected;
  for (int i = 1; i <= 31; ++i) {
    HostSnapshot host;
    host.cpu_percent = static_cast<float>(i);
    host.gpu_memory_bytes = static_cast<std::uint64_t>(i);
    // A tick without a usable temperature adds nothing to that series, so a reading is supplied on
    // every tick to let it reach thirty as well.
    host.cpu_temperatures = {{"die", 40.0f + static_cast<float>(i)}};
    const auto result = history.update(static_cast<std::uint64_t>(i) * 2'000, host, {});
    // Tick 31 is the first at which a value has to fall out: the 1 is gone, 2 is the oldest and 31
    // the newest.
    if (i == 31) {
      ASSERT_EQ(result.host_trend.cpu_percent.size(), 30u);
      EXPECT_EQ(result.host_trend.cpu_percent.front(), 2.0f);
      EXPECT_EQ(result.host_trend.cpu_percent.back(), 31.0f);
      EXPECT_EQ(result.host_trend.gpu_memory_bytes.front(), 2u);
      EXPECT_EQ(result.host_trend.max_cpu_temperature.size(), 30u);
      EXPECT_EQ(result.host_trend.machine_friction.size(), 30u);
    }
  }
}

TEST(HostSeries, MaxTemperatureSkipsUnusableReadingsAndZeroTotalMemory) {
  History history;
  HostSnapshot host;  // memory_total_bytes 0
  host.memory_used_bytes = 4 * kGiB;
  host.gpu_memory_bytes = 4 * kGiB;
  // NaN, negative, zero and infinite values do not count as temperatures. With nothing else in the
  // list, the series gets no entry at all instead of a placeholder.
  host.cpu_temperatures = {{"a", std::nanf("")},
                           {"b", -3.0f},
                           {"c", 0.0f},
                           {"d", std::numeric_limits<float>::infinity()}};
  const auto first = history.update(1'000, host, {});
  EXPECT_THAT(first.host_trend.max_cpu_temperature, IsEmpty());
  // With a total of zero no ratio can be formed. The score is then 0 rather than the result of a
  // division by zero, and the GPU memory share is not recorded as seen, so it cannot raise an
  // alert or go stale.
  EXPECT_THAT(first.host_trend.memory_pressure_score, ElementsAre(0.0f));
  EXPECT_EQ(state_of(history).memory_pressure_level, 0);
  EXPECT_FALSE(state_of(history).sensor_last_seen.contains("gpu_memory_ratio"));

  // One good reading among the bad ones is enough. After two ticks the temperature series holds
  // one value while the pressure series holds two, so entries of different series cannot be
  // matched by index.
  host.cpu_temperatures.push_back({"e", 71.5f});
  EXPECT_THAT(history.update(3'000, host, {}).host_trend.max_cpu_temperature, ElementsAre(71.5f));
}

TEST(MemoryPressure, RisesFireFallsAreSilent) {
  struct Step {
    double used_ratio;
    std::vector<std::string> titles;
    std::optional<TimelineSeverity> severity;
  };
  const std::vector<Step> steps = {
      {0.80, {"Memory pressure rising"}, TimelineSeverity::Warning},
      {0.90, {"Memory pressure severe"}, TimelineSeverity::Critical},
      {0.90, {}, std::nullopt},
      {0.70, {}, std::nullopt},
      {0.80, {"Memory pressure rising"}, TimelineSeverity::Warning},
  };
  // One History runs through all the steps because an event depends on the change from the
  // previous level. The second 0.90 is silent as the level is unchanged, and the silent fall to
  // 0.70 still lowers the stored level, which lets 0.80 fire again.
  History history;
  std::uint64_t now = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.used_ratio);
    now += 2'000;
    const auto events = run_tick(history, now, host_with_memory(step.used_ratio), {});
    EXPECT_THAT(titles(events), ElementsAreArray(step.titles));
    if (step.severity) {
      EXPECT_EQ(events[0].severity, *step.severity);
      EXPECT_EQ(events[0].category, TimelineCategory::Host);
      EXPECT_EQ(events[0].entity_id, std::nullopt);
      EXPECT_EQ(events[0].detail,
                "0.0 GB compressed, 0.0 GB swap in use. Top memory entities: none");
    }
  }
}

TEST(MemoryPressure, NamesTheTopEntitiesAndMarksLargeResidents) {
  History history;
  HostSnapshot host = host_with_memory(0.5);
  // Memory use of 0.5 would not raise the level, as 8 of 16 GiB is well below the 0.80 used above;
  // the swap ratio, 2 / 16, does it alone and goes straight to severe with a single event.
  host.swap_used_bytes = 2 * kGiB;  // swap ratio 0.125: severe
  // Shown as "1.5 GB" in the detail: the text says GB, but the amount is counted in units of kGiB.
  host.compressed_memory_bytes = kGiB + kGiB / 2;
  std::vector<EntitySnapshot> entities;
  for (const char* name : {"A", "B", "C", "D"}) {
    entities.push_back(make_entity(std::string("process:") + name, name));
    entities.back().metrics.memory_resident_bytes = kGiB;
  }
  // The event text and the hint choose differently. The text names A, B and C although B has
  // nothing resident, while the hint passes over B and so reaches D as its third entity.
  entities[1].metrics.memory_resident_bytes = 0;
  const auto events = run_tick(history, 2'000, host, entities);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].title, "Memory pressure severe");
  EXPECT_EQ(events[0].detail,
            "1.5 GB compressed, 2.0 GB swap in use. Top memory entities: A, B, C");
  const std::string hint =
      "Host memory pressure is rising while this entity remains one of the largest residents.";
  EXPECT_EQ(entities[0].recent_change_summary, hint);
  EXPECT_EQ(entities[1].recent_change_summary, std::nullopt);  // nothing resident
  EXPECT_EQ(entities[2].recent_change_summary, hint);
  EXPECT_EQ(entities[3].recent_change_summary, hint);  // third entity with memory
}

TEST(HostWakeups, LevelsAtTheirBoundariesAndDominantSources) {
  struct Step {
    float wakeups;
    std::vector<std::string> titles;
  };
  // Both limits are inclusive: 1499 is silent and 1500 fires. 2999 is silent because the warning
  // level is already held. The drop to 100 writes no event but resets the level, so the next 3000
  // fires again, in one jump past the warning.
  const std::vector<Step> steps = {
      {1499, {}}, {1500, {"Wakeup churn rising"}},   {2999, {}}, {3000, {"Wakeup storm detected"}},
      {100, {}},  {3000, {"Wakeup storm detected"}},
  };
  History history;
  std::vector<EntitySnapshot> entities{make_entity("process:a", "Indexer"),
                                       make_entity("process:b", "Quiet"),
                                       make_entity("process:c", "Watcher")};
  // Two limits are at work. A source is listed only above 50/s, which leaves out Quiet at exactly
  // 50, while the change summary needs a much higher rate, so Watcher is listed without getting
  // one. Its 60.4 is printed as 60.
  entities[0].metrics.wakeups_per_second = 400;
  entities[1].metrics.wakeups_per_second = 50;  // not above 50
  entities[2].metrics.wakeups_per_second = 60.4f;
  std::uint64_t now = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.wakeups);
    HostSnapshot host;
    host.wakeups_per_second = step.wakeups;
    now += 2'000;
    const auto events = run_tick(history, now, host, entities);
    EXPECT_THAT(titles(events), ElementsAreArray(step.titles));
    // Silent steps have no events[0] to look at, so the checks below must be skipped for them.
    if (events.empty()) continue;
    EXPECT_EQ(events[0].severity,
              step.wakeups >= 3000 ? TimelineSeverity::Critical : TimelineSeverity::Warning);
    EXPECT_EQ(events[0].detail, "Host wakeups reached " +
                                    std::to_string(static_cast<int>(step.wakeups)) +
                                    "/s. Top wakeup sources: Indexer (400/s), Watcher (60/s)");
    EXPECT_EQ(entities[0].recent_change_summary,
              "Host wakeups are elevated and this entity is one of the dominant wakeup sources.");
    EXPECT_EQ(entities[2].recent_change_summary, std::nullopt);  // below 300
  }

  History empty;
  HostSnapshot host;
  host.wakeups_per_second = 2000;
  EXPECT_EQ(run_tick(empty, 2'000, host, {})[0].detail,
            "Host wakeups reached 2000/s. Top wakeup sources: none");
}

TEST(SensorAlerts, CpuTemperatureSequence) {
  struct Step {
    float celsius;
    std::vector<std::string> titles;
    std::string detail;
    TimelineSeverity severity;
  };
  // Unlike memory pressure and wakeups, a sensor reports falls too: "improving" when it drops from
  // critical to warning, "normalized" when it returns to nominal. The detail and severity describe
  // the new level, so 95° after 101° is a warning, while 95° after 93° is silent. The last step
  // goes from nominal to critical with one event and shows that 100° itself is critical.
  const std::vector<Step> steps = {
      {85, {}, "", TimelineSeverity::Info},
      {93,
       {"CPU temperature elevated"},
       "CPU temperature 93°C (warning)",
       TimelineSeverity::Warning},
      {95, {}, "", TimelineSeverity::Info},
      {101,
       {"CPU temperature critical"},
       "CPU temperature 101°C (critical)",
       TimelineSeverity::Critical},
      {95,
       {"CPU temperature improving"},
       "CPU temperature 95°C (warning)",
       TimelineSeverity::Warning},
      {80,
       {"CPU temperature normalized"},
       "CPU temperature 80°C (nominal)",
       TimelineSeverity::Info},
      {100,
       {"CPU temperature critical"},
       "CPU temperature 100°C (critical)",
       TimelineSeverity::Critical},
  };
  History history;
  std::uint64_t now = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.celsius);
    now += 2'000;
    const auto events = run_tick(history, now, host_with_temperature(step.celsius), {});
    EXPECT_THAT(titles(events), ElementsAreArray(step.titles));
    if (events.empty()) continue;
    EXPECT_EQ(events[0].detail, step.detail);
    EXPECT_EQ(events[0].severity, step.severity);
    EXPECT_EQ(events[0].category, TimelineCategory::Host);
  }
}

TEST(SensorAlerts, NanReadingsNeitherWinNorCountAsAReading) {
  History history;
  HostSnapshot host;
  // NaN comes first on purpose. Comparisons with NaN are false, so a maximum that started from it
  // would never move on to 92.
  host.cpu_temperatures = {{"a", std::nanf("")}, {"b", 92.0f}};
  EXPECT_THAT(titles(run_tick(history, 2'000, host, {})), ElementsAre("CPU temperature elevated"));
  host.cpu_temperatures = {{"a", std::nanf("")}};
  // A tick with only NaN is treated as silence: the alert level stays at 1 and the last-seen time
  // stays at 2000 instead of moving to 4000, so the time towards staleness keeps running.
  EXPECT_THAT(run_tick(history, 4'000, host, {}), IsEmpty());
  EXPECT_EQ(state_of(history).alert_levels.at("cpu_temperature"), 1);
  EXPECT_EQ(state_of(history).sensor_last_seen.at("cpu_temperature"), 2'000u);
}

TEST(SensorAlerts, BatteryHealthAlertsAtOrBelowItsLevels) {
  struct Case {
    float health;
    std::vector<std::string> titles;
    std::string detail;
  };
  // Lower is worse here, and both limits belong to the alert: 50 is critical, 80 is a warning, 81
  // is silent. The title still says "elevated" for a low value, as the wording is shared with the
  // other sensors.
  const std::vector<Case> cases = {
      {50, {"Battery health critical"}, "Battery health 50% of design capacity (critical)"},
      {80, {"Battery health elevated"}, "Battery health 80% of design capacity (warning)"},
      {81, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.health);
    // A fresh History makes every case start from nominal. With a shared one, 80 after 50 would
    // count as an improvement and get a different title.
    History history;
    HostSnapshot host;
    host.battery_health = BatteryHealthSnapshot{};
    host.battery_health->health_percent = c.health;
    const auto events = run_tick(history, 2'000, host, {});
    EXPECT_THAT(titles(events), ElementsAreArray(c.titles));
    if (!events.empty()) {
      EXPECT_EQ(events[0].detail, c.detail);
    }
  }
  // A battery without a health figure is no reading.
  History history;
  HostSnapshot host;
  host.battery_health = BatteryHealthSnapshot{};
  EXPECT_THAT(run_tick(history, 2'000, host, {}), IsEmpty());
  EXPECT_FALSE(state_of(history).sensor_last_seen.contains("battery_health"));
}

TEST(SensorAlerts, GpuMemoryShareOfMemory) {
  History history;
  HostSnapshot host;
  host.memory_total_bytes = 16 * kGiB;
  // The share is 14 / 16 = 0.875, which the event text rounds to a whole 88%.
  host.gpu_memory_bytes = 14 * kGiB;  // 87.5 %
  const auto events = run_tick(history, 2'000, host, {});
  ASSERT_THAT(titles(events), ElementsAre("GPU memory elevated"));
  EXPECT_EQ(events[0].detail, "GPU memory at 88% of memory (warning)");
}

TEST(SensorAlerts, StaleSensorClearsItsAlertAndAReturnFiresAfresh) {
  History history;
  EXPECT_THAT(titles(run_tick(history, 10'000, host_with_temperature(101), {})),
              ElementsAre("CPU temperature critical"));
  // Silent for just under 15 s: the alert stands.
  EXPECT_THAT(run_tick(history, 24'999, host_with_temperature(std::nullopt), {}), IsEmpty());
  // The last reading came at 10,000, so this tick is exactly 15,000 ms later and the limit is
  // inclusive. The title carries the metric key, cpu_temperature, not the display name used by
  // ordinary alerts.
  const auto stale = run_tick(history, 25'000, host_with_temperature(std::nullopt), {});
  ASSERT_THAT(titles(stale), ElementsAre("cpu_temperature readings unavailable"));
  EXPECT_EQ(stale[0].severity, TimelineSeverity::Info);
  EXPECT_EQ(stale[0].detail,
            "The previous critical alert was cleared because the sensor stopped reporting. A "
            "fresh alert will fire if the condition persists when readings resume.");
  EXPECT_FALSE(state_of(history).alert_levels.contains("cpu_temperature"));
  EXPECT_FALSE(state_of(history).sensor_last_seen.contains("cpu_temperature"));

  // Had the old critical level been kept, 102° would be no change and stay silent. Because the
  // entry was erased, the sensor starts from nominal and fires again.
  EXPECT_THAT(titles(run_tick(history, 27'000, host_with_temperature(102), {})),
              ElementsAre("CPU temperature critical"));

  // A sensor at level 0 retires without an event.
  History quiet;
  // A nominal reading writes no event but is still recorded as seen, and 16,000 is again exactly
  // 15 s after it. The entry goes away quietly because there is no alert to withdraw.
  run_tick(quiet, 1'000, host_with_temperature(60), {});
  EXPECT_THAT(run_tick(quiet, 16'000, host_with_temperature(std::nullopt), {}), IsEmpty());
  EXPECT_FALSE(state_of(quiet).sensor_last_seen.contains("cpu_temperature"));
}

TEST(FanStalls, StallNeedsThermalStressAndClears) {
  struct Step {
    float rpm;
    ThermalState thermal;
    std::vector<std::string> titles;
  };
  // A fan at 0 RPM is normal on a cool machine, so the first step is silent. Fair is already
  // enough stress to raise the alert, and the move to Serious does not repeat it because the alert
  // is held. Once the fan spins the alert clears with one event, and further spinning ticks are
  // silent.
  const std::vector<Step> steps = {
      {0, ThermalState::Nominal, {}},
      {0, ThermalState::Fair, {"Left fan stalled"}},
      {0, ThermalState::Serious, {}},
      {1200, ThermalState::Serious, {"Left fan fan stall cleared"}},
      {1200, ThermalState::Serious, {}},
  };
  History history;
  std::uint64_t now = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(now);
    HostSnapshot host;
    host.thermal_state = step.thermal;
    host.fans = {FanReading{3, "Left fan", step.rpm, 0, 6000}};
    now += 2'000;
    const auto events = run_tick(history, now, host, {});
    // Thermal rises write their own events; only the fan events matter here.
    std::vector<TimelineEvent> fan_events;
    for (const auto& e : events)
      if (e.category == TimelineCategory::Host) fan_events.push_back(e);
    EXPECT_THAT(titles(fan_events), ElementsAreArray(step.titles));
    if (fan_events.empty()) continue;
    EXPECT_EQ(fan_events[0].detail,
              step.rpm <= 0 ? "Left fan is at 0 RPM while the CPU is thermally stressed (warning)"
                            : "Left fan is now spinning or the CPU is no longer under thermal "
                              "stress");
  }
}

TEST(FanStalls, VanishedStalledFanReportsItsReadingsUnavailable) {
  History history;
  HostSnapshot host;
  host.thermal_state = ThermalState::Fair;
  host.fans = {FanReading{1, "Exhaust", 0, 0, 5000}};
  run_tick(history, 2'000, host, {});
  // A fan missing from the list is not a fan that recovered. No "cleared" event appears; the alert
  // is held until the reading goes stale, 15 s after the last one at 2000, which is the tick at
  // 17,000.
  host.fans.clear();
  run_tick(history, 10'000, host, {});
  const auto events = run_tick(history, 17'000, host, {});
  // The key ends in the fan's number, 1, not its label "Exhaust", so each fan's alert is tracked
  // under its own number.
  ASSERT_THAT(titles(events), ElementsAre("fan_stuck_under_load_1 readings unavailable"));
  EXPECT_THAT(events[0].detail, ::testing::StartsWith("The previous warning alert was cleared"));
}

}  // namespace
