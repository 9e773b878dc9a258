// The application state's side of the local MCP server: the controller it owns, the
// properties that read through to it and the operations that forward to it, each
// followed by the hand-over of the controller's error into lastError.
#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"

namespace halvern_ui {

// Run this before the other localMcp methods, since they dereference localMcpController_ without a
// null check. The environment is a copy, so the clock filled in below is not written back to
// environment_.
void AppState::makeLocalMcpController() {
  LocalMcpControllerEnvironment environment = environment_.localMcp;
  // An injected clock wins; otherwise the controller keeps time by the clock used here.
  if (environment.clock == nullptr) environment.clock = &clock_;
  localMcpController_ = std::make_unique<LocalMcpController>(bridge_, std::move(environment));
  LocalMcpController* controller = localMcpController_.get();
  // Each pair links a signal of the controller straight to a signal of this object. A view bound
  // to one of the properties below rereads it only when the signal on the right is emitted, so a
  // new forwarded property that can change needs its own row here.
  const std::pair<void (LocalMcpController::*)(), void (AppState::*)()> forwarded[] = {
      {&LocalMcpController::clientStatusesChanged, &AppState::localMcpClientStatusesChanged},
      {&LocalMcpController::registrationStatusMessageChanged, &AppState::localMcpRegistrationStatusMessageChanged},
      {&LocalMcpController::serverHealthyChanged, &AppState::localMcpServerHealthyChanged},
      {&LocalMcpController::lastHealthCheckDateChanged, &AppState::localMcpLastHealthCheckDateChanged},
      {&LocalMcpController::lastStartAttemptDateChanged, &AppState::localMcpLastStartAttemptDateChanged},
      {&LocalMcpController::lastStartSucceededDateChanged, &AppState::localMcpLastStartSucceededDateChanged},
      {&LocalMcpController::lastStartErrorChanged, &AppState::localMcpLastStartErrorChanged},
      {&LocalMcpController::lastProbeDetailChanged, &AppState::localMcpLastProbeDetailChanged},
      {&LocalMcpController::restartCountChanged, &AppState::localMcpRestartCountChanged},
      {&LocalMcpController::consecutiveProbeFailuresChanged, &AppState::localMcpConsecutiveProbeFailuresChanged},
  };
  for (const auto& [source, target] : forwarded) QObject::connect(controller, source, this, target);
  // A registration pass reports its failure when its worker is done, after the call
  // that asked for it has returned.
  QObject::connect(controller, &LocalMcpController::lastErrorChanged, this, &AppState::handOverLocalMcpError);
}

// Moves the error rather than copying it. It runs both directly after a forwarded call and from
// lastErrorChanged, and whichever comes second finds nothing and returns. Because of that return,
// a call that succeeds leaves an earlier lastError standing.
void AppState::handOverLocalMcpError() {
  const OptionalText error = localMcpController_->lastError();
  if (!error) return;
  // Clearing may emit lastErrorChanged and enter this method again; the nested run sees no error
  // and stops. The value was copied beforehand, so it outlives the clearing.
  localMcpController_->setLastError(std::nullopt);
  setLastError(error);
}

// The getters from here on keep no copy in AppState: the controller is the single source, and the
// references handed out are its own.
const LocalMcpClientStatusList& AppState::localMcpClientStatuses() const { return localMcpController_->clientStatuses(); }
const OptionalText& AppState::localMcpRegistrationStatusMessage() const { return localMcpController_->registrationStatusMessage(); }
bool AppState::localMcpServerHealthy() const { return localMcpController_->serverHealthy(); }
const OptionalDate& AppState::localMcpLastHealthCheckDate() const { return localMcpController_->lastHealthCheckDate(); }
const OptionalDate& AppState::localMcpLastStartAttemptDate() const { return localMcpController_->lastStartAttemptDate(); }
const OptionalDate& AppState::localMcpLastStartSucceededDate() const { return localMcpController_->lastStartSucceededDate(); }
const OptionalText& AppState::localMcpLastStartError() const { return localMcpController_->lastStartError(); }
const OptionalText& AppState::localMcpLastProbeDetail() const { return localMcpController_->lastProbeDetail(); }
qint64 AppState::localMcpRestartCount() const { return localMcpController_->restartCount(); }
qint64 AppState::localMcpConsecutiveProbeFailures() const { return localMcpController_->consecutiveProbeFailures(); }
const std::string& AppState::localMcpSocketPathDisplay() const { return localMcpController_->socketPath(); }

// The hand-over picks up an error set before start returns; a later one arrives through the
// connection to lastErrorChanged.
void AppState::startLocalMcpServer(bool autoRegisterClients) {
  localMcpController_->start(autoRegisterClients);
  handOverLocalMcpError();
}

// Neither this nor the refresh below hands over directly, so an error they cause reaches lastError
// only through the signal.
void AppState::stopLocalMcpServer() { localMcpController_->stop(); }

void AppState::refreshLocalMcpClientStatuses() { localMcpController_->refreshClientStatuses(); }

void AppState::registerSupportedLocalMcpClients() {
  localMcpController_->registerSupportedClients();
  handOverLocalMcpError();
}

void AppState::applyLocalMcpClientRegistrationSettings(const SettingsStore& settings) {
  localMcpController_->applyClientRegistrationSettings(settings);
  handOverLocalMcpError();
}

void AppState::copyLocalMcpConfigSnippet(const std::string& providerId) {
  localMcpController_->copyConfigSnippet(providerId);
  handOverLocalMcpError();
}

}  // namespace halvern_ui
