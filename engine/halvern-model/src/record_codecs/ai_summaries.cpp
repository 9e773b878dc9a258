// Encoders of the records declared in halvern/model/ai_summaries.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/ai_summaries.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(AiRepoSummary);
HALVERN_RECORD_CODECS(TarnelSessionSummary);
}  // namespace halvern_model
