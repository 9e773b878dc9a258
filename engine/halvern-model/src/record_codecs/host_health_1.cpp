// Encoders of records declared in halvern/model/host_health.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/host_health.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(NetworkInterfaceSnapshot);
HALVERN_RECORD_CODECS(DiskHealthSnapshot);
HALVERN_RECORD_CODECS(BatteryHealthSnapshot);
HALVERN_RECORD_CODECS(RebootCauseSnapshot);
}  // namespace halvern_model
