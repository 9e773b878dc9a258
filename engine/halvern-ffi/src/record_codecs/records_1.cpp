// Encoders of records declared in halvern/ffi/records.h.
#include "halvern/model/record_codecs.h"

#include "halvern/ffi/records.h"

namespace halvern_ffi {
HALVERN_RECORD_CODECS(DiagnosticsQuery);
HALVERN_RECORD_CODECS(HistoryRangeSummary);
HALVERN_RECORD_CODECS(HistoryRangeSummaryResult);
HALVERN_RECORD_CODECS(HistoryPageLoadResult);
HALVERN_RECORD_CODECS(JsonQueryResult);
}  // namespace halvern_ffi
