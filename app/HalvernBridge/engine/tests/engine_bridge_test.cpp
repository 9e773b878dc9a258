// The bridge over FakeMonitorEngine: which engine method each bridge method reaches and
// with what, the error texts that come back absent, the stamp of the frontmost
// application, and the engine's release with the bridge's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "halvern/bindings/testing/halvern_ffi_stub.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/bridge/testing/fake_monitor_engine.h"
#include "halvern/ffi/records.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/platform/clock.h"

namespace halvern_bridge {
namespace {

using testing::FakeMonitorEngine;
using Argument = FakeMonitorEngine::Argument;
using Call = FakeMonitorEngine::Call;
using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_ffi::DiagnosticsQuery;
using halvern_ffi::JsonQueryResult;
using halvern_model::CapabilityKind;
using halvern_model::CapabilityState;
using halvern_model::FrontmostAppState;
using halvern_model::SystemSnapshot;

static_assert(!std::is_copy_constructible_v<EngineBridge> &&
              !std::is_copy_assignable_v<EngineBridge>);

SystemSnapshot snapshotOfSequence(std::uint64_t sequence) {
  SystemSnapshot snapshot = halvern_model::testing::make_snapshot(1, 1);
  snapshot.sequence = sequence;
  return snapshot;
}

// A bridge over a fake the test keeps a view of.
class BridgeOverFake : public ::testing::Test {
 protected:
  explicit BridgeOverFake(const halvern_platform::Clock& clock = halvern_platform::system_clock())
      : owned_(std::make_unique<FakeMonitorEngine>()),
        fake(*owned_),
        bridge(std::move(owned_), clock) {}

  void TearDown() override {
    // The bridge made no engine of its own and called nothing in the library.
    EXPECT_EQ(halvern_ffi_stub_calls("halvern_ffi_fn_constructor_monitorengine_new"), 0);
    EXPECT_EQ(halvern_ffi_stub_calls("halvern_ffi_contract_version"), 0);
  }

  // The one call the fake received since the last look.
  Call onlyCall() {
    EXPECT_EQ(fake.calls().size(), 1u);
    Call call = fake.calls().empty() ? Call{} : fake.calls().back();
    fake.clearCalls();
    return call;
  }

 private:
  std::unique_ptr<FakeMonitorEngine> owned_;

 protected:
  FakeMonitorEngine& fake;
  EngineBridge bridge;
};

using EngineBridgeErrorTexts = BridgeOverFake;

TEST_F(EngineBridgeErrorTexts, OnlyTheEmptyTextIsSuccess) {
  const std::pair<const char*, std::function<std::optional<std::string>(EngineBridge&)>> methods[] =
      {
          {"verifyTelemetryExport", [](auto& b) { return b.verifyTelemetryExport(); }},
          {"stopAgentSession", [](auto& b) { return b.stopAgentSession("s-1", true); }},
          {"setFanMinRpm", [](auto& b) { return b.setFanMinRpm(2, 1800.5f); }},
          {"resetFanAuto", [](auto& b) { return b.resetFanAuto(3); }},
          {"startLocalMcpServer", [](auto& b) { return b.startLocalMcpServer("/run/m.sock"); }},
          {"clearDiagnostics", [](auto& b) { return b.clearDiagnostics(); }},
          {"clearHistory", [](auto& b) { return b.clearHistory(); }},
      };
  const std::vector<std::vector<Argument>> arguments = {{},
                                                        {std::string("s-1"), true},
                                                        {std::uint8_t{2}, 1800.5f},
                                                        {std::uint8_t{3}},
                                                        {std::optional<std::string>("/run/m.sock")},
                                                        {},
                                                        {}};
  for (std::size_t i = 0; i < std::size(methods); ++i) {
    const auto& [name, call] = methods[i];
    for (const std::string text : {"", " ", "boom"}) {
      SCOPED_TRACE(std::string(name) + " answering \"" + text + "\"");
      fake.answers.texts[name] = text;
      const auto answer = call(bridge);
      EXPECT_EQ(answer, text.empty() ? std::nullopt : std::optional(text));
      EXPECT_EQ(onlyCall(), (Call{name, arguments[i]}));
    }
  }
}

// The milliseconds the bridge stamps from a reading: seconds as a double, times 1000,
// truncated.
std::uint64_t stampOf(std::chrono::nanoseconds reading) {
  return static_cast<std::uint64_t>(std::chrono::duration<double>(reading).count() * 1000.0);
}

using EngineBridgeFrontmost = BridgeOverFake;

TEST_F(EngineBridgeFrontmost, StampedBetweenTheClockReadingsAroundTheCall) {
  const auto& clock = halvern_platform::system_clock();
  const std::uint64_t before = stampOf(clock.realtime());
  bridge.updateFrontmostAppState("Files", std::nullopt, std::nullopt, std::nullopt);
  const std::uint64_t after = stampOf(clock.realtime());

  const Call call = onlyCall();
  ASSERT_EQ(call.method, "updateFrontmostAppState");
  ASSERT_EQ(call.arguments.size(), 1u);
  const auto& state = std::get<FrontmostAppState>(call.arguments[0]);
  EXPECT_EQ(state.app_name, "Files");
  EXPECT_EQ(state.bundle_id, std::nullopt);
  EXPECT_EQ(state.executable_path, std::nullopt);
  EXPECT_EQ(state.window_title, std::nullopt);
  EXPECT_GE(state.captured_at_millis, before);
  EXPECT_LE(state.captured_at_millis, after);
  EXPECT_GT(before, 1'600'000'000'000u) << "milliseconds since 1970";
}

TEST(EngineBridgeFrontmostClock, ReadingsBecomeMillisecondsAndNeverWrapBelow1970) {
  using std::chrono::nanoseconds;
  const std::pair<nanoseconds, std::uint64_t> cases[] = {
      {nanoseconds(1'700'000'000'123'456'789), 1'700'000'000'123},
      {nanoseconds(1'999'999), 1},
      {nanoseconds(0), 0},
      {nanoseconds(-400'000), 0},        // truncates to 0 anyway
      {nanoseconds(-5'000'000'000), 0},  // before 1970: 0, not a wrapped huge value
      {nanoseconds(INT64_MIN), 0},
  };
  for (const auto& [reading, expected] : cases) {
    SCOPED_TRACE(reading.count());
    halvern_platform::ManualClock clock;
    clock.set_realtime(reading);
    auto owned = std::make_unique<FakeMonitorEngine>();
    FakeMonitorEngine& fake = *owned;
    EngineBridge bridge(std::move(owned), clock);
    bridge.updateFrontmostAppState("Terminal", "org.example.Terminal", "/usr/bin/term", "~");
    ASSERT_EQ(fake.calls().size(), 1u);
    const auto& state = std::get<FrontmostAppState>(fake.calls()[0].arguments.at(0));
    EXPECT_EQ(state.captured_at_millis, expected);
    EXPECT_EQ(state, (FrontmostAppState{"Terminal", "org.example.Terminal", "/usr/bin/term", "~",
                                        expected}));
  }
}

using EngineBridgeSettings = BridgeOverFake;

TEST_F(EngineBridgeSettings, CollectionValuesPassUnchangedInOrder) {
  bridge.configureRuntimeCollection(false, true, 0, 0, 0, 0, 0);
  EXPECT_EQ(onlyCall(),
            (Call{"configureRuntimeCollection",
                  {halvern_ffi::RuntimeCollectionSettingsInput{false, true, 0, 0, 0, 0, 0}}}));
  bridge.configureRuntimeCollection(true, false, 1, 2, 3, 4, 5);
  EXPECT_EQ(onlyCall(),
            (Call{"configureRuntimeCollection",
                  {halvern_ffi::RuntimeCollectionSettingsInput{true, false, 1, 2, 3, 4, 5}}}));
}

using EngineBridgePolling = BridgeOverFake;

TEST_F(EngineBridgePolling, SnapshotsAreServedBySequenceAndNeverFail) {
  fake.publish(snapshotOfSequence(7));
  const auto sequence = bridge.latestSequence();
  ASSERT_TRUE(sequence.has_value());
  EXPECT_EQ(*sequence, 7u);
  const auto latest = bridge.latestSnapshot();
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(*latest, snapshotOfSequence(7));

  const auto older = bridge.latestSnapshotIfNewer(6);
  ASSERT_TRUE(older.has_value());
  EXPECT_EQ(*older, snapshotOfSequence(7));
  const auto same = bridge.latestSnapshotIfNewer(7);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, std::nullopt);

  EXPECT_EQ(fake.calls(), (std::vector<Call>{{"latestSequence", {}},
                                             {"latestSnapshot", {}},
                                             {"latestSnapshotIfNewer", {std::uint64_t{6}}},
                                             {"latestSnapshotIfNewer", {std::uint64_t{7}}}}));
}

// One forwarding method: the bridge call, the engine call it must make, and a check of
// what came back.
struct Forwarding {
  std::function<void(EngineBridge&, FakeMonitorEngine&)> call;
  Call expected;
};

using EngineBridgeForwarding = BridgeOverFake;

TEST_F(EngineBridgeForwarding, EachReachesItsMethodWithTheSameArguments) {
  using S = std::string;
  using OS = std::optional<std::string>;
  using V = std::vector<std::string>;
  const DiagnosticsQuery query{20, DiagnosticsLevel::Warn, std::nullopt, "tick", 5u, false};
  DiagnosticsEvent event;
  event.event_type = "app-event";
  event.message = "from the application";
  const halvern_ffi::UiLagMetrics metrics{9,    1.0f,  2.0f, 3.0f, 4.0f,  5.0f,
                                          6.0f, 60.0f, 1,    0.5f, 0.75f, 3};

  // Each JSON method answers a text of its own, so a crossed wire shows.
  const auto expectReport = [](const char* method) {
    return [method](const JsonQueryResult& result) {
      EXPECT_EQ(result, (JsonQueryResult{S("{\"from\":\"") + method + "\"}", std::nullopt}));
    };
  };
  const auto answerReports = [&] {
    for (const char* method :
         {"diffSnapshotsJson", "explainAnomaliesJson", "entityProcessTreeJson",
          "memoryBreakdownJson", "selfMemoryAttributionJson", "profileEntityJson",
          "wakeupAttributionJson", "processInspectJson", "persistenceScanJson",
          "persistenceDeepScanJson", "filterEntitiesJson", "processOpenResourcesJson",
          "resourceHoldersByPortJson", "resourceHoldersByFileJson", "processSampleJson",
          "processActionJson", "processActionHistoryJson"}) {
      fake.answers.reports[method] =
          JsonQueryResult{S("{\"from\":\"") + method + "\"}", std::nullopt};
    }
  };
  answerReports();
  fake.answers.texts["exportSnapshotJson"] = "{\"snapshot\":1}";
  fake.answers.texts["exportDiagnosticsJson"] = "{\"diagnostics\":2}";
  fake.answers.texts["exportDiagnosticsQueryJson"] = "{\"diagnostics\":3}";
  fake.answers.runtimeLagMetrics.ui_refresh_millis = 4.5f;
  fake.answers.overview.ring_capacity = 2000;
  fake.answers.diagnostics = {event};
  fake.answers.rangeSummary = halvern_ffi::HistoryRangeSummary{1, 2, 3, 4, 5, 6, 7, 8};
  fake.answers.maintenanceReport = halvern_persistence::HistoryMaintenanceReport{};
  SystemSnapshot stored = snapshotOfSequence(3);
  stored.captured_at_millis = 1500;
  fake.answers.history = {stored};

  const Forwarding rows[] = {
      {[](auto& b, auto&) { EXPECT_EQ(b.latestRuntimeLagMetrics().ui_refresh_millis, 4.5f); },
       {"latestRuntimeLagMetrics", {}}},
      {[](auto& b, auto&) {
         b.setCapability(CapabilityKind::Tarnel, CapabilityState::Denied, "no socket");
       },
       {"setCapabilityState", {CapabilityKind::Tarnel, CapabilityState::Denied, OS("no socket")}}},
      {[](auto& b, auto&) {
         b.setCapability(CapabilityKind::DockerSocket, CapabilityState::Granted, std::nullopt);
       },
       {"setCapabilityState", {CapabilityKind::DockerSocket, CapabilityState::Granted, OS()}}},
      {[](auto& b, auto&) { b.clearFrontmostAppState(); }, {"clearFrontmostAppState", {}}},
      {[](auto& b, auto&) { b.configureChromiumEndpoint("http://127.0.0.1:9222"); },
       {"configureChromiumEndpoint", {OS("http://127.0.0.1:9222")}}},
      {[](auto& b, auto&) { b.configureChromiumEndpoint(std::nullopt); },
       {"configureChromiumEndpoint", {OS()}}},
      {[](auto& b, auto&) { b.configureDockerSocketPath(""); },
       {"configureDockerSocketPath", {S("")}}},
      {[](auto& b, auto&) { b.configurePrivilegedHelper("/opt/helper", true); },
       {"configurePrivilegedHelper", {OS("/opt/helper"), true}}},
      {[](auto& b, auto&) { b.configureTarnelEndpoint(std::nullopt); },
       {"configureTarnelEndpoint", {OS()}}},
      {[](auto& b, auto&) { b.setBinaryReputationConfig(true, " key "); },
       {"setBinaryReputationConfig", {true, S(" key ")}}},
      {[](auto& b, auto&) { b.configureTelemetry("http://127.0.0.1:4318/v1/metrics", false, 0); },
       {"configureTelemetry", {OS("http://127.0.0.1:4318/v1/metrics"), false, std::uint32_t{0}}}},
      {[&](auto& b, auto&) { b.updateUiLagMetrics(metrics); }, {"updateUiLagMetrics", {metrics}}},
      {[](auto& b, auto&) { b.stopLocalMcpServer(); }, {"stopLocalMcpServer", {}}},
      {[](auto& b, auto&) { EXPECT_EQ(b.exportSnapshotJSON(), "{\"snapshot\":1}"); },
       {"exportSnapshotJson", {}}},
      {[&](auto& b, auto&) {
         expectReport("diffSnapshotsJson")(b.diffSnapshotsJSON(1, 2, {"a", "b"}, 3));
       },
       {"diffSnapshotsJson", {std::uint64_t{1}, std::uint64_t{2}, V{"a", "b"}, std::uint32_t{3}}}},
      {[&](auto& b, auto&) {
         expectReport("explainAnomaliesJson")(b.explainAnomaliesJSON({}, 4, 5));
       },
       {"explainAnomaliesJson", {V{}, std::uint32_t{4}, std::uint32_t{5}}}},
      {[&](auto& b, auto&) { expectReport("entityProcessTreeJson")(b.entityProcessTreeJSON("e")); },
       {"entityProcessTreeJson", {S("e")}}},
      {[&](auto& b, auto&) { expectReport("memoryBreakdownJson")(b.memoryBreakdownJSON("e", 6)); },
       {"memoryBreakdownJson", {S("e"), std::uint32_t{6}}}},
      {[&](auto& b, auto&) {
         expectReport("selfMemoryAttributionJson")(b.selfMemoryAttributionJSON(7));
       },
       {"selfMemoryAttributionJson", {std::uint32_t{7}}}},
      {[&](auto& b, auto&) { expectReport("profileEntityJson")(b.profileEntityJSON("p", 8, 9)); },
       {"profileEntityJson", {S("p"), std::uint32_t{8}, std::uint32_t{9}}}},
      {[&](auto& b, auto&) {
         expectReport("wakeupAttributionJson")(b.wakeupAttributionJSON("w", 10, 11));
       },
       {"wakeupAttributionJson", {S("w"), std::uint32_t{10}, std::uint32_t{11}}}},
      {[&](auto& b, auto&) { expectReport("processInspectJson")(b.processInspectJSON(12)); },
       {"processInspectJson", {std::uint32_t{12}}}},
      {[&](auto& b, auto&) { expectReport("persistenceScanJson")(b.persistenceScanJSON()); },
       {"persistenceScanJson", {}}},
      {[&](auto& b, auto&) {
         expectReport("persistenceDeepScanJson")(b.persistenceDeepScanJSON());
       },
       {"persistenceDeepScanJson", {}}},
      {[&](auto& b, auto&) { expectReport("filterEntitiesJson")(b.filterEntitiesJSON("cpu > 5")); },
       {"filterEntitiesJson", {S("cpu > 5")}}},
      {[&](auto& b, auto&) {
         expectReport("processOpenResourcesJson")(b.processOpenResourcesJSON(13, 14));
       },
       {"processOpenResourcesJson", {std::uint32_t{13}, std::uint32_t{14}}}},
      {[&](auto& b, auto&) {
         expectReport("resourceHoldersByPortJson")(b.resourceHoldersByPortJSON(8080));
       },
       {"resourceHoldersByPortJson", {std::uint32_t{8080}}}},
      {[&](auto& b, auto&) {
         expectReport("resourceHoldersByFileJson")(b.resourceHoldersByFileJSON("/f"));
       },
       {"resourceHoldersByFileJson", {S("/f")}}},
      {[&](auto& b, auto&) { expectReport("processSampleJson")(b.processSampleJSON(15, 0, 16)); },
       {"processSampleJson", {std::uint32_t{15}, std::uint32_t{0}, std::uint32_t{16}}}},
      {[&](auto& b, auto&) {
         expectReport("processActionJson")(b.processActionJSON(17, "terminate", true, "r"));
       },
       {"processActionJson", {std::uint32_t{17}, S("terminate"), true, OS("r")}}},
      {[&](auto& b, auto&) {
         expectReport("processActionHistoryJson")(b.processActionHistoryJSON(18, 19));
       },
       {"processActionHistoryJson", {std::uint32_t{18}, std::uint32_t{19}}}},
      {[&](auto& b, auto&) { EXPECT_EQ(b.loadHistoryRange(1000, 2000), std::vector{stored}); },
       {"loadHistoryRange", {std::uint64_t{1000}, std::uint64_t{2000}}}},
      {[&](auto& b, auto&) {
         EXPECT_EQ(b.loadHistoryPage(0, 3000, 1500, 10), std::vector<SystemSnapshot>{});
       },
       {"loadHistoryPage",
        {std::uint64_t{0}, std::uint64_t{3000}, std::optional<std::uint64_t>(1500),
         std::uint32_t{10}}}},
      {[&](auto& b, auto&) { EXPECT_EQ(b.historyRangeSummary(20, 21), fake.answers.rangeSummary); },
       {"historyRangeSummary", {std::uint64_t{20}, std::uint64_t{21}}}},
      {[&](auto& b, auto&) {
         EXPECT_EQ(b.historyRangeSummaryResult(22, 23).summary, fake.answers.rangeSummary);
       },
       {"historyRangeSummaryResult", {std::uint64_t{22}, std::uint64_t{23}}}},
      {[&](auto& b, auto&) {
         EXPECT_EQ(b.loadHistoryPageResult(0, 3000, std::nullopt, 1).snapshots,
                   std::vector{stored});
       },
       {"loadHistoryPageResult",
        {std::uint64_t{0}, std::uint64_t{3000}, std::optional<std::uint64_t>(), std::uint32_t{1}}}},
      {[&](auto& b, auto&) {
         EXPECT_EQ(b.maintainHistoryStore(true), fake.answers.maintenanceReport);
       },
       {"maintainHistoryStore", {true}}},
      {[&](auto& b, auto&) { EXPECT_EQ(b.latestDiagnostics(24), std::vector{event}); },
       {"latestDiagnostics", {std::uint32_t{24}}}},
      {[&](auto& b, auto&) { EXPECT_EQ(b.queryDiagnostics(query), std::vector{event}); },
       {"queryDiagnostics", {query}}},
      {[](auto& b, auto&) { EXPECT_EQ(b.diagnosticsOverview().ring_capacity, 2000u); },
       {"diagnosticsOverview", {}}},
      {[](auto& b, auto&) { EXPECT_EQ(b.exportDiagnosticsJSON(25), "{\"diagnostics\":2}"); },
       {"exportDiagnosticsJson", {std::uint32_t{25}}}},
      {[&](auto& b, auto&) {
         EXPECT_EQ(b.exportDiagnosticsQueryJSON(query), "{\"diagnostics\":3}");
       },
       {"exportDiagnosticsQueryJson", {query}}},
      {[&](auto& b, auto&) { b.recordDiagnosticsEvent(event); },
       {"recordDiagnosticsEvent", {event}}},
  };
  for (const Forwarding& row : rows) {
    SCOPED_TRACE(row.expected.method);
    row.call(bridge, fake);
    EXPECT_EQ(onlyCall(), row.expected);
  }
}

// Notes its own release.
class ReleasedFake : public FakeMonitorEngine {
 public:
  explicit ReleasedFake(bool& released) : released_(released) {}
  ~ReleasedFake() override { released_ = true; }

 private:
  bool& released_;
};

TEST(EngineBridgeLifetime, ReleasingTheBridgeReleasesTheEngine) {
  bool released = false;
  {
    EngineBridge bridge(std::make_unique<ReleasedFake>(released));
    EXPECT_FALSE(released);
  }
  EXPECT_TRUE(released);
}

}  // namespace
}  // namespace halvern_bridge
