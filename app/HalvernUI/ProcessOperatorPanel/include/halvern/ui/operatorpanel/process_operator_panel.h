// halvern/ui/operatorpanel/process_operator_panel.h
//
// The process operator panel's rules, free of any view: which processes of an entity it
// offers and in what order, the line under each, the action tables and the context menu,
// and the guard that lets an action run only from a dry run that names every target with
// an identity the engine can check again (so a reused pid is never hit).
//
//   auto rows = halvern_ui::operatorProcesses(seeds);              // busiest first
//   halvern_ui::processMetadata(rows.front());                     // "12.3% CPU · 3.5 MB · dev · repo"
//   if (auto blocked = halvern_ui::processActionExecutionBlocker(preview, draft)) show(*blocked);
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/common/captured_row.h"
#include "halvern/ui/reports/process_action_reports.h"

namespace halvern_ui {

// One row of the picker: a pid and the component that stands for it.
struct OperatorProcess {
  std::uint32_t id = 0;
  halvern_bindings::ComponentSnapshot component;
  friend bool operator==(const OperatorProcess&, const OperatorProcess&) = default;
};

// The action whose dry run was last asked for.
struct ProcessActionDraft {
  std::uint32_t pid = 0;
  ProcessActionKind action = ProcessActionKind::terminate;
  std::string actionID;
  friend bool operator==(const ProcessActionDraft&, const ProcessActionDraft&) = default;
};

// The action last sent for execution.
struct ProcessActionSubmission {
  std::uint32_t pid = 0;
  ProcessActionKind action = ProcessActionKind::terminate;
  std::string actionID;
  std::chrono::system_clock::time_point submittedAt{};
  friend bool operator==(const ProcessActionSubmission&, const ProcessActionSubmission&) = default;
};

// The type filter of the open-resources list.
enum class OpenResourceTypeFilter : std::uint8_t { all, files, sockets };

// What the card says an action does: "Send SIGTERM to the selected process."
[[nodiscard]] std::string_view processActionDescription(ProcessActionKind kind);

// A titled group of action buttons.
struct ProcessActionGroup {
  std::string_view name;
  std::array<ProcessActionKind, 4> actions;
};
// "Signals", then "Scheduling and process trees".
[[nodiscard]] std::span<const ProcessActionGroup> processActionGroups();
// The kinds of the context menu's "Actions" submenu, in order.
[[nodiscard]] std::span<const ProcessActionKind> quickPreviewActions();

// What a context-menu entry does when chosen.
enum class ProcessMenuCommand : std::uint8_t { none, inspect, openResources, sample, preview };
enum class ProcessMenuRole : std::uint8_t { normal, destructive, divider, submenu };

struct ProcessMenuItem {
  std::string text;
  ProcessMenuRole role = ProcessMenuRole::normal;
  ProcessMenuCommand command = ProcessMenuCommand::none;
  std::optional<ProcessActionKind> action;  // for a preview
  std::vector<ProcessMenuItem> children;    // for the submenu
  friend bool operator==(const ProcessMenuItem&, const ProcessMenuItem&) = default;
};
// The context menu of the row of pid, top to bottom.
[[nodiscard]] std::vector<ProcessMenuItem> processContextMenu(std::uint32_t pid);

// The rows of the seeds' process components (adapter contexts and components without a
// pid left out), one per pid: a later row replaces an earlier one only with a strictly
// greater CPU. Busiest first by CPU, then by memory, then in seed order; a CPU that is no
// number ranks below every number, so the order stays well defined.
[[nodiscard]] std::vector<OperatorProcess> operatorProcesses(std::span<const halvern_bindings::EntitySnapshot> seeds);

// "%.1f%% CPU" (C locale) · memory · user (when present) · the working directory's last
// path component (none for the root alone).
[[nodiscard]] std::string processMetadata(const OperatorProcess& process);

// Whether every identity guards against a reused pid: a start time that is not 0, or else
// a non-blank executable path. True for no identities.
[[nodiscard]] bool targetIdentitiesHaveStableIdentity(std::span<const ProcessActionTargetIdentityModel> identities);

// The first reason the dry run must not be executed for draft, or none.
[[nodiscard]] std::optional<std::string> processActionExecutionBlocker(const ProcessActionReportModel& preview,
                                                                       const ProcessActionDraft& draft);

// "PID 1, PID 2" (fallback alone when pids is empty; "unknown PID" with neither; after
// eight, ", +N more").
[[nodiscard]] std::string targetList(std::span<const std::uint32_t> pids, std::optional<std::uint32_t> fallbackPID);

// "Terminate #89ABCDEF sent at 3:04:05 PM; waiting for Linux response and Halvern
// verification.": the id's last eight characters, the time by the panel's clock formatter.
[[nodiscard]] std::string submissionStatusText(const ProcessActionSubmission& submission);
// The same with the time already written (sentAt).
[[nodiscard]] std::string submissionStatusText(const ProcessActionSubmission& submission, std::string_view sentAt);

// "Previewing force kill tree targets…"
[[nodiscard]] std::string previewProgressText(ProcessActionKind kind);

// What the preview card of a draft shows: nothing, the progress line while the dry run
// runs, or the card with the reason execution is blocked (none: allowed).
struct PreviewCardState {
  enum class Shape : std::uint8_t { nothing, progress, card };
  Shape shape = Shape::nothing;
  std::string progressText;
  std::optional<ProcessActionReportModel> preview;
  std::optional<std::string> blocker;
};
// preview: the controller's preview for the draft's pid, action and action id.
[[nodiscard]] PreviewCardState previewCardState(const ProcessActionDraft& draft,
                                                const std::optional<ProcessActionReportModel>& preview, bool running);
// With expected (the process as the row showed it when it was chosen), a card that passes
// those checks is still blocked, with noLongerRunningText, when the dry run found no
// target of that pid and start time: the process exited or its pid was taken by another.
[[nodiscard]] PreviewCardState previewCardState(const ProcessActionDraft& draft,
                                                const std::optional<ProcessActionReportModel>& preview, bool running,
                                                const std::optional<CapturedProcess>& expected);

// The three report places of the selected pid.
enum class ProcessReportPlace : std::uint8_t { inspection, openResources, sample };
struct ReportPlaceState {
  enum class Shape : std::uint8_t { nothing, progress, report };
  Shape shape = Shape::nothing;
  std::string progressText;
  friend bool operator==(const ReportPlaceState&, const ReportPlaceState&) = default;
};
// A report beats the running mark: it stays shown while its analysis runs again.
[[nodiscard]] ReportPlaceState reportPlaceState(ProcessReportPlace place, std::uint32_t pid, bool hasReport,
                                                bool running);

}  // namespace halvern_ui
