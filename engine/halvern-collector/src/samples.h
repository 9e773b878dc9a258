// What the collector carries from one tick to the next for each process and
// interface. Private to the component.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvern_collector {

// The counters of one process as last read, kept from tick to tick.
struct ProcessCounterSample {
  std::uint64_t start_time_millis = 0;
  std::uint64_t wakeups_total = 0;    // voluntary context switches, all threads
  std::uint64_t energy_total_nj = 0;  // no source on Linux: 0
  std::uint64_t memory_physical_footprint_bytes = 0;
  std::uint64_t disk_read_total = 0;
  std::uint64_t disk_write_total = 0;
  double energy_nj_per_s = 0;
  float wakeups_per_second = 0;
  std::uint32_t thread_count = 0;
  // Monotonic time of the reading the totals come from (carried while they are).
  std::int64_t counters_read_at_ns = 0;
  // The totals come from a reading, not from the 0 a failed first read leaves; a rate
  // needs such a reading on both ends.
  bool has_reading = false;
};

// Who a process is; reused while its pid and start time stay the same.
struct ProcessIdentitySample {
  std::string name = {};
  std::vector<std::string> args = {};
  std::optional<std::string> executable_path = {};
  std::optional<std::string> user = {};
  std::uint64_t start_time_millis = 0;
};

struct NetworkInterfaceIdentitySample {
  std::string name = {};
  std::string mac_address = {};  // "" when the hardware address is all zeros
  bool is_up = false;            // holds at least one IP address
  friend bool operator==(const NetworkInterfaceIdentitySample&,
                         const NetworkInterfaceIdentitySample&) = default;
};

}  // namespace halvern_collector
