/*
 * Ties the automation enumerations to their stored raw texts and on-screen captions through one
 * constant table per enumeration. rawValue and label go from a case to its row, and fromRawValue
 * goes from a raw text back to a case over the same table, so the two directions cannot drift
 * apart. allCases draws on separate lists, which lets a case stay readable from storage without
 * being offered. The two predicates at the end tell which event kinds use the extra fields of a
 * rule.
 */
#include <array>
#include <string_view>

#include "halvern/ui/automation/automation_rules.h"
#include "halvern/ui/common/choice_table.h"

namespace halvern_ui {
namespace {

// The middle column is written into saved rules, so changing one of these texts makes a stored
// list that holds the old one undecodable as a whole. The captions on the right are not stored and
// can be reworded freely.
constexpr std::array<ChoiceRow<AutomationEvent>, 8> kEvents = {{
    {AutomationEvent::any, u"any", u"Any event"},
    {AutomationEvent::lifecycle, u"lifecycle", u"Process launch/exit"},
    {AutomationEvent::friction, u"friction", u"Friction shift"},
    {AutomationEvent::host, u"host", u"Host change"},
    {AutomationEvent::thermal, u"thermal", u"Thermal change"},
    {AutomationEvent::anomaly, u"anomaly", u"Anomaly detected"},
    {AutomationEvent::networkConnection, u"network-connection", u"Network connection"},
    {AutomationEvent::agentBudget, u"agent-budget", u"AI agent budget"},
}};

constexpr std::array<ChoiceRow<AutomationActionKind>, 2> kActionKinds = {{
    {AutomationActionKind::shortcut, u"shortcut", u"Run Shortcut"},
    {AutomationActionKind::shell, u"shell", u"Run shell command"},
}};

constexpr std::array<ChoiceRow<AgentBudgetMetric>, 2> kBudgetMetrics = {{
    {AgentBudgetMetric::costPerHour, u"cost-per-hour", u"Cost per hour ($)"},
    {AgentBudgetMetric::tokensPerHour, u"tokens-per-hour", u"Tokens per hour"},
}};

// Has rows for developerID and macAppStore although they are not offered, so a stored
// "developer_id" still resolves to its case and caption.
constexpr std::array<ChoiceRow<SigningClass>, 6> kSigningClasses = {{
    {SigningClass::unsignedCode, u"unsigned", u"Not from a package"},
    {SigningClass::adhoc, u"adhoc", u"Ad-hoc"},
    {SigningClass::developerID, u"developer_id", u"Third-party verified"},
    {SigningClass::macAppStore, u"mac_app_store", u"App store"},
    {SigningClass::apple, u"apple", u"Debian package"},
    {SigningClass::other, u"other", u"Other"},
}};

// The array's size is deduced from its contents: a new enumerator missing here still compiles and
// is simply absent from allCases.
constexpr std::array kAllEvents = {AutomationEvent::any,     AutomationEvent::lifecycle,
                                   AutomationEvent::friction, AutomationEvent::host,
                                   AutomationEvent::thermal,  AutomationEvent::anomaly,
                                   AutomationEvent::networkConnection, AutomationEvent::agentBudget};
constexpr std::array kAllActionKinds = {AutomationActionKind::shortcut, AutomationActionKind::shell};
constexpr std::array kAllBudgetMetrics = {AgentBudgetMetric::costPerHour, AgentBudgetMetric::tokensPerHour};
// What a Linux entity's signing classification can be.
constexpr std::array kOfferedSigningClasses = {SigningClass::unsignedCode, SigningClass::adhoc,
                                               SigningClass::apple, SigningClass::other};

}  // namespace

QString rawValue(AutomationEvent event) { return staticText(rowOf(kEvents, event).raw); }
QString rawValue(AutomationActionKind kind) { return staticText(rowOf(kActionKinds, kind).raw); }
QString rawValue(AgentBudgetMetric metric) { return staticText(rowOf(kBudgetMetrics, metric).raw); }
QString rawValue(SigningClass signing) { return staticText(rowOf(kSigningClasses, signing).raw); }

QString label(AutomationEvent event) { return staticText(rowOf(kEvents, event).label); }
QString label(AutomationActionKind kind) { return staticText(rowOf(kActionKinds, kind).label); }
QString label(AgentBudgetMetric metric) { return staticText(rowOf(kBudgetMetrics, metric).label); }
QString label(SigningClass signing) { return staticText(rowOf(kSigningClasses, signing).label); }

template <>
std::optional<AutomationEvent> fromRawValue<AutomationEvent>(QStringView raw) {
  return choiceNamed(kEvents, raw);
}
template <>
std::optional<AutomationActionKind> fromRawValue<AutomationActionKind>(QStringView raw) {
  return choiceNamed(kActionKinds, raw);
}
template <>
std::optional<AgentBudgetMetric> fromRawValue<AgentBudgetMetric>(QStringView raw) {
  return choiceNamed(kBudgetMetrics, raw);
}
template <>
std::optional<SigningClass> fromRawValue<SigningClass>(QStringView raw) {
  return choiceNamed(kSigningClasses, raw);
}

// The span refers to a constant with static storage, so callers may keep it for the life of the
// program.
template <>
std::span<const AutomationEvent> allCases<AutomationEvent>() {
  return kAllEvents;
}
template <>
std::span<const AutomationActionKind> allCases<AutomationActionKind>() {
  return kAllActionKinds;
}
template <>
std::span<const AgentBudgetMetric> allCases<AgentBudgetMetric>() {
  return kAllBudgetMetrics;
}
// Hands out the four offered classes, not the six of the table; fromRawValue accepts the other two
// as well.
template <>
std::span<const SigningClass> allCases<SigningClass>() {
  return kOfferedSigningClasses;
}

bool supportsConnectionPredicates(AutomationEvent event) {
  return event == AutomationEvent::networkConnection;
}

// Decoding a rule does not consult this: a stored thermal rule keeps its budget metric and
// threshold.
bool supportsBudgetFields(AutomationEvent event) {
  return event == AutomationEvent::agentBudget;
}

}  // namespace halvern_ui
