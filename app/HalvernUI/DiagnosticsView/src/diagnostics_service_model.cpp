/*
 * Keeps ready-made rows and texts for the MCP, memory and payload sections, built from the
 * application state. Setting the state or the section key first renews the signal connections and
 * then rebuilds what the key selects. After that, the state's and the MCP controller's change
 * signals call the matching rebuild method directly. A rebuild computes its whole result into
 * locals, compares it with the stored one, and stores and signals only on a difference. Without a
 * state the same code runs on default metrics and empty reports.
 */
#include "halvern/ui/diagnostics/diagnostics_service_model.h"

#include <chrono>

#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/diagnostics/service_sections.h"
#include "halvern/ui/mcp/local_mcp_controller.h"
#include "halvern/ui/reports/self_memory_attribution_report.h"

namespace halvern_ui::diagnostics {

namespace {

constexpr std::uint32_t kCaptureTopRegions = 8;

QString svcText(const std::string& text) { return QString::fromStdString(text); }
QString svcText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// An unset date stays unset, while a date at or before the epoch becomes 0, since a negative count
// cast to unsigned would wrap to a huge number.
std::optional<std::uint64_t> millisOf(const OptionalLocalMcpDate& date) {
  if (!date) return std::nullopt;
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
  return millis > 0 ? static_cast<std::uint64_t>(millis) : 0;
}

McpServerInputs inputsOf(const LocalMcpController& controller) {
  return {.serverHealthy = controller.serverHealthy(),
          .lastStartError = controller.lastStartError(),
          .lastProbeDetail = controller.lastProbeDetail(),
          .lastStartAttemptMillis = millisOf(controller.lastStartAttemptDate()),
          .lastStartSucceededMillis = millisOf(controller.lastStartSucceededDate()),
          .restartCount = controller.restartCount(),
          .consecutiveProbeFailures = controller.consecutiveProbeFailures(),
          .socketPath = controller.socketPath(),
          .clientStatuses = controller.clientStatuses()};
}

template <std::size_t N>
QVariantList cardRows(const std::array<DiagnosticsCard, N>& cards) {
  QVariantList out;
  for (const auto& card : cards) {
    // Plain maps compare by value, which the rebuild methods rely on to detect a change. A card
    // without a status carries -1 where others carry a colour token's number.
    out.push_back(QVariantMap{{"title", svcText(card.title)},
                              {"value", svcText(card.value)},
                              {"subtitle", svcText(card.subtitle)},
                              {"valueColour", card.valueStatus ? static_cast<int>(statusColour(*card.valueStatus)) : -1}});
  }
  return out;
}

std::string_view areaName(SelfMemoryCaptureArea area) {
  switch (area) {
    case SelfMemoryCaptureArea::capturing: return "capturing";
    case SelfMemoryCaptureArea::failed: return "failed";
    case SelfMemoryCaptureArea::empty: return "empty";
    // Leaves the switch for the return below, which also serves a value outside the four cases.
    case SelfMemoryCaptureArea::captured: break;
  }
  return "captured";
}

}  // namespace

// Fills the properties before any state is set, so a view that binds early reads the texts for "no
// data".
DiagnosticsServiceModel::DiagnosticsServiceModel(QObject* parent) : QObject(parent) { refresh(); }

DiagnosticsServiceModel::~DiagnosticsServiceModel() = default;

QObject* DiagnosticsServiceModel::appStateObject() const { return state_.data(); }

// An object of another type casts to null and so clears the state. The connections move before the
// signal goes out, but the rows are rebuilt after it: a handler of appStateChanged still reads the
// old rows.
void DiagnosticsServiceModel::setAppStateObject(QObject* object) {
  auto* typed = qobject_cast<AppState*>(object);
  if (typed == state_.data()) return;
  state_ = typed;
  follow();
  Q_EMIT appStateChanged();
  refresh();
}

// Sections the new key leaves out keep their last rows and are no longer followed. They are
// rebuilt when a later key selects them again.
void DiagnosticsServiceModel::setSectionKey(const QString& key) {
  if (key == section_) return;
  section_ = key;
  follow();
  Q_EMIT sectionKeyChanged();
  refresh();
}

// An empty key selects all three sections. A key that matches none of the names asked for, such as
// "health", builds nothing and follows nothing.
bool DiagnosticsServiceModel::builds(QLatin1StringView section) const {
  return section_.isEmpty() || section_ == section;
}

void DiagnosticsServiceModel::follow() {
  // From no state or another one: every connection is made again.
  for (const auto& connection : connections_) disconnect(connection);
  // The old handles must go before new ones are made. A signal connected twice would run its
  // rebuild twice, and a section left out by a new key would go on being rebuilt.
  connections_.clear();
  if (!state_) return;
  // Stores the handle of each connection, so the next call can undo exactly these and leave
  // connections made elsewhere alone.
  const auto on = [this](const auto* sender, auto signal, void (DiagnosticsServiceModel::*rebuild)()) {
    connections_.push_back(connect(sender, signal, this, rebuild));
  };
  if (builds(QLatin1StringView("mcp"))) {
    // The memory section follows this signal as well: with an empty key, one change of the metrics
    // runs both rebuilds.
    on(state_.data(), &AppState::runtimeLagMetricsChanged, &DiagnosticsServiceModel::rebuildMcp);
    const LocalMcpController* controller = &state_->localMcpController();
    // The loop works because these signals share one signature. A signal with other parameters has
    // a different pointer type and needs its own call.
    for (const auto changed :
         {&LocalMcpController::clientStatusesChanged, &LocalMcpController::serverHealthyChanged,
          &LocalMcpController::lastStartAttemptDateChanged, &LocalMcpController::lastStartSucceededDateChanged,
          &LocalMcpController::lastStartErrorChanged, &LocalMcpController::lastProbeDetailChanged,
          &LocalMcpController::restartCountChanged, &LocalMcpController::consecutiveProbeFailuresChanged}) {
      on(controller, changed, &DiagnosticsServiceModel::rebuildMcp);
    }
  }
  if (builds(QLatin1StringView("memory"))) {
    for (const auto changed : {&AppState::runtimeLagMetricsChanged, &AppState::selfMemoryAttributionChanged,
                               &AppState::selfMemoryAttributionErrorChanged,
                               &AppState::selfMemoryAttributionIsLoadingChanged}) {
      on(state_.data(), changed, &DiagnosticsServiceModel::rebuildMemory);
    }
  }
  if (builds(QLatin1StringView("payloads"))) {
    for (const auto changed : {&AppState::historyUiDiagnosticsChanged, &AppState::timelinePayloadDiagnosticsChanged}) {
      on(state_.data(), changed, &DiagnosticsServiceModel::rebuildPayloads);
    }
  }
}

int DiagnosticsServiceModel::warningTextColour() { return static_cast<int>(ColourToken::orange); }
int DiagnosticsServiceModel::registeredColour() { return static_cast<int>(ColourToken::green); }

// Prefers the state's clock, so ages are measured on the same clock as the rest of the application
// state.
std::uint64_t DiagnosticsServiceModel::nowMillis() const {
  return halvern_platform::unix_millis(state_ ? state_->clock() : halvern_platform::system_clock());
}

void DiagnosticsServiceModel::captureSelfMemory() {
  // A request made while a capture is loading is dropped, not queued.
  if (state_ && !state_->selfMemoryAttributionIsLoading()) state_->loadSelfMemoryAttribution(true, kCaptureTopRegions);
}

void DiagnosticsServiceModel::refresh() {
  if (builds(QLatin1StringView("mcp"))) rebuildMcp();
  if (builds(QLatin1StringView("memory"))) rebuildMemory();
  if (builds(QLatin1StringView("payloads"))) rebuildPayloads();
}

void DiagnosticsServiceModel::rebuildMcp() {
  // Gives the reference below something to bind to that outlives the statement when there is no
  // state.
  static const RuntimeLagMetrics kNoMetrics{};
  const RuntimeLagMetrics& metrics = state_ ? state_->runtimeLagMetrics() : kNoMetrics;
  const McpServerInputs server = state_ ? inputsOf(state_->localMcpController()) : McpServerInputs{};
  // Read once, so the server and lifecycle cards are computed for the same moment.
  const std::uint64_t now = nowMillis();
  QVariantList serverCards = cardRows(diagnostics::mcpServerCards(server, metrics, now));
  QString startError = svcText(mcpShownStartError(server).value_or(std::string()));
  QVariantList clientRows;
  for (const auto& status : server.clientStatuses) {
    clientRows.push_back(QVariantMap{{"id", svcText(status.id)},
                                     {"displayName", svcText(status.displayName)},
                                     {"stateLabel", svcText(clientStateLabel(status.state))},
                                     {"registered", status.state == LocalMcpClientRegistrationState::Registered},
                                     {"detail", svcText(status.detail)}});
  }
  QVariantList lifecycleCards = cardRows(diagnostics::mcpLifecycleCards(metrics, now));
  QString guidance = svcText(mcpLifecycleGuidance(metrics));
  // The views make their rows anew on a change: only a different text counts.
  if (serverCards == mcpServerCards_ && startError == mcpStartError_ && clientRows == mcpClientRows_ &&
      lifecycleCards == mcpLifecycleCards_ && guidance == mcpGuidance_) {
    return;
  }
  mcpServerCards_ = std::move(serverCards);
  mcpStartError_ = std::move(startError);
  mcpClientRows_ = std::move(clientRows);
  mcpLifecycleCards_ = std::move(lifecycleCards);
  mcpGuidance_ = std::move(guidance);
  // Sent after all five values are stored, so a handler never reads a mix of old and new ones.
  Q_EMIT mcpChanged();
}

void DiagnosticsServiceModel::rebuildMemory() {
  static const RuntimeLagMetrics kNoMetrics{};
  static const OptionalSelfMemoryReport kNoReport;
  static const std::optional<std::string> kNoError;
  const RuntimeLagMetrics& metrics = state_ ? state_->runtimeLagMetrics() : kNoMetrics;
  const OptionalSelfMemoryReport& report = state_ ? state_->selfMemoryAttribution() : kNoReport;
  const std::optional<std::string>& error = state_ ? state_->selfMemoryAttributionError() : kNoError;
  const bool loading = state_ && state_->selfMemoryAttributionIsLoading();
  QVariantList cards = cardRows(diagnostics::selfMemoryCards(report, metrics, nowMillis()));
  QString area = svcText(areaName(selfMemoryCaptureArea(loading, error, report)));
  // The same condition as in captureSelfMemory: capturing is offered exactly when a call would not
  // be dropped. Change both together.
  const bool enabled = state_ && !loading;
  // Built independently of the report, so an error can stand beside the regions and note of a
  // report that is still held.
  QString errorText = svcText(error.value_or(std::string()));
  QString note = report ? svcText(report->note) : QString();
  QVariantList regions;
  // Without a report the region list, the note and the caveats are empty, which also clears what
  // an earlier report left.
  if (report) {
    for (const auto& row : selfMemoryRegionRows(*report)) {
      regions.push_back(QVariantMap{{"regionType", svcText(row.regionType)}, {"resident", svcText(row.residentText)}});
    }
  }
  QString caveats = report ? svcText(selfMemoryCaveatsLine(*report)) : QString();
  if (cards == selfMemoryCards_ && area == captureArea_ && enabled == captureEnabled_ && errorText == selfMemoryError_ &&
      note == selfMemoryNote_ && regions == selfMemoryRegions_ && caveats == selfMemoryCaveats_) {
    return;
  }
  selfMemoryCards_ = std::move(cards);
  captureArea_ = std::move(area);
  captureEnabled_ = enabled;
  selfMemoryError_ = std::move(errorText);
  selfMemoryNote_ = std::move(note);
  selfMemoryRegions_ = std::move(regions);
  selfMemoryCaveats_ = std::move(caveats);
  Q_EMIT memoryChanged();
}

// Takes no time, so calling it again on unchanged diagnostics gives the same cards and sends no
// signal. The guidance depends on the timeline alone, the cards on history and timeline.
void DiagnosticsServiceModel::rebuildPayloads() {
  const auto history = state_ ? state_->historyUiDiagnostics() : HistoryUiDiagnosticsSummary::empty();
  const auto timeline = state_ ? state_->timelinePayloadDiagnostics() : TimelinePayloadDiagnosticsSummary::empty();
  QVariantList cards = cardRows(diagnostics::uiPayloadCards(history, timeline));
  QString guidance = svcText(diagnostics::uiPayloadGuidance(timeline));
  if (cards == uiPayloadCards_ && guidance == uiPayloadGuidance_) return;
  uiPayloadCards_ = std::move(cards);
  uiPayloadGuidance_ = std::move(guidance);
  Q_EMIT payloadsChanged();
}

}  // namespace halvern_ui::diagnostics
