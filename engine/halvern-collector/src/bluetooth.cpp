/*
 * Turns one BlueZ object, a map from interface name to properties, into a device with its battery
 * level, or into none when it has no usable level. battery_from_bluez_object settles the battery
 * first, then picks a display name and classifies the device by the keywords in it. The icon is
 * consulted when the name gives no type. The functions share no mutable state.
 */
#include "halvern/collector/readers/bluetooth.h"

#include <array>
#include <string>
#include <utility>

namespace halvern_collector::readers {

namespace {

// Keywords of device names, tried in order; the first match wins.
constexpr std::array<std::pair<std::string_view, BluetoothDeviceType>, 12> kNameKeywords = {{
    {"trackpad", BluetoothDeviceType::Trackpad},
    {"keyboard", BluetoothDeviceType::Keyboard},
    {"mouse", BluetoothDeviceType::Mouse},
    {"mickey", BluetoothDeviceType::Mouse},
    {"airpods", BluetoothDeviceType::Headphones},
    {"headphones", BluetoothDeviceType::Headphones},
    {"beats", BluetoothDeviceType::Headphones},
    {"headset", BluetoothDeviceType::Headphones},
    {"controller", BluetoothDeviceType::GameController},
    {"gamepad", BluetoothDeviceType::GameController},
    {"dualshock", BluetoothDeviceType::GameController},
    {"xbox", BluetoothDeviceType::GameController},
}};

// BlueZ icon names (freedesktop icon naming, derived from the device class).
constexpr std::array<std::pair<std::string_view, BluetoothDeviceType>, 5> kIcons = {{
    {"input-keyboard", BluetoothDeviceType::Keyboard},
    {"input-mouse", BluetoothDeviceType::Mouse},
    {"audio-headset", BluetoothDeviceType::Headphones},
    {"audio-headphones", BluetoothDeviceType::Headphones},
    {"input-gaming", BluetoothDeviceType::GameController},
}};

constexpr std::string_view kDevice = "org.bluez.Device1";
constexpr std::string_view kBattery = "org.bluez.Battery1";

// An absent property gives none; for a present one the result of as_string is passed on.
std::optional<std::string> text_property(const halvern_platform::dbus::Properties& properties,
                                         std::string_view name) {
  const auto it = properties.find(name);
  if (it == properties.end()) return std::nullopt;
  return it->second.as_string();
}

}  // namespace

// Lowering ASCII letters is enough because the keywords are lower-case ASCII. Table order decides
// between several hits: "Keyboard with Trackpad" gives Trackpad.
BluetoothDeviceType device_type_from_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [keyword, type] : kNameKeywords) {
    if (lower.find(keyword) != std::string::npos) return type;
  }
  return BluetoothDeviceType::Other;
}

// Compares the whole icon name, case included; an empty icon gives Other.
BluetoothDeviceType device_type_from_icon(std::string_view icon) {
  for (const auto& [name, type] : kIcons) {
    if (icon == name) return type;
  }
  return BluetoothDeviceType::Other;
}

std::optional<BluetoothDeviceBattery> battery_from_bluez_object(
    const halvern_platform::dbus::Interfaces& interfaces) {
  const auto device = interfaces.find(kDevice);
  const auto battery = interfaces.find(kBattery);
  if (device == interfaces.end() || battery == interfaces.end()) return std::nullopt;
  const auto percentage = battery->second.find("Percentage");
  if (percentage == battery->second.end()) return std::nullopt;
  const auto level = percentage->second.as_int();
  // The bounds are those of uint8_t, so the cast below loses nothing; -1 or 256 drops the whole
  // device.
  if (!level || *level < 0 || *level > 255) return std::nullopt;

  const auto& properties = device->second;
  BluetoothDeviceBattery entry;
  // An empty Alias counts as missing, and so does an empty Name, which leaves the placeholder.
  auto name = text_property(properties, "Alias");
  if (!name || name->empty()) name = text_property(properties, "Name");
  entry.name = name && !name->empty() ? *name : "Unknown device";
  entry.address = text_property(properties, "Address").value_or("");
  entry.battery_percent = static_cast<std::uint8_t>(*level);
  entry.device_type = device_type_from_name(entry.name);
  // The name outranks the icon: "Desk set" with icon "audio-headset" gives Headphones through this
  // fallback.
  if (entry.device_type == BluetoothDeviceType::Other) {
    entry.device_type = device_type_from_icon(text_property(properties, "Icon").value_or(""));
  }
  return entry;
}

}  // namespace halvern_collector::readers
