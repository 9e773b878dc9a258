// halvern/collector/readers/process_cwd.h
//
// A process's current working directory, from the /proc/<pid>/cwd link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "halvern/collector/readers/host_sources.h"

namespace halvern_collector::readers {

// The working directory of pid; none when the process has exited, the link cannot
// be read (another user's process without ptrace rights), or the path is empty or
// not valid UTF-8.
[[nodiscard]] std::optional<std::string> process_cwd(const HostSources& sources, std::uint32_t pid);

}  // namespace halvern_collector::readers
