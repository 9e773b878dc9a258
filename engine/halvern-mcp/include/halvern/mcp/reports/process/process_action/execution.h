// halvern/mcp/reports/process/process_action/execution.h
//
// Running a plan on the live targets. Each target is pinned with a pidfd and checked
// against its expected identity (start time, executable) right before it is touched;
// signals go through the pidfd, priorities through setpriority(2) followed by a check
// that the pinned process still lives. The report shows the plan's command text and a
// command result made from what the kernel said for each target.
//
//   auto live = pin_process_action_targets(plan, expected);   // or a refusal text
//   auto outcome = run_process_action_command(plan, *live);
//   if (!outcome->success && approved) run_privileged_helper_process_action(plan, host);
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/reports/process/process_action/planning.h"
#include "halvern/mcp/reports/process/process_action/process_action.h"
#include "halvern/mcp/reports/process/process_action/verification.h"
#include "halvern/platform/unique_fd.h"

namespace halvern_mcp::reports::process::process_action {

struct ProcessActionCommandOutcome {
  ProcessActionCommandResult result;
  bool success = false;  // accepted for every target
  std::string message;   // empty on success, else "{program} failed: {stderr}"
  TargetCommandMarks marks;
};

// One target pinned for the action.
struct PinnedTarget {
  std::uint32_t pid = 0;
  std::uint64_t start_time_millis = 0;  // the expected one, which the live one matched
  halvern_platform::UniqueFd pidfd;
};

// The live start time of pid as snapshots carry it (milliseconds at the kernel's tick),
// and its executable with a " (deleted)" mark dropped, both from
// halvern_collector::read_process_identity; the error is the errno of the read.
[[nodiscard]] std::expected<std::uint64_t, int> live_process_start_millis(std::uint32_t pid);
[[nodiscard]] std::expected<std::string, int> live_executable_path(std::uint32_t pid);

// Opens a pidfd per planned pid and compares the live start time and executable with
// the expected identity of that pid; the pidfd stays held until the action is done. Refusals: "Refusing process action: PID {pid}
// start time changed from {expected} to {current}.", "... executable changed since
// preview.", "Target process(es) are not visible to ps right now: [pid]." when a target
// is gone by now, and the texts of an unreadable target. The error of a kernel without
// pidfds is "run {program}: ...".
[[nodiscard]] std::expected<std::vector<PinnedTarget>, std::string> pin_process_action_targets(
    const ProcessActionPlan& plan, const std::map<std::uint32_t, ProcessActionTargetIdentity>& expected);

// Why one pinned target did not take its signal; unsupported: the kernel has no way to
// signal at all.
struct TargetSignalRefusal {
  std::string text;
  bool unsupported = false;
};
// Sends signal to one pinned target.
using PinnedTargetSignaller =
    std::function<std::expected<void, TargetSignalRefusal>(const PinnedTarget& target, int signal)>;

// Signals or renices every pinned target. Signals go out in the plan's signal order (a
// tree's children before their parents), each through the target's held pidfd after its
// start time and user are read and compared once more. The result: exit status 0 and
// empty outputs when every target took it, else exit status 1 and one "{pid}: {error}"
// line per refused target on stderr, in target order. The error (nothing acted on) is
// "run {program}: {error}" when the kernel offers no way to act at all.
[[nodiscard]] std::expected<ProcessActionCommandOutcome, std::string> run_process_action_command(
    const ProcessActionPlan& plan, std::span<const PinnedTarget> targets);
// The same with the signals handed to signaller instead of the kernel.
[[nodiscard]] std::expected<ProcessActionCommandOutcome, std::string> run_process_action_command(
    const ProcessActionPlan& plan, std::span<const PinnedTarget> targets, const PinnedTargetSignaller& signaller);

// A tool's output as UTF-8 (invalid bytes replaced), trimmed, cut to at most 4096 bytes
// at a character boundary with "..." appended when longer.
[[nodiscard]] std::string bounded_command_text(std::string_view bytes);

// "approved-not-needed" when approved, "not-requested" otherwise; an approval that may
// not be honoured is "approved-but-unavailable".
[[nodiscard]] std::string privileged_helper_status(bool approved);
[[nodiscard]] std::string privileged_helper_status(bool approved, bool honoured);

// "halvern-helper" in the folder of the running executable, else in that folder's
// ../Helpers; "bundled halvern-helper was not found" without either.
[[nodiscard]] std::expected<std::string, std::string> find_privileged_helper(
    const std::optional<std::string>& self_executable);

inline constexpr std::chrono::milliseconds kHelperDeadline{30'000};

// Runs the helper with "process-action", the plan's signal and the pids, once it passes
// the trust check ("bundled halvern-helper is not owned by root or is writable by
// others" otherwise). Errors: "helper execution failed: {error}", "helper exited with
// status {status}: {stderr}" (or without ": {stderr}" when it is empty).
[[nodiscard]] std::expected<ProcessActionCommandResult, std::string> run_privileged_helper_process_action(
    const ProcessActionPlan& plan, const ProcessActionHost& host);

}  // namespace halvern_mcp::reports::process::process_action
