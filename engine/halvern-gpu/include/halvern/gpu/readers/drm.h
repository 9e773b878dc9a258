// halvern/gpu/readers/drm.h
//
// DRM cards in sysfs (/sys/class/drm/cardN, Documentation/gpu/amdgpu/driver-misc.rst
// for the amdgpu files): the card's device directory tells the driver and the bus
// address, and amdgpu publishes gpu_busy_percent, mem_info_vram_{used,total} and
// mem_info_gtt_used in bytes. The card's hwmon chip (device/hwmon/hwmonN) gives its
// temperature.
//
//   auto cards = read_drm_cards(halvern_platform::FileReader());
//   for (const auto& card : cards) total = std::max(total, card_memory_bytes(card).value_or(0));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/platform/file_reader.h"

namespace halvern_gpu::readers {

struct DrmCard {
  std::string name;    // "card0"
  std::string driver;  // "amdgpu", "i915", "xe", "panfrost"; empty when unknown
  // The bus address of the device: "0000:03:00.0" for PCI (the drm-pdev of fdinfo),
  // the platform device's name otherwise; empty when unknown.
  std::string device;
  std::optional<std::uint64_t> busy_percent;
  std::optional<std::uint64_t> vram_used_bytes;
  std::optional<std::uint64_t> vram_total_bytes;
  std::optional<std::uint64_t> gtt_used_bytes;
  std::optional<std::int64_t> temperature_millicelsius;  // "edge", else the first channel
  friend bool operator==(const DrmCard&, const DrmCard&) = default;
};

// Cards of /sys/class/drm in numeric order, connectors and render nodes aside, and
// without the cards of display-only drivers (see is_display_only_driver). A missing
// class gives an empty list.
[[nodiscard]] std::vector<DrmCard> read_drm_cards(const halvern_platform::FileReader& files);

// Drivers of display controllers that have nothing to measure: firmware framebuffers
// (simpledrm, efidrm, ofdrm), emulated VM displays (bochs, cirrus) and the BMC
// displays of servers (ast, mgag200).
[[nodiscard]] bool is_display_only_driver(std::string_view driver);

// A sysfs number: an unsigned decimal with an optional leading "+", up to the first
// NUL; none for an empty text, a lone sign, any other character ("12.5", "-3") or a
// value beyond 64 bits.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// Integrated GPUs have a small VRAM carve-out and keep most of their buffers in
// system memory mapped through the GTT; discrete cards have gigabytes of their own.
inline constexpr std::uint64_t kIntegratedVramLimitBytes = std::uint64_t{2} << 30;

// Whether the card counts as integrated: its VRAM total is known and at most
// kIntegratedVramLimitBytes.
[[nodiscard]] bool is_integrated(const DrmCard& card);

// Memory in use on the card: VRAM used, plus GTT used on integrated parts; none when
// the card publishes no VRAM figure.
[[nodiscard]] std::optional<std::uint64_t> card_memory_bytes(const DrmCard& card);

}  // namespace halvern_gpu::readers
