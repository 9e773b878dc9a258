// The settings window's state: statuses and checklist follow their sources, the
// confirmation clears itself, and the reset runs every step and tells what it left.
#include "halvern/ui/settingsview/settings_view_model.h"

#include <algorithm>
#include <chrono>

#include <QDesktopServices>
#include <QUrl>

#include "halvern/bridge/keychain/keychain_helper.h"
#include "halvern/platform/command_stop.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/appstate/main_thread_task.h"
#include "halvern/ui/jobs/guarded_job.h"
#include "halvern/ui/operatorinsights/operator_insights.h"
#include "halvern/ui/settingsview/automation_editor_model.h"
#include "halvern/ui/settingsview/settings_capabilities.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settingsview/settings_pages.h"
#include "halvern/ui/updates/updater_controller.h"

namespace halvern_ui::settingsview {

namespace {

constexpr std::chrono::milliseconds kConfirmationLifetime{4000};

int token(Status tone) { return static_cast<int>(statusColour(tone)); }

QVariantMap statusRow(const SettingsStatus& status) {
  return {{QStringLiteral("label"), status.label}, {QStringLiteral("tone"), token(status.tone)}};
}

ReputationKeyring secretServiceKeyring() {
  using halvern_bridge::KeychainHelper;
  return {
      [](const std::string& key) {
        const auto account = KeychainHelper::binaryReputationAccount;
        if (!key.empty()) return KeychainHelper::store(key, account);
        // A removal counts as saved only when the item is gone: one left behind would have
        // the engine keep a key the user deleted. Without a Secret Service a blank key has
        // nothing to lose.
        (void)KeychainHelper::remove(account);
        return !KeychainHelper::exists(account);
      },
      [] { return KeychainHelper::retrieve(KeychainHelper::binaryReputationAccount); }};
}

}  // namespace

SettingsViewModel::SettingsViewModel(QObject* parent) : QObject(parent), editor_(new AutomationEditorModel(this)) {
  reputationKeyStored_ = [] {
    return halvern_bridge::KeychainHelper::exists(halvern_bridge::KeychainHelper::binaryReputationAccount);
  };
  setKeyring(secretServiceKeyring());
  recompute();
  recomputeValidation();
}

void SettingsViewModel::setKeyring(ReputationKeyring keyring, JobExecutor* executor) {
  keyring_ = std::move(keyring);
  JobExecutor& runner = executor != nullptr ? *executor : peerJobExecutor();
  keySave_ = std::make_unique<GuardedJob<bool>>(runner, [] { return QString(); });
  keyRead_ = std::make_unique<GuardedJob<std::optional<std::string>>>(runner, [] { return QString(); });
  keyRemoval_ = std::make_unique<GuardedJob<bool>>(runner, [] { return QString(); });
  keyringBusy_ = false;
  resetAwaitingKey_ = false;
  resetQueued_ = false;
  keyringOverdue_ = false;
  applyAwaitingKey_ = false;
  applyQueued_ = false;
}

SettingsViewModel::~SettingsViewModel() = default;

QObject* SettingsViewModel::appStateObject() const { return state_.data(); }

void SettingsViewModel::setAppStateObject(QObject* object) {
  auto* typed = qobject_cast<AppState*>(object);
  if (typed == state_.data()) return;
  if (state_) {
    disconnect(state_, nullptr, this, nullptr);
    disconnect(&state_->localMcpController(), nullptr, this, nullptr);
  }
  state_ = typed;
  if (state_) {
    connect(state_, &AppState::snapshotChanged, this, [this] {
      if (!gate_.pass()) return;
      recompute();
      recomputeCapabilityRows();
    });
    connect(state_, &AppState::automationRulesChanged, this, &SettingsViewModel::recompute);
    connect(state_, &AppState::notificationAuthorizationStatusChanged, this, &SettingsViewModel::recompute);
    connect(state_, &AppState::telemetryVerificationStatusChanged, this, &SettingsViewModel::telemetryVerificationChanged);
    LocalMcpController* mcp = &state_->localMcpController();
    connect(mcp, &LocalMcpController::clientStatusesChanged, this, &SettingsViewModel::recompute);
    connect(mcp, &LocalMcpController::clientStatusesChanged, this, &SettingsViewModel::clientRowsChanged);
    connect(mcp, &LocalMcpController::registrationStatusMessageChanged, this,
            &SettingsViewModel::registrationMessageChanged);
  }
  editor_->setAppState(state_);
  Q_EMIT appStateChanged();
  Q_EMIT telemetryVerificationChanged();
  Q_EMIT clientRowsChanged();
  Q_EMIT registrationMessageChanged();
  recomputeCapabilityRows();
  recompute();
}

void SettingsViewModel::setResting(bool resting) {
  gate_.setResting(resting, [this] { Q_EMIT restingChanged(); }, [this] {
    recompute();
    recomputeCapabilityRows();
  });
}

QObject* SettingsViewModel::settingsObject() const { return settings_.data(); }

void SettingsViewModel::setSettingsObject(QObject* object) {
  auto* typed = qobject_cast<SettingsStore*>(object);
  if (typed == settings_.data()) return;
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = typed;
  if (settings_) {
    // What the statuses and the checklist read.
    for (auto signal : {&SettingsStore::operatorSafeModeEnabledChanged, &SettingsStore::exportPrivacyTierChanged,
                        &SettingsStore::autoRegisterLocalMcpClientsEnabledChanged,
                        &SettingsStore::notificationsEnabledChanged}) {
      connect(settings_, signal, this, &SettingsViewModel::recompute);
    }
    // The integration values: the snapshot and the validation.
    for (auto signal : {&SettingsStore::chromiumEndpointChanged, &SettingsStore::dockerSocketPathChanged,
                        &SettingsStore::privilegedHelperEnabledChanged, &SettingsStore::privilegedHelperPathChanged,
                        &SettingsStore::tarnelEndpointChanged, &SettingsStore::telemetryEnabledChanged,
                        &SettingsStore::telemetryEndpointChanged,
                        &SettingsStore::telemetryExportIntervalSecondsChanged}) {
      connect(settings_, signal, this, &SettingsViewModel::recompute);
      connect(settings_, signal, this, &SettingsViewModel::recomputeValidation);
    }
  }
  Q_EMIT settingsChanged();
  // A view shown before its store arrived takes its first snapshot now.
  if (shown_ && !applied_ && settings_) markIntegrationSettingsApplied();
  recompute();
  recomputeValidation();
}

QObject* SettingsViewModel::updaterObject() const { return updater_.data(); }

void SettingsViewModel::setUpdaterObject(QObject* object) {
  auto* typed = qobject_cast<UpdaterController*>(object);
  if (typed == updater_.data()) return;
  updater_ = typed;
  Q_EMIT updaterChanged();
  recompute();
}

QVariantList SettingsViewModel::sections() const {
  QVariantList out;
  for (const auto& info : settingsSections()) {
    out.push_back(QVariantMap{{QStringLiteral("section"), info.rawValue.toString()},
                              {QStringLiteral("title"), info.title.toString()},
                              {QStringLiteral("subtitle"), info.subtitle.toString()},
                              {QStringLiteral("symbol"), info.symbol.toString()}});
  }
  return out;
}

QString SettingsViewModel::selectedSection() const { return sectionInfo(selected_).rawValue.toString(); }

void SettingsViewModel::setSelectedSection(const QString& raw) {
  if (auto section = sectionFromRawValue(raw)) select(*section);
}

void SettingsViewModel::select(SettingsSection section) {
  if (section == selected_) return;
  selected_ = section;
  Q_EMIT selectedSectionChanged();
}

const SettingsStatus& SettingsViewModel::status(SettingsSection section) const {
  return statuses_.at(static_cast<std::size_t>(section));
}

QVariantMap SettingsViewModel::statuses() const {
  QVariantMap out;
  for (const auto& info : settingsSections()) out.insert(info.rawValue.toString(), statusRow(status(info.section)));
  return out;
}

QVariantList SettingsViewModel::setupStepRows() const {
  QVariantList out;
  for (const auto& step : steps_) {
    out.push_back(QVariantMap{{QStringLiteral("title"), step.title},
                              {QStringLiteral("detail"), step.detail},
                              {QStringLiteral("done"), step.done},
                              {QStringLiteral("actionTitle"), step.actionTitle},
                              {QStringLiteral("section"), sectionInfo(step.opens).rawValue.toString()}});
  }
  return out;
}

QString SettingsViewModel::focusedField() const { return focused_ ? caseName(*focused_) : QString(); }

void SettingsViewModel::setFocusedField(const QString& name) {
  const auto field = settingsFieldFromCaseName(name);
  if (field == focused_) return;
  focused_ = field;
  Q_EMIT focusedFieldChanged();
}

void SettingsViewModel::markIntegrationSettingsApplied() {
  if (!settings_) return;
  applied_ = SettingsIntegrationSnapshot::fromStore(*settings_);
  Q_EMIT appliedIntegrationSnapshotChanged();
  recompute();
}

int SettingsViewModel::applyConfirmationToneToken() const { return token(confirmationTone_); }

void SettingsViewModel::setApplyConfirmation(std::optional<QString> text, Status tone) {
  if (text == confirmation_ && tone == confirmationTone_) return;
  confirmation_ = std::move(text);
  confirmationTone_ = tone;
  Q_EMIT applyConfirmationChanged();
}

TaskScheduler& SettingsViewModel::scheduler() const {
  if (scheduler_ != nullptr) return *scheduler_;
  if (state_) return state_->scheduler();
  return mainThreadScheduler();
}

void SettingsViewModel::clearApplyConfirmationLater() {
  // Whatever shows when it fires goes, even a newer confirmation: that one's own call
  // clears it again later.
  scheduler().runAfter(kConfirmationLifetime, this, [weak = QPointer<SettingsViewModel>(this)] {
    if (weak) weak->setApplyConfirmation(std::nullopt, weak->confirmationTone_);
  });
}

void SettingsViewModel::setShowAdvancedCollectionControls(bool value) {
  if (value == showAdvancedCollectionControls_) return;
  showAdvancedCollectionControls_ = value;
  Q_EMIT showAdvancedCollectionControlsChanged();
}

void SettingsViewModel::setShowResetLocalDataConfirmation(bool value) {
  if (value == showResetConfirmation_) return;
  showResetConfirmation_ = value;
  Q_EMIT showResetLocalDataConfirmationChanged();
}

void SettingsViewModel::setVirusTotalKeyDraft(const QString& value) {
  if (value == keyDraft_) return;
  keyDraft_ = value;
  ++draftEdits_;
  Q_EMIT virusTotalKeyDraftChanged();
}

const std::vector<AutomationRule>& SettingsViewModel::editingAutomationRules() const { return editor_->rules(); }

QObject* SettingsViewModel::automationEditorObject() const { return editor_; }

void SettingsViewModel::setEditingAutomationRules(std::vector<AutomationRule> rules) {
  editor_->setRules(std::move(rules));
}

std::vector<SettingsValidationIssue> SettingsViewModel::integrationIssues(SettingsValidationTarget target) const {
  std::vector<SettingsValidationIssue> out;
  for (const auto& issue : issues_) {
    if (issue.target == target) out.push_back(issue);
  }
  return out;
}

QVariantMap SettingsViewModel::integrationIssueRows() const {
  QVariantMap out;
  for (const SettingsValidationTarget target : kSettingsValidationTargets) {
    QVariantList rows;
    for (const auto& issue : integrationIssues(target)) {
      rows.push_back(QVariantMap{{QStringLiteral("id"), issue.id()},
                                 {QStringLiteral("severity"), caseName(issue.severity)},
                                 {QStringLiteral("message"), issue.message}});
    }
    out.insert(caseName(target), rows);
  }
  return out;
}

bool SettingsViewModel::hasBlockingIntegrationValidationIssues() const {
  for (const auto& issue : issues_) {
    if (issue.severity == SettingsValidationSeverity::error) return true;
  }
  return false;
}

void SettingsViewModel::setKeyringError(const QString& text) {
  if (text == keyringError_) return;
  keyringError_ = text;
  Q_EMIT keyringErrorChanged();
}

void SettingsViewModel::applyIntegrationAndTelemetrySettings() {
  // The program is ending: nothing new starts.
  if (!state_ || !settings_ || halvern_platform::commands_stopped()) return;
  if (keyringBusy_) {
    // Queued, not refused: one keyring call at a time, since a later save could land
    // first and leave the older key stored. The press runs, with the draft as it is
    // then, once the call out has answered; presses meanwhile count as one. A keyring
    // already past its deadline holds up the endpoints no longer.
    applyQueued_ = true;
    if (keyringOverdue_) finishApply(false);
    return;
  }
  // The store trims; a blank draft removes the item.
  startKeySave(keyDraft_.trimmed().toStdString());
}

void SettingsViewModel::startKeySave(const std::string& key) {
  keyringBusy_ = true;
  applyAwaitingKey_ = true;
  keySave_->start(
      QString(), [save = keyring_.save, key] { return save(key); },
      [this](bool saved) {
        const bool awaited = applyAwaitingKey_;
        keyringAnswered();
        if (awaited) {
          finishApply(saved);
        } else {
          lateKeySave(saved);
        }
        runQueuedCall();
      });
  watchKeyringDeadline();
}

void SettingsViewModel::watchKeyringDeadline() {
  const std::uint64_t number = ++keyringCallNumber_;
  keyringOverdue_ = false;
  scheduler().runAfter(AppState::kKeychainAnswerDeadline, this,
                       [weak = QPointer<SettingsViewModel>(this), number] {
                         if (!weak || weak->keyringCallNumber_ != number || !weak->keyringBusy_) return;
                         weak->keyringOverdue_ = true;
                         // The endpoints go on without the key; the answer is still taken.
                         if (weak->applyAwaitingKey_ || weak->applyQueued_) weak->finishApply(false);
                         // A reset finishes as one that could not remove the key.
                         if (weak->resetAwaitingKey_) weak->finishReset(true);
                       });
}

void SettingsViewModel::keyringAnswered() {
  keyringBusy_ = false;
  keyringOverdue_ = false;
}

// What was pressed while a keyring call was out: a reset first, then the apply, each
// waiting for the one before it to answer.
void SettingsViewModel::runQueuedCall() {
  if (resetQueued_) {
    resetQueued_ = false;
    startResetKeyRemoval();
    return;
  }
  if (!applyQueued_) return;
  applyQueued_ = false;
  applyIntegrationAndTelemetrySettings();
}

void SettingsViewModel::finishApply(bool saved) {
  applyAwaitingKey_ = false;
  if (!state_ || !settings_) return;
  // After the save: the engine reads the key back from the keyring, which still holds
  // the earlier one after a failure. The endpoints are valid either way.
  state_->applyIntegrationSettings(*settings_);
  markIntegrationSettingsApplied();
  showKeySaveOutcome(saved);
}

void SettingsViewModel::showKeySaveOutcome(bool saved) {
  if (saved) {
    setKeyringError(QString());
    setApplyConfirmation(kIntegrationsApplied.toString(), Status::success);
  } else {
    setKeyringError(kKeyringError.toString());
    // After the forced refresh, which clears lastError when it succeeds.
    if (state_) state_->setLastError(kKeyringError.toString().toStdString());
    setApplyConfirmation(kIntegrationsAppliedKeyUnsaved.toString(), Status::warning);
  }
  clearApplyConfirmationLater();
}

void SettingsViewModel::lateKeySave(bool saved) {
  // The apply already went out as unsaved; a keyring that failed late changes nothing.
  // One that saved after all has the key the draft said: the engine reads it again,
  // unless values are pending or a queued apply is about to push them.
  if (!saved || !state_ || !settings_) return;
  if (!applyQueued_ && !integrationsPending_) state_->applyIntegrationSettings(*settings_);
  if (state_->lastError() == std::optional<std::string>(kKeyringError.toString().toStdString())) {
    state_->setLastError(std::nullopt);
  }
  showKeySaveOutcome(true);
}

void SettingsViewModel::sendTestMetrics() {
  setFocusedField(QString());
  if (state_ && settings_) state_->verifyTelemetryExport(*settings_);
}

void SettingsViewModel::loadStoredKeyIfEmpty() {
  // A call out (a save, or a read already asked) is answered first; the program ending
  // starts none.
  if (!keyDraft_.isEmpty() || keyringBusy_ || halvern_platform::commands_stopped()) return;
  keyringBusy_ = true;
  keyRead_->start(
      QString(), [read = keyring_.read] { return read(); },
      [this, edits = draftEdits_](std::optional<std::string> stored) {
        keyringAnswered();
        // What was typed meanwhile stays.
        if (stored && draftEdits_ == edits) setVirusTotalKeyDraft(QString::fromStdString(*stored));
        runQueuedCall();
      });
  watchKeyringDeadline();
}

void SettingsViewModel::openReputationSignUp() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kReputationSignUpUrl))); }

QString SettingsViewModel::telemetryVerificationLine() const {
  if (!state_ || !state_->telemetryVerificationStatus()) return {};
  return QString::fromStdString(*state_->telemetryVerificationStatus());
}

bool SettingsViewModel::telemetryVerificationFailed() const {
  return verificationLineFailed(telemetryVerificationLine());
}

void SettingsViewModel::registerSupportedClients() {
  setFocusedField(QString());
  if (state_) state_->registerSupportedLocalMcpClients();
}

void SettingsViewModel::refreshClientStatuses() {
  if (state_) state_->refreshLocalMcpClientStatuses();
}

void SettingsViewModel::copyClientSnippet(const QString& providerId) {
  setFocusedField(QString());
  if (state_) state_->copyLocalMcpConfigSnippet(providerId.toStdString());
}

QVariantList SettingsViewModel::clientRows() const {
  QVariantList out;
  if (!state_) return out;
  for (const auto& status : state_->localMcpController().clientStatuses()) {
    const auto badge = clientBadge(status.state);
    out.push_back(QVariantMap{{QStringLiteral("id"), QString::fromStdString(status.id)},
                              {QStringLiteral("displayName"), QString::fromStdString(status.displayName)},
                              {QStringLiteral("badge"), badge.label},
                              {QStringLiteral("badgeTone"), token(badge.tone)},
                              {QStringLiteral("detail"), QString::fromStdString(status.detail)},
                              {QStringLiteral("configPath"), QString::fromStdString(status.configPath.value_or(""))},
                              {QStringLiteral("showsRegister"), showsRegisterButton(status)},
                              {QStringLiteral("showsCopy"), showsCopyButton(status)}});
  }
  return out;
}

QString SettingsViewModel::registrationMessage() const {
  if (!state_) return {};
  const auto& message = state_->localMcpController().registrationStatusMessage();
  return message ? QString::fromStdString(*message) : QString();
}

Status SettingsViewModel::registrationMessageToneValue() const { return registrationMessageTone(registrationMessage()); }

int SettingsViewModel::registrationMessageToneToken() const { return token(registrationMessageToneValue()); }

QVariantList SettingsViewModel::privacyTiers() const {
  QVariantList out;
  for (auto tier : {ExportPrivacyTier::redacted, ExportPrivacyTier::operatorMode, ExportPrivacyTier::full}) {
    out.push_back(QVariantMap{{QStringLiteral("value"), static_cast<int>(tier)},
                              {QStringLiteral("title"), privacyStatusLabel(tier)}});
  }
  return out;
}

void SettingsViewModel::setShown(bool shown) {
  shown_ = shown;
  if (shown) {
    if (!applied_ && settings_) markIntegrationSettingsApplied();
    return;
  }
  setFocusedField(QString());
}

void SettingsViewModel::recompute() {
  SetupInputs setup;
  SettingsStatusInputs inputs;
  if (settings_) {
    setup.operatorSafeMode = settings_->operatorSafeModeEnabled();
    setup.exportPrivacyTier = settings_->exportPrivacyTier();
    inputs.autoRegisterLocalMcpClients = settings_->autoRegisterLocalMcpClientsEnabled();
    inputs.notificationsEnabled = settings_->notificationsEnabled();
    inputs.exportPrivacyTier = settings_->exportPrivacyTier();
    inputs.integrationsApplied = !applied_ || *applied_ == SettingsIntegrationSnapshot::fromStore(*settings_);
  }
  if (state_) {
    setup.tarnelReady = isCapabilityReady(state_->snapshot().capabilities, halvern_model::CapabilityKind::Tarnel);
    for (const auto& rule : state_->automationRules()) inputs.activeAutomationRules += rule.enabled ? 1 : 0;
    inputs.notificationAuthorization = state_->notificationAuthorizationStatus();
  }
  setup.mcpClientExposed = hasRegisteredLocalMcpClient(
      inputs.autoRegisterLocalMcpClients, state_ ? state_->localMcpController().clientStatuses() : LocalMcpClientStatusList{});
  setup.updaterConfigured = updater_ && updater_->isConfigured();
  inputs.updaterConfigured = setup.updaterConfigured;

  auto steps = setupSteps(setup);
  inputs.setup = setupProgress(steps);
  std::array<SettingsStatus, kSettingsSectionCount> statuses;
  for (const auto& info : settingsSections()) statuses[static_cast<std::size_t>(info.section)] = statusFor(info.section, inputs);

  if (steps != steps_) {
    steps_ = std::move(steps);
    Q_EMIT setupChanged();
  }
  if (statuses != statuses_) {
    // The integrations' status follows integrationsApplied alone, so it changes with it.
    integrationsPending_ = !inputs.integrationsApplied;
    statuses_ = std::move(statuses);
    Q_EMIT statusesChanged();
  }
}

void SettingsViewModel::recomputeValidation() {
  auto issues = settings_ ? halvern_ui::settingsview::integrationIssues(*settings_) : std::vector<SettingsValidationIssue>{};
  if (issues == issues_) return;
  issues_ = std::move(issues);
  Q_EMIT validationChanged();
}

void SettingsViewModel::resetLocalHalvernData() { startReset(ResetKind::localData); }

void SettingsViewModel::resetToDefaults() { startReset(ResetKind::defaults); }

void SettingsViewModel::startReset(ResetKind kind) {
  // The program is ending, or a reset already waits for the keyring: nothing new starts.
  if (!state_ || !settings_ || halvern_platform::commands_stopped() || resetAwaitingKey_ || resetQueued_) return;
  resetKind_ = kind;
  // The stored settings go at once; the key is a keyring call, made off the GUI thread,
  // and the rest of the reset follows its answer (one keyring call at a time, as with the
  // apply's save: a removal that overtook a save in flight could leave the key stored).
  settings_->resetToDefaultsLeavingTheKey();
  if (!keyringBusy_) {
    startResetKeyRemoval();
  } else if (keyringOverdue_) {
    // A call out past its deadline holds the reset up no longer.
    finishReset(true);
  } else {
    resetQueued_ = true;
  }
}

void SettingsViewModel::startResetKeyRemoval() {
  if (!settings_) return;
  keyringBusy_ = true;
  resetAwaitingKey_ = true;
  keyRemoval_->start(
      QString(),
      [remove = settings_->reputationKeyRemoval(), stored = reputationKeyStored_] {
        if (remove) (void)remove();  // a failure changes nothing the reset could mend
        return stored && stored();
      },
      [this](bool stillStored) {
        const bool awaited = resetAwaitingKey_;
        keyringAnswered();
        if (awaited) finishReset(stillStored);
        runQueuedCall();
      });
  watchKeyringDeadline();
}

void SettingsViewModel::finishReset(bool keyStillStored) {
  resetAwaitingKey_ = false;
  if (!state_ || !settings_) return;
  if (resetKind_ == ResetKind::localData) {
    finishLocalDataReset(keyStillStored);
  } else {
    finishDefaultsReset(keyStillStored);
  }
}

void SettingsViewModel::finishLocalDataReset(bool keyStillStored) {
  AppState& state = *state_;
  SettingsStore& settings = *settings_;
  ResetOutcome outcome;

  // 1-3: the stored settings (and the key), then the engine's history and diagnostics.
  outcome.noteSettingsReset(settings, keyStillStored);
  outcome.noteHistoryClear(state.clearHistory());
  outcome.noteDiagnosticsClear(state.clearDiagnostics());
  // 4-7: the runtime settings again, and a forced refresh. The refresh clears lastError
  // when it succeeds, so the first failure is put back after it (and after the
  // integrations' own refresh).
  const auto keepFirstFailure = [&] {
    if (auto error = outcome.firstError()) state.setLastError(error->toStdString());
  };
  state.applyNotificationSettings(settings);
  state.applyRuntimeCollectionSettings(settings);
  keepFirstFailure();
  // 8-10: the integrations and the client registration; an error the MCP controller
  // holds moves to the state and replaces what lastError held.
  state.applyIntegrationSettings(settings);
  keepFirstFailure();
  state.applyLocalMcpClientRegistrationSettings(settings);
  // 11-12.
  lastReset_ = outcome;
  markIntegrationSettingsApplied();
  setApplyConfirmation(outcome.confirmation(kResetConfirmation, kResetIncompletePrefix),
                       outcome.complete() ? Status::success : Status::warning);
  clearApplyConfirmationLater();
}

void SettingsViewModel::finishDefaultsReset(bool keyStillStored) {
  AppState& state = *state_;
  SettingsStore& settings = *settings_;
  ResetOutcome outcome;

  outcome.noteSettingsReset(settings, keyStillStored);
  state.applyNotificationSettings(settings);
  state.applyRuntimeCollectionSettings(settings);
  state.applyIntegrationSettings(settings);
  state.applyLocalMcpClientRegistrationSettings(settings);
  // What the controller held is the state's error now; the refreshes above cleared older ones.
  if (const auto& error = state.lastError()) outcome.add(QString::fromStdString(*error), QString::fromStdString(*error));
  lastReset_ = outcome;
  markIntegrationSettingsApplied();
  setApplyConfirmation(outcome.confirmation(kDefaultsConfirmation, kDefaultsIncompletePrefix),
                       outcome.complete() ? Status::success : Status::warning);
  clearApplyConfirmationLater();
}

void SettingsViewModel::recomputeCapabilityRows() {
  QVariantList rows;
  if (state_) {
    for (const auto& capability : state_->snapshot().capabilities) rows.push_back(capabilityRow(capability));
  }
  // Most snapshots leave the capabilities as they were: the rows (and the focus on a
  // row's button) stay.
  if (rows == capabilityRows_) return;
  capabilityRows_ = std::move(rows);
  Q_EMIT capabilityRowsChanged();
}

QVariantMap SettingsViewModel::capabilityRow(const halvern_model::CapabilitySnapshot& capability) {
  const HealthBadge health = capabilityHealthBadge(capability);
  return {
      {QStringLiteral("kind"), static_cast<int>(capability.kind)},
      {QStringLiteral("title"), capabilityTitle(capability.kind)},
      {QStringLiteral("buttonTitle"), capabilityButtonTitle(capability.kind)},
      {QStringLiteral("stateLabel"), capabilityStateLabel(capability)},
      {QStringLiteral("stateTone"), token(capabilityStateColor(capability))},
      {QStringLiteral("healthLabel"), health.label},
      {QStringLiteral("healthTone"), static_cast<int>(health.colour)},
      {QStringLiteral("detail"), QString::fromStdString(capability.detail)},
      {QStringLiteral("consequence"), QString::fromStdString(capabilityConsequenceText(capability))},
      {QStringLiteral("remediation"), QString::fromStdString(capabilityRemediationText(capability))},
      {QStringLiteral("updatedAt"), capabilityTimeOfDay(capability.last_updated_millis)}};
}

void SettingsViewModel::performCapabilityRowAction(const halvern_model::CapabilitySnapshot& capability) {
  if (!state_ || !settings_) return;
  state_->performCapabilityAction(capability, *settings_);
  if (!AppState::isPermissionCapability(capability.kind)) markIntegrationSettingsApplied();
}

void SettingsViewModel::performCapabilityRowAction(int kind) {
  if (!state_) return;
  // A copy: the action's refresh replaces the snapshot it came from.
  const auto& capabilities = state_->snapshot().capabilities;
  const auto found = std::find_if(capabilities.begin(), capabilities.end(),
                                  [kind](const auto& capability) { return static_cast<int>(capability.kind) == kind; });
  if (found == capabilities.end()) return;
  const halvern_model::CapabilitySnapshot capability = *found;
  performCapabilityRowAction(capability);
}

}  // namespace halvern_ui::settingsview
