// Test helpers: host records with every field set, every optional present and every
// list non-empty. Floats are exact in binary32 so JSON text round trips compare equal.
#pragma once

#include <cstdint>
#include <limits>

#include "halvern/model/host_health.h"
#include "halvern/model/host_readings.h"
#include "halvern/model/host_snapshot.h"

namespace halvern_model::testing {

// The text holds quotes and a line break, both of which JSON has to escape.
inline RebootCauseSnapshot full_reboot_cause() {
  return {"diagnostics", "panic", "kernel panic: \"watchdog\"\nsee log", 1'700'000'000'123};
}

// The two times fit the nested reboot cause: 1,699,999,000,000 + 1,000,123 = 1,700,000,000,123.
// Change them together.
inline BootSessionSnapshot full_boot_session() {
  return {"8a1f3c0e-2b5d-4e7a-9c61-0d2e4f6a8b10", 1'699'999'000'000, 1'000'123,
          full_reboot_cause()};
}

inline BatteryHealthSnapshot full_battery_health() {
  return {412, 5103, 4592, 89.98f, BatteryCondition::Fair, 31.25f};
}

inline DiskHealthSnapshot full_disk() {
  return {"nvme0n1",
          "Samsung SSD 980 PRO 1TB",
          1'000'204'886'016,
          DiskHealthStatus::Warning,
          41.5f,
          97,
          3,
          12'345,
          678,
          2};
}

inline HostSnapshot full_host_snapshot() {
  HostSnapshot h;
  h.cpu_percent = 37.5f;
  h.memory_used_bytes = 12'884'901'888;
  h.memory_total_bytes = 34'359'738'368;
  h.swap_used_bytes = 1'073'741'824;
  h.compressed_memory_bytes = 536'870'912;
  h.disk_read_bps = 10'485'760;
  h.disk_write_bps = 2'097'152;
  h.network_receive_bps = 125'000;
  // The largest 64-bit value. Passing it through a double would round it up to 2^64, so it shows
  // whether integers keep their full width.
  h.network_send_bps = std::numeric_limits<std::uint64_t>::max();
  h.wakeups_per_second = 812.25f;
  h.thermal_state = ThermalState::Serious;
  h.on_battery = true;
  h.battery_charge_percent = 100;
  h.low_power_mode = true;
  h.frontmost_app_name = "Files";
  h.frontmost_window_title = "~/src \xe2\x80\x94 Files";
  // 0.1 has no exact binary form; the value compared is the nearest float, which the text must
  // lead back to.
  h.ai_agent_friction = 0.1f;
  // The largest 32-bit unsigned value.
  h.ai_agent_count = 4'294'967'295u;
  h.gpu_percent = 63.0f;
  // Small enough that a writer may choose exponent notation, which the reader then has to accept.
  h.ane_percent = 1.5e-7f;
  h.gpu_memory_bytes = 805'306'368;
  h.gpu_temperature_celsius = 58.75f;
  // The second fan stands still: a reading of zero, not a missing one.
  h.fans = {{0, "Left", 2400.0f, 1200.0f, 6000.0f}, {1, "Right", 0.0f, 1200.0f, 6000.0f}};
  h.cpu_temperatures = {{"CPU Die", 71.5f}, {"SSD", 39.0f}};
  // Two readings share the name "DC In" and differ in unit, so the name alone doesn't identify a
  // reading.
  h.power_readings = {{"System Total", 24.5f, PowerUnit::Watts},
                      {"DC In", 20.25f, PowerUnit::Volts},
                      {"DC In", 1.125f, PowerUnit::Amps}};
  h.battery_health = full_battery_health();
  h.boot_session = full_boot_session();
  // The loopback entry has an empty hardware address.
  h.network_interfaces = {{"lo", "", 1'024, 1'024, true},
                          {"wlp2s0", "3c:a9:f4:12:7e:01", 250'000, 31'000, true}};
  h.disks = {full_disk()};
  // The headset reports no charge, so the optional value is covered both present and absent.
  h.bluetooth_devices = {
      {"MX Master 3", "D4:3A:2C:01:02:03", 57, BluetoothDeviceType::Mouse},
      {"Headset", "00:1B:66:AA:BB:CC", std::nullopt, BluetoothDeviceType::Headphones}};
  // Cores 0 and 1 are performance cores, 2 and 3 efficiency cores, with loads of 12.5, 25, 37.5
  // and 50.
  for (std::uint32_t i = 0; i < 4; ++i) {
    h.per_core_cpu.push_back({i, 12.5f * static_cast<float>(i + 1),
                              i < 2 ? CoreKind::Performance : CoreKind::Efficiency});
  }
  return h;
}

}  // namespace halvern_model::testing
