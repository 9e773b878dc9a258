// The interface walks of records that cross the engine interface, compiled once and
// spread over a few units so that none of them compiles slowly.
#include "halvern/ffi/records.h"

HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::SystemSnapshot);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::HostSnapshot);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::HostTrend);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::CoreLoad);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::FanReading);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::TemperatureReading);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::PowerReading);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::NetworkInterfaceSnapshot);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::BluetoothDeviceBattery);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::BatteryHealthSnapshot);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::BootSessionSnapshot);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::RebootCauseSnapshot);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::DiskHealthSnapshot);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::ThermalForecast);
HALVERN_INTERFACE_RECORD_INSTANTIATE(halvern_model::EntitySnapshot);
