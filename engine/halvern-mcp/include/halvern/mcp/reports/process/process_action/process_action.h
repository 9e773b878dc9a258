// halvern/mcp/reports/process/process_action/process_action.h
//
// Guarded process actions: terminate, force-kill, suspend, resume, terminate or
// force-kill a whole tree, lower or restore a priority. A caller previews first (a dry
// run that names every target with its identity and changes nothing), then executes
// with the preview's identities as expected targets; the action is planned again from
// the latest snapshot, every target is checked live right before it is touched, and
// the effect is verified and recorded as a "process-action" diagnostics event, from
// which the action history is rebuilt.
//
//   // The application's road: the reason text may carry an envelope.
//   auto preview = process_action_json(source, 412, "terminate", true, std::nullopt);
//   // The MCP road: the tool's arguments, helper approval never honoured.
//   ProcessActionRequestContext context;
//   context.expected_targets = previewed.target_identities;
//   auto done = process_action_json(source, 412, "terminate", false, std::move(context));
//   auto history = process_action_history_json(source, 60, 20);
//
// Every call blocks its thread: an execution waits 180 ms before it verifies, and a
// terminate checks again after 2 s and, when a target is still there, 8 s later.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/process_action_documents.h"
#include "halvern/model/record.h"
#include "halvern/platform/command_runner.h"

namespace halvern_mcp {

// What a caller adds to the pid, the action and the dry-run flag.
struct ProcessActionRequestContext {
  // The identities a preview reported; an execution needs them.
  std::vector<ProcessActionTargetIdentity> expected_targets;
  // The caller's correlation id; kept when 1 to 96 of [A-Za-z0-9_-].
  std::optional<std::string> action_id;
  // Free text copied into the report and the event.
  std::optional<std::string> reason;
  // For normal-priority: the nice value to restore instead of 0. Outside -20..19 it is
  // refused; below 0 only a value the action history recorded for the process before a
  // lower-priority action is accepted.
  std::optional<std::int32_t> restore_nice_value;
  // The caller asks for a retry through the privileged helper when the plain road fails.
  bool privileged_helper_approved = false;
  // Whether that request may be honoured at all: only on the application's road, where
  // an operator confirmed it. False (the MCP road, and the default): the helper never
  // runs, the status reads "approved-but-unavailable" and no approval note is added.
  bool helper_approval_honoured = false;
};

// The reason text the application writes to carry a context: one JSON object. Unknown
// keys are skipped; a repeated key, a wrong type, a number out of range, a null where
// none is allowed or a target without "pid" make the text a plain reason, and so does
// a "halvern_process_action_context" other than 1.
struct ProcessActionReasonEnvelope {
  std::optional<std::uint8_t> halvern_process_action_context;
  std::optional<std::string> action_id;
  std::optional<std::string> reason;
  std::vector<ProcessActionTargetIdentity> expected_targets;  // null is refused
  std::optional<std::int32_t> restore_nice_value;
  bool privileged_helper_approved = false;  // null is refused
  friend bool operator==(const ProcessActionReasonEnvelope&, const ProcessActionReasonEnvelope&) = default;
};
// clang-format off
HALVERN_RECORD(ProcessActionReasonEnvelope,
               none_if_absent("halvern_process_action_context", &Self::halvern_process_action_context),
               none_if_absent("action_id", &Self::action_id),
               none_if_absent("reason", &Self::reason),
               defaulted("expected_targets", &Self::expected_targets),
               none_if_absent("restore_nice_value", &Self::restore_nice_value),
               defaulted("privileged_helper_approved", &Self::privileged_helper_approved));
// clang-format on

}  // namespace halvern_mcp

namespace halvern_mcp::reports::process::process_action {

// What an action reaches besides the data source. from_environment() is the real
// machine; tests swap the helper's location, its runner or the waits.
struct ProcessActionHost {
  std::uint32_t own_pid = 0;  // the engine's process, never a target of an execution
  // The running executable, whose folder (or its ../Helpers) holds "halvern-helper";
  // none: /proc/self/exe.
  std::optional<std::string> self_executable;
  // Runs the helper; none: a SystemCommandRunner.
  halvern_platform::CommandRunner* helper_runner = nullptr;
  // Sleeps the calling thread; none: std::this_thread::sleep_for.
  std::function<void(std::chrono::milliseconds)> sleep;

  [[nodiscard]] static ProcessActionHost from_environment();
};

// The reason text read as an envelope, or why it is none ("not a process-action
// context" when it parses but its context is not 1).
[[nodiscard]] std::expected<ProcessActionReasonEnvelope, std::string> read_process_action_reason_envelope(
    std::string_view text);

// The context of the application's road: the envelope's settings when the reason is
// one (the envelope's own reason becomes the reason), else the whole text as the reason
// and nothing else. Helper approval is honoured on this road.
[[nodiscard]] ProcessActionRequestContext process_action_context_from_reason(const std::optional<std::string>& reason);

// Plans, checks and previews or executes one action. The error is the refusal text;
// nothing on the machine has changed when it is returned.
[[nodiscard]] std::expected<ProcessActionReport, std::string> build_process_action_with_context(
    const HalvernMcpDataSource& source, std::uint32_t pid, std::string_view action, bool dry_run,
    ProcessActionRequestContext context, const ProcessActionHost& host);
[[nodiscard]] std::expected<ProcessActionReport, std::string> build_process_action_with_context(
    const HalvernMcpDataSource& source, std::uint32_t pid, std::string_view action, bool dry_run,
    ProcessActionRequestContext context);

// The engine method (the application's road): the report as compact JSON, or the
// builder's error text.
[[nodiscard]] std::expected<std::string, std::string> process_action_json(
    const HalvernMcpDataSource& source, std::uint32_t pid, std::string_view action, bool dry_run,
    const std::optional<std::string>& reason, const ProcessActionHost& host);
[[nodiscard]] std::expected<std::string, std::string> process_action_json(
    const HalvernMcpDataSource& source, std::uint32_t pid, std::string_view action, bool dry_run,
    const std::optional<std::string>& reason);

// The MCP road: the tool's arguments as a context, taken as they are (no envelope is
// read; helper_approval_honoured is whatever the caller set, false by default).
[[nodiscard]] std::expected<std::string, std::string> process_action_json(
    const HalvernMcpDataSource& source, std::uint32_t pid, std::string_view action, bool dry_run,
    ProcessActionRequestContext context, const ProcessActionHost& host);
[[nodiscard]] std::expected<std::string, std::string> process_action_json(
    const HalvernMcpDataSource& source, std::uint32_t pid, std::string_view action, bool dry_run,
    ProcessActionRequestContext context);

// The actions recorded within the last window_minutes, newest first, at most limit
// (0 reads as 1 for both). The error is the diagnostics query's.
[[nodiscard]] std::expected<ProcessActionHistoryReport, std::string> build_process_action_history(
    const HalvernMcpDataSource& source, std::uint64_t window_minutes, std::uint64_t limit);
[[nodiscard]] std::expected<std::string, std::string> process_action_history_json(
    const HalvernMcpDataSource& source, std::uint64_t window_minutes, std::uint64_t limit);

}  // namespace halvern_mcp::reports::process::process_action
