// halvern/ui/diagnostics/diagnostics_view_model.h
//
// The diagnostics window's state over the application state and the settings store:
// the filters, the selected section, the search and its 300 ms debounce, the live reload
// (a load when the window shows on any section; on the event stream a forced one at
// each change, then one every 2 s while it stays shown and live), the load status, the section cards and the event rows, and the actions.
// The window counts as shown while both its window and its own item are visible: the
// view sets windowVisible and itemVisible. Main thread only.
//
//   DiagnosticsViewModel model;                 // DiagnosticsViewModel { … } in QML
//   model.setAppStateObject(&state);
//   model.setWindowVisible(true); model.setItemVisible(true);
//   model.setSelectedSection("eventStream");    // loads, then polls every 2 s
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "halvern/ui/design/refresh_gate.h"
#include "halvern/ui/diagnostics/diagnostics_sections.h"
#include "halvern/ui/diagnostics/event_clusters.h"

namespace halvern_ui {
class AppState;
class SettingsStore;
}  // namespace halvern_ui

namespace halvern_ui::diagnostics {

class EventClusterModel;
class KeyedTask;
class KeyedTaskStep;

class DiagnosticsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  Q_PROPERTY(QObject* settings READ settingsObject WRITE setSettingsObject NOTIFY settingsChanged)
  Q_PROPERTY(bool windowVisible READ windowVisible WRITE setWindowVisible NOTIFY visibilityChanged)
  Q_PROPERTY(bool itemVisible READ itemVisible WRITE setItemVisible NOTIFY visibilityChanged)
  Q_PROPERTY(bool isVisible READ isVisible NOTIFY visibilityChanged)
  // Set while the view is off screen (a hidden tab, a minimised window): the model then
  // signals nothing and catches up once when shown again.
  Q_PROPERTY(bool resting READ resting WRITE setResting NOTIFY restingChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  Q_PROPERTY(QString debouncedSearchText READ debouncedSearchText NOTIFY debouncedSearchTextChanged)
  // A subsystem label, or empty for every subsystem.
  Q_PROPERTY(QString subsystemFilter READ subsystemFilter WRITE setSubsystemFilter NOTIFY subsystemFilterChanged)
  Q_PROPERTY(QString subsystemFilterTitle READ subsystemFilterTitle NOTIFY subsystemFilterChanged)
  // "all", "warn" or "error".
  Q_PROPERTY(QString levelFilter READ levelFilter WRITE setLevelFilter NOTIFY levelFilterChanged)
  Q_PROPERTY(bool isLive READ isLive WRITE setIsLive NOTIFY isLiveChanged)
  Q_PROPERTY(bool includePersisted READ includePersisted WRITE setIncludePersisted NOTIFY includePersistedChanged)
  // A section's raw value.
  Q_PROPERTY(QString selectedSection READ selectedSection WRITE setSelectedSection NOTIFY selectedSectionChanged)
  Q_PROPERTY(bool showClearDiagnosticsConfirmation READ showClearDiagnosticsConfirmation WRITE
                 setShowClearDiagnosticsConfirmation NOTIFY showClearDiagnosticsConfirmationChanged)
  Q_PROPERTY(bool searchFieldFocused READ searchFieldFocused WRITE setSearchFieldFocused NOTIFY searchFieldFocusedChanged)
  Q_PROPERTY(QString reloadKey READ reloadKey NOTIFY reloadKeyChanged)
  Q_PROPERTY(QString diagnosticsLoadStatus READ diagnosticsLoadStatus NOTIFY labelsChanged)
  Q_PROPERTY(QString diagnosticsLoadError READ diagnosticsLoadError NOTIFY labelsChanged)
  // [{key, title, symbol, subtitle, signal, signalColour}]; signalColour is a ColourToken,
  // or -1 for the secondary text colour.
  Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
  // [{value, title}] for the severity picker.
  Q_PROPERTY(QVariantList levelFilters READ levelFilters CONSTANT)
  // The subsystem menu's labels, sorted.
  Q_PROPERTY(QStringList subsystemChoices READ subsystemChoices NOTIFY eventsChanged)
  Q_PROPERTY(QObject* clusters READ clusterModelObject CONSTANT)
  Q_PROPERTY(int eventCount READ eventCount NOTIFY eventsChanged)
  Q_PROPERTY(QString summaryText READ summaryText NOTIFY labelsChanged)

 public:
  explicit DiagnosticsViewModel(QObject* parent = nullptr);
  ~DiagnosticsViewModel() override;

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);
  [[nodiscard]] QObject* settingsObject() const;
  void setSettingsObject(QObject* settings);

  [[nodiscard]] bool windowVisible() const { return windowVisible_; }
  void setWindowVisible(bool value);
  [[nodiscard]] bool itemVisible() const { return itemVisible_; }
  void setItemVisible(bool value);
  [[nodiscard]] bool isVisible() const { return isVisible_; }
  [[nodiscard]] bool resting() const { return gate_.resting(); }
  void setResting(bool resting);
  [[nodiscard]] QString searchText() const { return searchText_; }
  void setSearchText(const QString& value);
  [[nodiscard]] QString debouncedSearchText() const { return debouncedSearchText_; }
  [[nodiscard]] QString subsystemFilter() const;
  void setSubsystemFilter(const QString& label);
  [[nodiscard]] QString subsystemFilterTitle() const;
  [[nodiscard]] QString levelFilter() const;
  void setLevelFilter(const QString& raw);
  [[nodiscard]] bool isLive() const { return inputs_.isLive; }
  void setIsLive(bool value);
  [[nodiscard]] bool includePersisted() const { return inputs_.includePersisted; }
  void setIncludePersisted(bool value);
  [[nodiscard]] QString selectedSection() const;
  void setSelectedSection(const QString& raw);
  [[nodiscard]] bool showClearDiagnosticsConfirmation() const { return showClearConfirmation_; }
  void setShowClearDiagnosticsConfirmation(bool value);
  [[nodiscard]] bool searchFieldFocused() const { return searchFieldFocused_; }
  void setSearchFieldFocused(bool value);

  [[nodiscard]] QString reloadKey() const;
  [[nodiscard]] QString diagnosticsLoadStatus() const;
  [[nodiscard]] QString diagnosticsLoadError() const;
  [[nodiscard]] QVariantList sections() const { return sections_; }
  [[nodiscard]] QVariantList levelFilters() const;
  [[nodiscard]] QStringList subsystemChoices() const { return subsystemChoices_; }
  [[nodiscard]] QObject* clusterModelObject() const;
  [[nodiscard]] EventClusterModel& clusterModel() const { return *clusterModel_; }
  [[nodiscard]] int eventCount() const { return eventCount_; }
  [[nodiscard]] QString summaryText() const;

  // The query every load sends, from the current filters and the settled search.
  [[nodiscard]] halvern_bindings::DiagnosticsQuery currentQuery() const;
  [[nodiscard]] const std::vector<DiagnosticsEventCluster>& eventClusters() const { return clusters_; }

  // The action row: a forced load; the diagnostics JSON (1000 events) at the privacy tier
  // stored now; the support bundle (1500 events); Clear asks first.
  Q_INVOKABLE void reload();
  Q_INVOKABLE void exportJson();
  Q_INVOKABLE void exportSupportBundle();
  Q_INVOKABLE void requestClear();
  Q_INVOKABLE void confirmClear();
  Q_INVOKABLE void cancelClear();
  // The relative times again (the view ticks it while shown).
  Q_INVOKABLE void refreshLabels();

  // The time-of-day writer of the metadata lines (default: ICU's medium style).
  void setClockText(ClockText clock);

 Q_SIGNALS:
  void appStateChanged();
  void settingsChanged();
  void visibilityChanged();
  void restingChanged();
  void searchTextChanged();
  void debouncedSearchTextChanged();
  void subsystemFilterChanged();
  void levelFilterChanged();
  void isLiveChanged();
  void includePersistedChanged();
  void selectedSectionChanged();
  void showClearDiagnosticsConfirmationChanged();
  void searchFieldFocusedChanged();
  void reloadKeyChanged();
  void labelsChanged();
  void sectionsChanged();
  void eventsChanged();

 private:
  void updateVisibility();
  void restartDebounce();
  void restartReload();
  void pollAfter(const KeyedTaskStep& step);
  void rebuildEvents();
  void rebuildSections();
  [[nodiscard]] bool streaming() const;
  [[nodiscard]] std::uint64_t nowMillis() const;
  void setDebouncedSearchText(const QString& value);

  QPointer<AppState> state_;
  QPointer<SettingsStore> settings_;
  bool windowVisible_ = false;
  bool itemVisible_ = false;
  bool isVisible_ = false;
  RefreshGate gate_;
  bool reportedVisible_ = false;
  QString searchText_;
  QString debouncedSearchText_;
  DiagnosticsQueryInputs inputs_;
  bool showClearConfirmation_ = false;
  bool searchFieldFocused_ = false;
  std::unique_ptr<KeyedTask> debounceTask_;
  std::unique_ptr<KeyedTask> reloadTask_;
  EventClusterModel* clusterModel_;
  ClockText clockText_;
  std::vector<DiagnosticsEventCluster> clusters_;
  int eventCount_ = 0;
  QVariantList sections_;
  QStringList subsystemChoices_;
};

}  // namespace halvern_ui::diagnostics
