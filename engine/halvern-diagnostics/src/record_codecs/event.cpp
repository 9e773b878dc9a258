// Encoders of the records declared in halvern/diagnostics/event.h.
#include "halvern/model/record_codecs.h"

#include "halvern/diagnostics/event.h"

namespace halvern_diagnostics {
HALVERN_RECORD_CODECS(DiagnosticsField);
HALVERN_RECORD_CODECS(DiagnosticsEvent);
HALVERN_RECORD_CODECS(DiagnosticsQuery);
}  // namespace halvern_diagnostics
