// Encoders of records declared in halvern/core/adapters/docker_records.h.
#include "halvern/model/record_codecs.h"

#include "halvern/core/adapters/docker_records.h"

namespace halvern_core::adapters {
HALVERN_RECORD_CODECS(DockerContainer);
}  // namespace halvern_core::adapters
