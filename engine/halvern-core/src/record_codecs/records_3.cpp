// Encoders of records declared in halvern/core/tarnel/records.h.
#include "halvern/model/record_codecs.h"

#include "halvern/core/tarnel/records.h"

namespace halvern_core::tarnel {
HALVERN_RECORD_CODECS(TarnelRepoStats);
HALVERN_RECORD_CODECS(TarnelRepoEvent);
}  // namespace halvern_core::tarnel
