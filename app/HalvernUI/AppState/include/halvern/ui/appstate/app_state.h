// halvern/ui/appstate/app_state.h
//
// The application's one central state: everything the views show about the engine, kept
// current by the refresh loop. The application entry makes one at start-up over the
// engine bridge and the permission coordinator and hands it to every view; it lives on
// the main thread until the process ends (QML knows the type but cannot create one).
//
//   halvern_bridge::EngineBridge bridge;
//   CoordinatorPermissions permissions(coordinator);
//   AppState state(bridge, permissions);        // holds the engine's latest snapshot
//   state.start(settings.refreshIntervalSeconds());
//   QObject::connect(&state, &AppState::snapshotChanged, view, &View::redraw);
//
// Each observed property has its own change signal. Setting a property to a value equal
// to the current one stores it without a signal: interface records (snapshots, lag
// metrics, diagnostics events and overview, history summaries) by interfaceEqual (NaN
// unequal, texts by canonical equivalence), other values by ==. Report models, the
// diagnostics summaries, rule lists and finished-process lists have no equality and
// signal on every assignment. Writing the snapshot's frontmost fields in place signals too.
//
// A refresh tick never runs inside another: one asked for during a tick (from a nested
// event loop, say) runs right after it, forced when any such request was forced.
#pragma once

#include <QObject>
#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/appstate/app_diagnostics.h"
#include "halvern/ui/appstate/app_state_records.h"
#include "halvern/ui/appstate/lag_monitor.h"
#include "halvern/ui/appstate/main_thread_task.h"
#include "halvern/ui/automation/automation_rules.h"
#include "halvern/ui/jobs/guarded_job.h"
#include "halvern/ui/mcp/local_mcp_controller.h"
#include "halvern/ui/processactions/process_action_controller.h"
#include "halvern/ui/exportcontroller/export_controller.h"
#include "halvern/ui/reports/entity_analysis_reports.h"
#include "halvern/ui/reports/entity_filter_report.h"
#include "halvern/ui/reports/persistence_scan_reports.h"
#include "halvern/ui/reports/process_inspection_reports.h"
#include "halvern/ui/reports/self_memory_attribution_report.h"
#include "halvern/ui/reports/snapshot_diff_reports.h"

namespace halvern_bridge {
class EngineBridge;
}
namespace halvern_platform {
class Clock;
}

namespace halvern_ui {

class Notifier;
class PermissionSource;
class ProcessLauncher;
class SettingsStore;
class UserDefaults;
class WorkspaceActivationObserver;

using SystemSnapshot = halvern_bindings::SystemSnapshot;
using RuntimeLagMetrics = halvern_bindings::RuntimeLagMetrics;
using DiagnosticsOverview = halvern_bindings::DiagnosticsOverview;
using SnapshotList = std::vector<SystemSnapshot>;
using OptionalText = std::optional<std::string>;
using OptionalDate = std::optional<Date>;
using OptionalMillis = std::optional<std::uint64_t>;
using OptionalHistoryRangeSummary = std::optional<halvern_bindings::HistoryRangeSummary>;
using OptionalHistoryMaintenanceReport = std::optional<halvern_bindings::HistoryMaintenanceReport>;
using OptionalSnapshotDiff = std::optional<SnapshotDiffReportModel>;
using FinishedProcessList = std::vector<FinishedProcessModel>;
using DiagnosticsEventList = std::vector<halvern_bindings::DiagnosticsEvent>;
using OptionalSessionLogSummary = std::optional<SessionLogSummary>;
using AnomalyExplanationMap = std::map<std::string, AnomalyExplanationReport>;
using ProcessTreeMap = std::map<std::string, EntityProcessTreeReportModel>;
using MemoryBreakdownMap = std::map<std::string, EntityMemoryBreakdownReportModel>;
using ProfileMap = std::map<std::string, EntityProfileReportModel>;
using WakeupAttributionMap = std::map<std::string, WakeupAttributionReportModel>;
using OptionalSelfMemoryAttribution = std::optional<SelfRuntimeMemoryAttributionReportModel>;
using ProcessInspectionMap = std::map<std::uint32_t, ProcessInspectionReportModel>;
using ProcessOpenResourcesMap = std::map<std::uint32_t, ProcessOpenResourcesReportModel>;
using OptionalResourceHolders = std::optional<ResourceHoldersReportModel>;
using ProcessSampleMap = std::map<std::uint32_t, ProcessSampleReportModel>;
using OptionalPersistenceScanReport = std::optional<PersistenceScanReportModel>;
using TextSet = std::set<std::string>;
using OptionalTextSet = std::optional<TextSet>;
using AutomationRuleList = std::vector<AutomationRule>;

// The engine's snapshot polling, declared able to fail. The default goes to the bridge.
class SnapshotSource {
 public:
  virtual ~SnapshotSource() = default;
  [[nodiscard]] virtual std::expected<SystemSnapshot, std::string> latestSnapshot() = 0;
  [[nodiscard]] virtual std::expected<std::optional<SystemSnapshot>, std::string>
  latestSnapshotIfNewer(std::uint64_t since) = 0;
};

// What the state runs on besides the bridge and the permissions; null members take the
// process's own.
struct AppStateEnvironment {
  const halvern_platform::Clock* clock = nullptr;
  TaskScheduler* scheduler = nullptr;
  // The rules and snoozes are loaded from here (default: UserDefaults::standard()).
  UserDefaults* defaults = nullptr;
  SnapshotSource* snapshots = nullptr;
  LagMonitorOptions lagMonitor;
  // Makes the observer of other applications' activation (default: the X11 one, none
  // elsewhere).
  std::function<std::unique_ptr<WorkspaceActivationObserver>(std::function<void()>)>
      workspaceActivation;
  // Whether this application is the active one now (default: the QGuiApplication's state;
  // true without one).
  std::function<bool()> applicationIsActive;
  // Where the application's own diagnostics events are mirrored (default: the journal).
  LogSink* logSink = nullptr;
  // Reads this session's own log entries (default: counts the noise patterns in
  // sessionLogSource).
  SessionLogAnalyzer* sessionLogAnalyzer = nullptr;
  // This process's own log (default: its entries in the systemd journal of this boot).
  LogSource* sessionLogSource = nullptr;
  // Where the session-log read runs (default: backgroundJobExecutor()); its result comes
  // back to the main thread. An injected analyzer or source must outlive a read in flight.
  JobExecutor* sessionLogExecutor = nullptr;
  // Posts the desktop notifications (default: org.freedesktop.Notifications on the session
  // bus).
  Notifier* notifier = nullptr;
  // Starts the automation actions (default: QProcess::startDetached).
  ProcessLauncher* launcher = nullptr;
  // The folder of the executables that shortcut actions name (default:
  // "$XDG_CONFIG_HOME/Halvern/shortcuts").
  std::string shortcutsFolder;
  // Runs as though the application had no identifier of its own: notifications and the
  // permission request then do nothing.
  bool withoutBundleIdentifier = false;

  // Local MCP supervision and engine configuration.
  // What the local MCP controller runs on (its clock defaults to the state's).
  LocalMcpControllerEnvironment localMcp;
  // Reads an account's secret from the keychain (default: KeychainHelper::retrieve).
  std::function<std::optional<std::string>(std::string_view account)> readKeychain;
  // Where that read runs (default: peerJobExecutor()): the keyring answers over the
  // session bus, or not at all. Its result comes back to the main thread.
  JobExecutor* keychainExecutor = nullptr;
};

// A handle of a running task: the token its steps check.
using TaskHandle = std::optional<CancelToken>;

// The state's plain fields: no signal, no view subscribes to them.
struct AppStatePlainFields {
  // Refresh loop and frontmost tracking.
  TaskHandle refreshTask;
  std::uint64_t lastObservedSequence = 0;
  bool appIsActive = true;
  std::uint64_t baseRefreshIntervalNanos = 1'000'000'000;
  static constexpr std::uint64_t backgroundRefreshMultiplier = 5;
  bool lagMonitoringActive = false;
  static constexpr double operatorStateRefreshInterval = 30;
  TaskHandle workspaceActivationTask;
  TaskHandle appBecameActiveTask;
  TaskHandle appResignedActiveTask;
  OptionalText lastPublishedFrontmostBaseSignature;
  OptionalText lastPublishedFrontmostSignature;
  OptionalText lastPublishedFrontmostAppName;
  OptionalText lastPublishedWindowTitle;
  Date lastFrontmostProbeDate = kDistantPast;
  Date lastWindowTitleProbeDate = kDistantPast;
  static constexpr double frontmostProbeInterval = 1;
  static constexpr double windowTitleProbeInterval = 5;
  // History.
  TaskHandle historyLoadTask;
  TaskHandle historyDiffTask;
  double historyWindowSeconds = 3600;
  Date lastHistoryLoadDate = kDistantPast;
  bool historyVisible = false;
  std::uint64_t historyRangeStartMillis = 0;
  std::uint64_t historyRangeEndMillis = 0;
  static constexpr double historyReloadInterval = 20;
  static constexpr std::uint32_t historyInitialPageSize = 48;
  static constexpr std::uint32_t historyLoadMorePageSize = 96;
  static constexpr qint64 historyMaxRetainedSamples = 240;
  // Diagnostics.
  TaskHandle diagnosticsLoadTask;
  TextSet mirroredDiagnosticsSignatures;
  Date lastDiagnosticsLoadDate = kDistantPast;
  Date lastSessionLogAnalysisDate = kDistantPast;
  OptionalText lastSessionLogFingerprint;
  // The text of the failure last recorded; cleared by a successful analysis.
  OptionalText lastSessionLogFailure;
  bool diagnosticsVisible = false;
  static constexpr double diagnosticsReloadInterval = 2;
  static constexpr double sessionLogAnalysisInterval = 45;
  static constexpr double diagnosticsHealthWindowSeconds = 600;
  static constexpr std::uint32_t diagnosticsMaxRetainedEvents = 500;
  // Analyses and scans.
  TaskHandle selfMemoryAttributionTask;
  TextSet entityAnalysisLoadingKeys;
  std::map<std::string, std::string> entityAnalysisErrorMessages;
  std::map<std::string, Date> entityAnalysisUpdatedAtByKey;
  static constexpr double entityStaticAnalysisReloadInterval = 15;
  TaskHandle persistenceScanTask;
  // Notifications and budgets.
  std::map<std::string, bool> previousAnomalyStates;
  std::map<std::string, Date> lastAnomalyNotificationDates;
  std::map<std::string, Date> lastBudgetBreachDates;
  std::map<std::string, Date> lastTimelineNotificationDates;
  TextSet seenNotificationEventIds;
  bool notificationsSeeded = false;
  bool notifyThermal = true;
  bool notifyRegression = true;
  bool notifyRestartLoop = true;
  bool notifyNetwork = false;
  bool notifyAgentBudget = true;
  std::vector<NotificationSnooze> notificationSnoozes;
  qint64 suppressedAnomalyNotificationCount = 0;
  TextSet suppressedAnomalyEntityKeys;
  bool notificationsEnabled = false;
  double frictionNotificationThreshold = 60;
  Date lastSuppressedAnomalySummaryDate = kDistantPast;
  static constexpr double anomalyNotificationCooldown = 300;
  static constexpr double suppressedAnomalySummaryInterval = 300;
  static constexpr qint64 suppressedAnomalySummaryMinimumCount = 10;
};

class AppState : public QObject {
  Q_OBJECT
  Q_PROPERTY(SystemSnapshot snapshot READ snapshot NOTIFY snapshotChanged)
  Q_PROPERTY(OptionalText monitorFocusEntityID READ monitorFocusEntityID NOTIFY monitorFocusEntityIDChanged)
  Q_PROPERTY(OptionalText lastError READ lastError NOTIFY lastErrorChanged)
  Q_PROPERTY(Date lastOperatorStateRefreshDate READ lastOperatorStateRefreshDate NOTIFY lastOperatorStateRefreshDateChanged)
  Q_PROPERTY(SnapshotList historySnapshots READ historySnapshots NOTIFY historySnapshotsChanged)
  Q_PROPERTY(OptionalText historyLoadError READ historyLoadError NOTIFY historyLoadErrorChanged)
  Q_PROPERTY(OptionalHistoryRangeSummary historyRangeSummary READ historyRangeSummary NOTIFY historyRangeSummaryChanged)
  Q_PROPERTY(OptionalHistoryRangeSummary historyStoreSummary READ historyStoreSummary NOTIFY historyStoreSummaryChanged)
  Q_PROPERTY(OptionalHistoryMaintenanceReport historyMaintenanceReport READ historyMaintenanceReport NOTIFY historyMaintenanceReportChanged)
  Q_PROPERTY(bool historyIsLoading READ historyIsLoading NOTIFY historyIsLoadingChanged)
  Q_PROPERTY(bool historyIsLoadingMore READ historyIsLoadingMore NOTIFY historyIsLoadingMoreChanged)
  Q_PROPERTY(OptionalText historyLoadStatus READ historyLoadStatus NOTIFY historyLoadStatusChanged)
  Q_PROPERTY(bool historyHasMore READ historyHasMore NOTIFY historyHasMoreChanged)
  Q_PROPERTY(double historyLastLoadDurationMillis READ historyLastLoadDurationMillis NOTIFY historyLastLoadDurationMillisChanged)
  Q_PROPERTY(HistoryUiDiagnosticsSummary historyUiDiagnostics READ historyUiDiagnostics NOTIFY historyUiDiagnosticsChanged)
  Q_PROPERTY(bool historySnapshotDiffIsLoading READ historySnapshotDiffIsLoading NOTIFY historySnapshotDiffIsLoadingChanged)
  Q_PROPERTY(OptionalSnapshotDiff historySnapshotDiff READ historySnapshotDiff NOTIFY historySnapshotDiffChanged)
  Q_PROPERTY(OptionalText historySnapshotDiffError READ historySnapshotDiffError NOTIFY historySnapshotDiffErrorChanged)
  Q_PROPERTY(OptionalMillis historyCompareBeforeMillis READ historyCompareBeforeMillis NOTIFY historyCompareBeforeMillisChanged)
  Q_PROPERTY(OptionalMillis historyCompareAfterMillis READ historyCompareAfterMillis NOTIFY historyCompareAfterMillisChanged)
  Q_PROPERTY(FinishedProcessList recentlyFinished READ recentlyFinished NOTIFY recentlyFinishedChanged)
  Q_PROPERTY(DiagnosticsEventList diagnosticsEvents READ diagnosticsEvents NOTIFY diagnosticsEventsChanged)
  Q_PROPERTY(qint64 diagnosticsRecentWarningCount READ diagnosticsRecentWarningCount NOTIFY diagnosticsRecentWarningCountChanged)
  Q_PROPERTY(qint64 diagnosticsRecentErrorCount READ diagnosticsRecentErrorCount NOTIFY diagnosticsRecentErrorCountChanged)
  Q_PROPERTY(OptionalSessionLogSummary sessionLogSummary READ sessionLogSummary NOTIFY sessionLogSummaryChanged)
  Q_PROPERTY(OptionalText sessionLogAnalysisError READ sessionLogAnalysisError NOTIFY sessionLogAnalysisErrorChanged)
  Q_PROPERTY(OptionalDate lastDiagnosticsQueryDate READ lastDiagnosticsQueryDate NOTIFY lastDiagnosticsQueryDateChanged)
  Q_PROPERTY(OptionalDate lastSessionLogAnalysisCompletedDate READ lastSessionLogAnalysisCompletedDate NOTIFY lastSessionLogAnalysisCompletedDateChanged)
  Q_PROPERTY(RuntimeLagMetrics runtimeLagMetrics READ runtimeLagMetrics NOTIFY runtimeLagMetricsChanged)
  Q_PROPERTY(DiagnosticsOverview diagnosticsOverview READ diagnosticsOverview NOTIFY diagnosticsOverviewChanged)
  Q_PROPERTY(OptionalText diagnosticsLoadError READ diagnosticsLoadError NOTIFY diagnosticsLoadErrorChanged)
  Q_PROPERTY(TimelinePayloadDiagnosticsSummary timelinePayloadDiagnostics READ timelinePayloadDiagnostics NOTIFY timelinePayloadDiagnosticsChanged)
  Q_PROPERTY(std::string notificationAuthorizationStatus READ notificationAuthorizationStatus NOTIFY notificationAuthorizationStatusChanged)
  Q_PROPERTY(bool telemetryEnabled READ telemetryEnabled NOTIFY telemetryEnabledChanged)
  Q_PROPERTY(std::string telemetryEndpoint READ telemetryEndpoint NOTIFY telemetryEndpointChanged)
  Q_PROPERTY(OptionalText telemetryVerificationStatus READ telemetryVerificationStatus NOTIFY telemetryVerificationStatusChanged)
  Q_PROPERTY(AnomalyExplanationMap entityAnomalyExplanations READ entityAnomalyExplanations NOTIFY entityAnomalyExplanationsChanged)
  Q_PROPERTY(ProcessTreeMap entityProcessTreeReports READ entityProcessTreeReports NOTIFY entityProcessTreeReportsChanged)
  Q_PROPERTY(MemoryBreakdownMap entityMemoryBreakdowns READ entityMemoryBreakdowns NOTIFY entityMemoryBreakdownsChanged)
  Q_PROPERTY(ProfileMap entityProfiles READ entityProfiles NOTIFY entityProfilesChanged)
  Q_PROPERTY(WakeupAttributionMap entityWakeupAttributions READ entityWakeupAttributions NOTIFY entityWakeupAttributionsChanged)
  Q_PROPERTY(OptionalSelfMemoryAttribution selfMemoryAttribution READ selfMemoryAttribution NOTIFY selfMemoryAttributionChanged)
  Q_PROPERTY(OptionalText selfMemoryAttributionError READ selfMemoryAttributionError NOTIFY selfMemoryAttributionErrorChanged)
  Q_PROPERTY(bool selfMemoryAttributionIsLoading READ selfMemoryAttributionIsLoading NOTIFY selfMemoryAttributionIsLoadingChanged)
  Q_PROPERTY(OptionalDate selfMemoryAttributionUpdatedAt READ selfMemoryAttributionUpdatedAt NOTIFY selfMemoryAttributionUpdatedAtChanged)
  Q_PROPERTY(ProcessInspectionMap processInspections READ processInspections NOTIFY processInspectionsChanged)
  Q_PROPERTY(ProcessOpenResourcesMap processOpenResources READ processOpenResources NOTIFY processOpenResourcesChanged)
  Q_PROPERTY(OptionalResourceHolders resourceHolders READ resourceHolders NOTIFY resourceHoldersChanged)
  Q_PROPERTY(bool resourceHoldersIsLoading READ resourceHoldersIsLoading NOTIFY resourceHoldersIsLoadingChanged)
  Q_PROPERTY(OptionalText resourceHoldersError READ resourceHoldersError NOTIFY resourceHoldersErrorChanged)
  Q_PROPERTY(ProcessSampleMap processSamples READ processSamples NOTIFY processSamplesChanged)
  Q_PROPERTY(OptionalPersistenceScanReport persistenceScanReport READ persistenceScanReport NOTIFY persistenceScanReportChanged)
  Q_PROPERTY(bool persistenceScanIsLoading READ persistenceScanIsLoading NOTIFY persistenceScanIsLoadingChanged)
  Q_PROPERTY(OptionalText persistenceScanError READ persistenceScanError NOTIFY persistenceScanErrorChanged)
  Q_PROPERTY(OptionalDate persistenceScanCompletedAt READ persistenceScanCompletedAt NOTIFY persistenceScanCompletedAtChanged)
  Q_PROPERTY(TextSet persistenceChangedItemIds READ persistenceChangedItemIds NOTIFY persistenceChangedItemIdsChanged)
  Q_PROPERTY(OptionalTextSet advancedFilterEntityIds READ advancedFilterEntityIds NOTIFY advancedFilterEntityIdsChanged)
  Q_PROPERTY(OptionalText advancedFilterError READ advancedFilterError NOTIFY advancedFilterErrorChanged)
  Q_PROPERTY(OptionalText advancedFilterSummary READ advancedFilterSummary NOTIFY advancedFilterSummaryChanged)
  Q_PROPERTY(AutomationRuleList automationRules READ automationRules NOTIFY automationRulesChanged)
  Q_PROPERTY(TextSet seenAutomationEventIds READ seenAutomationEventIds NOTIFY seenAutomationEventIdsChanged)
  Q_PROPERTY(bool automationSeeded READ automationSeeded NOTIFY automationSeededChanged)
  // Local MCP: read from the controller, signalled when its value changes.
  Q_PROPERTY(LocalMcpClientStatusList localMcpClientStatuses READ localMcpClientStatuses NOTIFY localMcpClientStatusesChanged)
  Q_PROPERTY(OptionalText localMcpRegistrationStatusMessage READ localMcpRegistrationStatusMessage NOTIFY localMcpRegistrationStatusMessageChanged)
  Q_PROPERTY(bool localMcpServerHealthy READ localMcpServerHealthy NOTIFY localMcpServerHealthyChanged)
  Q_PROPERTY(OptionalDate localMcpLastHealthCheckDate READ localMcpLastHealthCheckDate NOTIFY localMcpLastHealthCheckDateChanged)
  Q_PROPERTY(OptionalDate localMcpLastStartAttemptDate READ localMcpLastStartAttemptDate NOTIFY localMcpLastStartAttemptDateChanged)
  Q_PROPERTY(OptionalDate localMcpLastStartSucceededDate READ localMcpLastStartSucceededDate NOTIFY localMcpLastStartSucceededDateChanged)
  Q_PROPERTY(OptionalText localMcpLastStartError READ localMcpLastStartError NOTIFY localMcpLastStartErrorChanged)
  Q_PROPERTY(OptionalText localMcpLastProbeDetail READ localMcpLastProbeDetail NOTIFY localMcpLastProbeDetailChanged)
  Q_PROPERTY(qint64 localMcpRestartCount READ localMcpRestartCount NOTIFY localMcpRestartCountChanged)
  Q_PROPERTY(qint64 localMcpConsecutiveProbeFailures READ localMcpConsecutiveProbeFailures NOTIFY localMcpConsecutiveProbeFailuresChanged)
  Q_PROPERTY(std::string localMcpSocketPathDisplay READ localMcpSocketPathDisplay CONSTANT)

 public:
  // The longest refresh interval start() keeps; longer ones, infinity included, are cut
  // to it.
  static constexpr double kMaxRefreshIntervalSeconds = 86'400;

  // Takes the engine's latest snapshot (the all-zero one when that fails), loads the
  // rules and snoozes; starts nothing and pushes nothing. bridge and permissions must
  // outlive the state.
  AppState(halvern_bridge::EngineBridge& bridge, PermissionSource& permissions,
           AppStateEnvironment environment = {}, QObject* parent = nullptr);
  ~AppState() override;

  // (Re)starts monitoring: permissions to the engine, the activation observers, a forced
  // frontmost publication and refresh, then the loop every max(interval, 1) s (NaN: 1 s;
  // at most a day), five times slower while the application is inactive.
  void start(double refreshIntervalSeconds = 1);
  // Ends the loop, the observers and the lag monitoring; the persistence scan runs on.
  void stop();
  // One tick. Unforced, it ends after the poll when the engine has nothing newer.
  void refresh(bool force);

  void focusEntityInMonitor(const std::string& entityId);
  // The id to reveal, once; none on the next call.
  OptionalText consumeMonitorFocusEntityID();

  // Probes the frontmost application (at most every second unless forced, its title at
  // most every 5 s while it stays) and tells the engine when it changed.
  void publishFrontmostState(bool force);
  // Writes the application's own observation into the live snapshot's host.
  void applyLocalFrontmostState(const OptionalText& appName, const OptionalText& windowTitle);
  // Switches the lag monitor on while the diagnostics window shows or metrics export is on.
  void updateLagMonitoringState();

  // The activation observers' reactions.
  void handleWorkspaceActivation();
  void handleApplicationBecameActive();
  void handleApplicationResignedActive();

  [[nodiscard]] const AppStatePlainFields& plainFields() const { return plain_; }
  // The wall clock the state dates by, for views that tell ages.
  [[nodiscard]] const halvern_platform::Clock& clock() const { return clock_; }
  // The scheduler the state's tasks run on; views queue their own tasks here too.
  [[nodiscard]] TaskScheduler& scheduler() const { return scheduler_; }
  [[nodiscard]] const LagMonitor& lagMonitor() const { return lagMonitor_; }
  [[nodiscard]] halvern_bridge::EngineBridge& bridge() const { return bridge_; }
  // Stores the flag and re-evaluates the lag monitoring.
  void setDiagnosticsVisible(bool visible);

  // Diagnostics. Records one event of the application's own in the engine's store and
  // writes it once to the journal; the recorded event is returned.
  DiagnosticsEvent recordAppDiagnosticsEvent(DiagnosticsLevel level, const std::string& eventType,
                                             const std::string& message,
                                             const OptionalText& entityId = std::nullopt,
                                             std::vector<DiagnosticsField> fields = {},
                                             bool sensitive = false,
                                             DiagnosticsSubsystem subsystem = DiagnosticsSubsystem::Ui);
  // Writes the events not yet written, last first; keeps the signature set bounded.
  void mirrorDiagnosticsToUnifiedLog(const std::vector<DiagnosticsEvent>& events);
  // Loads a page, the health counts, the overview and the lag figures in a task (a new
  // one cancels the old); unforced at most every 2 s, the session log at most every 45 s.
  void loadDiagnosticsQuery(const halvern_bindings::DiagnosticsQuery& query, bool force);
  void loadDiagnostics(bool force, std::uint32_t limit);
  // The engine's error when it could not clear (then lastError holds it too).
  OptionalText clearDiagnostics();
  // Notifications. Copies the notification settings and acts on the master switch.
  void applyNotificationSettings(const SettingsStore& settings);
  // Silences one application's timeline and budget notifications for hours (a negative
  // or non-finite span stores nothing).
  void snoozeNotifications(const std::string& bundleId, const std::string& displayName, double hours);
  // The snoozes that have not ended, in stored order.
  [[nodiscard]] std::vector<NotificationSnooze> activeNotificationSnoozes() const;
  void clearSnooze(const std::string& bundleId);
  [[nodiscard]] bool isSnoozed(const std::string& bundleId) const;
  // The refresh's notification steps.
  void evaluateTimelineNotifications(const SystemSnapshot& snapshot);
  void diffAnomalyStates();
  void flushSuppressedAnomalySummaryIfNeeded(bool force);
  void postUserNotification(const std::string& identifier, const std::string& title,
                            const std::string& body);
  void requestNotificationPermissionIfNeeded(const std::string& trigger);
  // The trimmed, lowercased display name; the entity id when that is empty.
  [[nodiscard]] static std::string anomalyNotificationKey(const halvern_model::EntitySnapshot& entity);

  // Automation rules. Replaces and saves the rules.
  void updateAutomationRules(const AutomationRuleList& rules);
  // Offers each new timeline event to the enabled rules (the first call only seeds).
  void evaluateAutomationRules(const SystemSnapshot& snapshot);
  [[nodiscard]] static bool connectionPredicatesMatch(const AutomationRule& rule,
                                                      const halvern_model::TimelineEvent& event,
                                                      const SystemSnapshot& snapshot);
  // Starts the rule's action and records "automation-rule".
  void executeAutomationAction(const AutomationRule& rule, const halvern_model::TimelineEvent& event);

  // Agent budgets: fires the enabled agent-budget rules whose agents' hourly rate, from
  // the loaded history samples of the last hour, passes the threshold.
  void evaluateAgentBudgetRules(const SystemSnapshot& snapshot);
  // "Rate $6.00/hr exceeds the $5.00/hr limit (derived from recent history)."
  [[nodiscard]] static std::string budgetBreachDetail(AgentBudgetMetric metric, double rate, double threshold);

  // Engine configuration, capabilities and the local MCP forwarding. The settings reach
  // the engine only through these; each pushes complete values, then refreshes forced.
  // Asks the user for the permission, tells the engine what came of it, refreshes.
  void requestCapability(const halvern_model::CapabilitySnapshot& capability);
  // Integrations re-apply the integration settings; permissions are requested.
  // Accessibility, full disk access and automation are the permissions.
  [[nodiscard]] static bool isPermissionCapability(halvern_model::CapabilityKind kind);
  void performCapabilityAction(const halvern_model::CapabilitySnapshot& capability, const SettingsStore& settings);
  // With reputation lookups on, the key reaches the engine when the keyring has
  // answered; one that has not answered after kKeychainAnswerDeadline is recorded as
  // "keychain-unanswered" (the lookups stay off until it answers).
  void applyIntegrationSettings(const SettingsStore& settings);
  static constexpr std::chrono::milliseconds kKeychainAnswerDeadline{5000};
  void applyRuntimeCollectionSettings(const SettingsStore& settings);
  void configureRuntimeCollection(const SettingsStore& settings);
  // Applies the integration settings, then tests the metrics export at a later turn of
  // the main loop; the diagnostics reload after it.
  void verifyTelemetryExport(const SettingsStore& settings);
  void stopAgentSession(const std::string& sessionId, bool force);
  void startLocalMcpServer(bool autoRegisterClients);
  void stopLocalMcpServer();
  void refreshLocalMcpClientStatuses();
  void registerSupportedLocalMcpClients();
  void applyLocalMcpClientRegistrationSettings(const SettingsStore& settings);
  void copyLocalMcpConfigSnippet(const std::string& providerId);
  [[nodiscard]] LocalMcpController& localMcpController() const { return *localMcpController_; }
  [[nodiscard]] const LocalMcpClientStatusList& localMcpClientStatuses() const;
  [[nodiscard]] const OptionalText& localMcpRegistrationStatusMessage() const;
  [[nodiscard]] bool localMcpServerHealthy() const;
  [[nodiscard]] const OptionalDate& localMcpLastHealthCheckDate() const;
  [[nodiscard]] const OptionalDate& localMcpLastStartAttemptDate() const;
  [[nodiscard]] const OptionalDate& localMcpLastStartSucceededDate() const;
  [[nodiscard]] const OptionalText& localMcpLastStartError() const;
  [[nodiscard]] const OptionalText& localMcpLastProbeDetail() const;
  [[nodiscard]] qint64 localMcpRestartCount() const;
  [[nodiscard]] qint64 localMcpConsecutiveProbeFailures() const;
  [[nodiscard]] const std::string& localMcpSocketPathDisplay() const;

  // History: the History view's persisted samples (a window, then older pages up to 240),
  // the comparison of two of them, the recently finished processes and the deletion.
  static constexpr double kMinimumHistoryWindowSeconds = 300;
  // Longer windows are cut to this (about 317 years), infinity included.
  static constexpr double kMaximumHistoryWindowSeconds = 1e10;
  // Hidden, the running loads and the comparison are cancelled; shown, a forced load.
  void setHistoryVisible(bool visible);
  // At least 300 s; reloads while the view shows.
  void setHistoryWindow(double seconds);
  // The window's summary and its 48 newest samples; unforced only while the view shows
  // and at most every 20 s.
  void loadHistory(bool force);
  // The next older page: up to 96, never beyond 240 loaded.
  void loadMoreHistory();
  // Compared times no longer loaded become the oldest and newest loaded; a reversed pair
  // is swapped.
  void resetHistoryComparisonIfNeeded();
  void setHistoryComparison(const OptionalMillis& beforeMillis, const OptionalMillis& afterMillis);
  void refreshHistorySnapshotDiff(std::uint32_t limit);
  // The processes seen in the last windowMinutes of history that no longer run, newest
  // last sighting first, at most 25.
  void refreshRecentlyFinished(std::uint64_t windowMinutes);
  void recordHistoryDerivedDiagnostics(double durationMillis, qint64 snapshotCount,
                                       qint64 recurringEntityCount, qint64 changeSummaryCount);
  // Stores the timeline's last applied filter run and records "timeline-ui-filter-completed".
  void recordTimelinePayloadDiagnostics(double durationMillis, qint64 totalEventCount,
                                        qint64 filteredEventCount, qint64 visibleEventCount,
                                        bool safeModeEnabled);
  // Deletes the persisted history; a failure only sets lastError, and is returned.
  OptionalText clearHistory();

  // Exports: the snapshot and diagnostics JSON at the persisted privacy tier, the process
  // CSV of the snapshot on screen, and the support bundle, through the save panel set here
  // (without one they end as cancelled).
  [[nodiscard]] std::string exportSnapshotJSON();
  void exportSnapshot();
  void exportSnapshotCSV();
  void exportDiagnostics(std::uint32_t limit);
  // Records "support-bundle-exported" or "support-bundle-export-failed" (and lastError).
  void exportSupportBundle(const SettingsStore& settings, std::uint32_t diagnosticsLimit);
  // panel must outlive its use; null removes it.
  void setExportSavePanel(SavePanel* panel);
  [[nodiscard]] ExportController& exportController();
  // The bundle's values as the state holds them now.
  [[nodiscard]] ExportSupportBundleContext supportBundleContext() const;

  // The application's identifier, or none (Linux's stand-in for a bundle identifier).
  [[nodiscard]] const OptionalText& bundleIdentifier() const { return bundleIdentifier_; }
  void setAppIsActive(bool active) { plain_.appIsActive = active; }

  // The all-zero snapshot: sequence 0, every number 0, every optional absent, every list
  // empty, thermal state nominal.
  [[nodiscard]] static SystemSnapshot zeroSnapshot();
  // The loop's interval in nanoseconds for a requested interval in seconds.
  [[nodiscard]] static std::uint64_t refreshIntervalNanos(double seconds);
  // The two frontmost signatures: fields joined by U+001F, absent ones as empty texts.
  [[nodiscard]] static std::string frontmostBaseSignature(
      const std::string& appName, const OptionalText& bundleId, const OptionalText& executablePath);
  [[nodiscard]] static std::string frontmostFullSignature(const std::string& baseSignature,
                                                          const OptionalText& windowTitle);

  // Entity analyses, process inspections, process actions, the advanced filter and
  // persistence scans. Each request returns at once: its engine call runs at a later
  // turn and its report is published at the turn after (the filter alone answers before
  // it returns). The bookkeeping of a request is kept under its analysis key: an entity
  // id or "pid:<pid>", "|", the kind's text.
  //
  // Whether a request of the key is running, the error text of its last completion, the
  // time of its last success. The two process-action kinds answer from the controller.
  [[nodiscard]] bool entityAnalysisIsLoading(std::string_view subject, EntityAnalysisKind kind) const;
  [[nodiscard]] OptionalText entityAnalysisError(std::string_view subject, EntityAnalysisKind kind) const;
  [[nodiscard]] OptionalDate entityAnalysisUpdatedAt(std::string_view subject, EntityAnalysisKind kind) const;
  // The process tree and the anomaly explanation of an entity of the current snapshot,
  // together; unforced, not again while both succeeded less than 15 s ago.
  void loadEntityStaticAnalysis(const std::string& entityID, bool force);
  void runEntityMemoryBreakdown(const std::string& entityID, std::uint32_t topRegions);
  void runEntityProfile(const std::string& entityID, std::uint32_t durationSeconds, std::uint32_t topStacks);
  void runEntityWakeupAttribution(const std::string& entityID, std::uint32_t durationSeconds,
                                  std::uint32_t topStacks);
  // The application's own memory; unforced, not again within 60 s of a success. A
  // success records "self-memory-attribution-completed".
  void loadSelfMemoryAttribution(bool force, std::uint32_t topRegions);
  // Reports of one pid, cached by pid alone.
  void runProcessInspection(std::uint32_t pid);
  void runProcessOpenResources(std::uint32_t pid, std::uint32_t limit);
  void runProcessSample(std::uint32_t pid, std::uint32_t durationSeconds, std::uint32_t topStacks);
  // The processes that hold a network port or a file.
  class ResourceHolderQuery {
   public:
    [[nodiscard]] static ResourceHolderQuery port(std::uint32_t number) { return ResourceHolderQuery(number); }
    [[nodiscard]] static ResourceHolderQuery file(std::string path) { return ResourceHolderQuery(std::move(path)); }
    [[nodiscard]] const std::uint32_t* portNumber() const { return std::get_if<std::uint32_t>(&value_); }
    [[nodiscard]] const std::string* filePath() const { return std::get_if<std::string>(&value_); }

   private:
    explicit ResourceHolderQuery(std::variant<std::uint32_t, std::string> value) : value_(std::move(value)) {}
    std::variant<std::uint32_t, std::string> value_;
  };
  void runResourceHolders(const ResourceHolderQuery& query);
  // Evaluates the trimmed expression now (a blank one clears the filter): the matching
  // ids, the error, the summary "<matched> of <evaluated> match".
  void applyAdvancedFilter(const std::string& expression);
  void clearAdvancedFilter();
  // A standard (deep false) or deep scan of the startup items; a new scan cancels the
  // running one, whose result is then dropped. A failed scan keeps the previous report.
  void runPersistenceScan(bool deep);
  // The ids of the items of after that are new or changed against before.
  [[nodiscard]] static TextSet changedPersistenceItemIds(const std::vector<PersistenceItemModel>& before,
                                                         const std::vector<PersistenceItemModel>& after);
  // Kind, path, program, disabled, the source's time and size, whether the program
  // exists, its time and size and the signature's classification, joined by "|".
  [[nodiscard]] static std::string persistenceItemFingerprint(const PersistenceItemModel& item);
  [[nodiscard]] ProcessActionController& processActionController() const { return *processActionController_; }

  // Observed properties.
  [[nodiscard]] const SystemSnapshot& snapshot() const { return snapshot_; }
  [[nodiscard]] const OptionalText& monitorFocusEntityID() const { return monitorFocusEntityID_; }
  [[nodiscard]] const OptionalText& lastError() const { return lastError_; }
  [[nodiscard]] const Date& lastOperatorStateRefreshDate() const { return lastOperatorStateRefreshDate_; }
  [[nodiscard]] const SnapshotList& historySnapshots() const { return *historySnapshots_; }
  // The same list as one immutable value, made once per change: background work holds it
  // without copying the snapshots.
  [[nodiscard]] std::shared_ptr<const SnapshotList> sharedHistorySnapshots() const { return historySnapshots_; }
  [[nodiscard]] const OptionalText& historyLoadError() const { return historyLoadError_; }
  [[nodiscard]] const OptionalHistoryRangeSummary& historyRangeSummary() const { return historyRangeSummary_; }
  [[nodiscard]] const OptionalHistoryRangeSummary& historyStoreSummary() const { return historyStoreSummary_; }
  [[nodiscard]] const OptionalHistoryMaintenanceReport& historyMaintenanceReport() const { return historyMaintenanceReport_; }
  [[nodiscard]] bool historyIsLoading() const { return historyIsLoading_; }
  [[nodiscard]] bool historyIsLoadingMore() const { return historyIsLoadingMore_; }
  [[nodiscard]] const OptionalText& historyLoadStatus() const { return historyLoadStatus_; }
  [[nodiscard]] bool historyHasMore() const { return historyHasMore_; }
  [[nodiscard]] double historyLastLoadDurationMillis() const { return historyLastLoadDurationMillis_; }
  [[nodiscard]] const HistoryUiDiagnosticsSummary& historyUiDiagnostics() const { return historyUiDiagnostics_; }
  [[nodiscard]] bool historySnapshotDiffIsLoading() const { return historySnapshotDiffIsLoading_; }
  [[nodiscard]] const OptionalSnapshotDiff& historySnapshotDiff() const { return historySnapshotDiff_; }
  [[nodiscard]] const OptionalText& historySnapshotDiffError() const { return historySnapshotDiffError_; }
  [[nodiscard]] const OptionalMillis& historyCompareBeforeMillis() const { return historyCompareBeforeMillis_; }
  [[nodiscard]] const OptionalMillis& historyCompareAfterMillis() const { return historyCompareAfterMillis_; }
  [[nodiscard]] const FinishedProcessList& recentlyFinished() const { return recentlyFinished_; }
  [[nodiscard]] const DiagnosticsEventList& diagnosticsEvents() const { return diagnosticsEvents_; }
  [[nodiscard]] qint64 diagnosticsRecentWarningCount() const { return diagnosticsRecentWarningCount_; }
  [[nodiscard]] qint64 diagnosticsRecentErrorCount() const { return diagnosticsRecentErrorCount_; }
  [[nodiscard]] const OptionalSessionLogSummary& sessionLogSummary() const { return sessionLogSummary_; }
  [[nodiscard]] const OptionalText& sessionLogAnalysisError() const { return sessionLogAnalysisError_; }
  [[nodiscard]] const OptionalDate& lastDiagnosticsQueryDate() const { return lastDiagnosticsQueryDate_; }
  [[nodiscard]] const OptionalDate& lastSessionLogAnalysisCompletedDate() const { return lastSessionLogAnalysisCompletedDate_; }
  [[nodiscard]] const RuntimeLagMetrics& runtimeLagMetrics() const { return runtimeLagMetrics_; }
  [[nodiscard]] const DiagnosticsOverview& diagnosticsOverview() const { return diagnosticsOverview_; }
  [[nodiscard]] const OptionalText& diagnosticsLoadError() const { return diagnosticsLoadError_; }
  [[nodiscard]] const TimelinePayloadDiagnosticsSummary& timelinePayloadDiagnostics() const { return timelinePayloadDiagnostics_; }
  [[nodiscard]] const std::string& notificationAuthorizationStatus() const { return notificationAuthorizationStatus_; }
  [[nodiscard]] bool telemetryEnabled() const { return telemetryEnabled_; }
  [[nodiscard]] const std::string& telemetryEndpoint() const { return telemetryEndpoint_; }
  [[nodiscard]] const OptionalText& telemetryVerificationStatus() const { return telemetryVerificationStatus_; }
  [[nodiscard]] const AnomalyExplanationMap& entityAnomalyExplanations() const { return entityAnomalyExplanations_; }
  [[nodiscard]] const ProcessTreeMap& entityProcessTreeReports() const { return entityProcessTreeReports_; }
  [[nodiscard]] const MemoryBreakdownMap& entityMemoryBreakdowns() const { return entityMemoryBreakdowns_; }
  [[nodiscard]] const ProfileMap& entityProfiles() const { return entityProfiles_; }
  [[nodiscard]] const WakeupAttributionMap& entityWakeupAttributions() const { return entityWakeupAttributions_; }
  [[nodiscard]] const OptionalSelfMemoryAttribution& selfMemoryAttribution() const { return selfMemoryAttribution_; }
  [[nodiscard]] const OptionalText& selfMemoryAttributionError() const { return selfMemoryAttributionError_; }
  [[nodiscard]] bool selfMemoryAttributionIsLoading() const { return selfMemoryAttributionIsLoading_; }
  [[nodiscard]] const OptionalDate& selfMemoryAttributionUpdatedAt() const { return selfMemoryAttributionUpdatedAt_; }
  [[nodiscard]] const ProcessInspectionMap& processInspections() const { return processInspections_; }
  [[nodiscard]] const ProcessOpenResourcesMap& processOpenResources() const { return processOpenResources_; }
  [[nodiscard]] const OptionalResourceHolders& resourceHolders() const { return resourceHolders_; }
  [[nodiscard]] bool resourceHoldersIsLoading() const { return resourceHoldersIsLoading_; }
  [[nodiscard]] const OptionalText& resourceHoldersError() const { return resourceHoldersError_; }
  [[nodiscard]] const ProcessSampleMap& processSamples() const { return processSamples_; }
  [[nodiscard]] const OptionalPersistenceScanReport& persistenceScanReport() const { return persistenceScanReport_; }
  [[nodiscard]] bool persistenceScanIsLoading() const { return persistenceScanIsLoading_; }
  [[nodiscard]] const OptionalText& persistenceScanError() const { return persistenceScanError_; }
  [[nodiscard]] const OptionalDate& persistenceScanCompletedAt() const { return persistenceScanCompletedAt_; }
  [[nodiscard]] const TextSet& persistenceChangedItemIds() const { return persistenceChangedItemIds_; }
  [[nodiscard]] const OptionalTextSet& advancedFilterEntityIds() const { return advancedFilterEntityIds_; }
  [[nodiscard]] const OptionalText& advancedFilterError() const { return advancedFilterError_; }
  [[nodiscard]] const OptionalText& advancedFilterSummary() const { return advancedFilterSummary_; }
  [[nodiscard]] const AutomationRuleList& automationRules() const { return automationRules_; }
  [[nodiscard]] const TextSet& seenAutomationEventIds() const { return seenAutomationEventIds_; }
  [[nodiscard]] bool automationSeeded() const { return automationSeeded_; }

  void setSnapshot(const SystemSnapshot& value);
  // Without copying the snapshot's lists.
  void setSnapshot(SystemSnapshot&& value);
  void setMonitorFocusEntityID(const OptionalText& value);
  void setLastError(const OptionalText& value);
  void setLastOperatorStateRefreshDate(const Date& value);
  void setHistorySnapshots(const SnapshotList& value);
  void setHistorySnapshots(SnapshotList&& value);
  void setHistoryLoadError(const OptionalText& value);
  void setHistoryRangeSummary(const OptionalHistoryRangeSummary& value);
  void setHistoryStoreSummary(const OptionalHistoryRangeSummary& value);
  void setHistoryMaintenanceReport(const OptionalHistoryMaintenanceReport& value);
  void setHistoryIsLoading(bool value);
  void setHistoryIsLoadingMore(bool value);
  void setHistoryLoadStatus(const OptionalText& value);
  void setHistoryHasMore(bool value);
  void setHistoryLastLoadDurationMillis(double value);
  void setHistoryUiDiagnostics(const HistoryUiDiagnosticsSummary& value);
  void setHistorySnapshotDiffIsLoading(bool value);
  void setHistorySnapshotDiff(const OptionalSnapshotDiff& value);
  void setHistorySnapshotDiffError(const OptionalText& value);
  void setHistoryCompareBeforeMillis(const OptionalMillis& value);
  void setHistoryCompareAfterMillis(const OptionalMillis& value);
  void setRecentlyFinished(const FinishedProcessList& value);
  void setDiagnosticsEvents(const DiagnosticsEventList& value);
  void setDiagnosticsRecentWarningCount(qint64 value);
  void setDiagnosticsRecentErrorCount(qint64 value);
  void setSessionLogSummary(const OptionalSessionLogSummary& value);
  void setSessionLogAnalysisError(const OptionalText& value);
  void setLastDiagnosticsQueryDate(const OptionalDate& value);
  void setLastSessionLogAnalysisCompletedDate(const OptionalDate& value);
  void setRuntimeLagMetrics(const RuntimeLagMetrics& value);
  void setDiagnosticsOverview(const DiagnosticsOverview& value);
  void setDiagnosticsLoadError(const OptionalText& value);
  void setTimelinePayloadDiagnostics(const TimelinePayloadDiagnosticsSummary& value);
  void setNotificationAuthorizationStatus(const std::string& value);
  void setTelemetryEnabled(bool value);
  void setTelemetryEndpoint(const std::string& value);
  void setTelemetryVerificationStatus(const OptionalText& value);
  void setEntityAnomalyExplanations(const AnomalyExplanationMap& value);
  void setEntityProcessTreeReports(const ProcessTreeMap& value);
  void setEntityMemoryBreakdowns(const MemoryBreakdownMap& value);
  void setEntityProfiles(const ProfileMap& value);
  void setEntityWakeupAttributions(const WakeupAttributionMap& value);
  void setSelfMemoryAttribution(const OptionalSelfMemoryAttribution& value);
  void setSelfMemoryAttributionError(const OptionalText& value);
  void setSelfMemoryAttributionIsLoading(bool value);
  void setSelfMemoryAttributionUpdatedAt(const OptionalDate& value);
  void setProcessInspections(const ProcessInspectionMap& value);
  void setProcessOpenResources(const ProcessOpenResourcesMap& value);
  void setResourceHolders(const OptionalResourceHolders& value);
  void setResourceHoldersIsLoading(bool value);
  void setResourceHoldersError(const OptionalText& value);
  void setProcessSamples(const ProcessSampleMap& value);
  void setPersistenceScanReport(const OptionalPersistenceScanReport& value);
  void setPersistenceScanIsLoading(bool value);
  void setPersistenceScanError(const OptionalText& value);
  void setPersistenceScanCompletedAt(const OptionalDate& value);
  void setPersistenceChangedItemIds(const TextSet& value);
  void setAdvancedFilterEntityIds(const OptionalTextSet& value);
  void setAdvancedFilterError(const OptionalText& value);
  void setAdvancedFilterSummary(const OptionalText& value);
  void setAutomationRules(const AutomationRuleList& value);
  void setSeenAutomationEventIds(const TextSet& value);
  void setAutomationSeeded(bool value);

 Q_SIGNALS:
  void snapshotChanged();
  void monitorFocusEntityIDChanged();
  void lastErrorChanged();
  void lastOperatorStateRefreshDateChanged();
  void historySnapshotsChanged();
  void historyLoadErrorChanged();
  void historyRangeSummaryChanged();
  void historyStoreSummaryChanged();
  void historyMaintenanceReportChanged();
  void historyIsLoadingChanged();
  void historyIsLoadingMoreChanged();
  void historyLoadStatusChanged();
  void historyHasMoreChanged();
  void historyLastLoadDurationMillisChanged();
  void historyUiDiagnosticsChanged();
  void historySnapshotDiffIsLoadingChanged();
  void historySnapshotDiffChanged();
  void historySnapshotDiffErrorChanged();
  void historyCompareBeforeMillisChanged();
  void historyCompareAfterMillisChanged();
  void recentlyFinishedChanged();
  void diagnosticsEventsChanged();
  void diagnosticsRecentWarningCountChanged();
  void diagnosticsRecentErrorCountChanged();
  void sessionLogSummaryChanged();
  void sessionLogAnalysisErrorChanged();
  void lastDiagnosticsQueryDateChanged();
  void lastSessionLogAnalysisCompletedDateChanged();
  void runtimeLagMetricsChanged();
  void diagnosticsOverviewChanged();
  void diagnosticsLoadErrorChanged();
  void timelinePayloadDiagnosticsChanged();
  void notificationAuthorizationStatusChanged();
  void telemetryEnabledChanged();
  void telemetryEndpointChanged();
  void telemetryVerificationStatusChanged();
  void entityAnomalyExplanationsChanged();
  void entityProcessTreeReportsChanged();
  void entityMemoryBreakdownsChanged();
  void entityProfilesChanged();
  void entityWakeupAttributionsChanged();
  // After each change of the analyses' loading marks, errors or completion times, which
  // are read through entityAnalysisIsLoading, entityAnalysisError and entityAnalysisUpdatedAt.
  void analysisBookkeepingChanged();
  void selfMemoryAttributionChanged();
  void selfMemoryAttributionErrorChanged();
  void selfMemoryAttributionIsLoadingChanged();
  void selfMemoryAttributionUpdatedAtChanged();
  void processInspectionsChanged();
  void processOpenResourcesChanged();
  void resourceHoldersChanged();
  void resourceHoldersIsLoadingChanged();
  void resourceHoldersErrorChanged();
  void processSamplesChanged();
  void persistenceScanReportChanged();
  void persistenceScanIsLoadingChanged();
  void persistenceScanErrorChanged();
  void persistenceScanCompletedAtChanged();
  void persistenceChangedItemIdsChanged();
  void advancedFilterEntityIdsChanged();
  void advancedFilterErrorChanged();
  void advancedFilterSummaryChanged();
  void automationRulesChanged();
  void seenAutomationEventIdsChanged();
  void automationSeededChanged();
  // The same for one analysis key ("<subject>|<kind>"), so a view can follow its own.
  void entityAnalysisStateChanged(const QString& key);
  // Local MCP forwarding.
  void localMcpClientStatusesChanged();
  void localMcpRegistrationStatusMessageChanged();
  void localMcpServerHealthyChanged();
  void localMcpLastHealthCheckDateChanged();
  void localMcpLastStartAttemptDateChanged();
  void localMcpLastStartSucceededDateChanged();
  void localMcpLastStartErrorChanged();
  void localMcpLastProbeDetailChanged();
  void localMcpRestartCountChanged();
  void localMcpConsecutiveProbeFailuresChanged();

 private:
  template <class T>
  void assignCompared(T& field, const T& value, void (AppState::*changed)());
  template <class T>
  void assignRecord(T& field, const T& value, void (AppState::*changed)());
  template <class T>
  void moveRecord(T& field, T&& value, void (AppState::*changed)());
  template <class T>
  void assignAlways(T& field, const T& value, void (AppState::*changed)());

  [[nodiscard]] Date now() const;
  [[nodiscard]] Notifier& notifier();
  [[nodiscard]] double steadySeconds() const;
  void runTick(bool force);
  void armRefreshLoop(const CancelToken& token);
  void refreshOperatorState(bool force);
  void publishUiLagMetrics(const SystemSnapshot& snapshot, double bridgeFetchMillis,
                           double uiRefreshMillis, double refreshStartedAt);
  void observeWorkspaceActivation();
  void observeAppActivation();
  static std::string defaultTelemetryEndpoint();
  void applySessionLogSummary(const std::expected<SessionLogSummary, std::string>& result);
  // The session log read off the main thread; none starts while one runs.
  void startSessionLogRead(Date started);
  // Reads the reputation key off the main thread and hands it to the engine.
  void pushReputationKeyWhenRead();
  void applySessionLogRead(const std::expected<SessionLogSummary, std::string>& result);
  void fireAnomalyNotification(const halvern_model::EntitySnapshot& entity);
  void considerTimelineNotification(const halvern_model::TimelineEvent& event,
                                    const SystemSnapshot& snapshot);
  void persistSnoozes();
  void fireBudgetNotification(const halvern_model::EntitySnapshot& entity, const AutomationRule& rule,
                              AgentBudgetMetric metric, double rate);
  // Local MCP: the controller and its signals, made at construction; the hand-over of
  // its error into lastError.
  void makeLocalMcpController();
  void handOverLocalMcpError();

  // Analyses and inspections: the start and the publication of one analysis key.
  void startAnalysis(const std::string& key);
  template <class Report, class Map>
  void publishAnalysis(const std::string& key, Map AppState::*reports, void (AppState::*changed)(),
                       const typename Map::key_type& subject, const std::optional<Report>& report,
                       const OptionalText& error);
  template <class Report, class Map, class Call>
  void runAnalysis(const std::string& key, const typename Map::key_type& subject, Map AppState::*reports,
                   void (AppState::*changed)(), std::string_view fallback, Call call);
  // The analysis reports kept: those of the keys published last, at most
  // kKeptAnalysisReports of them; an older key's report and its times go, so a later
  // selection of its subject runs it again.
  void keepRecentAnalysis(const std::string& key, std::function<void(AppState&)> drop);

 public:
  static constexpr std::size_t kKeptAnalysisReports = 24;

 private:

  // History.
  void applyHistoryWindowLoad(double t0, double pageMillis,
                              const halvern_bindings::HistoryRangeSummaryResult& summaryResult,
                              halvern_bindings::HistoryPageLoadResult page);
  void applyHistoryPage(double t0, double pageMillis, halvern_bindings::HistoryPageLoadResult page);

  halvern_bridge::EngineBridge& bridge_;
  PermissionSource& permissions_;
  AppStateEnvironment environment_;
  std::unique_ptr<SnapshotSource> bridgeSnapshots_;
  SnapshotSource* snapshots_;
  const halvern_platform::Clock& clock_;
  TaskScheduler& scheduler_;
  LagMonitor lagMonitor_;
  std::unique_ptr<WorkspaceActivationObserver> workspaceObserver_;
  std::vector<QMetaObject::Connection> activationConnections_;
  UserDefaults* defaults_ = nullptr;
  std::unique_ptr<Notifier> ownedNotifier_;
  Notifier* notifier_ = nullptr;
  std::unique_ptr<ProcessLauncher> ownedLauncher_;
  ProcessLauncher* launcher_ = nullptr;
  std::string shortcutsFolder_;
  std::unique_ptr<LogSink> ownedLogSink_;
  // Shared with a read in flight, which may outlive the state.
  std::shared_ptr<SessionLogAnalyzer> ownedSessionLogAnalyzer_;
  LogSink* logSink_;
  SessionLogAnalyzer* sessionLogAnalyzer_;
  std::unique_ptr<GuardedJob<std::expected<SessionLogSummary, std::string>>> sessionLogRead_;
  // The reputation key's read; each read has a number, so that its deadline knows it.
  std::unique_ptr<GuardedJob<std::optional<std::string>>> keychainRead_;
  std::uint64_t keychainReadNumber_ = 0;
  OptionalText bundleIdentifier_;
  bool tickInProgress_ = false;
  // A refresh asked for during a tick: whether any such request was forced.
  std::optional<bool> deferredRefresh_;
  // Local MCP supervision.
  std::unique_ptr<LocalMcpController> localMcpController_;

  // Exports: made on first use.
  std::unique_ptr<ExportController> exportController_;

  AppStatePlainFields plain_;

  // Observed properties.
  SystemSnapshot snapshot_{};
  OptionalText monitorFocusEntityID_{};
  OptionalText lastError_{};
  Date lastOperatorStateRefreshDate_{kDistantPast};
  std::shared_ptr<const SnapshotList> historySnapshots_{std::make_shared<const SnapshotList>()};
  OptionalText historyLoadError_{};
  OptionalHistoryRangeSummary historyRangeSummary_{};
  OptionalHistoryRangeSummary historyStoreSummary_{};
  OptionalHistoryMaintenanceReport historyMaintenanceReport_{};
  bool historyIsLoading_{false};
  bool historyIsLoadingMore_{false};
  OptionalText historyLoadStatus_{};
  bool historyHasMore_{false};
  double historyLastLoadDurationMillis_{0};
  HistoryUiDiagnosticsSummary historyUiDiagnostics_{};
  bool historySnapshotDiffIsLoading_{false};
  OptionalSnapshotDiff historySnapshotDiff_{};
  OptionalText historySnapshotDiffError_{};
  OptionalMillis historyCompareBeforeMillis_{};
  OptionalMillis historyCompareAfterMillis_{};
  FinishedProcessList recentlyFinished_{};
  DiagnosticsEventList diagnosticsEvents_{};
  qint64 diagnosticsRecentWarningCount_{0};
  qint64 diagnosticsRecentErrorCount_{0};
  OptionalSessionLogSummary sessionLogSummary_{};
  OptionalText sessionLogAnalysisError_{};
  OptionalDate lastDiagnosticsQueryDate_{};
  OptionalDate lastSessionLogAnalysisCompletedDate_{};
  RuntimeLagMetrics runtimeLagMetrics_{};
  DiagnosticsOverview diagnosticsOverview_{};
  OptionalText diagnosticsLoadError_{};
  TimelinePayloadDiagnosticsSummary timelinePayloadDiagnostics_{};
  std::string notificationAuthorizationStatus_{"unknown"};
  // Counts the authorization checks asked and the switches off, so that only the latest
  // one's outcome is shown.
  std::uint64_t notificationAuthorizationRequest_ = 0;
  bool telemetryEnabled_{false};
  std::string telemetryEndpoint_{defaultTelemetryEndpoint()};
  OptionalText telemetryVerificationStatus_{};
  AnomalyExplanationMap entityAnomalyExplanations_{};
  ProcessTreeMap entityProcessTreeReports_{};
  MemoryBreakdownMap entityMemoryBreakdowns_{};
  ProfileMap entityProfiles_{};
  WakeupAttributionMap entityWakeupAttributions_{};
  OptionalSelfMemoryAttribution selfMemoryAttribution_{};
  OptionalText selfMemoryAttributionError_{};
  bool selfMemoryAttributionIsLoading_{false};
  OptionalDate selfMemoryAttributionUpdatedAt_{};
  ProcessInspectionMap processInspections_{};
  ProcessOpenResourcesMap processOpenResources_{};
  OptionalResourceHolders resourceHolders_{};
  bool resourceHoldersIsLoading_{false};
  OptionalText resourceHoldersError_{};
  ProcessSampleMap processSamples_{};
  OptionalPersistenceScanReport persistenceScanReport_{};
  bool persistenceScanIsLoading_{false};
  OptionalText persistenceScanError_{};
  OptionalDate persistenceScanCompletedAt_{};
  TextSet persistenceChangedItemIds_{};
  OptionalTextSet advancedFilterEntityIds_{};
  OptionalText advancedFilterError_{};
  OptionalText advancedFilterSummary_{};
  AutomationRuleList automationRules_{};
  TextSet seenAutomationEventIds_{};
  bool automationSeeded_{false};

  // The published analysis keys, oldest first, each with the removal of its report.
  struct KeptAnalysis {
    std::string key;
    std::function<void(AppState&)> drop;
  };
  std::deque<KeptAnalysis> keptAnalyses_;

  // The process action controller, made with the state over its bridge, scheduler and clock.
  std::unique_ptr<ProcessActionController> processActionController_{
      std::make_unique<ProcessActionController>(bridge_, scheduler_, clock_)};
};

}  // namespace halvern_ui
