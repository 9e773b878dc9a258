// The capability map over a registry of stub adapters, the application's permission
// verdicts, and the sensor-family trackers.
#include <gtest/gtest.h>

#include <thread>

#include "halvern/core/adapters/manager.h"
#include "halvern/core/engine/capabilities.h"
#include "halvern/core/engine/engine.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_core::engine {
namespace {

using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsStore;
using halvern_diagnostics::RecordingSink;
using halvern_model::CapabilityHealth;
using halvern_model::CapabilityKind;
using halvern_model::CapabilitySnapshot;
using halvern_model::CapabilityState;

// Exercises three pieces of capability state without touching a real integration. Stub adapters
// feed a manager, which a refresh reads either straight into a map or through an engine whose
// files live in a temporary tree. The engine tests change one capability at a time, then compare
// the state's sequence and published snapshot with the map, and read the recorded events from a
// sink. The sensor tests call the transition check on a simulated clock, with a tracker that
// carries its streaks from tick to tick.
class StubAdapter final : public adapter_trait::Adapter {
 public:
  StubAdapter(CapabilityKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  // The view points into detail_, so it is valid only while this adapter is alive. The same text
  // serves as name and detail, which lets a test tell two adapters of one kind apart.
  std::string_view name() const override { return detail_; }
  CapabilityKind capability_kind() const override { return kind_; }
  void refresh_cache() const override {}
  void enrich_entities(std::vector<halvern_model::EntitySnapshot>&) const override {}
  CapabilitySnapshot capability_snapshot(std::uint64_t now) const override {
    // The caller's clock value is handed back as the update time, so a refresh at 1000 leaves 1000
    // in last_updated_millis.
    return {kind_, CapabilityState::Granted, CapabilityHealth::Live, detail_, now};
  }
  CapabilityHealth capability_health() const override { return CapabilityHealth::Live; }

 private:
  CapabilityKind kind_;
  std::string detail_;
};

// The order of the list matters, because the first adapter of a kind is the one a refresh takes.
// Each call also gets a new state cell, so managers share nothing.
adapters::AdapterManager manager_of(std::vector<std::shared_ptr<const adapter_trait::Adapter>> list) {
  return adapters::AdapterManager(std::make_shared<adapters::AdapterStateCell>(),
                                  std::make_shared<const adapters::registry::AdapterRegistry>(std::move(list)));
}

adapters::AdapterManager stub_manager() {
  // Docker twice (the first wins), no Tarnel and no endpoint security.
  return manager_of({std::make_shared<StubAdapter>(CapabilityKind::ChromiumDebug, "chromium"),
                     std::make_shared<StubAdapter>(CapabilityKind::DockerSocket, "docker first"),
                     std::make_shared<StubAdapter>(CapabilityKind::DockerSocket, "docker second"),
                     std::make_shared<StubAdapter>(CapabilityKind::PrivilegedHelper, "helper")});
}

TEST(EngineCapabilities, RefreshTakesTheFirstAdapterOfEachIntegration) {
  CapabilityMap map;
  // Denied, Degraded and 7 all differ from what a stub would report at time 1000, so an overwrite
  // of this entry would show. No adapter serves this kind, yet its entry has to survive the
  // refresh.
  const CapabilitySnapshot untouched{CapabilityKind::EndpointSecurity, CapabilityState::Denied,
                                     CapabilityHealth::Degraded, "kept", 7};
  const CapabilitySnapshot permission{CapabilityKind::Accessibility, CapabilityState::Granted,
                                      CapabilityHealth::Live, "app said so", 8};
  map[CapabilityKind::EndpointSecurity] = untouched;
  map[CapabilityKind::Accessibility] = permission;
  // Unlike the endpoint security entry, a stale Tarnel entry must not survive: with no adapter for
  // it, the refresh puts the default back, stamped with the new time.
  map[CapabilityKind::Tarnel] = {CapabilityKind::Tarnel, CapabilityState::Granted, CapabilityHealth::Live, "old", 1};

  refresh_adapter_capabilities(map, stub_manager(), 1000);

  EXPECT_EQ(map.at(CapabilityKind::ChromiumDebug).detail, "chromium");
  EXPECT_EQ(map.at(CapabilityKind::DockerSocket).detail, "docker first");
  EXPECT_EQ(map.at(CapabilityKind::PrivilegedHelper).last_updated_millis, 1000u);
  EXPECT_EQ(map.at(CapabilityKind::Tarnel), default_capability_snapshot(CapabilityKind::Tarnel, 1000));
  EXPECT_EQ(map.at(CapabilityKind::Tarnel).detail, "");
  EXPECT_EQ(map.at(CapabilityKind::EndpointSecurity), untouched);
  EXPECT_EQ(map.at(CapabilityKind::Accessibility), permission);
  // Three seeded kinds plus ChromiumDebug, DockerSocket and PrivilegedHelper make six, so the
  // refresh adds no entry for other kinds.
  EXPECT_EQ(map.size(), 6u);
}

struct EngineFixture : ::testing::Test {
  halvern_platform::testing::TempTree tree;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  // Declared last and therefore destroyed first, before the sink pointer and the tree that holds
  // the engine's files.
  std::unique_ptr<Engine> engine;

  void SetUp() override {
    EngineOptions options;
    // The path is captured by value because the lookup moves into the engine's options and must
    // not depend on locals of SetUp. Through this lookup every variable but these two reads as
    // unset, whatever the machine running the test has set.
    options.environment = [home = tree.path()](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_DATA_HOME" || name == "HOME") return home;
      return std::nullopt;
    };
    options.adapters = stub_manager();
    engine = std::make_unique<Engine>(std::move(options));
    // Attached only after construction, so the engine's own start-up event is not in the sink and
    // the counts in the tests begin at 0.
    engine->diagnostics().set_sink(sink);
  }

  // The lock is taken and dropped within the one expression. A test that already holds the state
  // lock has to read through its own guard instead.
  std::uint64_t sequence() { return engine->state()->lock()->sequence; }
  CapabilitySnapshot entry(CapabilityKind kind) { return engine->state()->lock()->capabilities.at(kind); }
  // One guard covers both comparisons, so the sequence and the list come from the same moment. The
  // published list must follow the map's iteration order, entry for entry.
  void expect_published() {
    auto state = engine->state()->lock();
    EXPECT_EQ(state->latest_snapshot->sequence, state->sequence);
    std::vector<CapabilitySnapshot> values;
    for (const auto& [kind, snapshot] : state->capabilities) values.push_back(snapshot);
    EXPECT_EQ(state->latest_snapshot->capabilities, values);
  }
};

TEST_F(EngineFixture, RefreshCapabilityRepublishesEvenWhenNothingChanged) {
  engine->refresh_capability(CapabilityKind::DockerSocket);
  engine->refresh_capability(CapabilityKind::DockerSocket);
  // The sequence starts at 0 and moves once per call, although the second refresh finds the same
  // data.
  EXPECT_EQ(sequence(), 2u);
  EXPECT_EQ(entry(CapabilityKind::DockerSocket).detail, "docker first");
  expect_published();
  // A kind no adapter serves gets the default entry.
  engine->refresh_capability(CapabilityKind::Tarnel);
  // Configured comes from the default entry; a stub would have reported Live.
  EXPECT_EQ(entry(CapabilityKind::Tarnel).health, CapabilityHealth::Configured);
  EXPECT_EQ(sequence(), 3u);
  expect_published();
  EXPECT_EQ(sink->count(), 0u) << "no events of its own";
}

TEST_F(EngineFixture, SetCapabilityStateRecordsEveryCallAndKeepsDetailAndHealth) {
  const CapabilitySnapshot before = entry(CapabilityKind::Accessibility);
  engine->set_capability_state(CapabilityKind::Accessibility, CapabilityState::Granted, std::nullopt);
  engine->set_capability_state(CapabilityKind::Accessibility, CapabilityState::Granted, std::nullopt);
  EXPECT_EQ(sequence(), 2u);
  // The second call sets a state that is already Granted and still counts: two calls, two events,
  // two steps of the sequence.
  EXPECT_EQ(sink->count_type("capability-state-changed"), 2u);
  const auto after = entry(CapabilityKind::Accessibility);
  EXPECT_EQ(after.state, CapabilityState::Granted);
  EXPECT_EQ(after.detail, before.detail);
  EXPECT_EQ(after.health, before.health);
  expect_published();

  engine->set_capability_state(CapabilityKind::DockerSocket, CapabilityState::Denied, "socket refused");
  EXPECT_EQ(entry(CapabilityKind::DockerSocket).detail, "socket refused");
  // Live was put there by the stub adapter while the engine was built. A denied state with a new
  // detail leaves it alone.
  EXPECT_EQ(entry(CapabilityKind::DockerSocket).health, CapabilityHealth::Live);

  const auto event = sink->entries().back().event;
  EXPECT_EQ(event.event_type, "capability-state-changed");
  EXPECT_EQ(event.message, "Capability state updated.");
  EXPECT_EQ(event.capability, "DockerSocket");
  ASSERT_EQ(event.fields.size(), 1u);
  EXPECT_EQ(event.fields[0].key, "state");
  EXPECT_EQ(event.fields[0].value, "Denied");

  // No entry for the kind: the map stays, the sequence still moves.
  const auto map_before = engine->state()->lock()->capabilities;
  ASSERT_FALSE(map_before.contains(CapabilityKind::EndpointSecurity));
  engine->set_capability_state(CapabilityKind::EndpointSecurity, CapabilityState::Granted, "x");
  EXPECT_EQ(engine->state()->lock()->capabilities, map_before);
  // Two calls for Accessibility, one for DockerSocket and this one make 4, even though the last
  // changed no entry.
  EXPECT_EQ(sequence(), 4u);
  EXPECT_EQ(sink->entries().back().event.capability, "EndpointSecurity");
}

TEST_F(EngineFixture, SetCapabilityStateRecordsBeforeTakingTheStateLock) {
  // Holding the lock here proves the order: if the event were recorded under the state lock, the
  // wait below would never end.
  auto held = engine->state()->lock();
  std::thread caller(
      [&] { engine->set_capability_state(CapabilityKind::FullDiskAccess, CapabilityState::Denied, std::nullopt); });
  // The event arrives while the caller still waits for the lock this test holds.
  while (sink->count_type("capability-state-changed") == 0) std::this_thread::yield();
  // Read through the held guard. The event is out, but the sequence has not moved, so the caller
  // has not yet changed the state.
  EXPECT_EQ(held->sequence, 0u);
  { auto release = std::move(held); }
  // The guard must be gone before the join, or the caller would wait for the lock while this
  // thread waits for the caller.
  caller.join();
  EXPECT_EQ(sequence(), 1u);
}

// ---- Sensor families ---------------------------------------------------------------------

struct Transitions {
  DiagnosticsStore store;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  SensorAvailability tracker;
  std::uint64_t now = 1'000'000;
  Transitions() { store.set_sink(sink); }
  // Runs n checks with the same answer, one simulated minute apart. Clock and tracker carry over
  // between calls, so streaks build up across them.
  void ticks(bool available, int n) {
    for (int i = 0; i < n; ++i) {
      now += 60'000;  // past every coalescing window of the store
      check_capability_transition(store, tracker, available, "sensor-fans", "Fan readings", now);
    }
  }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& e : sink->entries()) out.push_back(e.event.event_type);
    return out;
  }
};

TEST(EngineSensorFamilies, NeverAvailableIsReportedOnceAsUnsupported) {
  Transitions t;
  t.ticks(false, 2);
  EXPECT_TRUE(t.types().empty());
  // The third bad tick in a row makes the report; two were not enough.
  t.ticks(false, 1);
  ASSERT_EQ(t.types(), std::vector<std::string>{"sensor-fans-unavailable"});
  const auto event = t.sink->entries()[0].event;
  EXPECT_EQ(event.level, DiagnosticsLevel::Info);
  EXPECT_EQ(event.message,
            "Fan readings are unavailable on this system. Halvern is treating this as a stable unsupported "
            "capability instead of an active fault.");
  // Three ticks from 1,000,000 at 60,000 each give 1,180,000, the time of the tick that completed
  // the streak.
  EXPECT_EQ(event.timestamp_millis, t.now);
  t.ticks(false, 300);  // the streak holds at its maximum
  // 303 bad ticks have run by now. A count that wrapped at 256 would read 47 instead of 255.
  EXPECT_EQ(t.tracker.unavailable_streak, 255);
  EXPECT_EQ(t.types().size(), 1u);
}

TEST(EngineSensorFamilies, LostReadingsWarnAndRecoverOnTheSecondGoodTick) {
  Transitions t;
  // Good readings first make the later loss a regression, so the same three bad ticks now give
  // Warn instead of Info.
  t.ticks(true, 10);
  t.ticks(false, 3);
  ASSERT_EQ(t.types(), std::vector<std::string>{"sensor-fans-unavailable"});
  EXPECT_EQ(t.sink->entries()[0].event.level, DiagnosticsLevel::Warn);
  EXPECT_EQ(t.sink->entries()[0].event.message,
            "Fan readings disappeared after previously being collected. The underlying sensor path likely "
            "regressed.");
  t.ticks(true, 1);  // one good tick between outages does not recover
  // Since the single good tick did not end the outage, these five bad ticks belong to it and bring
  // no second report.
  t.ticks(false, 5);
  EXPECT_EQ(t.types().size(), 1u);
  t.ticks(true, 2);
  ASSERT_EQ(t.types(), (std::vector<std::string>{"sensor-fans-unavailable", "sensor-fans-recovered"}));
  EXPECT_EQ(t.sink->entries()[1].event.message, "Fan readings are available again.");
  EXPECT_EQ(t.sink->entries()[1].event.level, DiagnosticsLevel::Info);
  t.ticks(true, 5);
  EXPECT_EQ(t.types().size(), 2u);
}

TEST(EngineSensorFamilies, AvailabilityOfEachFamily) {
  halvern_model::HostSnapshot host;
  EXPECT_EQ(sensor_families_available(host), (std::array<bool, 5>{}));
  // One default-built element is enough to make a family available; its values are not looked at.
  // Power readings set slot 2 and Bluetooth devices slot 4 of the result.
  host.power_readings.emplace_back();
  host.bluetooth_devices.emplace_back();
  EXPECT_EQ(sensor_families_available(host), (std::array<bool, 5>{false, false, true, false, true}));
}

}  // namespace
}  // namespace halvern_core::engine
