// halvern/collector/process_signal.h
//
// A process's start time as the collector reports it, and a signal that reaches only
// the process a sample described: the pid is pinned with a pidfd, its start time and
// real user are read again and compared, and the signal goes through the pidfd.
//
//   auto sent = signal_sampled_process(sample.pid, sample.start_time_millis, SIGTERM);
//   if (!sent) log(sent.error().text);   // gone, reused, another user's, refused...
//
// A pid that was reused between the sample and the signal shows a different start
// time and is never signalled; a process that exits after the check cannot be
// confused with a later one, since the signal goes to the pidfd, not to the number.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace halvern_collector {

// Start of a process in whole seconds since the epoch: the boot time (btime of
// /proc/stat) plus the kernel's starttime (field 22 of /proc/<pid>/stat, clock ticks
// after boot) in whole seconds. Samples carry it times 1000 as start_time_millis.
[[nodiscard]] std::uint64_t process_start_seconds(std::uint64_t boot_time_seconds,
                                                  std::uint64_t start_ticks,
                                                  std::uint64_t ticks_per_second);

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
// match; boot time and tick rate as for process_start_seconds.
[[nodiscard]] std::optional<SignalError> check_process_identity(
    std::string_view stat_text, std::string_view status_text, std::uint64_t expected_start_millis,
    std::uint32_t expected_uid, std::uint64_t boot_time_seconds, std::uint64_t ticks_per_second);

// Sends signal to pid only when it is the process that started at
// expected_start_millis and runs as this process's real user (getuid()).
[[nodiscard]] std::expected<void, SignalError> signal_sampled_process(
    std::uint32_t pid, std::uint64_t expected_start_millis, int signal);

}  // namespace halvern_collector
