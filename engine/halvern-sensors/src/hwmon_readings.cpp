// Turns hwmon chips into fan, temperature and power readings.
#include <algorithm>
#include <string>

#include "halvern/sensors/readers/hwmon.h"
#include "halvern/sensors/sensors.h"
#include "text.h"

namespace halvern_sensors::readers {

namespace {

// Labels of the CPU temperature drivers (Documentation/hwmon/coretemp.rst,
// k10temp.rst; zenpower is out of tree but labels like k10temp). "{n}" matches a
// decimal number and is copied into the label. The first matching row wins.
struct LabelRule {
  std::string_view driver;
  std::string_view sensor;
  std::string_view label;
};

constexpr LabelRule kCpuTemperatureLabels[] = {
    {"coretemp", "Package id 0", "CPU Package"},
    {"coretemp", "Package id {n}", "CPU Package {n}"},
    {"coretemp", "Core {n}", "CPU Core {n}"},
    // Tctl is the fan-control value and may carry an offset; Tdie (kernels before
    // 5.7 and some Threadrippers) is the real die temperature.
    {"k10temp", "Tctl", "CPU Tctl"},
    {"k10temp", "Tdie", "CPU Die"},
    {"k10temp", "Tccd{n}", "CPU CCD {n}"},
    {"zenpower", "Tctl", "CPU Tctl"},
    {"zenpower", "Tdie", "CPU Die"},
    {"zenpower", "Tccd{n}", "CPU CCD {n}"},
    // The Raspberry Pi's SoC sensor, unlabelled.
    {"cpu_thermal", "temp1", "CPU Die"},
    {"cpu_thermal", "temp{n}", "CPU Sensor {n}"},
    // ACPI thermal zones, unlabelled; on most laptops near the CPU.
    {"acpitz", "temp{n}", "ACPI Zone {n}"},
};

// Labels of power, voltage and current channels whose driver names them tersely.
struct PowerLabelRule {
  std::string_view driver;
  ChannelKind kind;
  std::string_view sensor;
  std::string_view label;
};

constexpr PowerLabelRule kPowerLabels[] = {
    {"amdgpu", ChannelKind::Power, "PPT", "GPU Power"},
    {"amdgpu", ChannelKind::Voltage, "vddgfx", "GPU Voltage"},
    {"amdgpu", ChannelKind::Voltage, "vddnb", "GPU Northbridge Voltage"},
};

// The label of rule for sensor, or none when the rule does not match.
std::optional<std::string> apply_rule(std::string_view pattern, std::string_view label,
                                      std::string_view sensor) {
  const std::size_t hole = pattern.find("{n}");
  if (hole == std::string_view::npos) {
    if (pattern != sensor) return std::nullopt;
    return std::string(label);
  }
  const std::string_view head = pattern.substr(0, hole);
  const std::string_view tail = pattern.substr(hole + 3);
  if (sensor.size() <= head.size() + tail.size() || !sensor.starts_with(head) ||
      !sensor.ends_with(tail)) {
    return std::nullopt;
  }
  const std::string_view digits =
      sensor.substr(head.size(), sensor.size() - head.size() - tail.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::string out(label);
  if (const std::size_t at = out.find("{n}"); at != std::string::npos) {
    out.replace(at, 3, digits);
  }
  return out;
}

std::string sensor_name(const HwmonChannel& channel, std::string_view prefix) {
  return channel.label ? *channel.label : std::string(prefix) + std::to_string(channel.index);
}

// From the channel's unit (µW, mV, mA) to the reading's; none for other kinds.
struct Conversion {
  double divisor;  // a division keeps round values exact (500000000 µW is 500 W)
  PowerUnit unit;
  std::string_view prefix;
};

std::optional<Conversion> power_conversion(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::Power:
      return Conversion{1e6, PowerUnit::Watts, "power"};
    case ChannelKind::Voltage:
      return Conversion{1e3, PowerUnit::Volts, "in"};
    case ChannelKind::Current:
      return Conversion{1e3, PowerUnit::Amps, "curr"};
    case ChannelKind::Fan:
    case ChannelKind::Temperature:
      break;
  }
  return std::nullopt;
}

bool usable(const HwmonChannel& channel) {
  return channel.input && !channel.fault && !channel.disabled;
}

}  // namespace

std::vector<halvern_model::FanReading> fan_readings(std::span<const HwmonChip> chips) {
  std::vector<halvern_model::FanReading> fans;
  std::size_t next_id = 0;
  for (const auto& chip : chips) {
    for (const auto& channel : chip.channels) {
      if (channel.kind != ChannelKind::Fan || !channel.has_input || channel.disabled) continue;
      if (next_id >= kMaxFans) return fans;
      const auto id = static_cast<std::uint8_t>(next_id++);
      if (!usable(channel)) continue;
      halvern_model::FanReading fan;
      fan.id = id;
      fan.name = channel.label ? *channel.label : "Fan " + std::to_string(id);
      fan.current_rpm = static_cast<float>(*channel.input);
      fan.min_rpm = static_cast<float>(channel.min.value_or(0));
      fan.max_rpm = static_cast<float>(channel.max.value_or(0));
      fans.push_back(std::move(fan));
    }
  }
  return fans;
}

bool is_cpu_temperature_driver(std::string_view driver) {
  return std::any_of(std::begin(kCpuTemperatureLabels), std::end(kCpuTemperatureLabels),
                     [&](const LabelRule& rule) { return rule.driver == driver; });
}

std::string cpu_temperature_label(std::string_view driver, std::string_view sensor) {
  for (const auto& rule : kCpuTemperatureLabels) {
    if (rule.driver != driver) continue;
    if (auto label = apply_rule(rule.sensor, rule.label, sensor)) return *label;
  }
  return "CPU " + std::string(sensor);
}

std::vector<halvern_model::TemperatureReading> cpu_temperature_readings(
    std::span<const HwmonChip> chips) {
  std::vector<halvern_model::TemperatureReading> readings;
  for (const auto& chip : chips) {
    if (!is_cpu_temperature_driver(chip.name)) continue;
    for (const auto& channel : chip.channels) {
      if (channel.kind != ChannelKind::Temperature || !usable(channel)) continue;
      const double celsius = static_cast<double>(*channel.input) / 1000.0;
      if (!plausible_celsius(celsius)) continue;
      readings.push_back({cpu_temperature_label(chip.name, sensor_name(channel, "temp")),
                          static_cast<float>(celsius)});
    }
  }
  detail::make_labels_unique(readings);
  return readings;
}

std::vector<halvern_model::PowerReading> hwmon_power_readings(std::span<const HwmonChip> chips) {
  std::vector<halvern_model::PowerReading> readings;
  for (const auto& chip : chips) {
    for (const auto& channel : chip.channels) {
      const auto conversion = power_conversion(channel.kind);
      if (!conversion) continue;
      if (!usable(channel)) continue;
      const double value = static_cast<double>(*channel.input) / conversion->divisor;
      if (!plausible_power_value(value)) continue;
      const std::string sensor = sensor_name(channel, conversion->prefix);
      std::string label;
      for (const auto& rule : kPowerLabels) {
        if (rule.driver == chip.name && rule.kind == channel.kind && rule.sensor == sensor) {
          label = rule.label;
          break;
        }
      }
      if (label.empty()) label = chip.name.empty() ? sensor : chip.name + " " + sensor;
      readings.push_back({std::move(label), static_cast<float>(value), conversion->unit});
    }
  }
  return readings;
}

}  // namespace halvern_sensors::readers
