// The enumerations of rules: raw texts, labels, flags and exact construction.
#include <gtest/gtest.h>

#include <set>

#include "halvern/ui/automation/automation_rules.h"
#include "qt_printing.h"

namespace halvern_ui {
namespace {

// Pins the texts behind the rule enumerations in both directions: a case gives its stored text and
// caption, and the stored text gives back the case. Two tests compare against expected values
// written out here, and the last one feeds near misses that must name no case. Order counts for
// the events, which are compared index by index, and for the offered signing classes, which are
// compared as one list. The tests share no state.
TEST(AutomationKinds, EventTable) {
  struct Row {
    AutomationEvent event;
    const char* raw;
    const char* label;
    bool connection;
    bool budget;
  };
  const Row rows[] = {
      {AutomationEvent::any, "any", "Any event", false, false},
      {AutomationEvent::lifecycle, "lifecycle", "Process launch/exit", false, false},
      {AutomationEvent::friction, "friction", "Friction shift", false, false},
      {AutomationEvent::host, "host", "Host change", false, false},
      {AutomationEvent::thermal, "thermal", "Thermal change", false, false},
      {AutomationEvent::anomaly, "anomaly", "Anomaly detected", false, false},
      {AutomationEvent::networkConnection, "network-connection", "Network connection", true, false},
      {AutomationEvent::agentBudget, "agent-budget", "AI agent budget", false, true},
  };
  // Stops the test on a mismatch, because the loop indexes allCases with this table's positions
  // and would read past its end if it held fewer cases.
  ASSERT_EQ(allCases<AutomationEvent>().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(allCases<AutomationEvent>()[i], row.event);
    EXPECT_EQ(rawValue(row.event), QString::fromUtf8(row.raw));
    EXPECT_EQ(id(row.event), QString::fromUtf8(row.raw));
    EXPECT_EQ(label(row.event), QString::fromUtf8(row.label));
    // Connection predicates belong to networkConnection alone and budget fields to agentBudget
    // alone; any supports neither.
    EXPECT_EQ(supportsConnectionPredicates(row.event), row.connection) << row.raw;
    EXPECT_EQ(supportsBudgetFields(row.event), row.budget) << row.raw;
    EXPECT_EQ(fromRawValue<AutomationEvent>(QString::fromUtf8(row.raw)), row.event);
  }
}

TEST(AutomationKinds, ActionMetricAndSigningTables) {
  EXPECT_EQ(rawValue(AutomationActionKind::shortcut), u"shortcut");
  EXPECT_EQ(label(AutomationActionKind::shortcut), u"Run Shortcut");
  EXPECT_EQ(rawValue(AutomationActionKind::shell), u"shell");
  EXPECT_EQ(label(AutomationActionKind::shell), u"Run shell command");
  EXPECT_EQ(rawValue(AgentBudgetMetric::costPerHour), u"cost-per-hour");
  EXPECT_EQ(label(AgentBudgetMetric::costPerHour), u"Cost per hour ($)");
  EXPECT_EQ(rawValue(AgentBudgetMetric::tokensPerHour), u"tokens-per-hour");
  EXPECT_EQ(label(AgentBudgetMetric::tokensPerHour), u"Tokens per hour");
  // With two cases each, the literals above cover both lists in full, and a third case would fail
  // here rather than go unchecked.
  EXPECT_EQ(allCases<AutomationActionKind>().size(), 2u);
  EXPECT_EQ(allCases<AgentBudgetMetric>().size(), 2u);

  struct Row {
    SigningClass signing;
    const char* raw;
    const char* label;
  };
  const Row rows[] = {
      {SigningClass::unsignedCode, "unsigned", "Not from a package"},
      {SigningClass::adhoc, "adhoc", "Ad-hoc"},
      {SigningClass::developerID, "developer_id", "Third-party verified"},
      {SigningClass::macAppStore, "mac_app_store", "App store"},
      {SigningClass::apple, "apple", "Debian package"},
      {SigningClass::other, "other", "Other"},
  };
  // Runs over the local rows and not over allCases, which leaves out developerID and macAppStore
  // although both still have texts and decode.
  for (const Row& row : rows) {
    EXPECT_EQ(rawValue(row.signing), QString::fromUtf8(row.raw));
    EXPECT_EQ(label(row.signing), QString::fromUtf8(row.label));
    // Every stored text comes back, so a rule keeps what it holds.
    EXPECT_EQ(fromRawValue<SigningClass>(QString::fromUtf8(row.raw)), row.signing);
  }
  // The editor offers only the classes a Linux entity can have.
  const std::vector<SigningClass> offered(allCases<SigningClass>().begin(), allCases<SigningClass>().end());
  EXPECT_EQ(offered, (std::vector<SigningClass>{SigningClass::unsignedCode, SigningClass::adhoc,
                                                SigningClass::apple, SigningClass::other}));
}

TEST(AutomationKinds, OnlyTheExactRawTextNamesACase) {
  // Near misses of one valid text: a wrong separator, changed letter case, a space at either end,
  // and nothing at all. Matching neither trims nor folds case, and empty text gives no case rather
  // than a default.
  for (const char16_t* text : {u"network_connection", u"Network-Connection", u"NETWORK-CONNECTION",
                               u" network-connection", u"network-connection ", u""}) {
    EXPECT_EQ(fromRawValue<AutomationEvent>(QStringView(text)), std::nullopt) << QStringView(text).toString().toStdString();
  }
  EXPECT_EQ(fromRawValue<AutomationActionKind>(u"Shell"), std::nullopt);
  // Separators differ between the lists: metrics are stored with hyphens, signing classes with
  // underscores.
  EXPECT_EQ(fromRawValue<AgentBudgetMetric>(u"cost_per_hour"), std::nullopt);
  // This is the enumerator's name; its stored text is "unsigned".
  EXPECT_EQ(fromRawValue<SigningClass>(u"unsignedCode"), std::nullopt);
  EXPECT_EQ(fromRawValue<SigningClass>(u"Apple"), std::nullopt);
}

}  // namespace
}  // namespace halvern_ui
