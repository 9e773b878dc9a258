// Number parsing and memory figures of DRM cards.
#include <algorithm>
#include <charconv>

#include "halvern/gpu/readers/drm.h"

namespace halvern_gpu::readers {

namespace {

// Names are compared whole, so each spelling of a driver needs its own entry. read_drm_cards drops
// a listed card before reading any of its figures; an empty, unknown driver matches nothing and
// the card stays.
constexpr std::string_view kDisplayOnlyDrivers[] = {
    "simple-framebuffer",
    "simpledrm",
    "efidrm",
    "vesadrm",
    "ofdrm",  // firmware framebuffers
    "bochs-drm",
    "bochs",
    "cirrus",
    "cirrus-qemu",
    "vkms",  // emulated displays
    "hyperv_drm",
    "vboxvideo",  // VM displays
    "ast",
    "mgag200",  // server BMC displays
    "udl",
    "gud",  // USB displays
};

}  // namespace

bool is_display_only_driver(std::string_view driver) {
  return std::find(std::begin(kDisplayOnlyDrivers), std::end(kDisplayOnlyDrivers), driver) !=
         std::end(kDisplayOnlyDrivers);
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // Cut first, because the check at the end demands that the digits reach the end of the text.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    text = text.substr(0, nul);
  }
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit without an error: "12.5" gives 12 with end at the dot,
  // so the position has to be checked too. The error covers overflow.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_integrated(const DrmCard& card) {
  return card.vram_total_bytes && *card.vram_total_bytes <= kIntegratedVramLimitBytes;
}

std::optional<std::uint64_t> card_memory_bytes(const DrmCard& card) {
  if (!card.vram_used_bytes) return std::nullopt;
  std::uint64_t bytes = *card.vram_used_bytes;
  if (is_integrated(card) && card.gtt_used_bytes) {
    // Tests for overflow before adding, as the unsigned sum would wrap to a small figure. With a
    // 512 MiB total, 400 MiB of VRAM and 1200 MiB of GTT in use give 1600 MiB.
    bytes = *card.gtt_used_bytes > UINT64_MAX - bytes ? UINT64_MAX : bytes + *card.gtt_used_bytes;
  }
  return bytes;
}

}  // namespace halvern_gpu::readers
