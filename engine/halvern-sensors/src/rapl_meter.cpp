// Energy counters to watts.
#include <algorithm>
#include <tuple>

#include "halvern/sensors/readers/rapl.h"
#include "halvern/sensors/sensors.h"
#include "text.h"

namespace halvern_sensors::readers {

namespace {

// Output order of the zones, as the readings of the whole system come first.
int zone_rank(std::string_view name) {
  if (name == "psys") return 0;
  if (name.starts_with("package-")) return 1;
  if (name == "uncore") return 2;
  if (name == "core") return 3;
  if (name == "dram") return 4;
  return 5;
}

}  // namespace

std::string rapl_label(std::string_view name) {
  if (name == "psys") return "System Total";
  if (name == "package-0") return "CPU Package";
  if (const auto n = detail::numbered(name, "package-")) return "CPU Package " + std::to_string(*n);
  // On Intel the uncore domain is the integrated graphics.
  if (name == "uncore") return "GPU Package";
  if (name == "core") return "CPU Cores";
  if (name == "dram") return "DRAM";
  return std::string(name);
}

std::optional<std::uint64_t> energy_used_uj(std::uint64_t previous, std::uint64_t current,
                                            std::optional<std::uint64_t> range) {
  if (current >= previous) return current - previous;
  // The counter runs from 0 to range and then starts again at 0.
  if (!range || previous > *range) return std::nullopt;
  // current < previous <= range, so the sum stays below range.
  return (*range - previous) + current;
}

std::vector<halvern_model::PowerReading> RaplMeter::update(std::span<const RaplZone> zones,
                                                           std::chrono::nanoseconds now) {
  std::vector<std::tuple<int, std::string_view, halvern_model::PowerReading>> ranked;
  const bool has_interval = previous_time_ && now > *previous_time_;
  for (const auto& zone : zones) {
    if (!has_interval) break;
    const auto previous = previous_uj_.find(zone.id);
    if (previous == previous_uj_.end()) continue;
    const auto used = energy_used_uj(previous->second, zone.energy_uj, zone.max_energy_range_uj);
    if (!used) continue;
    // µJ per ns times 1e3 is J per s.
    const double watts =
        static_cast<double>(*used) * 1e3 / static_cast<double>((now - *previous_time_).count());
    if (!plausible_power_value(watts)) continue;
    ranked.emplace_back(
        zone_rank(zone.name), zone.id,
        halvern_model::PowerReading{rapl_label(zone.name), static_cast<float>(watts),
                                    halvern_model::PowerUnit::Watts});
  }
  // Zones arrive in id order, so a stable sort by rank keeps that order within a rank.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  std::vector<halvern_model::PowerReading> readings;
  readings.reserve(ranked.size());
  for (auto& entry : ranked) readings.push_back(std::move(std::get<2>(entry)));
  detail::make_labels_unique(readings);

  previous_uj_.clear();
  for (const auto& zone : zones) previous_uj_.emplace(zone.id, zone.energy_uj);
  previous_time_ = now;
  return readings;
}

}  // namespace halvern_sensors::readers
