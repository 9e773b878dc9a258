// halvern/collector/readers/memory.h
//
// Whole-machine memory: /proc/meminfo for physical memory and swap, zswap's pool
// (also in meminfo) and each zram device's mm_stat for compressed memory.
//
//   auto memory = read_host_memory(sources.files);   // zeros where nothing is readable
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "halvern/platform/file_reader.h"

namespace halvern_collector::readers {

// The /proc/meminfo lines used here, in bytes (the file gives kB); none when the
// kernel does not print the line.
struct Meminfo {
  std::optional<std::uint64_t> mem_total;
  std::optional<std::uint64_t> mem_available;
  std::optional<std::uint64_t> swap_total;
  std::optional<std::uint64_t> swap_free;
  std::optional<std::uint64_t> zswap;  // compressed pool size (kernels from 5.19)
  friend bool operator==(const Meminfo&, const Meminfo&) = default;
};

[[nodiscard]] Meminfo parse_meminfo(std::string_view text);

// The third column of /sys/block/zram<N>/mm_stat: memory the device's compressed
// pages take. None when garbled.
[[nodiscard]] std::optional<std::uint64_t> parse_zram_mm_stat_used(std::string_view text);

struct HostMemory {
  std::uint64_t total_bytes = 0;
  std::uint64_t used_bytes = 0;  // total minus available
  std::uint64_t swap_total_bytes = 0;
  std::uint64_t swap_free_bytes = 0;
  std::uint64_t compressed_bytes = 0;  // zswap pool plus every zram device's pool
  friend bool operator==(const HostMemory&, const HostMemory&) = default;
};

// One read of meminfo and the zram devices; a missing line or file counts as 0.
[[nodiscard]] HostMemory read_host_memory(const halvern_platform::FileReader& files);

}  // namespace halvern_collector::readers
