/*
 * Runs a process action from request to report, and reads past actions back from the diagnostics
 * history. A request passes a chain of guards: the pid rules, a plan made afresh from the latest
 * snapshot, the identities the caller saw in its preview, and the limit on raising priority. A dry
 * run stops there and returns those identities, which an execution must send back. An execution
 * pins the targets, runs the command, may fall back to the helper, then reads the targets again to
 * verify the effect and records the event. The pidfds taken at pinning are kept until the last of
 * those readings.
 */
#include "halvern/mcp/reports/process/process_action/process_action.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "halvern/collector/process_signal.h"
#include "halvern/mcp/reports/process/inspection.h"
#include "halvern/mcp/reports/process/process_action/execution.h"
#include "halvern/mcp/reports/process/process_action/planning.h"
#include "halvern/mcp/reports/process/process_action/verification.h"
#include "halvern/mcp/reports/process/process_facts.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/json_reader.h"
#include "halvern/platform/saturating.h"
#include "halvern/time/time.h"

namespace halvern_mcp::reports::process::process_action {

// Only the own pid is filled in here. It is what the main routine compares the targets with, so
// that an action cannot be run on the calling process.
ProcessActionHost ProcessActionHost::from_environment() {
  ProcessActionHost host;
  host.own_pid = static_cast<std::uint32_t>(getpid());
  return host;
}

// The marker field has to be 1. Valid JSON without that marker is refused too, so that unrelated
// JSON in a reason is not read as instructions for an action.
std::expected<ProcessActionReasonEnvelope, std::string> read_process_action_reason_envelope(std::string_view text) {
  auto envelope =
      halvern_model::from_json_text<ProcessActionReasonEnvelope>(text, halvern_model::RecordForms::ObjectsOnly);
  if (!envelope) return std::unexpected(std::move(envelope.error()));
  if (envelope->halvern_process_action_context != 1) {
    return std::unexpected(std::string("not a process-action context"));
  }
  return envelope;
}

// The reason text has two uses: it may be an envelope carrying preview identities, an action id, a
// restore value and the helper approval, or just words. Text that does not parse as an envelope is
// kept whole as the reason and brings no expected targets, so it is enough for a dry run but not
// for an execution.
ProcessActionRequestContext process_action_context_from_reason(const std::optional<std::string>& reason) {
  ProcessActionRequestContext context;
  // Set before the early returns, so contexts built from a plain reason or from none have it as
  // well. It approves nothing by itself; the main routine also needs privileged_helper_approved.
  context.helper_approval_honoured = true;
  if (!reason) return context;
  auto envelope = read_process_action_reason_envelope(*reason);
  if (!envelope) {
    context.reason = *reason;
    return context;
  }
  context.expected_targets = std::move(envelope->expected_targets);
  context.action_id = std::move(envelope->action_id);
  context.reason = std::move(envelope->reason);
  context.restore_nice_value = envelope->restore_nice_value;
  context.privileged_helper_approved = envelope->privileged_helper_approved;
  return context;
}

namespace {

using inspection::ProcessComponentContext;
using inspection::process_component_context;

constexpr std::string_view kHelperApprovedNote =
    "Privileged process-action helper was explicitly approved. Halvern will use it only if the normal Linux "
    "command path fails.";
constexpr std::string_view kOwnProcessNote = "Halvern refuses to target its own running process.";

// Waiting goes through the host, so a caller can supply its own sleep and need not spend real time
// on the verification delays.
void host_sleep(const ProcessActionHost& host, std::chrono::milliseconds wait) {
  if (host.sleep) {
    host.sleep(wait);
  } else {
    std::this_thread::sleep_for(wait);
  }
}

// How many recent lower-priority events a restore below normal priority looks through.
constexpr std::uint64_t kRestoreHistoryLimit = 1000;

// Who a planned target is now: what the snapshot's component says, and what it lacks
// (a process beyond its entity's ranked components, or one started after the last
// discovery) read from /proc through the reader the execution checks with. None without
// a snapshot, and for a pid that the snapshot does not attribute and /proc does not show.
struct CurrentIdentity {
  // 0 stands for unknown, and comparisons skip it instead of treating it as a mismatch.
  std::uint64_t start_time_millis = 0;
  std::optional<std::string> executable_path;
  std::optional<std::string> display_name;
};

// Values from the snapshot win, and the live reading fills only what is missing. If the snapshot
// has a path but a start time of 0, the path stays and only the start time comes from /proc.
std::optional<CurrentIdentity> current_identity(const halvern_model::SystemSnapshot* snapshot, std::uint32_t pid) {
  if (snapshot == nullptr) return std::nullopt;
  CurrentIdentity identity;
  const auto context = process_component_context(*snapshot, pid);
  if (context) {
    identity.start_time_millis = context->start_time_millis;
    identity.executable_path = context->executable_path;
    identity.display_name = context->display_name;
  }
  if (identity.start_time_millis == 0 || !identity.executable_path) {
    auto live = halvern_collector::read_process_identity(pid);
    if (!live) {
      // With a snapshot entry, a failed live read still leaves a partial identity worth returning;
      // without one, nothing is known about the pid.
      if (!context) return std::nullopt;
      return identity;
    }
    if (identity.start_time_millis == 0) identity.start_time_millis = live->start_time_millis;
    if (!identity.executable_path) identity.executable_path = std::move(live->executable_path);
  }
  return identity;
}

// A restore below 0 raises the priority above normal: allowed only back to the value
// the process had before a lower-priority action, as the action history recorded it
// for this very process (its pid and start time).
std::optional<std::string> restore_below_normal_refusal(const HalvernMcpDataSource& source, std::uint32_t pid,
                                                        std::int32_t value) {
  const std::string refused = fmt::format(
      "Refusing process action: restoring below the recorded priority is refused; PID {} has no recorded nice value "
      "{} from before a lower-priority action.",
      pid, value);
  const auto live = halvern_collector::read_process_identity(pid);
  // Without a start time, history entries could not be tied to this process and not to an earlier
  // one with the same pid, so the restore is refused.
  if (!live || live->start_time_millis == 0) return refused;
  halvern_diagnostics::DiagnosticsQuery query;
  // An event from before the process started cannot be about it.
  query.since_millis = live->start_time_millis;
  query.search = "lower-priority";
  query.limit = kRestoreHistoryLimit;
  query.include_persisted = true;
  const auto events = source.query_diagnostics(std::move(query));
  // A history that cannot be read counts as no permission; the refusal stands and the cause is
  // added to it.
  if (!events) return fmt::format("{} The action history could not be read: {}", refused, events.error());
  for (const auto& event : *events) {
    // Only an exact match allows the restore. If -5 was recorded, a request for -5 passes, while
    // -3 is refused although it raises the priority less.
    if (nice_before_lowering(event, pid, live->start_time_millis) == value) return std::nullopt;
  }
  return refused;
}

// Step 6 of the guards: the expected targets against the fresh plan and the snapshot.
std::optional<std::string> expected_target_refusal(const ProcessActionPlan& plan,
                                                   const ProcessActionRequestContext& context,
                                                   const halvern_model::SystemSnapshot* snapshot, bool dry_run) {
  // A first preview has no identities to offer yet, so a dry run may go on without them. An
  // execution may not.
  if (context.expected_targets.empty()) {
    if (dry_run) return std::nullopt;
    return std::string("Refusing process action: execution requires expected_targets from a dry-run preview.");
  }
  // Sets drop repeated pids and ignore order, and they supply the sorted ranges that
  // set_difference needs.
  const std::set<std::uint32_t> planned(plan.target_pids.begin(), plan.target_pids.end());
  std::set<std::uint32_t> previewed;
  for (const auto& target : context.expected_targets) previewed.insert(target.pid);
  // The sets must be equal, because a tree may have gained or lost processes since the preview.
  // With 10 and 20 planned but 10 and 30 previewed, the text lists [20] as missing and [30] as
  // unexpected.
  if (planned != previewed) {
    std::vector<std::uint32_t> missing;
    std::vector<std::uint32_t> unexpected;
    std::set_difference(planned.begin(), planned.end(), previewed.begin(), previewed.end(),
                        std::back_inserter(missing));
    std::set_difference(previewed.begin(), previewed.end(), planned.begin(), planned.end(),
                        std::back_inserter(unexpected));
    return fmt::format(
        "Refusing process action: preview target set does not match current plan. Missing expected identities for "
        "{}; unexpected preview identities {}.",
        pid_list_text(missing), pid_list_text(unexpected));
  }
  for (const auto& target : context.expected_targets) {
    // An execution acts only on identities it can check against the live process.
    if (!dry_run && (target.start_time_millis.value_or(0) == 0 || !target.executable_path)) {
      return fmt::format(
          "Refusing process action: PID {} has no previewed start time and executable path to verify.", target.pid);
    }
    // Reached only in a dry run, since an execution without these values was refused just above. A
    // target given by pid alone has nothing to compare.
    if (!target.start_time_millis && !target.executable_path) continue;
    const auto current = current_identity(snapshot, target.pid);
    if (!current) {
      return fmt::format(
          "Refusing process action: PID {} is no longer attributed, so Halvern cannot verify it is the previewed "
          "process.",
          target.pid);
    }
    // A start time of 0 on either side is unknown and is not compared. An execution does not rest
    // on this test alone: pinning compares the start time again with the live process.
    if (target.start_time_millis && *target.start_time_millis != 0 && current->start_time_millis != 0 &&
        *target.start_time_millis != current->start_time_millis) {
      return fmt::format("Refusing process action: PID {} start time changed from {} to {}.", target.pid,
                         *target.start_time_millis, current->start_time_millis);
    }
    // Both sides are optional values, so a current identity without a path differs from a
    // previewed path and is refused as changed.
    if (target.executable_path && current->executable_path != target.executable_path) {
      return fmt::format("Refusing process action: PID {} executable changed since preview.", target.pid);
    }
  }
  return std::nullopt;
}

// Separates a target that is not there from one whose state could not be read. Both would make an
// execution fail, but the detail text lets the caller see which it was.
ProcessActionTargetOutcome preview_outcome(std::uint32_t pid, const ProcessActionTargetState& state) {
  ProcessActionTargetOutcome outcome;
  outcome.pid = pid;
  outcome.visible_before = state.visible;
  outcome.nice_before = state.nice;
  if (state.visible) {
    outcome.verification = "target-visible";
    outcome.detail = "Target is visible before execution.";
  } else if (state.unknown) {
    outcome.verification = "state-unknown";
    outcome.detail = "Halvern could not read the target's state; executing this action would fail.";
  } else {
    outcome.verification = "target-not-visible";
    outcome.detail = "Target is not visible before execution; executing this action would fail.";
  }
  return outcome;
}

}  // namespace

// Dry run and execution share the code down to the preview return, so a preview meets nearly the
// same refusals as the real run. The differences are the need for expected targets with full
// identities and the rule on the own process. Errors come back as text before anything has been
// sent, except those from the command step itself; after that step a failure is reported inside a
// normal report with success set to false.
std::expected<ProcessActionReport, std::string> build_process_action_with_context(
    const HalvernMcpDataSource& source, std::uint32_t pid, std::string_view action, bool dry_run,
    ProcessActionRequestContext context, const ProcessActionHost& host) {
  if (auto refused = pid_refusal(pid)) return std::unexpected(std::move(*refused));

  // Without a snapshot the action goes on: no context, the tree is the pid alone.
  std::optional<halvern_model::SystemSnapshot> snapshot;
  if (auto latest = source.latest_snapshot()) snapshot = std::move(*latest);
  // Points into the local snapshot, which therefore must not be reassigned while this pointer is
  // in use.
  const halvern_model::SystemSnapshot* shown = snapshot ? &*snapshot : nullptr;

  // The plan is made again on every call and is not taken from the preview; the comparison with
  // the expected targets below shows whether the two still agree.
  auto planned = plan_process_action(action, pid, shown, context.restore_nice_value);
  if (!planned) return std::unexpected(std::move(planned.error()));
  ProcessActionPlan plan = std::move(*planned);
  // A tree read from the snapshot's parent links may name any pid; each obeys the pid rules.
  for (const std::uint32_t target : plan.target_pids) {
    if (auto refused = pid_refusal(target)) return std::unexpected(std::move(*refused));
  }

  const auto component = shown ? process_component_context(*shown, pid) : std::nullopt;
  if (auto refused = expected_target_refusal(plan, context, shown, dry_run)) return std::unexpected(std::move(*refused));
  // Applies to dry runs too, so a preview does not promise a restore that the execution would
  // refuse. A restore value of 0 or above needs no history.
  if (plan.action == "normal-priority" && context.restore_nice_value && *context.restore_nice_value < 0) {
    if (auto refused = restore_below_normal_refusal(source, pid, *context.restore_nice_value)) {
      return std::unexpected(std::move(*refused));
    }
  }

  ProcessActionReport report;
  report.action_id = process_action_id(context.action_id, pid, halvern_time::now_millis());
  report.pid = pid;

  // One reading per target serves as its identity's nice value and its pre-state.
  ProcessActionTargetStates pre;
  // Read before anything is sent. The verification compares these states with later ones, so this
  // reading cannot be moved below the command.
  for (const std::uint32_t target : plan.target_pids) pre[target] = process_action_target_state(halvern_platform::real_root_reader(), target);
  for (const std::uint32_t target : plan.target_pids) {
    ProcessActionTargetIdentity identity;
    identity.pid = target;
    if (auto found = current_identity(shown, target)) {
      // An unknown start time is left out and not reported as 0. An execution that sends such an
      // identity back is refused for lack of a start time.
      if (found->start_time_millis != 0) identity.start_time_millis = found->start_time_millis;
      identity.executable_path = std::move(found->executable_path);
      identity.display_name = std::move(found->display_name);
    }
    identity.nice_value = pre[target].nice;
    report.target_identities.push_back(std::move(identity));
  }
  report.blast_radius = process_action_blast_radius(plan.action, plan.target_pids.size());

  // Both flags are needed. If the approval is given but not honoured, the fallback stays off and
  // the status reads "approved-but-unavailable".
  const bool helper_approved = context.privileged_helper_approved && context.helper_approval_honoured;
  if (helper_approved) report.safety_notes.emplace_back(kHelperApprovedNote);
  const bool targets_self =
      std::find(plan.target_pids.begin(), plan.target_pids.end(), host.own_pid) != plan.target_pids.end();
  // A preview only carries the note, so the caller can still see the whole target list; an
  // execution is refused. The test covers every target, since a tree may contain this process
  // although the requested pid is another.
  if (targets_self) {
    report.safety_notes.emplace_back(kOwnProcessNote);
    if (!dry_run) return std::unexpected(std::string("Refusing to target the running Halvern process."));
  }

  report.target_pids = plan.target_pids;
  report.action = plan.action;
  report.signal = plan.signal;
  report.command = plan.command;
  report.reason = std::move(context.reason);
  if (component) {
    report.entity_id = component->entity_id;
    report.display_name = component->display_name;
  }
  report.privileged_helper_status =
      privileged_helper_status(context.privileged_helper_approved, context.helper_approval_honoured);

  // The preview returns before any pidfd is opened or command run, and records no diagnostics
  // event. Success here means that the plan passed the guards, not that the targets can be acted
  // on: a hidden target shows up only in its own outcome.
  if (dry_run) {
    report.dry_run = true;
    report.executed = false;
    report.success = true;
    report.verification = "preview";
    for (const std::uint32_t target : plan.target_pids) report.target_outcomes.push_back(preview_outcome(target, pre[target]));
    report.message = plan.dry_run_message;
    report.captured_at_millis = halvern_time::now_millis();
    return report;
  }

  // The execution. A target that cannot be seen now is never acted on.
  std::vector<std::uint32_t> hidden;
  for (const std::uint32_t target : plan.target_pids) {
    if (!pre[target].visible) hidden.push_back(target);
  }
  // One hidden target refuses the whole action, so a tree is not half signalled because of a
  // process already known to be gone.
  if (!hidden.empty()) {
    return std::unexpected(
        fmt::format("Target process(es) are not visible to ps right now: {}.", pid_list_text(hidden)));
  }
  // Keyed by pid for the lookup during pinning. The guard above has already made sure that its
  // pids equal the planned ones.
  std::map<std::uint32_t, ProcessActionTargetIdentity> expected;
  for (const auto& target : context.expected_targets) expected.emplace(target.pid, target);
  // From here on the targets are held by pidfd. The pinned list has to stay alive until the
  // follow-up checks are done, because they read through its descriptors.
  auto pinned = pin_process_action_targets(plan, expected);
  if (!pinned) return std::unexpected(std::move(pinned.error()));

  auto ran = run_process_action_command(plan, *pinned);
  // An error here means that the command could not be run as such, for example an unknown signal
  // name. It returns without a report, without the helper and without a recorded event; refusals
  // of single targets arrive in the outcome instead.
  if (!ran) return std::unexpected(std::move(ran.error()));
  ProcessActionCommandOutcome outcome = std::move(*ran);

  // The helper is a second attempt after a failed outcome, and it needs approval. If it fails too,
  // the outcome stays failed and the message keeps both causes.
  if (!outcome.success && helper_approved) {
    auto helped = run_privileged_helper_process_action(plan, host);
    if (!helped) {
      report.privileged_helper_status = "approved-but-failed";
      outcome.message =
          fmt::format("{} Privileged helper fallback did not complete: {}", outcome.message, helped.error());
    } else {
      report.privileged_helper_status = "used";
      outcome.result = std::move(*helped);
      outcome.success = true;
      // The helper handled the full target list, so the refusals from the first attempt no longer
      // describe the result and would distort the verification.
      outcome.marks = {};
    }
  }

  // Holds plain descriptor numbers that still belong to the pinned list.
  std::map<std::uint32_t, int> pidfds;
  for (const auto& target : *pinned) pidfds[target.pid] = target.pidfd.get();
  const auto read_state = [&](std::uint32_t target) {
    const auto found = pidfds.find(target);
    // -1 stands for a target without a pidfd.
    return process_action_target_state(halvern_platform::real_root_reader(), target, found == pidfds.end() ? -1 : found->second);
  };
  // A tree refused for some targets still signalled the others: they get the same wait
  // before they are verified.
  const bool accepted_somewhere =
      outcome.success || (!outcome.marks.refused.empty() && outcome.marks.refused.size() < plan.target_pids.size());
  // With three targets and one refused, the wait still applies; with all three refused it depends
  // on the action rule alone, given that nothing was accepted. The wait has to come before the
  // states are read, or a process still reacting to its signal would be judged too early.
  if (should_delay_process_action_verification(plan.action, accepted_somewhere)) host_sleep(host, kVerificationDelay);
  ProcessActionTargetStates post;
  for (const std::uint32_t target : plan.target_pids) post[target] = read_state(target);
  // Takes the marks along, so refused or unverified targets can be told apart from those that
  // accepted the command.
  auto outcomes =
      process_action_target_outcomes(plan.action, plan.target_pids, pre, post, outcome.success, outcome.marks);
  // Reading and waiting are passed in as functions, so these later checks use the same pidfds and
  // the same host sleep as the first reading.
  report.follow_up_checks = process_action_follow_up_checks(
      plan.action, plan.target_pids, pre, outcome.success, read_state,
      [&](std::chrono::milliseconds wait) { host_sleep(host, wait); });
  // The overall verdict is set only after the follow-up checks, because they can add to what the
  // first reading showed.
  report.verification = final_process_action_verification(outcomes.verification, report.follow_up_checks);
  report.target_outcomes = std::move(outcomes.target_outcomes);

  report.dry_run = false;
  // True for a failed command as well: it says that an execution was attempted, while success says
  // how it ended.
  report.executed = true;
  report.success = outcome.success;
  report.command_result = std::move(outcome.result);
  // On success the plan's summary is joined with a sentence on what was verified, so "Sent TERM"
  // is not left to suggest that the process has ended. On failure the collected error text is used
  // instead.
  report.message = outcome.success
                       ? fmt::format("{} {}", plan.summary, process_action_verification_sentence(report.verification))
                       : std::move(outcome.message);
  report.captured_at_millis = halvern_time::now_millis();
  // Comes last because the event is built from the finished report. Failed attempts that got this
  // far are recorded too, and this history is what a later restore below 0 is checked against.
  source.record_diagnostics_event(process_action_diagnostics_event(report));
  return report;
}

std::expected<ProcessActionReport, std::string> build_process_action_with_context(
    const HalvernMcpDataSource& source, std::uint32_t pid, std::string_view action, bool dry_run,
    ProcessActionRequestContext context) {
  return build_process_action_with_context(source, pid, action, dry_run, std::move(context),
                                           ProcessActionHost::from_environment());
}

// A refusal comes back as plain error text and not as JSON; only a finished report is serialised.
std::expected<std::string, std::string> process_action_json(const HalvernMcpDataSource& source, std::uint32_t pid,
                                                             std::string_view action, bool dry_run,
                                                             ProcessActionRequestContext context,
                                                             const ProcessActionHost& host) {
  auto report = build_process_action_with_context(source, pid, action, dry_run, std::move(context), host);
  if (!report) return std::unexpected(std::move(report.error()));
  return report_json_text(*report);
}

std::expected<std::string, std::string> process_action_json(const HalvernMcpDataSource& source, std::uint32_t pid,
                                                             std::string_view action, bool dry_run,
                                                             ProcessActionRequestContext context) {
  return process_action_json(source, pid, action, dry_run, std::move(context), ProcessActionHost::from_environment());
}

// Accepts the reason as the caller sent it and leaves it to process_action_context_from_reason to
// decide whether it is an envelope.
std::expected<std::string, std::string> process_action_json(const HalvernMcpDataSource& source, std::uint32_t pid,
                                                             std::string_view action, bool dry_run,
                                                             const std::optional<std::string>& reason,
                                                             const ProcessActionHost& host) {
  return process_action_json(source, pid, action, dry_run, process_action_context_from_reason(reason), host);
}

std::expected<std::string, std::string> process_action_json(const HalvernMcpDataSource& source, std::uint32_t pid,
                                                             std::string_view action, bool dry_run,
                                                             const std::optional<std::string>& reason) {
  return process_action_json(source, pid, action, dry_run, reason, ProcessActionHost::from_environment());
}

// Returns at most limit actions from the last window_minutes, with a limit of 0 treated as 1. The
// order is the one the query delivers.
std::expected<ProcessActionHistoryReport, std::string> build_process_action_history(const HalvernMcpDataSource& source,
                                                                                    std::uint64_t window_minutes,
                                                                                    std::uint64_t limit) {
  const std::uint64_t now = halvern_time::now_millis();
  const std::uint64_t keep = std::max<std::uint64_t>(limit, 1);
  halvern_diagnostics::DiagnosticsQuery query;
  // Minutes become milliseconds, so 60 gives 3600000. Both steps saturate: a huge window reaches
  // back to 0 instead of wrapping round to a time in the future.
  query.since_millis =
      halvern_platform::saturating_sub(now, halvern_platform::saturating_mul(window_minutes, std::uint64_t{60000}));
  query.search = "process-action";
  // The search text may also match events of other types, which the loop drops, so four times as
  // many are requested: 20 for a limit of 5. If more than that share is dropped, fewer actions
  // than the limit come back.
  query.limit = halvern_platform::saturating_mul(keep, std::uint64_t{4});
  query.include_persisted = true;
  auto events = source.query_diagnostics(std::move(query));
  if (!events) return std::unexpected(std::move(events.error()));
  ProcessActionHistoryReport report;
  report.window_minutes = window_minutes;
  for (auto& event : *events) {
    if (report.actions.size() >= keep) break;
    // Compares the type exactly, because a search hit alone does not make an event a process
    // action.
    if (event.event_type != "process-action") continue;
    report.actions.push_back(process_action_history_item(std::move(event)));
  }
  report.returned = report.actions.size();
  return report;
}

std::expected<std::string, std::string> process_action_history_json(const HalvernMcpDataSource& source,
                                                                     std::uint64_t window_minutes,
                                                                     std::uint64_t limit) {
  // A window of 0 would start the search at the present moment, so it is raised to one minute.
  auto report = build_process_action_history(source, window_minutes == 0 ? 1 : window_minutes, limit == 0 ? 1 : limit);
  if (!report) return std::unexpected(std::move(report.error()));
  return report_json_text(*report);
}

}  // namespace halvern_mcp::reports::process::process_action
