// Encoders of the records declared in halvern/core/adapters/chromium_records.h.
#include "halvern/model/record_codecs.h"

#include "halvern/core/adapters/chromium_records.h"

namespace halvern_core::adapters {
HALVERN_RECORD_CODECS(ChromiumTarget);
HALVERN_RECORD_CODECS(ChromiumPageTarget);
}  // namespace halvern_core::adapters
