// Encoders of the records declared in halvern/model/host_snapshot.h.
#include "halvern/model/record_codecs.h"

#include "halvern/model/host_snapshot.h"

namespace halvern_model {
HALVERN_RECORD_CODECS(HostSnapshot);
}  // namespace halvern_model
