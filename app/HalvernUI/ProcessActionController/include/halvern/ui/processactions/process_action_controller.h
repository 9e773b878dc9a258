// halvern/ui/processactions/process_action_controller.h
//
// Every guarded process action the application performs. A preview is a dry run that
// names the target identities (pid, start time, executable); an execution carries
// those identities to the engine, which checks them again and refuses targets that
// changed; a verified action makes the dry run and the execution back to back, in one
// turn of the main loop, so nothing else can run between them. After each execution the
// history of the last hour (25 actions) is reloaded.
//
//   ProcessActionController actions(bridge, scheduler, clock);   // AppState makes one
//   actions.runProcessActionPreview(4242, ProcessActionKind::terminate, "stuck", {});
//   // ... once published:
//   auto preview = actions.processActionPreview(4242, ProcessActionKind::terminate);
//   actions.runProcessAction(4242, ProcessActionKind::terminate, "stuck", preview->actionId,
//                            preview->targetIdentities.value_or({}), {}, false);
//
// An execution whose report is missing or does not decode ends as a failure: nothing is
// known of what the signal did, so it never reads as a success, not even in the history
// rows of its action id, and executionResultUnreadable carries the decoder's cause.
//
// Requests return at once; the engine call runs at a later turn of the main loop and its
// result is published at the turn after. Outcomes reach the views only through the three
// observed properties and the per-key bookkeeping (loading keys, error texts, times of
// the last success; analysisBookkeepingChanged on every change) under the analysis keys "pid:<pid>|processAction" and
// "process-actions|processActionHistory". Main thread only.
#pragma once

#include <QObject>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/ui/appstate/app_state_records.h"
#include "halvern/ui/appstate/main_thread_task.h"
#include "halvern/ui/common/captured_row.h"
#include "halvern/ui/processactions/analysis_bookkeeping.h"
#include "halvern/ui/reports/analysis_labels.h"
#include "halvern/ui/reports/process_action_reports.h"

namespace halvern_bridge {
class EngineBridge;
}
namespace halvern_platform {
class Clock;
}

namespace halvern_ui {

using ProcessActionPreviewMap = std::map<std::string, ProcessActionReportModel>;
using ProcessActionReportMap = std::map<std::uint32_t, ProcessActionReportModel>;
using OptionalProcessActionHistory = std::optional<ProcessActionHistoryReportModel>;
using ProcessActionTargets = std::vector<ProcessActionTargetIdentityModel>;

// What the controller sends to the engine in the reason argument of an action: the
// action's id and reason, the targets it expects, a nice value to restore and whether
// the user approved the privileged helper.
struct ProcessActionRequestEnvelope {
  std::optional<std::string> actionID{};
  std::optional<std::string> reason{};
  ProcessActionTargets expectedTargets{};
  std::optional<std::int64_t> restoreNiceValue{};
  bool privilegedHelperApproved = false;
};

// The fixed texts of the failures.
inline constexpr std::string_view kProcessActionPreviewFallback = "Process action preview failed.";
inline constexpr std::string_view kVerifiedDryRunFallback =
    "Process action preview failed before the signal was sent.";
inline constexpr std::string_view kProcessActionHistoryFallback = "Process action history could not be loaded.";
// Each execution reloads this much history.
inline constexpr std::uint32_t kProcessActionHistoryWindowMinutes = 60;
inline constexpr std::uint32_t kProcessActionHistoryLimit = 25;

class ProcessActionController : public QObject {
  Q_OBJECT
  Q_PROPERTY(ProcessActionPreviewMap processActionPreviewReports READ processActionPreviewReports NOTIFY processActionPreviewReportsChanged)
  Q_PROPERTY(ProcessActionReportMap processActionReports READ processActionReports WRITE setProcessActionReports NOTIFY processActionReportsChanged)
  Q_PROPERTY(OptionalProcessActionHistory processActionHistory READ processActionHistory NOTIFY processActionHistoryChanged)

 public:
  // bridge, scheduler and clock must outlive the controller.
  ProcessActionController(halvern_bridge::EngineBridge& bridge, TaskScheduler& scheduler,
                          const halvern_platform::Clock& clock, QObject* parent = nullptr);

  // A dry run of action on pid; its report becomes the preview of (pid, action). A blank
  // action id is replaced by a fresh one; a newer preview or a clear of the same pair
  // makes this one's result be dropped.
  void runProcessActionPreview(std::uint32_t pid, ProcessActionKind action,
                               const std::optional<std::string>& reason,
                               const std::optional<std::string>& actionID);
  // The stored preview; with matchingActionID, only one whose actionId equals it.
  [[nodiscard]] std::optional<ProcessActionReportModel> processActionPreview(
      std::uint32_t pid, ProcessActionKind action,
      const std::optional<std::string>& matchingActionID = std::nullopt) const;
  // Forgets the preview; a preview still running is dropped when it returns. With
  // cancelLoading the pid stops counting as loading at once.
  void clearProcessActionPreview(std::uint32_t pid, ProcessActionKind action, bool cancelLoading);
  // Executes action with the identities a preview reported (the caller's action id is
  // used as given), then reloads the history.
  void runProcessAction(std::uint32_t pid, ProcessActionKind action, const std::optional<std::string>& reason,
                        const std::optional<std::string>& actionID, const ProcessActionTargets& expectedTargets,
                        std::optional<std::int64_t> restoreNiceValue, bool privilegedHelperApproved);
  // Dry run, then the execution with the dry run's identities, in one turn; stops with
  // an error text when the dry run gives no usable identities. With expected (the process
  // a row showed when it was pressed) it also stops, with noLongerRunningText, when the
  // dry run finds another process under the pid (a different start time) or none.
  void runVerifiedProcessAction(std::uint32_t pid, ProcessActionKind action,
                                const std::optional<std::string>& reason,
                                const std::optional<std::string>& actionID, bool privilegedHelperApproved,
                                const std::optional<CapturedProcess>& expected = std::nullopt);
  void refreshProcessActionHistory(std::uint32_t windowMinutes, std::uint32_t limit);

  // The bookkeeping under the analysis key of subject and kind.
  [[nodiscard]] std::optional<std::string> error(std::string_view subject, EntityAnalysisKind kind) const;
  [[nodiscard]] std::optional<Date> updatedAt(std::string_view subject, EntityAnalysisKind kind) const;
  [[nodiscard]] const AnalysisLoadingKeys& loadingKeys() const { return loadingKeys_; }
  [[nodiscard]] const AnalysisErrorMessages& errorMessages() const { return errorMessages_; }
  [[nodiscard]] const AnalysisUpdatedAt& updatedAtByKey() const { return updatedAtByKey_; }
  // Preview key → the action id of the preview most recently asked for under it.
  [[nodiscard]] const std::map<std::string, std::string>& processActionPreviewActionIDs() const {
    return processActionPreviewActionIDs_;
  }

  [[nodiscard]] const ProcessActionPreviewMap& processActionPreviewReports() const { return processActionPreviewReports_; }
  [[nodiscard]] const ProcessActionReportMap& processActionReports() const { return processActionReports_; }
  [[nodiscard]] const OptionalProcessActionHistory& processActionHistory() const { return processActionHistory_; }
  // For view bindings; every write notifies.
  void setProcessActionReports(const ProcessActionReportMap& value);

  // "4242|terminate".
  [[nodiscard]] static std::string previewKey(std::uint32_t pid, ProcessActionKind action);
  // The failure of an execution without a readable report: "Halvern could not read the
  // result of Force kill; check the process before retrying".
  [[nodiscard]] static std::string unreadableResultText(ProcessActionKind action);
  // Trimmed of white space and line breaks; none when nothing is left.
  [[nodiscard]] static std::optional<std::string> normalizedReason(const std::optional<std::string>& reason);
  // Trimmed; a fresh upper-case UUID when nothing is left.
  [[nodiscard]] static std::string normalizedActionID(const std::optional<std::string>& actionID);
  // The envelope as compact JSON with snake_case keys (expected_targets and
  // privileged_helper_approved always, the rest when present); the envelope's reason
  // itself when it cannot be written as UTF-8 JSON.
  [[nodiscard]] static std::optional<std::string> encodeEnvelope(const ProcessActionRequestEnvelope& envelope);

 Q_SIGNALS:
  void processActionPreviewReportsChanged();
  void processActionReportsChanged();
  void processActionHistoryChanged();
  // The loading keys or error texts changed: a request started or ended, also one that
  // ended without a report (a refused dry run).
  void analysisBookkeepingChanged();
  // An execution ended without a readable report; cause says why (no document, or the
  // rule the document broke). Emitted after its failure is in the bookkeeping.
  void executionResultUnreadable(std::uint32_t pid, ProcessActionKind action, const std::string& cause);

 private:
  struct Execution;

  [[nodiscard]] Date now() const;
  void setPreviewReport(const std::string& key, const std::optional<ProcessActionReportModel>& report);
  void setActionReport(std::uint32_t pid, const std::optional<ProcessActionReportModel>& report);
  void setHistory(const OptionalProcessActionHistory& value);
  void finish(const std::string& key, const std::optional<std::string>& error);
  void beginExecution(std::uint32_t pid, const std::string& key);
  void publishExecution(std::uint32_t pid, ProcessActionKind action, const std::optional<std::string>& actionID,
                        const std::string& key, const Execution& execution);

  halvern_bridge::EngineBridge& bridge_;
  TaskScheduler& scheduler_;
  const halvern_platform::Clock& clock_;

  // Observed.
  ProcessActionPreviewMap processActionPreviewReports_;
  ProcessActionReportMap processActionReports_;
  OptionalProcessActionHistory processActionHistory_;
  // Plain.
  std::map<std::string, std::string> processActionPreviewActionIDs_;
  AnalysisLoadingKeys loadingKeys_;
  AnalysisErrorMessages errorMessages_;
  AnalysisUpdatedAt updatedAtByKey_;
  // The action ids of executions whose report could not be read; their history rows never
  // read as successes.
  std::set<std::string> unreadableActionIDs_;
};

}  // namespace halvern_ui
