// halvern/ui/timelineview/timeline_view_model.h
//
// The Timeline page's view model over the application state and the settings store: the
// filters, the cached filtered events and their visible window, the page's face and
// texts, and the recently finished processes. The filter pass runs on a GuardedJob keyed
// by the cache token, so a stale result never replaces a newer one. A run that only follows
// a changed timeline keeps the window the user widened and the rows the user expanded.
// Main thread only.
//
//   TimelineViewModel model;               // TimelineViewModel { appState: …; settings: … }
//   model.setAppStateObject(&state);
//   model.appear();                        // a filter run and the recently finished
//   model.setSearchText("chrome");         // a new run
//   model.disappear();                     // the run in flight is dropped
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "halvern/ui/design/refresh_gate.h"
#include "halvern/ui/historyview/history_view_model.h"
#include "halvern/ui/jobs/guarded_job.h"
#include "halvern/ui/timelineview/timeline_filter.h"

namespace halvern_ui {

class AppState;
class SettingsStore;

// What the "Recent timeline" group shows.
enum class TimelineFace { preparing, empty, events };

class TimelineViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  Q_PROPERTY(QObject* settings READ settingsObject WRITE setSettingsObject NOTIFY settingsChanged)
  // [{value: raw value, title: label}] in picker order.
  Q_PROPERTY(QVariantList severityOptions READ severityOptions CONSTANT)
  Q_PROPERTY(QString severityFilter READ severityFilterText WRITE setSeverityFilterText NOTIFY filtersChanged)
  // The chosen category's label; empty for all.
  Q_PROPERTY(QString categoryFilter READ categoryFilterText WRITE setCategoryFilterText NOTIFY filtersChanged)
  Q_PROPERTY(QString categoryButtonText READ categoryButtonText NOTIFY filtersChanged)
  // The labels of the categories in the current timeline, sorted.
  Q_PROPERTY(QStringList categoryOptions READ categoryOptions NOTIFY pageChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY filtersChanged)
  Q_PROPERTY(bool isFiltering READ isFiltering NOTIFY pageChanged)
  Q_PROPERTY(int visibleEventLimit READ visibleEventLimit NOTIFY pageChanged)
  Q_PROPERTY(bool expandTimelineRowsInSafeMode READ expandTimelineRowsInSafeMode NOTIFY pageChanged)
  Q_PROPERTY(bool safeMode READ safeMode NOTIFY pageChanged)
  // "preparing", "empty" or "events".
  Q_PROPERTY(QString face READ faceText NOTIFY pageChanged)
  // The events face with its rows drawn, or collapsed in safe mode.
  Q_PROPERTY(bool rowsShown READ rowsShown NOTIFY pageChanged)
  Q_PROPERTY(bool rowsCollapsed READ rowsCollapsed NOTIFY pageChanged)
  Q_PROPERTY(bool canLoadOlder READ canLoadOlder NOTIFY pageChanged)
  Q_PROPERTY(QString eventCountText READ eventCountText NOTIFY pageChanged)
  Q_PROPERTY(QString visibleCountText READ visibleCountText NOTIFY pageChanged)
  // [{pid, name, line, figures}], most recently seen first.
  Q_PROPERTY(QVariantList recentlyFinished READ recentlyFinishedRows NOTIFY recentlyFinishedChanged)
  // The visible rows while they are drawn: kind "event", id the event's id, data
  // {title, detail, entityId, category, severity, time}.
  Q_PROPERTY(QAbstractItemModel* events READ events CONSTANT)
  // Set while the view is off screen (a hidden tab, a minimised window): the model then
  // signals nothing and catches up once when shown again.
  Q_PROPERTY(bool resting READ resting WRITE setResting NOTIFY restingChanged)

 public:
  explicit TimelineViewModel(QObject* parent = nullptr);
  ~TimelineViewModel() override;

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);
  [[nodiscard]] QObject* settingsObject() const;
  void setSettingsObject(QObject* settings);
  // Where filter passes run (default: backgroundJobExecutor()); a run in flight is dropped.
  void setExecutor(JobExecutor& executor);

  [[nodiscard]] static QVariantList severityOptions();
  [[nodiscard]] TimelineSeverityFilter severityFilter() const { return severity_; }
  void setSeverityFilter(TimelineSeverityFilter filter);
  [[nodiscard]] QString severityFilterText() const;
  void setSeverityFilterText(const QString& raw);
  [[nodiscard]] std::optional<TimelineCategory> categoryFilter() const { return category_; }
  void setCategoryFilter(std::optional<TimelineCategory> category);
  [[nodiscard]] QString categoryFilterText() const;
  void setCategoryFilterText(const QString& label);
  [[nodiscard]] QString categoryButtonText() const;
  [[nodiscard]] QStringList categoryOptions() const;
  [[nodiscard]] QString searchText() const { return searchText_; }
  void setSearchText(const QString& text);

  [[nodiscard]] QString filterCacheToken() const;
  [[nodiscard]] const TimelineEventList& filteredEvents() const { return filtered_; }
  [[nodiscard]] bool isFiltering() const { return isFiltering_; }
  [[nodiscard]] bool filterRunning() const { return job_ && job_->running(); }
  [[nodiscard]] int visibleEventLimit() const { return visibleEventLimit_; }
  [[nodiscard]] int visibleEventCount() const;
  [[nodiscard]] bool expandTimelineRowsInSafeMode() const { return expanded_; }
  [[nodiscard]] bool safeMode() const;
  [[nodiscard]] TimelineFace face() const;
  [[nodiscard]] QString faceText() const;
  [[nodiscard]] bool rowsShown() const;
  [[nodiscard]] bool rowsCollapsed() const;
  [[nodiscard]] bool canLoadOlder() const;
  [[nodiscard]] QString eventCountText() const;
  [[nodiscard]] QString visibleCountText() const;
  [[nodiscard]] QVariantList recentlyFinishedRows() const;
  [[nodiscard]] HistoryBlocksModel* events() { return &rows_; }
  [[nodiscard]] bool resting() const { return gate_.resting(); }
  void setResting(bool resting);

  Q_INVOKABLE void appear();
  Q_INVOKABLE void disappear();
  Q_INVOKABLE void loadOlder();
  Q_INVOKABLE void expandRows();

  // Starts a filter pass of the current timeline with the current filters.
  void recomputeFilteredEvents();

 Q_SIGNALS:
  void appStateChanged();
  void settingsChanged();
  void filtersChanged();
  void pageChanged();
  void recentlyFinishedChanged();
  void restingChanged();

 private:
  // The filter inputs an applied run was made for; the timeline is not one of them.
  struct RunInputs {
    TimelineSeverityFilter severity;
    std::optional<TimelineCategory> category;
    QString query;
    friend bool operator==(const RunInputs&, const RunInputs&) = default;
  };

  void snapshotChanged();
  void followSnapshot();
  void safeModeChanged();
  void filtersEdited();
  void applyRun(TimelineEventList result, RunInputs inputs, std::size_t total, std::int64_t startedNanos);
  void refreshRows();
  void pageEdited();

  QPointer<AppState> state_;
  QPointer<SettingsStore> settings_;
  std::vector<QMetaObject::Connection> connections_;
  std::unique_ptr<GuardedJob<TimelineEventList>> job_;
  QElapsedTimer clock_;
  bool shown_ = false;
  QString keyedToken_;
  std::optional<std::uint64_t> finishedSlot_;

  TimelineSeverityFilter severity_ = TimelineSeverityFilter::all;
  std::optional<TimelineCategory> category_;
  QString searchText_;
  TimelineEventList filtered_;
  bool isFiltering_ = false;
  int visibleEventLimit_ = timelineInitialLimit(true);
  bool expanded_ = false;
  std::optional<RunInputs> lastApplied_;
  HistoryBlocksModel rows_;
  RefreshGate gate_;
};

}  // namespace halvern_ui
