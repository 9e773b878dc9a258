// Encoders of records declared in halvern/core/tarnel/records.h.
#include "halvern/model/record_codecs.h"

#include "halvern/core/tarnel/records.h"

namespace halvern_core::tarnel {
HALVERN_RECORD_CODECS(TarnelTab);
HALVERN_RECORD_CODECS(TarnelSession);
HALVERN_RECORD_CODECS(TarnelRun);
HALVERN_RECORD_CODECS(TarnelRuntimeInfo);
}  // namespace halvern_core::tarnel
