// The bridge against libhalvern_ffi.so itself, in a home of its own: every bridge method
// called once with what the engine answers checked, on children this test starts and
// peers it opens on loopback; then the release of the bridge stops the engine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/records.h"
#include "halvern/platform/testing/eventually.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "process_child.h"

namespace halvern_bridge {
namespace {

using halvern_ffi::JsonQueryResult;
using halvern_mcp::testing::TestChild;
using halvern_platform::testing::TemporaryHome;
using halvern_platform::testing::thread_count;
using nlohmann::json;

constexpr std::uint64_t kAllTime = std::numeric_limits<std::uint64_t>::max();
constexpr const char* kHelperMissing = "privileged helper not configured";

std::string describe(const JsonQueryResult& result) {
  return "json: " + result.json.value_or("<none>") +
         "\nerror: " + result.error_message.value_or("<none>");
}

// The report's document; fails the test unless exactly the json side is filled.
json reportOf(const JsonQueryResult& result) {
  EXPECT_TRUE(result.json.has_value()) << describe(result);
  EXPECT_FALSE(result.error_message.has_value()) << describe(result);
  return json::parse(result.json.value_or("null"));
}

std::string errorOf(const JsonQueryResult& result) {
  EXPECT_FALSE(result.json.has_value()) << describe(result);
  return result.error_message.value_or("<none>");
}

bool holds(const json& report, std::uint32_t pid) {
  for (const auto& holder : report.value("holders", json::array())) {
    if (holder.value("pid", 0u) == pid) return true;
  }
  return false;
}

bool connects(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A loopback port nothing listens on: bound once by the kernel's choice, then let go.
std::uint16_t closedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits up to a minute (the first ticks of a loaded machine are slow).
bool withinAMinute(const std::function<bool()>& condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// One engine for the suite: every test would otherwise wait for its own first ticks.
class EngineBridgeRealEngine : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new TemporaryHome;
    bridge_ = new EngineBridge;
  }
  static void TearDownTestSuite() {
    delete bridge_;
    bridge_ = nullptr;
    delete home_;
    home_ = nullptr;
  }
  static EngineBridge& bridge() { return *bridge_; }
  static halvern_platform::testing::TempTree& tree() { return home_->tree; }

  static std::uint64_t sequence() { return bridge().latestSequence().value(); }
  static halvern_model::SystemSnapshot snapshot() { return bridge().latestSnapshot().value(); }

 private:
  static TemporaryHome* home_;
  static EngineBridge* bridge_;
};
TemporaryHome* EngineBridgeRealEngine::home_ = nullptr;
EngineBridge* EngineBridgeRealEngine::bridge_ = nullptr;

TEST_F(EngineBridgeRealEngine, PollingSeesTheSequenceRiseAndOnlyNewerSnapshots) {
  // The defaults the application's settings start with.
  bridge().configureRuntimeCollection(false, true, 2000, 5000, 8000, 30000, 60000);
  bridge().updateFrontmostAppState("Contract", "org.example.Contract", std::nullopt, "bridge test");

  ASSERT_TRUE(withinAMinute([] { return sequence() > 0; }));
  const std::uint64_t first = sequence();
  ASSERT_TRUE(withinAMinute([&] { return sequence() > first; })) << "stuck at " << first;

  // Between two equal readings nothing was published: the latest is not newer than itself.
  bool checked = false;
  for (int attempt = 0; attempt < 20 && !checked; ++attempt) {
    const std::uint64_t latest = sequence();
    const auto none = bridge().latestSnapshotIfNewer(latest);
    if (sequence() != latest) continue;
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value()) << "sequence " << latest;
    const auto previous = bridge().latestSnapshotIfNewer(latest - 1);
    ASSERT_TRUE(previous.has_value());
    ASSERT_TRUE(previous->has_value());
    EXPECT_GE((*previous)->sequence, latest);
    checked = true;
  }
  EXPECT_TRUE(checked) << "a snapshot was published between every two readings";
  EXPECT_GE(snapshot().sequence, first);

  // The frontmost application reaches the next snapshots, and leaves them again.
  EXPECT_TRUE(withinAMinute([] { return snapshot().host.frontmost_app_name == "Contract"; }));
  EXPECT_EQ(snapshot().host.frontmost_window_title, "bridge test");
  bridge().clearFrontmostAppState();
  EXPECT_TRUE(withinAMinute([] { return !snapshot().host.frontmost_app_name.has_value(); }));
}

TEST_F(EngineBridgeRealEngine, SettingsReachTheEngine) {
  bridge().setCapability(halvern_model::CapabilityKind::DockerSocket,
                         halvern_model::CapabilityState::Denied, "contract test");
  const auto capabilities = snapshot().capabilities;
  const auto docker = std::find_if(capabilities.begin(), capabilities.end(), [](const auto& c) {
    return c.kind == halvern_model::CapabilityKind::DockerSocket;
  });
  ASSERT_NE(docker, capabilities.end());
  EXPECT_EQ(docker->state, halvern_model::CapabilityState::Denied);
  EXPECT_EQ(docker->detail, "contract test");

  halvern_ffi::UiLagMetrics metrics{};
  metrics.updated_at_millis = 1'700'000'000'000;
  metrics.ui_refresh_millis = 12.25f;
  metrics.display_refresh_hz = 60.0f;
  metrics.input_sample_count = 9;
  bridge().updateUiLagMetrics(metrics);
  const auto lag = bridge().latestRuntimeLagMetrics();
  EXPECT_EQ(lag.ui_refresh_millis, 12.25f);
  EXPECT_EQ(lag.display_refresh_hz, 60.0f);
  EXPECT_EQ(lag.input_sample_count, 9u);

  bridge().configureChromiumEndpoint(std::nullopt);
  bridge().configureDockerSocketPath("");
  bridge().configureTarnelEndpoint(tree().at("run/none.sock"));
  bridge().setBinaryReputationConfig(false, "");

  // Without a helper the fans say so; without Tarnel the session cannot be stopped.
  bridge().configurePrivilegedHelper(std::nullopt, false);
  EXPECT_EQ(bridge().setFanMinRpm(0, 1800.0f), kHelperMissing);
  EXPECT_EQ(bridge().resetFanAuto(0), kHelperMissing);
  const auto stopped = bridge().stopAgentSession("no-such-session", false);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_FALSE(stopped->empty());
}

TEST_F(EngineBridgeRealEngine, SnapshotReportsAndEntityAnalyses) {
  ASSERT_TRUE(withinAMinute([] { return sequence() > 0; }));
  const json exported = json::parse(bridge().exportSnapshotJSON());
  EXPECT_TRUE(exported.is_object());
  EXPECT_TRUE(exported.contains("sequence")) << exported.dump().substr(0, 200);

  const json filtered = reportOf(bridge().filterEntitiesJSON("cpu >= 0"));
  EXPECT_EQ(filtered["expression"], "cpu >= 0");
  EXPECT_EQ(filtered["matched_count"], filtered["matched_entity_ids"].size());

  const std::string unknown = "Unknown entity_id: no-such-entity";
  EXPECT_EQ(errorOf(bridge().entityProcessTreeJSON("no-such-entity")), unknown);
  EXPECT_EQ(errorOf(bridge().memoryBreakdownJSON("no-such-entity", 4)), unknown);
  EXPECT_EQ(errorOf(bridge().profileEntityJSON("no-such-entity", 1, 3)), unknown);
  EXPECT_EQ(errorOf(bridge().wakeupAttributionJSON("no-such-entity", 1, 3)), unknown);
  EXPECT_TRUE(reportOf(bridge().explainAnomaliesJSON({}, 5, 10)).is_array());
  EXPECT_TRUE(reportOf(bridge().selfMemoryAttributionJSON(3)).is_object());
  const JsonQueryResult diff = bridge().diffSnapshotsJSON(0, kAllTime, {}, 5);
  EXPECT_NE(diff.json.has_value(), diff.error_message.has_value()) << describe(diff);
}

TEST_F(EngineBridgeRealEngine, AChildIsInspectedListedSampledAndPreviewed) {
  tree().make_directory("held");
  const std::string file = tree().at("held/data.log");
  const std::string portFile = tree().at("held/port");
  TestChild child(TestChild::Ready{}, "hold-resources", {file, tree().at("held/s.sock"), portFile});
  ASSERT_TRUE(child.started());
  const std::uint32_t pid = child.pid();
  const auto port = static_cast<std::uint32_t>(std::stoul(readFile(portFile)));

  EXPECT_EQ(reportOf(bridge().processInspectJSON(pid))["pid"], pid);
  const json open = reportOf(bridge().processOpenResourcesJSON(pid, 500));
  EXPECT_NE(open["resources"].dump().find(file), std::string::npos) << open.dump();
  const json sample = reportOf(bridge().processSampleJSON(pid, 1, 5));
  EXPECT_EQ(sample["pid"], pid) << sample.dump();

  const json preview = reportOf(bridge().processActionJSON(pid, "terminate", true, std::nullopt));
  EXPECT_EQ(preview["dry_run"], true) << preview.dump();
  EXPECT_EQ(preview["executed"], false) << preview.dump();
  const char state = TestChild::state_of(pid);
  EXPECT_TRUE(state != 'Z' && state != 'X' && state != '?') << "a preview sends nothing: " << state;
  EXPECT_TRUE(reportOf(bridge().processActionHistoryJSON(60, 20)).is_object());

  EXPECT_TRUE(holds(reportOf(bridge().resourceHoldersByFileJSON(file)), pid));
  EXPECT_TRUE(holds(reportOf(bridge().resourceHoldersByPortJSON(port)), pid));
}

TEST_F(EngineBridgeRealEngine, BothScansReport) {
  EXPECT_EQ(reportOf(bridge().persistenceScanJSON())["scan_mode"], "fast");
  EXPECT_EQ(reportOf(bridge().persistenceDeepScanJSON())["scan_mode"], "deep");
}

TEST_F(EngineBridgeRealEngine, LocalMcpServerStartsOnItsSocketAndStops) {
  tree().make_directory("mcp");
  const std::string path = tree().at("mcp/engine.sock");
  EXPECT_EQ(bridge().startLocalMcpServer(path), std::nullopt);
  EXPECT_TRUE(connects(path));
  bridge().stopLocalMcpServer();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(EngineBridgeRealEngine, AnApplicationEventComesBackNumbered) {
  halvern_diagnostics::DiagnosticsEvent event;
  event.level = halvern_diagnostics::DiagnosticsLevel::Warn;
  event.subsystem = halvern_diagnostics::DiagnosticsSubsystem::Ui;
  event.event_type = "bridge-contract-event";
  event.message = "bridge contract marker";
  event.fields.push_back({"source", "contract test"});
  bridge().recordDiagnosticsEvent(event);

  const halvern_ffi::DiagnosticsQuery query{10,
                                            halvern_diagnostics::DiagnosticsLevel::Warn,
                                            halvern_diagnostics::DiagnosticsSubsystem::Ui,
                                            "Bridge Contract Marker",
                                            std::nullopt,
                                            false};
  const auto found = bridge().queryDiagnostics(query);
  ASSERT_EQ(found.size(), 1u);
  const std::string& id = found[0].id;
  EXPECT_TRUE(id.size() > 5 && id.starts_with("diag-") &&
              id.find_first_not_of("0123456789", 5) == std::string::npos)
      << id;
  EXPECT_GT(found[0].timestamp_millis, 0u);
  EXPECT_EQ(found[0].event_type, "bridge-contract-event");
  EXPECT_EQ(found[0].fields, event.fields);

  const auto latest = bridge().latestDiagnostics(2000);
  EXPECT_TRUE(std::any_of(latest.begin(), latest.end(),
                          [&](const auto& e) { return e.id == found[0].id; }));
  EXPECT_GE(bridge().diagnosticsOverview().warn_count, 1u);
  EXPECT_FALSE(json::parse(bridge().exportDiagnosticsJSON(10)).is_discarded());
  const std::string queried = bridge().exportDiagnosticsQueryJSON(query);
  EXPECT_NE(queried.find("bridge-contract-event"), std::string::npos) << queried;

  EXPECT_EQ(bridge().clearDiagnostics(), std::nullopt);
  EXPECT_TRUE(bridge().queryDiagnostics(query).empty());
}

TEST_F(EngineBridgeRealEngine, HistoryAnswersOnEveryRoad) {
  const auto page = bridge().loadHistoryPageResult(0, kAllTime, std::nullopt, 5);
  EXPECT_TRUE(page.snapshots.empty() || !page.error_message.has_value());
  const auto summary = bridge().historyRangeSummaryResult(0, kAllTime);
  EXPECT_NE(summary.summary.has_value(), summary.error_message.has_value());
  EXPECT_EQ(bridge().historyRangeSummary(0, kAllTime).has_value(), summary.summary.has_value());
  EXPECT_LE(bridge().loadHistoryPage(0, kAllTime, kAllTime, 5).size(), 5u);
  static_cast<void>(bridge().loadHistoryRange(0, kAllTime));
  static_cast<void>(bridge().maintainHistoryStore(false));
  EXPECT_EQ(bridge().clearHistory(), std::nullopt);
}

TEST_F(EngineBridgeRealEngine, VerificationToAClosedPortFailsWithItsText) {
  const std::uint16_t port = closedLoopbackPort();
  ASSERT_NE(port, 0);
  bridge().configureTelemetry("http://127.0.0.1:" + std::to_string(port) + "/v1/metrics", false,
                              30);
  const auto failure = bridge().verifyTelemetryExport();
  ASSERT_TRUE(failure.has_value());
  EXPECT_FALSE(failure->empty());
}

TEST(EngineBridgeRealEngineRelease, ReleasingTheBridgeStopsTheEngine) {
  TemporaryHome home;
  const std::size_t before = thread_count();
  {
    EngineBridge bridge;
    EXPECT_GT(thread_count(), before) << "the engine runs threads of its own";
    EXPECT_TRUE(bridge.latestSequence().has_value());
  }
  // A joined thread leaves /proc/self/task a moment after the join returns.
  EXPECT_TRUE(halvern_platform::testing::eventually([&] { return thread_count() == before; }))
      << thread_count() << " threads, " << before << " before";
}

}  // namespace
}  // namespace halvern_bridge
