// Agent budget rules: an AI agent's hourly cost or token rate against the rule's limit.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/format/fixed_number.h"

namespace halvern_ui {
namespace {

// In milliseconds like the capture times, one hour; the two constants below are in seconds.
constexpr std::uint64_t kBudgetWindowMillis = 3'600'000;
// A short span would be blown up when scaled to an hour: $1 spent in 60 seconds would read as $60
// per hour.
constexpr double kMinimumBudgetElapsedSeconds = 300;
// Counted separately for each pair of rule and agent.
constexpr double kBudgetCooldownSeconds = 300;

// Returns the counter as it stands in one sample, not a rate; evaluateAgentBudgetRules subtracts
// two of these and divides by the time between them.
double measured(const halvern_model::AgentCostSummary& cost, AgentBudgetMetric metric) {
  if (metric == AgentBudgetMetric::costPerHour) return static_cast<double>(cost.cost_usd);
  // Summed as doubles: two counters near the 64-bit maximum would wrap as integers.
  return static_cast<double>(cost.total_input_tokens) + static_cast<double>(cost.total_output_tokens);
}

std::string formattedRate(AgentBudgetMetric metric, double value) {
  return metric == AgentBudgetMetric::costPerHour ? "$" + formatFixed(value, 2) + "/hr"
                                                  : formatFixed(value, 0) + " tokens/hr";
}

// The cost pointer borrows from a history sample, so a baseline is usable only as long as that
// sample stays in place.
struct BudgetBaseline {
  std::uint64_t capturedAtMillis;
  const halvern_model::AgentCostSummary* cost;
};

}  // namespace

// For a cost rate of 12 and a limit of 10 the text begins "Rate $12.00/hr exceeds the $10.00/hr
// limit".
std::string AppState::budgetBreachDetail(AgentBudgetMetric metric, double rate, double threshold) {
  return "Rate " + formattedRate(metric, rate) + " exceeds the " + formattedRate(metric, threshold) +
         " limit (derived from recent history).";
}

void AppState::evaluateAgentBudgetRules(const SystemSnapshot& snapshot) {
  std::vector<const AutomationRule*> rules;
  for (const auto& rule : automationRules_) {
    // A zero or negative threshold switches the rule off here, since any growth at all would
    // exceed it.
    if (rule.enabled && rule.event == AutomationEvent::agentBudget && rule.budgetThreshold > 0) {
      rules.push_back(&rule);
    }
  }
  if (rules.empty()) return;
  const Date current = now();
  const std::uint64_t capturedAt = snapshot.captured_at_millis;
  // The times are unsigned, so a capture time below one hour must clamp to 0 instead of wrapping
  // to a huge start.
  const std::uint64_t windowStart = capturedAt > kBudgetWindowMillis ? capturedAt - kBudgetWindowMillis : 0;

  // One pass over the samples for every rule: each agent's first in-window sample with
  // cost data. A sample newer than the snapshot is skipped (its elapsed time would wrap).
  std::unordered_set<std::string> agents;
  for (const auto& entity : snapshot.entities) {
    if (entity.entity_kind == halvern_model::EntityKind::AiAgent && entity.agent_cost) agents.insert(entity.entity_id);
  }
  if (agents.empty()) return;
  std::unordered_map<std::string, BudgetBaseline> baselines;
  for (const auto& sample : historySnapshots()) {
    if (sample.captured_at_millis < windowStart || sample.captured_at_millis > capturedAt) continue;
    for (const auto& entity : sample.entities) {
      if (!entity.agent_cost || !agents.contains(entity.entity_id)) continue;
      // try_emplace leaves an existing entry alone, so later samples do not shorten the span the
      // rate is taken over.
      baselines.try_emplace(entity.entity_id, BudgetBaseline{sample.captured_at_millis, &*entity.agent_cost});
    }
    // Once every agent has its baseline, the remaining samples cannot change anything.
    if (baselines.size() == agents.size()) break;
  }

  // The rules run the user's programs: work on copies.
  std::vector<AutomationRule> selected;
  for (const auto* rule : rules) selected.push_back(*rule);
  for (const auto& rule : selected) {
    // An unknown metric text is treated as cost per hour, and the threshold is then read in
    // dollars.
    const AgentBudgetMetric metric =
        fromRawValue<AgentBudgetMetric>(rule.budgetMetric).value_or(AgentBudgetMetric::costPerHour);
    const QString filter = rule.titleContains.trimmed().toLower();
    const std::string ruleId = rule.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
    for (const auto& entity : snapshot.entities) {
      if (entity.entity_kind != halvern_model::EntityKind::AiAgent || !entity.agent_cost) continue;
      // Only the display name is searched, and a blank filter takes in every agent.
      if (!filter.isEmpty() && !QString::fromStdString(entity.display_name).toLower().contains(filter)) continue;
      const auto baseline = baselines.find(entity.entity_id);
      if (baseline == baselines.end()) continue;
      const double elapsed = static_cast<double>(capturedAt - baseline->second.capturedAtMillis) / 1000;
      if (elapsed < kMinimumBudgetElapsedSeconds) continue;
      const double delta = measured(*entity.agent_cost, metric) - measured(*baseline->second.cost, metric);
      // A counter that went back, as after a restart from zero, gives a negative delta and no
      // rate. Written as a negation, the test also turns away a value that is not a number.
      if (!(delta > 0)) continue;
      const double rate = delta / (elapsed / 3600);
      // A rate equal to the threshold is still within the budget.
      if (!(rate > rule.budgetThreshold)) continue;
      const std::string key = ruleId + ":" + entity.entity_id;
      const auto last = plain_.lastBudgetBreachDates.find(key);
      // Counted from the last breach that fired, so a rate that stays too high fires again on the
      // first evaluation at least 300 seconds later.
      if (last != plain_.lastBudgetBreachDates.end() && secondsBetween(last->second, current) < kBudgetCooldownSeconds) {
        continue;
      }
      // Stamped before the notification and the action, so the cooldown holds even if the
      // notification is muted or the launch fails.
      plain_.lastBudgetBreachDates[key] = current;
      fireBudgetNotification(entity, rule, metric, rate);
      // Built only to give executeAutomationAction a title, an entity and an id; it is not added
      // to the snapshot's timeline here.
      halvern_model::TimelineEvent event;
      event.id = "agent-budget:" + key + ":" + std::to_string(capturedAt);
      event.timestamp_millis = capturedAt;
      event.category = halvern_model::TimelineCategory::Anomaly;
      event.severity = halvern_model::TimelineSeverity::Warning;
      event.entity_id = entity.entity_id;
      event.title = "AI agent budget exceeded: " + entity.display_name;
      event.detail = budgetBreachDetail(metric, rate, rule.budgetThreshold);
      executeAutomationAction(rule, event);
    }
  }
}

// The breach goes into the diagnostics first, so switching the notifications off or snoozing the
// agent silences the alert but not the record.
void AppState::fireBudgetNotification(const halvern_model::EntitySnapshot& entity, const AutomationRule& rule,
                                      AgentBudgetMetric metric, double rate) {
  const std::string rateText = formattedRate(metric, rate);
  const std::string thresholdText = formattedRate(metric, rule.budgetThreshold);
  recordAppDiagnosticsEvent(DiagnosticsLevel::Warn, "agent-budget-breach",
                            "AI agent " + entity.display_name + " exceeded its budget.", entity.entity_id,
                            {DiagnosticsField{"rule", rule.name.toStdString()},
                             DiagnosticsField{"metric", rawValue(metric).toStdString()},
                             DiagnosticsField{"rate", rateText}, DiagnosticsField{"threshold", thresholdText}});
  if (!plain_.notifyAgentBudget) return;
  // An agent without a bundle id cannot be matched to a snooze and is notified.
  if (entity.bundle_id && isSnoozed(*entity.bundle_id)) return;
  // The identifier holds the rule and the agent but no time, so repeated breaches of the same pair
  // share it.
  postUserNotification("agent-budget-" + rule.id.toString(QUuid::WithoutBraces).toUpper().toStdString() + "-" +
                           entity.entity_id,
                       "AI Agent Budget Alert",
                       entity.display_name + " is at " + rateText + " \u2014 over the " + thresholdText + " limit.");
}

}  // namespace halvern_ui
