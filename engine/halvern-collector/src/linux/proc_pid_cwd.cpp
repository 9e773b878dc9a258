// /proc/<pid>/cwd: a link to the process's current directory (proc(5)). Per process;
// reading it needs ptrace-read rights over the process (same user, or
// CAP_SYS_PTRACE).
#include <string>

#include "halvern/collector/readers/process_cwd.h"
#include "halvern/platform/utf8.h"

namespace halvern_collector::readers {

std::optional<std::string> process_cwd(const HostSources& sources, std::uint32_t pid) {
  if (pid == 0) return std::nullopt;  // the scheduler has no /proc entry
  auto target = sources.files.read_link("/proc/" + std::to_string(pid) + "/cwd");
  if (!target || target->empty() || !halvern_platform::is_valid_utf8(*target)) {
    return std::nullopt;
  }
  return std::move(*target);
}

}  // namespace halvern_collector::readers
