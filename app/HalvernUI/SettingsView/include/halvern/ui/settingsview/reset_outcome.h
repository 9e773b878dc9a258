// halvern/ui/settingsview/reset_outcome.h
//
// What a reset of settings or local data could not do, collected step by step so that
// every step still runs and the confirmation never claims more than was done.
//
//   ResetOutcome outcome;
//   settings.resetToDefaults();
//   outcome.noteSettingsReset(settings, KeychainHelper::exists(account));
//   outcome.noteHistoryClear(state.clearHistory());
//   show(outcome.confirmation(u"Local Halvern data cleared and defaults restored.",
//                             u"Local Halvern data was not fully reset: "));
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <string>
#include <vector>

namespace halvern_ui {
class SettingsStore;
}

namespace halvern_ui::settingsview {

struct ResetItem {
  // What was left undone, as the confirmation names it.
  QString text;
  // The message for the application's error line: the engine's or the service's own.
  QString error;
  friend bool operator==(const ResetItem&, const ResetItem&) = default;
};

class ResetOutcome {
 public:
  void add(QString text, QString error);
  // Launch at login still on, or the reputation key still stored, after resetToDefaults.
  void noteSettingsReset(const SettingsStore& settings, bool reputationKeyStillStored);
  // An engine clear that returned an error.
  void noteHistoryClear(const std::optional<std::string>& engineError);
  void noteDiagnosticsClear(const std::optional<std::string>& engineError);

  [[nodiscard]] bool complete() const { return items_.empty(); }
  [[nodiscard]] const std::vector<ResetItem>& items() const { return items_; }
  [[nodiscard]] std::optional<QString> firstError() const;
  // success when complete; else failurePrefix, the items joined by "; ", and ".".
  [[nodiscard]] QString confirmation(QStringView success, QStringView failurePrefix) const;

 private:
  std::vector<ResetItem> items_;
};

}  // namespace halvern_ui::settingsview
