/*
 * Turns each tick into timeline events, trends and entity findings by running a fixed table of
 * steps over state that lasts between ticks. The public class owns that state through a pointer
 * and forwards its calls to it. An update works out the interval, clears the old change summaries,
 * runs the steps on one shared Tick, caps the timeline and copies out the result. Steps pass their
 * results on through the Tick, the entities and the state, so their order matters. Events can also
 * be added between updates.
 */
#include "halvern/history/history.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "history_state.h"

namespace halvern_history {
namespace {

using detail::HistoryState;
using detail::Tick;
using halvern_model::EntitySnapshot;
using halvern_model::HostSnapshot;
using halvern_model::Recommendation;
using halvern_model::RecommendationSeverity;
using halvern_model::TimelineCategory;
using halvern_model::TimelineEvent;
using halvern_model::TimelineSeverity;

struct Step {
  std::string_view name;
  // A pointer to a member function that takes only the Tick and returns nothing, so whatever a
  // step produces has to go into the Tick, the entities or the state.
  void (HistoryState::*run)(Tick&);
};

// Each step sees what the steps before it did to the entities and to the state.
constexpr std::array<Step, 9> kSteps = {{
    {"host-series", &HistoryState::update_host_series},
    {"sensor-alerts", &HistoryState::update_sensor_alerts},
    {"process-lifecycle", &HistoryState::update_process_lifecycle},
    {"entity-trends", &HistoryState::update_entity_trends},
    {"thermal-state", &HistoryState::update_thermal_state},
    {"connections-and-grouping", &HistoryState::update_connections_and_grouping},
    {"friction-transitions", &HistoryState::update_friction_transitions},
    {"agent-sessions", &HistoryState::update_agent_sessions},
    {"thermal-forecast", &HistoryState::update_thermal_forecast},
}};

// Derived from kSteps at compile time, so the published names cannot drift from the order that
// runs. The nine steps take indexes 1 to 9 of eleven; the first and last names stand for the work
// update does before and after its loop.
constexpr std::array<std::string_view, kSteps.size() + 2> kStepNames = [] {
  std::array<std::string_view, kSteps.size() + 2> names{};
  names.front() = "begin-tick";
  for (std::size_t i = 0; i < kSteps.size(); ++i) names[i + 1] = kSteps[i].name;
  names.back() = "timeline-cap";
  return names;
}();

}  // namespace

// The flag is true only for battery_health, whose second level lies below its first (80, then 50);
// the other two rise.
std::vector<halvern_model::AlertThreshold> default_alert_thresholds() {
  return {
      {"cpu_temperature", 90.0f, 100.0f, false},
      {"battery_health", 80.0f, 50.0f, true},
      {"gpu_memory_ratio", 75.0f, 90.0f, false},
  };
}

History::History() : state_(std::make_unique<HistoryState>()) {}
// Defaulted here and not in the header, because unique_ptr needs the complete HistoryState to
// delete it and the header only declares that type.
History::~History() = default;
// Copies the whole state, so the two histories then change independently. The source must not be
// moved-from, as its pointer would be null.
History::History(const History& other) : state_(std::make_unique<HistoryState>(*other.state_)) {}
History& History::operator=(const History& other) {
  // The copy is made before the old state is released, so if copying throws, this history keeps
  // what it had.
  if (this != &other) state_ = std::make_unique<HistoryState>(*other.state_);
  return *this;
}
// Only the pointer changes hands. The source is left with null, which the forwarding methods would
// dereference.
History::History(History&& other) noexcept = default;
History& History::operator=(History&& other) noexcept = default;

UpdateResult History::update(std::uint64_t now_millis, const HostSnapshot& host,
                             std::span<EntitySnapshot> entities,
                             std::span<const EntityProcesses> processes) {
  return state_->update(now_millis, host, entities, processes);
}

void History::push_event(std::uint64_t timestamp_millis, TimelineCategory category,
                         TimelineSeverity severity, std::optional<std::string> entity_id,
                         std::string title, std::string detail) {
  state_->push_event(timestamp_millis, category, severity, std::move(entity_id), std::move(title),
                     std::move(detail));
}

void History::record_regression(std::uint64_t timestamp_millis, std::string_view bundle,
                                std::string_view kind, TimelineSeverity severity, std::string title,
                                std::string detail) {
  state_->record_regression(timestamp_millis, bundle, kind, severity, std::move(title),
                            std::move(detail));
}

// Refers into the owned state: later updates and pushes change what the caller sees, and assigning
// another history destroys the deque behind the reference.
const std::deque<TimelineEvent>& History::timeline() const {
  return state_->timeline;
}

std::span<const halvern_model::AlertThreshold> History::alert_thresholds() const {
  return state_->alert_thresholds;
}

// The names have static storage, so the span stays valid without any History object.
std::span<const std::string_view> History::step_names() {
  return kStepNames;
}

namespace detail {

UpdateResult HistoryState::update(std::uint64_t now_millis, const HostSnapshot& host,
                                  std::span<EntitySnapshot> entities,
                                  std::span<const EntityProcesses> processes) {
  // A clock that stands still or steps back would give a zero or wrapped interval.
  const std::uint64_t interval = last_update_millis && now_millis > *last_update_millis
                                     ? now_millis - *last_update_millis
                                     : kNominalIntervalMillis;
  // Stored even when the clock stepped back, so the next interval counts from the new time. With
  // ticks at 10,000, 9,000 and 11,500 ms, the second uses the nominal 2,000 and the third gets
  // 2,500.
  last_update_millis = now_millis;
  Tick tick{now_millis, interval, host, entities, processes, {}, std::nullopt};

  // Every tick starts without change summaries; the first step that writes one wins.
  tick.entity_ids.reserve(entities.size());
  // Ids are added in entity order, so the same index finds an entity in both lists.
  for (auto& entity : entities) {
    entity.recent_change_summary.reset();
    tick.entity_ids.push_back(entity.entity_id);
  }

  for (const Step& step : kSteps) (this->*step.run)(tick);

  // Runs after the last step, so events pushed in this tick count too: 118 kept and 5 new make
  // 123, and the 3 oldest go before the timeline is published.
  apply_timeline_cap();
  UpdateResult result;
  result.timeline.assign(timeline.begin(), timeline.end());
  result.host_trend = host_trend.trend();
  result.thermal_forecast = std::move(tick.forecast);
  return result;
}

void HistoryState::push_event(std::uint64_t timestamp_millis, TimelineCategory category,
                              TimelineSeverity severity, std::optional<std::string> entity_id,
                              std::string title, std::string detail) {
  TimelineEvent event;
  // Not unique: two events of one entity (or two host events) in one tick share an id.
  event.id =
      fmt::format("{}:{}", entity_id ? std::string_view(*entity_id) : "system", timestamp_millis);
  event.timestamp_millis = timestamp_millis;
  event.category = category;
  event.severity = severity;
  // Moved only now, because the id above is formatted from this text.
  event.entity_id = std::move(entity_id);
  event.title = std::move(title);
  event.detail = std::move(detail);
  timeline.push_back(std::move(event));
}

// The entity id stays unset, so the bundle appears only inside the event's id.
void HistoryState::record_regression(std::uint64_t timestamp_millis, std::string_view bundle,
                                     std::string_view kind, TimelineSeverity severity,
                                     std::string title, std::string detail) {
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

// Oldest means first appended; timestamps are not compared.
void HistoryState::apply_timeline_cap() {
  while (timeline.size() > kTimelineCap) timeline.pop_front();
}

// Gives each distinct text a small number and returns the same number when the text comes again.
// Both tables store their own copy, so the caller's view need not outlive the call.
std::uint16_t HistoryState::intern_entity_id(std::string_view entity_id) {
  if (const auto it = interned_ids.find(entity_id); it != interned_ids.end()) return it->second;
  // After 65,536 distinct ids the counter wraps and a new text shares an older text's id;
  // only the co-presence counts depend on it.
  const std::uint16_t id = next_entity_id;
  next_entity_id = static_cast<std::uint16_t>(next_entity_id + 1);
  interned_ids.emplace(std::string(entity_id), id);
  // Grows the table just enough for the index: id 5 needs six slots. After a wrap the slot already
  // exists, and the newer text replaces the older one in it.
  if (interned_names.size() <= id) interned_names.resize(std::size_t{id} + 1);
  interned_names[id] = std::string(entity_id);
  return id;
}

}  // namespace detail

// Only titles are compared, so the same title with a different detail is dropped and the first
// detail stays.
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
  // The new entry is last, so on a full list it is the one cut off and the earlier four survive.
  if (recs.size() > kRecommendationLimit) recs.resize(kRecommendationLimit);
}

}  // namespace halvern_history
