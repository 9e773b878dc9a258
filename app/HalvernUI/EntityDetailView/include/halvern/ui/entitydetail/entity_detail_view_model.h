// halvern/ui/entitydetail/entity_detail_view_model.h
//
// The entity detail pane's state as the QML reads it: the entity and its seeds, the
// selected section, the pane's own operator request and the one handed to the process
// panel, the alert rows, the selected section's blocks and the snooze menu. The side
// panel keeps one for as long as it lives and feeds it with setInputs on every
// selection and snapshot; the section returns to Summary only when the entity's id
// changes. It owns one summary and one analysis sections model, which every block view of
// the pane reads. Main thread only.
//
//   EntityDetailViewModel pane(state, &settings);
//   pane.setInputs(entity, std::nullopt, request);      // seeds: the entity alone
//   pane.setSelectedSection(EntityDetailSection::why);  // loads the static analyses
//   pane.snooze(4);
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/platform/clock.h"
#include "halvern/ui/entitydetail/entity_detail.h"
#include "halvern/ui/reports/process_operator_request.h"

namespace halvern_ui {

class AppState;
class EntityAnalysisSectionsModel;
class EntitySummarySectionsModel;
class ProcessOperatorPanelModel;
class SettingsStore;

// The block's name as the pane's table of view documents knows it ("processTree").
[[nodiscard]] QString blockName(DetailBlock block);

class EntityDetailViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasEntity READ hasEntity NOTIFY entityChanged)
  Q_PROPERTY(QString entityId READ entityId NOTIFY entityChanged)
  Q_PROPERTY(QString displayName READ displayName NOTIFY entityChanged)
  Q_PROPERTY(QVariantList alertRows READ alertRowsData NOTIFY entityChanged)
  Q_PROPERTY(bool hasSnoozeMenu READ hasSnoozeMenu NOTIFY entityChanged)
  Q_PROPERTY(QVariantList sections READ sectionsData CONSTANT)
  Q_PROPERTY(halvern_ui::entity_detail::EntityDetailSection selectedSection READ selectedSection WRITE
                 setSelectedSection NOTIFY selectedSectionChanged)
  Q_PROPERTY(QString selectedSectionRaw READ selectedSectionRaw NOTIFY selectedSectionChanged)
  Q_PROPERTY(QVariantList sectionBlocks READ sectionBlocksData NOTIFY sectionBlocksChanged)
  Q_PROPERTY(QVariantMap localOperatorRequest READ localOperatorRequestData NOTIFY localOperatorRequestChanged)
  Q_PROPERTY(QVariantMap effectiveOperatorRequest READ effectiveOperatorRequestData NOTIFY
                 effectiveOperatorRequestChanged)
  // The process operator panel's model: the entity, the seeds and the effective request.
  Q_PROPERTY(QObject* operatorPanel READ operatorPanelObject CONSTANT)
  // The EntitySummarySectionsModel and the EntityAnalysisSectionsModel over this pane.
  Q_PROPERTY(QObject* summary READ summaryObject CONSTANT)
  Q_PROPERTY(QObject* analysis READ analysisObject CONSTANT)

 public:
  // state must outlive the model; clock stamps the pane's own
  // requests (default: the system clock).
  explicit EntityDetailViewModel(AppState& state, SettingsStore* settings = nullptr,
                                 const halvern_platform::Clock* clock = nullptr, QObject* parent = nullptr);

  // seeds absent: the entity alone. A new entity id returns the pane to Summary and loads
  // nothing; the same id keeps the section.
  void setInputs(std::optional<halvern_bindings::EntitySnapshot> entity,
                 std::optional<std::vector<halvern_bindings::EntitySnapshot>> seeds,
                 std::optional<ProcessOperatorRequest> handedIn);

  [[nodiscard]] bool hasEntity() const { return entity_.has_value(); }
  [[nodiscard]] const std::optional<halvern_bindings::EntitySnapshot>& entity() const { return entity_; }
  [[nodiscard]] QString entityId() const;
  [[nodiscard]] QString displayName() const;
  [[nodiscard]] const std::vector<halvern_bindings::EntitySnapshot>& processTreeSeedEntities() const { return seeds_; }
  [[nodiscard]] AppState& state() const { return state_; }
  // Null once the store is gone.
  [[nodiscard]] SettingsStore* settings() const;
  void setSettings(SettingsStore* settings);
  [[nodiscard]] bool hasSnoozeMenu() const;
  [[nodiscard]] QVariantList alertRowsData() const;
  [[nodiscard]] QVariantList sectionsData() const;
  [[nodiscard]] QVariantList sectionBlocksData() const;

  [[nodiscard]] EntityDetailSection selectedSection() const { return selected_; }
  // A change to Why, Processes or Analysis loads the entity's static analyses (unforced).
  void setSelectedSection(EntityDetailSection section);
  [[nodiscard]] QString selectedSectionRaw() const;
  // An unknown raw value changes nothing.
  Q_INVOKABLE void selectSection(const QString& raw);

  [[nodiscard]] const std::optional<ProcessOperatorRequest>& localOperatorRequest() const { return local_; }
  [[nodiscard]] std::optional<ProcessOperatorRequest> effectiveOperatorRequest() const;
  [[nodiscard]] QVariantMap localOperatorRequestData() const;
  [[nodiscard]] QVariantMap effectiveOperatorRequestData() const;
  // The recommendation cards' action buttons: a fresh request for pid, carrying the
  // process (pid, start time, name) as the pane showed it when the button was pressed.
  void raiseLocalOperatorRequest(std::uint32_t pid, ProcessOperatorQuickOperation operation,
                                 const std::optional<CapturedProcess>& target = std::nullopt);

  [[nodiscard]] ProcessOperatorPanelModel& operatorPanel() { return *operatorPanel_; }
  [[nodiscard]] QObject* operatorPanelObject() const;
  [[nodiscard]] EntitySummarySectionsModel& summary() { return *summary_; }
  [[nodiscard]] QObject* summaryObject() const;
  [[nodiscard]] EntityAnalysisSectionsModel& analysis() { return *analysis_; }
  [[nodiscard]] QObject* analysisObject() const;

  // Silences the entity's application for hours; nothing without a snooze menu.
  Q_INVOKABLE void snooze(double hours);

 Q_SIGNALS:
  void entityChanged();
  void selectedSectionChanged();
  void sectionBlocksChanged();
  void localOperatorRequestChanged();
  void effectiveOperatorRequestChanged();

 private:
  AppState& state_;
  QPointer<SettingsStore> settings_;
  const halvern_platform::Clock& clock_;
  std::optional<halvern_bindings::EntitySnapshot> entity_;
  std::vector<halvern_bindings::EntitySnapshot> seeds_;
  std::optional<ProcessOperatorRequest> handedIn_;
  std::optional<ProcessOperatorRequest> local_;
  EntityDetailSection selected_ = EntityDetailSection::summary;
  // Children of this object.
  ProcessOperatorPanelModel* operatorPanel_;
  EntitySummarySectionsModel* summary_;
  EntityAnalysisSectionsModel* analysis_;
};

}  // namespace halvern_ui
