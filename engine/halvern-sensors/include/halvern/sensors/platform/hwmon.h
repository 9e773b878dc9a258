// halvern/sensors/platform/hwmon.h
//
// The hwmon class (/sys/class/hwmon/hwmonN, Documentation/hwmon/sysfs-interface.rst):
// one directory per sensor chip, named by its driver in "name", with one group of
// files per channel: fanN_{input,min,max,label,fault,enable} in RPM,
// tempN_{input,label,fault,enable} in millidegrees Celsius, powerN_{input,average}
// in microwatts, inN_input in millivolts and currN_input in milliamperes.
//
// read_hwmon_chips does the I/O; the functions below it turn chips into readings and
// only look at what was read, so tests can build chips by hand.
//
//   auto chips = read_hwmon_chips(halvern_platform::FileReader());
//   auto fans = fan_readings(chips);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/model/host_readings.h"
#include "halvern/platform/file_reader.h"

namespace halvern_sensors::platform {

enum class ChannelKind : std::uint8_t {
  Fan,          // fanN_*, RPM
  Temperature,  // tempN_*, m°C
  Power,        // powerN_*, µW
  Voltage,      // inN_*, mV
  Current,      // currN_*, mA
};

// One channel of a chip. Values are none when the file is missing or unreadable
// (sensors that are off answer EIO or ENODATA).
struct HwmonChannel {
  ChannelKind kind = ChannelKind::Fan;
  std::uint32_t index = 0;            // N of fanN_input
  bool has_input = false;             // an input file exists (powerN_average counts)
  std::optional<std::int64_t> input;  // powerN_input, else powerN_average
  std::optional<std::int64_t> min;    // fans only
  std::optional<std::int64_t> max;    // fans only
  std::optional<std::string> label;   // trimmed, valid UTF-8; none when missing or blank
  bool fault = false;                 // N_fault reads 1
  bool disabled = false;              // N_enable reads 0
  friend bool operator==(const HwmonChannel&, const HwmonChannel&) = default;
};

struct HwmonChip {
  std::string id;    // "hwmon3"
  std::string name;  // driver name: "coretemp", "nct6775", "amdgpu"; empty when missing
  std::vector<HwmonChannel> channels;  // by kind, then index
  friend bool operator==(const HwmonChip&, const HwmonChip&) = default;
};

// Every chip of /sys/class/hwmon in numeric order (hwmon2 before hwmon10). Chips of
// old drivers that keep their files in hwmonN/device/ are read from there. A missing
// class gives an empty list.
[[nodiscard]] std::vector<HwmonChip> read_hwmon_chips(const halvern_platform::FileReader& files);

// Fans in chip and channel order. Every enabled channel with an input file takes the
// next id from 0; only the first kMaxFans channels are looked at. A fan whose speed is
// unreadable or faulty is left out (its id stays unused). Name: the label, else
// "Fan " and the id. Minimum and maximum are 0 when the chip has none.
[[nodiscard]] std::vector<halvern_model::FanReading> fan_readings(std::span<const HwmonChip> chips);

// Whether the driver is one of the CPU temperature drivers of the label table
// (coretemp, k10temp, zenpower, cpu_thermal, acpitz).
[[nodiscard]] bool is_cpu_temperature_driver(std::string_view driver);

// The reading label of a CPU temperature channel; sensor is the channel's label, or
// "tempN" when it has none. "Core 3" of coretemp is "CPU Core 3", "Tctl" of k10temp
// "CPU Tctl"; sensors the table does not know are "CPU " and the sensor.
[[nodiscard]] std::string cpu_temperature_label(std::string_view driver, std::string_view sensor);

// Temperatures of the CPU drivers' chips within the plausible range, in chip and
// channel order; labels repeated across chips get " 2", " 3"... appended.
[[nodiscard]] std::vector<halvern_model::TemperatureReading> cpu_temperature_readings(
    std::span<const HwmonChip> chips);

// Power, voltage and current channels of every chip, converted to W, V and A and kept
// within the plausible range. Label: the table's (amdgpu's "PPT" is "GPU Power"),
// else the chip's name and the channel's label ("nct6775 Vcore"), else the chip's
// name and the channel ("nct6775 in3").
[[nodiscard]] std::vector<halvern_model::PowerReading> hwmon_power_readings(
    std::span<const HwmonChip> chips);

}  // namespace halvern_sensors::platform
