// Encoders of records declared in halvern/core/tarnel/records.h.
#include "halvern/model/record_codecs.h"

#include "halvern/core/tarnel/records.h"

namespace halvern_core::tarnel {
HALVERN_RECORD_CODECS(TarnelTabStatus);
HALVERN_RECORD_CODECS(TarnelPendingApproval);
HALVERN_RECORD_CODECS(TarnelActiveRun);
HALVERN_RECORD_CODECS(TarnelRuntimeSessionStatus);
}  // namespace halvern_core::tarnel
