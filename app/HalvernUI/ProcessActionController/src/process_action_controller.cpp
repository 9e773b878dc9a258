/*
 * Turns requests for guarded process actions into engine calls and publishes their results through
 * signals. A request first changes the bookkeeping and drops the stale report, then hands
 * runEngineRequest two callables: one makes the blocking bridge calls on captured values, the
 * other receives the controller and stores the outcome. Texts are trimmed and packed into a JSON
 * envelope before the call. runProcessAction and runVerifiedProcessAction share beginExecution and
 * publishExecution, so both end an execution by the same rules. The action id links the steps: it
 * decides whether a preview result is still wanted and which history rows are forced to read as
 * failures.
 */
#include "halvern/ui/processactions/process_action_controller.h"

#include <QString>
#include <QThread>
#include <QUuid>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/records.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"
#include "halvern/ui/appstate/engine_request.h"
#include "halvern/ui/reports/report_decoding.h"

namespace halvern_ui {

using JsonQueryResult = halvern_bridge::EngineBridge::JsonQueryResult;

// What an execution brings back: the action's answer and the history reloaded after it.
struct ProcessActionController::Execution {
  // Both answers travel undecoded; publishExecution decodes them and decides between success and
  // failure.
  JsonQueryResult action;
  JsonQueryResult history;
};

namespace {

// The history has one key for the whole application, unlike the actions, which have one per pid.
std::string historyKey() {
  return analysisKey(kProcessActionHistorySubject, EntityAnalysisKind::processActionHistory);
}

// The key holds no action name, so a preview and an execution on one pid, whatever their kinds,
// share one loading state, error text and success time.
std::string actionKey(std::uint32_t pid) {
  return analysisKey(processAnalysisSubject(pid), EntityAnalysisKind::processAction);
}

// Absent fields are left out instead of being written as null, so a target known only by its pid
// becomes {"pid":4242}. ordered_json keeps the keys in the order they are assigned here.
nlohmann::ordered_json targetJson(const ProcessActionTargetIdentityModel& target) {
  nlohmann::ordered_json out;
  out["pid"] = target.pid;
  if (target.startTimeMillis) out["start_time_millis"] = *target.startTimeMillis;
  if (target.executablePath) out["executable_path"] = *target.executablePath;
  if (target.displayName) out["display_name"] = *target.displayName;
  if (target.niceValue) out["nice_value"] = *target.niceValue;
  return out;
}

// The verified action's turn: either where it stopped, or the execution it made.
struct VerifiedOutcome {
  // none means the checks passed and the execution was made; only then do action and history below
  // hold engine answers.
  enum class Stop { none, dryRunFailed, noIdentities, noLongerRunning };
  Stop stop = Stop::none;
  // Filled only together with dryRunFailed; the publishing step builds the texts of the other two
  // stops itself.
  std::optional<std::string> dryRunError;
  JsonQueryResult action;
  JsonQueryResult history;
};

}  // namespace

// Valid UTF-8 goes through QString so that Unicode white space is cut as well. Other bytes must
// not take that path, because QString would put replacement characters in their place and the text
// sent would differ from the text given.
std::string trimmedRequestText(std::string_view text) {
  if (halvern_platform::is_valid_utf8(text)) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
  }
  return std::string(halvern_platform::trim(text));
}

ProcessActionController::ProcessActionController(halvern_bridge::EngineBridge& bridge, TaskScheduler& scheduler,
                                                 const halvern_platform::Clock& clock, QObject* parent)
    : QObject(parent), bridge_(bridge), scheduler_(scheduler), clock_(clock) {}

// Unlike the analysis key, this one includes the action, so previews of two actions on the same
// pid are stored side by side.
std::string ProcessActionController::previewKey(std::uint32_t pid, ProcessActionKind action) {
  return std::to_string(pid) + "|" + std::string(action.rawValue());
}

std::string ProcessActionController::unreadableResultText(ProcessActionKind action) {
  return "Halvern could not read the result of " + std::string(action.label()) +
         "; check the process before retrying";
}

// "  stuck\n" becomes "stuck"; a text of blanks alone becomes none, so the envelope then has no
// reason key at all.
std::optional<std::string> ProcessActionController::normalizedReason(const std::optional<std::string>& reason) {
  if (!reason) return std::nullopt;
  std::string trimmed = trimmedRequestText(*reason);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The result is never empty, which lets the preview and the verified action use it as an identity
// for matching later results.
std::string ProcessActionController::normalizedActionID(const std::optional<std::string>& actionID) {
  if (actionID) {
    std::string trimmed = trimmedRequestText(*actionID);
    if (!trimmed.empty()) return trimmed;
  }
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::optional<std::string> ProcessActionController::encodeEnvelope(const ProcessActionRequestEnvelope& envelope) {
  nlohmann::ordered_json out;
  out["halvern_process_action_context"] = 1;
  if (envelope.actionID) out["action_id"] = *envelope.actionID;
  if (envelope.reason) out["reason"] = *envelope.reason;
  // The array is created before the loop so that an empty target list is still written as [] and
  // the key is present.
  out["expected_targets"] = nlohmann::ordered_json::array();
  for (const auto& target : envelope.expectedTargets) out["expected_targets"].push_back(targetJson(target));
  if (envelope.restoreNiceValue) out["restore_nice_value"] = *envelope.restoreNiceValue;
  out["privileged_helper_approved"] = envelope.privilegedHelperApproved;
  try {
    // dump throws when a string is not valid UTF-8, which can happen because trimming leaves such
    // bytes in the text.
    return out.dump();
  } catch (const nlohmann::json::exception&) {
    // A text that is not UTF-8.
    return envelope.reason;
  }
}

Date ProcessActionController::now() const { return Date(clock_.realtime()); }

void ProcessActionController::setProcessActionReports(const ProcessActionReportMap& value) {
  // The check on the calling thread exists only in builds with assertions enabled. The assignment
  // below replaces the whole map, not single entries.
  Q_ASSERT(QThread::currentThread() == thread());
  processActionReports_ = value;
  Q_EMIT processActionReportsChanged();
}

void ProcessActionController::setPreviewReport(const std::string& key,
                                               const std::optional<ProcessActionReportModel>& report) {
  storeReport(processActionPreviewReports_, key, report);
  Q_EMIT processActionPreviewReportsChanged();
}

void ProcessActionController::setActionReport(std::uint32_t pid,
                                              const std::optional<ProcessActionReportModel>& report) {
  storeReport(processActionReports_, pid, report);
  Q_EMIT processActionReportsChanged();
}

void ProcessActionController::setHistory(const OptionalProcessActionHistory& value) {
  processActionHistory_ = value;
  // Whatever the engine recorded, the application does not know how an action whose
  // report it could not read ended.
  if (processActionHistory_) {
    // Only the stored copy is changed. Ids are added to the set and not removed while the
    // controller lives, so a later reload cannot turn such a row back into a success. Rows without
    // an action id stay as the engine reported them.
    for (auto& item : processActionHistory_->actions) {
      if (item.actionId && unreadableActionIDs_.contains(*item.actionId)) item.success = false;
    }
  }
  Q_EMIT processActionHistoryChanged();
}

// A null error is how callers report success; a text marks the failure. The time is taken here, at
// publication, not when the engine call ended.
void ProcessActionController::finish(const std::string& key, const std::optional<std::string>& error) {
  finishAnalysisKey(loadingKeys_, errorMessages_, updatedAtByKey_, key, error, now());
  Q_EMIT analysisBookkeepingChanged();
}

std::optional<std::string> ProcessActionController::error(std::string_view subject, EntityAnalysisKind kind) const {
  return analysisEntry(errorMessages_, analysisKey(subject, kind));
}

std::optional<Date> ProcessActionController::updatedAt(std::string_view subject, EntityAnalysisKind kind) const {
  return analysisEntry(updatedAtByKey_, analysisKey(subject, kind));
}

std::optional<ProcessActionReportModel> ProcessActionController::processActionPreview(
    std::uint32_t pid, ProcessActionKind action, const std::optional<std::string>& matchingActionID) const {
  const auto it = processActionPreviewReports_.find(previewKey(pid, action));
  if (it == processActionPreviewReports_.end()) return std::nullopt;
  // The ids are compared exactly. runProcessActionPreview trims an id before sending it, so a
  // caller that asked with " a1 " has to look for "a1".
  if (matchingActionID && it->second.actionId != matchingActionID) return std::nullopt;
  return it->second;
}

void ProcessActionController::runProcessActionPreview(std::uint32_t pid, ProcessActionKind action,
                                                      const std::optional<std::string>& reason,
                                                      const std::optional<std::string>& actionID) {
  const std::string preview = previewKey(pid, action);
  const std::string key = actionKey(pid);
  const std::string id = normalizedActionID(actionID);
  const auto text = encodeEnvelope({.actionID = id, .reason = normalizedReason(reason)});
  // The id is recorded before the request is queued, since the result is accepted only if this
  // entry still holds the same id when it arrives.
  processActionPreviewActionIDs_.insert_or_assign(preview, id);
  // The old preview goes at once, so no view can take the identities of an earlier dry run while
  // the new one is pending.
  processActionPreviewReports_.erase(preview);
  Q_EMIT processActionPreviewReportsChanged();
  startAnalysisKey(loadingKeys_, errorMessages_, key);
  Q_EMIT analysisBookkeepingChanged();

  runEngineRequest(
      MainThreadTask(scheduler_), this,
      [&bridge = bridge_, pid, name = std::string(action.rawValue()), text] {
        // The third argument selects the dry run: true here, false where the action is really
        // carried out.
        return bridge.processActionJSON(pid, name, true, text);
      },
      [preview, key, id](ProcessActionController& self, const JsonQueryResult& result, const CancelToken&) {
        // A newer preview of the same pair, or a clear, has taken this one's place.
        const auto current = self.processActionPreviewActionIDs_.find(preview);
        // Example: preview A is asked for, then B for the same pair. The entry now holds B, so A's
        // result returns here without touching the reports or the bookkeeping, and B's result is
        // published.
        if (current == self.processActionPreviewActionIDs_.end() || current->second != id) return;
        // The report is stored before finish signals, so a view that reacts to the end of loading
        // already finds it.
        self.setPreviewReport(preview, decodeJsonQueryResult<ProcessActionReportModel>(result));
        self.finish(key, jsonQueryErrorMessage(result, kProcessActionPreviewFallback));
      });
}

void ProcessActionController::clearProcessActionPreview(std::uint32_t pid, ProcessActionKind action,
                                                        bool cancelLoading) {
  const std::string preview = previewKey(pid, action);
  processActionPreviewReports_.erase(preview);
  Q_EMIT processActionPreviewReportsChanged();
  // Removing the id is what makes a running preview's result be dropped; erasing the report alone
  // would let that result bring it back.
  processActionPreviewActionIDs_.erase(preview);
  // The signal is sent only if the pid really was loading. The key is shared by the pid's actions,
  // so this also ends the loading mark of another action on it.
  if (cancelLoading && loadingKeys_.erase(actionKey(pid)) > 0) Q_EMIT analysisBookkeepingChanged();
}

// The previous report of the pid is removed before loading starts, so an old outcome cannot be
// taken for that of the new execution.
void ProcessActionController::beginExecution(std::uint32_t pid, const std::string& key) {
  processActionReports_.erase(pid);
  Q_EMIT processActionReportsChanged();
  startAnalysisKey(loadingKeys_, errorMessages_, key);
  Q_EMIT analysisBookkeepingChanged();
}

void ProcessActionController::publishExecution(std::uint32_t pid, ProcessActionKind action,
                                               const std::optional<std::string>& actionID, const std::string& key,
                                               const Execution& execution) {
  const auto report = decodeJsonQueryResultWithCause<ProcessActionReportModel>(execution.action);
  setActionReport(pid, report ? std::optional(*report) : std::nullopt);
  // A non-empty engine error decides the outcome even if a report was decoded, though that report
  // is still stored above. An empty message does not count as an error here, and the report then
  // decides.
  const auto& engineError = execution.action.error_message;
  if (engineError && !engineError->empty()) {
    finish(key, *engineError);
  } else if (report) {
    finish(key, std::nullopt);
  } else {
    // The signal may or may not have been sent: a failure, never a success.
    if (actionID) unreadableActionIDs_.insert(*actionID);
    finish(key, unreadableResultText(action));
    Q_EMIT executionResultUnreadable(pid, action, report.error());
  }
  // This has to follow the branches above: setHistory looks up unreadableActionIDs_, so an id
  // added after it would leave the new row showing the engine's own success value.
  setHistory(decodeJsonQueryResult<ProcessActionHistoryReportModel>(execution.history));
}

void ProcessActionController::runProcessAction(std::uint32_t pid, ProcessActionKind action,
                                               const std::optional<std::string>& reason,
                                               const std::optional<std::string>& actionID,
                                               const ProcessActionTargets& expectedTargets,
                                               std::optional<std::int64_t> restoreNiceValue,
                                               bool privilegedHelperApproved) {
  const auto normalized = normalizedReason(reason);
  // A blank id counts as no id, and unlike a preview no fresh one is made. An id with content is
  // sent untrimmed.
  const bool hasActionID = actionID && !trimmedRequestText(*actionID).empty();
  // A restore value or the helper's approval travels only inside the envelope, so either
  // one alone is reason enough to send it.
  const bool sendEnvelope =
      hasActionID || !expectedTargets.empty() || restoreNiceValue || privilegedHelperApproved;
  // With only the reason " stuck " the engine receives the plain text "stuck"; adding one expected
  // target makes it receive the JSON envelope with the reason inside. With nothing given at all,
  // no text is sent.
  const auto text = sendEnvelope ? encodeEnvelope({.actionID = hasActionID ? actionID : std::nullopt,
                                                   .reason = normalized,
                                                   .expectedTargets = expectedTargets,
                                                   .restoreNiceValue = restoreNiceValue,
                                                   .privilegedHelperApproved = privilegedHelperApproved})
                                 : normalized;
  const std::string key = actionKey(pid);
  beginExecution(pid, key);

  runEngineRequest(
      MainThreadTask(scheduler_), this,
      [&bridge = bridge_, pid, name = std::string(action.rawValue()), text] {
        Execution execution;
        execution.action = bridge.processActionJSON(pid, name, false, text);
        // The history is read after the action and in the same callable, so the list published
        // with the report is not older than the action.
        execution.history =
            bridge.processActionHistoryJSON(kProcessActionHistoryWindowMinutes, kProcessActionHistoryLimit);
        return execution;
      },
      [pid, action, sentID = hasActionID ? actionID : std::nullopt, key](
          ProcessActionController& self, const Execution& execution, const CancelToken&) {
        // sentID is the id exactly as it went into the envelope, which is what the history rows
        // are compared with. Without an id there is no row to mark.
        self.publishExecution(pid, action, sentID, key, execution);
      });
}

void ProcessActionController::runVerifiedProcessAction(std::uint32_t pid, ProcessActionKind action,
                                                       const std::optional<std::string>& reason,
                                                       const std::optional<std::string>& actionID,
                                                       bool privilegedHelperApproved,
                                                       const std::optional<CapturedProcess>& expected) {
  const auto normalized = normalizedReason(reason);
  // One id serves both the dry run and the execution, so the two calls belong to the same action.
  const std::string id = normalizedActionID(actionID);
  // The dry run's envelope names no targets and leaves the helper unapproved; the user's approval
  // goes only into the execution's envelope.
  const auto dryRunText = encodeEnvelope({.actionID = id, .reason = normalized});
  const std::string key = actionKey(pid);
  beginExecution(pid, key);

  // The dry run, its checks and the execution make one step: nothing can run between
  // the capture of the identities and the signal.
  runEngineRequest(
      MainThreadTask(scheduler_), this,
      [&bridge = bridge_, pid, name = std::string(action.rawValue()), id, normalized, dryRunText,
       privilegedHelperApproved, expected] {
        VerifiedOutcome outcome;
        const auto dryRun = bridge.processActionJSON(pid, name, true, dryRunText);
        // Stricter than publishExecution: an error message stops the action even when it is empty,
        // because going on here would send the signal.
        const auto report = dryRun.error_message ? std::nullopt
                                                 : decodeJsonQueryResult<ProcessActionReportModel>(dryRun);
        if (!report) {
          // Always an error text: an empty message or an undecodable document must not
          // pass for a success when nothing was sent.
          outcome.stop = VerifiedOutcome::Stop::dryRunFailed;
          outcome.dryRunError = dryRun.error_message && !dryRun.error_message->empty()
                                    ? *dryRun.error_message
                                    : std::string(kVerifiedDryRunFallback);
          return outcome;
        }
        // A missing list and an empty one are treated alike, since either would leave the
        // execution without identities for the engine to check.
        if (!report->targetIdentities || report->targetIdentities->empty()) {
          outcome.stop = VerifiedOutcome::Stop::noIdentities;
          return outcome;
        }
        // The pid may have been taken by another process since the row was pressed.
        if (expected && std::ranges::none_of(*report->targetIdentities, [&](const auto& target) {
              return isSameProcess(*expected, target.pid, target.startTimeMillis);
            })) {
          outcome.stop = VerifiedOutcome::Stop::noLongerRunning;
          return outcome;
        }
        // The targets are those the dry run has just reported, not the ones from the pressed row.
        // No nice value is set, so this path cannot restore one.
        const auto executionText = encodeEnvelope({.actionID = id,
                                                   .reason = normalized,
                                                   .expectedTargets = *report->targetIdentities,
                                                   .privilegedHelperApproved = privilegedHelperApproved});
        outcome.action = bridge.processActionJSON(pid, name, false, executionText);
        outcome.history =
            bridge.processActionHistoryJSON(kProcessActionHistoryWindowMinutes, kProcessActionHistoryLimit);
        return outcome;
      },
      [pid, action, id, key, expected](ProcessActionController& self, const VerifiedOutcome& outcome, const CancelToken&) {
        // The three stops end the loading state with an error text and publish neither a report
        // nor a history. The pid's old report was already removed by beginExecution, so none
        // remains for it.
        switch (outcome.stop) {
          case VerifiedOutcome::Stop::noLongerRunning:
            // expected holds a value here, because this stop is set only after the test for it
            // succeeded.
            self.finish(key, noLongerRunningText(*expected));
            return;
          case VerifiedOutcome::Stop::dryRunFailed:
            self.finish(key, outcome.dryRunError);
            return;
          case VerifiedOutcome::Stop::noIdentities:
            self.finish(key, "Signal not sent: Halvern could not capture target identity for PID " +
                                 std::to_string(pid) + ".");
            return;
          case VerifiedOutcome::Stop::none:
            self.publishExecution(pid, action, id, key, Execution{outcome.action, outcome.history});
            return;
        }
      });
}

// The window and the limit go to the engine unchanged; the fixed values used after an execution do
// not apply here.
void ProcessActionController::refreshProcessActionHistory(std::uint32_t windowMinutes, std::uint32_t limit) {
  startAnalysisKey(loadingKeys_, errorMessages_, historyKey());
  Q_EMIT analysisBookkeepingChanged();
  runEngineRequest(
      MainThreadTask(scheduler_), this,
      [&bridge = bridge_, windowMinutes, limit] { return bridge.processActionHistoryJSON(windowMinutes, limit); },
      [](ProcessActionController& self, const JsonQueryResult& result, const CancelToken&) {
        // An answer that cannot be decoded replaces the stored history with none, so old rows do
        // not stay visible beside the error. The history is set before finish so that both agree
        // when loading ends.
        self.setHistory(decodeJsonQueryResult<ProcessActionHistoryReportModel>(result));
        self.finish(historyKey(), jsonQueryErrorMessage(result, kProcessActionHistoryFallback));
      });
}

}  // namespace halvern_ui
