// Encoders of the records declared in halvern/core/system_log/system_log.h.
#include "halvern/model/record_codecs.h"

#include "halvern/core/system_log/system_log.h"

namespace halvern_core::system_log {
HALVERN_RECORD_CODECS(UnifiedLogEntry);
}  // namespace halvern_core::system_log
