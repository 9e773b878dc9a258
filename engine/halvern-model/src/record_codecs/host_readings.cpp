// Encoders of the records declared in halvern/model/host_readings.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/host_readings.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(CoreLoad);
HALVERN_RECORD_CODECS(FanReading);
HALVERN_RECORD_CODECS(TemperatureReading);
HALVERN_RECORD_CODECS(PowerReading);
}  // namespace halvern_model
