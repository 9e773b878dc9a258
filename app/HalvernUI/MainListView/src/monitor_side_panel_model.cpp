/*
 * Feeds the side panel of the selected entity: its top concern, its origin, and the quick-stop
 * buttons with their status. setInputs stores the selection, and two refresh paths derive the rest
 * from it, one for the entity texts and one for quick stop, each ending in its own change signal.
 * Snapshot changes pass through a gate before they refresh the texts, while action reports and
 * bookkeeping refresh only the quick-stop part. A stop takes two calls: pressQuickStop captures
 * the target process and runQuickStop uses that capture up, records the submission and starts the
 * action.
 */
#include "halvern/ui/mainlistview/monitor_side_panel_model.h"

#include <QStringList>
#include <QUuid>

#include <utility>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/reports/analysis_labels.h"

namespace halvern_ui {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// An absent line becomes an invalid QVariant, which QML sees as undefined, so a binding can test
// whether the line exists.
QVariant lineData(const std::optional<SidePanelQuickStatusLine>& line) {
  if (!line) return {};
  return QVariantMap{{"icon", q(line->icon)},
                     {"colour", static_cast<int>(statusColour(line->color))},
                     {"text", q(line->text)}};
}

// Absent and empty text stay distinct: nullopt gives an invalid QVariant, an empty string a valid
// one.
QVariant textData(const std::optional<std::string>& text) { return text ? QVariant(q(*text)) : QVariant(); }

}  // namespace

MonitorSidePanelModel::MonitorSidePanelModel(AppState& state, SettingsStore* settings, QObject* parent)
    : QObject(parent), state_(state), entityDetail_(state, settings) {
  // The sentence reads the snapshot's host and capture time.
  connect(&state_, &AppState::snapshotChanged, this, [this] {
    if (gate_.pass()) refreshEntity();
  });
  auto& actions = state_.processActionController();
  connect(&actions, &ProcessActionController::processActionReportsChanged, this,
          &MonitorSidePanelModel::refreshQuickStop);
  connect(&actions, &ProcessActionController::analysisBookkeepingChanged, this,
          &MonitorSidePanelModel::refreshQuickStop);
  // No entity is set yet, so these two calls put the panel into its cleared state.
  refreshEntity();
  refreshQuickStop();
}

// Replaces the whole selection at once. It refreshes directly, without asking the gate, so a new
// selection shows even while snapshot updates are being held back.
void MonitorSidePanelModel::setInputs(std::optional<halvern_bindings::EntitySnapshot> entity,
                                      std::vector<halvern_bindings::EntitySnapshot> processEntities,
                                      SortKey sortKey, bool firstInSort,
                                      std::optional<ProcessOperatorRequest> operatorRequest) {
  entity_ = std::move(entity);
  processEntities_ = std::move(processEntities);
  sortKey_ = sortKey;
  firstInSort_ = firstInSort;
  operatorRequest_ = std::move(operatorRequest);
  // The parameters have been moved from by now, so the detail model is given the members.
  entityDetail_.setInputs(entity_, processEntities_, operatorRequest_);
  refreshEntity();
  refreshQuickStop();
}

QString MonitorSidePanelModel::entityId() const { return entity_ ? q(entity_->entity_id) : QString(); }
QString MonitorSidePanelModel::title() const { return entity_ ? q(entity_->display_name) : QString(); }

// A refresh follows only when the gate asks for one, as it does not do on every change of state.
void MonitorSidePanelModel::setResting(bool resting) {
  if (gate_.setResting(resting)) refreshEntity();
}

void MonitorSidePanelModel::refreshEntity() {
  if (!entity_) {
    topConcern_.clear();
    origin_.clear();
    // The signal is sent for the empty state too, so QML drops the previous entity's texts.
    Q_EMIT entityChanged();
    return;
  }
  topConcern_ = q(topConcernSummary(*entity_, sortKey_, state_.snapshot(), firstInSort_));
  origin_ = sidePanelOriginSummaryData(processOrigin(std::span<const halvern_bindings::EntitySnapshot>(processEntities_)));
  Q_EMIT entityChanged();
}

// Recomputes target, buttons and status together and signals once at the end, so QML never reads
// buttons of one target beside the status of another.
void MonitorSidePanelModel::refreshQuickStop() {
  target_ = entity_ ? quickStopTarget(processEntities_, retainedQuickStopPID(entity_->entity_id)) : std::nullopt;
  if (!target_) {
    buttons_.clear();
    status_ = {};
    Q_EMIT quickStopChanged();
    return;
  }
  // Loading state and error are looked up under a subject built from the pid, while the reports
  // are keyed by the pid itself.
  const std::string subject = processAnalysisSubject(target_->pid);
  QuickStopReads reads;
  reads.inFlight = state_.entityAnalysisIsLoading(subject, EntityAnalysisKind::processAction);
  reads.error = state_.entityAnalysisError(subject, EntityAnalysisKind::processAction);
  const auto& reports = state_.processActionController().processActionReports();
  if (const auto it = reports.find(target_->pid); it != reports.end()) reads.report = it->second;
  buttons_ = sidePanelQuickStopButtons(target_->targetVisible, reads.inFlight);
  status_ = sidePanelQuickStopStatus(submission_, entity_->entity_id, target_->pid, target_->targetVisible, reads);
  // The notice that nothing was sent takes the error line only when the status has no error of its
  // own.
  if (notSent_ && !status_.error) {
    status_.error = SidePanelQuickStatusLine{"exclamationmark.triangle.fill", Status::warning, *notSent_};
  }
  Q_EMIT quickStopChanged();
}

QVariantList MonitorSidePanelModel::stopButtons() const {
  QVariantList out;
  for (const auto& button : buttons_) {
    out.push_back(QVariantMap{{"action", q(button.action.rawValue())},
                              {"title", q(button.title)},
                              {"symbol", q(button.symbol)},
                              {"colour", static_cast<int>(statusColour(button.color))},
                              {"destructive", button.destructive},
                              {"enabled", button.enabled},
                              {"helpText", q(button.helpText)}});
  }
  return out;
}

QVariantMap MonitorSidePanelModel::quickStopStatusData() const {
  QVariant result;
  if (status_.result) {
    result = QVariantMap{{"headline", lineData(status_.result->headline)},
                         {"verification", textData(status_.result->verification)},
                         {"followUps", [&] {
                            QStringList lines;
                            for (const auto& line : status_.result->followUps) lines.push_back(q(line));
                            return lines;
                          }()},
                         {"stderrText", textData(status_.result->stderrText)}};
  }
  return {{"goneTarget", lineData(status_.goneTarget)},
          {"inFlight", lineData(status_.inFlight)},
          {"result", result},
          {"error", lineData(status_.error)}};
}

void MonitorSidePanelModel::pressQuickStop() {
  // The old capture is dropped before any check, so a press that is refused cannot leave an
  // earlier process behind for the next run.
  pressedTarget_.reset();
  if (!entity_ || !target_ || !target_->targetVisible) return;
  pressedTarget_ = captureProcess(entity_->entity_id, entity_->display_name, processEntities_, target_->pid);
}

void MonitorSidePanelModel::runQuickStop(ProcessActionKind action) {
  if (!entity_ || !target_) return;
  // The action is looked up among the buttons now shown, and the enabled flag is checked again, so
  // a call from QML cannot run an action the panel does not currently offer.
  const auto it = std::ranges::find(buttons_, action, &SidePanelStopButton::action);
  if (it == buttons_.end() || !it->enabled) return;
  // The process the button stood for when it was pressed, not the one it shows now.
  auto captured = std::exchange(pressedTarget_, std::nullopt);
  if (!captured || captured->entityID != entity_->entity_id) {
    captured = captureProcess(entity_->entity_id, entity_->display_name, processEntities_, target_->pid);
  }
  if (!captured) return;
  // The process may have ended between press and run. The check uses the latest process entities,
  // and on failure only a notice is shown and no action is started.
  if (!stillRunning(*captured, processEntities_)) {
    notSent_ = noLongerRunningText(*captured);
    refreshQuickStop();
    return;
  }
  notSent_.reset();
  const std::uint32_t pid = captured->pid;
  // QUuid's text is lower-case and braced; the engine and the history show ids bare and
  // upper-case.
  const std::string actionID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  // Recorded before the action starts, so a refresh triggered from within that call already finds
  // the submission. The same action id goes to both, which ties the status to this run.
  submission_ = SidePanelQuickStopSubmission{entity_->entity_id, pid, action, actionID, std::chrono::system_clock::now()};
  // Never approves the privileged helper: a one-click stop stays within the user's rights.
  state_.processActionController().runVerifiedProcessAction(pid, action, std::string(kQuickStopReason), actionID,
                                                            false, captured);
  refreshQuickStop();
}

void MonitorSidePanelModel::runQuickStop(const QString& action) {
  // Text that names no known action is ignored.
  if (const auto kind = ProcessActionKind::fromRawValue(action.toStdString())) runQuickStop(*kind);
}

void MonitorSidePanelModel::clearQuickStopStatus() {
  // With nothing to clear, the method returns without a signal, so repeated calls cause no
  // needless updates.
  if (!submission_ && !notSent_) return;
  submission_.reset();
  notSent_.reset();
  refreshQuickStop();
}

}  // namespace halvern_ui
