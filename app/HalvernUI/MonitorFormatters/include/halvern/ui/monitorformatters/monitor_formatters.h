// halvern/ui/monitorformatters/monitor_formatters.h
//
// The monitor's display texts for raw values: the two shared byte-count formatters
// (sizes and per-second amounts), the host's GPU summary line and the compact age label.
//
//   halvern_ui::MonitorByteFormatters::binary().format(bytes);        // "3.5 MB"
//   halvern_ui::MonitorByteFormatters::rate().format(1536) + "/s";    // "2 KB/s"
//   halvern_ui::ageLabel(startMillis, nowMillis);                     // "42s", "3h"
#pragma once

#include <cstdint>
#include <string>

#include "halvern/bindings/records.h"
#include "halvern/ui/byteformat/byte_count_formatter.h"

namespace halvern_ui {

// The monitor's shared formatters, each made once on first use (thread-safe).
struct MonitorByteFormatters {
  // Memory sizes: MB and GB.
  [[nodiscard]] static const ByteCountFormatter& binary();
  // Rates: bytes to GB; callers append "/s".
  [[nodiscard]] static const ByteCountFormatter& rate();
};

// "ANE 12.5% · 1.2 GB GPU memory", "render/compute activity" or "1.2 GB GPU memory".
// The GPU load itself is never part of it; a neural-engine load that is not a number
// counts as none.
[[nodiscard]] std::string hostGPUSummary(const halvern_bindings::HostSnapshot& host);

// "n/a" for a start of 0 or one after now; else whole seconds, minutes, hours or days
// ("42s", "3m", "5h", "2d"), truncated.
[[nodiscard]] std::string ageLabel(std::uint64_t startMillis, std::uint64_t nowMillis);

}  // namespace halvern_ui
