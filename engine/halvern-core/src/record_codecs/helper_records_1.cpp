// Encoders of records declared in halvern/core/adapters/helper_records.h.
#include "halvern/model/record_codecs.h"

#include "halvern/core/adapters/helper_records.h"

namespace halvern_core::adapters {
HALVERN_RECORD_CODECS(PrivilegedProcessSample);
HALVERN_RECORD_CODECS(PrivilegedHelperSnapshot);
HALVERN_RECORD_CODECS(EndpointSecurityStatusSnapshot);
HALVERN_RECORD_CODECS(EndpointSecurityLifecycleEvent);
}  // namespace halvern_core::adapters
