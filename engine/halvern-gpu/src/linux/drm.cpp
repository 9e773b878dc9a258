// /sys/class/drm/cardN, one per GPU or display controller, shared by the whole
// machine. cardN/device links to the bus device (its name is the PCI address) and
// device/driver to the driver; amdgpu adds gpu_busy_percent and mem_info_* there
// (Documentation/gpu/amdgpu/driver-misc.rst), and hwmon-capable drivers a
// device/hwmon/hwmonN chip (Documentation/hwmon/sysfs-interface.rst).
#include <algorithm>
#include <utility>

#include "halvern/gpu/platform/drm.h"
#include "text.h"

namespace halvern_gpu::platform {

namespace {

std::optional<std::uint64_t> unsigned_at(const halvern_platform::FileReader& files,
                                         const std::string& path) {
  const auto text = files.read_value(path);
  if (!text) return std::nullopt;
  return parse_unsigned(detail::trim(*text));
}

std::optional<std::int64_t> signed_at(const halvern_platform::FileReader& files,
                                      const std::string& path) {
  const auto text = files.read_value(path);
  if (!text) return std::nullopt;
  std::string_view digits = detail::trim(*text);
  const bool negative = digits.starts_with('-');
  if (negative) digits.remove_prefix(1);
  const auto magnitude = parse_unsigned(digits);
  if (!magnitude || *magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  const auto value = static_cast<std::int64_t>(*magnitude);
  return negative ? -value : value;
}

// The "edge" channel of the card's hwmon chip (amdgpu also has junction and memory,
// which run hotter), else its lowest-numbered readable temperature.
std::optional<std::int64_t> card_temperature(const halvern_platform::FileReader& files,
                                             const std::string& device) {
  const std::string hwmon = device + "/hwmon";
  std::vector<std::pair<std::uint32_t, std::string>> chips;
  for (const auto& entry : files.list_directory(hwmon).value_or(std::vector<std::string>{})) {
    if (const auto n = detail::numbered(entry, "hwmon")) chips.emplace_back(*n, entry);
  }
  std::sort(chips.begin(), chips.end());
  for (const auto& [number, chip] : chips) {
    const std::string base = hwmon + "/" + chip + "/";
    std::vector<std::uint32_t> channels;
    for (const auto& file : files.list_directory(base).value_or(std::vector<std::string>{})) {
      if (!file.starts_with("temp") || !file.ends_with("_input")) continue;
      if (const auto n = detail::numbered(file.substr(0, file.size() - 6), "temp")) {
        channels.push_back(*n);
      }
    }
    std::sort(channels.begin(), channels.end());
    std::optional<std::int64_t> first;
    for (const std::uint32_t n : channels) {
      const std::string stem = base + "temp" + std::to_string(n);
      const auto value = signed_at(files, stem + "_input");
      if (!value) continue;
      if (files.read_value(stem + "_label").value_or("") == "edge") return value;
      if (!first) first = value;
    }
    if (first) return first;
  }
  return std::nullopt;
}

}  // namespace

std::vector<DrmCard> read_drm_cards(const halvern_platform::FileReader& files) {
  std::vector<std::pair<std::uint32_t, std::string>> entries;
  for (const auto& entry :
       files.list_directory("/sys/class/drm").value_or(std::vector<std::string>{})) {
    if (const auto n = detail::numbered(entry, "card")) entries.emplace_back(*n, entry);
  }
  std::sort(entries.begin(), entries.end());

  std::vector<DrmCard> cards;
  for (const auto& [number, entry] : entries) {
    const std::string device = "/sys/class/drm/" + entry + "/device";
    if (!files.is_directory(device)) continue;
    DrmCard card;
    card.name = entry;
    if (const auto link = files.read_link(device + "/driver")) {
      card.driver = std::string(detail::basename(*link));
    }
    if (is_display_only_driver(card.driver)) continue;
    if (const auto link = files.read_link(device)) {
      card.device = std::string(detail::basename(*link));
    }
    card.busy_percent = unsigned_at(files, device + "/gpu_busy_percent");
    card.vram_used_bytes = unsigned_at(files, device + "/mem_info_vram_used");
    card.vram_total_bytes = unsigned_at(files, device + "/mem_info_vram_total");
    card.gtt_used_bytes = unsigned_at(files, device + "/mem_info_gtt_used");
    card.temperature_millicelsius = card_temperature(files, device);
    cards.push_back(std::move(card));
  }
  return cards;
}

}  // namespace halvern_gpu::platform
