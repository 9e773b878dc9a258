// Doubles for the application state's tests: a scheduler moved by hand over a manual
// clock, scripted permissions, failing snapshot polls and a state over the fake engine.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/bridge/testing/fake_monitor_engine.h"
#include "halvern/ffi/records.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/appstate/notifier.h"
#include "halvern/ui/appstate/process_launcher.h"
#include "halvern/ui/appstate/permission_source.h"
#include "halvern/ui/appstate/workspace_activation.h"
#include "halvern/ui/mcp/testing/quiet_local_mcp.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui::testing {

using namespace std::chrono_literals;
using halvern_bridge::testing::FakeMonitorEngine;

// 2023-11-14, in milliseconds since the epoch.
inline constexpr std::uint64_t kNowMillis = 1'700'000'000'000;

class ManualScheduler final : public TaskScheduler {
 public:
  explicit ManualScheduler(halvern_platform::ManualClock& clock) : clock_(clock) {}

  void runAfter(std::chrono::milliseconds delay, QObject*, std::function<void()> step) override {
    requested.push_back(delay);
    items_.push_back({clock_.monotonic() + delay, order_++, std::move(step)});
  }

  // Moves the clock by span, running every step that falls due on the way, in order.
  void advance(std::chrono::nanoseconds span) {
    const auto end = clock_.monotonic() + span;
    while (auto next = nextDue(end)) {
      auto item = std::move(items_[*next]);
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*next));
      if (item.due > clock_.monotonic()) clock_.advance(item.due - clock_.monotonic());
      item.step();
    }
    if (end > clock_.monotonic()) clock_.advance(end - clock_.monotonic());
  }
  // The steps due now (next-turn calls), then what they posted to the main thread, as a
  // turn of the event loop delivers it.
  void runDue() {
    advance(0ns);
    QCoreApplication::sendPostedEvents();
  }
  [[nodiscard]] std::size_t pending() const { return items_.size(); }

  std::vector<std::chrono::milliseconds> requested;

 private:
  struct Item {
    std::chrono::nanoseconds due;
    std::uint64_t order;
    std::function<void()> step;
  };
  std::optional<std::size_t> nextDue(std::chrono::nanoseconds end) const {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].due > end) continue;
      if (!best || items_[i].due < items_[*best].due ||
          (items_[i].due == items_[*best].due && items_[i].order < items_[*best].order)) {
        best = i;
      }
    }
    return best;
  }

  halvern_platform::ManualClock& clock_;
  std::vector<Item> items_;
  std::uint64_t order_ = 0;
};

class FakePermissions final : public PermissionSource {
 public:
  halvern_bridge::PermissionResult currentStatus(halvern_model::CapabilityKind kind) override {
    statusKinds.push_back(kind);
    return {halvern_model::CapabilityState::Granted, "granted for the test"};
  }
  std::optional<halvern_bridge::FrontmostAppObservation> currentFrontmostAppObservation(
      bool includeWindowTitle) override {
    ++frontmostCalls;
    askedForTitle = askedForTitle || includeWindowTitle;
    return frontmost;
  }
  bool canReadFocusedWindowTitle(const std::optional<std::string>&) override { return canReadTitle; }
  std::optional<std::string> currentFocusedWindowTitle(std::int32_t,
                                                       const std::optional<std::string>&) override {
    ++titleCalls;
    return title;
  }

  // What an explicit request answers; none: the current status.
  halvern_bridge::PermissionResult request(halvern_model::CapabilityKind kind) override {
    requestKinds.push_back(kind);
    return requestAnswer ? *requestAnswer : currentStatus(kind);
  }

  std::optional<halvern_bridge::FrontmostAppObservation> frontmost;
  std::optional<halvern_bridge::PermissionResult> requestAnswer;
  std::vector<halvern_model::CapabilityKind> requestKinds;
  bool canReadTitle = true;
  std::optional<std::string> title;
  int frontmostCalls = 0;
  int titleCalls = 0;
  bool askedForTitle = false;
  std::vector<halvern_model::CapabilityKind> statusKinds;
};

class FailingSnapshots final : public SnapshotSource {
 public:
  std::expected<SystemSnapshot, std::string> latestSnapshot() override {
    return std::unexpected(std::string("engine unreachable"));
  }
  std::expected<std::optional<SystemSnapshot>, std::string> latestSnapshotIfNewer(std::uint64_t) override {
    return std::unexpected(std::string("engine unreachable"));
  }
};

// Keeps the journal entries it is given.
class RecordingLogSink final : public LogSink {
 public:
  void write(const JournalEntry& entry) override { entries.push_back(entry); }
  std::vector<JournalEntry> entries;
};

// Answers each analysis with the next scripted outcome (the window with zero counts once
// the script is used up) and counts the calls.
class ScriptedSessionLogAnalyzer final : public SessionLogAnalyzer {
 public:
  std::expected<SessionLogSummary, std::string> analyzeCurrentProcess(int lastMinutes) override {
    minutesAsked.push_back(lastMinutes);
    if (script.empty()) return SessionLogSummary{.windowMinutes = lastMinutes};
    auto next = script.front();
    script.erase(script.begin());
    return next;
  }
  std::vector<std::expected<SessionLogSummary, std::string>> script;
  std::vector<int> minutesAsked;
};

// Runs each job at once, on the calling thread; its result is still posted.
class InlineJobExecutor final : public JobExecutor {
 public:
  void run(std::function<void()> task) override { task(); }
};

// Keeps what is posted; completions wait for finish(), as a bus's replies would.
class RecordingNotifier final : public Notifier {
 public:
  struct Post {
    std::string identifier;
    std::string title;
    std::string body;
  };
  void post(const std::string& identifier, const std::string& title, const std::string& body,
            NotifierCompletion completion) override {
    posts.push_back({identifier, title, body});
    if (completion) pending.push_back([completion, this] { completion(postError); });
  }
  void checkAuthorization(NotifierCompletion completion) override {
    pending.push_back([completion, this] { completion(authorizationError); });
  }
  // Runs the completions waiting so far.
  void finish() {
    for (auto& step : std::exchange(pending, {})) step();
  }
  std::vector<Post> posts;
  std::optional<std::string> postError;
  std::optional<std::string> authorizationError;
  std::vector<std::function<void()>> pending;
};

// Keeps the launches instead of starting anything; fails them while failure is set.
class RecordingLauncher final : public ProcessLauncher {
 public:
  struct Launch {
    std::string program;
    std::vector<std::string> arguments;
    friend bool operator==(const Launch&, const Launch&) = default;
  };
  std::expected<void, std::string> startDetached(const std::string& program,
                                                 const std::vector<std::string>& arguments) override {
    launches.push_back({program, arguments});
    if (failure) return std::unexpected(*failure);
    return {};
  }
  std::vector<Launch> launches;
  std::optional<std::string> failure;
};

// The diagnostics events the state handed to the engine, in order.
[[nodiscard]] inline std::vector<halvern_bindings::DiagnosticsEvent> recordedEvents(
    const FakeMonitorEngine& engine) {
  std::vector<halvern_bindings::DiagnosticsEvent> out;
  for (const auto& call : engine.callsOf("recordDiagnosticsEvent")) {
    out.push_back(std::get<halvern_bindings::DiagnosticsEvent>(call.arguments.at(0)));
  }
  return out;
}

// A fake engine that runs a hook inside its lag-metrics read, as a nested event loop would.
class HookedEngine final : public FakeMonitorEngine {
 public:
  RuntimeLagMetrics latestRuntimeLagMetrics() override {
    auto metrics = FakeMonitorEngine::latestRuntimeLagMetrics();
    if (auto hook = std::exchange(duringLagRead, nullptr)) hook();
    return metrics;
  }
  std::function<void()> duringLagRead;
};

[[nodiscard]] inline SystemSnapshot snapshotOf(std::uint64_t sequence, std::uint64_t capturedAt,
                                               std::size_t entities = 2) {
  SystemSnapshot snapshot;
  snapshot.sequence = sequence;
  snapshot.captured_at_millis = capturedAt;
  snapshot.host.cpu_percent = 12.5f;
  for (std::size_t i = 0; i < entities; ++i) {
    halvern_model::EntitySnapshot entity;
    entity.entity_id = "entity-" + std::to_string(i);
    entity.display_name = "Caf\xC3\xA9 " + std::to_string(i);  // "Café", precomposed
    snapshot.entities.push_back(std::move(entity));
  }
  return snapshot;
}

// Turns the event loop until done() holds or millis have passed; whether it holds.
inline bool waitFor(const std::function<bool()>& done, int millis = 30'000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > millis) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// The environment of a state over the real engine: its own defaults, no screen and no
// workspace observer; everything else the process's own.
[[nodiscard]] inline AppStateEnvironment realEngineEnvironment(UserDefaults& defaults) {
  AppStateEnvironment environment;
  environment.defaults = &defaults;
  environment.lagMonitor.screenRefreshRate = [] { return std::optional<double>(); };
  environment.workspaceActivation =
      [](std::function<void()>) -> std::unique_ptr<WorkspaceActivationObserver> { return nullptr; };
  return environment;
}

// Workspace observers made by the state, with the callback each was given.
struct ObserverLog {
  struct Observer final : WorkspaceActivationObserver {
    explicit Observer(ObserverLog& log) : log(log) { ++log.alive; }
    ~Observer() override { --log.alive; }
    ObserverLog& log;
  };
  int alive = 0;
  std::function<void()> latest;
};

// A state over the fake engine, a manual clock and scheduler and a defaults folder of
// its own.
template <class Engine = FakeMonitorEngine>
struct StateRig {
  // realObserver: the platform's workspace observer instead of the logged one.
  // adjust: changes to the environment before the state is made.
  explicit StateRig(std::function<void(Engine&)> prepare = {}, SnapshotSource* snapshots = nullptr,
                    bool realObserver = false,
                    const std::function<void(AppStateEnvironment&)>& adjust = {}) {
    clock.set_realtime(std::chrono::milliseconds(kNowMillis));
    clock.set_monotonic(1000s);
    auto owned = std::make_unique<Engine>();
    engine = owned.get();
    engine->publish(snapshotOf(5, kNowMillis - 250));
    if (prepare) prepare(*engine);
    bridge = std::make_unique<halvern_bridge::EngineBridge>(std::move(owned), clock);
    defaults = std::make_unique<UserDefaults>(folder.path(), [](const std::string&) {});
    AppStateEnvironment environment;
    environment.clock = &clock;
    environment.scheduler = &scheduler;
    environment.defaults = defaults.get();
    environment.snapshots = snapshots;
    environment.lagMonitor.screenRefreshRate = [] { return std::optional<double>(); };
    if (!realObserver) {
      environment.workspaceActivation =
          [this](std::function<void()> callback) -> std::unique_ptr<WorkspaceActivationObserver> {
        observers.latest = std::move(callback);
        return std::make_unique<ObserverLog::Observer>(observers);
      };
    }
    environment.applicationIsActive = [this] { return applicationActive; };
    environment.logSink = &journal;
    environment.notifier = &notifier;
    environment.launcher = &launcher;
    environment.shortcutsFolder = folder.at("shortcuts");
    environment.sessionLogAnalyzer = &sessionLog;
    environment.sessionLogExecutor = &inlineJobs;
    environment.keychainExecutor = &inlineJobs;
    environment.localMcp = quietLocalMcp(folder.at("home"));
    if (adjust) adjust(environment);
    state = std::make_unique<AppState>(*bridge, permissions, std::move(environment));
    // Started and healthy before the test, so the ticks' checks stay quiet for 30 s.
    state->localMcpController().ensureServer(true);
    engine->forgetCallsOf("startLocalMcpServer");
  }
  // The client inspections run on a worker: none is left behind with the rig's folder.
  ~StateRig() {
    if (state) (void)waitFor([&] { return !state->localMcpController().registrarBusy(); });
  }
  StateRig(const StateRig&) = delete;
  StateRig& operator=(const StateRig&) = delete;

  [[nodiscard]] std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& call : engine->calls()) out.push_back(call.method);
    return out;
  }

  halvern_platform::ManualClock clock;
  ManualScheduler scheduler{clock};
  halvern_platform::testing::TempTree folder;
  FakePermissions permissions;
  ObserverLog observers;
  bool applicationActive = true;
  Engine* engine = nullptr;
  std::unique_ptr<halvern_bridge::EngineBridge> bridge;
  std::unique_ptr<UserDefaults> defaults;
  RecordingLogSink journal;
  RecordingNotifier notifier;
  RecordingLauncher launcher;
  ScriptedSessionLogAnalyzer sessionLog;
  InlineJobExecutor inlineJobs;
  std::unique_ptr<AppState> state;
};

}  // namespace halvern_ui::testing
