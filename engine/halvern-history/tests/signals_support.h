// Small builders shared by the signal tests: hand-built entities and hosts, and a tick
// runner that returns only the events the tick wrote.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "halvern/history/history.h"
#include "history_state.h"

namespace signals_test {

inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

inline halvern_model::EntitySnapshot make_entity(const std::string& id, const std::string& name) {
  halvern_model::EntitySnapshot e;
  e.entity_id = id;
  e.display_name = name;
  return e;
}

// The events one update appended (the timeline cap never bites in these scenarios).
inline std::vector<halvern_model::TimelineEvent> run_tick(
    halvern_history::History& history, std::uint64_t now, const halvern_model::HostSnapshot& host,
    std::span<halvern_model::EntitySnapshot> entities,
    std::span<const halvern_history::EntityProcesses> processes = {}) {
  const std::size_t before = history.timeline().size();
  const auto result = history.update(now, host, entities, processes);
  return {result.timeline.begin() + static_cast<std::ptrdiff_t>(before), result.timeline.end()};
}

inline std::vector<std::string> titles(const std::vector<halvern_model::TimelineEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.title);
  return out;
}

}  // namespace signals_test
