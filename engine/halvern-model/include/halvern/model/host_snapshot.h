// halvern/model/host_snapshot.h
//
// The host-wide figures of one engine tick. Eleven keys are required when a stored
// JSON row is read; every key added later has a default or reads as none, so rows
// written before it existed still load.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/model/host_health.h"
#include "halvern/model/host_readings.h"
#include "halvern/model/record.h"

namespace halvern_model {

// Scalars without an optional start at 0, so a gpu_percent of 0 can't tell an idle GPU from one
// that was not read; the optional fields can make that distinction.
struct HostSnapshot {
  float cpu_percent = 0;
  std::uint64_t memory_used_bytes = 0;
  std::uint64_t memory_total_bytes = 0;
  std::uint64_t swap_used_bytes = 0;
  std::uint64_t compressed_memory_bytes = 0;
  std::uint64_t disk_read_bps = 0;
  std::uint64_t disk_write_bps = 0;
  std::uint64_t network_receive_bps = 0;
  std::uint64_t network_send_bps = 0;
  float wakeups_per_second = 0;
  // Ordered from Nominal to Critical, so a test for thermal pressure is thermal_state >=
  // ThermalState::Serious.
  ThermalState thermal_state = ThermalState::Nominal;
  bool on_battery = false;
  // Test for a value before comparing: 0 is an empty battery, none is no battery, and in C++ an
  // empty optional compares less than any number, so a bare "< 20" check is true on a desktop
  // machine.
  std::optional<std::uint8_t> battery_charge_percent;  // none without a battery
  bool low_power_mode = false;
  std::optional<std::string> frontmost_app_name;  // as the application last reported it
  std::optional<std::string> frontmost_window_title;
  // Read together with ai_agent_count: a sum of 0 with a count of 0 means no agents, while 0 with
  // a count of 3 means three agents that add no friction.
  float ai_agent_friction = 0;  // sum over the tick's AI-agent entities
  std::uint32_t ai_agent_count = 0;
  float gpu_percent = 0;
  float ane_percent = 0;
  std::uint64_t gpu_memory_bytes = 0;
  std::optional<float> gpu_temperature_celsius;
  std::vector<FanReading> fans;
  // May be empty when no sensor was read, so check before taking a maximum.
  // HostTrend::max_cpu_temperature gets no sample in that case and can be shorter than the other
  // series.
  std::vector<TemperatureReading> cpu_temperatures;
  std::vector<PowerReading> power_readings;
  std::optional<BatteryHealthSnapshot> battery_health;
  // Two levels can be none: the session itself, and previous_shutdown inside it. Check both before
  // reading a reboot cause.
  std::optional<BootSessionSnapshot> boot_session;
  std::vector<NetworkInterfaceSnapshot> network_interfaces;
  std::vector<DiskHealthSnapshot> disks;
  std::vector<BluetoothDeviceBattery> bluetooth_devices;
  // Use CoreLoad::index for the platform's core number instead of assuming that it equals the
  // position in this list.
  std::vector<CoreLoad> per_core_cpu;  // in core order
  // Lists compare element by element in order, so the same disks in another order make two
  // snapshots unequal, as does a NaN in a float field.
  friend bool operator==(const HostSnapshot&, const HostSnapshot&) = default;
};
// Making a defaulted key required would reject stored rows that lack it. compressed_memory_bytes
// stands between required entries, so its default helps only JSON objects: dropped from an array,
// it would let disk_read_bps slide into its position. Add new entries at the end with a default,
// so that both older objects and shorter arrays can still be read.
HALVERN_RECORD(HostSnapshot,
               required("cpu_percent", &Self::cpu_percent),
               required("memory_used_bytes", &Self::memory_used_bytes),
               required("memory_total_bytes", &Self::memory_total_bytes),
               required("swap_used_bytes", &Self::swap_used_bytes),
               defaulted("compressed_memory_bytes", &Self::compressed_memory_bytes),
               required("disk_read_bps", &Self::disk_read_bps),
               required("disk_write_bps", &Self::disk_write_bps),
               required("network_receive_bps", &Self::network_receive_bps),
               required("network_send_bps", &Self::network_send_bps),
               defaulted("wakeups_per_second", &Self::wakeups_per_second),
               required("thermal_state", &Self::thermal_state),
               required("on_battery", &Self::on_battery),
               none_if_absent("battery_charge_percent", &Self::battery_charge_percent),
               required("low_power_mode", &Self::low_power_mode),
               none_if_absent("frontmost_app_name", &Self::frontmost_app_name),
               none_if_absent("frontmost_window_title", &Self::frontmost_window_title),
               defaulted("ai_agent_friction", &Self::ai_agent_friction),
               defaulted("ai_agent_count", &Self::ai_agent_count),
               defaulted("gpu_percent", &Self::gpu_percent),
               defaulted("ane_percent", &Self::ane_percent),
               defaulted("gpu_memory_bytes", &Self::gpu_memory_bytes),
               defaulted("gpu_temperature_celsius", &Self::gpu_temperature_celsius),
               defaulted("fans", &Self::fans),
               defaulted("cpu_temperatures", &Self::cpu_temperatures),
               defaulted("power_readings", &Self::power_readings),
               defaulted("battery_health", &Self::battery_health),
               defaulted("boot_session", &Self::boot_session),
               defaulted("network_interfaces", &Self::network_interfaces),
               defaulted("disks", &Self::disks),
               defaulted("bluetooth_devices", &Self::bluetooth_devices),
               defaulted("per_core_cpu", &Self::per_core_cpu));

}  // namespace halvern_model
