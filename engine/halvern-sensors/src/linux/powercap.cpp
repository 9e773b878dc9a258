// /sys/class/powercap/intel-rapl:P[:S]/{name,energy_uj,max_energy_range_uj}, shared by
// the whole machine (Documentation/power/powercap/powercap.rst). Zones of all levels
// are listed flat in the class directory; energy_uj is usually readable by root only.
#include <algorithm>

#include "halvern/platform/utf8.h"
#include "halvern/sensors/readers/rapl.h"
#include "text.h"

namespace halvern_sensors::readers {

namespace {

// The numbers of "intel-rapl:0:1" after prefix ({0, 1}), or none for other names.
std::optional<std::vector<std::uint32_t>> zone_path(std::string_view entry,
                                                    std::string_view prefix) {
  if (!entry.starts_with(prefix)) return std::nullopt;
  entry.remove_prefix(prefix.size());
  std::vector<std::uint32_t> path;
  for (;;) {
    // On the last round find gives npos, so substr takes all that is left: "0:1" yields 0, then 1,
    // and returns {0, 1}.
    const std::size_t colon = entry.find(':');
    const auto n = detail::numbered(entry.substr(0, colon), "");
    // One part that is not a number rejects the whole name, so other entries of the class
    // directory never become zones.
    if (!n) return std::nullopt;
    path.push_back(*n);
    if (colon == std::string_view::npos) return path;
    entry.remove_prefix(colon + 1);
  }
}

std::vector<RaplZone> read_zones(const halvern_platform::FileReader& files,
                                 const std::vector<std::string>& entries, std::string_view prefix) {
  std::vector<std::pair<std::vector<std::uint32_t>, std::string>> ordered;
  for (const auto& entry : entries) {
    if (auto path = zone_path(entry, prefix)) ordered.emplace_back(std::move(*path), entry);
  }
  // Paths compare number by number, a parent before its children: {0}, {0, 1}, {2}, {10}. Sorting
  // the names as text would put 10 before 2. RaplMeter::update relies on this order, because its
  // stable sort only ranks by zone name.
  std::sort(ordered.begin(), ordered.end());

  std::vector<RaplZone> zones;
  for (const auto& [path, entry] : ordered) {
    const std::string base = "/sys/class/powercap/" + entry;
    const auto energy = files.read_value(base + "/energy_uj");
    // Without a counter there is nothing to measure, so the zone is dropped. A missing name or
    // range keeps it: the name becomes empty, and energy_used_uj gives none only when the counter
    // goes back.
    if (!energy) continue;
    const auto uj = detail::parse_number<std::uint64_t>(*energy);
    if (!uj) continue;
    RaplZone zone;
    zone.id = entry;
    zone.name =
        halvern_platform::repair_utf8(detail::trim(files.read_value(base + "/name").value_or("")));
    zone.energy_uj = *uj;
    if (const auto range = files.read_value(base + "/max_energy_range_uj")) {
      zone.max_energy_range_uj = detail::parse_number<std::uint64_t>(*range);
    }
    zones.push_back(std::move(zone));
  }
  return zones;
}

}  // namespace

std::vector<RaplZone> read_rapl_zones(const halvern_platform::FileReader& files) {
  const auto entries =
      files.list_directory("/sys/class/powercap").value_or(std::vector<std::string>{});
  auto zones = read_zones(files, entries, "intel-rapl:");
  // The choice depends on readable counters, not on directory names: "intel-rapl:" entries whose
  // energy_uj cannot be read also lead here. The colon in the first prefix keeps
  // "intel-rapl-mmio:0" out of the first pass.
  if (zones.empty()) zones = read_zones(files, entries, "intel-rapl-mmio:");
  return zones;
}

}  // namespace halvern_sensors::readers
