// The AI tab's view model: one derivation per change of what it reads.
#include "halvern/ui/aiagents/ai_agents_model.h"

#include <QVariantMap>

#include <utility>

#include "halvern/platform/clock.h"
#include "halvern/ui/agents/agent_text.h"
#include "halvern/ui/appstate/app_state.h"

namespace halvern_ui::agents {

namespace {

QString q(std::string_view text) { return qText(text); }

QVariantList samples(const std::vector<double>& series) {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(series.size()));
  for (const double s : series) out.push_back(s);
  return out;
}

QVariantList tinted(const std::vector<RuntimeGroupTexts::Tinted>& list) {
  QVariantList out;
  for (const auto& item : list) out.push_back(QVariantMap{{"label", q(item.label)}, {"tone", static_cast<int>(item.colour)}});
  return out;
}

MonitorRow row(const char* kind, const std::string& id, QVariantMap data) {
  return MonitorRow{.kind = QString::fromLatin1(kind), .id = q(id), .section = {}, .data = std::move(data)};
}

std::vector<MonitorRow> leaderRows(const std::vector<BurdenLeader>& leaders) {
  std::vector<MonitorRow> out;
  for (const auto& leader : leaders) {
    out.push_back(row("leader", leader.id,
                      {{"title", q(leader.title)},
                       {"entityName", q(leader.entityName)},
                       {"valueLabel", q(leader.valueLabel)},
                       {"tone", static_cast<int>(leader.colour)},
                       {"trend", samples(leader.trend)}}));
  }
  return out;
}

std::vector<MonitorRow> trendRows(const std::vector<HistoricalGroupTrend>& trends) {
  std::vector<MonitorRow> out;
  for (const auto& trend : trends) {
    const auto texts = groupTrendTexts(trend);
    out.push_back(row("trend", trend.id,
                      {{"provider", q(trend.provider)},
                       {"cpuText", q(texts.cpuText)},
                       {"hasWorkspace", texts.workspace.has_value()},
                       {"workspace", q(texts.workspace.value_or(std::string()))},
                       {"memoryText", q(texts.memoryText)},
                       {"cpuSamples", samples(trend.cpuSamples)},
                       {"memorySamples", samples(trend.memorySamples)}}));
  }
  return out;
}

std::vector<MonitorRow> groupRows(const std::vector<RuntimeGroup>& groups) {
  std::vector<MonitorRow> out;
  for (const auto& group : groups) {
    const auto texts = runtimeGroupTexts(group);
    out.push_back(row("group", group.id(),
                      {{"provider", q(group.provider)},
                       {"hasWorkspace", texts.workspace.has_value()},
                       {"workspace", q(texts.workspace.value_or(std::string()))},
                       {"countText", q(texts.countText)},
                       {"pills", tinted(texts.pills)},
                       {"badges", tinted(texts.badges)}}));
  }
  return out;
}

}  // namespace

AiAgentsModel::AiAgentsModel(QObject* parent) : QObject(parent) { rederive(); }

QObject* AiAgentsModel::appStateObject() const { return state_.data(); }

void AiAgentsModel::setAppStateObject(QObject* object) {
  auto* typed = qobject_cast<AppState*>(object);
  if (typed == state_.data()) return;
  if (state_) disconnect(state_, nullptr, this, nullptr);
  state_ = typed;
  if (state_) {
    connect(state_, &AppState::snapshotChanged, this, &AiAgentsModel::rederive);
    connect(state_, &AppState::historySnapshotsChanged, this, &AiAgentsModel::rederive);
    connect(state_, &AppState::historyIsLoadingChanged, this, &AiAgentsModel::rederive);
  }
  Q_EMIT appStateChanged();
  rederive();
  if (state_ && std::exchange(shownWithoutState_, false)) shown();
}

std::uint64_t AiAgentsModel::nowMillis() const {
  return halvern_platform::unix_millis(state_ ? state_->clock() : halvern_platform::system_clock());
}

QString AiAgentsModel::trendsInfoText() const { return q(agents::trendsInfoText(historyIsLoading_)); }

void AiAgentsModel::shown() {
  if (!state_) {
    shownWithoutState_ = true;
    return;
  }
  if (state_->historySnapshots().empty() && !state_->historyIsLoading()) state_->loadHistory(true);
}

void AiAgentsModel::rederive() {
  if (state_) {
    derived_ = deriveAiAgents(state_->snapshot(), state_->historySnapshots());
    historyIsLoading_ = state_->historyIsLoading();
  } else {
    derived_ = deriveAiAgents(halvern_bindings::SystemSnapshot{}, {});
    historyIsLoading_ = false;
  }
  chips_.clear();
  for (const auto& chip : summaryChips(derived_, state_ ? state_->snapshot().host : halvern_bindings::HostSnapshot{})) {
    chips_.push_back(QVariantMap{{"label", q(chip.label)},
                                 {"symbol", q(chip.symbol)},
                                 {"tone", static_cast<int>(chip.colour)},
                                 {"shown", chip.shown}});
  }
  leaders_.apply(leaderRows(derived_.burdenLeaders), false);
  trends_.apply(trendRows(derived_.historicalGroupTrends), false);
  groups_.apply(groupRows(derived_.runtimeGroups), false);
  Q_EMIT derivedChanged();
}

}  // namespace halvern_ui::agents
