// Encoders of records declared in halvern/model/components.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/components.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(ComponentSnapshot);
}  // namespace halvern_model
