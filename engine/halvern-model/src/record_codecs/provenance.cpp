// Encoders of the records declared in halvern/model/provenance.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/provenance.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(ProvenanceSnapshot);
}  // namespace halvern_model
