// halvern/collector/readers/bluetooth.h
//
// Battery levels of Bluetooth peripherals, from BlueZ over the system bus
// (org.bluez.Device1 with org.bluez.Battery1). No bus, no BlueZ or no device with a
// battery gives an empty list.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "halvern/collector/readers/host_sources.h"
#include "halvern/model/host_health.h"
#include "halvern/platform/dbus.h"

namespace halvern_collector::readers {

using halvern_model::BluetoothDeviceBattery;
using halvern_model::BluetoothDeviceType;

// The device type a peripheral's name suggests: ASCII lower-cased, by substring,
// first match wins: "trackpad"; "keyboard"; "mouse", "mickey"; "airpods",
// "headphones", "beats", "headset"; "controller", "gamepad", "dualshock", "xbox";
// otherwise other.
[[nodiscard]] BluetoothDeviceType device_type_from_name(std::string_view name);

// The type BlueZ's icon name gives ("input-keyboard", "audio-headset", ...); other
// when it says nothing. Used only where the name says nothing.
[[nodiscard]] BluetoothDeviceType device_type_from_icon(std::string_view icon);

// One BlueZ object's interfaces to a battery entry: name from Alias, else Name, else
// "Unknown device"; address from Address, else empty. None without a Battery1
// Percentage in 0..255, or without Device1.
[[nodiscard]] std::optional<BluetoothDeviceBattery> battery_from_bluez_object(
    const halvern_platform::dbus::Interfaces& interfaces);

// Every peripheral with a battery level, in object-path order.
[[nodiscard]] std::vector<BluetoothDeviceBattery> sample_bluetooth_devices(
    const HostSources& sources);

}  // namespace halvern_collector::readers
