// /proc/meminfo (proc(5), "/proc/meminfo") and /sys/block/zram<N>/mm_stat
// (Documentation/admin-guide/blockdev/zram.rst). Both shared by the whole machine.
#include <array>

#include "halvern/collector/readers/memory.h"
#include "text.h"

namespace halvern_collector::readers {

namespace {

struct MeminfoKey {
  std::string_view key;
  std::optional<std::uint64_t> Meminfo::*member;
};

const std::array<MeminfoKey, 5> kMeminfoKeys = {{
    {"MemTotal", &Meminfo::mem_total},
    {"MemAvailable", &Meminfo::mem_available},
    {"SwapTotal", &Meminfo::swap_total},
    {"SwapFree", &Meminfo::swap_free},
    {"Zswap", &Meminfo::zswap},
}};

}  // namespace

// Keys are compared whole, so SwapCached does not pass for a swap total. The kB of this file are
// units of 1024 bytes: "MemTotal: 16000000 kB" becomes 16384000000. A line that is missing or does
// not parse leaves its field unset.
Meminfo parse_meminfo(std::string_view text) {
  Meminfo info;
  detail::for_each_line(text, [&](std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = line.substr(0, colon);
    for (const MeminfoKey& entry : kMeminfoKeys) {
      if (entry.key != key) continue;
      std::string_view value = detail::trim(line.substr(colon + 1));
      if (value.ends_with(" kB")) value.remove_suffix(3);
      if (const auto kb = detail::parse_number<std::uint64_t>(value)) {
        info.*entry.member = detail::saturating_mul(*kb, 1024);
      }
      return;
    }
  });
  return info;
}

// Counts columns separated by any run of whitespace and parses only the third: "4096 1200 8192 0"
// gives 8192. Text with fewer than three columns gives nullopt.
std::optional<std::uint64_t> parse_zram_mm_stat_used(std::string_view text) {
  // orig_data_size compr_data_size mem_used_total mem_limit ...
  std::size_t column = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && detail::is_space(text[i])) ++i;
    if (i >= text.size()) break;
    std::size_t end = i;
    while (end < text.size() && !detail::is_space(text[end])) ++end;
    if (++column == 3) return detail::parse_number<std::uint64_t>(text.substr(i, end - i));
    i = end;
  }
  return std::nullopt;
}

HostMemory read_host_memory(const halvern_platform::FileReader& files) {
  HostMemory memory;
  std::uint64_t compressed = 0;
  if (const auto text = files.read_file("/proc/meminfo")) {
    const Meminfo info = parse_meminfo(*text);
    memory.total_bytes = info.mem_total.value_or(0);
    // Without MemAvailable all memory counts as available, so used comes out as 0 and not as the
    // total. Swap is handled the same way below: without SwapFree it all counts as free.
    const std::uint64_t available = info.mem_available.value_or(memory.total_bytes);
    memory.used_bytes = memory.total_bytes > available ? memory.total_bytes - available : 0;
    memory.swap_total_bytes = info.swap_total.value_or(0);
    memory.swap_free_bytes = info.swap_free.value_or(memory.swap_total_bytes);
    compressed = info.zswap.value_or(0);
  }
  // The memory held by each zram device is added to the zswap figure. This runs even if
  // /proc/meminfo could not be read, and a device whose mm_stat is missing or does not parse adds
  // nothing.
  if (const auto devices = files.list_directory("/sys/block")) {
    for (const std::string& device : *devices) {
      if (!device.starts_with("zram")) continue;
      if (const auto stat = files.read_file("/sys/block/" + device + "/mm_stat")) {
        compressed = detail::saturating_add(compressed, parse_zram_mm_stat_used(*stat).value_or(0));
      }
    }
  }
  memory.compressed_bytes = compressed;
  return memory;
}

}  // namespace halvern_collector::readers
