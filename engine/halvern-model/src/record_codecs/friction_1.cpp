// Encoders of records declared in halvern/model/friction.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/friction.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(FrictionContributor);
HALVERN_RECORD_CODECS(FrictionBreakdown);
HALVERN_RECORD_CODECS(Recommendation);
}  // namespace halvern_model
