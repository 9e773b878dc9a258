// Encoders of records declared in halvern/core/adapters/docker_records.h.
#include "halvern/model/record_codecs.h"

#include "halvern/core/adapters/docker_records.h"

namespace halvern_core::adapters {
HALVERN_RECORD_CODECS(DockerNetworkStats);
HALVERN_RECORD_CODECS(DockerBlkioEntry);
HALVERN_RECORD_CODECS(DockerBlkioStats);
HALVERN_RECORD_CODECS(DockerPidsStats);
HALVERN_RECORD_CODECS(DockerContainerStats);
}  // namespace halvern_core::adapters
