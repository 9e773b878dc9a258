// halvern/ui/mcp/local_mcp_controller.h
//
// Keeps the engine's local MCP server running for the application: starts it on one
// socket path (the one the AI clients are registered with), checks at a bounded rate that
// the socket still accepts connections, restarts it after two failed checks in a row,
// stops it at termination, and fronts the AI-client registration: the status list, one
// automatic registration per launch, the manual one, and a client's configuration
// snippet copied to the clipboard.
//
//   LocalMcpController controller(bridge);
//   controller.start(settings.autoRegisterLocalMcpClientsEnabled());
//   controller.ensureServer(false);          // every refresh tick; normally a time comparison
//   if (auto error = controller.lastError()) { controller.setLastError(std::nullopt); show(*error); }
//
// Checks run at most every 30 s while healthy and every 5 s otherwise, and reuse a probe
// younger than 2 s. Main thread only. lastError is a hand-over slot: the owner reads and
// clears it after each call (and on lastErrorChanged, for what a registration pass
// reports later); the controller never clears it.
//
// The status inspections and registration passes run the AI clients' tools (`claude`),
// which may take seconds: they run one at a time on a worker, in the order asked, and
// their outcome is applied here when it arrives. Once the program is ending
// (halvern_platform::stop_all_commands) a running tool is ended and no pass starts.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ui/mcp/local_mcp_client_registrar.h"

namespace halvern_bridge {
class EngineBridge;
}
namespace halvern_platform {
class Clock;
}

namespace halvern_ui {

class JobExecutor;
template <class T>
class GuardedJob;
class SettingsStore;

using LocalMcpDate = std::chrono::sys_time<std::chrono::nanoseconds>;
using OptionalLocalMcpDate = std::optional<LocalMcpDate>;
using OptionalLocalMcpText = std::optional<std::string>;

struct LocalMcpSocketProbe {
  bool reachable = false;
  std::string detail;
  friend bool operator==(const LocalMcpSocketProbe&, const LocalMcpSocketProbe&) = default;
};

// The longest socket path, in bytes, that the engine binds and the bridge connects to
// (sun_path holds 108 bytes with the terminating NUL).
inline constexpr std::size_t kMaxLocalMcpSocketPathBytes = 107;

// Connects to the Unix socket at path and closes the connection without sending
// anything; a pending connect waits up to pollTimeout for writability.
[[nodiscard]] LocalMcpSocketProbe probeLocalMcpSocket(const std::string& path,
                                                      std::chrono::milliseconds pollTimeout =
                                                          std::chrono::milliseconds(120));

// What the controller runs on; empty members take the real ones.
struct LocalMcpControllerEnvironment {
  const halvern_platform::Clock* clock = nullptr;
  // Probes the socket at the path.
  std::function<LocalMcpSocketProbe(const std::string&)> probe;
  // The pause between the probes after a start.
  std::function<void(std::chrono::microseconds)> sleep;
  // Replaces the clipboard's text (default: QGuiApplication::clipboard()).
  std::function<void(const std::string&)> setClipboardText;
  // Where the registrar's inspections and passes run (default: peerJobExecutor()).
  JobExecutor* registrarExecutor = nullptr;
  LocalMcpRegistrarEnvironment registrar;
};

class LocalMcpController : public QObject {
  Q_OBJECT
  Q_PROPERTY(LocalMcpClientStatusList clientStatuses READ clientStatuses NOTIFY clientStatusesChanged)
  Q_PROPERTY(OptionalLocalMcpText registrationStatusMessage READ registrationStatusMessage NOTIFY registrationStatusMessageChanged)
  Q_PROPERTY(bool serverHealthy READ serverHealthy NOTIFY serverHealthyChanged)
  Q_PROPERTY(OptionalLocalMcpDate lastHealthCheckDate READ lastHealthCheckDate NOTIFY lastHealthCheckDateChanged)
  Q_PROPERTY(OptionalLocalMcpDate lastStartAttemptDate READ lastStartAttemptDate NOTIFY lastStartAttemptDateChanged)
  Q_PROPERTY(OptionalLocalMcpDate lastStartSucceededDate READ lastStartSucceededDate NOTIFY lastStartSucceededDateChanged)
  Q_PROPERTY(OptionalLocalMcpText lastStartError READ lastStartError NOTIFY lastStartErrorChanged)
  Q_PROPERTY(OptionalLocalMcpText lastProbeDetail READ lastProbeDetail NOTIFY lastProbeDetailChanged)
  Q_PROPERTY(qint64 restartCount READ restartCount NOTIFY restartCountChanged)
  Q_PROPERTY(qint64 consecutiveProbeFailures READ consecutiveProbeFailures NOTIFY consecutiveProbeFailuresChanged)
  Q_PROPERTY(OptionalLocalMcpText lastError READ lastError NOTIFY lastErrorChanged)

 public:
  static constexpr double kHealthyHealthCheckInterval = 30;
  static constexpr double kUnhealthyHealthCheckInterval = 5;
  static constexpr qint64 kRestartFailureThreshold = 2;
  static constexpr double kProbeCacheInterval = 2;

  // bridge must outlive the controller. Computes the socket path once.
  explicit LocalMcpController(halvern_bridge::EngineBridge& bridge, LocalMcpControllerEnvironment environment = {},
                              QObject* parent = nullptr);
  ~LocalMcpController() override;

  // A forced ensureServer, the statuses, then the automatic registration when asked.
  void start(bool autoRegisterClients);
  void stop();
  // The rate-limited check, and a (re)start when it is due.
  void ensureServer(bool force);
  // Looks at the socket (a cached probe when young enough) without starting or counting.
  void refreshHealthSnapshot();
  void registerSupportedClients();
  // Inspects the clients again; the statuses are announced even when unchanged, and the
  // line of an earlier request goes unless a later one has set it meanwhile.
  void refreshClientStatuses();
  void applyClientRegistrationSettings(const SettingsStore& settings);
  void copyConfigSnippet(const std::string& providerId);

  [[nodiscard]] const LocalMcpClientStatusList& clientStatuses() const { return clientStatuses_; }
  [[nodiscard]] const OptionalLocalMcpText& registrationStatusMessage() const { return registrationStatusMessage_; }
  [[nodiscard]] bool serverHealthy() const { return serverHealthy_; }
  [[nodiscard]] const OptionalLocalMcpDate& lastHealthCheckDate() const { return lastHealthCheckDate_; }
  [[nodiscard]] const OptionalLocalMcpDate& lastStartAttemptDate() const { return lastStartAttemptDate_; }
  [[nodiscard]] const OptionalLocalMcpDate& lastStartSucceededDate() const { return lastStartSucceededDate_; }
  [[nodiscard]] const OptionalLocalMcpText& lastStartError() const { return lastStartError_; }
  [[nodiscard]] const OptionalLocalMcpText& lastProbeDetail() const { return lastProbeDetail_; }
  [[nodiscard]] qint64 restartCount() const { return restartCount_; }
  [[nodiscard]] qint64 consecutiveProbeFailures() const { return consecutiveProbeFailures_; }
  [[nodiscard]] const OptionalLocalMcpText& lastError() const { return lastError_; }

  // Signals only on a change, unless alwaysNotify.
  void setClientStatuses(const LocalMcpClientStatusList& value, bool alwaysNotify = false);
  void setLastError(const OptionalLocalMcpText& value);

  [[nodiscard]] const std::string& socketPath() const { return socketPath_; }
  [[nodiscard]] bool serverStarted() const { return serverStarted_; }
  [[nodiscard]] bool automaticRegistrationAttempted() const { return automaticRegistrationAttempted_; }
  [[nodiscard]] const LocalMcpClientRegistrar& registrar() const { return registrar_; }
  // An inspection or registration pass runs or waits its turn.
  [[nodiscard]] bool registrarBusy() const { return passRunning_ || !pendingPasses_.empty(); }

 Q_SIGNALS:
  void clientStatusesChanged();
  void registrationStatusMessageChanged();
  void serverHealthyChanged();
  void lastHealthCheckDateChanged();
  void lastStartAttemptDateChanged();
  void lastStartSucceededDateChanged();
  void lastStartErrorChanged();
  void lastProbeDetailChanged();
  void restartCountChanged();
  void consecutiveProbeFailuresChanged();
  void lastErrorChanged();

 private:
  template <class T>
  void assign(T& field, const T& value, void (LocalMcpController::*changed)());
  [[nodiscard]] LocalMcpDate now() const;
  LocalMcpSocketProbe currentSocketProbe(bool forceFresh);
  LocalMcpSocketProbe freshProbe();
  LocalMcpSocketProbe waitForSocketReachability(int attempts);
  enum class PassKind { Inspection, AutomaticRegistration, ManualRegistration };
  struct PassOutcome {
    PassKind kind = PassKind::Inspection;
    // Someone asked for this inspection (not the controller itself).
    bool asked = false;
    std::uint64_t lineRequest = 0;
    std::optional<LocalMcpClientStatusList> statuses;
    std::optional<LocalMcpClientRegistrationReport> report;
  };
  void ensureAutomaticClientRegistration();
  void refreshStatuses(bool asked = false);
  // Queues a pass; an inspection already waiting takes the place of another.
  void schedulePass(PassKind kind, bool asked = false);
  // A request whose outcome is the message line has been made.
  std::uint64_t requestLine() { return ++lineRequests_; }
  void startNextPass();
  void applyPass(PassOutcome outcome);

  void setRegistrationStatusMessage(const OptionalLocalMcpText& value);
  void setServerHealthy(bool value);
  void setLastHealthCheckDate(const OptionalLocalMcpDate& value);
  void setLastStartAttemptDate(const OptionalLocalMcpDate& value);
  void setLastStartSucceededDate(const OptionalLocalMcpDate& value);
  void setLastStartError(const OptionalLocalMcpText& value);
  void setLastProbeDetail(const OptionalLocalMcpText& value);
  void setRestartCount(qint64 value);
  void setConsecutiveProbeFailures(qint64 value);

  halvern_bridge::EngineBridge& bridge_;
  LocalMcpControllerEnvironment environment_;
  const halvern_platform::Clock& clock_;
  LocalMcpClientRegistrar registrar_;

  // Published.
  LocalMcpClientStatusList clientStatuses_;
  OptionalLocalMcpText registrationStatusMessage_;
  bool serverHealthy_ = false;
  OptionalLocalMcpDate lastHealthCheckDate_;
  OptionalLocalMcpDate lastStartAttemptDate_;
  OptionalLocalMcpDate lastStartSucceededDate_;
  OptionalLocalMcpText lastStartError_;
  OptionalLocalMcpText lastProbeDetail_;
  qint64 restartCount_ = 0;
  qint64 consecutiveProbeFailures_ = 0;
  OptionalLocalMcpText lastError_;

  // Unpublished.
  bool serverStarted_ = false;
  OptionalLocalMcpDate lastHealthProbeDate_;
  OptionalLocalMcpDate lastSocketProbeDate_;
  std::optional<LocalMcpSocketProbe> cachedSocketProbe_;
  std::string socketPath_;
  bool automaticRegistrationAttempted_ = false;
  struct PendingPass {
    PassKind kind;
    bool asked;
    // lineRequests_ when it was asked for.
    std::uint64_t lineRequest;
  };
  // Counts the requests whose outcome the message line shows, so that an inspection
  // answering late does not take away the line of a request made after it.
  std::uint64_t lineRequests_ = 0;
  std::vector<PendingPass> pendingPasses_;
  bool passRunning_ = false;
  // Declared last: destroyed first, so a late outcome finds nothing to apply to.
  std::unique_ptr<GuardedJob<PassOutcome>> pass_;
};

}  // namespace halvern_ui
