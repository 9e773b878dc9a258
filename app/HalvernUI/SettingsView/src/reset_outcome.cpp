// The items a reset left undone.
#include "halvern/ui/settingsview/reset_outcome.h"

#include <QStringList>

#include "halvern/ui/settings/settings_store.h"

namespace halvern_ui::settingsview {

// Text is a fragment that confirmation() joins into a sentence; error is a message that stands
// alone for firstError().
void ResetOutcome::add(QString text, QString error) { items_.push_back({std::move(text), std::move(error)}); }

void ResetOutcome::noteSettingsReset(const SettingsStore& settings, bool reputationKeyStillStored) {
  // Reads the current setting, so this belongs after the reset has run; an item is added only if
  // launch at login is still on.
  if (settings.launchAtLoginEnabled()) {
    const QString why = settings.launchAtLoginErrorText();
    const QString text = why.isEmpty() ? QStringLiteral("launch at login is still on")
                                       : QStringLiteral("launch at login is still on (%1)").arg(why);
    add(text, why.isEmpty() ? QStringLiteral("Launch at login could not be turned off.") : why);
  }
  if (reputationKeyStillStored) {
    add(QStringLiteral("the reputation key is still in the keyring"),
        QStringLiteral("The reputation key could not be removed from the keyring."));
  }
}

void ResetOutcome::noteHistoryClear(const std::optional<std::string>& engineError) {
  // Only a missing value means success; an empty error string still adds an item.
  if (!engineError) return;
  const QString message = QString::fromStdString(*engineError);
  add(QStringLiteral("history was not cleared (%1)").arg(message), message);
}

void ResetOutcome::noteDiagnosticsClear(const std::optional<std::string>& engineError) {
  if (!engineError) return;
  const QString message = QString::fromStdString(*engineError);
  add(QStringLiteral("diagnostics were not cleared (%1)").arg(message), message);
}

// Items keep the order of the note calls, so that order decides which error is returned here.
std::optional<QString> ResetOutcome::firstError() const {
  if (items_.empty()) return std::nullopt;
  return items_.front().error;
}

QString ResetOutcome::confirmation(QStringView success, QStringView failurePrefix) const {
  if (items_.empty()) return success.toString();
  QStringList texts;
  for (const auto& item : items_) texts << item.text;
  // Items "a" and "b" with the prefix "Not done: " give "Not done: a; b." The prefix must bring
  // its own trailing space. The success text above is returned unchanged, with no full stop added.
  return failurePrefix.toString() + texts.join(QStringLiteral("; ")) + u'.';
}

}  // namespace halvern_ui::settingsview
