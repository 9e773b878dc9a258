// halvern/collector/raw.h
//
// What one collector tick produces: the raw host sample and one raw sample per
// process. Identity resolution and entity building read these; the engine's tick
// turns the host sample into the published HostSnapshot.
//
//   halvern_collector::Collector collector;
//   RawSnapshot raw = collector.collect();
//   auto by_pid = halvern_collector::index_processes(raw.processes);  // pid -> sample
//
// Rates are per second of measured time; byte figures are bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halvern/model/host_health.h"
#include "halvern/model/host_readings.h"

namespace halvern_collector {

// One process in one tick.
struct RawProcessSample {
  std::string name = {};                              // invalid UTF-8 replaced by U+FFFD
  std::vector<std::string> args = {};                 // argument 0 first, as name; secrets masked
  std::optional<std::string> executable_path = {};    // none when unknown or empty
  std::optional<std::string> cwd = {};                // working directory, when known
  std::optional<std::string> user = {};               // user name of the real user id
  std::optional<std::uint32_t> parent_pid = {};       // none for the root of the tree
  std::uint64_t start_time_millis = 0;                // since the epoch, in clock-tick steps
  std::uint64_t memory_bytes = 0;                     // resident
  std::uint64_t memory_physical_footprint_bytes = 0;  // anonymous + shared memory + swap
  std::uint64_t disk_read_bytes = 0;                  // since the previous tick; 0 when new
  std::uint64_t disk_write_bytes = 0;                 // since the previous tick; 0 when new
  double energy_nj_per_s = 0;                         // 0 where the platform reports no energy
  std::uint32_t pid = 0;
  float cpu_percent = 0;         // percent of one core, may exceed 100
  float wakeups_per_second = 0;  // voluntary context switches, all threads
  std::uint32_t thread_count = 0;
  friend bool operator==(const RawProcessSample&, const RawProcessSample&) = default;
};

// The host in one tick.
struct RawHostSample {
  std::optional<halvern_model::BootSessionSnapshot> boot_session = {};  // no previous_shutdown
  std::vector<halvern_model::NetworkInterfaceSnapshot> network_interfaces = {};  // name order
  std::vector<halvern_model::DiskHealthSnapshot> disks = {};
  std::vector<halvern_model::BluetoothDeviceBattery> bluetooth_devices = {};
  std::vector<halvern_model::CoreLoad> per_core_cpu = {};  // core order
  std::uint64_t memory_used_bytes = 0;
  std::uint64_t memory_total_bytes = 0;
  std::uint64_t swap_used_bytes = 0;
  std::uint64_t compressed_memory_bytes = 0;
  std::uint64_t disk_read_bps = 0;
  std::uint64_t disk_write_bps = 0;
  std::uint64_t network_receive_bps = 0;
  std::uint64_t network_send_bps = 0;
  std::optional<halvern_model::BatteryHealthSnapshot> battery_health = {};
  float cpu_percent = 0;         // whole machine, 0 to 100
  float wakeups_per_second = 0;  // sum over processes, the collector's own excluded
  std::optional<std::uint8_t> battery_charge_percent = {};
  bool on_battery = false;
  bool low_power_mode = false;
  halvern_model::ThermalState thermal_state = halvern_model::ThermalState::Nominal;
  friend bool operator==(const RawHostSample&, const RawHostSample&) = default;
};

// The result of one Collector::collect.
struct RawSnapshot {
  RawHostSample host = {};
  // Every sampled process except the collector's own, in no particular order.
  std::vector<RawProcessSample> processes = {};
  // The collector's own process, when it was sampled.
  std::optional<RawProcessSample> self_process = {};
  // Phase timings of the tick, in milliseconds.
  float host_refresh_millis = 0;
  float process_refresh_millis = 0;
  float environment_refresh_millis = 0;
  float process_sampling_millis = 0;
  float post_process_millis = 0;
  float storage_refresh_millis = 0;
  // Pids known after the process refresh.
  std::uint32_t process_refresh_pid_count = 0;
  // Of them, those whose stat and io were not read again since they had not run.
  std::uint32_t process_refresh_idle_count = 0;
  // The whole process table was enumerated this tick.
  bool discovery_scan = false;
  // Per-process counters were read this tick.
  bool sampled_rusage = false;
  // Memory figures were refreshed this tick.
  bool process_refresh_refreshed_memory = false;
  // Measured time since the previous tick's process refresh; 0 on the first tick.
  // The per-process disk byte counts cover this span: divide by it for a rate.
  float sample_interval_millis = 0;
  friend bool operator==(const RawSnapshot&, const RawSnapshot&) = default;
};

// Samples by pid, ascending. When two samples share a pid the later one in the span
// wins. The references point into the span, which must outlive the map.
[[nodiscard]] std::map<std::uint32_t, std::reference_wrapper<const RawProcessSample>>
index_processes(std::span<const RawProcessSample> samples);

}  // namespace halvern_collector
