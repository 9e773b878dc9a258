// Encoders of the records declared in halvern/persistence/history_records.h.
#include "halvern/model/record_codecs.h"

#include "halvern/persistence/history_records.h"

namespace halvern_persistence {
HALVERN_RECORD_CODECS(HistoryRangeSummary);
HALVERN_RECORD_CODECS(HistoryMaintenanceReport);
}  // namespace halvern_persistence
