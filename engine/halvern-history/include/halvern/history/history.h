// halvern/history/history.h
//
// The engine's memory across ticks. Once per tick the engine hands the history the
// tick's time, host figures and entities (ordered by friction); the history extends its
// series, compares the tick with what it remembers, writes timeline events, fills its
// findings into the entities and returns the timeline, the host trend and an optional
// thermal forecast for the published snapshot. No I/O, no clock, no lock of its own:
// callers serialise access (the engine holds its state lock around every call).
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

#include "halvern/model/model.h"

namespace halvern_history {

// At most this many timeline events are kept; the newest survive.
inline constexpr std::size_t kTimelineCap = 120;
// At most this many recommendations after push_recommendation.
inline constexpr std::size_t kRecommendationLimit = 4;
// Values kept per host or entity series.
inline constexpr std::size_t kSeriesCap = 30;
// The tick length the engine aims for; the interval of a first update.
inline constexpr std::uint64_t kNominalIntervalMillis = 2000;

// The twelve host series published as HostTrend, oldest value first.
struct HostTrendState {
  std::deque<float> machine_friction;
  std::deque<float> cpu_percent;
  std::deque<std::uint64_t> memory_used_bytes;
  std::deque<float> memory_pressure_score;
  std::deque<std::uint64_t> disk_activity_bps;
  std::deque<std::uint64_t> network_activity_bps;
  std::deque<float> wakeups_per_second;
  std::deque<std::uint64_t> compressed_memory_bytes;
  std::deque<float> ai_agent_friction;
  std::deque<float> gpu_percent;
  std::deque<std::uint64_t> gpu_memory_bytes;
  std::deque<float> max_cpu_temperature;

  [[nodiscard]] halvern_model::HostTrend to_trend() const;
};

// The six series of one entity, published as its MetricTrend.
struct MetricTrendState {
  std::deque<float> friction;
  std::deque<float> cpu_percent;
  std::deque<std::uint64_t> memory_resident_bytes;
  std::deque<std::uint64_t> disk_activity_bps;
  std::deque<std::uint64_t> network_activity_bps;
  std::deque<float> wakeups_per_second;

  [[nodiscard]] halvern_model::MetricTrend to_trend() const;
};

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

// One process of an entity in this tick, as sampled (not only the components the entity
// lists, which keep the heaviest few).
struct ProcessSample {
  std::uint32_t pid = 0;
  std::uint64_t start_time_millis = 0;  // 0: unknown, the process is not tracked
  std::string title;                    // the process name
  std::optional<std::string> executable_path;
  std::optional<std::string> launched_by;
  float cpu_percent = 0;
};

// All processes of one entity in this tick.
struct EntityProcesses {
  std::string entity_id;
  std::vector<ProcessSample> processes;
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

// What one update publishes with the snapshot.
struct UpdateResult {
  std::vector<halvern_model::TimelineEvent> timeline;  // oldest first
  halvern_model::HostTrend host_trend;
  std::optional<halvern_model::ThermalForecast> thermal_forecast;
};

// The alert levels a new history starts with.
[[nodiscard]] std::vector<halvern_model::AlertThreshold> default_alert_thresholds();

struct History {
  std::vector<std::string> thermal_top_contributors;
  std::vector<std::string> interned_names;  // indexed by interned id
  HostTrendState host_trend;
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
  TextMap<MetricTrendState> entity_trends;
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

  // One tick: runs every step in order over the entities (ordered by friction, highest
  // first) and returns what the snapshot publishes. `processes` carries every process of
  // each entity this tick; an entity without an entry there is observed through its
  // process components.
  UpdateResult update(std::uint64_t now_millis, const halvern_model::HostSnapshot& host,
                      std::span<halvern_model::EntitySnapshot> entities,
                      std::span<const EntityProcesses> processes = {});

  // Appends one event with id "<entity id or system>:<timestamp>"; neither de-duplicates
  // nor caps (the cap runs at the end of every update).
  void push_event(std::uint64_t timestamp_millis, halvern_model::TimelineCategory category,
                  halvern_model::TimelineSeverity severity, std::optional<std::string> entity_id,
                  std::string title, std::string detail);

  // Stores one regression finding as an event "regression:<bundle>:<kind>:<timestamp>"
  // and applies the timeline cap at once.
  void record_regression(std::uint64_t timestamp_millis, std::string_view bundle,
                         std::string_view kind, halvern_model::TimelineSeverity severity,
                         std::string title, std::string detail);

  // The 16-bit id of an entity id text, assigned on first sight from 0 upwards.
  std::uint16_t intern_entity_id(std::string_view entity_id);

  // Drops the oldest events until at most kTimelineCap remain.
  void apply_timeline_cap();

  // The steps of one update, in the order update runs them.
  [[nodiscard]] static std::span<const std::string_view> step_names();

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

  // Steps 2 to 10 of an update, one per concern.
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

// Adds a suggested recommendation unless one with the same title is present; a list
// already at kRecommendationLimit stays as it is.
void push_recommendation(halvern_model::EntitySnapshot& entity, std::string title,
                         std::string detail);

}  // namespace halvern_history
