// Signals through a pidfd (pidfd_open(2), pidfd_send_signal(2)), after the start time
// in /proc/<pid>/stat and the real user in /proc/<pid>/status have been checked. The
// pidfd is opened first: if the process that was checked is still the one at the pid,
// the pidfd holds it, and a signal through it can only reach that process or fail.
#include "halvern/collector/process_signal.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "halvern/collector/readers/environment.h"
#include "halvern/collector/readers/processes.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/saturating.h"
#include "halvern/platform/unique_fd.h"

namespace halvern_collector {

using halvern_platform::UniqueFd;

namespace {

constexpr std::size_t kProcFileLimit = 64 * 1024;

// The whole of a small procfs file; none when it cannot be opened or read.
std::optional<std::string> read_proc_file(const std::string& path, int& error) {
  UniqueFd fd;
  do {
    fd.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  } while (!fd.ok() && errno == EINTR);
  if (!fd.ok()) {
    error = errno;
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  while (text.size() < kProcFileLimit) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

SignalError failure(SignalFailure kind, std::string text) { return {kind, std::move(text)}; }

std::uint64_t ticks_per_second() {
  const long value = sysconf(_SC_CLK_TCK);
  return value > 0 ? static_cast<std::uint64_t>(value) : 100;
}

}  // namespace

std::uint64_t process_start_seconds(std::uint64_t boot_time_seconds, std::uint64_t start_ticks,
                                    std::uint64_t ticks_per_second) {
  const std::uint64_t rate = ticks_per_second == 0 ? 100 : ticks_per_second;
  return halvern_platform::saturating_add(boot_time_seconds, start_ticks / rate);
}

std::optional<SignalError> check_process_identity(std::string_view stat_text,
                                                  std::string_view status_text,
                                                  std::uint64_t expected_start_millis,
                                                  std::uint32_t expected_uid,
                                                  std::uint64_t boot_time_seconds,
                                                  std::uint64_t ticks_per_second) {
  const auto stat = readers::parse_proc_pid_stat(stat_text);
  if (!stat) return failure(SignalFailure::Unreadable, "process stat unreadable");
  const std::uint64_t start_millis = halvern_platform::saturating_mul(
      process_start_seconds(boot_time_seconds, stat->starttime, ticks_per_second),
      std::uint64_t{1000});
  if (start_millis != expected_start_millis) {
    return failure(SignalFailure::Reused, "process start time changed");
  }
  const readers::ProcPidStatus status = readers::parse_proc_pid_status(status_text);
  if (!status.real_uid) return failure(SignalFailure::Unreadable, "process status unreadable");
  if (*status.real_uid != expected_uid) {
    return failure(SignalFailure::OtherUser, "process belongs to another user");
  }
  return std::nullopt;
}

std::expected<void, SignalError> signal_sampled_process(std::uint32_t pid,
                                                        std::uint64_t expected_start_millis,
                                                        int signal) {
  if (static_cast<std::int32_t>(pid) <= 1 || signal <= 0) {
    return std::unexpected(failure(SignalFailure::Refused, "signal refused"));
  }
  const long opened = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u);
  if (opened < 0) {
    const int error = errno;
    if (error == ENOSYS) {
      return std::unexpected(failure(SignalFailure::Unsupported, "pidfd_open: " +
                                                                     halvern_platform::os_error_text(error)));
    }
    if (error == ESRCH) return std::unexpected(failure(SignalFailure::Gone, "no such process"));
    return std::unexpected(
        failure(SignalFailure::Failed, "pidfd_open: " + halvern_platform::os_error_text(error)));
  }
  const UniqueFd pidfd(static_cast<int>(opened));

  const std::string base = "/proc/" + std::to_string(pid);
  int error = 0;
  const auto stat = read_proc_file(base + "/stat", error);
  const auto status = stat ? read_proc_file(base + "/status", error) : std::nullopt;
  if (!stat || !status) {
    if (error == ENOENT || error == ESRCH) {
      return std::unexpected(failure(SignalFailure::Gone, "no such process"));
    }
    return std::unexpected(failure(SignalFailure::Unreadable,
                                   "read " + base + ": " + halvern_platform::os_error_text(error)));
  }
  const auto proc_stat = read_proc_file("/proc/stat", error);
  const auto boot = proc_stat ? readers::parse_boot_time_seconds(*proc_stat) : std::nullopt;
  if (!boot) return std::unexpected(failure(SignalFailure::Unreadable, "boot time unreadable"));
  if (auto mismatch = check_process_identity(*stat, *status, expected_start_millis,
                                             static_cast<std::uint32_t>(getuid()), *boot,
                                             ticks_per_second())) {
    return std::unexpected(std::move(*mismatch));
  }

  if (syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0u) != 0) {
    const int sent_error = errno;
    if (sent_error == ESRCH) return std::unexpected(failure(SignalFailure::Gone, "no such process"));
    if (sent_error == ENOSYS) {
      return std::unexpected(failure(SignalFailure::Unsupported,
                                     "pidfd_send_signal: " + halvern_platform::os_error_text(sent_error)));
    }
    return std::unexpected(failure(SignalFailure::Failed, "pidfd_send_signal: " +
                                                              halvern_platform::os_error_text(sent_error)));
  }
  return {};
}

}  // namespace halvern_collector
