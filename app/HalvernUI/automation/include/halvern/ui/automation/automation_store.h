// halvern/ui/automation/automation_store.h
//
// The rule and snooze lists in the standard user defaults, each one data value holding
// a compact JSON array: "halvern.automationRules" and "halvern.notificationSnoozes".
//
//   std::vector<AutomationRule> rules = AutomationStore::load();
//   rules.push_back(rule);
//   AutomationStore::save(rules);
//
// A stored list that is missing or cannot be decoded loads as empty; one bad element
// empties the whole list. Such a list is not lost on the next save: before it is replaced
// it is copied to "<key>.unreadable" (a warning goes to the journal), where a newer
// version of the application, or the user, can still find it. A list that cannot be
// encoded (a threshold that is not a finite number) is not saved; what was stored stays.
// Main thread only.
#pragma once

#include <QStringView>

#include <vector>

#include "halvern/ui/automation/automation_rules.h"

namespace halvern_ui {

class UserDefaults;

namespace AutomationStore {

inline constexpr QStringView kKey = u"halvern.automationRules";

[[nodiscard]] std::vector<AutomationRule> load();
void save(const std::vector<AutomationRule>& rules);
// The same over another defaults domain.
[[nodiscard]] std::vector<AutomationRule> load(const UserDefaults& defaults);
void save(const std::vector<AutomationRule>& rules, UserDefaults& defaults);

}  // namespace AutomationStore

namespace NotificationSnoozeStore {

inline constexpr QStringView kKey = u"halvern.notificationSnoozes";

[[nodiscard]] std::vector<NotificationSnooze> load();
void save(const std::vector<NotificationSnooze>& snoozes);
[[nodiscard]] std::vector<NotificationSnooze> load(const UserDefaults& defaults);
void save(const std::vector<NotificationSnooze>& snoozes, UserDefaults& defaults);

}  // namespace NotificationSnoozeStore

// Where a list that could not be decoded is kept when a save replaces it.
[[nodiscard]] QString unreadableKey(QStringView key);

}  // namespace halvern_ui
