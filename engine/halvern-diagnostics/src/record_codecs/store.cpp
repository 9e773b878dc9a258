// Encoders of the records declared in halvern/diagnostics/store.h.
#include "halvern/model/record_codecs.h"

#include "halvern/diagnostics/store.h"

namespace halvern_diagnostics {
HALVERN_RECORD_CODECS(DiagnosticsOverview);
}  // namespace halvern_diagnostics
