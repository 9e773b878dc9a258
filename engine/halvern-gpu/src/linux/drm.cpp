// /sys/class/drm/cardN, one per GPU or display controller, shared by the whole
// machine. cardN/device links to the bus device (its name is the PCI address) and
// device/driver to the driver; amdgpu adds gpu_busy_percent and mem_info_* there
// (Documentation/gpu/amdgpu/driver-misc.rst), and hwmon-capable drivers a
// device/hwmon/hwmonN chip (Documentation/hwmon/sysfs-interface.rst).
#include <algorithm>
#include <utility>

#include "halvern/gpu/readers/drm.h"
#include "halvern/platform/sysfs_hwmon.h"
#include "text.h"

namespace halvern_gpu::readers {

namespace {

std::optional<std::uint64_t> unsigned_at(const halvern_platform::FileReader& files,
                                         const std::string& path) {
  const auto text = files.read_value(path);
  if (!text) return std::nullopt;
  return parse_unsigned(detail::trim(*text));
}

// The "edge" channel of the card's hwmon chip (amdgpu also has junction and memory,
// which run hotter), else its lowest-numbered readable temperature.
std::optional<std::int64_t> card_temperature(const halvern_platform::FileReader& files,
                                             const std::string& device) {
  for (const auto& chip : halvern_platform::read_hwmon_chips(
           files, device + "/hwmon", {halvern_platform::HwmonChannelKind::Temperature})) {
    std::optional<std::int64_t> first;
    for (const auto& channel : chip.channels) {
      if (!channel.input) continue;
      if (channel.label == "edge") return channel.input;
      if (!first) first = channel.input;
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

}  // namespace halvern_gpu::readers
