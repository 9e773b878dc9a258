// Encoders of the records declared in halvern/model/entity_annotations.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/entity_annotations.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(NetworkConnection);
HALVERN_RECORD_CODECS(BinaryReputation);
HALVERN_RECORD_CODECS(AgentCostSummary);
HALVERN_RECORD_CODECS(SessionMarker);
}  // namespace halvern_model
