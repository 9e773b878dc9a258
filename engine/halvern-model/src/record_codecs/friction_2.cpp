// Encoders of records declared in halvern/model/friction.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/friction.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(HostTrend);
HALVERN_RECORD_CODECS(MetricTrend);
}  // namespace halvern_model
