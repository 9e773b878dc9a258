// halvern/ui/automation/automation_rules.h
//
// The user's automation rules (on a timeline event of a chosen kind, optionally filtered,
// run a shortcut or a shell command; or fire when the AI agents' hourly cost or token
// rate passes a threshold) and notification snoozes, with the enumerations their fields
// use. Each enumeration is stored as its raw text; a text names a case only when it
// equals the raw text exactly.
//
//   auto event = fromRawValue<AutomationEvent>(u"network-connection");  // networkConnection
//   for (SigningClass signing : allCases<SigningClass>()) menu.add(label(signing));
//   AutomationRule rule(QUuid::createUuid(), true, QStringLiteral("Notify"), AutomationEvent::thermal, {},
//                       AutomationActionKind::shell, QStringLiteral("notify-send hot"), {}, {},
//                       QStringLiteral("cost-per-hour"), 0);
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <span>

namespace halvern_ui {

// The kind of timeline event that triggers a rule.
enum class AutomationEvent { any, lifecycle, friction, host, thermal, anomaly, networkConnection, agentBudget };

// What a rule runs.
enum class AutomationActionKind { shortcut, shell };

// The rate an agent-budget rule watches.
enum class AgentBudgetMetric { costPerHour, tokensPerHour };

// The signing classes of the engine's entities that a network-connection rule may select.
// apple is the platform vendor's class: on Linux a file that its Debian package vouches
// for. developerID and macAppStore exist so that stored rules keep them, but no Linux
// signing authority yields them, so allCases (what the rule editor offers) leaves them out.
enum class SigningClass { unsignedCode, adhoc, developerID, macAppStore, apple, other };

// The case's raw text, its stored form.
[[nodiscard]] QString rawValue(AutomationEvent event);
[[nodiscard]] QString rawValue(AutomationActionKind kind);
[[nodiscard]] QString rawValue(AgentBudgetMetric metric);
[[nodiscard]] QString rawValue(SigningClass signing);

// The identity of a case: its raw text.
[[nodiscard]] inline QString id(AutomationEvent event) { return rawValue(event); }
[[nodiscard]] inline QString id(AutomationActionKind kind) { return rawValue(kind); }
[[nodiscard]] inline QString id(AgentBudgetMetric metric) { return rawValue(metric); }
[[nodiscard]] inline QString id(SigningClass signing) { return rawValue(signing); }

// The case whose raw text equals text, or none.
template <class Choice>
[[nodiscard]] std::optional<Choice> fromRawValue(QStringView text);
template <>
std::optional<AutomationEvent> fromRawValue<AutomationEvent>(QStringView text);
template <>
std::optional<AutomationActionKind> fromRawValue<AutomationActionKind>(QStringView text);
template <>
std::optional<AgentBudgetMetric> fromRawValue<AgentBudgetMetric>(QStringView text);
template <>
std::optional<SigningClass> fromRawValue<SigningClass>(QStringView text);

// Every case in declaration order (for SigningClass: every case a Linux entity can have).
template <class Choice>
[[nodiscard]] std::span<const Choice> allCases();
template <>
std::span<const AutomationEvent> allCases<AutomationEvent>();
template <>
std::span<const AutomationActionKind> allCases<AutomationActionKind>();
template <>
std::span<const AgentBudgetMetric> allCases<AgentBudgetMetric>();
template <>
std::span<const SigningClass> allCases<SigningClass>();

// The captions the views show.
[[nodiscard]] QString label(AutomationEvent event);
[[nodiscard]] QString label(AutomationActionKind kind);
[[nodiscard]] QString label(AgentBudgetMetric metric);
[[nodiscard]] QString label(SigningClass signing);

// A rule of this kind may filter by signing class and remote host.
[[nodiscard]] bool supportsConnectionPredicates(AutomationEvent event);
// A rule of this kind carries a budget metric and threshold.
[[nodiscard]] bool supportsBudgetFields(AutomationEvent event);

// One rule; its identity is id.
struct AutomationRule {
  QUuid id;
  bool enabled;
  QString name;
  AutomationEvent event;
  // When not blank, the event's title or detail must contain it (any letter case).
  QString titleContains;
  AutomationActionKind actionKind;
  QString actionValue;  // the shortcut's name or the shell command
  // Raw texts of SigningClass; empty means any. Network-connection rules only.
  QStringList signingClasses;
  // A remote host of the entity's connections must contain it; empty means any.
  QString remoteHostContains;
  // Raw text of AgentBudgetMetric, kept as stored even when it names no case.
  QString budgetMetric;
  // Dollars or tokens per hour; 0 or less never fires.
  double budgetThreshold;

  AutomationRule(QUuid id, bool enabled, QString name, AutomationEvent event, QString titleContains,
                 AutomationActionKind actionKind, QString actionValue, QStringList signingClasses,
                 QString remoteHostContains, QString budgetMetric, double budgetThreshold)
      : id(id),
        enabled(enabled),
        name(std::move(name)),
        event(event),
        titleContains(std::move(titleContains)),
        actionKind(actionKind),
        actionValue(std::move(actionValue)),
        signingClasses(std::move(signingClasses)),
        remoteHostContains(std::move(remoteHostContains)),
        budgetMetric(std::move(budgetMetric)),
        budgetThreshold(budgetThreshold) {}
};

// One application's snooze; its identity is bundleId.
struct NotificationSnooze {
  QString bundleId;
  QString displayName;
  std::uint64_t untilMillis;  // end of the snooze, milliseconds since the Unix epoch

  NotificationSnooze(QString bundleId, QString displayName, std::uint64_t untilMillis)
      : bundleId(std::move(bundleId)), displayName(std::move(displayName)), untilMillis(untilMillis) {}

  [[nodiscard]] const QString& id() const { return bundleId; }
};

}  // namespace halvern_ui
