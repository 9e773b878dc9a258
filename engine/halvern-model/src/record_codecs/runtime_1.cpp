// Encoders of records declared in halvern/model/runtime.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/runtime.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(RuntimeLagMetrics);
}  // namespace halvern_model
