#include "halvern/ui/operatorpanel/process_operator_panel_model.h"

#include <QUuid>

#include <algorithm>
#include <chrono>
#include <utility>

#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/operatorpanel/operator_panel_sections_model.h"
#include "halvern/ui/processactions/analysis_bookkeeping.h"
#include "operator_texts.h"

namespace halvern_ui {

namespace {

// What the panel asks of the engine, always the same.
constexpr std::uint32_t kOpenResourcesLimit = 80;
constexpr std::uint32_t kSampleSeconds = 3;
constexpr std::uint32_t kSampleTopStacks = 6;

using operator_texts::operatorText;

QString actionName(ProcessActionKind kind) { return operatorText(kind.rawValue()); }

// A pid from the view; none for a value no pid can have.
std::optional<std::uint32_t> pidOf(qint64 pid) {
  if (pid < 0 || pid > static_cast<qint64>(UINT32_MAX)) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

QString menuRole(ProcessMenuRole role) {
  switch (role) {
    case ProcessMenuRole::normal: return QStringLiteral("normal");
    case ProcessMenuRole::destructive: return QStringLiteral("destructive");
    case ProcessMenuRole::divider: return QStringLiteral("divider");
    case ProcessMenuRole::submenu: return QStringLiteral("submenu");
  }
  return {};
}

QString menuCommand(ProcessMenuCommand command) {
  switch (command) {
    case ProcessMenuCommand::none: return {};
    case ProcessMenuCommand::inspect: return QStringLiteral("inspect");
    case ProcessMenuCommand::openResources: return QStringLiteral("openResources");
    case ProcessMenuCommand::sample: return QStringLiteral("sample");
    case ProcessMenuCommand::preview: return QStringLiteral("preview");
  }
  return {};
}

QVariantList menuData(const std::vector<ProcessMenuItem>& items) {
  QVariantList out;
  for (const auto& item : items) {
    out.push_back(QVariantMap{{QStringLiteral("text"), QString::fromStdString(item.text)},
                              {QStringLiteral("role"), menuRole(item.role)},
                              {QStringLiteral("command"), menuCommand(item.command)},
                              {QStringLiteral("action"), item.action ? actionName(*item.action) : QString()},
                              {QStringLiteral("children"), menuData(item.children)}});
  }
  return out;
}

QString shapeName(ReportPlaceState::Shape shape) {
  switch (shape) {
    case ReportPlaceState::Shape::nothing: return QStringLiteral("nothing");
    case ReportPlaceState::Shape::progress: return QStringLiteral("progress");
    case ReportPlaceState::Shape::report: return QStringLiteral("report");
  }
  return {};
}

}  // namespace

ProcessOperatorPanelModel::ProcessOperatorPanelModel(AppState& state, QObject* parent)
    : QObject(parent), state_(state), sections_(new OperatorPanelSectionsModel(state, *this, this)) {
  // Every report map and every change of a running mark or an error redraws at once.
  const auto redraw = [this] { Q_EMIT changed(); };
  connect(&state_, &AppState::processInspectionsChanged, this, redraw);
  connect(&state_, &AppState::processOpenResourcesChanged, this, redraw);
  connect(&state_, &AppState::processSamplesChanged, this, redraw);
  connect(&state_, &AppState::analysisBookkeepingChanged, this, redraw);
  auto& controller = state_.processActionController();
  connect(&controller, &ProcessActionController::processActionPreviewReportsChanged, this, redraw);
  connect(&controller, &ProcessActionController::processActionReportsChanged, this, redraw);
  connect(&controller, &ProcessActionController::analysisBookkeepingChanged, this, redraw);
  // The history's relative ages are worked out again on each snapshot.
  const auto redrawHistory = [this] { Q_EMIT actionHistoryChanged(); };
  connect(&controller, &ProcessActionController::processActionHistoryChanged, this, redrawHistory);
  connect(&state_, &AppState::snapshotChanged, this, redrawHistory);
  // Every change of the card comes with changed (or shownChanged).
  connect(this, &ProcessOperatorPanelModel::changed, this, &ProcessOperatorPanelModel::updateConfirmationOpen);
  connect(this, &ProcessOperatorPanelModel::shownChanged, this, &ProcessOperatorPanelModel::updateConfirmationOpen);
}

void ProcessOperatorPanelModel::setInputs(std::optional<halvern_bindings::EntitySnapshot> entity,
                                          std::vector<halvern_bindings::EntitySnapshot> processEntities,
                                          std::optional<ProcessOperatorRequest> quickRequest) {
  const auto idOf = [](const std::optional<halvern_bindings::EntitySnapshot>& e) {
    return e ? std::optional<std::string>(e->entity_id) : std::nullopt;
  };
  const bool newEntity = idOf(entity) != idOf(entity_);
  entity_ = std::move(entity);
  processEntities_ = std::move(processEntities);
  auto fresh = operatorProcesses(processEntities_);
  // Another entity's rows replace the held ones at once: a hold keeps rows in place, never
  // the rows of an entity no longer shown.
  if (newEntity || hold_.admit()) {
    processes_ = std::move(fresh);
  } else {
    // Held: each row keeps its place and takes its new values; the new order waits.
    for (auto& row : processes_) {
      const auto found = std::ranges::find(fresh, row.id, &OperatorProcess::id);
      if (found != fresh.end()) row.component = found->component;
    }
  }
  quickRequest_ = std::move(quickRequest);
  // A pid the new entity does not list loses the selection at once, shown or not, so no
  // report of the previous entity, nor one arriving for it later, shows under this one.
  if (newEntity) dropSelectionOutsideEntity();
  Q_EMIT entityChanged();
  Q_EMIT changed();
  if (!shown_) return;
  if (newEntity) scheduleEntityTask();
  scheduleQuickRequest();
}

void ProcessOperatorPanelModel::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  Q_EMIT shownChanged();
  if (shown_) {
    scheduleEntityTask();
    scheduleQuickRequest();
    return;
  }
  if (entityTask_) entityTask_->cancel();
  if (quickRequestTask_) quickRequestTask_->cancel();
}

void ProcessOperatorPanelModel::attachView() {
  ++views_;
  setShown(true);
}

void ProcessOperatorPanelModel::detachView() {
  if (views_ > 0) --views_;
  if (views_ == 0) setShown(false);
}

void ProcessOperatorPanelModel::scheduleEntityTask() {
  if (entityTask_) entityTask_->cancel();
  MainThreadTask task(state_.scheduler());
  entityTask_ = task.token();
  task.nextTurn(this, [](ProcessOperatorPanelModel& panel, const CancelToken& token) {
    if (!token.cancelled()) panel.runEntityTask();
  });
}

void ProcessOperatorPanelModel::scheduleQuickRequest() {
  // The latch sees every value, so a request runs once per id however often it is handed in.
  // One taken but not yet run stays due: a view that goes and comes back within the turn
  // (the pane reloading its blocks as the side panel opens) must not lose it.
  if (auto due = latch_.take(quickRequest_)) {
    dueRequest_ = std::move(due);
  } else if (!quickRequest_) {
    dueRequest_.reset();  // withdrawn before its turn
  }
  if (!dueRequest_) return;
  if (quickRequestTask_) quickRequestTask_->cancel();
  MainThreadTask task(state_.scheduler());
  quickRequestTask_ = task.token();
  task.nextTurn(this, [](ProcessOperatorPanelModel& panel, const CancelToken& token) {
    if (token.cancelled() || !panel.dueRequest_) return;
    const ProcessOperatorRequest request = std::move(*panel.dueRequest_);
    panel.dueRequest_.reset();
    panel.apply(request);
    panel.state_.processActionController().refreshProcessActionHistory(kProcessActionHistoryWindowMinutes,
                                                                       kProcessActionHistoryLimit);
  });
}

void ProcessOperatorPanelModel::dropSelectionOutsideEntity() {
  if (!selectedPID_ ||
      std::ranges::any_of(processes_, [&](const OperatorProcess& row) { return row.id == *selectedPID_; })) {
    return;
  }
  setSelectedPID(std::nullopt);
  pendingAction_.reset();
  executingAction_.reset();
}

void ProcessOperatorPanelModel::runEntityTask() {
  dropSelectionOutsideEntity();
  if (!selectedPID_ && !processes_.empty()) setSelectedPID(processes_.front().id);
  Q_EMIT changed();
  state_.processActionController().refreshProcessActionHistory(kProcessActionHistoryWindowMinutes,
                                                               kProcessActionHistoryLimit);
}

void ProcessOperatorPanelModel::apply(const ProcessOperatorRequest& request) {
  switch (request.operation.operationCase()) {
    case ProcessOperatorQuickOperation::Case::previewAction:
      previewAction(*request.operation.previewedAction(), request.pid, request.target);
      Q_EMIT quickRequestApplied(QStringLiteral("preview"));
      return;
    case ProcessOperatorQuickOperation::Case::inspect:
      selectProcessForNavigation(request.pid);
      state_.runProcessInspection(request.pid);
      Q_EMIT quickRequestApplied(QStringLiteral("inspection"));
      return;
    case ProcessOperatorQuickOperation::Case::resources:
      selectProcessForNavigation(request.pid);
      state_.runProcessOpenResources(request.pid, kOpenResourcesLimit);
      Q_EMIT quickRequestApplied(QStringLiteral("openResources"));
      return;
    case ProcessOperatorQuickOperation::Case::sample:
      selectProcessForNavigation(request.pid);
      state_.runProcessSample(request.pid, kSampleSeconds, kSampleTopStacks);
      Q_EMIT quickRequestApplied(QStringLiteral("sample"));
      return;
  }
}

void ProcessOperatorPanelModel::setSelectedPID(std::optional<std::uint32_t> pid) {
  if (pid == selectedPID_) return;
  selectedPID_ = pid;
  Q_EMIT selectedPidChanged();
}

void ProcessOperatorPanelModel::selectProcessForNavigation(qint64 pid) {
  const auto target = pidOf(pid);
  if (!target) return;
  if (selectedPID_ != target) {
    pendingAction_.reset();
    executingAction_.reset();
  }
  setSelectedPID(target);
  Q_EMIT changed();
}

std::optional<std::string> ProcessOperatorPanelModel::reason() const {
  return ProcessActionController::normalizedReason(actionReason_.toStdString());
}

void ProcessOperatorPanelModel::previewAction(ProcessActionKind action, std::uint32_t pid,
                                              const std::optional<CapturedProcess>& expected) {
  setSelectedPID(pid);
  const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  pendingAction_ = ProcessActionDraft{pid, action, id};
  if (expected && expected->pid == pid) {
    pendingTarget_ = expected;
  } else {
    const std::string entityID = entity_ ? entity_->entity_id : std::string();
    std::string name;
    for (const auto& row : processes_) {
      if (row.id == pid) name = row.component.title;
    }
    pendingTarget_ = captureProcess(entityID, name, processEntities_, pid);
  }
  Q_EMIT changed();
  state_.processActionController().runProcessActionPreview(pid, action, reason(), id);
}

void ProcessOperatorPanelModel::previewAction(const QString& action, qint64 pid) {
  const auto kind = ProcessActionKind::fromRawValue(action.toStdString());
  const auto target = pidOf(pid);
  if (!kind || !target) return;
  const bool fromMenu = menuTarget_ && menuTarget_->pid == *target;
  previewAction(*kind, *target, fromMenu ? menuTarget_ : std::nullopt);
}

void ProcessOperatorPanelModel::inspect(qint64 pid) {
  if (const auto target = pidOf(pid)) state_.runProcessInspection(*target);
}

void ProcessOperatorPanelModel::openResources(qint64 pid) {
  if (const auto target = pidOf(pid)) state_.runProcessOpenResources(*target, kOpenResourcesLimit);
}

void ProcessOperatorPanelModel::sample(qint64 pid) {
  if (const auto target = pidOf(pid)) state_.runProcessSample(*target, kSampleSeconds, kSampleTopStacks);
}

QVariantList ProcessOperatorPanelModel::contextMenu(qint64 pid) const {
  const auto target = pidOf(pid);
  return target ? menuData(processContextMenu(*target)) : QVariantList{};
}

void ProcessOperatorPanelModel::triggerMenuItem(qint64 pid, const QString& command, const QString& action) {
  if (command == QLatin1String("preview")) {
    previewAction(action, pid);
    return;
  }
  if (command == QLatin1String("inspect")) {
    selectProcessForNavigation(pid);
    inspect(pid);
  } else if (command == QLatin1String("openResources")) {
    selectProcessForNavigation(pid);
    openResources(pid);
  } else if (command == QLatin1String("sample")) {
    selectProcessForNavigation(pid);
    sample(pid);
  }
}

std::optional<CapturedProcess> ProcessOperatorPanelModel::captureRow(std::uint32_t pid) const {
  const auto row = std::ranges::find(processes_, pid, &OperatorProcess::id);
  if (row == processes_.end()) return std::nullopt;
  return captureProcess(entity_ ? entity_->entity_id : std::string(), row->component.title, processEntities_, pid);
}

void ProcessOperatorPanelModel::releaseRows(RowOrderHold::Reason reason) {
  if (!hold_.holds(reason) || !hold_.release(reason)) return;
  processes_ = operatorProcesses(processEntities_);
  Q_EMIT changed();
}

void ProcessOperatorPanelModel::pressRow(qint64 pid) {
  const auto target = pidOf(pid);
  if (!target) return;
  pressed_ = captureRow(*target);
  hold_.hold(RowOrderHold::press);
}

void ProcessOperatorPanelModel::releaseRow() { releaseRows(RowOrderHold::press); }

QVariantList ProcessOperatorPanelModel::openMenu(qint64 pid) {
  const auto target = pidOf(pid);
  if (!target) return {};
  // The row as it was pressed, when the menu opens on the pressed row.
  if (pressed_ && pressed_->pid == *target) {
    menuTarget_ = std::exchange(pressed_, std::nullopt);
  } else {
    menuTarget_ = captureRow(*target);
  }
  QVariantList items = contextMenu(pid);
  if (items.isEmpty()) return items;
  const std::string title = menuTarget_ ? capturedProcessLabel(*menuTarget_) : "PID " + std::to_string(*target);
  items.prepend(QVariantMap{{QStringLiteral("text"), QString::fromStdString(title)},
                            {QStringLiteral("role"), QStringLiteral("title")},
                            {QStringLiteral("command"), QString()},
                            {QStringLiteral("action"), QString()},
                            {QStringLiteral("children"), QVariantList()}});
  hold_.hold(RowOrderHold::menu);
  return items;
}

void ProcessOperatorPanelModel::menuClosed() { releaseRows(RowOrderHold::menu); }

PreviewCardState ProcessOperatorPanelModel::cardOf(const ProcessActionDraft& draft) const {
  const auto preview = state_.processActionController().processActionPreview(draft.pid, draft.action, draft.actionID);
  auto card = previewCardState(draft, preview, running(draft.pid, EntityAnalysisKind::processAction), pendingTarget_);
  // The dry run found the process; it may have exited (or its pid been taken) since.
  if (card.shape == PreviewCardState::Shape::card && !card.blocker && pendingTarget_ &&
      !stillRunning(*pendingTarget_, processEntities_)) {
    card.blocker = noLongerRunningText(*pendingTarget_);
  }
  return card;
}

PreviewCardState ProcessOperatorPanelModel::previewCard() const {
  if (!pendingAction_ || pendingAction_->pid != selectedPID_) return {};
  return cardOf(*pendingAction_);
}

void ProcessOperatorPanelModel::updateConfirmationOpen() {
  const bool open = shown_ && previewCard().shape != PreviewCardState::Shape::nothing;
  if (open == confirmationOpen_) return;
  confirmationOpen_ = open;
  if (open) {
    hold_.hold(RowOrderHold::confirmation);
  } else {
    releaseRows(RowOrderHold::confirmation);
  }
  Q_EMIT confirmationOpenChanged();
}

void ProcessOperatorPanelModel::execute() {
  if (!pendingAction_) return;
  const ProcessActionDraft draft = *pendingAction_;
  const auto card = cardOf(draft);
  // The button is disabled then; a call that still arrives sends nothing.
  if (card.shape != PreviewCardState::Shape::card || card.blocker ||
      running(draft.pid, EntityAnalysisKind::processAction)) {
    return;
  }
  const auto expected = card.preview->targetIdentities.value_or(ProcessActionTargets{});
  const auto now = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(state_.clock().realtime()));
  executingAction_ = ProcessActionSubmission{draft.pid, draft.action, draft.actionID, now};
  auto& controller = state_.processActionController();
  controller.runProcessAction(draft.pid, draft.action, reason(), draft.actionID, expected, std::nullopt, false);
  // The mark stays: it now stands for the execution.
  controller.clearProcessActionPreview(draft.pid, draft.action, false);
  pendingAction_.reset();
  Q_EMIT changed();
  setActionReason(QString());
}

void ProcessOperatorPanelModel::cancelPreview() {
  if (!pendingAction_) return;
  const ProcessActionDraft draft = *pendingAction_;
  pendingAction_.reset();
  state_.processActionController().clearProcessActionPreview(draft.pid, draft.action, true);
  Q_EMIT changed();
}

bool ProcessOperatorPanelModel::running(std::uint32_t pid, EntityAnalysisKind kind) const {
  return state_.entityAnalysisIsLoading(processAnalysisSubject(pid), kind);
}

QObject* ProcessOperatorPanelModel::stateObject() const { return &state_; }

QObject* ProcessOperatorPanelModel::sectionsObject() const { return sections_; }

QString ProcessOperatorPanelModel::entityId() const {
  return entity_ ? QString::fromStdString(entity_->entity_id) : QString();
}

void ProcessOperatorPanelModel::setActionReason(const QString& reason) {
  if (reason == actionReason_) return;
  actionReason_ = reason;
  Q_EMIT actionReasonChanged();
}

void ProcessOperatorPanelModel::setOpenResourceFilter(const QString& filter) {
  if (filter == openResourceFilter_) return;
  openResourceFilter_ = filter;
  Q_EMIT openResourceFiltersChanged();
  Q_EMIT filtersChanged();
}

void ProcessOperatorPanelModel::setOpenResourceTypeFilter(OpenResourceTypeFilter filter) {
  if (filter == openResourceTypeFilter_) return;
  openResourceTypeFilter_ = filter;
  Q_EMIT openResourceFiltersChanged();
  Q_EMIT filtersChanged();
}

void ProcessOperatorPanelModel::setOpenResourceTypeFilterData(int filter) {
  if (filter < 0 || filter > static_cast<int>(OpenResourceTypeFilter::sockets)) return;
  setOpenResourceTypeFilter(static_cast<OpenResourceTypeFilter>(filter));
}

void ProcessOperatorPanelModel::setHolderQuery(const QString& query) {
  if (query == holderQuery_) return;
  holderQuery_ = query;
  Q_EMIT filtersChanged();
}

void ProcessOperatorPanelModel::setHolderQueryIsPort(bool isPort) {
  if (isPort == holderQueryIsPort_) return;
  holderQueryIsPort_ = isPort;
  Q_EMIT filtersChanged();
}

QString ProcessOperatorPanelModel::processCountText() const {
  return QString::number(processes_.size()) + QStringLiteral(" processes");
}

QVariantList ProcessOperatorPanelModel::processesData() const {
  QVariantList rows;
  for (const auto& row : processes_) {
    rows.push_back(QVariantMap{{QStringLiteral("pid"), static_cast<qint64>(row.id)},
                               {QStringLiteral("title"), QString::fromStdString(row.component.title)},
                               {QStringLiteral("metadata"), QString::fromStdString(processMetadata(row))},
                               {QStringLiteral("selected"), selectedPID_ == row.id}});
  }
  return rows;
}

bool ProcessOperatorPanelModel::inspectRunning() const {
  return selectedPID_ && running(*selectedPID_, EntityAnalysisKind::processInspect);
}

bool ProcessOperatorPanelModel::resourcesRunning() const {
  return selectedPID_ && running(*selectedPID_, EntityAnalysisKind::processResources);
}

bool ProcessOperatorPanelModel::sampleRunning() const {
  return selectedPID_ && running(*selectedPID_, EntityAnalysisKind::processSample);
}

bool ProcessOperatorPanelModel::actionRunning() const {
  return selectedPID_ && running(*selectedPID_, EntityAnalysisKind::processAction);
}

QVariantList ProcessOperatorPanelModel::actionGroupsData() const {
  QVariantList groups;
  for (const auto& group : processActionGroups()) {
    QVariantList actions;
    for (const auto kind : group.actions) {
      actions.push_back(QVariantMap{{QStringLiteral("action"), actionName(kind)},
                                    {QStringLiteral("label"), operatorText(kind.label())},
                                    {QStringLiteral("symbol"), operatorText(kind.symbolName())},
                                    {QStringLiteral("destructive"), kind.isDestructive()}});
    }
    groups.push_back(QVariantMap{{QStringLiteral("name"), operatorText(group.name)}, {QStringLiteral("actions"), actions}});
  }
  return groups;
}

QVariantMap ProcessOperatorPanelModel::previewCardData() const {
  const auto card = previewCard();
  switch (card.shape) {
    case PreviewCardState::Shape::nothing: return {{QStringLiteral("shape"), QStringLiteral("nothing")}};
    case PreviewCardState::Shape::progress:
      return {{QStringLiteral("shape"), QStringLiteral("progress")},
              {QStringLiteral("progressText"), QString::fromStdString(card.progressText)}};
    case PreviewCardState::Shape::card: break;
  }
  const auto& draft = *pendingAction_;
  const auto& preview = *card.preview;
  QStringList notes;
  for (const auto& note : preview.safetyNotes) notes.push_back(QString::fromStdString(note));
  const bool blast = preview.blastRadius && preview.blastRadius->confirmationRequired;
  return {{QStringLiteral("shape"), QStringLiteral("card")},
          {QStringLiteral("label"), operatorText(draft.action.label())},
          {QStringLiteral("description"), operatorText(processActionDescription(draft.action))},
          {QStringLiteral("subject"),
           pendingTarget_ ? QString::fromStdString(capturedProcessLabel(*pendingTarget_)) : QString()},
          {QStringLiteral("targets"), QString::fromStdString(targetList(preview.targetPids, preview.pid))},
          {QStringLiteral("blastRadius"),
           blast ? QStringLiteral("Blast radius: ") + QString::fromStdString(preview.blastRadius->summary) : QString()},
          {QStringLiteral("actionId"), QString::fromStdString(preview.actionId.value_or(std::string()))},
          {QStringLiteral("command"), QString::fromStdString(preview.command)},
          {QStringLiteral("safetyNotes"), notes},
          {QStringLiteral("blocker"), QString::fromStdString(card.blocker.value_or(std::string()))},
          {QStringLiteral("destructive"), draft.action.isDestructive()},
          {QStringLiteral("executeEnabled"), !card.blocker && !running(draft.pid, EntityAnalysisKind::processAction)}};
}

QString ProcessOperatorPanelModel::submissionText() const {
  if (!executingAction_ || executingAction_->pid != selectedPID_ ||
      !running(executingAction_->pid, EntityAnalysisKind::processAction)) {
    return {};
  }
  return QString::fromStdString(submissionStatusText(*executingAction_));
}

QString ProcessOperatorPanelModel::actionError() const {
  if (!selectedPID_) return {};
  const auto error =
      state_.entityAnalysisError(processAnalysisSubject(*selectedPID_), EntityAnalysisKind::processAction);
  return error ? QString::fromStdString(*error) : QString();
}

QVariantMap ProcessOperatorPanelModel::placeData(ProcessReportPlace place, bool hasReport,
                                                 EntityAnalysisKind kind) const {
  if (!selectedPID_) return {{QStringLiteral("shape"), QStringLiteral("nothing")}};
  const auto shown = reportPlaceState(place, *selectedPID_, hasReport, running(*selectedPID_, kind));
  return {{QStringLiteral("shape"), shapeName(shown.shape)},
          {QStringLiteral("progressText"), QString::fromStdString(shown.progressText)}};
}

QVariantMap ProcessOperatorPanelModel::inspectionPlace() const {
  return placeData(ProcessReportPlace::inspection, selectedPID_ && state_.processInspections().contains(*selectedPID_),
                   EntityAnalysisKind::processInspect);
}

QVariantMap ProcessOperatorPanelModel::openResourcesPlace() const {
  return placeData(ProcessReportPlace::openResources,
                   selectedPID_ && state_.processOpenResources().contains(*selectedPID_),
                   EntityAnalysisKind::processResources);
}

QVariantMap ProcessOperatorPanelModel::samplePlace() const {
  return placeData(ProcessReportPlace::sample, selectedPID_ && state_.processSamples().contains(*selectedPID_),
                   EntityAnalysisKind::processSample);
}

}  // namespace halvern_ui
