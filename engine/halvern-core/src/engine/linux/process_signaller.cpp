// The real signaller and user name on Linux: a checked pidfd signal, and the password
// database's name of the real user id.
#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "halvern/collector/process_signal.h"
#include "halvern/core/engine/mcp_helpers.h"

namespace halvern_core::engine {

bool PidfdProcessSignaller::terminate(const halvern_collector::RawProcessSample& process) {
  return halvern_collector::signal_sampled_process(process.pid, process.start_time_millis, SIGTERM).has_value();
}

std::optional<std::string> current_user_name() {
  const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_name == nullptr || *found->pw_name == '\0') {
      return std::nullopt;
    }
    return std::string(found->pw_name);
  }
}

}  // namespace halvern_core::engine
