/*
 * Turns raw monitor values into display text: the byte formatters are static locals handed out by
 * reference, hostGPUSummary builds on the megabyte and gigabyte one, and ageLabel works on plain
 * integers alone.
 */
#include "halvern/ui/monitorformatters/monitor_formatters.h"

#include "halvern/ui/format/fixed_number.h"

namespace halvern_ui {

const ByteCountFormatter& MonitorByteFormatters::binary() {
  static const ByteCountFormatter formatter{ByteUnit::megabytes, ByteUnit::gigabytes};
  return formatter;
}

const ByteCountFormatter& MonitorByteFormatters::rate() {
  static const ByteCountFormatter formatter{ByteUnit::bytes, ByteUnit::kilobytes, ByteUnit::megabytes,
                                            ByteUnit::gigabytes};
  return formatter;
}

std::string hostGPUSummary(const halvern_bindings::HostSnapshot& host) {
  const std::string memory = MonitorByteFormatters::binary().format(host.gpu_memory_bytes) + " GPU memory";
  // A NaN load fails the comparison and so reads as no neural-engine activity.
  if (host.ane_percent > 0) return "NPU " + formatFixed(host.ane_percent, 1) + "% · " + memory;
  if (host.gpu_memory_bytes == 0) return "render/compute activity";
  return memory;
}

std::string ageLabel(std::uint64_t startMillis, std::uint64_t nowMillis) {
  // Both checks come before the subtraction, which is unsigned and would wrap to a huge age for a
  // start after now.
  if (startMillis == 0 || startMillis > nowMillis) return "n/a";
  const std::uint64_t elapsed = nowMillis - startMillis;
  // Each limit is one millisecond short of the next unit: 59'999 gives "59s", 60'000 gives "1m"
  // and 3'600'000 gives "1h".
  if (elapsed <= 59'999) return std::to_string(elapsed / 1000) + "s";
  if (elapsed <= 3'599'999) return std::to_string(elapsed / 60'000) + "m";
  if (elapsed <= 86'399'999) return std::to_string(elapsed / 3'600'000) + "h";
  return std::to_string(elapsed / 86'400'000) + "d";
}

}  // namespace halvern_ui
