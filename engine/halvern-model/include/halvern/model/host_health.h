// halvern/model/host_health.h
//
// Health of the machine and its attached devices in one sample (network interfaces,
// disks, battery, boot session, Bluetooth peripherals) and the engine's thermal
// throttling forecast.
//
// Optional counters stay none when the platform does not report them, so consumers
// show "unknown" instead of a made-up zero.
//
// A report written as compact JSON text embeds an optional RebootCauseSnapshot with
//   to_json_text(cause, JsonLayout::Compact)   // {"source":"...","code":null,...}
// which writes no whitespace outside string values, and null for none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "halvern/model/host_readings.h"
#include "halvern/model/record.h"

namespace halvern_model {

enum class BatteryCondition : std::uint32_t { Unknown, Good, Fair, Poor, ServiceBattery };
HALVERN_ENUM(BatteryCondition,
             HALVERN_VARIANT(Unknown, "unknown"),
             HALVERN_VARIANT(Good, "good"),
             HALVERN_VARIANT(Fair, "fair"),
             HALVERN_VARIANT(Poor, "poor"),
             HALVERN_VARIANT(ServiceBattery, "service-battery"));

// Warning is the engine's own escalation of a verified drive with heavy wear.
enum class DiskHealthStatus : std::uint32_t { Unknown, Healthy, Warning, Failing, NotSupported };
HALVERN_ENUM(DiskHealthStatus,
             HALVERN_VARIANT(Unknown, "unknown"),
             HALVERN_VARIANT(Healthy, "healthy"),
             HALVERN_VARIANT(Warning, "warning"),
             HALVERN_VARIANT(Failing, "failing"),
             HALVERN_VARIANT(NotSupported, "not-supported"));

// Picks the icon of a peripheral.
enum class BluetoothDeviceType : std::uint32_t {
  Other,
  Keyboard,
  Mouse,
  Trackpad,
  Headphones,
  GameController,
};
HALVERN_ENUM(BluetoothDeviceType,
             HALVERN_VARIANT(Other, "other"),
             HALVERN_VARIANT(Keyboard, "keyboard"),
             HALVERN_VARIANT(Mouse, "mouse"),
             HALVERN_VARIANT(Trackpad, "trackpad"),
             HALVERN_VARIANT(Headphones, "headphones"),
             HALVERN_VARIANT(GameController, "game-controller"));

struct NetworkInterfaceSnapshot {
  std::string name;
  std::string mac_address;  // empty (never none) when the kernel exposes no address
  std::uint64_t receive_bps = 0;
  std::uint64_t send_bps = 0;
  bool is_up = false;  // holds at least one assigned IP address
  friend bool operator==(const NetworkInterfaceSnapshot&,
                         const NetworkInterfaceSnapshot&) = default;
};
HALVERN_RECORD(NetworkInterfaceSnapshot,
               required("name", &Self::name),
               required("mac_address", &Self::mac_address),
               required("receive_bps", &Self::receive_bps),
               required("send_bps", &Self::send_bps),
               required("is_up", &Self::is_up));

// SMART health of one physical disk.
struct DiskHealthSnapshot {
  std::string device_identifier;
  std::string model;
  std::uint64_t total_size_bytes = 0;
  DiskHealthStatus status = DiskHealthStatus::Unknown;
  std::optional<float> temperature_celsius;
  std::optional<std::uint8_t> percentage_used;  // of rated life
  std::optional<std::uint8_t> available_spare_percent;
  std::optional<std::uint64_t> power_on_hours;
  std::optional<std::uint64_t> power_cycles;
  std::optional<std::uint64_t> media_errors;
  friend bool operator==(const DiskHealthSnapshot&, const DiskHealthSnapshot&) = default;
};
HALVERN_RECORD(DiskHealthSnapshot,
               required("device_identifier", &Self::device_identifier),
               required("model", &Self::model),
               required("total_size_bytes", &Self::total_size_bytes),
               required("status", &Self::status),
               none_if_absent("temperature_celsius", &Self::temperature_celsius),
               none_if_absent("percentage_used", &Self::percentage_used),
               none_if_absent("available_spare_percent", &Self::available_spare_percent),
               none_if_absent("power_on_hours", &Self::power_on_hours),
               none_if_absent("power_cycles", &Self::power_cycles),
               none_if_absent("media_errors", &Self::media_errors));

// Long-lived battery health from one pass over the power-source information.
struct BatteryHealthSnapshot {
  std::optional<std::uint32_t> cycle_count;
  std::optional<std::uint32_t> design_capacity_mah;
  std::optional<std::uint32_t> max_capacity_mah;
  std::optional<float> health_percent;  // max capacity over design capacity, 0 to 100
  BatteryCondition condition = BatteryCondition::Unknown;
  std::optional<float> temperature_celsius;
  friend bool operator==(const BatteryHealthSnapshot&, const BatteryHealthSnapshot&) = default;
};
HALVERN_RECORD(BatteryHealthSnapshot,
               none_if_absent("cycle_count", &Self::cycle_count),
               none_if_absent("design_capacity_mah", &Self::design_capacity_mah),
               none_if_absent("max_capacity_mah", &Self::max_capacity_mah),
               none_if_absent("health_percent", &Self::health_percent),
               required("condition", &Self::condition),
               none_if_absent("temperature_celsius", &Self::temperature_celsius));

// Cause of the shutdown or reboot before the current boot.
struct RebootCauseSnapshot {
  std::string source;               // "diagnostics" when taken from our own events
  std::optional<std::string> code;  // cause code, or "panic"
  std::string detail;
  std::optional<std::uint64_t> observed_at_millis;
  friend bool operator==(const RebootCauseSnapshot&, const RebootCauseSnapshot&) = default;
};
HALVERN_RECORD(RebootCauseSnapshot,
               required("source", &Self::source),
               defaulted("code", &Self::code),
               required("detail", &Self::detail),
               defaulted("observed_at_millis", &Self::observed_at_millis));

// Every field may be left out, in an object or a short array.
struct BootSessionSnapshot {
  std::optional<std::string> boot_id;  // the kernel's boot UUID
  std::optional<std::uint64_t> boot_time_millis;
  std::optional<std::uint64_t> host_uptime_millis;
  std::optional<RebootCauseSnapshot> previous_shutdown;
  friend bool operator==(const BootSessionSnapshot&, const BootSessionSnapshot&) = default;
};
HALVERN_RECORD(BootSessionSnapshot,
               defaulted("boot_id", &Self::boot_id),
               defaulted("boot_time_millis", &Self::boot_time_millis),
               defaulted("host_uptime_millis", &Self::host_uptime_millis),
               defaulted("previous_shutdown", &Self::previous_shutdown));

struct BluetoothDeviceBattery {
  std::string name;
  std::string address;
  // None when no level is known, such as a paired device that is not connected.
  std::optional<std::uint8_t> battery_percent;
  BluetoothDeviceType device_type = BluetoothDeviceType::Other;
  friend bool operator==(const BluetoothDeviceBattery&, const BluetoothDeviceBattery&) = default;
};
HALVERN_RECORD(BluetoothDeviceBattery,
               required("name", &Self::name),
               required("address", &Self::address),
               none_if_absent("battery_percent", &Self::battery_percent),
               required("device_type", &Self::device_type));

// A heuristic from the recent temperature slope, not a hardware throttle reading.
struct ThermalForecast {
  std::optional<float> minutes_to_throttle;
  float trend_celsius_per_min = 0;
  ThermalState state = ThermalState::Nominal;
  std::optional<std::string> top_contributor_entity_id;
  std::optional<std::uint32_t> top_contributor_pid;
  std::optional<std::string> top_contributor_label;
  friend bool operator==(const ThermalForecast&, const ThermalForecast&) = default;
};
HALVERN_RECORD(ThermalForecast,
               none_if_absent("minutes_to_throttle", &Self::minutes_to_throttle),
               required("trend_celsius_per_min", &Self::trend_celsius_per_min),
               required("state", &Self::state),
               none_if_absent("top_contributor_entity_id", &Self::top_contributor_entity_id),
               none_if_absent("top_contributor_pid", &Self::top_contributor_pid),
               none_if_absent("top_contributor_label", &Self::top_contributor_label));

}  // namespace halvern_model
