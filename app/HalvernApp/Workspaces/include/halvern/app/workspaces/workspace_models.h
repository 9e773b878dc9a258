// halvern/app/workspaces/workspace_models.h
//
// The view models of the Activity, System and Agents workspaces: each holds its selected
// module (view state, never persisted) and offers the derived texts and tones of
// workspace_rules.h over the application state (and, for Activity, the settings) as QML
// values. Everything but the rail is computed on read; `changed` fires whenever an input
// does, and the rail is brought up to date first.
// Main thread only.
//
//   ActivityWorkspaceModel activity;            // or ActivityWorkspaceModel { appState: … } in QML
//   activity.setAppStateObject(&state);
//   activity.setSelectedTab("storage");
//   activity.statusPills();                     // [{title: "Events", value: "0", tone: "green", …}, …]
//   activity.rail()->rowCount();                // 4, updated in place as the texts change
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <span>
#include <vector>

#include "halvern/app/workspaces/workspace_rules.h"
#include "halvern/ui/design/refresh_gate.h"

namespace halvern_platform {
class Clock;
}

namespace halvern_ui {
class AppState;
class SettingsStore;
}  // namespace halvern_ui

namespace halvern_app {

// A workspace rail: its modules in rail order, each with its group's title. New texts
// for the same modules change the rows in place, so the buttons (with their focus, hover
// and press) outlive a new snapshot; only a different set of modules resets the list.
class WorkspaceRailModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  enum Role : int {
    KeyRole = Qt::UserRole + 1,
    TitleRole,
    EyebrowRole,
    SymbolRole,
    DescriptionRole,
    SummaryRole,
    ToneRole,
    GroupRole,
    // Whether the row is its group's first (the view puts the group's title above it).
    GroupStartRole,
  };
  using QAbstractListModel::QAbstractListModel;

  void setGroups(const std::vector<SystemGroup>& groups);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
  // The key delta rows away from key in rail order; "" past either end or for an unknown key.
  Q_INVOKABLE [[nodiscard]] QString neighbour(const QString& key, int delta) const;

 private:
  struct Row {
    std::string group;
    bool groupStart = false;
    ModuleText module;
    friend bool operator==(const Row&, const Row&) = default;
  };
  std::vector<Row> rows_;
};

// The state and settings references, the clock, the selected module (by raw value; any
// other text is ignored) and the one change signal.
class WorkspaceModelBase : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  Q_PROPERTY(QObject* settings READ settingsObject WRITE setSettingsObject NOTIFY settingsChanged)
  Q_PROPERTY(QString selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
  // Set while the workspace is off screen: the state's changes then wait until it shows.
  Q_PROPERTY(bool resting READ resting WRITE setResting NOTIFY restingChanged)

 public:
  using StateSignal = void (halvern_ui::AppState::*)();
  // tabNames: the modules' raw values, the first one selected; they outlive the model.
  // watched: the state's signals of what the model reads.
  WorkspaceModelBase(std::span<const std::string_view> tabNames, std::vector<StateSignal> watched, QObject* parent);

  [[nodiscard]] QString selectedTab() const;
  void setSelectedTab(const QString& tab);
  [[nodiscard]] bool resting() const { return gate_.resting(); }
  void setResting(bool resting);

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);
  [[nodiscard]] QObject* settingsObject() const;
  void setSettingsObject(QObject* settings);
  // The wall clock of relative times; the system's unless a test sets one (outliving the model).
  void setClock(const halvern_platform::Clock& clock);

 Q_SIGNALS:
  void appStateChanged();
  void settingsChanged();
  void selectedTabChanged();
  void restingChanged();
  void changed();

 protected:
  [[nodiscard]] halvern_ui::AppState* state() const;
  [[nodiscard]] halvern_ui::SettingsStore* settingsStore() const;
  [[nodiscard]] std::uint64_t nowMillis() const;
  [[nodiscard]] std::size_t tabIndex() const { return tabIndex_; }
  void selectTabIndex(std::size_t index);
  // The state changed (or was set): a subclass's reaction beyond redrawing.
  virtual void inputsChanged() {}

 private:
  void notify();
  QPointer<halvern_ui::AppState> state_;
  QPointer<halvern_ui::SettingsStore> settings_;
  const halvern_platform::Clock* clock_ = nullptr;
  std::span<const std::string_view> tabNames_;
  std::vector<StateSignal> watched_;
  std::size_t tabIndex_ = 0;
  halvern_ui::RefreshGate gate_;
};

class ActivityWorkspaceModel : public WorkspaceModelBase {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList statusPills READ statusPills NOTIFY changed)
  // The rail: the four modules in one group.
  Q_PROPERTY(halvern_app::WorkspaceRailModel* rail READ rail CONSTANT)
  Q_PROPERTY(QVariantList overviewTiles READ overviewTiles NOTIFY changed)
  Q_PROPERTY(QVariantList recentEvents READ recentEventRows NOTIFY changed)
  Q_PROPERTY(QString historyLoadError READ historyLoadError NOTIFY changed)
  Q_PROPERTY(bool hasHistorySummary READ hasHistorySummary NOTIFY changed)
  Q_PROPERTY(QVariantList historyStatusLines READ historyStatusLineRows NOTIFY changed)
  Q_PROPERTY(QVariantList storageCards READ storageCardRows NOTIFY changed)
  Q_PROPERTY(QVariantList maintenanceLines READ maintenanceLineRows NOTIFY changed)

 public:
  explicit ActivityWorkspaceModel(QObject* parent = nullptr);

  [[nodiscard]] ActivityTab tab() const { return static_cast<ActivityTab>(tabIndex()); }

  [[nodiscard]] HistoryInputs historyInputs() const;
  [[nodiscard]] TimelineCounts counts() const;
  [[nodiscard]] QVariantList statusPills() const;
  [[nodiscard]] WorkspaceRailModel* rail() const { return rail_; }
  [[nodiscard]] QVariantList overviewTiles() const;
  [[nodiscard]] QVariantList recentEventRows() const;
  [[nodiscard]] QString historyLoadError() const;
  [[nodiscard]] bool hasHistorySummary() const;
  [[nodiscard]] QVariantList historyStatusLineRows() const;
  [[nodiscard]] QVariantList storageCardRows() const;
  [[nodiscard]] QVariantList maintenanceLineRows() const;

 protected:
  void inputsChanged() override;

 private:
  WorkspaceRailModel* rail_;
};

class SystemWorkspaceModel : public WorkspaceModelBase {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList statusPills READ statusPills NOTIFY changed)
  // The rail: the four groups of one module each.
  Q_PROPERTY(halvern_app::WorkspaceRailModel* rail READ rail CONSTANT)

 public:
  explicit SystemWorkspaceModel(QObject* parent = nullptr);

  [[nodiscard]] SystemTab tab() const { return static_cast<SystemTab>(tabIndex()); }
  [[nodiscard]] QVariantList statusPills() const;
  [[nodiscard]] WorkspaceRailModel* rail() const { return rail_; }

 protected:
  void inputsChanged() override;

 private:
  WorkspaceRailModel* rail_;
};

class AgentsWorkspaceModel : public WorkspaceModelBase {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString status READ statusName NOTIFY changed)
  Q_PROPERTY(QVariantMap presentation READ presentation NOTIFY changed)
  Q_PROPERTY(QVariantList promptMetrics READ promptMetrics NOTIFY changed)
  Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)

 public:
  explicit AgentsWorkspaceModel(QObject* parent = nullptr);

  [[nodiscard]] AgentsTab tab() const { return static_cast<AgentsTab>(tabIndex()); }
  [[nodiscard]] TarnelStatus status() const;
  [[nodiscard]] QString statusName() const;
  [[nodiscard]] QVariantMap presentation() const;
  [[nodiscard]] QVariantList promptMetrics() const;
  [[nodiscard]] static QVariantList tabs();
  // The picker's Left and Right: the previous or next tab, held at the ends.
  Q_INVOKABLE void stepTab(int delta);
  // The workspace came on screen: the status task runs again, whatever the status.
  Q_INVOKABLE void shown();

 protected:
  // The status task: on the first state and on each status change.
  void inputsChanged() override;

 private:
  std::optional<TarnelStatus> lastStatus_;
};

}  // namespace halvern_app
