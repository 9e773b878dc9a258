// halvern/ui/aiagents/ai_agents_model.h
//
// The AI tab's view model over the application state: it derives the tab's data once per
// change of the snapshot, the persisted history or the history loading flag, and
// publishes it as the summary chips, the section flags and the sections' lists (burden
// leaders, group trends, runtime groups, agent cards, approvals, delegations, project
// costs, recent changes, recent activity) applied row by row by id, never reset. shown()
// is the tab's appear task. Main thread only.
//
//   AiAgentsModel model;                        // or AiAgentsModel { appState: … } in QML
//   model.setAppStateObject(&state);
//   model.shown();                              // a forced history load when none is there
//   model.derived().sortedAiAgents;             // what the agent cards read
#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

#include "halvern/ui/aiagents/ai_agents_derived.h"
#include "halvern/ui/design/refresh_gate.h"
#include "halvern/ui/mainlistview/monitor_rows_model.h"

namespace halvern_ui {
class AppState;
}

namespace halvern_ui::agents {

class AiAgentsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  // Set while its view is off screen: new snapshots then wait until it shows again.
  Q_PROPERTY(bool resting READ resting WRITE setResting NOTIFY restingChanged)
  // Sections, or else the empty state.
  Q_PROPERTY(bool hasContent READ hasContent NOTIFY derivedChanged)
  // [{label, symbol, tone, shown}] in the strip's order; tone is a ColourToken.
  Q_PROPERTY(QVariantList chips READ chips NOTIFY derivedChanged)
  Q_PROPERTY(bool showBurdenLeaders READ showBurdenLeaders NOTIFY derivedChanged)
  Q_PROPERTY(bool showApprovalQueue READ showApprovalQueue NOTIFY derivedChanged)
  Q_PROPERTY(bool showDelegatedSessions READ showDelegatedSessions NOTIFY derivedChanged)
  Q_PROPERTY(bool showRuntimeGroups READ showRuntimeGroups NOTIFY derivedChanged)
  // The agent cards, or else the inactive notice.
  Q_PROPERTY(bool showActiveAgents READ showActiveAgents NOTIFY derivedChanged)
  Q_PROPERTY(bool showProjectCosts READ showProjectCosts NOTIFY derivedChanged)
  Q_PROPERTY(bool showRecentChanges READ showRecentChanges NOTIFY derivedChanged)
  Q_PROPERTY(bool showRecentActivity READ showRecentActivity NOTIFY derivedChanged)
  Q_PROPERTY(bool hasTrends READ hasTrends NOTIFY derivedChanged)
  // The text beside the empty trends section's spinner.
  Q_PROPERTY(QString trendsInfoText READ trendsInfoText NOTIFY derivedChanged)
  // Whether the persisted history the trends wait for is loading: the spinner turns only then.
  Q_PROPERTY(bool trendsLoading READ trendsLoading NOTIFY derivedChanged)
  // Rows {kind, id, data}: leaders {title, entityName, valueLabel, tone, trend}; trends
  // {provider, cpuText, workspace, hasWorkspace, memoryText, cpuSamples, memorySamples};
  // groups {provider, workspace, hasWorkspace, countText, pills, badges}.
  Q_PROPERTY(QAbstractItemModel* leaders READ leaders CONSTANT)
  Q_PROPERTY(QAbstractItemModel* trends READ trends CONSTANT)
  Q_PROPERTY(QAbstractItemModel* groups READ groups CONSTANT)
  // Cards {name, provider, hasProvider, project, hasProject, dataBadges, resourcePills,
  // hasCost, costPills, hasTarnel, tarnelBadges, tarnelDetail, tarnelBuild, tarnelNotes,
  // budget [{title, value, warning}], trends [{title, value, samples, tone}], recentChange,
  // recommendations [{title, detail}], hasLatestRun, runSymbol, runTone, runLabel,
  // runTime}; badge and pill lists are [{label, tone}], absent texts empty.
  Q_PROPERTY(QAbstractItemModel* cards READ cards CONSTANT)
  // Approvals and delegations {name, hasSession, sessionBadge, sessionTone, hasCount,
  // countBadge, countTone, hasWorkspace, workspace, detail, footnote}.
  Q_PROPERTY(QAbstractItemModel* approvals READ approvals CONSTANT)
  Q_PROPERTY(QAbstractItemModel* delegations READ delegations CONSTANT)
  // {name, providers, hasProviders, runsText, tokensText, costText, hasCost}, by repoPath.
  Q_PROPERTY(QAbstractItemModel* projectCosts READ projectCosts CONSTANT)
  // {title, detail, hasDetail, time, tone}.
  Q_PROPERTY(QAbstractItemModel* recentChanges READ recentChanges CONSTANT)
  Q_PROPERTY(QAbstractItemModel* recentActivity READ recentActivity CONSTANT)

 public:
  explicit AiAgentsModel(QObject* parent = nullptr);

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);

  // The value every section reads, as of the last change.
  [[nodiscard]] const AiAgentsDerived& derived() const { return derived_; }
  // Now, by the state's clock (the system's without a state): the ages' reference.
  [[nodiscard]] std::uint64_t nowMillis() const;

  [[nodiscard]] bool hasContent() const { return derived_.hasContent(); }
  [[nodiscard]] QVariantList chips() const { return chips_; }
  [[nodiscard]] bool showBurdenLeaders() const { return !derived_.burdenLeaders.empty(); }
  [[nodiscard]] bool showApprovalQueue() const { return !derived_.approvalQueue.empty(); }
  [[nodiscard]] bool showDelegatedSessions() const { return !derived_.delegationItems.empty(); }
  [[nodiscard]] bool showRuntimeGroups() const { return !derived_.runtimeGroups.empty(); }
  [[nodiscard]] bool showActiveAgents() const { return !derived_.sortedAiAgents.empty(); }
  [[nodiscard]] bool showProjectCosts() const { return !derived_.sortedRepoSummaries.empty(); }
  [[nodiscard]] bool showRecentChanges() const { return !derived_.narratives.empty(); }
  [[nodiscard]] bool showRecentActivity() const { return !derived_.aiTimelineEvents.empty(); }
  [[nodiscard]] bool hasTrends() const { return !derived_.historicalGroupTrends.empty(); }
  [[nodiscard]] QString trendsInfoText() const;
  [[nodiscard]] bool trendsLoading() const { return historyIsLoading_; }
  [[nodiscard]] MonitorRowsModel* leaders() { return &leaders_; }
  [[nodiscard]] MonitorRowsModel* trends() { return &trends_; }
  [[nodiscard]] MonitorRowsModel* groups() { return &groups_; }
  [[nodiscard]] MonitorRowsModel* cards() { return &cards_; }
  [[nodiscard]] MonitorRowsModel* approvals() { return &approvals_; }
  [[nodiscard]] MonitorRowsModel* delegations() { return &delegations_; }
  [[nodiscard]] MonitorRowsModel* projectCosts() { return &projectCosts_; }
  [[nodiscard]] MonitorRowsModel* recentChanges() { return &recentChanges_; }
  [[nodiscard]] MonitorRowsModel* recentActivity() { return &recentActivity_; }

  // The appear task: a forced history load while no history is loaded and none loads.
  // Before a state is set it runs once one is.
  Q_INVOKABLE void shown();

  [[nodiscard]] bool resting() const { return gate_.resting(); }
  void setResting(bool resting);

 Q_SIGNALS:
  void appStateChanged();
  void restingChanged();
  void derivedChanged();

 private:
  void rederive();
  void applySectionRows();

  QPointer<AppState> state_;
  AiAgentsDerived derived_;
  bool historyIsLoading_ = false;
  bool shownWithoutState_ = false;
  QVariantList chips_;
  MonitorRowsModel leaders_;
  MonitorRowsModel trends_;
  MonitorRowsModel groups_;
  MonitorRowsModel cards_;
  MonitorRowsModel approvals_;
  MonitorRowsModel delegations_;
  MonitorRowsModel projectCosts_;
  MonitorRowsModel recentChanges_;
  MonitorRowsModel recentActivity_;
  RefreshGate gate_;
};

}  // namespace halvern_ui::agents
