/*
 * Keeps Qt-readable copies of the health cards, persistence rows and operator recommendations in
 * step with the app state. Setting a state connects its change signals to refresh, which queues a
 * single rebuild on the event loop. The rebuild makes complete new lists, compares them with the
 * stored ones and announces a change only if something differs. The constructor and a change of
 * state call rebuild directly, so they do not wait for the event loop.
 */
#include "halvern/ui/diagnostics/health_section_model.h"

#include <QVariantMap>

#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/diagnostics/diagnostics_formatters.h"
#include "halvern/ui/diagnostics/health_section.h"
#include "halvern/ui/operatorinsights/operator_insights.h"

namespace halvern_ui::diagnostics {
namespace {

QString healthText(const std::string& text) { return QString::fromStdString(text); }

// A card without a status is passed on as -1.
int healthTokenOf(const std::optional<Status>& status) {
  return status ? static_cast<int>(statusColour(*status)) : -1;
}

QVariantList healthCardsOf(const std::vector<HealthCard>& cards) {
  QVariantList out;
  for (const auto& card : cards) {
    out.push_back(QVariantMap{{"title", healthText(card.title)},
                              {"value", healthText(card.value)},
                              {"subtitle", healthText(card.subtitle)},
                              {"colour", healthTokenOf(card.colour)}});
  }
  return out;
}

}  // namespace

HealthSectionModel::HealthSectionModel(QObject* parent) : QObject(parent) { rebuild(); }

QObject* HealthSectionModel::appStateObject() const { return state_.data(); }

int HealthSectionModel::orangeColour() { return static_cast<int>(ColourToken::orange); }

void HealthSectionModel::setAppStateObject(QObject* object) {
  auto* typed = qobject_cast<AppState*>(object);
  // A null or an object of another type casts to null and so clears the state. Setting the same
  // state again returns here, which avoids connecting its signals twice.
  if (typed == state_.data()) return;
  // This must happen before the pointer is replaced, or the old state would go on triggering
  // refreshes.
  if (state_) disconnect(state_, nullptr, this, nullptr);
  state_ = typed;
  if (state_) {
    // A property that healthInputsOf starts to read needs its signal here too, or the cards stay
    // old until another signal arrives.
    for (auto signal : {&AppState::snapshotChanged, &AppState::historySnapshotsChanged,
                        &AppState::historyRangeSummaryChanged, &AppState::historyStoreSummaryChanged,
                        &AppState::historyMaintenanceReportChanged, &AppState::historyLastLoadDurationMillisChanged,
                        &AppState::diagnosticsEventsChanged, &AppState::diagnosticsRecentWarningCountChanged,
                        &AppState::sessionLogSummaryChanged, &AppState::sessionLogAnalysisErrorChanged,
                        &AppState::lastDiagnosticsQueryDateChanged,
                        &AppState::lastSessionLogAnalysisCompletedDateChanged, &AppState::runtimeLagMetricsChanged,
                        &AppState::diagnosticsOverviewChanged, &AppState::telemetryEnabledChanged,
                        &AppState::telemetryEndpointChanged, &AppState::telemetryVerificationStatusChanged,
                        &AppState::notificationAuthorizationStatusChanged}) {
      connect(state_, signal, this, &HealthSectionModel::refresh);
    }
  }
  Q_EMIT appStateChanged();
  rebuild();
}

void HealthSectionModel::refresh() {
  // One engine tick changes several of the properties read: they rebuild once, after it.
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  // Passing this object as context drops the queued call if the model is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the rebuild, so that a change arriving during it can queue another.
        rebuildQueued_ = false;
        rebuild();
      },
      Qt::QueuedConnection);
}

void HealthSectionModel::rebuild() {
  if (!state_) {
    // The session cards are never empty once a state has been read, so they tell whether there was
    // anything to clear.
    const bool had = !sessionCards_.isEmpty();
    sessionCards_ = overviewCards_ = persistenceRows_ = recommendations_ = {};
    persistenceError_.clear();
    if (had) Q_EMIT changed();
    return;
  }
  // The clock is read once here, so all cards and rows built from these inputs share one time.
  const HealthInputs in = healthInputsOf(*state_, halvern_platform::unix_millis(state_->clock()));
  QVariantList session = healthCardsOf(diagnostics::sessionHealthCards(in));
  QVariantList overview = healthCardsOf(diagnostics::overviewCards(in));
  QVariantList rows;
  for (const auto& row : diagnostics::persistenceRows(in)) rows.push_back(QVariantMap{{"label", healthText(row.label)}, {"value", healthText(row.value)}});
  QVariantList recommended;
  for (const auto& r : buildOperatorRecommendations(state_->snapshot(), in.overview, in.historySummary, in.lag,
                                                    state_->clock())) {
    recommended.push_back(QVariantMap{{"id", healthText(r.id)},
                                      {"title", healthText(r.title)},
                                      {"detail", healthText(r.detail)},
                                      {"action", healthText(r.action)},
                                      {"severityLabel", healthText(std::string(severityLabel(r.severity)))},
                                      {"severityColour", static_cast<int>(statusColour(severityStatus(r.severity)))}});
  }
  // No persistence error becomes an empty string.
  QString error = healthText(in.overview.persistence_error.value_or(""));
  // Redraw only on a change: the cards' ages move once a second at most.
  if (session == sessionCards_ && overview == overviewCards_ && rows == persistenceRows_ &&
      recommended == recommendations_ && error == persistenceError_) {
    return;
  }
  // All five values are stored before the signal goes out, so a listener never sees old and new
  // ones mixed.
  sessionCards_ = std::move(session);
  overviewCards_ = std::move(overview);
  persistenceRows_ = std::move(rows);
  recommendations_ = std::move(recommended);
  persistenceError_ = std::move(error);
  Q_EMIT changed();
}

}  // namespace halvern_ui::diagnostics
