// /proc/net/dev: per-interface counters of the reading process's network namespace
// (proc(5), "/proc/net/dev"), 64 bits wide. Two header lines, then
// "  name: rx_bytes rx_packets ... (8 receive columns) tx_bytes ...".
#include "halvern/collector/readers/network.h"
#include "text.h"

namespace halvern_collector::readers {

// A line that cannot be parsed is skipped on its own, so the interfaces around it are still
// returned, in file order.
std::vector<InterfaceCounters> parse_proc_net_dev(std::string_view text) {
  std::vector<InterfaceCounters> interfaces;
  std::size_t line_number = 0;
  detail::for_each_line(text, [&](std::string_view line) {
    if (++line_number <= 2) return;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = detail::trim(line.substr(0, colon));
    if (name.empty()) return;
    // Cutting at the colon first matters because a wide counter may touch it, as in "eth0:123".
    std::string_view rest = line.substr(colon + 1);
    // Columns 1 (receive bytes) and 9 (transmit bytes).
    std::optional<std::uint64_t> column[10];
    // n counts the columns stored so far. Slot 0 stays unused, so the indexes match the one-based
    // column numbers.
    std::size_t n = 0;
    while (n < 9) {
      while (!rest.empty() && detail::is_space(rest.front())) rest.remove_prefix(1);
      if (rest.empty()) break;
      std::size_t end = 0;
      while (end < rest.size() && !detail::is_space(rest[end])) ++end;
      column[++n] = detail::parse_number<std::uint64_t>(rest.substr(0, end));
      rest.remove_prefix(end);
    }
    // Only columns 1 and 9 must be numbers; a bad value in columns 2 to 8 does no harm.
    if (n < 9 || !column[1] || !column[9]) return;
    interfaces.push_back({std::string(name), *column[1], *column[9]});
  });
  return interfaces;
}

std::string format_hardware_address(const std::vector<std::uint8_t>& bytes) {
  // An empty or all-zero address gives an empty string; {0x0a, 0x1b} gives "0a:1b".
  bool any = false;
  for (std::uint8_t b : bytes) any = any || b != 0;
  if (!any) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text.push_back(':');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0xF]);
  }
  return text;
}

std::vector<InterfaceCounters> SystemInterfaceSource::counters() {
  const auto text = files_.read_file("/proc/net/dev");
  // An unreadable file looks the same to the caller as a host without interfaces.
  if (!text) return {};
  return parse_proc_net_dev(*text);
}

}  // namespace halvern_collector::readers
