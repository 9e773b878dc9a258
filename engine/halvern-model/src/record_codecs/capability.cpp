// Encoders of the records declared in halvern/model/capability.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/capability.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(CapabilitySnapshot);
HALVERN_RECORD_CODECS(TimelineEvent);
}  // namespace halvern_model
