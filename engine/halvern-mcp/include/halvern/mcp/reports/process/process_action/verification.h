// halvern/mcp/reports/process/process_action/verification.h
//
// What can be seen of each target before and after an action, what that says about
// the action's effect, the follow-up checks of a terminate, and the "process-action"
// diagnostics event that keeps the action in the history.
//
//   auto pre = process_action_target_state(files, pid);
//   ... act ...
//   auto post = process_action_target_state(files, pid, pidfd);
//   auto [code, detail] = target_action_verification("terminate", post, true);
//
// A state is one of three: the target is gone, it is visible (zombies included, with
// their "Z"), or it could not be read. An unreadable state never counts as gone, so an
// effect is never reported verified without having been seen.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/reports/process_action_documents.h"
#include "halvern/platform/file_reader.h"

namespace halvern_mcp::reports::process::process_action {

// One reading of one target.
struct ProcessActionTargetState {
  bool visible = false;               // the process is there (a zombie too)
  std::optional<std::string> status;  // the ps stat letters ("S", "T", "Z", "Ss+")
  std::optional<std::int32_t> nice;   // none when unreadable or not applicable
  bool unknown = false;               // the state could not be read; visible is false
  friend bool operator==(const ProcessActionTargetState&, const ProcessActionTargetState&) = default;
};
using ProcessActionTargetStates = std::map<std::uint32_t, ProcessActionTargetState>;

// Reads pid's state from files' /proc. Gone: /proc/<pid> does not exist, or pidfd (a
// pidfd of the target, -1 for none) reports the target's exit while the pid shows no
// zombie (so a later process on the same pid never reads as the target). Any other
// read error leaves the state unknown. Never fails.
[[nodiscard]] ProcessActionTargetState process_action_target_state(const halvern_platform::FileReader& files,
                                                                   std::uint32_t pid, int pidfd = -1);
[[nodiscard]] ProcessActionTargetState process_action_target_state(std::uint32_t pid);

// Whether the status holds "T" (stopped).
[[nodiscard]] bool status_is_stopped(const std::optional<std::string>& status);

struct TargetVerification {
  std::string code;
  std::string detail;
  friend bool operator==(const TargetVerification&, const TargetVerification&) = default;
};

// The per-target code of one post-state: "command-failed" when the command was not
// accepted for it, "state-unknown" when its state could not be read, else by the
// action's table.
[[nodiscard]] TargetVerification target_action_verification(std::string_view action,
                                                            const ProcessActionTargetState& post,
                                                            bool command_succeeded);

// The code every target must have for the action to count verified, the aggregate
// code then, and the aggregate otherwise.
[[nodiscard]] std::string_view verified_target_code(std::string_view action);
[[nodiscard]] std::string_view verified_aggregate_code(std::string_view action);
[[nodiscard]] std::string_view not_confirmed_aggregate_code(std::string_view action);

// What the command did per target beyond its overall success.
struct TargetCommandMarks {
  // Targets the command was not accepted for; when the command failed and this is
  // empty, it failed for every target.
  std::set<std::uint32_t> refused;
  // Targets that were acted on but gone right after, so what was touched is unknown.
  std::set<std::uint32_t> unverified;
};

struct TargetOutcomes {
  std::string verification;  // aggregate code
  std::vector<ProcessActionTargetOutcome> target_outcomes;
  friend bool operator==(const TargetOutcomes&, const TargetOutcomes&) = default;
};

// One outcome per pid in order, and the aggregate: "command-failed" when the command
// failed; the verified code when every target has the action's first code; else the
// not-confirmed code. Refused targets read "command-failed" and unverified ones
// "state-unknown"; every other target is verified from its post-state.
[[nodiscard]] TargetOutcomes process_action_target_outcomes(std::string_view action,
                                                            std::span<const std::uint32_t> pids,
                                                            const ProcessActionTargetStates& pre,
                                                            const ProcessActionTargetStates& post,
                                                            bool command_succeeded,
                                                            const TargetCommandMarks& marks = {});

// The wait before the first verification: after every successful command.
inline constexpr std::chrono::milliseconds kVerificationDelay{180};
inline constexpr std::chrono::milliseconds kFirstFollowUpDelay{2000};
inline constexpr std::chrono::milliseconds kSecondFollowUpDelay{8000};

[[nodiscard]] bool should_delay_process_action_verification(std::string_view action, bool command_succeeded);

// The re-checks of a successful terminate or terminate-tree: after 2 s, and when not
// all targets are gone then, 8 s later. read_state takes a fresh state of one pid,
// sleep waits. Empty for every other action and after a failed command.
[[nodiscard]] std::vector<ProcessActionFollowUpCheck> process_action_follow_up_checks(
    std::string_view action, std::span<const std::uint32_t> pids, const ProcessActionTargetStates& pre,
    bool command_succeeded, const std::function<ProcessActionTargetState(std::uint32_t)>& read_state,
    const std::function<void(std::chrono::milliseconds)>& sleep);

// The last follow-up check's code, else the aggregate.
[[nodiscard]] std::string final_process_action_verification(std::string_view aggregate,
                                                            std::span<const ProcessActionFollowUpCheck> checks);

[[nodiscard]] std::string process_action_verification_sentence(std::string_view code);

// The event an executed report leaves: info when it succeeded with a verified code,
// warn otherwise; subsystem engine, type "process-action". A priority action adds the
// target's "start_time_millis" and "nice_before" (its nice value before the action) at
// the end, when known; nice_before_lowering reads them back.
[[nodiscard]] halvern_diagnostics::DiagnosticsEvent process_action_diagnostics_event(const ProcessActionReport& report);

// True once the pidfd's process has exited (a zombie included); false for -1.
[[nodiscard]] bool pidfd_reports_exit(int pidfd);

}  // namespace halvern_mcp::reports::process::process_action
