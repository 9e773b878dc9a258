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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// What one update publishes with the snapshot.
struct UpdateResult {
  std::vector<halvern_model::TimelineEvent> timeline;  // oldest first
  halvern_model::HostTrend host_trend;
  std::optional<halvern_model::ThermalForecast> thermal_forecast;
};

// The alert levels a new history starts with.
[[nodiscard]] std::vector<halvern_model::AlertThreshold> default_alert_thresholds();

namespace detail {
struct HistoryState;
struct HistoryAccess;
}  // namespace detail

class History {
 public:
  History();
  ~History();
  History(const History& other);
  History& operator=(const History& other);
  // A moved-from history may only be assigned to or destroyed.
  History(History&& other) noexcept;
  History& operator=(History&& other) noexcept;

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

  // The events kept so far, oldest first.
  [[nodiscard]] const std::deque<halvern_model::TimelineEvent>& timeline() const;
  // The alert levels the sensor alerts compare against.
  [[nodiscard]] std::span<const halvern_model::AlertThreshold> alert_thresholds() const;

  // The steps of one update, in the order update runs them.
  [[nodiscard]] static std::span<const std::string_view> step_names();

 private:
  friend struct detail::HistoryAccess;
  std::unique_ptr<detail::HistoryState> state_;
};

// Adds a suggested recommendation unless one with the same title is present; a list
// already at kRecommendationLimit stays as it is.
void push_recommendation(halvern_model::EntitySnapshot& entity, std::string title,
                         std::string detail);

}  // namespace halvern_history
