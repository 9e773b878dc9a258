// halvern/ui/operatorpanel/process_operator_panel_model.h
//
// The process operator panel as its view reads it. It offers the processes of the seed
// entities, keeps one selected, starts the read-only analyses through the application
// state and previews actions through its process action controller. Nothing here sends
// a signal or changes a priority except execute(), and only for a dry run whose report
// passes every check; it then carries the identities the dry run recorded, so the engine
// can refuse a pid that another program has taken over meanwhile.
//
// Two tasks of the state's scheduler, each replacing its last run, keep the selection
// and the history current once the view is shown: the entity task (on first show and on
// each new entity id; it re-selects and reloads the action history) and the quick-request
// task (once per distinct request id). On first show the entity task runs first.
//
//   ProcessOperatorPanelModel panel(state);
//   panel.setInputs(entity, seeds, request);
//   panel.setShown(true);                                    // the tasks run at a later turn
//   panel.previewAction(ProcessActionKind::suspend, 4242);   // a dry run
//   panel.execute();                                         // once its card allows it
//
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/appstate/main_thread_task.h"
#include "halvern/ui/operatorpanel/operator_request.h"
#include "halvern/ui/operatorpanel/process_operator_panel.h"
#include "halvern/ui/reports/analysis_labels.h"
#include "halvern/ui/reports/process_operator_request.h"

namespace halvern_ui {

class AppState;
class OperatorPanelSectionsModel;

class ProcessOperatorPanelModel : public QObject {
  Q_OBJECT
  // Inputs.
  Q_PROPERTY(QObject* state READ stateObject CONSTANT)
  Q_PROPERTY(QString entityId READ entityId NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
  // View state.
  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
  Q_PROPERTY(qint64 selectedPid READ selectedPidData NOTIFY changed)
  Q_PROPERTY(QString actionReason READ actionReason WRITE setActionReason NOTIFY actionReasonChanged)
  Q_PROPERTY(QString openResourceFilter READ openResourceFilter WRITE setOpenResourceFilter NOTIFY filtersChanged)
  Q_PROPERTY(int openResourceTypeFilter READ openResourceTypeFilterData WRITE setOpenResourceTypeFilterData NOTIFY
                 filtersChanged)
  Q_PROPERTY(QString holderQuery READ holderQuery WRITE setHolderQuery NOTIFY filtersChanged)
  Q_PROPERTY(bool holderQueryIsPort READ holderQueryIsPort WRITE setHolderQueryIsPort NOTIFY filtersChanged)
  // Derived, for the view.
  Q_PROPERTY(QString processCountText READ processCountText NOTIFY changed)
  // [{pid, title, metadata, selected}] in picker order.
  Q_PROPERTY(QVariantList processes READ processesData NOTIFY changed)
  Q_PROPERTY(bool inspectRunning READ inspectRunning NOTIFY changed)
  Q_PROPERTY(bool resourcesRunning READ resourcesRunning NOTIFY changed)
  Q_PROPERTY(bool sampleRunning READ sampleRunning NOTIFY changed)
  // A preview or an execution of the selected pid is under way.
  Q_PROPERTY(bool actionRunning READ actionRunning NOTIFY changed)
  // [{name, actions: [{action, label, symbol, destructive}]}]
  Q_PROPERTY(QVariantList actionGroups READ actionGroupsData CONSTANT)
  // {shape: "nothing" | "progress" | "card", progressText, label, description, targets,
  //  blastRadius, actionId, command, safetyNotes, blocker, destructive, executeEnabled}
  Q_PROPERTY(QVariantMap previewCard READ previewCardData NOTIFY changed)
  // The preview card (the confirmation) or its dry run shows: the panel's rows, and those
  // of a list showing the same processes, keep their place until it ends (executed,
  // cancelled, another pid or entity selected, the panel no longer shown).
  Q_PROPERTY(bool confirmationOpen READ confirmationOpen NOTIFY confirmationOpenChanged)
  // "" when no submission line shows.
  Q_PROPERTY(QString submissionText READ submissionText NOTIFY changed)
  Q_PROPERTY(QString actionError READ actionError NOTIFY changed)
  // {shape: "nothing" | "progress" | "report", progressText}
  Q_PROPERTY(QVariantMap inspectionPlace READ inspectionPlace NOTIFY changed)
  Q_PROPERTY(QVariantMap openResourcesPlace READ openResourcesPlace NOTIFY changed)
  Q_PROPERTY(QVariantMap samplePlace READ samplePlace NOTIFY changed)
  // The selected pid's last executed action: {shown, detail, outcome, verification, ...}
  // (process_action_results_model.cpp); the recent actions of the machine, their ages
  // worked out again on each snapshot.
  Q_PROPERTY(QVariantMap actionResult READ actionResultData NOTIFY changed)
  Q_PROPERTY(QVariantMap actionHistory READ actionHistoryData NOTIFY actionHistoryChanged)
  // The read-only sections: connections, reputation and the pid's reports.
  Q_PROPERTY(QObject* sections READ sectionsObject CONSTANT)

 public:
  // state must outlive the model.
  explicit ProcessOperatorPanelModel(AppState& state, QObject* parent = nullptr);

  // processEntities: the entities whose processes are offered.
  void setInputs(std::optional<halvern_bindings::EntitySnapshot> entity,
                 std::vector<halvern_bindings::EntitySnapshot> processEntities,
                 std::optional<ProcessOperatorRequest> quickRequest);
  [[nodiscard]] bool shown() const { return shown_; }
  // The view appeared (its tasks run) or went (they are cancelled).
  void setShown(bool shown);
  // A view document appears and goes; the panel counts as shown while any is there, so
  // a view that replaces another keeps it shown whatever the order of the two steps.
  Q_INVOKABLE void attachView();
  Q_INVOKABLE void detachView();

  [[nodiscard]] const std::optional<halvern_bindings::EntitySnapshot>& entity() const { return entity_; }
  [[nodiscard]] OperatorPanelSectionsModel& sections() const { return *sections_; }
  [[nodiscard]] QObject* sectionsObject() const;
  // The processes offered, in picker order: derived once per setInputs.
  [[nodiscard]] const std::vector<OperatorProcess>& processes() const { return processes_; }
  [[nodiscard]] const std::optional<std::uint32_t>& selectedPID() const { return selectedPID_; }
  [[nodiscard]] const std::optional<ProcessActionDraft>& pendingAction() const { return pendingAction_; }
  [[nodiscard]] const std::optional<ProcessActionSubmission>& executingAction() const { return executingAction_; }
  [[nodiscard]] OpenResourceTypeFilter openResourceTypeFilter() const { return openResourceTypeFilter_; }
  void setOpenResourceTypeFilter(OpenResourceTypeFilter filter);
  // The selected pid's preview card.
  [[nodiscard]] PreviewCardState previewCard() const;

  // Moving to another pid drops the draft and the submission.
  Q_INVOKABLE void selectProcessForNavigation(qint64 pid);
  // A dry run of action on pid (selected at once), under a fresh upper-case id. The
  // process is taken as the panel's rows show it now unless expected says how the row
  // that asked for it showed it; the card refuses execution when the dry run finds
  // another process under the pid.
  void previewAction(ProcessActionKind action, std::uint32_t pid,
                     const std::optional<CapturedProcess>& expected = std::nullopt);
  // The process the pending preview must find.
  [[nodiscard]] const std::optional<CapturedProcess>& pendingTarget() const { return pendingTarget_; }
  // The action's raw value ("terminate"); an unknown one does nothing.
  Q_INVOKABLE void previewAction(const QString& action, qint64 pid);
  // The read-only analyses of pid; the selection stays.
  Q_INVOKABLE void inspect(qint64 pid);
  Q_INVOKABLE void openResources(qint64 pid);
  Q_INVOKABLE void sample(qint64 pid);
  // The menu of a row: [{text, role, command, action, children}] with role "normal",
  // "destructive", "divider" or "submenu".
  Q_INVOKABLE QVariantList contextMenu(qint64 pid) const;
  // Carries out a menu entry of pid's row (command and action as contextMenu gives them);
  // a preview acts on the process the open menu captured.
  Q_INVOKABLE void triggerMenuItem(qint64 pid, const QString& command, const QString& action);
  // contextMenu headed by {role: "title", text: "python3 (PID 412)"}: pid's process is
  // captured as its row shows it, and the rows keep their place until menuClosed (new
  // values still show in place).
  Q_INVOKABLE QVariantList openMenu(qint64 pid);
  Q_INVOKABLE void menuClosed();
  // A pointer press on pid's row: its process is captured as the row shows it now, and
  // the rows keep their place until releaseRow; a menu opened on the row starts from it.
  Q_INVOKABLE void pressRow(qint64 pid);
  Q_INVOKABLE void releaseRow();
  [[nodiscard]] const std::optional<CapturedProcess>& pressedProcess() const { return pressed_; }
  [[nodiscard]] bool rowsHeld() const { return hold_.held(); }
  [[nodiscard]] bool confirmationOpen() const { return confirmationOpen_; }
  // The card's two buttons. Execute does nothing while the card blocks it.
  Q_INVOKABLE void execute();
  Q_INVOKABLE void cancelPreview();
  // Puts back the nice value the selected pid's lower-priority action recorded, with that
  // action's identities and no dry run; does nothing unless its card offers the button.
  Q_INVOKABLE void restorePriority();

  [[nodiscard]] QObject* stateObject() const;
  [[nodiscard]] QString entityId() const;
  [[nodiscard]] bool hasSelection() const { return selectedPID_.has_value(); }
  [[nodiscard]] qint64 selectedPidData() const { return selectedPID_ ? static_cast<qint64>(*selectedPID_) : -1; }
  [[nodiscard]] QString actionReason() const { return actionReason_; }
  void setActionReason(const QString& reason);
  [[nodiscard]] QString openResourceFilter() const { return openResourceFilter_; }
  void setOpenResourceFilter(const QString& filter);
  [[nodiscard]] int openResourceTypeFilterData() const { return static_cast<int>(openResourceTypeFilter_); }
  void setOpenResourceTypeFilterData(int filter);
  [[nodiscard]] QString holderQuery() const { return holderQuery_; }
  void setHolderQuery(const QString& query);
  [[nodiscard]] bool holderQueryIsPort() const { return holderQueryIsPort_; }
  void setHolderQueryIsPort(bool isPort);

  [[nodiscard]] QString processCountText() const;
  [[nodiscard]] QVariantList processesData() const;
  [[nodiscard]] bool inspectRunning() const;
  [[nodiscard]] bool resourcesRunning() const;
  [[nodiscard]] bool sampleRunning() const;
  [[nodiscard]] bool actionRunning() const;
  [[nodiscard]] QVariantList actionGroupsData() const;
  [[nodiscard]] QVariantMap previewCardData() const;
  [[nodiscard]] QString submissionText() const;
  [[nodiscard]] QString actionError() const;
  [[nodiscard]] QVariantMap inspectionPlace() const;
  [[nodiscard]] QVariantMap openResourcesPlace() const;
  [[nodiscard]] QVariantMap samplePlace() const;
  [[nodiscard]] QVariantMap actionResultData() const;
  [[nodiscard]] QVariantMap actionHistoryData() const;

 Q_SIGNALS:
  void changed();
  // setInputs handed the entity in (again); it comes with every snapshot.
  void entityChanged();
  // The selected pid is another, or none.
  void selectedPidChanged();
  void shownChanged();
  void actionReasonChanged();
  void filtersChanged();
  // The open resources' text or type filter changed (filtersChanged follows too).
  void openResourceFiltersChanged();
  void actionHistoryChanged();
  void confirmationOpenChanged();
  // A quick request has run: the view shows the place of its outcome ("preview",
  // "inspection", "openResources" or "sample"), which the person asked to see.
  void quickRequestApplied(const QString& place);

 private:
  [[nodiscard]] bool running(std::uint32_t pid, EntityAnalysisKind kind) const;
  [[nodiscard]] QVariantMap placeData(ProcessReportPlace place, bool hasReport, EntityAnalysisKind kind) const;
  [[nodiscard]] std::optional<std::string> reason() const;
  void scheduleEntityTask();
  void scheduleQuickRequest();
  void runEntityTask();
  // Clears a selected pid the entity does not list, with its draft and submission.
  void dropSelectionOutsideEntity();
  void apply(const ProcessOperatorRequest& request);
  // Stores pid as the selection, signalling selectedPidChanged when it differs.
  void setSelectedPID(std::optional<std::uint32_t> pid);
  [[nodiscard]] std::optional<CapturedProcess> captureRow(std::uint32_t pid) const;
  void releaseRows(RowOrderHold::Reason reason);
  // The card of draft as it stands, refused when its process left the rows' entities.
  [[nodiscard]] PreviewCardState cardOf(const ProcessActionDraft& draft) const;
  // Follows previewCard: holds the rows while it shows, releases them when it ends.
  void updateConfirmationOpen();

  AppState& state_;
  std::optional<halvern_bindings::EntitySnapshot> entity_;
  std::vector<halvern_bindings::EntitySnapshot> processEntities_;
  std::vector<OperatorProcess> processes_;
  std::optional<ProcessOperatorRequest> quickRequest_;
  bool shown_ = false;
  int views_ = 0;
  OperatorRequestLatch latch_;
  // Taken from the latch and waiting for its turn; cleared when it runs.
  std::optional<ProcessOperatorRequest> dueRequest_;
  std::optional<CancelToken> entityTask_;
  std::optional<CancelToken> quickRequestTask_;

  std::optional<std::uint32_t> selectedPID_;
  std::optional<ProcessActionDraft> pendingAction_;
  std::optional<CapturedProcess> pendingTarget_;
  std::optional<CapturedProcess> menuTarget_;
  std::optional<CapturedProcess> pressed_;
  RowOrderHold hold_;
  bool confirmationOpen_ = false;
  std::optional<ProcessActionSubmission> executingAction_;
  QString actionReason_;
  QString openResourceFilter_;
  OpenResourceTypeFilter openResourceTypeFilter_ = OpenResourceTypeFilter::all;
  QString holderQuery_;
  bool holderQueryIsPort_ = true;
  OperatorPanelSectionsModel* sections_ = nullptr;  // a child
};

}  // namespace halvern_ui
