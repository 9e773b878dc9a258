/*
 * Judges whether a signal or renice took effect by reading the target back from /proc and turning
 * what is found into short verdict codes. A state per pid goes into target_action_verification,
 * and process_action_target_outcomes folds the resulting codes into one aggregate for the whole
 * command. For the terminate actions, process_action_follow_up_checks repeats that reading and
 * folding after a wait, and the last check then replaces the first aggregate. The codes are plain
 * strings compared for equality across these functions, so a changed spelling has to be changed in
 * each of them. The finished report is finally turned into a diagnostics event.
 */
#include "halvern/mcp/reports/process/process_action/verification.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "halvern/collector/process_signal.h"
#include "halvern/collector/readers/processes.h"
#include "halvern/mcp/reports/process/process_action/planning.h"
#include "halvern/mcp/reports/process/process_facts.h"

namespace halvern_mcp::reports::process::process_action {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;

constexpr std::string_view kCommandFailedDetail = "Linux did not accept the command; no effect was verified.";
constexpr std::string_view kStateUnknownDetail = "Halvern could not read the target's state; no effect was verified.";

// A missing status gives false, so a process whose letters could not be read counts neither as a
// zombie nor as stopped. The match is case-sensitive: 'T' does not match a 't'.
bool has_letter(const std::optional<std::string>& status, char letter) {
  return status && status->find(letter) != std::string::npos;
}

// ESRCH is accepted beside not-found because a /proc file opened while the process lived can still
// fail with ESRCH when it is read after the exit.
bool gone_error(const halvern_platform::IoError& error) { return error.not_found() || error.code == ESRCH; }

// The default state means gone: not visible, and not unknown either.
ProcessActionTargetState gone() { return {}; }

// Kept apart from gone() because neither is visible. Without the flag, a target that could not be
// read would be reported as exited.
ProcessActionTargetState unknown() {
  ProcessActionTargetState state;
  state.unknown = true;
  return state;
}

TargetVerification verify(std::string_view code, std::string_view detail) {
  return {std::string(code), std::string(detail)};
}

}  // namespace

bool pidfd_reports_exit(int pidfd) { return halvern_collector::pidfd_process_exited(pidfd); }

// Reads in stages, because the process can vanish between any two of them. Each failed read is
// sorted into gone (the error says so, or the pidfd reports an exit) or unknown (anything else,
// such as a denied read).
ProcessActionTargetState process_action_target_state(const halvern_platform::FileReader& files, std::uint32_t pid,
                                                     int pidfd) {
  // Pid 0 needs its own test, since pid_in_range checks only the upper bound.
  if (pid == 0 || !pid_in_range(pid)) return gone();
  const std::string base = fmt::format("/proc/{}", pid);
  const auto stat = files.read_file(base + "/stat");
  if (!stat) {
    if (gone_error(stat.error()) || pidfd_reports_exit(pidfd)) return gone();
    return unknown();
  }
  ProcessActionTargetState state;
  if (auto summary = process_ps_summary(files, pid)) {
    state.visible = true;
    state.status = std::move(summary->status);
  } else {
    // The summary reads more files; tell a process that went in between, or a thread
    // id (no process), from one whose files cannot be read.
    const auto status = files.read_file(base + "/status");
    if (!status) {
      if (gone_error(status.error()) || pidfd_reports_exit(pidfd)) return gone();
      return unknown();
    }
    // Linux resolves /proc/<id> for thread ids too. If 4321 is a thread of process 4300, its tgid
    // reads 4300, so 4321 is not a process and counts as gone.
    if (halvern_collector::readers::parse_proc_pid_status(*status).tgid != pid) return gone();
    state.visible = true;
  }
  // After its exit the pid may already be another process's: only the target's own
  // zombie still counts as the target.
  if (pidfd_reports_exit(pidfd) && !has_letter(state.status, 'Z')) return gone();
  // A failed nice read does not spoil the state; the value stays empty, and the priority actions
  // then end as not confirmed.
  if (auto nice = process_nice(files, pid)) state.nice = *nice;
  return state;
}

ProcessActionTargetState process_action_target_state(std::uint32_t pid) {
  return process_action_target_state(halvern_platform::real_root_reader(), pid);
}

// Searching the whole string is enough, because the modifiers that ps_stat_letters appends after
// the state letter include neither 'T' nor 'Z'.
bool status_is_stopped(const std::optional<std::string>& status) { return has_letter(status, 'T'); }

// The first two tests must stay ahead of the action branches. A refused command proves nothing
// even if the target is gone, and an unknown state is also not visible, so it would otherwise pass
// as an exit.
TargetVerification target_action_verification(std::string_view action, const ProcessActionTargetState& post,
                                              bool command_succeeded) {
  if (!command_succeeded) return verify("command-failed", kCommandFailedDetail);
  if (post.unknown) return verify("state-unknown", kStateUnknownDetail);
  const bool zombie = has_letter(post.status, 'Z');
  if (action == "terminate" || action == "terminate-tree") {
    if (!post.visible) return verify("exited", "No longer visible after TERM.");
    // A zombie still has its /proc entry but no longer runs any code, so it counts as exited
    // although it is visible.
    if (zombie) return verify("exited", "No longer running after TERM; ps reports zombie state until its parent reaps it.");
    return verify("still-visible", "Still visible after TERM; it may still be shutting down or ignoring the signal.");
  }
  if (action == "force-kill" || action == "force-kill-tree") {
    if (!post.visible) return verify("exited", "No longer visible after KILL.");
    if (zombie) return verify("exited", "No longer running after KILL; ps reports zombie state until its parent reaps it.");
    return verify("still-visible", "Still visible after KILL; it may be uninterruptible or PID-reused.");
  }
  if (action == "suspend") {
    // For suspend, a vanished target is not a success: "not-visible" differs from the code
    // verified_target_code expects, so the aggregate becomes "suspend-not-confirmed".
    if (!post.visible) return verify("not-visible", "Target disappeared after STOP.");
    if (status_is_stopped(post.status)) return verify("suspended", "ps reports stopped state.");
    return verify("not-suspended", "Target is still visible but ps does not report stopped state.");
  }
  if (action == "resume") {
    if (!post.visible) return verify("not-visible", "Target disappeared after CONT.");
    if (status_is_stopped(post.status)) {
      return verify("still-suspended", "Target is still visible and ps still reports stopped state.");
    }
    return verify("running", "Target is visible and ps no longer reports stopped state.");
  }
  if (action == "lower-priority") {
    if (!post.visible) return verify("not-visible", "Target disappeared after renice.");
    // The test is a threshold, not an exact match: 10 and 15 both confirm, 9 does not. A missing
    // nice value falls through to not confirmed.
    if (post.nice && *post.nice >= 10) return verify("priority-lowered", fmt::format("ps reports nice value {}.", *post.nice));
    return verify("priority-not-confirmed", "renice was accepted but the expected nice value was not confirmed.");
  }
  if (action == "normal-priority") {
    if (!post.visible) return verify("not-visible", "Target disappeared after renice.");
    // Zero or below confirms, so -5 passes and 1 does not.
    if (post.nice && *post.nice <= 0) return verify("priority-normal", fmt::format("ps reports nice value {}.", *post.nice));
    return verify("priority-not-confirmed", "renice was accepted but normal priority was not confirmed.");
  }
  // Reached by an action none of the branches knows. verified_target_code answers "exited" for it,
  // which cannot match, so such an action is never aggregated as verified.
  return verify("state-unknown", kStateUnknownDetail);
}

// Each code here must equal the success code target_action_verification returns for the same
// action, or that action can never be verified. The fallback serves the terminate and force-kill
// actions.
std::string_view verified_target_code(std::string_view action) {
  if (action == "suspend") return "suspended";
  if (action == "resume") return "running";
  if (action == "lower-priority") return "priority-lowered";
  if (action == "normal-priority") return "priority-normal";
  return "exited";
}

// Both priority actions share one aggregate code, although their per-target codes differ.
std::string_view verified_aggregate_code(std::string_view action) {
  if (action == "suspend") return "verified-suspended";
  if (action == "resume") return "verified-running";
  if (action == "lower-priority" || action == "normal-priority") return "verified-priority";
  return "verified-exited";
}

std::string_view not_confirmed_aggregate_code(std::string_view action) {
  if (action == "suspend") return "suspend-not-confirmed";
  if (action == "resume") return "resume-not-confirmed";
  if (action == "lower-priority" || action == "normal-priority") return "priority-not-confirmed";
  return "targets-still-visible";
}

// Builds one outcome per pid in the order given, then the aggregate. A single target without the
// expected code is enough to turn the aggregate into the not-confirmed one.
TargetOutcomes process_action_target_outcomes(std::string_view action, std::span<const std::uint32_t> pids,
                                              const ProcessActionTargetStates& pre,
                                              const ProcessActionTargetStates& post, bool command_succeeded,
                                              const TargetCommandMarks& marks) {
  TargetOutcomes result;
  bool all_verified = true;
  for (const std::uint32_t pid : pids) {
    ProcessActionTargetOutcome outcome;
    outcome.pid = pid;
    if (const auto before = pre.find(pid); before != pre.end()) {
      outcome.visible_before = before->second.visible;
      outcome.nice_before = before->second.nice;
    }
    // A target without a reading after the command was not seen, so it is unknown.
    ProcessActionTargetState after = unknown();
    if (const auto found = post.find(pid); found != post.end()) after = found->second;
    // An unknown reading leaves the after fields at their defaults, so a failed read is not
    // recorded as an observation.
    if (!after.unknown) {
      outcome.visible_after = after.visible;
      outcome.status_after = after.status;
      outcome.nice_after = after.nice;
    }
    // With a failed command and an empty refused set, every pid counts as refused. With pids 10
    // and 11 and refused holding only 11, pid 10 is still judged by its state and 11 gets
    // "command-failed".
    const bool refused = !command_succeeded && (marks.refused.empty() || marks.refused.contains(pid));
    TargetVerification verification;
    if (refused) {
      verification = target_action_verification(action, after, false);
    } else if (marks.unverified.contains(pid)) {
      verification = verify("state-unknown", kStateUnknownDetail);
    } else {
      verification = target_action_verification(action, after, true);
    }
    // The comparison has to come before the next line, which moves the code out of verification.
    all_verified = all_verified && verification.code == verified_target_code(action);
    outcome.verification = std::move(verification.code);
    outcome.detail = std::move(verification.detail);
    result.target_outcomes.push_back(std::move(outcome));
  }
  // A failed command settles the aggregate, even if some targets that were not refused reached the
  // wanted state.
  if (!command_succeeded) {
    result.verification = "command-failed";
  } else {
    result.verification =
        std::string(all_verified ? verified_aggregate_code(action) : not_confirmed_aggregate_code(action));
  }
  return result;
}

// The action plays no part: there is an effect to wait for only when the command was accepted.
bool should_delay_process_action_verification(std::string_view, bool command_succeeded) { return command_succeeded; }

// Only the terminate actions are checked again, since a process may take time to shut down after
// TERM. Reading and sleeping are passed in, so the caller decides how both are done.
std::vector<ProcessActionFollowUpCheck> process_action_follow_up_checks(
    std::string_view action, std::span<const std::uint32_t> pids, const ProcessActionTargetStates& pre,
    bool command_succeeded, const std::function<ProcessActionTargetState(std::uint32_t)>& read_state,
    const std::function<void(std::chrono::milliseconds)>& sleep) {
  std::vector<ProcessActionFollowUpCheck> checks;
  if (!command_succeeded || (action != "terminate" && action != "terminate-tree")) return checks;
  // The sleep and the recorded delay_millis are separate arguments, so changing a delay constant
  // does not change the number stored in the check.
  const auto check = [&](std::chrono::milliseconds wait, std::uint64_t delay_millis) {
    sleep(wait);
    ProcessActionTargetStates post;
    for (const std::uint32_t pid : pids) post[pid] = read_state(pid);
    auto outcomes = process_action_target_outcomes(action, pids, pre, post, true);
    checks.push_back({delay_millis, std::move(outcomes.verification), std::move(outcomes.target_outcomes)});
  };
  check(kFirstFollowUpDelay, 2000);
  // A check was just added, so back() is valid. Once all targets have exited, the second wait is
  // skipped.
  if (checks.back().verification == "verified-exited") return checks;
  check(kSecondFollowUpDelay, 10000);
  return checks;
}

// The latest check wins: an aggregate of "targets-still-visible" followed by a check with
// "verified-exited" ends as "verified-exited". Without checks the aggregate stands.
std::string final_process_action_verification(std::string_view aggregate,
                                              std::span<const ProcessActionFollowUpCheck> checks) {
  if (!checks.empty()) return checks.back().verification;
  return std::string(aggregate);
}

std::string process_action_verification_sentence(std::string_view code) {
  if (code == "verified-exited") return "Halvern verified the target is no longer visible.";
  if (code == "targets-still-visible") return "Halvern sent the signal, but at least one target is still visible.";
  if (code == "verified-suspended") return "Halvern verified stopped process state.";
  if (code == "suspend-not-confirmed") return "Halvern could not confirm stopped process state.";
  if (code == "verified-running") return "Halvern verified running process state.";
  if (code == "resume-not-confirmed") return "Halvern could not confirm resumed process state.";
  if (code == "verified-priority") return "Halvern verified the requested nice value.";
  if (code == "priority-not-confirmed") return "Halvern could not confirm the requested nice value.";
  // Also covers "command-failed", which has no sentence of its own.
  return "Halvern could not verify the effect.";
}

// Logged as Info only when the command succeeded and its effect was verified. An accepted TERM
// whose target is still visible is therefore a Warn.
DiagnosticsEvent process_action_diagnostics_event(const ProcessActionReport& report) {
  const bool verified = report.verification == "verified-exited" || report.verification == "verified-running" ||
                        report.verification == "verified-priority" || report.verification == "verified-suspended";
  const DiagnosticsLevel level = report.success && verified ? DiagnosticsLevel::Info : DiagnosticsLevel::Warn;
  auto builder = DiagnosticsEvent::builder(level, DiagnosticsSubsystem::Engine, "process-action", report.message);
  builder.field("action_id", report.action_id)
      .field("pid", report.pid)
      .field("target_pids", fmt::format("{}", fmt::join(report.target_pids, ",")))
      .field("target_count", report.target_pids.size())
      .field("action", report.action)
      .field("signal", report.signal)
      .field("success", report.success)
      .field("command", report.command)
      .field("verification", report.verification)
      .field("blast_radius", report.blast_radius.target_count)
      .field("privileged_helper_status", report.privileged_helper_status);
  // Optional values are added only when present, so a missing field means there was no value, not
  // an empty one.
  if (report.command_result) {
    if (report.command_result->exit_status) builder.field("exit_status", *report.command_result->exit_status);
    if (!report.command_result->stderr.empty()) builder.field("stderr", report.command_result->stderr);
  }
  if (report.reason) builder.field("reason", *report.reason);
  if (report.display_name) builder.field("display_name", *report.display_name);
  if (is_priority_action(report.action)) {
    // Who the target was and the nice value it had, so that a later restore above normal
    // priority can be matched to this process and to nothing else.
    for (const auto& identity : report.target_identities) {
      if (identity.pid == report.pid && identity.start_time_millis) {
        builder.field("start_time_millis", *identity.start_time_millis);
      }
    }
    for (const auto& outcome : report.target_outcomes) {
      if (outcome.pid == report.pid && outcome.nice_before) builder.field("nice_before", *outcome.nice_before);
    }
  }
  // build() is called on the moved builder, so all fields must be added before this point; the
  // entity id is set on the finished event.
  DiagnosticsEvent event = std::move(builder).build();
  event.entity_id = report.entity_id;
  return event;
}

}  // namespace halvern_mcp::reports::process::process_action
