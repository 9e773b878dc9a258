// Encoders of the records declared in halvern/model/system_snapshot.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/system_snapshot.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(SystemSnapshot);
}  // namespace halvern_model
