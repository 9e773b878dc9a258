// Steps of one history update that track host, sensor, process and entity signals.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/history/history.h"
#include "halvern/platform/saturating.h"
#include "history_state.h"

namespace halvern_history {

using detail::CappedTrend;
using detail::ChurnFlags;
using detail::HistoryState;
using detail::ProcessKey;
using detail::ProcessObservation;
using detail::Tick;

namespace {

using halvern_model::AggregateMetrics;
using halvern_model::EntityKind;
using halvern_model::EntitySnapshot;
using halvern_model::HostSnapshot;
using halvern_model::HostTrend;
using halvern_model::MetricTrend;
using halvern_model::ThermalState;
using halvern_model::TimelineCategory;
using halvern_model::TimelineSeverity;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// A sensor whose last reading is this old or older is retired; 14,999 ms still counts as
// reporting, 15,000 ms does not.
constexpr std::uint64_t kSensorStaleMillis = 15'000;
// A process missing from the previous tick counts as a launch only if it started at most this long
// ago. On the first update no process is known yet, so this keeps long-running ones from being
// reported as a burst.
constexpr std::uint64_t kNewProcessMillis = 15'000;
// Lifetimes up to and including this are short-lived, measured to the tick that notices the exit.
constexpr std::uint64_t kShortLivedMillis = 30'000;
// Serves both as the span in which exits of one label are counted and as the time a reported
// restart loop stays muted.
constexpr std::uint64_t kExitWindowMillis = 60'000;

// 2^25 bytes per second, which is 32 MiB/s of read and write together.
constexpr std::uint64_t kDiskChurnBps = std::uint64_t{1} << 25;
constexpr float kWakeupChurn = 1200.0f;
// 2^24 bytes per second, which is 16 MiB/s of receive and send together, applied to entities that
// are not in the foreground.
constexpr std::uint64_t kNetworkChurnBps = std::uint64_t{1} << 24;

constexpr std::size_t kFrictionTransitionEntities = 5;

using halvern_platform::saturating_add;

// Milliseconds from `earlier` to `now`; 0 when `earlier` lies in the future.
std::uint64_t age(std::uint64_t now, std::uint64_t earlier) {
  // The subtraction is unsigned, so without the guard a start time slightly ahead of the clock
  // would wrap to a huge age: now 5,000 and earlier 7,000 gives 0 here.
  return now > earlier ? now - earlier : 0;
}

// A total of 0 yields 0 instead of a division by zero, so a host without a memory total reads as
// having no memory pressure.
double ratio(std::uint64_t part, std::uint64_t total) {
  return total == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(total);
}

std::uint64_t entity_disk(const AggregateMetrics& m) {
  return saturating_add(m.disk_read_bps, m.disk_write_bps);
}

std::uint64_t entity_net(const AggregateMetrics& m) {
  return saturating_add(m.network_receive_bps, m.network_send_bps);
}

// The first writer wins, so the order of the steps decides which explanation an entity shows: a
// host-level summary from update_host_series stands over a churn or anomaly summary set later in
// the same tick.
void set_summary_if_empty(EntitySnapshot& entity, std::string summary) {
  if (!entity.recent_change_summary) entity.recent_change_summary = std::move(summary);
}

// Returns the first entity with the id as a pointer into the tick's own storage, so edits reach
// the snapshot. It is null when the entity is not in this tick, which happens for exits of a
// process whose entity is gone.
EntitySnapshot* find_entity(std::span<EntitySnapshot> entities, std::string_view id) {
  const auto it = std::find_if(entities.begin(), entities.end(),
                               [&](const EntitySnapshot& e) { return e.entity_id == id; });
  return it == entities.end() ? nullptr : &*it;
}

std::string join(const std::vector<std::string>& parts) {
  return fmt::format("{}", fmt::join(parts, ", "));
}

// Meant for raised levels: 0 would come out as Warning, and the callers pass 1 or 2.
TimelineSeverity level_severity(std::uint8_t level) {
  return level >= 2 ? TimelineSeverity::Critical : TimelineSeverity::Warning;
}

std::string_view level_name(std::uint8_t level) {
  switch (level) {
    case 0:
      return "nominal";
    case 1:
      return "warning";
    default:
      return "critical";
  }
}

// Critical is tested before warning because a critical value satisfies both. With alert_below, a
// warning of 80 and a critical of 60, the value 81 gives 0, 75 gives 1 and 60 gives 2. The limits
// themselves count as reached, and NaN fails the comparisons and gives 0.
std::uint8_t alert_level(const halvern_model::AlertThreshold& threshold, float value) {
  if (threshold.alert_below) {
    if (value <= threshold.critical) return 2;
    if (value <= threshold.warning) return 1;
    return 0;
  }
  if (value >= threshold.critical) return 2;
  if (value >= threshold.warning) return 1;
  return 0;
}

float machine_friction(const HostSnapshot& host, std::uint64_t net) {
  const double used = ratio(host.memory_used_bytes, host.memory_total_bytes);
  const double compressed = ratio(host.compressed_memory_bytes, host.memory_total_bytes);
  const double a = std::min(static_cast<double>(host.wakeups_per_second) / 500.0, 1.0) * 8.0;
  const double b = std::min(static_cast<double>(host.cpu_percent), 100.0) * 0.5;
  const double c = std::min(used, 1.0) * 35.0;
  // Swap is scored by absolute size, not as a share of memory: the 0.125 turns 8 GiB into 1, so 8
  // GiB or more earns the full 15 points.
  const double d =
      host.swap_used_bytes > 0
          ? std::min(static_cast<double>(host.swap_used_bytes) / kGiB, 8.0) * 0.125 * 15.0
          : 0.0;
  const double e = std::min(compressed, 1.0) * 12.0;
  // Network earns its full 10 points from 8 MiB/s upwards.
  const double f = std::min(static_cast<double>(net) / (8.0 * kMiB), 1.0) * 10.0;
  return static_cast<float>(std::min(a + b + c + d + e + f, 100.0));
}

// The weights 20, 55 and 25 add up to 100. Swap is measured against physical memory, not against
// the swap size. Swap at 10%, used at 80% and compressed at 8% give 2 + 44 + 2 = 48.
float memory_pressure_score(const HostSnapshot& host) {
  const double swap = ratio(host.swap_used_bytes, host.memory_total_bytes);
  const double used = ratio(host.memory_used_bytes, host.memory_total_bytes);
  const double compressed = ratio(host.compressed_memory_bytes, host.memory_total_bytes);
  return static_cast<float>(std::min(
      std::min(swap, 1.0) * 20.0 + std::min(used, 1.0) * 55.0 + std::min(compressed, 1.0) * 25.0,
      100.0));
}

// One ratio over its limit is enough, and the level does not depend on memory_pressure_score. On a
// host with 16 GiB, about 0.32 GiB of swap reaches level 1 and 1.28 GiB reaches level 2, even when
// the other two ratios are low.
std::uint8_t pressure_level_of(const HostSnapshot& host) {
  const double swap = ratio(host.swap_used_bytes, host.memory_total_bytes);
  const double used = ratio(host.memory_used_bytes, host.memory_total_bytes);
  const double compressed = ratio(host.compressed_memory_bytes, host.memory_total_bytes);
  if (swap >= 0.08 || compressed >= 0.12 || used >= 0.88) return 2;
  if (swap >= 0.02 || used >= 0.75 || compressed >= 0.05) return 1;
  return 0;
}

std::uint8_t wakeup_level_of(float wakeups) {
  if (wakeups >= 3000.0f) return 2;
  if (wakeups >= 1500.0f) return 1;
  return 0;
}

// The label exits and relaunches are matched by.
const std::string& process_label(const ProcessObservation& obs) {
  // Processes running the same executable share one label, also across entities, so their exits
  // are counted together. The result refers into the observation and is valid only as long as that
  // is.
  return obs.executable_path ? *obs.executable_path : obs.title;
}

// One point per CPU percent, one per 50 wakeups/s, 2.5 per MiB/s of disk and 1.5 per MiB/s of
// network. 10% CPU, 500 wakeups/s and 4 MiB/s of disk give 10 + 10 + 10 = 30; another 4 MiB/s of
// network lifts that to 36. Apart from CPU, the inputs are the process's equal share of its
// entity's rates.
double hot_score(const ProcessObservation& obs) {
  return static_cast<double>(obs.wakeups_per_second) / 50.0 + static_cast<double>(obs.cpu_percent) +
         static_cast<double>(obs.disk_bps) / kMiB * 2.5 +
         static_cast<double>(obs.network_bps) / kMiB * 1.5;
}

// One sensor metric of this tick, when it has a reading.
struct SensorReading {
  // Names the metric in alert_thresholds and is also the key in sensor_last_seen and alert_levels,
  // so renaming it detaches the sensor from its threshold and stored level. The views in this
  // struct point at string literals and stay valid after the vector is gone.
  std::string_view key;
  std::string_view label;
  float value;
  std::string_view detail_format;  // takes the value and the level name
};

// A metric without a reading is left out rather than reported as 0. That absence is what lets
// update_sensor_alerts age the sensor and retire it, where a 0 would be judged against the
// thresholds.
std::vector<SensorReading> sensor_readings(const HostSnapshot& host) {
  std::vector<SensorReading> readings;
  // A NaN reading never wins; a list of NaN readings is no reading at all.
  std::optional<float> hottest;
  for (const auto& t : host.cpu_temperatures) {
    if (std::isnan(t.celsius)) continue;
    if (!hottest || t.celsius > *hottest) hottest = t.celsius;
  }
  if (hottest) {
    readings.push_back(
        {"cpu_temperature", "CPU temperature", *hottest, "CPU temperature {:.0f}\u00b0C ({})"});
  }
  if (host.battery_health && host.battery_health->health_percent &&
      !std::isnan(*host.battery_health->health_percent)) {
    readings.push_back({"battery_health", "Battery health", *host.battery_health->health_percent,
                        "Battery health {:.0f}% of design capacity ({})"});
  }
  // Zero GPU memory counts as no reading, so an earlier GPU alert ends by going stale, not by a
  // "normalized" event.
  if (host.gpu_memory_bytes != 0 && host.memory_total_bytes != 0) {
    const auto percent =
        static_cast<float>(ratio(host.gpu_memory_bytes, host.memory_total_bytes) * 100.0);
    readings.push_back(
        {"gpu_memory_ratio", "GPU memory", percent, "GPU memory at {:.0f}% of memory ({})"});
  }
  return readings;
}

}  // namespace

// Host series, memory pressure and host wakeup events.
void HistoryState::update_host_series(Tick& tick) {
  const HostSnapshot& host = tick.host;
  const std::uint64_t disk = saturating_add(host.disk_read_bps, host.disk_write_bps);
  const std::uint64_t net = saturating_add(host.network_receive_bps, host.network_send_bps);

  // These series get one value per update, so equal positions in them belong to the same tick. The
  // maximum temperature below is the exception.
  host_trend.push(&HostTrend::machine_friction, machine_friction(host, net));
  host_trend.push(&HostTrend::cpu_percent, host.cpu_percent);
  host_trend.push(&HostTrend::memory_used_bytes, host.memory_used_bytes);
  host_trend.push(&HostTrend::memory_pressure_score, memory_pressure_score(host));
  host_trend.push(&HostTrend::disk_activity_bps, disk);
  host_trend.push(&HostTrend::network_activity_bps, net);
  host_trend.push(&HostTrend::wakeups_per_second, host.wakeups_per_second);
  host_trend.push(&HostTrend::compressed_memory_bytes, host.compressed_memory_bytes);
  host_trend.push(&HostTrend::ai_agent_friction, host.ai_agent_friction);
  host_trend.push(&HostTrend::gpu_percent, host.gpu_percent);
  host_trend.push(&HostTrend::gpu_memory_bytes, host.gpu_memory_bytes);
  std::optional<float> max_temperature;
  for (const auto& t : host.cpu_temperatures) {
    // The same test as has_temperature_reading in the forecast step, which adds a capture time
    // exactly when a value is added here. If the two tests diverge, the series and its times
    // differ in length and the forecast falls back to 2 s per value.
    if (!std::isfinite(t.celsius) || t.celsius <= 0.0f) continue;
    if (!max_temperature || t.celsius > *max_temperature) max_temperature = t.celsius;
  }
  if (max_temperature) host_trend.push(&HostTrend::max_cpu_temperature, *max_temperature);

  const std::span<EntitySnapshot> entities = tick.entities;

  const std::uint8_t memory_level = pressure_level_of(host);
  // Only a rise is reported. The stored level also follows the pressure down, so a later rise is
  // news again: levels 0, 1, 1, 2, 1, 2 produce events at the second, fourth and sixth tick.
  if (memory_level > memory_pressure_level) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < entities.size() && i < 3; ++i)
      names.push_back(entities[i].display_name);
    std::string listed = join(names);
    if (listed.empty()) listed = "none";
    push_event(tick.now_millis, TimelineCategory::Host, level_severity(memory_level), std::nullopt,
               memory_level >= 2 ? "Memory pressure severe" : "Memory pressure rising",
               fmt::format("{:.1f} GB compressed, {:.1f} GB swap in use. Top memory entities: {}",
                           static_cast<double>(host.compressed_memory_bytes) / kGiB,
                           static_cast<double>(host.swap_used_bytes) / kGiB, listed));
    // Counts entities actually marked. One with no resident memory or with a summary already set
    // is passed over without using up one of the three places.
    std::size_t marked = 0;
    for (auto& entity : entities) {
      if (marked == 3) break;
      if (entity.metrics.memory_resident_bytes == 0 || entity.recent_change_summary) continue;
      entity.recent_change_summary =
          "Host memory pressure is rising while this entity remains one of the largest "
          "residents.";
      ++marked;
    }
  }
  memory_pressure_level = memory_level;

  const std::uint8_t wake_level = wakeup_level_of(host.wakeups_per_second);
  if (wake_level > wakeup_level) {
    // At most three entities above 50 wakeups/s are named, in slice order, and "none" stands in
    // when no entity qualifies.
    std::vector<std::string> sources;
    for (const auto& entity : entities) {
      if (sources.size() == 3) break;
      if (entity.metrics.wakeups_per_second > 50.0f)
        sources.push_back(fmt::format("{} ({:.0f}/s)", entity.display_name,
                                      static_cast<double>(entity.metrics.wakeups_per_second)));
    }
    std::string listed = sources.empty() ? std::string("none") : join(sources);
    push_event(tick.now_millis, TimelineCategory::Host, level_severity(wake_level), std::nullopt,
               wake_level >= 2 ? "Wakeup storm detected" : "Wakeup churn rising",
               fmt::format("Host wakeups reached {:.0f}/s. Top wakeup sources: {}",
                           static_cast<double>(host.wakeups_per_second), listed));
    // Unlike the list in the event, this is not limited to three: each entity at 300 wakeups/s or
    // more gets the summary unless it already has one.
    for (auto& entity : entities) {
      if (entity.metrics.wakeups_per_second >= 300.0f)
        set_summary_if_empty(
            entity,
            "Host wakeups are elevated and this entity is one of the dominant wakeup sources.");
    }
  }
  wakeup_level = wake_level;
}

// Sensor staleness, sensor alerts (CPU temperature, battery health, GPU memory) and
// fan stalls.
void HistoryState::update_sensor_alerts(Tick& tick) {
  const HostSnapshot& host = tick.host;
  const std::uint64_t now = tick.now_millis;

  // Retire sensors that stopped reporting, so a returning sensor starts from nominal.
  for (auto it = sensor_last_seen.begin(); it != sensor_last_seen.end();) {
    // This pass has to run before the readings below refresh sensor_last_seen. A sensor last seen
    // at 10,000 that returns at 30,000 is 20,000 ms old, so its level is erased first and a hot
    // reading then raises a fresh alert. The other way round, the old level would survive and the
    // alert would stay silent.
    if (age(now, it->second) < kSensorStaleMillis) {
      ++it;
      continue;
    }
    // Refers into the map entry, so it must not be used after the erase that ends this iteration.
    const std::string& key = it->first;
    if (const auto level = alert_levels.find(key); level != alert_levels.end()) {
      // A sensor that was at nominal is forgotten without an event, since there is no alert to
      // clear.
      if (level->second != 0) {
        push_event(now, TimelineCategory::Host, TimelineSeverity::Info, std::nullopt,
                   fmt::format("{} readings unavailable", key),
                   fmt::format("The previous {} alert was cleared because the sensor stopped "
                               "reporting. A fresh alert will fire if the condition persists "
                               "when readings resume.",
                               level->second == 2 ? "critical" : "warning"));
      }
      alert_levels.erase(level);
    }
    it = sensor_last_seen.erase(it);
  }

  for (const SensorReading& reading : sensor_readings(host)) {
    // Noted before the threshold is looked up, so a metric without a threshold is tracked too; it
    // has no stored level from this pass and is later retired quietly.
    sensor_last_seen[std::string(reading.key)] = now;
    const auto threshold = std::find_if(
        alert_thresholds.begin(), alert_thresholds.end(),
        [&](const halvern_model::AlertThreshold& t) { return t.metric == reading.key; });
    if (threshold == alert_thresholds.end()) continue;
    const std::uint8_t level = alert_level(*threshold, reading.value);
    const auto stored = alert_levels.find(reading.key);
    // An unknown sensor counts as nominal, so a first reading that is already over its limit
    // alerts at once.
    const std::uint8_t previous = stored == alert_levels.end() ? 0 : stored->second;
    // Both directions are reported here, unlike memory pressure: 0 to 1 is "elevated", a change to
    // 2 is "critical", 2 to 1 is "improving" though still a warning, and a return to 0 is
    // "normalized".
    if (level == previous) continue;
    alert_levels[std::string(reading.key)] = level;
    // The format is picked at run time, so its placeholders are not checked when compiling. Each
    // one needs a number followed by text, in this order, or fmt throws while the tick is being
    // processed.
    const std::string detail = fmt::format(fmt::runtime(reading.detail_format),
                                           static_cast<double>(reading.value), level_name(level));
    if (level == 0) {
      push_event(now, TimelineCategory::Host, TimelineSeverity::Info, std::nullopt,
                 fmt::format("{} normalized", reading.label), detail);
    } else {
      const std::string_view word = level == 2      ? "critical"
                                    : previous == 2 ? "improving"
                                                    : "elevated";
      push_event(now, TimelineCategory::Host, level_severity(level), std::nullopt,
                 fmt::format("{} {}", reading.label, word), detail);
    }
  }

  for (const auto& fan : host.fans) {
    // Fans share the two sensor maps under a key per fan id, so the staleness pass above also
    // retires a fan that disappears and clears its stall.
    const std::string key = fmt::format("fan_stuck_under_load_{}", fan.id);
    sensor_last_seen[key] = now;
    // A standing fan alone is no alert: it counts only while the thermal state is above nominal,
    // so a fan at rest on a cool machine raises nothing.
    const bool stalled = fan.current_rpm <= 0.0f && host.thermal_state != ThermalState::Nominal;
    const auto stored = alert_levels.find(key);
    const bool was_stalled = stored != alert_levels.end() && stored->second != 0;
    if (stalled == was_stalled) continue;
    alert_levels[key] = stalled ? 1 : 0;
    if (stalled) {
      push_event(
          now, TimelineCategory::Host, TimelineSeverity::Warning, std::nullopt,
          fmt::format("{} stalled", fan.name),
          fmt::format("{} is at 0 RPM while the CPU is thermally stressed (warning)", fan.name));
    } else {
      push_event(
          now, TimelineCategory::Host, TimelineSeverity::Info, std::nullopt,
          fmt::format("{} fan stall cleared", fan.name),
          fmt::format("{} is now spinning or the CPU is no longer under thermal stress", fan.name));
    }
  }
}

// New processes, exits and restart loops.
void HistoryState::update_process_lifecycle(Tick& tick) {
  // Compares this tick's processes with process_observations from the previous one: keys found
  // only now are launches, keys found only before are exits. Launches are judged first, so
  // exit_history then holds exits noticed in earlier ticks, not those this tick is about to
  // record.
  const std::uint64_t now = tick.now_millis;

  // Every process of the tick, when the caller gave them: the components keep only the
  // heaviest few, and a process that drops out of them has not exited.
  TextHashMap<const EntityProcesses*> all_processes;
  // For a repeated entity id the first entry is kept. The pointers lead into the caller's span and
  // are used within this call only.
  for (const auto& entry : tick.processes) all_processes.emplace(entry.entity_id, &entry);

  std::unordered_map<ProcessKey, ProcessObservation, ProcessKeyHash> seen;
  std::vector<ProcessKey> order;  // first-seen order, so "first" is stable across runs
  struct Candidate {
    ProcessKey key;
    std::string title;
    // Points at the path in the process or component it came from, which stays unchanged while the
    // candidates of one entity are turned into observations. The extra indirection avoids copying
    // the optional text twice.
    const std::optional<std::string>* executable_path;
    const std::optional<std::string>* launched_by;
    float cpu_percent;
  };
  std::vector<Candidate> candidates;
  for (const auto& entity : tick.entities) {
    candidates.clear();
    // An entry with an empty process list still counts as an answer: the entity then has no
    // processes, and its components are not consulted.
    if (const auto it = all_processes.find(entity.entity_id); it != all_processes.end()) {
      for (const auto& p : it->second->processes) {
        // A process without a start time is skipped, because its key would rest on the pid alone
        // and a reused pid would look like the old process still running.
        if (p.start_time_millis == 0) continue;
        candidates.push_back({{p.start_time_millis, p.pid},
                              p.title,
                              &p.executable_path,
                              &p.launched_by,
                              p.cpu_percent});
      }
    } else {
      for (const auto& c : entity.components) {
        if (!c.process_id || c.start_time_millis == 0) continue;
        candidates.push_back({{c.start_time_millis, *c.process_id},
                              c.title,
                              &c.executable_path,
                              &c.launched_by,
                              c.cpu_percent});
      }
    }
    // Disk, network and wakeups are known per entity, so they are split evenly: 90 MiB/s over
    // three processes gives each 30. The CPU figure is the process's own and is not divided.
    const std::uint64_t n = std::max<std::uint64_t>(candidates.size(), 1);
    const AggregateMetrics& m = entity.metrics;
    for (const auto& c : candidates) {
      ProcessObservation obs;
      obs.entity_id = entity.entity_id;
      obs.display_name = entity.display_name;
      obs.title = c.title;
      obs.executable_path = *c.executable_path;
      obs.launched_by = *c.launched_by;
      obs.disk_bps = entity_disk(m) / n;
      obs.network_bps = entity_net(m) / n;
      obs.wakeups_per_second = m.wakeups_per_second / static_cast<float>(n);
      obs.cpu_percent = c.cpu_percent;
      // If one process appears under several entities, the last one supplies the observation,
      // while the key enters the order once, at its first position. That keeps a process from
      // being counted twice in a burst.
      if (seen.insert_or_assign(c.key, std::move(obs)).second) order.push_back(c.key);
    }
  }

  // Bursts and relaunches.
  TextMap<std::vector<const ProcessObservation*>> groups;
  for (const ProcessKey& key : order) {
    // A launch is considered once at most, since from the next tick on its key is among the
    // previous observations for as long as it keeps being seen.
    if (process_observations.contains(key) || age(now, key.start_time_millis) > kNewProcessMillis)
      continue;
    const ProcessObservation& obs = seen.at(key);
    // The pointers stay valid because nothing is added to the map of seen processes after this,
    // and it is moved away only at the end of the step.
    groups[obs.entity_id].push_back(&obs);
  }
  // The groups are an ordered map, so events come out by ascending entity id and not in hash
  // order.
  for (const auto& [entity_id, group] : groups) {
    const bool hot = std::any_of(group.begin(), group.end(),
                                 [](const ProcessObservation* o) { return hot_score(*o) >= 35.0; });
    // Set to the first label in the group with at least two recorded exits. It points at the key
    // inside exit_history, which is not changed until the groups are done.
    const std::string* candidate = nullptr;
    for (const ProcessObservation* o : group) {
      const auto history = exit_history.find(process_label(*o));
      if (history != exit_history.end() && history->second.size() >= 2) {
        candidate = &history->first;
        break;
      }
    }
    // One or two new processes are not worth an event unless one is hot or relaunched: two cool
    // helpers stay silent, three are reported as Info, and a single one scoring 35 or more as a
    // Warning.
    if (!candidate && !hot && group.size() < 3) continue;

    const std::string& name = group.front()->display_name;
    std::vector<std::string> recent;
    for (std::size_t i = 0; i < group.size() && i < 3; ++i) recent.push_back(group[i]->title);
    std::string launcher = "the current app/process tree";
    for (const ProcessObservation* o : group) {
      if (o->launched_by) {
        launcher = *o->launched_by;
        break;
      }
    }
    EntitySnapshot* entity = find_entity(tick.entities, entity_id);
    // A relaunch takes precedence, so a group yields either the burst event or the restart event,
    // not both.
    if (!candidate) {
      const std::size_t n = group.size();
      push_event(
          now, TimelineCategory::Lifecycle,
          hot ? TimelineSeverity::Warning : TimelineSeverity::Info, entity_id,
          fmt::format("{} spawned {} new process(es)", name, n),
          fmt::format("Recent launches: {}. Most likely launcher: {}", join(recent), launcher));
      if (entity) {
        push_recommendation(*entity, "Inspect recent process churn",
                            fmt::format("Halvern saw {} new process(es) under this entity in the "
                                        "last few seconds. Check helpers, extensions, watchers, "
                                        "or child tasks first.",
                                        n));
        set_summary_if_empty(
            *entity, fmt::format("A burst of {} new processes appeared under this entity.", n));
      }
    } else {
      const std::string& label = *candidate;
      push_event(now, TimelineCategory::Lifecycle, TimelineSeverity::Critical, entity_id,
                 fmt::format("{} may be restart-looping", name),
                 fmt::format("{} relaunched after multiple short-lived exits. Most likely "
                             "launcher: {}",
                             label, launcher));
      if (entity) {
        push_recommendation(*entity, "Investigate restart loop",
                            fmt::format("Halvern saw {} relaunch after repeated short-lived exits. "
                                        "Check helpers, user services, extensions, or child "
                                        "processes that may be crashing and restarting.",
                                        label));
        set_summary_if_empty(
            *entity,
            fmt::format("Repeated short-lived relaunches suggest a restart loop for {}.", label));
      }
    }
  }

  // Exits, visited in start-time order so the outcome does not depend on hashing.
  std::vector<std::pair<ProcessKey, const ProcessObservation*>> exits;
  // These pointers lead into the previous tick's observations, which is why that map may be
  // replaced only after the exits are handled.
  for (const auto& [key, obs] : process_observations)
    if (!seen.contains(key)) exits.emplace_back(key, &obs);
  std::sort(exits.begin(), exits.end(), [](const auto& a, const auto& b) {
    return std::pair(a.first.start_time_millis, a.first.pid) <
           std::pair(b.first.start_time_millis, b.first.pid);
  });
  for (const auto& [key, obs_ptr] : exits) {
    const ProcessObservation& obs = *obs_ptr;
    // Ends at the tick that noticed the exit, so it can exceed the true lifetime by up to the gap
    // between two updates.
    const std::uint64_t lifetime = age(now, key.start_time_millis);
    const std::string& label = process_label(obs);
    auto& times = exit_history[label];
    // Recorded before counting, so the count includes this exit. With exits at 10, 35 and 60 s the
    // third makes 3; a further one at 75 s drops the first, now 65 s old, and leaves 3 again.
    times.push_back(now);
    while (!times.empty() && age(now, times.front()) > kExitWindowMillis) times.pop_front();
    const std::size_t count = times.size();

    if (lifetime <= kShortLivedMillis && count >= 3) {
      // A label never reported counts as reported long ago, whatever the clock reads.
      const auto reported = restart_loop_reported.find(label);
      // A muted label skips the hot-process event below as well, so a known loop does not come
      // back under another title.
      if (reported != restart_loop_reported.end() &&
          age(now, reported->second) <= kExitWindowMillis)
        continue;
      // Stamped only when an event is sent. Muted exits do not extend the silence, so a loop that
      // goes on is reported again once more than 60 s have passed.
      restart_loop_reported[label] = now;
      push_event(now, TimelineCategory::Lifecycle, TimelineSeverity::Critical, obs.entity_id,
                 fmt::format("{} may be in a restart loop", obs.display_name),
                 fmt::format("{} exited {} times within about a minute. Last seen helper: {}.",
                             label, count, obs.title));
      // The entity may have vanished along with its process; the timeline event is then the only
      // trace.
      if (EntitySnapshot* entity = find_entity(tick.entities, obs.entity_id)) {
        push_recommendation(*entity, "Investigate restart loop",
                            fmt::format("Halvern saw repeated short-lived exits for {}. Check "
                                        "helpers, user services, extensions, or child processes "
                                        "that may be crashing and restarting.",
                                        label));
        set_summary_if_empty(*entity,
                             fmt::format("Halvern observed repeated short-lived exits for {} "
                                         "within about a minute.",
                                         label));
      }
      continue;
    }
    // Reached by short-lived exits that are not part of a loop. The rates are those of the last
    // tick that saw the process, and the bar of 45 is higher than the 35 that makes a launch hot.
    if (lifetime <= kShortLivedMillis && hot_score(obs) >= 45.0) {
      push_event(now, TimelineCategory::Lifecycle, TimelineSeverity::Warning, obs.entity_id,
                 fmt::format("{} lost a short-lived hot process", obs.display_name),
                 fmt::format("{} exited after {:.1f}s with {:.1f}% CPU / {:.1f} MiB/s disk / "
                             "{:.1f} MiB/s network.",
                             obs.title, static_cast<double>(lifetime) / 1000.0,
                             static_cast<double>(obs.cpu_percent),
                             static_cast<double>(obs.disk_bps) / kMiB,
                             static_cast<double>(obs.network_bps) / kMiB));
    }
  }

  // Labels that cannot affect any later event are dropped, so a stream of distinct
  // short-lived executables does not grow the maps without bound: one exit older than
  // the window is trimmed on the next exit anyway and makes no relaunch candidate, and
  // a report older than the window no longer suppresses one.
  std::erase_if(exit_history, [&](const auto& entry) {
    return entry.second.empty() ||
           (entry.second.size() == 1 && age(now, entry.second.back()) > kExitWindowMillis);
  });
  std::erase_if(restart_loop_reported,
                [&](const auto& entry) { return age(now, entry.second) > kExitWindowMillis; });

  // Has to come last: the labels and observations used for the exits above live in the map being
  // replaced.
  process_observations = std::move(seen);
}

// Entity series and trends, churn, anomaly.
void HistoryState::update_entity_trends(Tick& tick) {
  const std::uint64_t now = tick.now_millis;
  for (auto& entity : tick.entities) {
    const AggregateMetrics& m = entity.metrics;
    const std::uint64_t disk = entity_disk(m);
    const std::uint64_t net = entity_net(m);
    const float wakeups = m.wakeups_per_second;

    // Created on first sight. The connections step later prunes the series of entities missing
    // from the tick, so one that returns starts with an empty history.
    CappedTrend<MetricTrend>& series = entity_trends[entity.entity_id];
    series.push(&MetricTrend::friction, entity.friction.total_score);
    series.push(&MetricTrend::cpu_percent, m.cpu_percent);
    series.push(&MetricTrend::memory_resident_bytes, m.memory_resident_bytes);
    series.push(&MetricTrend::disk_activity_bps, disk);
    series.push(&MetricTrend::network_activity_bps, net);
    series.push(&MetricTrend::wakeups_per_second, wakeups);
    entity.trend = series.trend();

    ChurnFlags& flags = churn_flags[entity.entity_id];
    // Filled by position, so the order must match the fields of ChurnFlags; a swap would still
    // compile because they are plain bools. Moving to the foreground clears the network flag, and
    // the same traffic is reported again once the entity is back in the background.
    const ChurnFlags current{disk >= kDiskChurnBps, wakeups >= kWakeupChurn,
                             net >= kNetworkChurnBps && !m.is_foreground};
    // Reported when the limit is crossed, not while it stays exceeded: 31, 33, 34, 30 and 40 MiB/s
    // in successive ticks give events at 33 and 40.
    if (current.disk && !flags.disk) {
      const double mib = static_cast<double>(disk) / kMiB;
      push_event(now, TimelineCategory::Friction, TimelineSeverity::Warning, entity.entity_id,
                 fmt::format("{} is causing disk churn", entity.display_name),
                 fmt::format("This entity is driving about {:.1f} MiB/s of read + write "
                             "throughput across {} process(es).",
                             mib, m.process_count));
      push_recommendation(entity, "Reduce disk churn",
                          "Halvern detected sustained local disk throughput from this entity. "
                          "Pause sync, large file operations, indexers, or cache rebuilds first.");
      // Disk is handled before wakeups and network, so when several limits are crossed in one tick
      // the disk text is the one that stays.
      set_summary_if_empty(
          entity, fmt::format("Disk throughput climbed to {:.1f} MiB/s across this entity.", mib));
    }
    if (current.wakeups && !flags.wakeups) {
      const auto rate = static_cast<double>(wakeups);
      push_event(now, TimelineCategory::Friction, TimelineSeverity::Warning, entity.entity_id,
                 fmt::format("{} is generating timer churn", entity.display_name),
                 fmt::format("Wakeups climbed to about {:.0f}/s, which is consistent with a noisy "
                             "watcher, polling loop, extension host, or background refresh cycle.",
                             rate));
      set_summary_if_empty(entity,
                           fmt::format("Wakeups climbed to about {:.0f}/s for this entity.", rate));
    }
    if (current.network && !flags.network) {
      const double mib = static_cast<double>(net) / kMiB;
      push_event(now, TimelineCategory::Friction, TimelineSeverity::Warning, entity.entity_id,
                 fmt::format("{} is busy in the background", entity.display_name),
                 fmt::format("Background network activity reached {:.1f} MiB/s. Check sync, "
                             "downloads, uploads, or remote dev sessions tied to this entity.",
                             mib));
      set_summary_if_empty(
          entity,
          fmt::format("Background network activity reached {:.1f} MiB/s for this entity.", mib));
    }
    // Overwritten even when nothing was reported, since falling below a limit is what allows the
    // next crossing to be reported.
    flags = current;
  }

  // Anomalies are re-evaluated every fifth update; in between the last flags stand.
  const bool evaluate = anomaly_tick % 5 == 0;
  anomaly_tick = static_cast<std::uint8_t>(anomaly_tick + 1);
  for (auto& entity : tick.entities) {
    if (!evaluate) {
      // An entity first seen between two evaluations has no flag yet and is shown as normal until
      // the next one.
      const auto it = anomaly_flags.find(entity.entity_id);
      entity.anomaly_detected = it != anomaly_flags.end() && it->second;
      continue;
    }
    const auto& friction = entity_trends[entity.entity_id].trend().friction;
    const double score = entity.friction.total_score;
    bool flag = false;
    // With fewer than five values no anomaly is declared. The series already contains this tick's
    // score, so an outlier also raises the mean and the deviation it is measured against.
    if (friction.size() >= 5) {
      double sum = 0;
      for (const float v : friction) sum += v;
      const double mean = sum / static_cast<double>(friction.size());
      double squares = 0;
      for (const float v : friction) squares += (v - mean) * (v - mean);
      const double sd = std::sqrt(squares / static_cast<double>(friction.size()));
      // Nine scores of 10 and a latest of 30 give mean 12 and deviation 6, so 18 / 6 = 3 is
      // flagged. With a latest of 12 the ratio is also 3, but the deviation is just 0.6; the floor
      // of 1.0 keeps such small moves on a steady series quiet and avoids dividing by zero.
      flag = sd >= 1.0 && (score - mean) / sd > 2.0;
    }
    entity.anomaly_detected = flag;
    bool& stored = anomaly_flags[entity.entity_id];
    // The stored flag is that of the previous evaluation, so an anomaly lasting over several
    // evaluations produces one event.
    if (flag && !stored) {
      push_event(now, TimelineCategory::Anomaly, TimelineSeverity::Warning, entity.entity_id,
                 fmt::format("{} anomaly detected", entity.display_name),
                 fmt::format("Friction {:.1f} is unusually high for this entity", score));
      set_summary_if_empty(
          entity,
          fmt::format("Friction jumped to {:.1f}, which is unusual for this entity.", score));
    }
    stored = flag;
  }
}

// Thermal state event and thermal contribution.
void HistoryState::update_thermal_state(Tick& tick) {
  const ThermalState state = tick.host.thermal_state;
  // Compared as a number below, which relies on the ThermalState values rising with severity.
  const auto index = static_cast<std::uint8_t>(state);
  const std::string_view text = halvern_model::display_text(state);
  if (state == ThermalState::Nominal) {
    // Ends the episode: without contributors, nothing of an old episode can be named in a later
    // forecast.
    thermal_top_contributors.clear();
  } else if (index > last_thermal_state) {
    // Contributors are picked when the state rises and then kept while it holds or eases without
    // reaching nominal. The forecast step later in the tick reads them in this order and names the
    // first that has a process.
    thermal_top_contributors.clear();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < tick.entities.size() && i < 3; ++i) {
      thermal_top_contributors.push_back(tick.entities[i].entity_id);
      names.push_back(tick.entities[i].display_name);
    }
    push_event(tick.now_millis, TimelineCategory::Thermal, TimelineSeverity::Warning, std::nullopt,
               fmt::format("Thermal state: {}", text),
               fmt::format("Top contributors: {}", join(names)));
  }
  // Stored before the early return so that nominal is remembered too. Otherwise the next rise
  // would be compared with the earlier, hotter state and could pass without an event.
  last_thermal_state = index;
  if (state == ThermalState::Nominal) return;
  // Repeated on each tick above nominal, since the entities are built anew and do not carry the
  // text over. Contributors that have left the tick are simply not matched.
  for (auto& entity : tick.entities) {
    if (std::find(thermal_top_contributors.begin(), thermal_top_contributors.end(),
                  entity.entity_id) != thermal_top_contributors.end())
      entity.thermal_contribution = fmt::format("Likely contributing to {} thermal state", text);
  }
}

// Friction transitions of the top entities.
void HistoryState::update_friction_transitions(Tick& tick) {
  const std::size_t count = std::min(tick.entities.size(), kFrictionTransitionEntities);
  for (std::size_t i = 0; i < count; ++i) {
    EntitySnapshot& entity = tick.entities[i];
    const auto stored = last_friction.find(entity.entity_id);
    // An entity without a stored score starts from 0, so a newcomer at 20 or more is announced as
    // active.
    const float prev = stored == last_friction.end() ? 0.0f : stored->second;
    const float cur = entity.friction.total_score;
    const std::string reasons = join(entity.friction.reasons);
    // The two cases are exclusive: 0 to 25 becomes active, 0 to 18 and 5 to 20 are spikes because
    // they rise by at least 15, and 10 to 24 is silent.
    if (prev == 0.0f && cur >= 20.0f) {
      const bool background =
          (entity.entity_kind == EntityKind::Daemon || entity.entity_kind == EntityKind::Service) &&
          !entity.metrics.is_foreground;
      push_event(tick.now_millis, TimelineCategory::Lifecycle, TimelineSeverity::Warning,
                 entity.entity_id,
                 background ? fmt::format("Background agent {} became active", entity.display_name)
                            : fmt::format("{} became active", entity.display_name),
                 reasons);
    } else if (cur - prev >= 15.0f) {
      push_event(tick.now_millis, TimelineCategory::Friction, TimelineSeverity::Critical,
                 entity.entity_id, fmt::format("{} friction spiked", entity.display_name), reasons);
    }
    // Written for the leading entities only. One that slips below fifth place but stays in the
    // tick keeps its old score, and is compared with that when it moves up again.
    last_friction[entity.entity_id] = cur;
  }
}

}  // namespace halvern_history
