#include "halvern/history/history.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace halvern_history {
namespace {

using halvern_model::EntitySnapshot;
using halvern_model::HostSnapshot;
using halvern_model::Recommendation;
using halvern_model::RecommendationSeverity;
using halvern_model::TimelineCategory;
using halvern_model::TimelineEvent;
using halvern_model::TimelineSeverity;

template <class T>
std::vector<T> to_vector(const std::deque<T>& series) {
  return std::vector<T>(series.begin(), series.end());
}

struct Step {
  std::string_view name;
  void (History::*run)(History::Tick&);
};

// Each step sees what the steps before it did to the entities and to the state.
constexpr std::array<Step, 9> kSteps = {{
    {"host-series", &History::update_host_series},
    {"sensor-alerts", &History::update_sensor_alerts},
    {"process-lifecycle", &History::update_process_lifecycle},
    {"entity-trends", &History::update_entity_trends},
    {"thermal-state", &History::update_thermal_state},
    {"connections-and-grouping", &History::update_connections_and_grouping},
    {"friction-transitions", &History::update_friction_transitions},
    {"agent-sessions", &History::update_agent_sessions},
    {"thermal-forecast", &History::update_thermal_forecast},
}};

constexpr std::array<std::string_view, kSteps.size() + 2> kStepNames = [] {
  std::array<std::string_view, kSteps.size() + 2> names{};
  names.front() = "begin-tick";
  for (std::size_t i = 0; i < kSteps.size(); ++i) names[i + 1] = kSteps[i].name;
  names.back() = "timeline-cap";
  return names;
}();

}  // namespace

halvern_model::HostTrend HostTrendState::to_trend() const {
  halvern_model::HostTrend trend;
  trend.machine_friction = to_vector(machine_friction);
  trend.cpu_percent = to_vector(cpu_percent);
  trend.memory_used_bytes = to_vector(memory_used_bytes);
  trend.memory_pressure_score = to_vector(memory_pressure_score);
  trend.disk_activity_bps = to_vector(disk_activity_bps);
  trend.network_activity_bps = to_vector(network_activity_bps);
  trend.wakeups_per_second = to_vector(wakeups_per_second);
  trend.compressed_memory_bytes = to_vector(compressed_memory_bytes);
  trend.ai_agent_friction = to_vector(ai_agent_friction);
  trend.gpu_percent = to_vector(gpu_percent);
  trend.gpu_memory_bytes = to_vector(gpu_memory_bytes);
  trend.max_cpu_temperature = to_vector(max_cpu_temperature);
  return trend;
}

halvern_model::MetricTrend MetricTrendState::to_trend() const {
  halvern_model::MetricTrend trend;
  trend.friction = to_vector(friction);
  trend.cpu_percent = to_vector(cpu_percent);
  trend.memory_resident_bytes = to_vector(memory_resident_bytes);
  trend.disk_activity_bps = to_vector(disk_activity_bps);
  trend.network_activity_bps = to_vector(network_activity_bps);
  trend.wakeups_per_second = to_vector(wakeups_per_second);
  return trend;
}

std::vector<halvern_model::AlertThreshold> default_alert_thresholds() {
  return {
      {"cpu_temperature", 90.0f, 100.0f, false},
      {"battery_health", 80.0f, 50.0f, true},
      {"gpu_memory_ratio", 75.0f, 90.0f, false},
  };
}

std::span<const std::string_view> History::step_names() {
  return kStepNames;
}

UpdateResult History::update(std::uint64_t now_millis, const HostSnapshot& host,
                             std::span<EntitySnapshot> entities,
                             std::span<const EntityProcesses> processes) {
  // A clock that stands still or steps back would give a zero or wrapped interval.
  const std::uint64_t interval = last_update_millis && now_millis > *last_update_millis
                                     ? now_millis - *last_update_millis
                                     : kNominalIntervalMillis;
  last_update_millis = now_millis;
  Tick tick{now_millis, interval, host, entities, processes, {}, std::nullopt};

  // Every tick starts without change summaries; the first step that writes one wins.
  tick.entity_ids.reserve(entities.size());
  for (auto& entity : entities) {
    entity.recent_change_summary.reset();
    tick.entity_ids.push_back(entity.entity_id);
  }

  for (const Step& step : kSteps) (this->*step.run)(tick);

  apply_timeline_cap();
  UpdateResult result;
  result.timeline.assign(timeline.begin(), timeline.end());
  result.host_trend = host_trend.to_trend();
  result.thermal_forecast = std::move(tick.forecast);
  return result;
}

void History::push_event(std::uint64_t timestamp_millis, TimelineCategory category,
                         TimelineSeverity severity, std::optional<std::string> entity_id,
                         std::string title, std::string detail) {
  TimelineEvent event;
  // Not unique: two events of one entity (or two host events) in one tick share an id.
  event.id =
      fmt::format("{}:{}", entity_id ? std::string_view(*entity_id) : "system", timestamp_millis);
  event.timestamp_millis = timestamp_millis;
  event.category = category;
  event.severity = severity;
  event.entity_id = std::move(entity_id);
  event.title = std::move(title);
  event.detail = std::move(detail);
  timeline.push_back(std::move(event));
}

void History::record_regression(std::uint64_t timestamp_millis, std::string_view bundle,
                                std::string_view kind, TimelineSeverity severity, std::string title,
                                std::string detail) {
  TimelineEvent event;
  event.id = fmt::format("regression:{}:{}:{}", bundle, kind, timestamp_millis);
  event.timestamp_millis = timestamp_millis;
  event.category = TimelineCategory::Regression;
  event.severity = severity;
  event.title = std::move(title);
  event.detail = std::move(detail);
  timeline.push_back(std::move(event));
  apply_timeline_cap();
}

void History::apply_timeline_cap() {
  while (timeline.size() > kTimelineCap) timeline.pop_front();
}

std::uint16_t History::intern_entity_id(std::string_view entity_id) {
  if (const auto it = interned_ids.find(entity_id); it != interned_ids.end()) return it->second;
  // After 65,536 distinct ids the counter wraps and a new text shares an older text's id;
  // only the co-presence counts depend on it.
  const std::uint16_t id = next_entity_id;
  next_entity_id = static_cast<std::uint16_t>(next_entity_id + 1);
  interned_ids.emplace(std::string(entity_id), id);
  if (interned_names.size() <= id) interned_names.resize(std::size_t{id} + 1);
  interned_names[id] = std::string(entity_id);
  return id;
}

void push_recommendation(EntitySnapshot& entity, std::string title, std::string detail) {
  auto& recs = entity.recommendations;
  const bool present = std::any_of(recs.begin(), recs.end(),
                                   [&](const Recommendation& r) { return r.title == title; });
  if (present) return;
  Recommendation rec;
  rec.title = std::move(title);
  rec.detail = std::move(detail);
  rec.severity = RecommendationSeverity::Suggested;
  recs.push_back(std::move(rec));
  if (recs.size() > kRecommendationLimit) recs.resize(kRecommendationLimit);
}

}  // namespace halvern_history
