// Encoders of records declared in halvern/model/host_health.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/host_health.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(BootSessionSnapshot);
HALVERN_RECORD_CODECS(BluetoothDeviceBattery);
HALVERN_RECORD_CODECS(ThermalForecast);
}  // namespace halvern_model
