// halvern/ui/settingsview/settings_view_model.h
//
// The settings window's state over the application state, the settings store and the
// update controller: the selected section, the ten statuses, the setup checklist, the
// applied integration snapshot, the apply confirmation and its timed clearing, the
// drafts the sections keep while the window lives, and the reset of local data. A window
// makes one (SettingsViewModel { … } in QML), so a new window starts from the initial
// values; nothing of it is persisted. Main thread only.
//
//   SettingsViewModel model;
//   model.setAppStateObject(&state);
//   model.setSettingsObject(&settings);
//   model.setUpdaterObject(&updater);
//   model.setShown(true);                      // takes the first applied snapshot
//   model.status(SettingsSection::integrations).label;   // "Applied"
//   model.resetLocalHalvernData();
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvern/model/capability.h"
#include "halvern/ui/automation/automation_rules.h"
#include "halvern/ui/design/refresh_gate.h"
#include "halvern/ui/settingsview/reset_outcome.h"
#include "halvern/ui/settingsview/settings_integration.h"
#include "halvern/ui/settingsview/settings_sections.h"

namespace halvern_ui {
class AppState;
class JobExecutor;
template <class T>
class GuardedJob;
class SettingsStore;
class TaskScheduler;
class UpdaterController;
}  // namespace halvern_ui

namespace halvern_ui::settingsview {

class AutomationEditorModel;

// The window's calls on the reputation key's keyring item. Each may wait on the Secret
// Service (a hung daemon, an unlock prompt), so they run off the main thread.
struct ReputationKeyring {
  // Stores the key, or removes the item for an empty one; true when the keyring then
  // holds what was given.
  std::function<bool(const std::string& key)> save;
  std::function<std::optional<std::string>()> read;
};

class SettingsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  // Set while its view is off screen: new snapshots then wait until it shows again.
  Q_PROPERTY(bool resting READ resting WRITE setResting NOTIFY restingChanged)
  Q_PROPERTY(QObject* settings READ settingsObject WRITE setSettingsObject NOTIFY settingsChanged)
  Q_PROPERTY(QObject* updater READ updaterObject WRITE setUpdaterObject NOTIFY updaterChanged)
  // [{section, title, subtitle, symbol}] in sidebar order.
  Q_PROPERTY(QVariantList sections READ sections CONSTANT)
  Q_PROPERTY(QString selectedSection READ selectedSection WRITE setSelectedSection NOTIFY selectedSectionChanged)
  // section raw value → {label, tone}; tone is a ColourToken.
  Q_PROPERTY(QVariantMap statuses READ statuses NOTIFY statusesChanged)
  // Integration values changed since they were last applied (the page shows its notice).
  Q_PROPERTY(bool integrationsPending READ integrationsPending NOTIFY statusesChanged)
  // [{title, detail, done, actionTitle, section}]
  Q_PROPERTY(QVariantList setupSteps READ setupStepRows NOTIFY setupChanged)
  Q_PROPERTY(int setupCompleted READ setupCompleted NOTIFY setupChanged)
  Q_PROPERTY(int setupTotal READ setupTotal NOTIFY setupChanged)
  Q_PROPERTY(QString setupLine READ setupLine NOTIFY setupChanged)
  // A SettingsField case name, or "" for none.
  Q_PROPERTY(QString focusedField READ focusedField WRITE setFocusedField NOTIFY focusedFieldChanged)
  Q_PROPERTY(bool hasAppliedIntegrationSnapshot READ hasAppliedIntegrationSnapshot NOTIFY appliedIntegrationSnapshotChanged)
  // "" for none.
  Q_PROPERTY(QString applyConfirmation READ applyConfirmation NOTIFY applyConfirmationChanged)
  Q_PROPERTY(int applyConfirmationTone READ applyConfirmationToneToken NOTIFY applyConfirmationChanged)
  Q_PROPERTY(bool showAdvancedCollectionControls READ showAdvancedCollectionControls WRITE setShowAdvancedCollectionControls NOTIFY showAdvancedCollectionControlsChanged)
  Q_PROPERTY(bool showResetLocalDataConfirmation READ showResetLocalDataConfirmation WRITE setShowResetLocalDataConfirmation NOTIFY showResetLocalDataConfirmationChanged)
  Q_PROPERTY(QString virusTotalKeyDraft READ virusTotalKeyDraft WRITE setVirusTotalKeyDraft NOTIFY virusTotalKeyDraftChanged)
  // target case name → [{id, severity, message}]; every target present.
  Q_PROPERTY(QVariantMap integrationIssues READ integrationIssueRows NOTIFY validationChanged)
  Q_PROPERTY(bool hasBlockingIntegrationValidationIssues READ hasBlockingIntegrationValidationIssues NOTIFY validationChanged)
  // Why the last apply could not save the reputation key; "" when it could.
  Q_PROPERTY(QString keyringError READ keyringError NOTIFY keyringErrorChanged)
  // The application state's metrics check ("" for none) and whether it failed.
  Q_PROPERTY(QString telemetryVerificationLine READ telemetryVerificationLine NOTIFY telemetryVerificationChanged)
  Q_PROPERTY(bool telemetryVerificationFailed READ telemetryVerificationFailed NOTIFY telemetryVerificationChanged)
  // AI clients: [{id, displayName, badge, badgeTone, detail, configPath, showsRegister,
  // showsCopy}] in the registrar's order; the last outcome ("" for none) and its tone.
  Q_PROPERTY(QVariantList clientRows READ clientRows NOTIFY clientRowsChanged)
  Q_PROPERTY(QString registrationMessage READ registrationMessage NOTIFY registrationMessageChanged)
  Q_PROPERTY(int registrationMessageTone READ registrationMessageToneToken NOTIFY registrationMessageChanged)
  // [{value, title}] of the privacy picker, in segment order.
  Q_PROPERTY(QVariantList privacyTiers READ privacyTiers CONSTANT)
  // The rule editor over editingAutomationRules.
  Q_PROPERTY(QObject* automationEditor READ automationEditorObject CONSTANT)
  // The snapshot's capabilities in the engine's order: [{kind, title, buttonTitle,
  // stateLabel, stateTone, healthLabel, healthTone, detail, consequence, remediation,
  // updatedAt}]; tones are ColourTokens.
  Q_PROPERTY(QVariantList capabilityRows READ capabilityRows NOTIFY capabilityRowsChanged)

 public:
  // The confirmation after a reset that did all it was asked.
  static constexpr QStringView kResetConfirmation = u"Local Halvern data cleared and defaults restored.";
  static constexpr QStringView kResetIncompletePrefix = u"Local Halvern data was not fully reset: ";
  static constexpr QStringView kIntegrationsApplied = u"Integration and telemetry settings applied.";
  static constexpr QStringView kIntegrationsAppliedKeyUnsaved =
      u"Integration settings applied, but the VirusTotal key was not saved.";
  static constexpr QStringView kKeyringError =
      u"The VirusTotal key could not be saved in the keyring; the engine keeps the previously stored key.";
  static constexpr const char* kReputationSignUpUrl = "https://www.virustotal.com/gui/join-us";
  static constexpr QStringView kDefaultsConfirmation = u"All settings reset and applied.";
  static constexpr QStringView kDefaultsIncompletePrefix = u"Settings were reset, but: ";

  explicit SettingsViewModel(QObject* parent = nullptr);
  ~SettingsViewModel() override;

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);
  [[nodiscard]] QObject* settingsObject() const;
  void setSettingsObject(QObject* settings);
  [[nodiscard]] QObject* updaterObject() const;
  void setUpdaterObject(QObject* updater);

  // What the confirmation's clearing runs on: the application state's scheduler when
  // none is set (and Qt's own without a state).
  void setScheduler(TaskScheduler* scheduler) { scheduler_ = scheduler; }
  // Whether the reputation key is still stored after a reset (default: the keyring); asked
  // off the main thread, after the removal.
  void setReputationKeyCheck(std::function<bool()> check) { reputationKeyStored_ = std::move(check); }
  // The keyring and where its calls run (defaults: the Secret Service through
  // KeychainHelper, on peerJobExecutor()); the answers come back to the main thread.
  void setKeyring(ReputationKeyring keyring, JobExecutor* executor = nullptr);
  // A keyring call of the window has not answered yet.
  [[nodiscard]] bool keyringCallInFlight() const { return keyringBusy_; }
  // A reset waits for the keyring's removal of the key (at most its answer deadline).
  [[nodiscard]] bool resetInFlight() const { return resetAwaitingKey_ || resetQueued_; }

  [[nodiscard]] QVariantList sections() const;
  [[nodiscard]] SettingsSection selected() const { return selected_; }
  [[nodiscard]] QString selectedSection() const;
  // An unknown raw value changes nothing.
  void setSelectedSection(const QString& raw);
  void select(SettingsSection section);

  [[nodiscard]] const SettingsStatus& status(SettingsSection section) const;
  [[nodiscard]] QVariantMap statuses() const;
  [[nodiscard]] bool integrationsPending() const { return integrationsPending_; }
  [[nodiscard]] const std::vector<SetupStep>& steps() const { return steps_; }
  [[nodiscard]] SetupProgress setupChecklistProgress() const { return setupProgress(steps_); }
  [[nodiscard]] QVariantList setupStepRows() const;
  [[nodiscard]] int setupCompleted() const { return setupChecklistProgress().completed; }
  [[nodiscard]] int setupTotal() const { return setupChecklistProgress().total; }
  [[nodiscard]] QString setupLine() const { return setupProgressLine(setupChecklistProgress()); }

  [[nodiscard]] std::optional<SettingsField> focused() const { return focused_; }
  [[nodiscard]] QString focusedField() const;
  void setFocusedField(const QString& name);

  [[nodiscard]] const std::optional<SettingsIntegrationSnapshot>& appliedIntegrationSnapshot() const { return applied_; }
  [[nodiscard]] bool hasAppliedIntegrationSnapshot() const { return applied_.has_value(); }
  // The integration values as they are now become the applied ones.
  Q_INVOKABLE void markIntegrationSettingsApplied();

  [[nodiscard]] const std::optional<QString>& applyConfirmationText() const { return confirmation_; }
  [[nodiscard]] QString applyConfirmation() const { return confirmation_.value_or(QString()); }
  [[nodiscard]] Status applyConfirmationTone() const { return confirmationTone_; }
  [[nodiscard]] int applyConfirmationToneToken() const;
  // Shows text in the tone (neutral for a plain confirmation, warning for a partial one).
  void setApplyConfirmation(std::optional<QString> text, Status tone = Status::success);
  // Clears whatever confirmation shows 4 s from now; each call schedules its own.
  Q_INVOKABLE void clearApplyConfirmationLater();

  [[nodiscard]] bool showAdvancedCollectionControls() const { return showAdvancedCollectionControls_; }
  void setShowAdvancedCollectionControls(bool value);
  [[nodiscard]] bool showResetLocalDataConfirmation() const { return showResetConfirmation_; }
  void setShowResetLocalDataConfirmation(bool value);
  [[nodiscard]] QString virusTotalKeyDraft() const { return keyDraft_; }
  void setVirusTotalKeyDraft(const QString& value);
  [[nodiscard]] const std::vector<AutomationRule>& editingAutomationRules() const;
  [[nodiscard]] AutomationEditorModel& automationEditor() const { return *editor_; }
  [[nodiscard]] QObject* automationEditorObject() const;
  void setEditingAutomationRules(std::vector<AutomationRule> rules);

  [[nodiscard]] std::vector<SettingsValidationIssue> integrationIssues(SettingsValidationTarget target) const;
  [[nodiscard]] QVariantMap integrationIssueRows() const;
  [[nodiscard]] bool hasBlockingIntegrationValidationIssues() const;

  // Integrations. Apply: the key draft into the keyring, and once it has answered the
  // settings to the engine, the applied snapshot, then the confirmation (or, when the
  // keyring kept the old key, the partial one and keyringError), cleared 4 s later. A
  // keyring that has not answered after AppState::kKeychainAnswerDeadline counts as one
  // that kept the old key; should it still save the key, the confirmation says so.
  Q_INVOKABLE void applyIntegrationAndTelemetrySettings();
  // Pushes the settings as an apply does (the key as stored), then checks the export.
  Q_INVOKABLE void sendTestMetrics();
  // On show: an empty draft takes the stored key when the keyring answers, unless the
  // draft was edited meanwhile.
  Q_INVOKABLE void loadStoredKeyIfEmpty();
  // Opens the reputation service's fixed sign-up page.
  Q_INVOKABLE void openReputationSignUp();
  [[nodiscard]] QString keyringError() const { return keyringError_; }
  [[nodiscard]] QString telemetryVerificationLine() const;
  [[nodiscard]] bool telemetryVerificationFailed() const;

  // AI clients, through the application state; each clears the focus first but refresh.
  Q_INVOKABLE void registerSupportedClients();
  Q_INVOKABLE void refreshClientStatuses();
  Q_INVOKABLE void copyClientSnippet(const QString& providerId);
  [[nodiscard]] QVariantList clientRows() const;
  [[nodiscard]] QString registrationMessage() const;
  [[nodiscard]] Status registrationMessageToneValue() const;
  [[nodiscard]] int registrationMessageToneToken() const;

  [[nodiscard]] QVariantList privacyTiers() const;

  // Shown: the first applied snapshot when none is held. Hidden: no field keeps focus.
  Q_INVOKABLE void setShown(bool shown);
  // Settings to defaults, history and diagnostics cleared, settings re-applied; all twelve
  // steps run, and the confirmation names whatever was left undone.
  Q_INVOKABLE void resetLocalHalvernData();
  [[nodiscard]] const ResetOutcome& lastResetOutcome() const { return lastReset_; }
  // Every setting to its default and applied again, keeping history and diagnostics; the
  // confirmation names what stayed undone (launch at login, the key, an error).
  Q_INVOKABLE void resetToDefaults();

  [[nodiscard]] const QVariantList& capabilityRows() const { return capabilityRows_; }
  // Permissions are requested (the engine hears the answer before the forced refresh);
  // integrations re-apply the integration settings, which then count as applied.
  void performCapabilityRowAction(const halvern_model::CapabilitySnapshot& capability);
  // The snapshot's capability of that kind; an unknown kind does nothing.
  Q_INVOKABLE void performCapabilityRowAction(int kind);

  [[nodiscard]] bool resting() const { return gate_.resting(); }
  void setResting(bool resting);

 Q_SIGNALS:
  void appStateChanged();
  void restingChanged();
  void settingsChanged();
  void updaterChanged();
  void selectedSectionChanged();
  void statusesChanged();
  void setupChanged();
  void focusedFieldChanged();
  void appliedIntegrationSnapshotChanged();
  void applyConfirmationChanged();
  void showAdvancedCollectionControlsChanged();
  void showResetLocalDataConfirmationChanged();
  void virusTotalKeyDraftChanged();
  void validationChanged();
  void keyringErrorChanged();
  void telemetryVerificationChanged();
  void clientRowsChanged();
  void registrationMessageChanged();
  void capabilityRowsChanged();

 private:
  void recompute();
  void recomputeValidation();
  // The rows again from the snapshot; capabilityRowsChanged only when they differ.
  void recomputeCapabilityRows();
  [[nodiscard]] static QVariantMap capabilityRow(const halvern_model::CapabilitySnapshot& capability);
  [[nodiscard]] TaskScheduler& scheduler() const;
  void setKeyringError(const QString& text);
  // The keyring's calls: one at a time, each with its answer deadline.
  void startKeySave(const std::string& key);
  void keyringAnswered();
  void watchKeyringDeadline();
  void runQueuedCall();
  // The engine step and the confirmation of the apply whose save has answered (or given up).
  void finishApply(bool saved);
  void showKeySaveOutcome(bool saved);
  void lateKeySave(bool saved);
  // The resets: the settings at once, the key through the keyring, the rest on its answer.
  enum class ResetKind { defaults, localData };
  void startReset(ResetKind kind);
  void startResetKeyRemoval();
  void finishReset(bool keyStillStored);
  void finishLocalDataReset(bool keyStillStored);
  void finishDefaultsReset(bool keyStillStored);

  QPointer<AppState> state_;
  QPointer<SettingsStore> settings_;
  QPointer<UpdaterController> updater_;
  TaskScheduler* scheduler_ = nullptr;
  std::function<bool()> reputationKeyStored_;
  ReputationKeyring keyring_;
  std::unique_ptr<GuardedJob<bool>> keySave_;
  std::unique_ptr<GuardedJob<std::optional<std::string>>> keyRead_;
  std::uint64_t keyringCallNumber_ = 0;
  bool keyringBusy_ = false;
  bool keyringOverdue_ = false;
  // An apply's engine step waits for the save in flight.
  bool applyAwaitingKey_ = false;
  // An apply pressed while a keyring call was out.
  bool applyQueued_ = false;
  std::unique_ptr<GuardedJob<bool>> keyRemoval_;
  ResetKind resetKind_ = ResetKind::defaults;
  // A reset's remaining steps wait for the key's removal; one pressed while a call was out.
  bool resetAwaitingKey_ = false;
  bool resetQueued_ = false;
  // Counts the draft's edits, so that a late read leaves a typed draft alone.
  std::uint64_t draftEdits_ = 0;

  bool shown_ = false;
  SettingsSection selected_ = SettingsSection::setup;
  std::optional<SettingsField> focused_;
  std::optional<SettingsIntegrationSnapshot> applied_;
  std::optional<QString> confirmation_;
  Status confirmationTone_ = Status::success;
  bool showAdvancedCollectionControls_ = false;
  bool showResetConfirmation_ = false;
  AutomationEditorModel* editor_ = nullptr;
  QString keyDraft_;
  QString keyringError_;

  std::array<SettingsStatus, kSettingsSectionCount> statuses_{};
  bool integrationsPending_ = false;
  std::vector<SetupStep> steps_;
  std::vector<SettingsValidationIssue> issues_;
  QVariantList capabilityRows_;
  ResetOutcome lastReset_;
  RefreshGate gate_;
};

}  // namespace halvern_ui::settingsview
