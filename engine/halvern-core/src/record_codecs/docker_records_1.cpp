// Encoders of records declared in halvern/core/adapters/docker_records.h.
#include "halvern/model/record_codecs.h"

#include "halvern/core/adapters/docker_records.h"

namespace halvern_core::adapters {
HALVERN_RECORD_CODECS(DockerPortSummary);
HALVERN_RECORD_CODECS(DockerContainerSummary);
HALVERN_RECORD_CODECS(DockerCpuUsage);
HALVERN_RECORD_CODECS(DockerCpuStats);
HALVERN_RECORD_CODECS(DockerMemoryStats);
}  // namespace halvern_core::adapters
