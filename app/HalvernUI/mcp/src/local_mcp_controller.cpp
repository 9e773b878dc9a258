#include "halvern/ui/mcp/local_mcp_controller.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/command_stop.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/unique_fd.h"
#include "halvern/ui/jobs/guarded_job.h"
#include "halvern/ui/settings/settings_store.h"

namespace halvern_ui {
namespace {

constexpr std::string_view kAccepted = "listener accepted a local socket connection";
constexpr std::string_view kStopped = "listener stopped";
constexpr auto kProbePause = std::chrono::microseconds(50'000);
constexpr int kStartProbeAttempts = 3;

double secondsSince(const std::optional<LocalMcpDate>& earlier, LocalMcpDate later) {
  if (!earlier) return std::numeric_limits<double>::infinity();
  return std::chrono::duration<double>(later - *earlier).count();
}

void copyToClipboard(const std::string& text) {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (application == nullptr) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(text));
}

std::string joinedWith(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string registeredMessage(const LocalMcpClientRegistrationReport& report) {
  return "Registered Halvern MCP in " + joinedWith(report.registeredClients, ", ") + ".";
}

}  // namespace

LocalMcpSocketProbe probeLocalMcpSocket(const std::string& path, std::chrono::milliseconds pollTimeout) {
  const int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (raw < 0) return {false, "socket creation failed: " + halvern_platform::os_error_text(errno)};
  const halvern_platform::UniqueFd fd(raw);
  if (path.size() > kMaxLocalMcpSocketPathBytes) return {false, "socket path is too long"};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // A Unix connect completes or fails at once (ECONNREFUSED for a stale file, EAGAIN for
  // a full backlog); the poll covers a connect still in progress.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return {true, std::string(kAccepted)};
  }
  if (errno != EINPROGRESS) return {false, "connect failed: " + halvern_platform::os_error_text(errno)};
  pollfd waiting{fd.get(), POLLOUT, 0};
  const int ready = ::poll(&waiting, 1, static_cast<int>(pollTimeout.count()));
  if (ready == 0) return {false, "connect timed out after " + std::to_string(pollTimeout.count()) + " ms"};
  if (ready < 0) return {false, "poll failed: " + halvern_platform::os_error_text(errno)};
  int pending = 0;
  socklen_t length = sizeof(pending);
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
    return {false, "getsockopt failed: " + halvern_platform::os_error_text(errno)};
  }
  if (pending != 0) return {false, "connect completed with error: " + halvern_platform::os_error_text(pending)};
  return {true, std::string(kAccepted)};
}

LocalMcpController::LocalMcpController(halvern_bridge::EngineBridge& bridge, LocalMcpControllerEnvironment environment,
                                       QObject* parent)
    : QObject(parent),
      bridge_(bridge),
      environment_(std::move(environment)),
      clock_(environment_.clock != nullptr ? *environment_.clock : halvern_platform::system_clock()),
      registrar_(environment_.registrar) {
  if (!environment_.probe) {
    environment_.probe = [](const std::string& path) { return probeLocalMcpSocket(path); };
  }
  if (!environment_.sleep) {
    environment_.sleep = [](std::chrono::microseconds span) { std::this_thread::sleep_for(span); };
  }
  if (!environment_.setClipboardText) environment_.setClipboardText = copyToClipboard;
  socketPath_ = registrar_.defaultSocketPath();
  pass_ = std::make_unique<GuardedJob<PassOutcome>>(
      environment_.registrarExecutor != nullptr ? *environment_.registrarExecutor : peerJobExecutor(),
      [] { return QString(); });
}

LocalMcpController::~LocalMcpController() = default;

template <class T>
void LocalMcpController::assign(T& field, const T& value, void (LocalMcpController::*changed)()) {
  Q_ASSERT(QThread::currentThread() == thread());
  const bool same = field == value;
  field = value;
  if (!same) Q_EMIT(this->*changed)();
}

void LocalMcpController::setClientStatuses(const LocalMcpClientStatusList& value, bool alwaysNotify) {
  if (alwaysNotify) {
    clientStatuses_ = value;
    Q_EMIT clientStatusesChanged();
    return;
  }
  assign(clientStatuses_, value, &LocalMcpController::clientStatusesChanged);
}
void LocalMcpController::setLastError(const OptionalLocalMcpText& value) { assign(lastError_, value, &LocalMcpController::lastErrorChanged); }
void LocalMcpController::setRegistrationStatusMessage(const OptionalLocalMcpText& value) { assign(registrationStatusMessage_, value, &LocalMcpController::registrationStatusMessageChanged); }
void LocalMcpController::setServerHealthy(bool value) { assign(serverHealthy_, value, &LocalMcpController::serverHealthyChanged); }
void LocalMcpController::setLastHealthCheckDate(const OptionalLocalMcpDate& value) { assign(lastHealthCheckDate_, value, &LocalMcpController::lastHealthCheckDateChanged); }
void LocalMcpController::setLastStartAttemptDate(const OptionalLocalMcpDate& value) { assign(lastStartAttemptDate_, value, &LocalMcpController::lastStartAttemptDateChanged); }
void LocalMcpController::setLastStartSucceededDate(const OptionalLocalMcpDate& value) { assign(lastStartSucceededDate_, value, &LocalMcpController::lastStartSucceededDateChanged); }
void LocalMcpController::setLastStartError(const OptionalLocalMcpText& value) { assign(lastStartError_, value, &LocalMcpController::lastStartErrorChanged); }
void LocalMcpController::setLastProbeDetail(const OptionalLocalMcpText& value) { assign(lastProbeDetail_, value, &LocalMcpController::lastProbeDetailChanged); }
void LocalMcpController::setRestartCount(qint64 value) { assign(restartCount_, value, &LocalMcpController::restartCountChanged); }
void LocalMcpController::setConsecutiveProbeFailures(qint64 value) { assign(consecutiveProbeFailures_, value, &LocalMcpController::consecutiveProbeFailuresChanged); }

LocalMcpDate LocalMcpController::now() const { return LocalMcpDate(clock_.realtime()); }

void LocalMcpController::start(bool autoRegisterClients) {
  ensureServer(true);
  refreshStatuses();
  if (autoRegisterClients) ensureAutomaticClientRegistration();
}

void LocalMcpController::refreshStatuses(bool asked) { schedulePass(PassKind::Inspection, asked); }

void LocalMcpController::refreshClientStatuses() { refreshStatuses(true); }

void LocalMcpController::schedulePass(PassKind kind, bool asked) {
  if (halvern_platform::commands_stopped()) return;
  const std::uint64_t line = asked ? requestLine() : lineRequests_;
  if (kind == PassKind::Inspection) {
    for (auto& waiting : pendingPasses_) {
      if (waiting.kind != PassKind::Inspection) continue;
      if (asked) {
        waiting.asked = true;
        waiting.lineRequest = line;
      }
      return;
    }
  }
  pendingPasses_.push_back({kind, asked, line});
  startNextPass();
}

void LocalMcpController::startNextPass() {
  if (passRunning_) return;
  // A program that is ending starts no client tool.
  if (pendingPasses_.empty() || halvern_platform::commands_stopped()) {
    pendingPasses_.clear();
    return;
  }
  const PendingPass next = pendingPasses_.front();
  pendingPasses_.erase(pendingPasses_.begin());
  passRunning_ = true;
  // The worker has a registrar of its own: nothing it touches is shared with this thread.
  pass_->start(
      QString(),
      [registrar = registrar_, next]() {
        PassOutcome outcome{next.kind, next.asked, next.lineRequest, std::nullopt, std::nullopt};
        if (halvern_platform::commands_stopped()) return outcome;
        if (next.kind == PassKind::Inspection) {
          outcome.statuses = registrar.inspectStatuses();
        } else {
          outcome.report = registrar.registerSupportedClients();
        }
        return outcome;
      },
      [this](PassOutcome outcome) {
        passRunning_ = false;
        applyPass(std::move(outcome));
        startNextPass();
      });
}

void LocalMcpController::applyPass(PassOutcome outcome) {
  if (outcome.kind == PassKind::Inspection) {
    if (!outcome.statuses) return;
    setClientStatuses(*outcome.statuses, outcome.asked);
    // The rows now say what the asked refresh found; an older line would contradict them.
    if (outcome.asked && outcome.lineRequest == lineRequests_) setRegistrationStatusMessage(std::nullopt);
    return;
  }
  if (!outcome.report) return;
  const LocalMcpClientRegistrationReport& report = *outcome.report;
  setClientStatuses(report.statuses);
  if (!report.registeredClients.empty()) {
    setRegistrationStatusMessage(registeredMessage(report));
  } else if (!report.failures.empty()) {
    const std::string text = joinedWith(report.failures, " ");
    setRegistrationStatusMessage(text);
    // The automatic pass shows its failures without raising them as an error.
    if (outcome.kind == PassKind::ManualRegistration) setLastError(text);
  } else if (outcome.kind == PassKind::ManualRegistration) {
    setRegistrationStatusMessage(std::string("No supported local AI client needed an MCP registration update."));
  }
}

void LocalMcpController::ensureServer(bool force) {
  const LocalMcpDate current = now();
  if (!force) {
    const double interval = serverHealthy_ ? kHealthyHealthCheckInterval : kUnhealthyHealthCheckInterval;
    if (secondsSince(lastHealthProbeDate_, current) < interval) return;
  }
  lastHealthProbeDate_ = current;
  setLastHealthCheckDate(current);
  LocalMcpSocketProbe probe = currentSocketProbe(force);
  setLastProbeDetail(probe.detail);
  if (serverStarted_) {
    setServerHealthy(probe.reachable);
    setConsecutiveProbeFailures(probe.reachable ? 0 : consecutiveProbeFailures_ + 1);
  } else {
    setServerHealthy(false);
    setConsecutiveProbeFailures(0);
  }
  if (!force && serverStarted_ && (probe.reachable || consecutiveProbeFailures_ < kRestartFailureThreshold)) {
    return;
  }
  const bool wasStarted = serverStarted_;
  setLastStartAttemptDate(current);
  // The path the clients are registered with, not the engine's own default: with
  // HALVERN_MCP_SOCKET_PATH empty or no home the engine would choose another.
  if (auto error = bridge_.startLocalMcpServer(socketPath_)) {
    serverStarted_ = false;
    setServerHealthy(false);
    setLastStartError(*error);
    setLastError(*error);
    return;
  }
  serverStarted_ = true;
  if (wasStarted || lastStartSucceededDate_) setRestartCount(restartCount_ + 1);
  probe = waitForSocketReachability(kStartProbeAttempts);
  setServerHealthy(probe.reachable);
  setLastProbeDetail(probe.detail);
  if (probe.reachable) {
    setConsecutiveProbeFailures(0);
    setLastStartError(std::nullopt);
    setLastStartSucceededDate(current);
  } else {
    setConsecutiveProbeFailures(std::max<qint64>(consecutiveProbeFailures_, 1));
    const std::string text = "listener did not become reachable after startup (" + probe.detail + ")";
    setLastStartError(text);
    setLastError(text);
  }
  refreshStatuses();
}

LocalMcpSocketProbe LocalMcpController::freshProbe() {
  const LocalMcpDate taken = now();
  LocalMcpSocketProbe probe = environment_.probe(socketPath_);
  cachedSocketProbe_ = probe;
  lastSocketProbeDate_ = taken;
  return probe;
}

LocalMcpSocketProbe LocalMcpController::currentSocketProbe(bool forceFresh) {
  if (!forceFresh && cachedSocketProbe_ && secondsSince(lastSocketProbeDate_, now()) < kProbeCacheInterval) {
    return *cachedSocketProbe_;
  }
  return freshProbe();
}

LocalMcpSocketProbe LocalMcpController::waitForSocketReachability(int attempts) {
  Q_ASSERT(attempts >= 1);
  LocalMcpSocketProbe probe;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) environment_.sleep(kProbePause);
    probe = freshProbe();
    if (probe.reachable) break;
  }
  return probe;
}

void LocalMcpController::refreshHealthSnapshot() {
  const LocalMcpSocketProbe probe = currentSocketProbe(false);
  setLastHealthCheckDate(now());
  setLastProbeDetail(probe.detail);
  setServerHealthy(probe.reachable && serverStarted_);
}

void LocalMcpController::ensureAutomaticClientRegistration() {
  if (automaticRegistrationAttempted_) return;
  automaticRegistrationAttempted_ = true;
  schedulePass(PassKind::AutomaticRegistration);
}

void LocalMcpController::registerSupportedClients() { schedulePass(PassKind::ManualRegistration); }

void LocalMcpController::applyClientRegistrationSettings(const SettingsStore& settings) {
  if (settings.autoRegisterLocalMcpClientsEnabled()) {
    ensureAutomaticClientRegistration();
    return;
  }
  refreshStatuses();
  requestLine();
  setRegistrationStatusMessage(
      std::string("Automatic MCP client registration is off. Manual registration remains available."));
}

void LocalMcpController::copyConfigSnippet(const std::string& providerId) {
  const auto client = localMcpClientFromIdentifier(providerId);
  const auto commandPath = registrar_.bundledProxyCommandPath();
  std::string snippet;
  if (client && commandPath) {
    snippet = LocalMcpClientRegistrar::configSnippet(*client, *commandPath, registrar_.defaultSocketPath());
  }
  if (snippet.empty()) {
    setLastError(std::string("No MCP config snippet is available for that client."));
    return;
  }
  environment_.setClipboardText(snippet);
  requestLine();
  const auto entry = std::find_if(clientStatuses_.begin(), clientStatuses_.end(),
                                  [&](const auto& status) { return status.id == providerId; });
  setRegistrationStatusMessage(entry != clientStatuses_.end()
                                   ? "Copied an Halvern MCP config snippet for " + entry->displayName + "."
                                   : std::string("Copied an Halvern MCP config snippet."));
}

void LocalMcpController::stop() {
  bridge_.stopLocalMcpServer();
  serverStarted_ = false;
  setServerHealthy(false);
  setLastProbeDetail(std::string(kStopped));
  cachedSocketProbe_ = LocalMcpSocketProbe{false, std::string(kStopped)};
  lastSocketProbeDate_ = now();
}

}  // namespace halvern_ui
