// halvern/platform/sysfs_hwmon.h
//
// The one walk of hwmon chip directories (Documentation/hwmon/sysfs-interface.rst):
// one directory per sensor chip, named by its driver in "name", with one group of
// files per channel: fanN_*, tempN_*, powerN_*, inN_*, currN_*. The sensors read the
// class (/sys/class/hwmon), the GPU reader a card's own chips (device/hwmon), the
// collector the temperature alarms and limits; all through this.
//
//   auto chips = halvern_platform::read_hwmon_chips(files);               // the class
//   auto gpu = halvern_platform::read_hwmon_chips(files, device + "/hwmon",
//                                                 {HwmonChannelKind::Temperature});
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/platform/file_reader.h"

namespace halvern_platform {

enum class HwmonChannelKind : std::uint8_t {
  Fan,          // fanN_*, RPM
  Temperature,  // tempN_*, m°C
  Power,        // powerN_*, µW
  Voltage,      // inN_*, mV
  Current,      // currN_*, mA
};

// One channel of a chip. Values are none when the file is missing or unreadable
// (sensors that are off answer EIO or ENODATA).
struct HwmonChannel {
  HwmonChannelKind kind = HwmonChannelKind::Fan;
  std::uint32_t index = 0;            // N of fanN_input
  bool has_input = false;             // an input file exists (powerN_average counts)
  std::optional<std::int64_t> input;  // powerN_input, else powerN_average
  std::optional<std::int64_t> min;    // fans only
  std::optional<std::int64_t> max;    // fans and temperatures
  std::optional<std::string> label;   // trimmed, valid UTF-8; none when missing or blank
  bool fault = false;                 // N_fault reads 1
  bool disabled = false;              // N_enable reads 0
  bool critical_alarm = false;        // N_crit_alarm reads 1
  friend bool operator==(const HwmonChannel&, const HwmonChannel&) = default;
};

struct HwmonChip {
  std::string id;    // "hwmon3"
  std::string name;  // driver name: "coretemp", "nct6775", "amdgpu"; empty when missing
  std::vector<HwmonChannel> channels;  // by kind, then index
  friend bool operator==(const HwmonChip&, const HwmonChip&) = default;
};

// Every hwmonN chip of directory in numeric order (hwmon2 before hwmon10). Chips of
// old drivers that keep their files in hwmonN/device/ are read from there. Only
// channels of the given kinds are read (all when the list is empty). A missing
// directory gives an empty list.
[[nodiscard]] std::vector<HwmonChip> read_hwmon_chips(
    const FileReader& files, std::string_view directory = "/sys/class/hwmon",
    std::initializer_list<HwmonChannelKind> kinds = {});

}  // namespace halvern_platform
