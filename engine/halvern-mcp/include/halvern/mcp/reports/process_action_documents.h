// halvern/mcp/reports/process_action_documents.h
//
// The answer to a guarded process action (preview and execution alike), the action
// history read back from "process-action" diagnostics events, and their nested records.
//
//   auto item = process_action_history_item(std::move(event));
//   auto identity = halvern_model::from_json_text<ProcessActionTargetIdentity>(text);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/record.h"

namespace halvern_mcp {

// The identity of one target at planning time. A caller sends it back as the expected
// target of an execution, so the four optional keys are left out when none, never null,
// and read back as none when absent.
struct ProcessActionTargetIdentity {
  std::uint32_t pid = 0;
  std::optional<std::uint64_t> start_time_millis;
  std::optional<std::string> executable_path;
  std::optional<std::string> display_name;
  std::optional<std::int32_t> nice_value;
  friend bool operator==(const ProcessActionTargetIdentity&,
                         const ProcessActionTargetIdentity&) = default;
};
// clang-format off
HALVERN_RECORD(ProcessActionTargetIdentity,
               required("pid", &Self::pid),
               omitted_if_none("start_time_millis", &Self::start_time_millis),
               omitted_if_none("executable_path", &Self::executable_path),
               omitted_if_none("display_name", &Self::display_name),
               omitted_if_none("nice_value", &Self::nice_value));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessActionTargetIdentity, Both);

struct ProcessActionBlastRadius {
  std::uint64_t target_count = 0;
  bool tree_action = false;
  bool confirmation_required = false;
  std::string summary;
  friend bool operator==(const ProcessActionBlastRadius&, const ProcessActionBlastRadius&) =
      default;
};
// clang-format off
HALVERN_RECORD(ProcessActionBlastRadius,
               required("target_count", &Self::target_count),
               required("tree_action", &Self::tree_action),
               required("confirmation_required", &Self::confirmation_required),
               required("summary", &Self::summary));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessActionBlastRadius, Both);

// One target before and after the action.
struct ProcessActionTargetOutcome {
  std::uint32_t pid = 0;
  bool visible_before = false;
  std::optional<bool> visible_after;  // none when not observed
  std::optional<std::int32_t> nice_before;
  std::optional<std::string> status_after;
  std::optional<std::int32_t> nice_after;
  std::string verification;  // per-target code, such as "not-visible"
  std::string detail;
  friend bool operator==(const ProcessActionTargetOutcome&, const ProcessActionTargetOutcome&) =
      default;
};
// clang-format off
HALVERN_RECORD(ProcessActionTargetOutcome,
               required("pid", &Self::pid),
               required("visible_before", &Self::visible_before),
               none_if_absent("visible_after", &Self::visible_after),
               none_if_absent("nice_before", &Self::nice_before),
               none_if_absent("status_after", &Self::status_after),
               none_if_absent("nice_after", &Self::nice_after),
               required("verification", &Self::verification),
               required("detail", &Self::detail));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessActionTargetOutcome, Both);

// A re-check some time after the action.
struct ProcessActionFollowUpCheck {
  std::uint64_t delay_millis = 0;
  std::string verification;  // report code at that time
  std::vector<ProcessActionTargetOutcome> target_outcomes;
  friend bool operator==(const ProcessActionFollowUpCheck&, const ProcessActionFollowUpCheck&) =
      default;
};
// clang-format off
HALVERN_RECORD(ProcessActionFollowUpCheck,
               required("delay_millis", &Self::delay_millis),
               required("verification", &Self::verification),
               required("target_outcomes", &Self::target_outcomes));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessActionFollowUpCheck, Both);

struct ProcessActionCommandResult {
  std::optional<std::int32_t> exit_status;  // none when a signal ended the command
  std::string stdout;                       // bounded text
  std::string stderr;
  friend bool operator==(const ProcessActionCommandResult&, const ProcessActionCommandResult&) =
      default;
};
// clang-format off
HALVERN_RECORD(ProcessActionCommandResult,
               none_if_absent("exit_status", &Self::exit_status),
               required("stdout", &Self::stdout),
               required("stderr", &Self::stderr));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessActionCommandResult, Both);

// The answer to one process action, its dry-run preview included.
struct ProcessActionReport {
  std::uint64_t captured_at_millis = 0;
  std::string action_id;  // ties a preview to its execution
  std::uint32_t pid = 0;
  std::vector<std::uint32_t> target_pids;
  std::vector<ProcessActionTargetIdentity> target_identities;
  ProcessActionBlastRadius blast_radius;
  std::string action;  // canonical action name
  std::string signal;  // "TERM", "KILL", "STOP", "CONT", or the renice description
  bool dry_run = false;
  bool executed = false;
  bool success = false;
  std::string command;
  std::string verification;  // "preview" for a dry run
  std::vector<ProcessActionTargetOutcome> target_outcomes;
  std::vector<ProcessActionFollowUpCheck> follow_up_checks;
  std::optional<ProcessActionCommandResult> command_result;  // none when nothing ran
  std::string privileged_helper_status;
  std::optional<std::string> reason;
  std::optional<std::string> entity_id;
  std::optional<std::string> display_name;
  std::string message;
  std::vector<std::string> safety_notes;
  friend bool operator==(const ProcessActionReport&, const ProcessActionReport&) = default;
};
// clang-format off
HALVERN_RECORD(ProcessActionReport,
               required("captured_at_millis", &Self::captured_at_millis),
               required("action_id", &Self::action_id),
               required("pid", &Self::pid),
               required("target_pids", &Self::target_pids),
               required("target_identities", &Self::target_identities),
               required("blast_radius", &Self::blast_radius),
               required("action", &Self::action),
               required("signal", &Self::signal),
               required("dry_run", &Self::dry_run),
               required("executed", &Self::executed),
               required("success", &Self::success),
               required("command", &Self::command),
               required("verification", &Self::verification),
               required("target_outcomes", &Self::target_outcomes),
               required("follow_up_checks", &Self::follow_up_checks),
               none_if_absent("command_result", &Self::command_result),
               required("privileged_helper_status", &Self::privileged_helper_status),
               none_if_absent("reason", &Self::reason),
               none_if_absent("entity_id", &Self::entity_id),
               none_if_absent("display_name", &Self::display_name),
               required("message", &Self::message),
               required("safety_notes", &Self::safety_notes));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessActionReport, Both);

// One recorded action, read back from a "process-action" diagnostics event.
struct ProcessActionHistoryItem {
  std::uint64_t timestamp_millis = 0;
  std::optional<std::string> action_id;
  std::optional<std::uint32_t> pid;
  std::vector<std::uint32_t> target_pids;
  std::optional<std::string> action;
  std::optional<std::string> signal;
  bool success = false;
  std::optional<std::string> verification;
  std::optional<std::int32_t> exit_status;
  std::optional<std::string> stderr;
  std::optional<std::uint64_t> blast_radius;  // the target count recorded with the action
  std::optional<std::string> privileged_helper_status;
  std::optional<std::string> reason;
  std::optional<std::string> entity_id;
  std::optional<std::string> display_name;
  std::string message;
  friend bool operator==(const ProcessActionHistoryItem&, const ProcessActionHistoryItem&) =
      default;
};
// clang-format off
HALVERN_RECORD(ProcessActionHistoryItem,
               required("timestamp_millis", &Self::timestamp_millis),
               none_if_absent("action_id", &Self::action_id),
               none_if_absent("pid", &Self::pid),
               required("target_pids", &Self::target_pids),
               none_if_absent("action", &Self::action),
               none_if_absent("signal", &Self::signal),
               required("success", &Self::success),
               none_if_absent("verification", &Self::verification),
               none_if_absent("exit_status", &Self::exit_status),
               none_if_absent("stderr", &Self::stderr),
               none_if_absent("blast_radius", &Self::blast_radius),
               none_if_absent("privileged_helper_status", &Self::privileged_helper_status),
               none_if_absent("reason", &Self::reason),
               none_if_absent("entity_id", &Self::entity_id),
               none_if_absent("display_name", &Self::display_name),
               required("message", &Self::message));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessActionHistoryItem, Both);

struct ProcessActionHistoryReport {
  std::uint64_t window_minutes = 0;
  std::uint64_t returned = 0;  // entries in actions
  std::vector<ProcessActionHistoryItem> actions;
  friend bool operator==(const ProcessActionHistoryReport&, const ProcessActionHistoryReport&) =
      default;
};
// clang-format off
HALVERN_RECORD(ProcessActionHistoryReport,
               required("window_minutes", &Self::window_minutes),
               required("returned", &Self::returned),
               required("actions", &Self::actions));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessActionHistoryReport, Both);

// The history item of one event, read from its fields by key (the first of a repeated
// key counts; a missing or unreadable field leaves the item's value none). success is
// the "success" field's "true" or "false", else whether the event's level is below warn.
[[nodiscard]] ProcessActionHistoryItem process_action_history_item(
    halvern_diagnostics::DiagnosticsEvent event);

// The nice value a lower-priority action found its target at before it acted: the
// "nice_before" field of an engine "process-action" event whose "action" is
// "lower-priority", whose "pid" is pid and whose "start_time_millis" is the given one
// (not 0), so a later process at the same pid never matches. None for any other event.
[[nodiscard]] std::optional<std::int32_t> nice_before_lowering(const halvern_diagnostics::DiagnosticsEvent& event,
                                                               std::uint32_t pid, std::uint64_t start_time_millis);

}  // namespace halvern_mcp
