// halvern/ui/settingsview/automation_editing.h
//
// The rule editor's own rules: what a new rule holds, how the signing menu toggles and
// summarises its classes, and how the threshold field shows and reads a number.
//
//   AutomationRule rule = newAutomationRule();             // "New rule", lifecycle, shortcut
//   toggleSigningClass(rule.signingClasses, SigningClass::other);
//   signingClassSummary(rule.signingClasses);              // "Other"
//   rule.budgetThreshold = parseThresholdText(u"1,5", rule.budgetThreshold);   // under de_DE
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include "halvern/ui/automation/automation_rules.h"

class QLocale;

namespace halvern_ui::settingsview {

// A fresh random id, on, "New rule", lifecycle, run a shortcut, "cost-per-hour", 0.
[[nodiscard]] AutomationRule newAutomationRule();

// Removes the first occurrence of the class's raw value, or appends it.
void toggleSigningClass(QStringList& classes, SigningClass signing);
// The labels of the known raw values in list order joined by ", "; "Any signing" when
// none is known. Classes the menu no longer offers keep their names here.
[[nodiscard]] QString signingClassSummary(const QStringList& classes);

// The threshold as the field shows it: the shortest round-tripping form in the locale.
[[nodiscard]] QString thresholdText(double value, const QLocale& locale);
[[nodiscard]] QString thresholdText(double value);
// The typed text read in the locale; anything that is not a finite number (empty, "inf",
// "nan", out of range) keeps the previous value, so every list stays storable.
[[nodiscard]] double parseThresholdText(QStringView text, double previous, const QLocale& locale);
[[nodiscard]] double parseThresholdText(QStringView text, double previous);

}  // namespace halvern_ui::settingsview
