// Automation rules: which new timeline events run which rules, and the started actions.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <fstream>

#include "halvern/ui/automation/automation_store.h"
#include "test_support.h"

namespace halvern_ui::testing {
namespace {

using halvern_model::EntitySnapshot;
using halvern_model::TimelineCategory;
using halvern_model::TimelineEvent;
using halvern_model::TimelineSeverity;
using Launch = RecordingLauncher::Launch;

AutomationRule rule(const char* name, AutomationEvent event, QString titleContains = {},
                    QStringList signing = {}, QString host = {}, QString value = {},
                    AutomationActionKind kind = AutomationActionKind::shell, bool enabled = true) {
  if (value.isNull()) value = QStringLiteral("run-") + QString::fromUtf8(name);
  return AutomationRule(QUuid::createUuid(), enabled, QString::fromUtf8(name), event, std::move(titleContains), kind,
                        std::move(value), std::move(signing), std::move(host), QStringLiteral("cost-per-hour"), 0);
}

TimelineEvent ruleEvent(std::string id, TimelineCategory category, std::string title,
                            std::optional<std::string> entityId = std::nullopt, std::string detail = "") {
  return TimelineEvent{std::move(id), 1, category, TimelineSeverity::Info, std::move(entityId), std::move(title),
                       std::move(detail)};
}

// "rule-name@event-id" for each launch, from the shell command "run-<name>".
std::vector<std::string> ran(StateRig<>& rig) {
  std::vector<std::string> out;
  const auto events = recordedEvents(*rig.engine);
  for (const auto& event : events) {
    if (event.event_type != "automation-rule") continue;
    out.push_back(*event.first_field("rule") + "@" + *event.first_field("event"));
  }
  return out;
}

TEST(AppAutomationRules, TheMatchingTable) {
  StateRig rig;
  AppState& state = *rig.state;
  state.updateAutomationRules({
      rule("any", AutomationEvent::any),
      rule("thermal-blank", AutomationEvent::thermal, QStringLiteral("   ")),
      rule("thermal-hot", AutomationEvent::thermal, QStringLiteral(" HOT\n")),
      rule("net", AutomationEvent::networkConnection),
      rule("net-blank-host", AutomationEvent::networkConnection, {}, {}, QStringLiteral("  ")),
      rule("net-apple", AutomationEvent::networkConnection, {}, {QStringLiteral("apple")}),
      rule("net-host", AutomationEvent::networkConnection, {}, {}, QStringLiteral(" Example.ORG ")),
      rule("budget", AutomationEvent::agentBudget),
      rule("off", AutomationEvent::any, {}, {}, {}, {}, AutomationActionKind::shell, false),
      rule("empty", AutomationEvent::any, {}, {}, {}, QStringLiteral("  ")),
  });
  SystemSnapshot snapshot = state.snapshot();
  EntitySnapshot signedEntity;
  signedEntity.entity_id = "signed";
  signedEntity.signing_classification = "apple";
  signedEntity.network_connections = {{"TCP", "10.0.0.2:5000", std::string("93.184.216.34:443 (www.example.org)"), "established"}};
  EntitySnapshot caseEntity;
  caseEntity.entity_id = "case";
  caseEntity.signing_classification = "Apple";
  snapshot.entities = {signedEntity, caseEntity};
  snapshot.timeline = {ruleEvent("seed", TimelineCategory::Thermal, "seeded")};
  state.evaluateAutomationRules(snapshot);
  EXPECT_TRUE(rig.launcher.launches.empty());

  snapshot.timeline = {
      ruleEvent("seed", TimelineCategory::Thermal, "seeded"),
      ruleEvent("t", TimelineCategory::Thermal, "Fan", std::nullopt, "Too hot"),
      ruleEvent("r", TimelineCategory::Regression, "Slower"),
      ruleEvent("n0", TimelineCategory::Network, "no entity"),
      ruleEvent("n1", TimelineCategory::Network, "signed", std::string("signed")),
      ruleEvent("n2", TimelineCategory::Network, "case", std::string("case")),
      ruleEvent("n3", TimelineCategory::Network, "gone", std::string("gone")),
  };
  state.evaluateAutomationRules(snapshot);
  EXPECT_EQ(ran(rig), (std::vector<std::string>{
                          "any@Fan", "thermal-blank@Fan", "thermal-hot@Fan",  //
                          "any@Slower",                                        //
                          "any@no entity", "net@no entity",                    //
                          "any@signed", "net@signed", "net-apple@signed", "net-host@signed",
                          "any@case", "net@case",  //
                          "any@gone", "net@gone"}));
  ASSERT_FALSE(rig.launcher.launches.empty());
  EXPECT_EQ(rig.launcher.launches[0], (Launch{"/bin/sh", {"-c", "run-any"}}));

  // Seen events never run again; a rule added now does not run for them.
  rig.engine->clearCalls();
  auto rules = state.automationRules();
  rules.push_back(rule("late", AutomationEvent::any));
  state.updateAutomationRules(rules);
  state.evaluateAutomationRules(snapshot);
  EXPECT_TRUE(ran(rig).empty());
  EXPECT_EQ(AutomationStore::load(*rig.defaults).size(), 11u);
}

TEST(AppAutomationRules, TheEventIsSensitiveAndShowsTheOutcome) {
  StateRig rig;
  AppState& state = *rig.state;
  const auto thermal = ruleEvent("t", TimelineCategory::Thermal, "Fan", std::string("e1"));
  state.executeAutomationAction(rule("Cool", AutomationEvent::thermal, {}, {}, {}, QStringLiteral("  curl -H 'Bearer x' \n")), thermal);
  rig.launcher.failure = "Permission denied";
  state.executeAutomationAction(rule("Cool", AutomationEvent::thermal, {}, {}, {}, QStringLiteral("other")), thermal);
  const auto events = recordedEvents(*rig.engine);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(rig.launcher.launches[0], (Launch{"/bin/sh", {"-c", "curl -H 'Bearer x'"}}));
  EXPECT_EQ(events[0].level, DiagnosticsLevel::Info);
  EXPECT_EQ(events[0].message, "Automation 'Cool' triggered run shell command for: Fan");
  EXPECT_EQ(events[0].entity_id, "e1");
  EXPECT_TRUE(events[0].sensitive);
  EXPECT_EQ(events[0].fields, (std::vector<DiagnosticsField>{
                                  {"rule", "Cool"}, {"action_kind", "shell"}, {"action_value", "curl -H 'Bearer x'"}, {"event", "Fan"}}));
  EXPECT_EQ(events[1].level, DiagnosticsLevel::Warn);
  EXPECT_EQ(events[1].message, "Automation 'Cool' failed to launch: Permission denied");
  // The command never reaches the journal.
  for (const auto& entry : rig.journal.entries) EXPECT_EQ(entry.message.find("Bearer"), std::string::npos);
}

TEST(AppAutomationRules, ShortcutsRunFromTheShortcutsFolderOnly) {
  StateRig rig;
  AppState& state = *rig.state;
  rig.folder.write("shortcuts/cool-down", "#!/bin/sh\nexit 0\n");
  ::chmod(rig.folder.at("shortcuts/cool-down").c_str(), 0755);
  rig.folder.write("shortcuts/not-executable", "#!/bin/sh\n");
  rig.folder.write("shortcuts/.hidden", "#!/bin/sh\n");
  ::chmod(rig.folder.at("shortcuts/.hidden").c_str(), 0755);
  const auto event = ruleEvent("t", TimelineCategory::Thermal, "Fan");
  for (const char* name : {" cool-down ", "missing", "not-executable", ".hidden", "..", "../shortcuts/cool-down", "."}) {
    state.executeAutomationAction(rule("S", AutomationEvent::thermal, {}, {}, {}, QString::fromUtf8(name),
                                       AutomationActionKind::shortcut),
                                  event);
  }
  EXPECT_EQ(rig.launcher.launches, (std::vector<Launch>{{rig.folder.at("shortcuts/cool-down"), {}}}));
  const auto events = recordedEvents(*rig.engine);
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0].message, "Automation 'S' triggered run shortcut for: Fan");
  EXPECT_EQ(events[1].level, DiagnosticsLevel::Warn);
  EXPECT_EQ(events[1].message, "Automation 'S' failed to launch: No executable shortcut \"missing\" in " +
                                   rig.folder.at("shortcuts") + ".");
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].level, DiagnosticsLevel::Warn) << i;
}

// The zombie children of this process.
int zombieChildren() {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid() && state == 'Z') {
      ++count;
    }
  }
  ::closedir(proc);
  return count;
}

TEST(AppAutomationRules, ARealShellRunsAndLeavesNoZombie) {
  QtProcessLauncher real;
  StateRig rig({}, nullptr, false, [&](AppStateEnvironment& environment) { environment.launcher = &real; });
  const std::string marker = rig.folder.at("marker");
  const auto event = ruleEvent("t", TimelineCategory::Thermal, "Fan");
  rig.state->executeAutomationAction(
      rule("M", AutomationEvent::thermal, {}, {}, {}, QString::fromStdString("echo ran > '" + marker + "'")), event);
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker) && std::filesystem::file_size(marker) > 0; }, 10000));
  for (int i = 0; i < 20; ++i) {
    rig.state->executeAutomationAction(rule("T", AutomationEvent::thermal, {}, {}, {}, QStringLiteral("exit 3")), event);
  }
  // Every start was observed as a start, whatever the exit status.
  const auto events = recordedEvents(*rig.engine);
  ASSERT_EQ(events.size(), 21u);
  for (const auto& e : events) EXPECT_EQ(e.level, DiagnosticsLevel::Info);
  QTest::qWait(200);
  EXPECT_EQ(zombieChildren(), 0);
}

}  // namespace
}  // namespace halvern_ui::testing

namespace halvern_ui::testing {
namespace {

TEST(AppAutomationRules, TheRefreshRunsTheRulesAndTheNotificationSteps) {
  StateRig rig;
  AppState& state = *rig.state;
  state.updateAutomationRules({rule("any", AutomationEvent::any)});
  SystemSnapshot first = snapshotOf(6, kNowMillis - 100);
  first.timeline = {ruleEvent("old", TimelineCategory::Thermal, "old")};
  rig.engine->publish(first);
  state.refresh(false);  // seeds the rules
  EXPECT_TRUE(rig.launcher.launches.empty());
  SystemSnapshot second = snapshotOf(7, kNowMillis - 50);
  second.timeline = {ruleEvent("old", TimelineCategory::Thermal, "old"), ruleEvent("new", TimelineCategory::Host, "new")};
  second.entities[0].anomaly_detected = true;
  rig.engine->publish(second);
  state.refresh(false);
  EXPECT_EQ(rig.launcher.launches, (std::vector<Launch>{{"/bin/sh", {"-c", "run-any"}}}));
  // Notifications are off: the rising anomaly is withheld and counted.
  EXPECT_EQ(state.plainFields().suppressedAnomalyNotificationCount, 1);
  EXPECT_TRUE(state.plainFields().notificationsSeeded);
}

}  // namespace
}  // namespace halvern_ui::testing
