// The application's own diagnostics events, their journal mirror, the diagnostics
// window's loads and the findings of the session's own log.
#include <QGuiApplication>
#include <QUuid>

#include <algorithm>

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"

namespace halvern_ui {
namespace {

// A fixed stand-in for the logger's subsystem when the application has no identifier.
constexpr const char* kFallbackLogSubsystem = "org.halvern.Halvern.fallback";
// Pruning starts well above the number kept, so a full set is not rebuilt for every new event.
constexpr std::size_t kMirrorPruneAbove = 4000;
constexpr std::size_t kMirrorKeptAfterPrune = 2000;
constexpr int kSessionLogMinutes = 6;

DiagnosticsField diagField(std::string key, std::string value) {
  return DiagnosticsField{std::move(key), std::move(value)};
}

}  // namespace

// Closing the window cancels only the journal read; a diagnostics load already queued still runs.
void AppState::setDiagnosticsVisible(bool visible) {
  plain_.diagnosticsVisible = visible;
  // A read that comes back after the window closed is for no one.
  if (!visible) sessionLogRead_->cancel();
  updateLagMonitoringState();
}

// Builds the event, hands it to the engine and mirrors it to the journal at once. The list the
// window shows is not changed here; that happens when loadDiagnosticsQuery next asks the engine.
DiagnosticsEvent AppState::recordAppDiagnosticsEvent(DiagnosticsLevel level, const std::string& eventType,
                                                     const std::string& message,
                                                     const OptionalText& entityId,
                                                     std::vector<DiagnosticsField> fields,
                                                     bool sensitive, DiagnosticsSubsystem subsystem) {
  DiagnosticsEvent event;
  // A fresh UUID for each call, so two events with the same text still have different ids.
  event.id = "ui-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
  event.timestamp_millis = halvern_platform::unix_millis(clock_);
  event.level = level;
  event.subsystem = subsystem;
  event.event_type = eventType;
  event.entity_id = entityId;
  event.message = message;
  event.fields = std::move(fields);
  event.sensitive = sensitive;
  bridge_.recordDiagnosticsEvent(event);
  mirrorDiagnosticsToUnifiedLog({event});
  return event;
}

// Writes each event whose signature is not yet in the set, so a batch that overlaps an earlier one
// does not repeat its entries in the journal.
void AppState::mirrorDiagnosticsToUnifiedLog(const std::vector<DiagnosticsEvent>& events) {
  TextSet& signatures = plain_.mirroredDiagnosticsSignatures;
  const std::string subsystem = bundleIdentifier_.value_or(kFallbackLogSubsystem);
  // Goes from the back, so a batch listed newest first reaches the journal in order of time.
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    // insert reports true in second only for a signature that was not there, which makes the test
    // and the marking one step.
    if (signatures.insert(diagnosticsMirrorSignature(*it)).second) {
      logSink_->write(journalEntryOf(*it, subsystem));
    }
  }
  // The set is rebuilt from the first events of this batch, at most 2000, and not trimmed. After a
  // batch of one event that brings it to 4001, it holds one signature.
  if (signatures.size() > kMirrorPruneAbove) {
    TextSet kept;
    const std::size_t count = std::min(events.size(), kMirrorKeptAfterPrune);
    for (std::size_t i = 0; i < count; ++i) kept.insert(diagnosticsMirrorSignature(events[i]));
    signatures = std::move(kept);
  }
}

void AppState::loadDiagnostics(bool force, std::uint32_t limit) {
  halvern_bindings::DiagnosticsQuery query;
  query.limit = limit;
  query.include_persisted = false;
  loadDiagnosticsQuery(query, force);
}

// Limits how often loads run, then queues the reading for a later turn of the main thread. A newer
// load cancels the one still waiting, so only the latest query fills the window.
void AppState::loadDiagnosticsQuery(const halvern_bindings::DiagnosticsQuery& query, bool force) {
  const Date started = now();
  // A difference that is no number counts as too soon.
  if (!force && !(secondsBetween(plain_.lastDiagnosticsLoadDate, started) >=
                  AppStatePlainFields::diagnosticsReloadInterval)) {
    return;
  }
  // Stamped when the load is queued and not when it finishes, so unforced calls that arrive in
  // between are turned away.
  plain_.lastDiagnosticsLoadDate = started;
  halvern_bindings::DiagnosticsQuery page = query;
  page.limit = std::min(page.limit, AppStatePlainFields::diagnosticsMaxRetainedEvents);
  const std::uint64_t nowMillis = halvern_platform::unix_millis(clock_);
  const auto window = static_cast<std::uint64_t>(AppStatePlainFields::diagnosticsHealthWindowSeconds * 1000);
  // A second query with its own level and time span, so the warning and error counts do not change
  // with the filter or page size the caller asked for.
  halvern_bindings::DiagnosticsQuery health;
  health.limit = AppStatePlainFields::diagnosticsMaxRetainedEvents;
  health.minimum_level = DiagnosticsLevel::Warn;
  // Clamped at 0, as the unsigned difference would wrap if the clock read less than the window.
  health.since_millis = nowMillis > window ? nowMillis - window : 0;
  health.include_persisted = false;

  // Cancels before the new token replaces the old one; afterwards the earlier load could no longer
  // be reached.
  if (plain_.diagnosticsLoadTask) plain_.diagnosticsLoadTask->cancel();
  MainThreadTask task(scheduler_);
  plain_.diagnosticsLoadTask = task.token();
  task.nextTurn(this, [page, health, force, started](AppState& state, const CancelToken& token) {
    auto events = state.bridge_.queryDiagnostics(page);
    auto overview = state.bridge_.diagnosticsOverview();
    auto lag = state.bridge_.latestRuntimeLagMetrics();
    const auto healthEvents = state.bridge_.queryDiagnostics(health);
    // Tested after all the engine calls and before the first setter, so a cancelled load changes
    // none of the shown values.
    if (token.cancelled()) return;

    // Holds the retained list to its maximum even if the engine returns more than was asked for.
    if (events.size() > AppStatePlainFields::diagnosticsMaxRetainedEvents) {
      events.resize(AppStatePlainFields::diagnosticsMaxRetainedEvents);
    }
    state.setDiagnosticsEvents(events);
    // Counts one exact level, so an error is not also counted as a warning.
    const auto countOf = [&](DiagnosticsLevel level) {
      return static_cast<qint64>(std::count_if(healthEvents.begin(), healthEvents.end(),
                                               [&](const auto& e) { return e.level == level; }));
    };
    state.setDiagnosticsRecentWarningCount(countOf(DiagnosticsLevel::Warn));
    state.setDiagnosticsRecentErrorCount(countOf(DiagnosticsLevel::Error));
    state.setDiagnosticsOverview(overview);
    state.setRuntimeLagMetrics(lag);
    state.setLastDiagnosticsQueryDate(state.now());
    state.setDiagnosticsLoadError(std::nullopt);
    // A forced load also forces the journal read. Otherwise the journal has its own interval,
    // measured from the start of its last read to the moment this load was requested.
    if (force || secondsBetween(state.plain_.lastSessionLogAnalysisDate, started) >=
                     AppStatePlainFields::sessionLogAnalysisInterval) {
      state.startSessionLogRead(started);
    }
    state.flushSuppressedAnomalySummaryIfNeeded(false);
  });
}

void AppState::startSessionLogRead(Date started) {
  // One read at a time. Returning before the date is stamped means a request refused here does not
  // push back the next one.
  if (sessionLogRead_->running()) return;
  plain_.lastSessionLogAnalysisDate = started;
  // The journal can take seconds to read; the main thread gets the result.
  std::shared_ptr<SessionLogAnalyzer> keep = ownedSessionLogAnalyzer_;
  // keep holds a share of the owned analyzer for as long as the read lasts, so the analyzer
  // pointer stays valid even if this object goes first.
  sessionLogRead_->start(
      QString(), [analyzer = sessionLogAnalyzer_, keep] { return analyzer->analyzeCurrentProcess(kSessionLogMinutes); },
      [this](std::expected<SessionLogSummary, std::string> result) { applySessionLogRead(result); });
}

// Records the findings first and then updates what the window shows. After a failure the last good
// summary and its completion date stay in place beside the error.
void AppState::applySessionLogRead(const std::expected<SessionLogSummary, std::string>& result) {
  applySessionLogSummary(result);
  // An unreadable journal leaves the diagnostics loaded: the journal shows as unavailable.
  if (!result) {
    setSessionLogAnalysisError(result.error());
  } else {
    setSessionLogSummary(*result);
    setSessionLogAnalysisError(std::nullopt);
    setLastSessionLogAnalysisCompletedDate(now());
  }
}

// Turns the counts of one journal pass into diagnostics events. Each finding has its own
// threshold, so a single summary can record several events or none.
void AppState::applySessionLogSummary(const std::expected<SessionLogSummary, std::string>& result) {
  // A journal that stays unreadable is recorded once, not on every pass.
  if (!result) {
    // Compared by text, so a different error is recorded even without a success in between.
    if (plain_.lastSessionLogFailure == result.error()) return;
    plain_.lastSessionLogFailure = result.error();
    recordAppDiagnosticsEvent(DiagnosticsLevel::Warn, "session-log-analysis-failed",
                              "Failed to inspect the journal for the current app session.",
                              std::nullopt, {diagField("error", result.error())});
    return;
  }
  // A readable journal ends the run of failures; the same error is recorded again if it comes back
  // later.
  plain_.lastSessionLogFailure.reset();
  const SessionLogSummary& summary = *result;
  std::string fingerprint = summary.fingerprint();
  // An unchanged fingerprint means these findings were already judged, so a steady journal does
  // not add the same events on every pass.
  if (plain_.lastSessionLogFingerprint == fingerprint) return;
  plain_.lastSessionLogFingerprint = std::move(fingerprint);
  const std::string window = std::to_string(summary.windowMinutes);
  const auto count = [](std::int64_t value) { return diagField("count", std::to_string(value)); };
  const auto record = [&](DiagnosticsLevel level, const char* type, const char* message,
                          std::vector<DiagnosticsField> fields) {
    recordAppDiagnosticsEvent(level, type, message, std::nullopt, std::move(fields));
  };
  // The threshold is inclusive, like those below: 59 entries record nothing, 60 record a warning.
  if (summary.notificationLogEntries >= 60) {
    record(DiagnosticsLevel::Warn, "session-log-notification-churn",
           "Session logs show repeated notification scheduling chatter.",
           {diagField("window_minutes", window),
            diagField("notification_log_entries", std::to_string(summary.notificationLogEntries))});
  }
  if (summary.tccAccessRequests >= 5) {
    record(DiagnosticsLevel::Info, "session-log-tcc-churn",
           "The journal recorded repeated permission refusals in this session.",
           {count(summary.tccAccessRequests)});
  }
  if (summary.cursorUiEntries >= 120) {
    record(DiagnosticsLevel::Info, "session-log-cursor-noise",
           "The journal recorded heavy input-method noise in this session.",
           {count(summary.cursorUiEntries)});
  }
  if (summary.metalLoadFailures >= 1) {
    // A single input-method entry is enough to lower the failure from error to warning; the 120
    // above matters only to the noise event.
    if (summary.cursorUiEntries > 0) {
      record(DiagnosticsLevel::Warn, "session-log-metal-error",
             "The journal recorded a GPU driver load failure while input-method services were active.",
             {count(summary.metalLoadFailures)});
    } else {
      record(DiagnosticsLevel::Error, "session-log-metal-error",
             "The journal recorded a GPU driver load failure in this session.",
             {count(summary.metalLoadFailures)});
    }
  }
  if (summary.invalidDisplayIdentifierCount >= SessionLogSummary::invalidDisplayIdentifierWarningThreshold) {
    // The subsystem name follows the platform plugin in use, for example "qt.qpa.xcb" under X11.
    record(DiagnosticsLevel::Warn, "session-log-invalid-display-identifier",
           "The journal recorded repeated window-system invalid identifier errors.",
           {count(summary.invalidDisplayIdentifierCount), diagField("window_minutes", window),
            diagField("log_subsystem", "qt.qpa." + QGuiApplication::platformName().toStdString())});
  }
  if (summary.nonActiveWindowWarnings >= 1) {
    record(DiagnosticsLevel::Info, "session-log-window-noise",
           "The journal recorded non-active window ordering noise in this session.",
           {count(summary.nonActiveWindowWarnings)});
  }
}

// The engine is cleared first. If it reports an error, that is shown and returned and the values
// on display stay as they were, still in step with the engine.
OptionalText AppState::clearDiagnostics() {
  if (auto error = bridge_.clearDiagnostics()) {
    setLastError(*error);
    return error;
  }
  setDiagnosticsEvents({});
  setDiagnosticsRecentWarningCount(0);
  setDiagnosticsRecentErrorCount(0);
  // Read back from the engine rather than zeroed, so it shows what the engine holds after
  // clearing.
  setDiagnosticsOverview(bridge_.diagnosticsOverview());
  setDiagnosticsLoadError(std::nullopt);
  // Only the error is reset. The fingerprint of the last summary stays, so findings from an
  // unchanged journal do not come straight back after a clear.
  setSessionLogAnalysisError(std::nullopt);
  return std::nullopt;
}

}  // namespace halvern_ui
