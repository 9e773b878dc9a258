// Encoders of records declared in halvern/ffi/records.h.
#include "halvern/model/record_codecs.h"

#include "halvern/ffi/records.h"

namespace halvern_ffi {
HALVERN_RECORD_CODECS(UiLagMetrics);
HALVERN_RECORD_CODECS(RuntimeCollectionSettingsInput);
}  // namespace halvern_ffi
