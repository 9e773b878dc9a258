// halvern/sensors/readers/hwmon.h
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
#include "halvern/platform/sysfs_hwmon.h"

namespace halvern_sensors::readers {

using ChannelKind = halvern_platform::HwmonChannelKind;
using HwmonChannel = halvern_platform::HwmonChannel;
using HwmonChip = halvern_platform::HwmonChip;

// Every chip of /sys/class/hwmon in numeric order (hwmon2 before hwmon10); chips of
// old drivers that keep their files in hwmonN/device/ are read from there. A missing
// class gives an empty list. The walk is the platform's, shared with the collector
// and the GPU reader.
[[nodiscard]] inline std::vector<HwmonChip> read_hwmon_chips(
    const halvern_platform::FileReader& files) {
  return halvern_platform::read_hwmon_chips(files);
}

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

}  // namespace halvern_sensors::readers
