// The settings' way to the engine: integrations, collection cadence, permissions asked
// for by the user, the metrics-export test and stopping an agent session.
#include <QString>

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/bridge/keychain/keychain_helper.h"
#include "halvern/ffi/records.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/appstate/permission_source.h"
#include "halvern/ui/settings/settings_store.h"

namespace halvern_ui {
namespace {

// Trimmed of white space and line breaks; none when nothing is left.
std::optional<std::string> trimmedOrAbsent(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed.toStdString();
}

}  // namespace

// Splits the work of performCapabilityAction: these three kinds are asked for through the
// permission source, and all others are handled by configuring the integrations again.
bool AppState::isPermissionCapability(halvern_model::CapabilityKind kind) {
  using halvern_model::CapabilityKind;
  return kind == CapabilityKind::Accessibility || kind == CapabilityKind::FullDiskAccess ||
         kind == CapabilityKind::AppleAutomation;
}

// The engine is told the answer before the refresh, so that the refresh already works with the new
// state.
void AppState::requestCapability(const halvern_model::CapabilitySnapshot& capability) {
  const halvern_bridge::PermissionResult result = permissions_.request(capability.kind);
  bridge_.setCapability(capability.kind, result.state, result.detail);
  refresh(true);
}

void AppState::performCapabilityAction(const halvern_model::CapabilitySnapshot& capability,
                                       const SettingsStore& settings) {
  // The engine re-checks an integration whenever it is configured.
  if (isPermissionCapability(capability.kind)) {
    requestCapability(capability);
  } else {
    // Sends every integration setting again, not just the one behind this capability.
    applyIntegrationSettings(settings);
  }
}

// Pushes all integration settings in one go and refreshes once at the end. Calling it again with
// unchanged settings still reconfigures the engine and clears the telemetry test's status.
void AppState::applyIntegrationSettings(const SettingsStore& settings) {
  const auto chromium = trimmedOrAbsent(settings.chromiumEndpoint());
  const auto helperPath = trimmedOrAbsent(settings.privilegedHelperPath());
  bridge_.configureChromiumEndpoint(chromium);
  bridge_.configureDockerSocketPath(SettingsStore::normalizedDockerSocketPath(settings.dockerSocketPath()).toStdString());
  bridge_.configurePrivilegedHelper(helperPath, settings.privilegedHelperEnabled());
  bridge_.configureTarnelEndpoint(trimmedOrAbsent(settings.tarnelEndpoint()));
  // The enabling path is asynchronous: the engine gets its configuration when the key has been
  // read, which may be after the refresh at the end of this method.
  if (settings.binaryReputationEnabled()) {
    pushReputationKeyWhenRead();
  } else {
    // A read still in flight would turn the lookups back on.
    keychainRead_->cancel();
    bridge_.setBinaryReputationConfig(false, std::string());
  }
  // Normalized once and used for both the state and the engine, so the endpoint shown is the one
  // configured.
  const std::string endpoint = SettingsStore::normalizedTelemetryEndpoint(settings.telemetryEndpoint()).toStdString();
  setTelemetryEnabled(settings.telemetryEnabled());
  setTelemetryEndpoint(endpoint);
  // An earlier verdict applied to the earlier settings. Because of this reset,
  // verifyTelemetryExport sets its own status only after calling this method.
  setTelemetryVerificationStatus(std::nullopt);
  bridge_.configureTelemetry(endpoint, settings.telemetryEnabled(),
                             SettingsStore::normalizedTelemetryExportIntervalSeconds(
                                 settings.telemetryExportIntervalSeconds()));
  updateLagMonitoringState();
  refresh(true);
}

// Reads the key through keychainRead_ and configures the engine from the reply, so a keyring that
// is slow to answer does not hold up the caller.
void AppState::pushReputationKeyWhenRead() {
  // The key goes to the engine and nowhere else: no copy is kept, logged or recorded.
  const std::uint64_t number = ++keychainReadNumber_;
  // The work function carries its own copy of the environment's reader and does not touch this
  // object; only the reply does. Without a reader in the environment the real keychain is used.
  keychainRead_->start(
      QString(),
      [read = environment_.readKeychain] {
        const auto account = halvern_bridge::KeychainHelper::binaryReputationAccount;
        return read ? read(account) : halvern_bridge::KeychainHelper::retrieve(account);
      },
      [this](std::optional<std::string> stored) {
        // Lookups are turned on even when no key is stored; the engine then gets empty text for
        // it.
        bridge_.setBinaryReputationConfig(true, stored ? *stored : std::string());
      });
  // The deadline only reports. The read is not cancelled, so an answer that comes late still
  // configures the engine.
  MainThreadTask(scheduler_).after(kKeychainAnswerDeadline, this, [number](AppState& state, const CancelToken&) {
    // A later call has raised the number and set its own deadline, so the older one stays quiet
    // and a read is not reported on behalf of another.
    if (state.keychainReadNumber_ != number || !state.keychainRead_->running()) return;
    state.recordAppDiagnosticsEvent(DiagnosticsLevel::Warn, "keychain-unanswered",
                                    "The keyring did not answer; binary reputation lookups are unavailable "
                                    "until it does.",
                                    std::nullopt, {});
  });
}

// For a change made while running: it also refreshes, which configureRuntimeCollection on its own
// does not.
void AppState::applyRuntimeCollectionSettings(const SettingsStore& settings) {
  configureRuntimeCollection(settings);
  updateLagMonitoringState();
  refresh(true);
}

void AppState::configureRuntimeCollection(const SettingsStore& settings) {
  // The three engine intervals share one lower bound and the two GPU intervals another; each is
  // passed with its value for the conversion from seconds to milliseconds.
  const double tickMinimum = SettingsStore::minimumEngineTickSeconds;
  const double gpuMinimum = SettingsStore::minimumGPUSampleIntervalSeconds;
  bridge_.configureRuntimeCollection(
      settings.collectionProfile() == CollectionProfile::full, settings.adaptiveCadenceEnabled(),
      SettingsStore::milliseconds(settings.engineActiveIntervalSeconds(), tickMinimum),
      SettingsStore::milliseconds(settings.engineIdleIntervalSeconds(), tickMinimum),
      SettingsStore::milliseconds(settings.engineLowPowerIntervalSeconds(), tickMinimum),
      SettingsStore::milliseconds(settings.gpuSampleIntervalSeconds(), gpuMinimum),
      SettingsStore::milliseconds(settings.gpuSampleLowPowerIntervalSeconds(), gpuMinimum));
}

// The settings are applied first, so the test runs against what the user has entered and not what
// the engine held before.
void AppState::verifyTelemetryExport(const SettingsStore& settings) {
  applyIntegrationSettings(settings);
  setTelemetryVerificationStatus(std::string("Verifying..."));
  // Queued, so the status shows before the engine's export blocks the main thread; a
  // state gone by then drops the test.
  MainThreadTask task(scheduler_);
  task.nextTurn(this, [](AppState& state, const CancelToken&) {
    const auto error = state.bridge_.verifyTelemetryExport();
    // Both a missing error and an empty one count as success.
    if (error && !error->empty()) {
      state.setTelemetryVerificationStatus("Verification failed: " + *error);
      state.setLastError(*error);
    } else {
      state.setTelemetryVerificationStatus(std::string("Verification succeeded."));
    }
    // Reloads the diagnostics after the test whatever its outcome. The load is forced, as the
    // usual interval could otherwise drop it, and loadDiagnosticsQuery may lower the limit of 500.
    halvern_bindings::DiagnosticsQuery query;
    query.limit = 500;
    query.include_persisted = false;
    state.loadDiagnosticsQuery(query, true);
  });
}

// The refresh runs whether or not the stop worked. The error is set after it, because a tick that
// obtains a snapshot ends the error's display.
void AppState::stopAgentSession(const std::string& sessionId, bool force) {
  const auto error = bridge_.stopAgentSession(sessionId, force);
  refresh(true);
  // Shown until the next tick that obtains a snapshot.
  if (error) setLastError(*error);
}

}  // namespace halvern_ui
