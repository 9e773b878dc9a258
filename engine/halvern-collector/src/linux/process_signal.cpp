// Signals through a pidfd (pidfd_open(2), pidfd_send_signal(2)), after the start time
// in /proc/<pid>/stat and the real user in /proc/<pid>/status have been checked. The
// pidfd is opened first: if the process that was checked is still the one at the pid,
// the pidfd holds it, and a signal through it can only reach that process or fail.
// What was read from /proc counts only when the pidfd still shows its process running
// afterwards: a live process keeps its pid, so the files read were its own.
#include "halvern/collector/process_signal.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "halvern/collector/readers/environment.h"
#include "halvern/collector/readers/processes.h"
#include "halvern/platform/file_reader.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/saturating.h"
#include "halvern/platform/unique_fd.h"

namespace halvern_collector {

using halvern_platform::UniqueFd;

namespace {

SignalError failure(SignalFailure kind, std::string text) { return {kind, std::move(text)}; }

// sysconf returns -1 on failure, so a value that is not positive falls back to 100.
std::uint64_t ticks_per_second() {
  const long value = sysconf(_SC_CLK_TCK);
  return value > 0 ? static_cast<std::uint64_t>(value) : 100;
}

std::string proc_path(std::uint32_t pid, std::string_view file) {
  std::string path = "/proc/" + std::to_string(pid);
  path += '/';
  path += file;
  return path;
}

// The error is the read's own code, or EINVAL when the file was read but held no usable btime.
std::expected<std::uint64_t, int> boot_time_seconds() {
  const auto text = halvern_platform::real_root_reader().read_file("/proc/stat");
  if (!text) return std::unexpected(text.error().code);
  const auto boot = readers::parse_boot_time_seconds(*text);
  if (!boot) return std::unexpected(EINVAL);
  return *boot;
}

// ENOENT comes from opening a path whose process has gone, ESRCH from reading a file whose process
// exited after the open.
bool gone_errno(int error) { return error == ENOENT || error == ESRCH; }

}  // namespace

// Boot time 1000 s and 12345 ticks at 100 per second give 1000 + 123 = 1123 whole seconds and 45
// ticks left, or 450 ms: 1123450. The process table uses this function too, so sampled and checked
// times round alike and can be compared for equality.
std::uint64_t process_start_millis(std::uint64_t boot_time_seconds, std::uint64_t start_ticks,
                                   std::uint64_t ticks_per_second) {
  const std::uint64_t rate = ticks_per_second == 0 ? 100 : ticks_per_second;
  // Whole seconds and the ticks left over apart, so no product can overflow.
  const std::uint64_t seconds = halvern_platform::saturating_add(boot_time_seconds, start_ticks / rate);
  const std::uint64_t part = (start_ticks % rate) * 1000 / rate;
  return halvern_platform::saturating_add(halvern_platform::saturating_mul(seconds, std::uint64_t{1000}),
                                          part);
}

// Only the start time is essential: failing to read stat or the boot time fails the call.
std::expected<LiveProcessIdentity, int> read_process_identity(std::uint32_t pid) {
  const auto& files = halvern_platform::real_root_reader();
  const auto stat_text = files.read_file(proc_path(pid, "stat"));
  if (!stat_text) return std::unexpected(stat_text.error().code);
  const auto stat = readers::parse_proc_pid_stat(*stat_text);
  if (!stat) return std::unexpected(EINVAL);
  const auto boot = boot_time_seconds();
  if (!boot) return std::unexpected(boot.error());
  LiveProcessIdentity identity;
  identity.start_time_millis = process_start_millis(*boot, stat->starttime, ticks_per_second());
  if (auto target = files.read_link(proc_path(pid, "exe"))) {
    identity.executable_path = std::string(readers::strip_deleted_suffix(*target));
  } else {
    // The exe link can be refused where stat is readable, as for another user's process. Its error
    // is returned beside the valid start time.
    identity.executable_error = target.error().code;
  }
  return identity;
}

// Works only on texts already read, and returns nothing when the process matches. The start time
// is checked before the user, so a reused pid is reported as Reused even when its new process
// belongs to someone else.
std::optional<SignalError> check_process_identity(std::string_view stat_text,
                                                  std::string_view status_text,
                                                  std::uint64_t expected_start_millis,
                                                  std::uint32_t expected_uid,
                                                  std::uint64_t boot_time_seconds,
                                                  std::uint64_t ticks_per_second) {
  const auto stat = readers::parse_proc_pid_stat(stat_text);
  if (!stat) return failure(SignalFailure::Unreadable, "process stat unreadable");
  // There is no tolerance: at 100 ticks per second a single tick moves the result by 10 ms and
  // counts as another process.
  if (process_start_millis(boot_time_seconds, stat->starttime, ticks_per_second) != expected_start_millis) {
    return failure(SignalFailure::Reused, "process start time changed");
  }
  const readers::ProcPidStatus status = readers::parse_proc_pid_status(status_text);
  if (!status.real_uid) return failure(SignalFailure::Unreadable, "process status unreadable");
  if (*status.real_uid != expected_uid) {
    return failure(SignalFailure::OtherUser, "process belongs to another user");
  }
  return std::nullopt;
}

// A pidfd polls readable once its process has exited. The zero timeout makes this a look, not a
// wait. A negative descriptor or a failed poll also gives false, so false means only that no exit
// was seen.
bool pidfd_process_exited(int pidfd) {
  if (pidfd < 0) return false;
  pollfd watch{pidfd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&watch, 1, 0);
  } while (ready < 0 && errno == EINTR);
  // poll also returns a positive count for POLLNVAL, which reports a bad descriptor; the mask
  // keeps that from passing as an exit.
  return ready > 0 && (watch.revents & (POLLIN | POLLHUP)) != 0;
}

std::expected<void, SignalError> signal_sampled_process(std::uint32_t pid,
                                                        std::uint64_t expected_start_millis,
                                                        int signal) {
  // The cast turns pids above 2147483647 negative, so they are refused together with 0 and 1.
  // Signal 0, which would only probe for existence, is refused as well.
  if (static_cast<std::int32_t>(pid) <= 1 || signal <= 0) {
    return std::unexpected(failure(SignalFailure::Refused, "signal refused"));
  }
  const long opened = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u);
  if (opened < 0) {
    // errno is saved first, because building the message may change it.
    const int error = errno;
    if (error == ENOSYS) {
      return std::unexpected(failure(SignalFailure::Unsupported, "pidfd_open: " +
                                                                     halvern_platform::os_error_text(error)));
    }
    if (error == ESRCH) return std::unexpected(failure(SignalFailure::Gone, "no such process"));
    return std::unexpected(
        failure(SignalFailure::Failed, "pidfd_open: " + halvern_platform::os_error_text(error)));
  }
  // Owns the descriptor until this function returns; signal_pinned_process only borrows it.
  const UniqueFd pidfd(static_cast<int>(opened));
  return signal_pinned_process(pidfd.get(), pid, expected_start_millis, signal);
}

// The caller must have opened pidfd for this pid beforehand and still has to close it. The
// arguments are checked again because this function can be called without signal_sampled_process.
std::expected<void, SignalError> signal_pinned_process(int pidfd, std::uint32_t pid,
                                                       std::uint64_t expected_start_millis, int signal) {
  if (static_cast<std::int32_t>(pid) <= 1 || signal <= 0 || pidfd < 0) {
    return std::unexpected(failure(SignalFailure::Refused, "signal refused"));
  }
  const auto& files = halvern_platform::real_root_reader();
  const std::string base = "/proc/" + std::to_string(pid);
  const auto unreadable = [&](int error) {
    if (gone_errno(error)) return failure(SignalFailure::Gone, "no such process");
    return failure(SignalFailure::Unreadable, "read " + base + ": " + halvern_platform::os_error_text(error));
  };
  const auto stat = files.read_file(base + "/stat");
  if (!stat) return std::unexpected(unreadable(stat.error().code));
  const auto status = files.read_file(base + "/status");
  if (!status) return std::unexpected(unreadable(status.error().code));
  const auto boot = boot_time_seconds();
  if (!boot) return std::unexpected(failure(SignalFailure::Unreadable, "boot time unreadable"));
  // The expected user is this process's real uid, so even when running as root it signals only
  // processes whose real user is root.
  if (auto mismatch = check_process_identity(*stat, *status, expected_start_millis,
                                             static_cast<std::uint32_t>(getuid()), *boot,
                                             ticks_per_second())) {
    return std::unexpected(std::move(*mismatch));
  }
  // After its exit the pid may already name another process, whose files were read.
  if (pidfd_process_exited(pidfd)) return std::unexpected(failure(SignalFailure::Gone, "no such process"));

  // The process can still exit between the poll and this call; the pidfd then yields ESRCH,
  // reported as Gone, and a new process at the same pid is not hit. The null siginfo has the
  // kernel fill in the sender's details as kill(2) does.
  if (syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u) != 0) {
    const int sent_error = errno;
    if (sent_error == ESRCH) return std::unexpected(failure(SignalFailure::Gone, "no such process"));
    if (sent_error == ENOSYS) {
      return std::unexpected(failure(SignalFailure::Unsupported,
                                     "pidfd_send_signal: " + halvern_platform::os_error_text(sent_error)));
    }
    return std::unexpected(failure(SignalFailure::Failed, "pidfd_send_signal: " +
                                                              halvern_platform::os_error_text(sent_error)));
  }
  // Success means the kernel accepted the signal, not that the process has acted on it or ended.
  return {};
}

}  // namespace halvern_collector
