// halvern/collector/process_signal.h
//
// A process's start time as the collector reports it, who is at a pid right now, and a
// signal that reaches only the process a sample described: the pid is pinned with a
// pidfd, its start time and real user are read again and compared while the pidfd is
// held, and the signal goes through that pidfd.
//
//   auto sent = signal_sampled_process(sample.pid, sample.start_time_millis, SIGTERM);
//   if (!sent) log(sent.error().text);   // gone, reused, another user's, refused...
//   auto now = read_process_identity(pid);   // start time and executable, from /proc
//
// Start times keep the kernel's tick (10 ms at 100 Hz): a pid reused a tick later shows
// a different start time and is never signalled. A process that exits after the check
// cannot be confused with a later one, since the signal goes to the pidfd, not to the
// number, and a pidfd whose process has exited is never signalled.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace halvern_collector {

// Start of a process in milliseconds since the epoch, as samples carry it in
// start_time_millis: the boot time (btime of /proc/stat, whole seconds) plus the
// kernel's starttime (field 22 of /proc/<pid>/stat, clock ticks after boot) converted
// without cutting it to the second: 10 ms steps at 100 ticks per second, the tick's
// milliseconds rounded down at rates that do not divide 1000. Saturates; a rate of 0
// reads as 100.
[[nodiscard]] std::uint64_t process_start_millis(std::uint64_t boot_time_seconds,
                                                 std::uint64_t start_ticks,
                                                 std::uint64_t ticks_per_second);

// Who is at a pid now, as /proc shows it.
struct LiveProcessIdentity {
  std::uint64_t start_time_millis = 0;  // as process_start_millis
  // The exe link without a " (deleted)" mark; none when it could not be read, with the
  // errno in executable_error (ENOENT: a process without one, a kernel thread or a zombie).
  std::optional<std::string> executable_path;
  int executable_error = 0;
  friend bool operator==(const LiveProcessIdentity&, const LiveProcessIdentity&) = default;
};

// The identity of pid from /proc/<pid>/stat, /proc/stat and /proc/<pid>/exe. The error is
// the errno of the stat reads: ENOENT or ESRCH when there is no such process (any more),
// EINVAL when a file does not parse.
[[nodiscard]] std::expected<LiveProcessIdentity, int> read_process_identity(std::uint32_t pid);

enum class SignalFailure {
  Refused,      // pid 0 or 1, or an empty signal: never sent
  Unsupported,  // the kernel has no pidfd support: nothing is sent
  Gone,         // no such process (any more)
  Reused,       // the pid now belongs to a process with another start time
  OtherUser,    // the process's real user is not this process's real user
  Unreadable,   // its stat or status could not be read or parsed
  Failed,       // the signal call itself failed
};

struct SignalError {
  SignalFailure failure = SignalFailure::Failed;
  std::string text;
  friend bool operator==(const SignalError&, const SignalError&) = default;
};

// What the recheck compares: the texts of /proc/<pid>/stat and /proc/<pid>/status
// against the expected start time (ms, as in a sample) and user id. None when they
// match; boot time and tick rate as for process_start_millis.
[[nodiscard]] std::optional<SignalError> check_process_identity(
    std::string_view stat_text, std::string_view status_text, std::uint64_t expected_start_millis,
    std::uint32_t expected_uid, std::uint64_t boot_time_seconds, std::uint64_t ticks_per_second);

// Sends signal to pid only when it is the process that started at
// expected_start_millis and runs as this process's real user (getuid()): opens a pidfd
// and goes on as signal_pinned_process.
[[nodiscard]] std::expected<void, SignalError> signal_sampled_process(
    std::uint32_t pid, std::uint64_t expected_start_millis, int signal);

// The pidfd's process has exited (a zombie included): poll(2) finds it readable. False
// for -1 and while it runs.
[[nodiscard]] bool pidfd_process_exited(int pidfd);

// The same through a pidfd the caller opened on pid earlier and still holds: the start
// time and real user are read again, the pidfd must still show its process running
// (else what was read may be a later process's; Gone), and the signal goes through it.
[[nodiscard]] std::expected<void, SignalError> signal_pinned_process(
    int pidfd, std::uint32_t pid, std::uint64_t expected_start_millis, int signal);

}  // namespace halvern_collector
