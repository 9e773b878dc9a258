// The rule editor's defaults, signing menu and threshold field.
#include "halvern/ui/settingsview/automation_editing.h"

#include <QLocale>
#include <QUuid>

#include <cmath>

namespace halvern_ui::settingsview {

// Each call makes a fresh random id, so two new rules never share one. The metric is stored as raw
// text, the form the model also compares and saves.
AutomationRule newAutomationRule() {
  return AutomationRule(QUuid::createUuid(), true, QStringLiteral("New rule"), AutomationEvent::lifecycle, QString(),
                        AutomationActionKind::shortcut, QString(), {}, QString(),
                        rawValue(AgentBudgetMetric::costPerHour), 0);
}

// A newly added class goes to the end, so the list, and the summary built from it, follow the
// order of picking.
void toggleSigningClass(QStringList& classes, SigningClass signing) {
  const QString raw = rawValue(signing);
  const qsizetype at = classes.indexOf(raw);
  if (at >= 0) {
    classes.removeAt(at);
  } else {
    classes.append(raw);
  }
}

QString signingClassSummary(const QStringList& classes) {
  QStringList labels;
  for (const QString& raw : classes) {
    // Raw values that match no known class are left out of the text but stay in the list.
    if (auto signing = fromRawValue<SigningClass>(raw)) labels << label(*signing);
  }
  if (labels.isEmpty()) return QStringLiteral("Any signing");
  return labels.join(QStringLiteral(", "));
}

QString thresholdText(double value, const QLocale& locale) {
  // The shortest form that reads back to the same double, so 0.1 shows as 0.1 and not as a long
  // run of digits.
  return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

QString thresholdText(double value) { return thresholdText(value, QLocale::system()); }

double parseThresholdText(QStringView text, double previous, const QLocale& locale) {
  bool ok = false;
  const double value = locale.toDouble(text.trimmed(), &ok);
  // Locale parsing accepts words such as "inf" and "nan" with ok set, hence the separate finite
  // check. Empty or unreadable text also keeps the previous value.
  if (!ok || !std::isfinite(value)) return previous;
  return value;
}

double parseThresholdText(QStringView text, double previous) {
  return parseThresholdText(text, previous, QLocale::system());
}

}  // namespace halvern_ui::settingsview
