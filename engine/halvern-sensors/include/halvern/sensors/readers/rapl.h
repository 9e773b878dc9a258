// halvern/sensors/readers/rapl.h
//
// RAPL energy counters of the powercap class (/sys/class/powercap/intel-rapl:P[:S]/
// {name,energy_uj,max_energy_range_uj}, Documentation/power/powercap/powercap.rst),
// on Intel and on AMD Zen. Each zone counts microjoules since some point and wraps to
// 0 after max_energy_range_uj; energy_uj is readable by root only on most kernels, so
// an unprivileged engine usually gets no zones at all.
//
// Power is the energy used between two reads divided by the time between them, so a
// RaplMeter keeps the last counters:
//
//   RaplMeter meter;
//   meter.update(read_rapl_zones(files), clock.monotonic());   // first read: no readings
//   auto watts = meter.update(read_rapl_zones(files), clock.monotonic());
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/model/host_readings.h"
#include "halvern/platform/file_reader.h"

namespace halvern_sensors::readers {

struct RaplZone {
  std::string id;    // "intel-rapl:0", "intel-rapl:0:1"
  std::string name;  // "package-0", "core", "uncore", "dram", "psys"
  std::uint64_t energy_uj = 0;
  std::optional<std::uint64_t> max_energy_range_uj;
  friend bool operator==(const RaplZone&, const RaplZone&) = default;
};

// The "intel-rapl:" zones whose energy counter can be read, in id order. When there
// are none, the "intel-rapl-mmio:" zones instead (the same counters through another
// interface; reading both would count a package twice).
[[nodiscard]] std::vector<RaplZone> read_rapl_zones(const halvern_platform::FileReader& files);

// The reading label of a zone name: "psys" is "System Total", "package-0" "CPU
// Package" ("package-1" "CPU Package 1"), "uncore" (the integrated GPU) "GPU Package",
// "core" "CPU Cores", "dram" "DRAM"; other names stay as they are.
[[nodiscard]] std::string rapl_label(std::string_view name);

// Microjoules used between two counter values. A counter that went back wrapped once
// at range; without a known range, or with a previous value beyond it, the amount is
// unknown (none).
[[nodiscard]] std::optional<std::uint64_t> energy_used_uj(std::uint64_t previous,
                                                          std::uint64_t current,
                                                          std::optional<std::uint64_t> range);

// Turns successive counter reads into watts.
class RaplMeter {
 public:
  // Watts of every zone that was also in the previous read, over the time since that
  // read (now is a monotonic time), kept within the plausible range; ordered "System
  // Total", "CPU Package", "GPU Package", "CPU Cores", "DRAM", then the rest, and by
  // zone id within each. The first read, and a read at the same time as the previous
  // one, give nothing.
  std::vector<halvern_model::PowerReading> update(std::span<const RaplZone> zones,
                                                  std::chrono::nanoseconds now);

 private:
  std::map<std::string, std::uint64_t, std::less<>> previous_uj_;
  std::optional<std::chrono::nanoseconds> previous_time_;
};

}  // namespace halvern_sensors::readers
