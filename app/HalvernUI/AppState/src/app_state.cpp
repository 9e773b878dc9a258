#include "halvern/ui/appstate/app_state.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <algorithm>
#include <cmath>

#include "halvern/bindings/interface_equality.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/records.h"
#include "halvern/platform/clock.h"
#include "halvern/app/application_id.h"
#include "halvern/ui/appstate/notifier.h"
#include "halvern/ui/appstate/permission_source.h"
#include "halvern/ui/appstate/process_launcher.h"
#include "halvern/platform/environment.h"
#include "halvern/ui/appstate/workspace_activation.h"
#include "halvern/ui/automation/automation_store.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui {
namespace {

class BridgeSnapshots final : public SnapshotSource {
 public:
  explicit BridgeSnapshots(halvern_bridge::EngineBridge& bridge) : bridge_(bridge) {}
  std::expected<SystemSnapshot, std::string> latestSnapshot() override {
    return bridge_.latestSnapshot();
  }
  std::expected<std::optional<SystemSnapshot>, std::string> latestSnapshotIfNewer(
      std::uint64_t since) override {
    return bridge_.latestSnapshotIfNewer(since);
  }

 private:
  halvern_bridge::EngineBridge& bridge_;
};

constexpr char kUnitSeparator = '\x1F';

bool applicationIsActiveNow() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return true;
  return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// Milliseconds from earlier to later, 0 when later is earlier.
float millisSince(std::uint64_t earlier, std::uint64_t later) {
  return later > earlier ? static_cast<float>(later - earlier) : 0.0f;
}

}  // namespace

template <class T>
void AppState::assignCompared(T& field, const T& value, void (AppState::*changed)()) {
  Q_ASSERT(QThread::currentThread() == thread());
  const bool same = field == value;
  field = value;
  if (!same) Q_EMIT(this->*changed)();
}

template <class T>
void AppState::assignRecord(T& field, const T& value, void (AppState::*changed)()) {
  Q_ASSERT(QThread::currentThread() == thread());
  const bool same = halvern_bindings::interfaceEqual(field, value);
  field = value;
  if (!same) Q_EMIT(this->*changed)();
}

template <class T>
void AppState::moveRecord(T& field, T&& value, void (AppState::*changed)()) {
  Q_ASSERT(QThread::currentThread() == thread());
  const bool same = halvern_bindings::interfaceEqual(field, value);
  field = std::move(value);
  if (!same) Q_EMIT(this->*changed)();
}

template <class T>
void AppState::assignAlways(T& field, const T& value, void (AppState::*changed)()) {
  Q_ASSERT(QThread::currentThread() == thread());
  field = value;
  Q_EMIT(this->*changed)();
}

void AppState::setSnapshot(const SystemSnapshot& value) { assignRecord(snapshot_, value, &AppState::snapshotChanged); }
void AppState::setSnapshot(SystemSnapshot&& value) { moveRecord(snapshot_, std::move(value), &AppState::snapshotChanged); }
void AppState::setMonitorFocusEntityID(const OptionalText& value) { assignCompared(monitorFocusEntityID_, value, &AppState::monitorFocusEntityIDChanged); }
void AppState::setLastError(const OptionalText& value) { assignCompared(lastError_, value, &AppState::lastErrorChanged); }
void AppState::setLastOperatorStateRefreshDate(const Date& value) { assignCompared(lastOperatorStateRefreshDate_, value, &AppState::lastOperatorStateRefreshDateChanged); }
void AppState::setHistorySnapshots(const SnapshotList& value) { setHistorySnapshots(SnapshotList(value)); }
void AppState::setHistorySnapshots(SnapshotList&& value) {
  Q_ASSERT(QThread::currentThread() == thread());
  const bool same = halvern_bindings::interfaceEqual(*historySnapshots_, value);
  // A new list each time: readers holding the old one keep it unchanged.
  historySnapshots_ = std::make_shared<const SnapshotList>(std::move(value));
  if (!same) Q_EMIT historySnapshotsChanged();
}
void AppState::setHistoryLoadError(const OptionalText& value) { assignCompared(historyLoadError_, value, &AppState::historyLoadErrorChanged); }
void AppState::setHistoryRangeSummary(const OptionalHistoryRangeSummary& value) { assignRecord(historyRangeSummary_, value, &AppState::historyRangeSummaryChanged); }
void AppState::setHistoryStoreSummary(const OptionalHistoryRangeSummary& value) { assignRecord(historyStoreSummary_, value, &AppState::historyStoreSummaryChanged); }
void AppState::setHistoryMaintenanceReport(const OptionalHistoryMaintenanceReport& value) { assignRecord(historyMaintenanceReport_, value, &AppState::historyMaintenanceReportChanged); }
void AppState::setHistoryIsLoading(bool value) { assignCompared(historyIsLoading_, value, &AppState::historyIsLoadingChanged); }
void AppState::setHistoryIsLoadingMore(bool value) { assignCompared(historyIsLoadingMore_, value, &AppState::historyIsLoadingMoreChanged); }
void AppState::setHistoryLoadStatus(const OptionalText& value) { assignCompared(historyLoadStatus_, value, &AppState::historyLoadStatusChanged); }
void AppState::setHistoryHasMore(bool value) { assignCompared(historyHasMore_, value, &AppState::historyHasMoreChanged); }
void AppState::setHistoryLastLoadDurationMillis(double value) { assignCompared(historyLastLoadDurationMillis_, value, &AppState::historyLastLoadDurationMillisChanged); }
void AppState::setHistoryUiDiagnostics(const HistoryUiDiagnosticsSummary& value) { assignAlways(historyUiDiagnostics_, value, &AppState::historyUiDiagnosticsChanged); }
void AppState::setHistorySnapshotDiffIsLoading(bool value) { assignCompared(historySnapshotDiffIsLoading_, value, &AppState::historySnapshotDiffIsLoadingChanged); }
void AppState::setHistorySnapshotDiff(const OptionalSnapshotDiff& value) { assignAlways(historySnapshotDiff_, value, &AppState::historySnapshotDiffChanged); }
void AppState::setHistorySnapshotDiffError(const OptionalText& value) { assignCompared(historySnapshotDiffError_, value, &AppState::historySnapshotDiffErrorChanged); }
void AppState::setHistoryCompareBeforeMillis(const OptionalMillis& value) { assignCompared(historyCompareBeforeMillis_, value, &AppState::historyCompareBeforeMillisChanged); }
void AppState::setHistoryCompareAfterMillis(const OptionalMillis& value) { assignCompared(historyCompareAfterMillis_, value, &AppState::historyCompareAfterMillisChanged); }
void AppState::setRecentlyFinished(const FinishedProcessList& value) { assignAlways(recentlyFinished_, value, &AppState::recentlyFinishedChanged); }
void AppState::setDiagnosticsEvents(const DiagnosticsEventList& value) { assignRecord(diagnosticsEvents_, value, &AppState::diagnosticsEventsChanged); }
void AppState::setDiagnosticsRecentWarningCount(qint64 value) { assignCompared(diagnosticsRecentWarningCount_, value, &AppState::diagnosticsRecentWarningCountChanged); }
void AppState::setDiagnosticsRecentErrorCount(qint64 value) { assignCompared(diagnosticsRecentErrorCount_, value, &AppState::diagnosticsRecentErrorCountChanged); }
void AppState::setSessionLogSummary(const OptionalSessionLogSummary& value) { assignAlways(sessionLogSummary_, value, &AppState::sessionLogSummaryChanged); }
void AppState::setSessionLogAnalysisError(const OptionalText& value) { assignCompared(sessionLogAnalysisError_, value, &AppState::sessionLogAnalysisErrorChanged); }
void AppState::setLastDiagnosticsQueryDate(const OptionalDate& value) { assignCompared(lastDiagnosticsQueryDate_, value, &AppState::lastDiagnosticsQueryDateChanged); }
void AppState::setLastSessionLogAnalysisCompletedDate(const OptionalDate& value) { assignCompared(lastSessionLogAnalysisCompletedDate_, value, &AppState::lastSessionLogAnalysisCompletedDateChanged); }
void AppState::setRuntimeLagMetrics(const RuntimeLagMetrics& value) { assignRecord(runtimeLagMetrics_, value, &AppState::runtimeLagMetricsChanged); }
void AppState::setDiagnosticsOverview(const DiagnosticsOverview& value) { assignRecord(diagnosticsOverview_, value, &AppState::diagnosticsOverviewChanged); }
void AppState::setDiagnosticsLoadError(const OptionalText& value) { assignCompared(diagnosticsLoadError_, value, &AppState::diagnosticsLoadErrorChanged); }
void AppState::setTimelinePayloadDiagnostics(const TimelinePayloadDiagnosticsSummary& value) { assignAlways(timelinePayloadDiagnostics_, value, &AppState::timelinePayloadDiagnosticsChanged); }
void AppState::setNotificationAuthorizationStatus(const std::string& value) { assignCompared(notificationAuthorizationStatus_, value, &AppState::notificationAuthorizationStatusChanged); }
void AppState::setTelemetryEnabled(bool value) { assignCompared(telemetryEnabled_, value, &AppState::telemetryEnabledChanged); }
void AppState::setTelemetryEndpoint(const std::string& value) { assignCompared(telemetryEndpoint_, value, &AppState::telemetryEndpointChanged); }
void AppState::setTelemetryVerificationStatus(const OptionalText& value) { assignCompared(telemetryVerificationStatus_, value, &AppState::telemetryVerificationStatusChanged); }
void AppState::setEntityAnomalyExplanations(const AnomalyExplanationMap& value) { assignAlways(entityAnomalyExplanations_, value, &AppState::entityAnomalyExplanationsChanged); }
void AppState::setEntityProcessTreeReports(const ProcessTreeMap& value) { assignAlways(entityProcessTreeReports_, value, &AppState::entityProcessTreeReportsChanged); }
void AppState::setEntityMemoryBreakdowns(const MemoryBreakdownMap& value) { assignAlways(entityMemoryBreakdowns_, value, &AppState::entityMemoryBreakdownsChanged); }
void AppState::setEntityProfiles(const ProfileMap& value) { assignAlways(entityProfiles_, value, &AppState::entityProfilesChanged); }
void AppState::setEntityWakeupAttributions(const WakeupAttributionMap& value) { assignAlways(entityWakeupAttributions_, value, &AppState::entityWakeupAttributionsChanged); }
void AppState::setSelfMemoryAttribution(const OptionalSelfMemoryAttribution& value) { assignAlways(selfMemoryAttribution_, value, &AppState::selfMemoryAttributionChanged); }
void AppState::setSelfMemoryAttributionError(const OptionalText& value) { assignCompared(selfMemoryAttributionError_, value, &AppState::selfMemoryAttributionErrorChanged); }
void AppState::setSelfMemoryAttributionIsLoading(bool value) { assignCompared(selfMemoryAttributionIsLoading_, value, &AppState::selfMemoryAttributionIsLoadingChanged); }
void AppState::setSelfMemoryAttributionUpdatedAt(const OptionalDate& value) { assignCompared(selfMemoryAttributionUpdatedAt_, value, &AppState::selfMemoryAttributionUpdatedAtChanged); }
void AppState::setProcessInspections(const ProcessInspectionMap& value) { assignAlways(processInspections_, value, &AppState::processInspectionsChanged); }
void AppState::setProcessOpenResources(const ProcessOpenResourcesMap& value) { assignAlways(processOpenResources_, value, &AppState::processOpenResourcesChanged); }
void AppState::setResourceHolders(const OptionalResourceHolders& value) { assignAlways(resourceHolders_, value, &AppState::resourceHoldersChanged); }
void AppState::setResourceHoldersIsLoading(bool value) { assignCompared(resourceHoldersIsLoading_, value, &AppState::resourceHoldersIsLoadingChanged); }
void AppState::setResourceHoldersError(const OptionalText& value) { assignCompared(resourceHoldersError_, value, &AppState::resourceHoldersErrorChanged); }
void AppState::setProcessSamples(const ProcessSampleMap& value) { assignAlways(processSamples_, value, &AppState::processSamplesChanged); }
void AppState::setPersistenceScanReport(const OptionalPersistenceScanReport& value) { assignAlways(persistenceScanReport_, value, &AppState::persistenceScanReportChanged); }
void AppState::setPersistenceScanIsLoading(bool value) { assignCompared(persistenceScanIsLoading_, value, &AppState::persistenceScanIsLoadingChanged); }
void AppState::setPersistenceScanError(const OptionalText& value) { assignCompared(persistenceScanError_, value, &AppState::persistenceScanErrorChanged); }
void AppState::setPersistenceScanCompletedAt(const OptionalDate& value) { assignCompared(persistenceScanCompletedAt_, value, &AppState::persistenceScanCompletedAtChanged); }
void AppState::setPersistenceChangedItemIds(const TextSet& value) { assignCompared(persistenceChangedItemIds_, value, &AppState::persistenceChangedItemIdsChanged); }
void AppState::setAdvancedFilterEntityIds(const OptionalTextSet& value) { assignCompared(advancedFilterEntityIds_, value, &AppState::advancedFilterEntityIdsChanged); }
void AppState::setAdvancedFilterError(const OptionalText& value) { assignCompared(advancedFilterError_, value, &AppState::advancedFilterErrorChanged); }
void AppState::setAdvancedFilterSummary(const OptionalText& value) { assignCompared(advancedFilterSummary_, value, &AppState::advancedFilterSummaryChanged); }
void AppState::setAutomationRules(const AutomationRuleList& value) { assignAlways(automationRules_, value, &AppState::automationRulesChanged); }
void AppState::setSeenAutomationEventIds(const TextSet& value) { assignCompared(seenAutomationEventIds_, value, &AppState::seenAutomationEventIdsChanged); }
void AppState::setAutomationSeeded(bool value) { assignCompared(automationSeeded_, value, &AppState::automationSeededChanged); }

std::string AppState::defaultTelemetryEndpoint() {
  return SettingsStore::defaultTelemetryEndpoint.toString().toStdString();
}

AppState::AppState(halvern_bridge::EngineBridge& bridge, PermissionSource& permissions,
                   AppStateEnvironment environment, QObject* parent)
    : QObject(parent),
      bridge_(bridge),
      permissions_(permissions),
      environment_(std::move(environment)),
      bridgeSnapshots_(std::make_unique<BridgeSnapshots>(bridge)),
      snapshots_(environment_.snapshots != nullptr ? environment_.snapshots : bridgeSnapshots_.get()),
      clock_(environment_.clock != nullptr ? *environment_.clock : halvern_platform::system_clock()),
      scheduler_(environment_.scheduler != nullptr ? *environment_.scheduler : mainThreadScheduler()),
      lagMonitor_([&] {
        LagMonitorOptions options = environment_.lagMonitor;
        if (options.clock == nullptr) options.clock = &clock_;
        return options;
      }()) {
  Q_ASSERT(QCoreApplication::instance() == nullptr ||
           QThread::currentThread() == QCoreApplication::instance()->thread());
  // The process kinds' marks, errors and times are the controller's.
  connect(processActionController_.get(), &ProcessActionController::analysisBookkeepingChanged, this,
          &AppState::analysisBookkeepingChanged);
  connect(processActionController_.get(), &ProcessActionController::executionResultUnreadable, this,
          [this](std::uint32_t pid, ProcessActionKind action, const std::string& cause) {
            recordAppDiagnosticsEvent(DiagnosticsLevel::Error, "process-action-result-unreadable",
                                      ProcessActionController::unreadableResultText(action), std::nullopt,
                                      {{"pid", std::to_string(pid)},
                                       {"action", std::string(action.rawValue())},
                                       {"decode_error", cause}});
          });
  if (!environment_.workspaceActivation) {
    environment_.workspaceActivation = makeWorkspaceActivationObserver;
  }
  if (!environment_.applicationIsActive) environment_.applicationIsActive = applicationIsActiveNow;
  if (environment_.logSink == nullptr) ownedLogSink_ = std::make_unique<JournalLogSink>();
  logSink_ = environment_.logSink != nullptr ? environment_.logSink : ownedLogSink_.get();
  if (environment_.sessionLogAnalyzer == nullptr) {
    ownedSessionLogAnalyzer_ =
        environment_.sessionLogSource != nullptr
            ? std::make_shared<SourcedSessionLogAnalyzer>(*environment_.sessionLogSource)
            : std::make_shared<SourcedSessionLogAnalyzer>(std::make_unique<JournalLogSource>());
  }
  sessionLogAnalyzer_ = environment_.sessionLogAnalyzer != nullptr ? environment_.sessionLogAnalyzer
                                                                   : ownedSessionLogAnalyzer_.get();
  sessionLogRead_ = std::make_unique<GuardedJob<std::expected<SessionLogSummary, std::string>>>(
      environment_.sessionLogExecutor != nullptr ? *environment_.sessionLogExecutor : backgroundJobExecutor(),
      [] { return QString(); });
  keychainRead_ = std::make_unique<GuardedJob<std::optional<std::string>>>(
      environment_.keychainExecutor != nullptr ? *environment_.keychainExecutor : peerJobExecutor(),
      [] { return QString(); });
  if (!environment_.withoutBundleIdentifier) {
    bundleIdentifier_ = std::string(halvern_app::kApplicationId);
  }

  UserDefaults& defaults =
      environment_.defaults != nullptr ? *environment_.defaults : UserDefaults::standard();
  defaults_ = &defaults;
  notifier_ = environment_.notifier;
  if (environment_.launcher == nullptr) ownedLauncher_ = std::make_unique<QtProcessLauncher>();
  launcher_ = environment_.launcher != nullptr ? environment_.launcher : ownedLauncher_.get();
  shortcutsFolder_ = !environment_.shortcutsFolder.empty()
                         ? environment_.shortcutsFolder
                         : (UserDefaults::standardFolder(halvern_platform::process_environment()) /
                            "shortcuts").string();
  automationRules_ = AutomationStore::load(defaults);
  plain_.notificationSnoozes = NotificationSnoozeStore::load(defaults);
  makeLocalMcpController();

  auto first = snapshots_->latestSnapshot();
  snapshot_ = first ? std::move(*first) : zeroSnapshot();
  plain_.lastObservedSequence = snapshot_.sequence;
}

AppState::~AppState() = default;

SystemSnapshot AppState::zeroSnapshot() {
  // Value-initialised records: every number 0, every optional absent, every list empty,
  // and the first enumerator (thermal state nominal).
  return SystemSnapshot{};
}

std::uint64_t AppState::refreshIntervalNanos(double seconds) {
  // Clamped before the conversion: a double beyond the 64-bit count (infinity too) has no
  // defined conversion, and five times a day in nanoseconds still fits.
  const double clamped = std::isnan(seconds) ? 1.0 : std::clamp(seconds, 1.0, kMaxRefreshIntervalSeconds);
  return static_cast<std::uint64_t>(clamped * 1e9);
}

Notifier& AppState::notifier() {
  // The session bus is joined only once something is posted or checked.
  if (notifier_ == nullptr) {
    ownedNotifier_ = std::make_unique<DBusNotifier>(std::string(halvern_app::kApplicationId));
    notifier_ = ownedNotifier_.get();
  }
  return *notifier_;
}

Date AppState::now() const { return Date(clock_.realtime()); }

double AppState::steadySeconds() const {
  return std::chrono::duration<double>(clock_.monotonic()).count();
}

void AppState::start(double refreshIntervalSeconds) {
  stop();
  localMcpController_->ensureServer(false);
  handOverLocalMcpError();
  for (const auto kind : {halvern_model::CapabilityKind::Accessibility,
                          halvern_model::CapabilityKind::FullDiskAccess,
                          halvern_model::CapabilityKind::AppleAutomation}) {
    const halvern_bridge::PermissionResult status = permissions_.currentStatus(kind);
    bridge_.setCapability(kind, status.state, status.detail);
  }
  observeWorkspaceActivation();
  observeAppActivation();
  publishFrontmostState(true);
  refresh(true);
  updateLagMonitoringState();
  plain_.baseRefreshIntervalNanos = refreshIntervalNanos(refreshIntervalSeconds);
  CancelToken token;
  plain_.refreshTask = token;
  armRefreshLoop(token);
}

void AppState::armRefreshLoop(const CancelToken& token) {
  if (token.cancelled()) return;
  // The interval and the activation state are read as the wait begins.
  const std::uint64_t nanos =
      plain_.baseRefreshIntervalNanos *
      (plain_.appIsActive ? 1 : AppStatePlainFields::backgroundRefreshMultiplier);
  const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>((nanos + 999'999) / 1'000'000));
  QPointer<AppState> weak(this);
  scheduler_.runAfter(delay, this, [weak, token] {
    if (!weak || token.cancelled()) return;
    AppState& state = *weak;
    if (state.tickInProgress_) {
      // A nested event loop inside a tick: the tick runs once that one is over.
      state.deferredRefresh_ = state.deferredRefresh_.value_or(false);
    } else {
      state.publishFrontmostState(false);
      state.refresh(false);
    }
    state.armRefreshLoop(token);
  });
}

void AppState::stop() {
  for (TaskHandle* task : {&plain_.refreshTask, &plain_.workspaceActivationTask,
                           &plain_.appBecameActiveTask, &plain_.appResignedActiveTask,
                           &plain_.historyLoadTask, &plain_.historyDiffTask,
                           &plain_.selfMemoryAttributionTask, &plain_.diagnosticsLoadTask}) {
    if (*task) (*task)->cancel();
    task->reset();
  }
  sessionLogRead_->cancel();
  workspaceObserver_.reset();
  for (const auto& connection : activationConnections_) QObject::disconnect(connection);
  activationConnections_.clear();
  lagMonitor_.stop();
  plain_.lagMonitoringActive = false;
}

void AppState::refresh(bool force) {
  Q_ASSERT(QThread::currentThread() == thread());
  if (tickInProgress_) {
    deferredRefresh_ = deferredRefresh_.value_or(false) || force;
    return;
  }
  std::optional<bool> next = force;
  while (next) {
    tickInProgress_ = true;
    runTick(*next);
    tickInProgress_ = false;
    next = std::exchange(deferredRefresh_, std::nullopt);
  }
}

void AppState::runTick(bool force) {
  localMcpController_->ensureServer(false);
  handOverLocalMcpError();
  const double tickStart = steadySeconds();
  const double fetchStart = tickStart;
  auto newer = snapshots_->latestSnapshotIfNewer(plain_.lastObservedSequence);
  if (!newer) {
    setLastError(newer.error());
    return;
  }
  SystemSnapshot fetched;
  if (*newer) {
    fetched = std::move(**newer);
  } else {
    if (!force) return;
    auto latest = snapshots_->latestSnapshot();
    if (!latest) {
      setLastError(latest.error());
      return;
    }
    fetched = std::move(*latest);
  }
  const double fetchEnd = steadySeconds();
  // The application's own frontmost observation goes into the new snapshot before it is
  // compared, so a snapshot that brings nothing new signals nothing.
  fetched.host.frontmost_app_name = plain_.lastPublishedFrontmostAppName;
  fetched.host.frontmost_window_title = plain_.lastPublishedWindowTitle;
  plain_.lastObservedSequence = fetched.sequence;
  setSnapshot(fetched);
  setRuntimeLagMetrics(bridge_.latestRuntimeLagMetrics());
  refreshOperatorState(force);
  evaluateAutomationRules(snapshot_);
  evaluateAgentBudgetRules(snapshot_);
  evaluateTimelineNotifications(snapshot_);
  if (plain_.lagMonitoringActive) {
    publishUiLagMetrics(snapshot_, (fetchEnd - fetchStart) * 1000,
                        (steadySeconds() - tickStart) * 1000, tickStart);
  }
  diffAnomalyStates();
  flushSuppressedAnomalySummaryIfNeeded(false);
  setLastError(std::nullopt);
}

void AppState::refreshOperatorState(bool force) {
  const Date current = now();
  // A difference that is no number counts as too soon.
  if (!force && !(secondsBetween(lastOperatorStateRefreshDate_, current) >=
                  AppStatePlainFields::operatorStateRefreshInterval)) {
    return;
  }
  setLastOperatorStateRefreshDate(current);
  setDiagnosticsOverview(bridge_.diagnosticsOverview());
  const std::uint64_t end = std::max(halvern_platform::unix_millis(clock_), snapshot_.captured_at_millis);
  setHistoryStoreSummary(bridge_.historyRangeSummary(0, end));
  localMcpController_->refreshHealthSnapshot();
}

void AppState::publishUiLagMetrics(const SystemSnapshot& snapshot, double bridgeFetchMillis,
                                   double uiRefreshMillis, double refreshStartedAt) {
  const std::uint64_t capturedAt = snapshot.captured_at_millis;
  auto record = [&](std::uint64_t nowMillis, const LocalLagSample& sample) {
    halvern_bindings::UiLagMetrics metrics;
    metrics.updated_at_millis = nowMillis;
    metrics.bridge_fetch_millis = static_cast<float>(bridgeFetchMillis);
    metrics.ui_refresh_millis = static_cast<float>(uiRefreshMillis);
    metrics.snapshot_to_ui_millis = 0;
    metrics.display_frame_interval_millis = static_cast<float>(sample.displayFrameIntervalMillis);
    metrics.display_refresh_hz = static_cast<float>(sample.displayRefreshHz);
    metrics.display_dropped_frames = sample.displayDroppedFrames;
    metrics.input_avg_latency_millis = static_cast<float>(sample.inputAvgLatencyMillis);
    metrics.input_max_latency_millis = static_cast<float>(sample.inputMaxLatencyMillis);
    metrics.input_sample_count = sample.inputSampleCount;
    return metrics;
  };
  const std::uint64_t firstMillis = halvern_platform::unix_millis(clock_);
  auto first = record(firstMillis, lagMonitor_.sample());
  const float snapshotToUi = millisSince(capturedAt, firstMillis);
  first.snapshot_to_ui_millis = snapshotToUi;
  bridge_.updateUiLagMetrics(first);

  MainThreadTask followUp(scheduler_);
  followUp.nextTurn(this, [record, capturedAt, snapshotToUi, refreshStartedAt](
                              AppState& state, const CancelToken& token) {
    if (token.cancelled()) return;
    const std::uint64_t nowMillis = halvern_platform::unix_millis(state.clock_);
    auto second = record(nowMillis, state.lagMonitor_.sample());
    second.snapshot_to_ui_millis = snapshotToUi;
    second.snapshot_to_render_millis = millisSince(capturedAt, nowMillis);
    second.render_commit_millis =
        static_cast<float>((state.steadySeconds() - refreshStartedAt) * 1000);
    state.bridge_.updateUiLagMetrics(second);
  });
}

void AppState::updateLagMonitoringState() {
  if (plain_.diagnosticsVisible) {
    if (plain_.lagMonitoringActive) return;
    plain_.lagMonitoringActive = true;
  } else {
    if (telemetryEnabled_ == plain_.lagMonitoringActive) return;
    plain_.lagMonitoringActive = telemetryEnabled_;
    if (!telemetryEnabled_) {
      lagMonitor_.stop();
      return;
    }
  }
  lagMonitor_.start();
}

void AppState::focusEntityInMonitor(const std::string& entityId) {
  setMonitorFocusEntityID(entityId);
}

OptionalText AppState::consumeMonitorFocusEntityID() {
  OptionalText id = monitorFocusEntityID_;
  setMonitorFocusEntityID(std::nullopt);
  return id;
}

std::string AppState::frontmostBaseSignature(const std::string& appName, const OptionalText& bundleId,
                                             const OptionalText& executablePath) {
  std::string out = appName;
  out += kUnitSeparator;
  out += bundleId.value_or(std::string());
  out += kUnitSeparator;
  out += executablePath.value_or(std::string());
  return out;
}

std::string AppState::frontmostFullSignature(const std::string& baseSignature,
                                             const OptionalText& windowTitle) {
  std::string out = baseSignature;
  out += kUnitSeparator;
  out += windowTitle.value_or(std::string());
  return out;
}

void AppState::publishFrontmostState(bool force) {
  const Date current = now();
  if (!force && secondsBetween(plain_.lastFrontmostProbeDate, current) <
                    AppStatePlainFields::frontmostProbeInterval) {
    return;
  }
  plain_.lastFrontmostProbeDate = current;
  const auto observation = permissions_.currentFrontmostAppObservation(false);
  if (!observation) {
    if (!plain_.lastPublishedFrontmostSignature) return;
    bridge_.clearFrontmostAppState();
    applyLocalFrontmostState(std::nullopt, std::nullopt);
    plain_.lastPublishedFrontmostBaseSignature.reset();
    plain_.lastPublishedFrontmostSignature.reset();
    plain_.lastPublishedFrontmostAppName.reset();
    plain_.lastPublishedWindowTitle.reset();
    return;
  }
  std::string base = frontmostBaseSignature(observation->appName, observation->bundleId,
                                            observation->executablePath);
  const bool freshTitle = force || !plain_.lastPublishedFrontmostBaseSignature ||
                          *plain_.lastPublishedFrontmostBaseSignature != base ||
                          secondsBetween(plain_.lastWindowTitleProbeDate, current) >=
                              AppStatePlainFields::windowTitleProbeInterval;
  OptionalText title;
  if (freshTitle) {
    if (permissions_.canReadFocusedWindowTitle(observation->bundleId)) {
      title = permissions_.currentFocusedWindowTitle(observation->processIdentifier,
                                                     observation->bundleId);
    }
    plain_.lastWindowTitleProbeDate = current;
  } else {
    title = plain_.lastPublishedWindowTitle;
  }
  std::string full = frontmostFullSignature(base, title);
  if (plain_.lastPublishedFrontmostSignature == full) return;
  bridge_.updateFrontmostAppState(observation->appName, observation->bundleId,
                                  observation->executablePath, title);
  applyLocalFrontmostState(observation->appName, title);
  plain_.lastPublishedFrontmostBaseSignature = std::move(base);
  plain_.lastPublishedFrontmostSignature = std::move(full);
  plain_.lastPublishedFrontmostAppName = observation->appName;
  plain_.lastPublishedWindowTitle = std::move(title);
}

void AppState::applyLocalFrontmostState(const OptionalText& appName, const OptionalText& windowTitle) {
  // A change in place: it signals without comparing.
  snapshot_.host.frontmost_app_name = appName;
  snapshot_.host.frontmost_window_title = windowTitle;
  Q_EMIT snapshotChanged();
}

void AppState::observeWorkspaceActivation() {
  CancelToken token;
  plain_.workspaceActivationTask = token;
  QPointer<AppState> weak(this);
  workspaceObserver_ = environment_.workspaceActivation([weak, token] {
    if (!weak || token.cancelled()) return;
    weak->handleWorkspaceActivation();
  });
}

void AppState::handleWorkspaceActivation() {
  publishFrontmostState(true);
  refresh(false);
}

void AppState::observeAppActivation() {
  plain_.appIsActive = environment_.applicationIsActive();
  CancelToken resigned;
  CancelToken became;
  plain_.appResignedActiveTask = resigned;
  plain_.appBecameActiveTask = became;
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (application == nullptr) return;
  activationConnections_.push_back(QObject::connect(
      application, &QGuiApplication::applicationStateChanged, this,
      [this, resigned, became](Qt::ApplicationState applicationState) {
        if (applicationState == Qt::ApplicationActive) {
          if (!became.cancelled()) handleApplicationBecameActive();
        } else if (!resigned.cancelled()) {
          handleApplicationResignedActive();
        }
      }));
}

void AppState::handleApplicationBecameActive() {
  plain_.appIsActive = true;
  publishFrontmostState(true);
  refresh(true);
}

void AppState::handleApplicationResignedActive() { plain_.appIsActive = false; }

}  // namespace halvern_ui
