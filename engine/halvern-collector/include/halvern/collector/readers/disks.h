// halvern/collector/readers/disks.h
//
// Physical disks (from /sys/block) and their SMART health (from `smartctl --json`,
// when smartmontools is installed and the engine may open the device).
//
//   auto disks = sample_disks(sources);   // sysfs order; health not-supported without smartctl
//
// A disk is listed even when its health cannot be read: it then carries model and
// size with status not-supported and no SMART fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/collector/readers/host_sources.h"
#include "halvern/model/host_health.h"
#include "halvern/platform/command_runner.h"

namespace halvern_collector::readers {

using halvern_model::DiskHealthSnapshot;
using halvern_model::DiskHealthStatus;

// A whole physical disk as sysfs shows it.
struct BlockDevice {
  std::string name;              // kernel name: "nvme0n1", "sda"
  std::string model;             // device/model, trimmed; empty when the driver has none
  std::uint64_t size_bytes = 0;  // size in 512-byte sectors, times 512
  friend bool operator==(const BlockDevice&, const BlockDevice&) = default;
};

// Whole disks backed by hardware, in name order. Virtual devices (loop, ram, zram,
// device-mapper, md, nbd: anything under /sys/devices/virtual or without a device
// link), partitions and optical drives are left out.
[[nodiscard]] std::vector<BlockDevice> list_physical_disks(
    const halvern_platform::FileReader& files);

// What one smartctl run says about a disk.
struct SmartHealth {
  DiskHealthStatus status = DiskHealthStatus::NotSupported;
  std::optional<float> temperature_celsius = std::nullopt;
  std::optional<std::uint8_t> percentage_used = std::nullopt;
  std::optional<std::uint8_t> available_spare_percent = std::nullopt;
  std::optional<std::uint64_t> power_on_hours = std::nullopt;
  std::optional<std::uint64_t> power_cycles = std::nullopt;
  std::optional<std::uint64_t> media_errors = std::nullopt;
  std::string model_name;            // the drive's own model, "" when not given
  std::uint64_t capacity_bytes = 0;  // 0 when not given
  friend bool operator==(const SmartHealth&, const SmartHealth&) = default;
};

// Reads a `smartctl --json` document with the run's exit status. smartctl's status is
// a bit mask and a failing disk (bit 3) still prints a full document, so only bits 0
// and 1 (bad command line, device could not be opened) or a death by signal make the
// run useless. smart_status.passed true gives healthy, false failing, a missing
// smart_status not-supported, anything else unknown; a healthy disk at 80 % of its
// rated life or more becomes warning. A field outside its range is left out
// (temperature −40 to 120 °C, percentages 0 to 255).
[[nodiscard]] SmartHealth parse_smartctl(std::string_view document,
                                         const halvern_platform::ExitStatus& status);

// The argv of one health read of /dev/<device>; standby disks are not spun up.
[[nodiscard]] std::vector<std::string> smartctl_argv(const std::string& smartctl,
                                                     const std::string& device);

// Every physical disk with its health; smartctl runs once per disk with the sources'
// timeout, and a run that fails, times out or is refused leaves that disk
// not-supported.
[[nodiscard]] std::vector<DiskHealthSnapshot> sample_disks(const HostSources& sources);

}  // namespace halvern_collector::readers
