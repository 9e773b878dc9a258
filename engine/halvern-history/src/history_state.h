// The history's state and the steps of one update. Private to the component and its
// tests; the engine sees only halvern/history/history.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "capped_trend.h"
#include "halvern/history/history.h"

namespace halvern_history::detail {

// A process across ticks: its start time and pid.
struct ProcessKey {
  std::uint64_t start_time_millis = 0;
  std::uint32_t pid = 0;
  friend bool operator==(const ProcessKey&, const ProcessKey&) = default;
};

struct ProcessKeyHash {
  std::size_t operator()(const ProcessKey& key) const noexcept {
    return std::hash<std::uint64_t>{}(key.start_time_millis * 0x9E3779B97F4A7C15ull ^ key.pid);
  }
};

// One process in one tick, with its share of its entity's rates.
struct ProcessObservation {
  std::string entity_id;
  std::string display_name;
  std::string title;
  std::optional<std::string> executable_path;
  std::optional<std::string> launched_by;
  std::uint64_t disk_bps = 0;
  std::uint64_t network_bps = 0;
  float wakeups_per_second = 0;
  float cpu_percent = 0;
};

// Churn conditions that held for an entity in the previous tick.
struct ChurnFlags {
  bool disk = false;
  bool wakeups = false;
  bool network = false;
};

// Text-keyed hash maps that look up by string_view without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};
template <class V>
using TextHashMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
template <class V>
using TextMap = std::map<std::string, V, std::less<>>;

// The tick being processed, shared by the steps of one update.
struct Tick {
  std::uint64_t now_millis = 0;
  // Measured time since the previous update; the nominal interval on the first update
  // or when the clock did not move forward.
  std::uint64_t interval_millis = kNominalIntervalMillis;
  const halvern_model::HostSnapshot& host;
  std::span<halvern_model::EntitySnapshot> entities;
  std::span<const EntityProcesses> processes;  // all processes per entity, may be empty
  std::vector<std::string> entity_ids;         // in slice order, for pruning
  std::optional<halvern_model::ThermalForecast> forecast;
};

struct HistoryState {
  std::vector<std::string> thermal_top_contributors;
  std::vector<std::string> interned_names;  // indexed by interned id
  CappedTrend<halvern_model::HostTrend> host_trend;
  std::deque<halvern_model::TimelineEvent> timeline;  // oldest first
  std::vector<halvern_model::AlertThreshold> alert_thresholds = default_alert_thresholds();
  TextHashMap<std::uint16_t> interned_ids;
  std::unordered_map<ProcessKey, ProcessObservation, ProcessKeyHash> process_observations;
  TextHashMap<std::unordered_set<std::string>> remote_hosts;
  TextMap<float> last_friction;
  TextMap<bool> anomaly_flags;
  // Co-presence without a pair table: pairs are dropped by one absent tick, so a pair's
  // count is the shorter of its two entities' unbroken runs of present ticks. Interned id
  // -> run length for the ids of the previous tick, sorted by id.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> presence_runs;
  // Capture times of the max_cpu_temperature values, oldest first, for the forecast span.
  std::deque<std::uint64_t> max_cpu_temperature_times;
  TextMap<CappedTrend<halvern_model::MetricTrend>> entity_trends;
  TextMap<std::deque<std::uint64_t>> exit_history;
  TextMap<std::uint64_t> restart_loop_reported;
  TextMap<ChurnFlags> churn_flags;
  TextMap<std::uint8_t> alert_levels;
  TextMap<std::uint64_t> sensor_last_seen;
  TextMap<std::uint64_t> agent_energy_nj;
  TextMap<std::uint8_t> agent_missing_ticks;
  std::uint32_t pair_ticks = 0;
  std::uint16_t next_entity_id = 0;
  bool forecast_event_emitted = false;
  std::uint8_t memory_pressure_level = 0;
  std::uint8_t wakeup_level = 0;
  std::uint8_t last_thermal_state = 0;              // ThermalState index of the previous tick
  std::uint8_t anomaly_tick = 0;                    // wraps
  std::optional<std::uint64_t> last_update_millis;  // timestamp of the previous update

  UpdateResult update(std::uint64_t now_millis, const halvern_model::HostSnapshot& host,
                      std::span<halvern_model::EntitySnapshot> entities,
                      std::span<const EntityProcesses> processes);
  void push_event(std::uint64_t timestamp_millis, halvern_model::TimelineCategory category,
                  halvern_model::TimelineSeverity severity, std::optional<std::string> entity_id,
                  std::string title, std::string detail);
  void record_regression(std::uint64_t timestamp_millis, std::string_view bundle,
                         std::string_view kind, halvern_model::TimelineSeverity severity,
                         std::string title, std::string detail);

  // The 16-bit id of an entity id text, assigned on first sight from 0 upwards.
  std::uint16_t intern_entity_id(std::string_view entity_id);

  // Drops the oldest events until at most kTimelineCap remain.
  void apply_timeline_cap();

  // The steps update runs between starting the tick and capping the timeline, one per
  // concern, in this order.
  void update_host_series(Tick& tick);
  void update_sensor_alerts(Tick& tick);
  void update_process_lifecycle(Tick& tick);
  void update_entity_trends(Tick& tick);
  void update_thermal_state(Tick& tick);
  void update_connections_and_grouping(Tick& tick);
  void update_friction_transitions(Tick& tick);
  void update_agent_sessions(Tick& tick);
  void update_thermal_forecast(Tick& tick);
};

// The state behind a history, for the component's tests.
struct HistoryAccess {
  static HistoryState& state(History& history) { return *history.state_; }
  static const HistoryState& state(const History& history) { return *history.state_; }
};

inline HistoryState& state_of(History& history) {
  return HistoryAccess::state(history);
}

}  // namespace halvern_history::detail
