// The AI tab's card and row texts.
#include "halvern/ui/aiagents/agent_cards.h"

#include <algorithm>

#include "halvern/ui/agents/agent_presentation.h"
#include "halvern/ui/agents/agent_text.h"
#include "halvern/ui/aiagents/ai_agents_derived.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui::agents {

namespace {

using halvern_bindings::EntitySnapshot;
using halvern_bindings::HostSnapshot;

// Applies only in shownDataBadges(); the card keeps the whole list. An entity that earns all six
// badges shows the first four, so "Delegating" and "Recent error" drop out.
constexpr std::size_t kShownDataBadges = 4;
constexpr std::size_t kShownRecommendations = 2;
constexpr std::size_t kJoinedNotes = 2;
// Percent of the host's figure, inclusive: exactly 40 already warns.
constexpr double kBudgetWarningShare = 40;

ColourToken status(Status s) {
  return statusColour(s);
}
ColourToken tone(Tone t) {
  return toneColour(t);
}

// Treats an empty text like an absent one, so no badge ends up with a bare prefix such as "v" or
// "#".
bool present(const std::optional<std::string>& text) {
  return text.has_value() && !text->empty();
}

// Only exactly one is singular: "0 runs", "1 run", "2 runs".
std::string runs(std::uint64_t count) {
  std::string out = std::to_string(count) + " run";
  if (count != 1) out += "s";
  return out;
}

std::string bytes(std::uint64_t count) {
  return MonitorByteFormatters::binary().format(count);
}

std::string capitalized(std::string_view text) {
  return capitalizeWords(qText(text)).toStdString();
}

// Energy, CPU and memory are there for every entity, even at zero; GPU and wakeups appear only
// above 0, which also leaves out NaN. The two percentages differ on purpose in their texts: a GPU
// estimate of 12.9 is truncated to "12%", a CPU of 12.9 is rounded to "13%".
std::vector<DataBadge> resourcePills(const EntitySnapshot& entity) {
  const auto& m = entity.metrics;
  std::vector<DataBadge> out;
  // The whole-number part: an estimate too large for a number (or infinite) reads "—".
  if (m.estimated_gpu_percent > 0)
    out.push_back({"GPU " + wholePercentText(m.estimated_gpu_percent), tone(Tone::gpu)});
  out.push_back({agentFormatEnergy(m.energy_nj_per_s), tone(Tone::energy)});
  out.push_back({"CPU " + roundedPercentText(m.cpu_percent), tone(Tone::cpu)});
  out.push_back({bytes(m.memory_resident_bytes), tone(Tone::memory)});
  if (m.wakeups_per_second > 0)
    out.push_back({formatFixed(m.wakeups_per_second, 0) + " wake/s", status(Status::warning)});
  return out;
}

// A figure of zero gets no pill, so the list can be empty even for an entity that has a cost
// summary.
std::vector<DataBadge> costPills(const halvern_bindings::AgentCostSummary& cost) {
  std::vector<DataBadge> out;
  if (cost.cost_usd > 0)
    out.push_back({"$" + formatFixed(cost.cost_usd, 2), status(Status::success)});
  if (cost.total_input_tokens != 0)
    out.push_back({"In " + formatTokens(cost.total_input_tokens), status(Status::ready)});
  if (cost.total_output_tokens != 0) {
    out.push_back({"Out " + formatTokens(cost.total_output_tokens), status(Status::ready)});
  }
  if (cost.total_runs != 0) out.push_back({runs(cost.total_runs), status(Status::ready)});
  if (cost.session_energy_nj != 0)
    out.push_back({formatSessionEnergy(cost.session_energy_nj), status(Status::warning)});
  return out;
}

// The badges keep this fixed order: status, session, the states read from the entity's own badges,
// then version, channel and build. Detail, build timestamp and notes stay unset when their source
// is empty.
TarnelInsights tarnelInsights(const TarnelSessionInfo& info, const EntitySnapshot& entity) {
  TarnelInsights out;
  auto& badges = out.badges;
  if (present(info.status)) {
    // Works on a copy: the label shows spaces for hyphens, while statusTone below still gets the
    // raw, hyphenated status.
    std::string words = *info.status;
    std::ranges::replace(words, '-', ' ');
    badges.push_back({capitalized(words), status(statusTone(*info.status))});
  }
  if (present(info.sessionId))
    badges.push_back({"Session " + shortSessionId(*info.sessionId), status(Status::ready)});
  if (hasBadge(entity, "cto-active")) badges.push_back({"CTO active", status(Status::ready)});
  if (hasBadge(entity, "at-prompt")) badges.push_back({"At prompt", status(Status::success)});
  if (hasBadge(entity, "shell-loading"))
    badges.push_back({"Shell loading", status(Status::warning)});
  if (present(info.appVersion)) badges.push_back({"v" + *info.appVersion, tone(Tone::memory)});
  if (present(info.buildChannel))
    badges.push_back({capitalized(*info.buildChannel), status(Status::ready)});
  if (present(info.buildSha))
    badges.push_back({"#" + graphemePrefix(*info.buildSha, 7), status(Status::warning)});
  if (!info.detail.empty()) out.detail = info.detail;
  if (present(info.buildTimestamp))
    out.buildTimestamp = "Observed Tarnel build: " + *info.buildTimestamp;
  const auto& notes = entity.attribution_notes;
  // The check makes notes[0] valid; the loop bound then takes a second note only if there is one,
  // and later notes are left out.
  if (!notes.empty()) {
    std::string joined = notes[0];
    for (std::size_t i = 1; i < std::min(notes.size(), kJoinedNotes); ++i) joined += " " + notes[i];
    out.notes = std::move(joined);
  }
  return out;
}

// The entity's figure as a share of the host's; none (0) without a positive host figure.
double share(double part, double whole) {
  // The comparison also turns a NaN host figure into 0 and keeps the division away from zero. The
  // result isn't capped: a part of 30 in a whole of 20 gives 150.
  return whole > 0 ? part / whole * 100.0 : 0;
}

BudgetMetric budgetMetric(std::string title, double value) {
  return {std::move(title), value, value > 0 ? roundedPercentText(value) : std::string("\u2014"),
          value >= kBudgetWarningShare};
}

// CPU and memory rows are always present so the budget has a stable start; the GPU and wakeups
// rows need a figure of the entity's own. If that exists but the host's is 0, the row still
// appears, with a dash.
std::vector<BudgetMetric> hostBudget(const EntitySnapshot& entity, const HostSnapshot& host) {
  const auto& m = entity.metrics;
  std::vector<BudgetMetric> out;
  out.push_back(budgetMetric("Host CPU", share(m.cpu_percent, host.cpu_percent)));
  // Both counts are converted before dividing, since integer division would cut nearly every share
  // to 0. For example, 1 GiB resident with 4 GiB used on the host gives 25.
  out.push_back(budgetMetric("Host mem", host.memory_used_bytes == 0
                                             ? 0
                                             : static_cast<double>(m.memory_resident_bytes) /
                                                   static_cast<double>(host.memory_used_bytes) *
                                                   100.0));
  if (m.estimated_gpu_percent > 0) {
    out.push_back(budgetMetric("Host GPU", share(m.estimated_gpu_percent, host.gpu_percent)));
  }
  if (m.wakeups_per_second > 0) {
    out.push_back(budgetMetric("Wakeups", share(m.wakeups_per_second, host.wakeups_per_second)));
  }
  return out;
}

// Brings series of different number types to the double samples that TrendMetric holds. Integers
// above 2^53 may lose their lowest digits, which doesn't matter for a sparkline.
template <typename Series>
std::vector<double> widened(const Series& series) {
  std::vector<double> out;
  out.reserve(series.size());
  for (const auto value : series) out.push_back(static_cast<double>(value));
  return out;
}

// The text comes from the current metrics and the samples from the entity's recorded trend, so the
// last sample need not equal the text. All three metrics are returned even when their series are
// empty.
std::vector<TrendMetric> trendMetrics(const EntitySnapshot& entity) {
  const auto& m = entity.metrics;
  return {
      {"CPU", roundedPercentText(m.cpu_percent), widened(entity.trend.cpu_percent),
       tone(Tone::cpu)},
      {"Memory", bytes(m.memory_resident_bytes), widened(entity.trend.memory_resident_bytes),
       tone(Tone::memory)},
      {"Wakeups", formatFixed(m.wakeups_per_second, 0) + "/s",
       widened(entity.trend.wakeups_per_second), status(Status::warning)},
  };
}

// One scan by timestamp, so the markers may come in any order. The pointer refers into the
// entity's own list and is used only within this call.
std::optional<RunMarkerLine> latestRun(const EntitySnapshot& entity, std::uint64_t nowMillis) {
  const halvern_bindings::SessionMarker* latest = nullptr;
  for (const auto& marker : entity.session_markers) {
    // Strictly later only: on a tie the first in the list stays.
    if (latest == nullptr || marker.timestamp_millis > latest->timestamp_millis) latest = &marker;
  }
  if (latest == nullptr) return std::nullopt;
  // Every kind other than RunEnd is drawn as a start.
  const bool ended = latest->kind == halvern_bindings::SessionMarkerKind::RunEnd;
  return RunMarkerLine{ended ? "stop.fill" : "play.fill",
                       ended ? ColourToken::secondary : status(Status::success), latest->label,
                       formatTimestamp(latest->timestamp_millis, nowMillis)};
}

// Only an absent id gives no badge. An empty id still gives one, unlike in tarnelInsights(), where
// present() filters it out.
std::optional<DataBadge> sessionBadge(const std::optional<std::string>& sessionId, Status colour) {
  if (!sessionId) return std::nullopt;
  return DataBadge{"Session " + shortSessionId(*sessionId), status(colour)};
}

std::optional<std::string> shortened(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  return shortenPath(*path);
}

}  // namespace

// The span looks into this card's own vector: it is valid only while the card lives and dataBadges
// isn't changed. The minimum is needed because first() must not be asked for more elements than
// there are.
std::span<const DataBadge> AgentCardModel::shownDataBadges() const {
  return std::span(dataBadges).first(std::min(dataBadges.size(), kShownDataBadges));
}

// The order sets the priority, because shownDataBadges() cuts from the end. One of the first two
// badges is always added, so the list is never empty.
std::vector<DataBadge> dataBadges(const EntitySnapshot& entity) {
  std::vector<DataBadge> out;
  const auto* session = agentSessionComponent(entity);
  // An empty session id still links the session.
  if (session != nullptr && session->adapter_context->session_id.has_value()) {
    out.push_back({"Session linked", status(Status::success)});
  } else {
    out.push_back({"Partial context", status(Status::warning)});
  }
  if (agentProjectContext(entity)) out.push_back({"Project linked", status(Status::ready)});
  if (entity.metrics.estimated_gpu_percent > 0) out.push_back({"GPU inferred", tone(Tone::gpu)});
  if (hasBadge(entity, "approval-needed"))
    out.push_back({"Approval needed", status(Status::warning)});
  if (hasBadge(entity, "delegating")) out.push_back({"Delegating", status(Status::ready)});
  if (hasBadge(entity, "agent-error")) out.push_back({"Recent error", status(Status::error)});
  return out;
}

// Gathers the card from the helpers above. The host is needed only for the budget shares and
// nowMillis only for the age of the latest run. Without an agent cost or Tarnel session info,
// costPills and tarnel keep their defaults.
AgentCardModel agentCard(const EntitySnapshot& entity, const HostSnapshot& host,
                         std::uint64_t nowMillis) {
  AgentCardModel card;
  card.entityId = entity.entity_id;
  card.name = entity.display_name;
  card.provider = agentProviderLabel(entity);
  card.project = shortened(agentProjectContext(entity));
  card.dataBadges = dataBadges(entity);
  card.resourcePills = resourcePills(entity);
  if (entity.agent_cost) card.costPills = costPills(*entity.agent_cost);
  if (const auto info = tarnelSessionInfo(entity)) card.tarnel = tarnelInsights(*info, entity);
  card.budget = hostBudget(entity, host);
  card.trends = trendMetrics(entity);
  // An empty summary is treated as none, so recentChange stays unset.
  if (present(entity.recent_change_summary)) card.recentChange = entity.recent_change_summary;
  const auto& advice = entity.recommendations;
  for (std::size_t i = 0; i < std::min(advice.size(), kShownRecommendations); ++i) {
    card.recommendations.push_back({advice[i].title, advice[i].detail});
  }
  card.latestRun = latestRun(entity, nowMillis);
  return card;
}

// Filled by position, so the order must follow the fields of AttentionCard. The empty fourth value
// is the place where delegationCard() puts its child count, and the impact takes the place of the
// note there.
AttentionCard approvalCard(const ApprovalItem& item) {
  return {item.entityId, item.displayName,          sessionBadge(item.sessionId, Status::warning),
          std::nullopt,  shortened(item.workspace), item.detail,
          item.impact};
}

// The count badge is set even when the count is 0; only the session badge and the workspace depend
// on an optional value.
AttentionCard delegationCard(const DelegationItem& item) {
  return {item.entityId,
          item.displayName,
          sessionBadge(item.sessionId, Status::ready),
          DataBadge{std::to_string(item.childSessionCount) + " child", status(Status::ready)},
          shortened(item.workspace),
          item.detail,
          item.note};
}

// The two empty values hold the places of the providers and the cost, which are filled in below
// only when there is something to show. Providers are joined in the order given, as in "a, b".
ProjectCostRow projectCostRow(const halvern_bindings::AiRepoSummary& repo) {
  ProjectCostRow row{repo.repo_path,
                     repo.display_name,
                     std::nullopt,
                     runs(repo.total_runs),
                     formatTokens(repo.total_tokens),
                     std::nullopt};
  if (!repo.providers.empty()) {
    std::string joined = repo.providers.front();
    for (std::size_t i = 1; i < repo.providers.size(); ++i) joined += ", " + repo.providers[i];
    row.providers = std::move(joined);
  }
  // Not above 0 (NaN included): no cost text at all.
  if (repo.total_cost_usd > 0) row.costText = "$" + formatFixed(repo.total_cost_usd, 2);
  return row;
}

// The narrative's id becomes the row's id, which the lists use to match rows between updates.
EventRow recentChangeRow(const AgentNarrative& narrative, std::uint64_t nowMillis) {
  return {narrative.id, narrative.title, narrative.detail,
          formatTimestamp(narrative.timestampMillis, nowMillis), status(narrative.tone)};
}

EventRow recentActivityRow(const halvern_bindings::TimelineEvent& event, std::uint64_t nowMillis) {
  using halvern_bindings::TimelineSeverity;
  // Any severity besides Critical and Warning falls through to the ready colour.
  const Status severity = event.severity == TimelineSeverity::Critical  ? Status::error
                          : event.severity == TimelineSeverity::Warning ? Status::warning
                                                                        : Status::ready;
  // An empty detail becomes no detail, so the row can tell the two cases apart without looking at
  // the text.
  std::optional<std::string> detail;
  if (!event.detail.empty()) detail = event.detail;
  return {event.id, event.title, std::move(detail),
          formatTimestamp(event.timestamp_millis, nowMillis), status(severity)};
}

}  // namespace halvern_ui::agents
