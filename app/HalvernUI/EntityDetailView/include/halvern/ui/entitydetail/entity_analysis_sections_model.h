// halvern/ui/entitydetail/entity_analysis_sections_model.h
//
// The detail pane's fact sheet, anomaly explanation, process-tree analysis and deep
// analysis blocks as the QML reads them, over the pane's entity and its application state:
// per block the one state it shows ("loading", "error", "report" or "none"), its texts and
// lists (detail_analysis.h). Reports are looked up by the pane's own entity id only. It
// reads again when the pane's inputs (given with every snapshot), a report map or the
// state's analysis bookkeeping change, and each block signals only when what it shows differs. Its three
// actions start the deep analyses, none while its own is running. Main thread only.
//
//   EntityAnalysisSectionsModel& sections = pane.analysis();  // the pane's own, over it
//   // (or EntityAnalysisSectionsModel sections; sections.setPane(&pane);)
//   sections.runMemoryBreakdown();               // runEntityMemoryBreakdown(id, 8)
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ui/agents/agent_presentation.h"
#include "halvern/ui/entitydetail/detail_analysis.h"

namespace halvern_ui {

class EntityDetailViewModel;

class EntityAnalysisSectionsModel : public QObject {
  Q_OBJECT
  // The EntityDetailViewModel whose entity the blocks show.
  Q_PROPERTY(QObject* pane READ paneObject WRITE setPaneObject NOTIFY paneChanged)
  // The card fills' ColourToken (the secondary colour).
  Q_PROPERTY(int secondaryColour READ secondaryColour CONSTANT)

  // What Halvern sees: DetailLine rows and the entity's badges.
  Q_PROPERTY(QVariantList factRows READ factRowsData NOTIFY factsChanged)
  Q_PROPERTY(QStringList badges READ badges NOTIFY factsChanged)

  // The anomaly explanation. Its strip: {label, confidence, overhead, detail}.
  Q_PROPERTY(QVariantMap anomalyDescriptor READ anomalyDescriptor CONSTANT)
  Q_PROPERTY(QString anomalyState READ anomalyState NOTIFY anomalyChanged)
  Q_PROPERTY(QVariant anomalyUpdatedAt READ anomalyUpdatedAt NOTIFY anomalyChanged)
  Q_PROPERTY(QString anomalySummary READ anomalySummary NOTIFY anomalyChanged)
  Q_PROPERTY(QVariantList anomalyDrivers READ anomalyDriversData NOTIFY anomalyChanged)  // AnomalyDriverRow
  Q_PROPERTY(QVariantList anomalyEvents READ anomalyEventsData NOTIFY anomalyChanged)    // AnomalyEventRow
  Q_PROPERTY(QString anomalyError READ anomalyError NOTIFY anomalyChanged)
  Q_PROPERTY(QString anomalyLoadingText READ anomalyLoadingText CONSTANT)
  Q_PROPERTY(QString anomalyEmptyText READ anomalyEmptyText CONSTANT)

  // The components caption; the cards come from EntitySummarySectionsModel.componentCards.
  Q_PROPERTY(QString componentsCaption READ componentsCaption CONSTANT)
  Q_PROPERTY(bool hasComponents READ hasComponents NOTIFY treeChanged)

  // The process-tree analysis ("report", "error" or "none": never loading).
  Q_PROPERTY(QVariantMap treeDescriptor READ treeDescriptor CONSTANT)
  Q_PROPERTY(QString treeState READ treeState NOTIFY treeChanged)
  Q_PROPERTY(QVariant treeUpdatedAt READ treeUpdatedAt NOTIFY treeChanged)
  Q_PROPERTY(QString groupedText READ groupedText NOTIFY treeChanged)
  Q_PROPERTY(QString expandedText READ expandedText NOTIFY treeChanged)
  Q_PROPERTY(QString reasonsLine READ reasonsLine NOTIFY treeChanged)
  Q_PROPERTY(QVariantList treeRoots READ treeRootsData NOTIFY treeChanged)  // RootCardLines
  Q_PROPERTY(QString treeError READ treeError NOTIFY treeChanged)
  Q_PROPERTY(QString treePlaceholder READ treePlaceholder CONSTANT)
  // The ProcessTreeInputs of the live tree below the analysis.
  Q_PROPERTY(QVariant treeInputs READ treeInputs NOTIFY treeInputsChanged)

  // The deep-analysis cards, in order: each {kind, title, buttonTitle, descriptor, state,
  // loading, error, updatedAt, collectingText}.
  Q_PROPERTY(QVariantList deepCards READ deepCardsData NOTIFY deepChanged)
  Q_PROPERTY(QString memorySummary READ memorySummary NOTIFY deepChanged)
  Q_PROPERTY(QString memoryNote READ memoryNote NOTIFY deepChanged)
  Q_PROPERTY(QVariantList memoryRegions READ memoryRegionsData NOTIFY deepChanged)  // DetailLine
  Q_PROPERTY(QString profileSummary READ profileSummary NOTIFY deepChanged)
  Q_PROPERTY(QVariantList profileStacks READ profileStacksData NOTIFY deepChanged)  // agents::SampledStackLines
  Q_PROPERTY(bool hasWakeupCause READ hasWakeupCause NOTIFY deepChanged)
  Q_PROPERTY(QString wakeupCause READ wakeupCause NOTIFY deepChanged)
  Q_PROPERTY(QVariantList wakeupStacks READ wakeupStacksData NOTIFY deepChanged)
  Q_PROPERTY(QString wakeupCaveats READ wakeupCaveats NOTIFY deepChanged)

 public:
  explicit EntityAnalysisSectionsModel(QObject* parent = nullptr);

  [[nodiscard]] QObject* paneObject() const;
  void setPane(EntityDetailViewModel* pane);
  // Anything but an EntityDetailViewModel counts as none.
  void setPaneObject(QObject* pane);

  [[nodiscard]] static int secondaryColour() { return static_cast<int>(ColourToken::secondary); }

  // One block's contents, compared whole so that it signals only on a change.
  struct Facts {
    std::vector<DetailLine> rows;
    std::vector<std::string> badges;
    friend bool operator==(const Facts&, const Facts&) = default;
  };
  struct Anomaly {
    AnalysisBlockState state = AnalysisBlockState::none;
    std::optional<QDateTime> updatedAt;
    QString summary;
    std::vector<AnomalyDriverRow> drivers;
    std::vector<AnomalyEventRow> events;
    QString error;
    friend bool operator==(const Anomaly&, const Anomaly&) = default;
  };
  struct Tree {
    bool hasComponents = false;
    AnalysisBlockState state = AnalysisBlockState::none;
    std::optional<QDateTime> updatedAt;
    ProcessTreeReportLines lines;
    QString error;
    friend bool operator==(const Tree&, const Tree&) = default;
  };
  struct DeepCardState {
    AnalysisBlockState state = AnalysisBlockState::none;
    bool loading = false;
    QString error;
    std::optional<QDateTime> updatedAt;
    friend bool operator==(const DeepCardState&, const DeepCardState&) = default;
  };
  struct Deep {
    std::array<DeepCardState, 3> cards{};
    QString memorySummary;
    QString memoryNote;
    std::vector<DetailLine> memoryRegions;
    QString profileSummary;
    std::vector<agents::SampledStackLines> profileStacks;
    std::optional<QString> wakeupCause;
    std::vector<agents::SampledStackLines> wakeupStacks;
    QString wakeupCaveats;
    friend bool operator==(const Deep&, const Deep&) = default;
  };

  [[nodiscard]] const Facts& facts() const { return facts_; }
  [[nodiscard]] const Anomaly& anomaly() const { return anomaly_; }
  [[nodiscard]] const Tree& tree() const { return tree_; }
  [[nodiscard]] const Deep& deep() const { return deep_; }

  [[nodiscard]] QVariantList factRowsData() const;
  [[nodiscard]] QStringList badges() const;
  [[nodiscard]] static QVariantMap anomalyDescriptor();
  [[nodiscard]] QString anomalyState() const;
  [[nodiscard]] QVariant anomalyUpdatedAt() const;
  [[nodiscard]] QString anomalySummary() const { return anomaly_.summary; }
  [[nodiscard]] QVariantList anomalyDriversData() const;
  [[nodiscard]] QVariantList anomalyEventsData() const;
  [[nodiscard]] QString anomalyError() const { return anomaly_.error; }
  [[nodiscard]] static QString anomalyLoadingText();
  [[nodiscard]] static QString anomalyEmptyText();
  [[nodiscard]] static QString componentsCaption();
  [[nodiscard]] bool hasComponents() const { return tree_.hasComponents; }
  [[nodiscard]] static QVariantMap treeDescriptor();
  [[nodiscard]] QString treeState() const;
  [[nodiscard]] QVariant treeUpdatedAt() const;
  [[nodiscard]] QString groupedText() const;
  [[nodiscard]] QString expandedText() const;
  [[nodiscard]] QString reasonsLine() const;
  [[nodiscard]] QVariantList treeRootsData() const;
  [[nodiscard]] QString treeError() const { return tree_.error; }
  [[nodiscard]] static QString treePlaceholder();
  // Made when first read after a change: only the process-tree block reads it.
  [[nodiscard]] QVariant treeInputs() const;
  [[nodiscard]] QVariantList deepCardsData() const;
  [[nodiscard]] QString memorySummary() const { return deep_.memorySummary; }
  [[nodiscard]] QString memoryNote() const { return deep_.memoryNote; }
  [[nodiscard]] QVariantList memoryRegionsData() const;
  [[nodiscard]] QString profileSummary() const { return deep_.profileSummary; }
  [[nodiscard]] QVariantList profileStacksData() const;
  [[nodiscard]] bool hasWakeupCause() const { return deep_.wakeupCause.has_value(); }
  [[nodiscard]] QString wakeupCause() const { return deep_.wakeupCause.value_or(QString()); }
  [[nodiscard]] QVariantList wakeupStacksData() const;
  [[nodiscard]] QString wakeupCaveats() const { return deep_.wakeupCaveats; }

  // The deep analyses of the pane's entity; nothing while the same one runs for it.
  Q_INVOKABLE void runMemoryBreakdown();
  Q_INVOKABLE void runProfile();
  Q_INVOKABLE void runWakeupAttribution();
  // index in deepCards order.
  Q_INVOKABLE void runDeepAnalysis(int index);

 Q_SIGNALS:
  void paneChanged();
  void factsChanged();
  void anomalyChanged();
  void treeChanged();
  void treeInputsChanged();
  void deepChanged();

 private:
  void recompute();
  void staleTreeInputs();

  QPointer<EntityDetailViewModel> pane_;
  std::vector<QMetaObject::Connection> connections_;
  Facts facts_;
  Anomaly anomaly_;
  Tree tree_;
  Deep deep_;
  mutable QVariant treeInputs_;
  mutable bool treeInputsStale_ = true;
};

}  // namespace halvern_ui
