// halvern/ui/mainlistview/monitor_side_panel_model.h
//
// The Monitor tab's side panel as the QML reads it: the selected entity's title row, the
// top-concern sentence, the origin summary, the quick stop with its buttons and status
// lines, and the entity detail pane's model. The list's model owns one for as long as the
// tab lives (so a quick stop's status and the pane's view state outlive selection changes)
// and feeds it with setInputs whenever the selection, its process entities, the order or
// the operator request change. Main thread only.
//
//   MonitorSidePanelModel panel(state);
//   panel.setInputs(selected, members, SortKey::cpu, request);
//   panel.runQuickStop(ProcessActionKind::terminate);   // verified, through the controller
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/common/captured_row.h"
#include "halvern/ui/design/refresh_gate.h"
#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "halvern/ui/mainlistview/monitor_list_model.h"
#include "halvern/ui/mainlistview/side_panel.h"
#include "halvern/ui/mainlistview/side_panel_quick_stop.h"
#include "halvern/ui/reports/process_operator_request.h"

namespace halvern_ui {

class AppState;

class MonitorSidePanelModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasEntity READ hasEntity NOTIFY entityChanged)
  Q_PROPERTY(QString entityId READ entityId NOTIFY entityChanged)
  Q_PROPERTY(QString title READ title NOTIFY entityChanged)
  Q_PROPERTY(double score READ score NOTIFY entityChanged)
  Q_PROPERTY(QString topConcern READ topConcern NOTIFY entityChanged)
  Q_PROPERTY(QVariantMap origin READ origin NOTIFY entityChanged)
  Q_PROPERTY(QObject* entityDetail READ entityDetailObject CONSTANT)
  Q_PROPERTY(bool quickStopVisible READ quickStopVisible NOTIFY quickStopChanged)
  Q_PROPERTY(qint64 quickStopPid READ quickStopPid NOTIFY quickStopChanged)
  Q_PROPERTY(bool targetVisible READ targetVisible NOTIFY quickStopChanged)
  Q_PROPERTY(QVariantList stopButtons READ stopButtons NOTIFY quickStopChanged)
  Q_PROPERTY(QVariantMap quickStopStatus READ quickStopStatusData NOTIFY quickStopChanged)

 public:
  // state (and settings, when given) must outlive the model.
  explicit MonitorSidePanelModel(AppState& state, SettingsStore* settings = nullptr, QObject* parent = nullptr);

  // processEntities: the group's members when the entity is the selected group's root,
  // else the entity alone. firstInSort: the entity is the first row of the list under
  // sortKey, the only one whose sentence may say it leads.
  void setInputs(std::optional<halvern_bindings::EntitySnapshot> entity,
                 std::vector<halvern_bindings::EntitySnapshot> processEntities, SortKey sortKey, bool firstInSort,
                 std::optional<ProcessOperatorRequest> operatorRequest);

  [[nodiscard]] bool hasEntity() const { return entity_.has_value(); }
  // While resting (its Monitor off screen) new snapshots wait until it shows again.
  void setResting(bool resting);
  [[nodiscard]] QString entityId() const;
  [[nodiscard]] QString title() const;
  [[nodiscard]] double score() const { return entity_ ? entity_->friction.total_score : 0.0; }
  [[nodiscard]] QString topConcern() const { return topConcern_; }
  [[nodiscard]] QVariantMap origin() const { return origin_; }
  // The detail pane's model: the entity, its process entities as seeds, the request.
  [[nodiscard]] EntityDetailViewModel& entityDetail() { return entityDetail_; }
  [[nodiscard]] QObject* entityDetailObject() { return &entityDetail_; }
  void setSettings(SettingsStore* settings) { entityDetail_.setSettings(settings); }
  [[nodiscard]] const std::optional<QuickStopTarget>& target() const { return target_; }
  [[nodiscard]] bool quickStopVisible() const { return target_.has_value(); }
  [[nodiscard]] qint64 quickStopPid() const { return target_ ? target_->pid : 0; }
  [[nodiscard]] bool targetVisible() const { return target_ && target_->targetVisible; }
  [[nodiscard]] const std::vector<SidePanelStopButton>& buttons() const { return buttons_; }
  [[nodiscard]] const SidePanelQuickStopStatus& quickStopStatus() const { return status_; }
  [[nodiscard]] QVariantList stopButtons() const;
  [[nodiscard]] QVariantMap quickStopStatusData() const;

  [[nodiscard]] const OptionalQuickStopSubmission& quickStopSubmission() const { return submission_; }
  [[nodiscard]] std::optional<std::uint32_t> retainedQuickStopPID(const std::string& entityID) const {
    return halvern_ui::retainedQuickStopPID(submission_, entityID);
  }

  // A press on a stop button: the target's identity (pid, start time, name) as shown now,
  // which the button's action then acts on.
  Q_INVOKABLE void pressQuickStop();
  // Starts a verified terminate or force kill of the pressed (or else the current) target;
  // nothing while the buttons are disabled. A target that exited or whose pid another
  // process took is not signalled: the error line says it is no longer running.
  void runQuickStop(ProcessActionKind action);
  // "terminate" or "force-kill".
  Q_INVOKABLE void runQuickStop(const QString& action);
  Q_INVOKABLE void clearQuickStopStatus();
  Q_INVOKABLE void requestClose() { Q_EMIT closeRequested(); }

 Q_SIGNALS:
  void entityChanged();
  void quickStopChanged();
  // The close button: the list clears its selection.
  void closeRequested();

 private:
  void refreshEntity();
  void refreshQuickStop();

  AppState& state_;
  std::optional<halvern_bindings::EntitySnapshot> entity_;
  std::vector<halvern_bindings::EntitySnapshot> processEntities_;
  SortKey sortKey_ = kDefaultSortKey;
  bool firstInSort_ = false;
  std::optional<ProcessOperatorRequest> operatorRequest_;
  OptionalQuickStopSubmission submission_;

  QString topConcern_;
  QVariantMap origin_;
  EntityDetailViewModel entityDetail_;
  std::optional<QuickStopTarget> target_;
  std::vector<SidePanelStopButton> buttons_;
  SidePanelQuickStopStatus status_;
  std::optional<CapturedProcess> pressedTarget_;
  // Why the last stop was not sent.
  std::optional<std::string> notSent_;
  RefreshGate gate_;
};

}  // namespace halvern_ui
