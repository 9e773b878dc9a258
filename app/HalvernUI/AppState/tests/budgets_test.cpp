// Agent budget rules over the loaded history samples.
#include <gtest/gtest.h>

#include "halvern/ui/settings/settings_store.h"
#include "test_support.h"

namespace halvern_ui::testing {
namespace {

using halvern_model::EntityKind;
using halvern_model::EntitySnapshot;

// Capture time of each evaluated snapshot. History samples are placed by subtracting from it, so
// the distance between the two gives the time span of a rate.
constexpr std::uint64_t kCaptured = kNowMillis - 1000;
// Fixed so that a rule built anew for a later evaluation still counts as the same rule, and so
// that the expected notification identifier can be spelled out.
const QUuid kRuleId = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));

// History and current entities are matched through the id, so both sides of a test pass the same
// one. Cost and tokens are running totals; a rate comes from their growth between two samples.
EntitySnapshot agent(std::string id, float cost, std::uint64_t tokens = 0, EntityKind kind = EntityKind::AiAgent,
                     std::optional<std::string> bundle = std::nullopt) {
  EntitySnapshot e;
  e.entity_id = id;
  e.display_name = "Agent " + id;
  e.entity_kind = kind;
  e.bundle_id = std::move(bundle);
  // The token count goes into both leading members. Growth from 500 to 1500 is therefore 1000 in
  // each, 2000 together, which is how a threshold of 1999 per hour is passed below.
  e.agent_cost = halvern_model::AgentCostSummary{tokens, tokens, cost, 1, 0};
  return e;
}

SystemSnapshot sample(std::uint64_t capturedAt, std::vector<EntitySnapshot> entities) {
  SystemSnapshot s;
  s.captured_at_millis = capturedAt;
  s.entities = std::move(entities);
  return s;
}

// The metric is passed as text because one case hands over a name that is not known. The shell
// action makes a breach visible as a launch in the rig's launcher.
AutomationRule budgetRule(double threshold, QString metric = QStringLiteral("cost-per-hour"), QString filter = {},
                          QUuid id = kRuleId) {
  return AutomationRule(id, true, QStringLiteral("Budget"), AutomationEvent::agentBudget, std::move(filter),
                        AutomationActionKind::shell, QStringLiteral("notify-send over"), {}, {}, std::move(metric),
                        threshold);
}

// Holds a state with notifications switched on. The setup order matters: the settings are applied
// first, then the notifier finishes, then the engine's call list is emptied so that setup calls do
// not mix with what a test counts.
struct BudgetRig {
  BudgetRig() {
    SettingsStore settings(*rig.defaults);
    settings.setNotificationsEnabled(true);
    rig.state->applyNotificationSettings(settings);
    rig.notifier.finish();
    rig.engine->clearCalls();
  }
  // The breaches recorded by one evaluation.
  std::vector<halvern_bindings::DiagnosticsEvent> evaluate(std::vector<AutomationRule> rules,
                                                           std::vector<SystemSnapshot> history,
                                                           std::vector<EntitySnapshot> now) {
    // Rules and history must be in place before the evaluation reads them. The list of calls is
    // cleared after both, so the events gathered below come from the evaluation alone.
    rig.state->updateAutomationRules(rules);
    rig.state->setHistorySnapshots(history);
    rig.engine->clearCalls();
    rig.state->evaluateAgentBudgetRules(sample(kCaptured, std::move(now)));
    std::vector<halvern_bindings::DiagnosticsEvent> out;
    for (const auto& event : recordedEvents(*rig.engine)) {
      // A breach also records an automation-rule event for its action. That one is left out here,
      // and a test that needs it reads the engine's events itself.
      if (event.event_type == "agent-budget-breach") out.push_back(event);
    }
    return out;
  }
  StateRig<> rig;
};

TEST(AppAgentBudgets, ABreachRecordsNotifiesAndRunsTheAction) {
  BudgetRig b;
  // The cost grew by $1.00 in 600 s, which is a sixth of an hour, so the rate is $6.00/hr against
  // a limit of $5.00.
  const auto breaches = b.evaluate({budgetRule(5)}, {sample(kCaptured - 600'000, {agent("a", 1.0f)})}, {agent("a", 2.0f)});
  ASSERT_EQ(breaches.size(), 1u);
  EXPECT_EQ(breaches[0].level, DiagnosticsLevel::Warn);
  EXPECT_EQ(breaches[0].message, "AI agent Agent a exceeded its budget.");
  EXPECT_EQ(breaches[0].fields, (std::vector<DiagnosticsField>{
                                    {"rule", "Budget"}, {"metric", "cost-per-hour"}, {"rate", "$6.00/hr"}, {"threshold", "$5.00/hr"}}));
  ASSERT_EQ(b.rig.notifier.posts.size(), 1u);
  // The identifier joins the prefix, the rule's id in capitals without braces, and the entity id,
  // so each pair of rule and agent has its own notification.
  EXPECT_EQ(b.rig.notifier.posts[0].identifier, "agent-budget-0F8FAD5B-D9CB-469F-A165-70867728950E-a");
  EXPECT_EQ(b.rig.notifier.posts[0].title, "AI Agent Budget Alert");
  EXPECT_EQ(b.rig.notifier.posts[0].body, "Agent a is at $6.00/hr \u2014 over the $5.00/hr limit.");
  const auto events = recordedEvents(*b.rig.engine);
  // Being last in the list shows that the action's event is recorded after the breach.
  ASSERT_EQ(events.back().event_type, "automation-rule");
  EXPECT_EQ(*events.back().first_field("event"), "AI agent budget exceeded: Agent a");
  EXPECT_EQ(b.rig.launcher.launches.size(), 1u);
  // Costs are written with two decimals, tokens as whole numbers: 1234.4 becomes 1234.
  EXPECT_EQ(AppState::budgetBreachDetail(AgentBudgetMetric::costPerHour, 6, 5),
            "Rate $6.00/hr exceeds the $5.00/hr limit (derived from recent history).");
  EXPECT_EQ(AppState::budgetBreachDetail(AgentBudgetMetric::tokensPerHour, 1234.4, 1000),
            "Rate 1234 tokens/hr exceeds the 1000 tokens/hr limit (derived from recent history).");

  // Within 300 s: nothing; after: again.
  b.rig.clock.advance(299s);
  EXPECT_TRUE(b.evaluate({budgetRule(5)}, {sample(kCaptured - 600'000, {agent("a", 1.0f)})}, {agent("a", 2.0f)}).empty());
  EXPECT_EQ(b.rig.launcher.launches.size(), 1u);
  b.rig.clock.advance(1s);
  EXPECT_EQ(b.evaluate({budgetRule(5)}, {sample(kCaptured - 600'000, {agent("a", 1.0f)})}, {agent("a", 2.0f)}).size(), 1u);
}

TEST(AppAgentBudgets, TheEdgeList) {
  // With a baseline exactly one hour old, the hourly rate equals the growth: from $1.00 to $2.00
  // is $1.00/hr.
  const std::uint64_t hourAgo = kCaptured - 3'600'000;
  struct Case {
    const char* name;
    std::vector<AutomationRule> rules;
    // The order of the samples counts. In the first case the 240 s sample comes first and is too
    // young, and the 600 s one behind it is not tried, although it would give $6.00/hr. A sample
    // newer than the snapshot is passed over instead, and the next one serves.
    std::vector<SystemSnapshot> history;
    std::vector<EntitySnapshot> now;
    // For the name filter this is 3: the filter is trimmed and ignores case, so the first rule
    // matches agent b alone, while the second, without a filter, matches both agents.
    std::size_t breaches;
  };
  // Both limits are tested from two sides. A rate must exceed the threshold, so $1.00 against 1 is
  // no breach but against 0.99 it is. A sample exactly one hour old still counts, and one a
  // millisecond older does not.
  const std::vector<Case> cases = {
      {"a baseline 240 s old, though a later sample is older",
       {budgetRule(5)},
       {sample(kCaptured - 240'000, {agent("a", 1.0f)}), sample(kCaptured - 600'000, {agent("a", 1.0f)})},
       {agent("a", 2.0f)}, 0},
      {"a rate equal to the threshold", {budgetRule(1)}, {sample(hourAgo, {agent("a", 1.0f)})}, {agent("a", 2.0f)}, 0},
      {"just above it", {budgetRule(0.99)}, {sample(hourAgo, {agent("a", 1.0f)})}, {agent("a", 2.0f)}, 1},
      {"a sample before the hour", {budgetRule(0.5)}, {sample(hourAgo - 1, {agent("a", 1.0f)})}, {agent("a", 2.0f)}, 0},
      {"tokens that did not grow",
       {budgetRule(1, QStringLiteral("tokens-per-hour"))},
       {sample(hourAgo, {agent("a", 1.0f, 500)})}, {agent("a", 9.0f, 500)}, 0},
      {"tokens that grew",
       {budgetRule(1999, QStringLiteral("tokens-per-hour"))},
       {sample(hourAgo, {agent("a", 9.0f, 500)})}, {agent("a", 9.0f, 1500)}, 1},
      {"an unknown metric measures cost",
       {budgetRule(0.5, QStringLiteral("watts"))},
       {sample(hourAgo, {agent("a", 1.0f, 0)})}, {agent("a", 2.0f, 0)}, 1},
      {"not an agent",
       {budgetRule(0.5)},
       {sample(hourAgo, {agent("a", 1.0f, 0, EntityKind::App)})}, {agent("a", 2.0f, 0, EntityKind::App)}, 0},
      {"a threshold of 0", {budgetRule(0)}, {sample(hourAgo, {agent("a", 1.0f)})}, {agent("a", 2.0f)}, 0},
      {"the name filter",
       {budgetRule(0.5, QStringLiteral("cost-per-hour"), QStringLiteral(" AGENT B ")),
        budgetRule(0.5, QStringLiteral("cost-per-hour"), {}, QUuid::createUuid())},
       {sample(hourAgo, {agent("a", 1.0f), agent("b", 1.0f)})}, {agent("a", 2.0f), agent("b", 2.0f)}, 3},
      {"a sample newer than the snapshot is skipped",
       {budgetRule(5)},
       {sample(kCaptured + 1000, {agent("a", 0.0f)}), sample(kCaptured - 600'000, {agent("a", 1.0f)})},
       {agent("a", 2.0f)}, 1},
  };
  for (const Case& c : cases) {
    // The cases share a rule id and agent ids, so a common rig would let the pause after one
    // breach silence the next case.
    BudgetRig b;
    EXPECT_EQ(b.evaluate(c.rules, c.history, c.now).size(), c.breaches) << c.name;
  }
}

TEST(AppAgentBudgets, ASnoozedAgentStillRecordsAndRunsButPostsNothing) {
  BudgetRig b;
  // The snooze goes by bundle id, which the current agent carries and the history sample lacks.
  // The breach is found all the same, as the two are matched by entity id.
  b.rig.state->snoozeNotifications("org.example.Agent", "Agent", 1);
  const auto breaches = b.evaluate({budgetRule(5)}, {sample(kCaptured - 600'000, {agent("a", 1.0f)})},
                                   {agent("a", 2.0f, 0, EntityKind::AiAgent, std::string("org.example.Agent"))});
  EXPECT_EQ(breaches.size(), 1u);
  EXPECT_EQ(b.rig.launcher.launches.size(), 1u);
  EXPECT_TRUE(b.rig.notifier.posts.empty());
}

}  // namespace
}  // namespace halvern_ui::testing
