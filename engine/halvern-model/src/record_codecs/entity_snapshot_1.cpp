// Encoders of records declared in halvern/model/entity_snapshot.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/entity_snapshot.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(AggregateMetrics);
}  // namespace halvern_model
