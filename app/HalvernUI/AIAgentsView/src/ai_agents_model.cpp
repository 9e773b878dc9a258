// The AI tab's view model: one derivation per change of what it reads.
#include "halvern/ui/aiagents/ai_agents_model.h"

#include <QVariantMap>

#include <utility>

#include "halvern/platform/clock.h"
#include "halvern/ui/agents/agent_text.h"
#include "halvern/ui/aiagents/agent_cards.h"
#include "halvern/ui/appstate/app_state.h"

namespace halvern_ui::agents {

namespace {

QString q(std::string_view text) { return qText(text); }

// Non-finite samples pass through unchanged; agents::trendPath is where they are dropped, when the
// points are made.
QVariantList samples(const std::vector<double>& series) {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(series.size()));
  for (const double s : series) out.push_back(s);
  return out;
}

// The colour crosses as its integer value, as the other tones below do, so renumbering the colour
// enum changes what a reader of "tone" gets.
QVariantList tinted(const std::vector<RuntimeGroupTexts::Tinted>& list) {
  QVariantList out;
  for (const auto& item : list) out.push_back(QVariantMap{{"label", q(item.label)}, {"tone", static_cast<int>(item.colour)}});
  return out;
}

// The kind is read as Latin-1, so a literal with characters outside that set would come out
// garbled. The section is left empty for the rows made here.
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

// The workspace travels as a flag and a string: an absent one becomes an empty string, and the
// text alone could not tell it from a workspace that is present but empty.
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

// Wording and filtering are already done by runtimeGroupTexts: a group with no approvals has no
// approval badge there, and so no entry in "badges" here.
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

// A template, so that the shown slice of data badges and the stored pill lists share one loop; it
// needs only elements that bind to a const DataBadge&.
template <typename List>
QVariantList badgeList(const List& list) {
  QVariantList out;
  for (const DataBadge& badge : list) {
    out.push_back(QVariantMap{{"label", q(badge.label)}, {"tone", static_cast<int>(badge.colour)}});
  }
  return out;
}

// Absent text becomes a null QString, which compares equal to an empty one. A caller that must
// tell them apart sends a has flag beside it.
QString optionalText(const std::optional<std::string>& text) { return text ? q(*text) : QString(); }

// Flattens one card into nested variants: its lists become lists of small maps, and an absent part
// becomes an empty string, an empty list or tone 0 beside a false flag. recentChange has no flag,
// so there an empty string stands for no change.
QVariantMap cardData(const AgentCardModel& card) {
  QVariantList budget;
  for (const auto& metric : card.budget) {
    budget.push_back(QVariantMap{{"title", q(metric.title)}, {"value", q(metric.value)}, {"warning", metric.warning}});
  }
  QVariantList trends;
  for (const auto& metric : card.trends) {
    trends.push_back(QVariantMap{{"title", q(metric.title)},
                                 {"value", q(metric.value)},
                                 {"samples", samples(metric.samples)},
                                 {"tone", static_cast<int>(metric.colour)}});
  }
  QVariantList advice;
  for (const auto& line : card.recommendations) {
    advice.push_back(QVariantMap{{"title", q(line.title)}, {"detail", q(line.detail)}});
  }
  // Both names refer to optionals, so each use below has to test them before dereferencing.
  const auto& tarnel = card.tarnel;
  const auto& run = card.latestRun;
  return {
      {"name", q(card.name)},
      {"hasProvider", card.provider.has_value()},
      {"provider", optionalText(card.provider)},
      {"hasProject", card.project.has_value()},
      {"project", optionalText(card.project)},
      {"dataBadges", badgeList(card.shownDataBadges())},
      {"resourcePills", badgeList(card.resourcePills)},
      {"hasCost", card.costPills.has_value()},
      {"costPills", card.costPills ? badgeList(*card.costPills) : QVariantList()},
      {"hasTarnel", tarnel.has_value()},
      {"tarnelBadges", tarnel ? badgeList(tarnel->badges) : QVariantList()},
      {"tarnelDetail", tarnel ? optionalText(tarnel->detail) : QString()},
      {"tarnelBuild", tarnel ? optionalText(tarnel->buildTimestamp) : QString()},
      {"tarnelNotes", tarnel ? optionalText(tarnel->notes) : QString()},
      {"budget", budget},
      {"trends", trends},
      {"recentChange", optionalText(card.recentChange)},
      {"recommendations", advice},
      {"hasLatestRun", run.has_value()},
      {"runSymbol", run ? q(run->symbol) : QString()},
      {"runTone", run ? static_cast<int>(run->colour) : 0},
      {"runLabel", run ? q(run->label) : QString()},
      {"runTime", run ? q(run->time) : QString()},
  };
}

// Approvals and delegations share this shape. A tone of 0 is a mere filler when hasSession or
// hasCount is false, so a reader must check the flag before using the tone.
MonitorRow attentionRow(const AttentionCard& card) {
  return row("attention", card.entityId,
             {{"name", q(card.name)},
              {"hasSession", card.sessionBadge.has_value()},
              {"sessionBadge", card.sessionBadge ? q(card.sessionBadge->label) : QString()},
              {"sessionTone", card.sessionBadge ? static_cast<int>(card.sessionBadge->colour) : 0},
              {"hasCount", card.countBadge.has_value()},
              {"countBadge", card.countBadge ? q(card.countBadge->label) : QString()},
              {"countTone", card.countBadge ? static_cast<int>(card.countBadge->colour) : 0},
              {"hasWorkspace", card.workspace.has_value()},
              {"workspace", optionalText(card.workspace)},
              {"detail", q(card.detail)},
              {"footnote", q(card.footnote)}});
}

// Serves recent changes and recent activity alike. A change carries a detail even when it is
// empty, while an activity event with an empty detail has none, so hasDetail can be true beside an
// empty string.
MonitorRow eventRow(const EventRow& event) {
  return row("event", event.id,
             {{"title", q(event.title)},
              {"hasDetail", event.detail.has_value()},
              {"detail", optionalText(event.detail)},
              {"time", q(event.time)},
              {"tone", static_cast<int>(event.colour)}});
}

}  // namespace

// Deriving at once, before there is a state, fills the chips and lists from an empty snapshot, so
// a reader never meets an unfilled model.
AiAgentsModel::AiAgentsModel(QObject* parent) : QObject(parent) { rederive(); }

QObject* AiAgentsModel::appStateObject() const { return state_.data(); }

// The cast yields null for null and for an object of another type, so either one detaches the
// model. Setting the current state again returns early and causes no signal and no second
// derivation.
void AiAgentsModel::setAppStateObject(QObject* object) {
  auto* typed = qobject_cast<AppState*>(object);
  if (typed == state_.data()) return;
  // Without this the previous state, if it lives on, would keep triggering derivations of the new
  // one.
  if (state_) disconnect(state_, nullptr, this, nullptr);
  state_ = typed;
  if (state_) {
    // Snapshot changes go through the gate; when pass() returns false nothing is derived here, and
    // catching up is left to the rederive callback that setResting gives the gate.
    connect(state_, &AppState::snapshotChanged, this, [this] {
      if (gate_.pass()) rederive();
    });
    // History changes bypass the gate, so they rederive even while the model is resting.
    connect(state_, &AppState::historySnapshotsChanged, this, &AiAgentsModel::rederive);
    connect(state_, &AppState::historyIsLoadingChanged, this, &AiAgentsModel::rederive);
  }
  // This goes out before the derivation, so a handler that reads derived values here still sees
  // the previous state's; derivedChanged marks the new ones.
  Q_EMIT appStateChanged();
  rederive();
  // Replays a shown() that came before the state did. The exchange clears the flag, so one early
  // call leads to one replay.
  if (state_ && std::exchange(shownWithoutState_, false)) shown();
}

// Uses the state's clock when there is one, so row ages follow the same time source as the state.
std::uint64_t AiAgentsModel::nowMillis() const {
  return halvern_platform::unix_millis(state_ ? state_->clock() : halvern_platform::system_clock());
}

// Reads the flag that rederive() copied, not the live state, so the text agrees with the rest of
// the last derivation.
QString AiAgentsModel::trendsInfoText() const { return q(agents::trendsInfoText(historyIsLoading_)); }

// Asks for history when the tab appears. Without a state the request is only remembered, and
// setAppStateObject repeats it.
void AiAgentsModel::shown() {
  if (!state_) {
    shownWithoutState_ = true;
    return;
  }
  // The loading test keeps a second showing from starting another load while one runs. A load that
  // ended with no snapshots is tried again at the next showing.
  if (state_->historySnapshots().empty() && !state_->historyIsLoading()) state_->loadHistory(true);
}

// Fills the per-section lists from derived_, so rederive() must have assigned that first.
void AiAgentsModel::applySectionRows() {
  const auto host = state_ ? state_->snapshot().host : halvern_bindings::HostSnapshot{};
  // Read once, so that all rows of this pass measure their age from the same moment.
  const std::uint64_t now = nowMillis();
  std::vector<MonitorRow> cards;
  for (const auto& entity : derived_.sortedAiAgents) {
    cards.push_back(row("card", entity.entity_id, cardData(agentCard(entity, host, now))));
  }
  cards_.apply(std::move(cards), false);
  std::vector<MonitorRow> approvals;
  for (const auto& item : derived_.approvalQueue) approvals.push_back(attentionRow(approvalCard(item)));
  approvals_.apply(std::move(approvals), false);
  std::vector<MonitorRow> delegations;
  for (const auto& item : derived_.delegationItems) delegations.push_back(attentionRow(delegationCard(item)));
  delegations_.apply(std::move(delegations), false);
  std::vector<MonitorRow> costs;
  for (const auto& repo : derived_.sortedRepoSummaries) {
    const auto texts = projectCostRow(repo);
    costs.push_back(row("repo", texts.repoPath,
                        {{"name", q(texts.name)},
                         {"hasProviders", texts.providers.has_value()},
                         {"providers", optionalText(texts.providers)},
                         {"runsText", q(texts.runsText)},
                         {"tokensText", q(texts.tokensText)},
                         {"hasCost", texts.costText.has_value()},
                         {"costText", optionalText(texts.costText)}}));
  }
  projectCosts_.apply(std::move(costs), false);
  std::vector<MonitorRow> changes;
  for (const auto& narrative : derived_.narratives) changes.push_back(eventRow(recentChangeRow(narrative, now)));
  recentChanges_.apply(std::move(changes), false);
  std::vector<MonitorRow> activity;
  for (const auto& event : derived_.aiTimelineEvents) activity.push_back(eventRow(recentActivityRow(event, now)));
  recentActivity_.apply(std::move(activity), false);
}

void AiAgentsModel::setResting(bool resting) {
  gate_.setResting(resting, [this] { Q_EMIT restingChanged(); }, [this] { rederive(); });
}

// Rebuilds everything the view reads, in order: the derived data and history flag, then the chips,
// the lists and the section rows, which depend on them.
void AiAgentsModel::rederive() {
  if (state_) {
    derived_ = deriveAiAgents(state_->snapshot(), state_->historySnapshots());
    historyIsLoading_ = state_->historyIsLoading();
  } else {
    // No state takes the same path with empty input, so rows of a state that was removed do not
    // linger.
    derived_ = deriveAiAgents(halvern_bindings::SystemSnapshot{}, {});
    historyIsLoading_ = false;
  }
  // The loop below appends, so skipping this would add a second set of chips at each derivation.
  chips_.clear();
  // Hidden chips stay in the list with "shown" false, so a chip's position does not depend on the
  // values.
  for (const auto& chip : summaryChips(derived_, state_ ? state_->snapshot().host : halvern_bindings::HostSnapshot{})) {
    chips_.push_back(QVariantMap{{"label", q(chip.label)},
                                 {"symbol", q(chip.symbol)},
                                 {"tone", static_cast<int>(chip.colour)},
                                 {"shown", chip.shown}});
  }
  leaders_.apply(leaderRows(derived_.burdenLeaders), false);
  trends_.apply(trendRows(derived_.historicalGroupTrends), false);
  groups_.apply(groupRows(derived_.runtimeGroups), false);
  applySectionRows();
  // Emitted last, so a listener finds chips and lists from the same derivation.
  Q_EMIT derivedChanged();
}

}  // namespace halvern_ui::agents
