// The tick: the small rules by tables, then whole ticks over a fixture machine (a /proc
// tree, no GPU or sensor devices, a fixed wall clock, a real store in a temporary
// folder, a recording sink) and five ticks of this machine.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "halvern/core/engine/tick.h"
#include "halvern/core/engine/worker_loops.h"
#include "halvern/core/pipeline.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/identity/facts_reader.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"
#include "support/fake_machine.h"

namespace halvern_core::engine {
namespace {

using namespace std::chrono_literals;
using halvern_collector::testing::FakeMachine;
using halvern_collector::testing::FakeProcess;
using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::RecordingSink;
using halvern_model::EntityKind;
using halvern_model::EntitySnapshot;
using halvern_model::HostSnapshot;
using halvern_model::ThermalState;

// ---- Rules ---------------------------------------------------------------------------

EntitySnapshot entity(float score, EntityKind kind = EntityKind::App, float cpu = 0,
                      bool anomaly = false) {
  // Fields not set here keep their defaults, so a row differs from an untouched snapshot only in
  // score, kind, CPU and anomaly flag.
  EntitySnapshot e;
  e.friction.total_score = score;
  e.entity_kind = kind;
  e.metrics.cpu_percent = cpu;
  e.anomaly_detected = anomaly;
  return e;
}

// The rows pin the order of the rules. Fixed cadence gives 2000 ms whatever the host; then battery
// or low-power mode gives 8000 ms even with a score of 90; then an anomaly, a top score of 45 or
// more, or serious or critical heat gives 2000 ms; the rest gives 5000 ms. A new rule has to be
// placed with this order in mind.
TEST(NextTickInterval, FirstRuleThatAppliesWins) {
  const TickSettings adaptive{};
  TickSettings fixed{};
  fixed.adaptive_cadence = false;
  HostSnapshot nominal;
  HostSnapshot battery;
  battery.on_battery = true;
  HostSnapshot low_power;
  low_power.low_power_mode = true;
  HostSnapshot serious;
  serious.thermal_state = ThermalState::Serious;
  HostSnapshot critical;
  critical.thermal_state = ThermalState::Critical;
  HostSnapshot fair;
  fair.thermal_state = ThermalState::Fair;
  const struct {
    const char* name;
    // Settings and host are held by reference, so a row must name a local that outlives the table;
    // a temporary would be gone before the loop runs.
    const TickSettings& settings;
    const HostSnapshot& host;
    std::vector<EntitySnapshot> entities;
    std::chrono::milliseconds expected;
  } rows[] = {
      {"fixed cadence under load", fixed, battery, {entity(90)}, 2000ms},
      {"battery beats activity", adaptive, battery, {entity(90)}, 8000ms},
      {"low-power mode", adaptive, low_power, {entity(0)}, 8000ms},
      {"anomaly anywhere", adaptive, nominal, {entity(1), entity(0, EntityKind::App, 0, true)}, 2000ms},
      {"no entities, cool", adaptive, nominal, {}, 5000ms},
      {"no entities, serious", adaptive, serious, {}, 2000ms},
      {"top at 44.9, fair", adaptive, fair, {entity(44.9f)}, 5000ms},
      {"top at 45.0", adaptive, nominal, {entity(45.0f)}, 2000ms},
      {"quiet but critical", adaptive, critical, {entity(3)}, 2000ms},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(next_tick_interval(r.settings, r.host, r.entities), r.expected) << r.name;
  }
}

// GPU use is split by CPU among the agents alone: 40 % over CPU 30 and 10 gives 40 * 30 / 40 = 30
// and 40 * 10 / 40 = 10. The App entity at 80 % CPU sits between them to prove it is left out;
// counting it would give the first agent 40 * 30 / 120 = 10. With no agent CPU to weigh by, the
// split is even, 20 each.
TEST(AiAgentFigures, CountsSumsAndSharesTheGpu) {
  const struct {
    const char* name;
    float gpu_percent;
    float cpu_a, cpu_b;
    float expected_a, expected_b;
  } rows[] = {
      {"by CPU share", 40, 30, 10, 30, 10},
      {"equal without CPU", 40, 0, 0, 20, 20},
      {"idle GPU leaves estimates", 0, 30, 10, 7, 7},
  };
  for (const auto& r : rows) {
    HostSnapshot host;
    host.gpu_percent = r.gpu_percent;
    std::vector<EntitySnapshot> entities = {entity(10, EntityKind::AiAgent, r.cpu_a),
                                            entity(50, EntityKind::App, 80),
                                            entity(5, EntityKind::AiAgent, r.cpu_b)};
    // A seed of 7 tells an overwritten estimate from one left alone: the first two rows must
    // replace it, the idle-GPU row must keep it.
    entities[0].metrics.estimated_gpu_percent = 7;
    entities[2].metrics.estimated_gpu_percent = 7;
    apply_ai_agent_figures(host, entities);
    EXPECT_EQ(host.ai_agent_count, 2u) << r.name;
    // Only the agents' scores add up, 10 + 5; the App's 50 stays out.
    EXPECT_FLOAT_EQ(host.ai_agent_friction, 15) << r.name;
    EXPECT_FLOAT_EQ(entities[0].metrics.estimated_gpu_percent, r.expected_a) << r.name;
    EXPECT_FLOAT_EQ(entities[2].metrics.estimated_gpu_percent, r.expected_b) << r.name;
    EXPECT_FLOAT_EQ(entities[1].metrics.estimated_gpu_percent, 0) << r.name;
  }
  // An empty list must still write the figures: the stale count of 9 has to drop to 0, and the
  // busy GPU must not lead to a division by zero agents.
  HostSnapshot empty_host;
  empty_host.gpu_percent = 50;
  empty_host.ai_agent_count = 9;
  std::vector<EntitySnapshot> none;
  apply_ai_agent_figures(empty_host, none);
  EXPECT_EQ(empty_host.ai_agent_count, 0u);
  EXPECT_FLOAT_EQ(empty_host.ai_agent_friction, 0);
}

// The two limits differ in kind. A tick that uses exactly its budget is still on time, 2000 of
// 2000, while a lock wait counts as long as soon as it reaches 500 ms.
TEST(TickThresholds, BudgetAndLockWaitEdges) {
  EXPECT_EQ(tick_outcome_event_type(2000, 2000), "tick-completed");
  EXPECT_EQ(tick_outcome_event_type(2001, 2000), "tick-over-budget");
  EXPECT_EQ(tick_outcome_event_type(0, 0), "tick-completed");
  EXPECT_FALSE(is_long_state_lock_wait(499.9));
  EXPECT_TRUE(is_long_state_lock_wait(500.0));
  // Whole milliseconds are cut, not rounded, so 1.999999 ms gives 1. A negative duration gives 0
  // instead of wrapping to a huge unsigned value. The text form does round, to three decimals.
  EXPECT_EQ(whole_millis(1'999'999ns), 1u);
  EXPECT_EQ(whole_millis(-5ns), 0u);
  EXPECT_EQ(millis_text(12.3456), "12.346");
  EXPECT_EQ(millis_text(0), "0.000");
}

// ---- Fixture ticks -------------------------------------------------------------------

// A monotonic clock the test moves; sleeping moves it too.
class FakeWaitClock final : public WaitClock {
 public:
  [[nodiscard]] std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(offset_.load()));
  }
  // Returns at once after moving the time forward by the full duration, and never calls the
  // predicate it is given, so a sleep on this clock cannot be cut short.
  void sleep_for(std::chrono::nanoseconds d, const std::function<bool()>&) const override { offset_ += d.count(); }
  void advance(std::chrono::nanoseconds d) { offset_ += d.count(); }

 private:
  // Mutable because sleep_for is const in the interface yet has to move the time. The count starts
  // one hour in, so a time point of zero already lies an hour back.
  mutable std::atomic<std::int64_t> offset_{std::chrono::nanoseconds(1h).count()};
};

// Calls a hook on every event of one type as it is emitted.
class HookSink final : public halvern_diagnostics::DiagnosticsSink {
 public:
  HookSink(std::string type, std::function<void()> hook) : type_(std::move(type)), hook_(std::move(hook)) {}
  void on_emit(const DiagnosticsEvent& event, halvern_diagnostics::EmitOutcome outcome) override {
    // Recording comes first, so the event is already in the list when the hook runs. The hook runs
    // inside on_emit, on the emitting thread, and so may only take locks the emitter does not hold
    // at that point.
    recording.on_emit(event, outcome);
    if (event.event_type == type_) hook_();
  }
  RecordingSink recording;

 private:
  std::string type_;
  std::function<void()> hook_;
};

// Copies keep the order of emission, which lets the tests use the index as the tick number less
// one for events sent once per tick.
std::vector<DiagnosticsEvent> of_type(const RecordingSink& sink, std::string_view type) {
  std::vector<DiagnosticsEvent> out;
  for (const auto& entry : sink.entries()) {
    if (entry.event.event_type == type) out.push_back(entry.event);
  }
  return out;
}

std::string tick_field(const DiagnosticsEvent& event, std::string_view key) {
  for (const auto& f : event.fields) {
    if (f.key == key) return f.value;
  }
  // A missing key yields a visible marker instead of an empty string, so a comparison fails with
  // the key's name in the message.
  return "<missing " + std::string(key) + ">";
}

// Keeps field order, so comparing the result with a list checks the order of the fields as well as
// their presence.
std::vector<std::string> keys(const DiagnosticsEvent& event) {
  std::vector<std::string> out;
  for (const auto& f : event.fields) out.push_back(f.key);
  return out;
}

// A running slot with no adapters, an empty state and no history store yet.
SlotContext idle_slot() {
  // Every call makes new shared cells, so no state leaks from one test to the next. generation and
  // run_generation both start at 1 and have to agree for the slot to count as the current run.
  return SlotContext{
      .running = std::make_shared<std::atomic<bool>>(true),
      .state = std::make_shared<Guarded<EngineState>>(),
      .diagnostics = halvern_diagnostics::DiagnosticsStore(),
      .adapters = adapters::AdapterManager(
          std::make_shared<adapters::AdapterStateCell>(),
          std::make_shared<const adapters::registry::AdapterRegistry>(
              adapters::registry::AdapterRegistry::AdapterList{})),
      .wake = std::make_shared<std::atomic<bool>>(false),
      .history_store = std::make_shared<Guarded<std::optional<halvern_persistence::HistoryStore>>>(),
      .telemetry = std::make_shared<Guarded<halvern_telemetry::TelemetryExporter>>(
          halvern_telemetry::OtlpConfig{}),
      .cancel = std::make_shared<std::atomic<bool>>(false),
      .generation = std::make_shared<std::atomic<std::uint64_t>>(1),
      .run_generation = 1,
  };
}

class FixtureTick : public ::testing::Test {
 protected:
  // The wall clock is taken over by the machine's clock, so now_millis() stands still until the
  // machine ticks. Bash is the parent of make, while the editor hangs directly off pid 1; these
  // four processes are the process_count of 4 expected below.
  FixtureTick() : wall_(machine_.clock()) {
    machine_.process({.pid = 1, .comm = "systemd", .exe = "/usr/lib/systemd/systemd", .ppid = 0});
    machine_.process({.pid = 700, .comm = "bash", .exe = "/usr/bin/bash", .ppid = 1});
    machine_.process({.pid = 701, .comm = "make", .exe = "/usr/bin/make", .ppid = 700});
    machine_.process({.pid = 800, .comm = "editor", .exe = "/opt/editor/editor", .ppid = 1});
    // Bash sits in a login session scope and the editor in a desktop app scope. These paths are
    // the facts that tell a shell session from a launched application.
    machine_.tree().write("proc/700/cgroup", "0::/user.slice/user-1000.slice/session-2.scope\n");
    machine_.tree().write("proc/800/cgroup",
                          "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                          "app-gnome-editor-4242.scope\n");
    // The directories exist but are empty, so the GPU and sensor readers look into a valid tree
    // and find no device.
    devices_.make_directory("sys/class");
    devices_.make_directory("proc");
  }

  // One snapshot in every_n is stored: 1 stores each, 5 stores only the fifth of five. A failed
  // ASSERT leaves this helper alone, not the calling test, which would then run on with an empty
  // slot.
  void open_store(std::uint32_t every_n) {
    auto store = halvern_persistence::HistoryStore::open(folder_.at("history.db"), every_n);
    ASSERT_TRUE(store.has_value()) << store.error();
    context_.history_store->with([&](auto& slot) { slot.emplace(std::move(*store)); });
  }

  // Process facts come from the machine's tree, devices from a separate one, so a test can add or
  // remove sensors without touching processes. The sources hold plain pointers to fixture clocks;
  // the runner must not outlive the fixture, which holds as the tests keep it in a local.
  std::unique_ptr<TickRunner> runner() {
    TickSources sources;
    sources.collector = machine_.sources();
    sources.facts = halvern_identity::platform::PlatformFactsReader(
        halvern_platform::FileReader(machine_.tree().path()), {});
    sources.gpu.files = halvern_platform::FileReader(devices_.path());
    sources.gpu.clock = &machine_.clock();
    sources.sensors.files = halvern_platform::FileReader(devices_.path());
    sources.sensors.clock = &machine_.clock();
    sources.own_user = "tester";
    sources.clock = &wait_clock_;
    return std::make_unique<TickRunner>(context_, std::move(sources));
  }

  // Both clocks move by one tick.
  void advance(std::chrono::milliseconds d = 2s) {
    // The machine's clock stamps events and snapshots, the wait clock measures durations. Moving
    // just one would make timestamps and measured ages disagree.
    machine_.tick(d);
    wait_clock_.advance(d);
  }

  FakeMachine machine_;
  // Must stay below machine_: members are built in this order and destroyed in reverse, so the
  // clock it borrows exists before it and outlives it.
  halvern_time::ScopedClock wall_;
  halvern_platform::testing::TempTree devices_;
  halvern_platform::testing::TempTree folder_;
  FakeWaitClock wait_clock_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  // Declared last and so destroyed first, which releases the history store before folder_, where
  // its database lives, goes away.
  SlotContext context_ = idle_slot();
};

TEST_F(FixtureTick, PublishesNumberedSnapshotsWithEventsAndFigures) {
  context_.diagnostics.set_sink(sink_);
  open_store(2);
  auto tick = runner();
  // Read before the first tick, yet equal to that tick's time, because the clock moves only in
  // advance(). Two advances of 2 s put the third tick at first_now + 4000.
  const std::uint64_t first_now = halvern_time::now_millis();
  std::vector<std::uint64_t> sequences;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) advance();
    sequences.push_back(tick->tick().sequence);
  }
  EXPECT_EQ(sequences, (std::vector<std::uint64_t>{1, 2, 3}));

  // This guard holds the state lock to the end of the test, so no further tick may be run below
  // it.
  const auto state = context_.state->lock();
  const auto& snapshot = *state->latest_snapshot;
  EXPECT_EQ(snapshot.sequence, 3u);
  EXPECT_EQ(snapshot.captured_at_millis, first_now + 4000);
  // Identities come from the cgroup facts: the desktop-launched editor and the shell.
  std::vector<std::string> ids;
  for (const auto& e : snapshot.entities) ids.push_back(e.entity_id);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "terminal:700"), ids.end()) << ::testing::PrintToString(ids);
  EXPECT_EQ(snapshot.capabilities.size(), state->capabilities.size());
  // The heartbeat time stays at the first tick since no later one is due, while the lag figures
  // are renewed on each tick.
  EXPECT_EQ(state->last_heartbeat_millis, first_now);
  EXPECT_EQ(state->lag_metrics.updated_at_millis, first_now + 4000);
  EXPECT_EQ(state->lag_metrics.target_tick_millis, 5000.0f);  // quiet fixture: idle cadence
  EXPECT_EQ(state->lag_metrics.history_queue_depth <= 1, true);

  EXPECT_EQ(of_type(*sink_, "tick-started").size(), 3u);
  const auto published = of_type(*sink_, "snapshot-published");
  ASSERT_EQ(published.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(published[i].sequence, i + 1);
    EXPECT_EQ(published[i].timestamp_millis, first_now + 2000 * i);
  }
  EXPECT_EQ(tick_field(published[0], "process_count"), "4");
  // Discovery is a slower-paced scan: the first tick does it, the next one 2 s later does not.
  EXPECT_EQ(tick_field(published[0], "collect_discovery_scan"), "true");
  EXPECT_EQ(tick_field(published[1], "collect_discovery_scan"), "false");
  // The full list is compared, so adding, dropping or moving a field in the event fails here.
  EXPECT_EQ(keys(published[0]),
            (std::vector<std::string>{
                "entity_count", "process_count", "collect_millis", "collect_host_refresh_millis",
                "collect_process_refresh_millis", "collect_process_sampling_millis",
                "collect_storage_refresh_millis", "collect_environment_refresh_millis",
                "collect_post_process_millis", "collect_discovery_scan", "collect_sampled_rusage",
                "collect_process_refresh_pid_count", "collect_process_refresh_refreshed_memory",
                "identity_millis", "attribution_millis", "friction_millis", "enrich_millis",
                "history_millis", "state_lock_wait_millis", "history_update_millis",
                "persist_millis"}));
  // The fake clock does not move within a tick: every stage took 0.000 ms.
  EXPECT_EQ(tick_field(published[0], "state_lock_wait_millis"), "0.000");

  // One heartbeat, on the first tick; no GPU sample on a machine without one.
  const auto heartbeats = of_type(*sink_, "runtime-heartbeat");
  ASSERT_EQ(heartbeats.size(), 1u);
  EXPECT_EQ(heartbeats[0].sequence, 1u);
  EXPECT_EQ(tick_field(heartbeats[0], "target_tick_millis"), "5000");
  EXPECT_EQ(tick_field(heartbeats[0], "stale_mcp_helper_count"), "0");
  EXPECT_EQ(of_type(*sink_, "gpu-sample-read").size(), 0u);
  const auto completed = of_type(*sink_, "tick-completed");
  ASSERT_EQ(completed.size(), 3u);
  EXPECT_EQ(completed[2].level, DiagnosticsLevel::Debug);
  EXPECT_EQ(keys(completed[0]).front(), "tick_millis");
  EXPECT_EQ(of_type(*sink_, "history-store-busy").size(), 0u);
}

// Ticks fall at 0, 299, 598 and 600 s. Only the first and last send a heartbeat, which shows that
// the interval counts from the previous heartbeat and that exactly 600 s is already due.
TEST_F(FixtureTick, HeartbeatEveryTenMinutesAndSleepFromTickStart) {
  context_.diagnostics.set_sink(sink_);
  auto tick = runner();
  const TickOutcome first = tick->tick();
  EXPECT_EQ(first.target, 5000ms);
  // The sleep is what remains of the target after the time the tick itself took, here 5000 - 0.
  EXPECT_EQ(first.sleep, 5000ms);  // the fake clock stood still during the tick
  advance(299s);
  (void)tick->tick();
  advance(299s);
  (void)tick->tick();  // 598 s after the first
  advance(2s);
  (void)tick->tick();  // 600 s
  const auto heartbeats = of_type(*sink_, "runtime-heartbeat");
  ASSERT_EQ(heartbeats.size(), 2u);
  EXPECT_EQ(heartbeats[1].sequence, 4u);
  // No store: nothing queued, no free pages.
  EXPECT_EQ(tick_field(heartbeats[1], "history_queue_depth"), "0");
  EXPECT_EQ(tick_field(heartbeats[1], "history_freelist_pages"), "0");
  EXPECT_EQ(context_.state->lock()->lag_metrics.history_queue_depth, 0u);
}

TEST_F(FixtureTick, CarriesSensorReadingsBetweenSamples) {
  devices_.write("sys/class/hwmon/hwmon0/name", "coretemp\n");
  devices_.write("sys/class/hwmon/hwmon0/temp1_label", "Package id 0\n");
  // hwmon gives temperatures in thousandths of a degree, so this is 45 °C.
  devices_.write("sys/class/hwmon/hwmon0/temp1_input", "45000\n");
  auto tick = runner();
  (void)tick->tick();
  const auto first = context_.state->lock()->latest_snapshot;
  ASSERT_EQ(first->host.cpu_temperatures.size(), 1u);
  EXPECT_EQ(first->host.gpu_temperature_celsius, std::nullopt);

  // With the files gone, any temperature published from here on can only be a carried one.
  std::filesystem::remove_all(devices_.at("sys/class/hwmon"));
  advance();  // not due: the carried readings are published
  (void)tick->tick();
  EXPECT_EQ(context_.state->lock()->latest_snapshot->host.cpu_temperatures,
            first->host.cpu_temperatures);
  advance(31s);  // due, but the sampler gives nothing: still carried
  (void)tick->tick();
  const auto third = context_.state->lock()->latest_snapshot;
  EXPECT_EQ(third->host.cpu_temperatures, first->host.cpu_temperatures);
  // The published snapshots were never changed after publication.
  EXPECT_EQ(first->sequence, 1u);
  EXPECT_EQ(third->sequence, 3u);
}

// A tick must never wait for the store lock: the holder lets go only after the loop, so a blocking
// tick would hang the test.
TEST_F(FixtureTick, BusyStoreDefersThenRecovers) {
  context_.diagnostics.set_sink(sink_);
  open_store(1);
  auto tick = runner();

  // Maintenance holds the store lock on another thread for three ticks.
  std::promise<void> held;
  std::promise<void> release;
  std::thread maintenance([&] {
    auto store = context_.history_store->lock();
    held.set_value();
    release.get_future().wait();
  });
  // Without this wait the first tick could reach the store before the thread has locked it, and
  // nothing would be deferred.
  held.get_future().wait();
  std::vector<std::uint64_t> captured;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) advance();
    (void)tick->tick();
    captured.push_back(context_.state->lock()->latest_snapshot->captured_at_millis);
    // The depth stays at 1 over three busy ticks, since a single place holds the deferred snapshot
    // and the newest one replaces it.
    EXPECT_EQ(context_.state->lock()->lag_metrics.history_queue_depth, 1u);
  }
  release.set_value();
  // Joining ensures the lock is free before the fourth tick, so recovery does not depend on thread
  // timing.
  maintenance.join();
  advance(3s);
  (void)tick->tick();

  const auto busy = of_type(*sink_, "history-store-busy");
  ASSERT_EQ(busy.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(busy[i].level, DiagnosticsLevel::Warn);
    EXPECT_EQ(busy[i].sequence, i + 1);
    EXPECT_EQ(tick_field(busy[i], "deferred_snapshot"), "true");
    // Counts from the first deferral in the row: 0, 2000, 4000.
    EXPECT_EQ(tick_field(busy[i], "deferred_for_millis"), std::to_string(2000 * i));
  }
  const auto recovered = of_type(*sink_, "history-store-recovered");
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].sequence, 4u);
  // This is the age of the snapshot that was waiting, taken at the third tick 3 s earlier, not the
  // 7000 ms since the store first became busy.
  EXPECT_EQ(tick_field(recovered[0], "deferred_age_millis"), "3000");

  // The third tick's snapshot and the fourth's (maybe_store still fed) are stored.
  auto stored = context_.history_store->lock()->value().load_range(0, UINT64_MAX / 2);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  std::vector<std::uint64_t> sequences;
  for (const auto& s : *stored) sequences.push_back(s.sequence);
  // Sequences 1 and 2 are absent because each was replaced while the store was busy.
  EXPECT_EQ(sequences, (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(captured.size(), 3u);
}

// The hook plays other writers that touch the shared lag figures after a tick has begun. The tick
// must merge its own figures into the current state; writing back a copy taken at its start would
// reset the 7 connections and 3 samples to 0.
TEST_F(FixtureTick, CountersWrittenMidTickSurvive) {
  auto hook = std::make_shared<HookSink>("tick-started", [this] {
    context_.state->with([](EngineState& s) {
      halvern_model::RuntimeLagMetrics mcp;
      mcp.mcp_total_connections = 7;
      s.lag_metrics.apply_mcp(mcp);
      halvern_model::RuntimeLagMetrics ui;
      ui.input_sample_count = 3;
      s.lag_metrics.apply_interface(ui, 1);
    });
  });
  context_.diagnostics.set_sink(hook);
  auto tick = runner();
  (void)tick->tick();
  const auto state = context_.state->lock();
  EXPECT_EQ(state->lag_metrics.mcp_total_connections, 7u);
  EXPECT_EQ(state->lag_metrics.input_sample_count, 3u);
  // The tick's own figures must be there too, next to the ones written by the hook.
  EXPECT_EQ(state->lag_metrics.target_tick_millis, 5000.0f);
  EXPECT_EQ(state->lag_metrics.updated_at_millis, halvern_time::now_millis());
}

// ---- The pipeline --------------------------------------------------------------------

TEST(EntityPipeline, EveryProcessReachesHistoryWithItsLauncher) {
  std::vector<halvern_collector::RawProcessSample> samples;
  halvern_collector::RawProcessSample shell;
  shell.pid = 700;
  shell.name = "bash";
  shell.executable_path = "/usr/bin/bash";
  // The shell starts at 1000 and the children from 2000 on, so the parent is older than each child
  // that names it.
  shell.start_time_millis = 1000;
  samples.push_back(shell);
  for (std::uint32_t i = 0; i < 12; ++i) {
    halvern_collector::RawProcessSample child;
    child.pid = 701 + i;
    child.parent_pid = 700;
    child.name = "worker";
    child.executable_path = "/usr/bin/worker";
    child.start_time_millis = 2000 + i;
    child.cpu_percent = static_cast<float>(i);
    samples.push_back(child);
  }
  // An empty tree gives the facts reader nothing to read, so grouping and launcher names rest on
  // the samples alone.
  halvern_platform::testing::TempTree empty;
  halvern_identity::platform::PlatformFactsReader facts(halvern_platform::FileReader(empty.path()), {});
  const auto out = pipeline::run_entity_pipeline(facts, samples, 2000, HostSnapshot{}, std::nullopt);
  ASSERT_FALSE(out.entities.empty());
  ASSERT_EQ(out.processes.size(), out.entities.size());
  // Entities and process lists run in parallel by index. The sum of 13, one shell and twelve
  // workers, shows that no sample is dropped on the way or counted twice.
  std::size_t total = 0;
  for (std::size_t i = 0; i < out.entities.size(); ++i) {
    EXPECT_EQ(out.processes[i].entity_id, out.entities[i].entity_id);
    total += out.processes[i].processes.size();
  }
  EXPECT_EQ(total, samples.size());
  // Both branches are lvalues, so this refers into out without a copy. If neither end is the
  // terminal, the ASSERT below stops the test.
  const auto& terminal = out.processes.front().entity_id == "terminal:700"
                             ? out.processes.front()
                             : out.processes.back();
  ASSERT_EQ(terminal.entity_id, "terminal:700");
  EXPECT_EQ(terminal.processes.size(), 13u);  // beyond the eight components kept
  for (const auto& p : terminal.processes) {
    // The shell itself is skipped, as only its children have it as launcher.
    if (p.pid == 700) continue;
    EXPECT_EQ(p.launched_by, "bash shell session (pid 700)") << p.pid;
    EXPECT_EQ(p.title, "worker");
  }
}

// ---- This machine ----------------------------------------------------------------------

TEST(RealMachineTick, FiveTicksSeeAChildAndStoreASnapshot) {
  halvern_platform::testing::TempTree folder;
  halvern_platform::testing::ChildGroup sleeper({.argv = {"/bin/sleep", "300"}});
  const pid_t child = sleeper.pid();
  SlotContext context = idle_slot();
  // With one in five stored, the five ticks below leave exactly one snapshot, sequence 5.
  auto store = halvern_persistence::HistoryStore::open(folder.at("history.db"), 5);
  ASSERT_TRUE(store.has_value()) << store.error();
  context.history_store->with([&](auto& slot) { slot.emplace(std::move(*store)); });

  // No sources are passed, so this runner reads the real /proc and real clocks.
  TickRunner runner(context);
  std::vector<std::uint64_t> sequences;
  for (int i = 0; i < 5; ++i) {
    sequences.push_back(runner.tick().sequence);
    // tick() only reports how long to sleep and leaves the sleeping to its caller, so the test can
    // run ticks 50 ms apart instead of seconds.
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(sequences, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  const auto snapshot = context.state->lock()->latest_snapshot;
  EXPECT_FALSE(snapshot->entities.empty());
  // Both pointers reach into snapshot, which stays in scope until the last use.
  const EntitySnapshot* holder = nullptr;
  const halvern_model::ComponentSnapshot* component = nullptr;
  for (const auto& e : snapshot->entities) {
    for (const auto& c : e.components) {
      if (c.process_id == static_cast<std::uint32_t>(child)) {
        holder = &e;
        component = &c;
      }
    }
  }
  // Has to be fatal: component is set together with holder and is dereferenced right after.
  ASSERT_NE(holder, nullptr) << "the child is in no entity's components";
  EXPECT_EQ(component->title, "sleep");
  // Where the child runs inside a systemd unit, attribution names it.
  std::ifstream cgroup("/proc/" + std::to_string(child) + "/cgroup");
  std::string line;
  std::getline(cgroup, line);
  if (line.find(".service") != std::string::npos && line.find("user@") == std::string::npos &&
      component->provenance) {
    EXPECT_FALSE(component->provenance->label.empty());
  }
  // Ended only now, since both the ticks and the cgroup read need the child's /proc entry.
  sleeper.end(0ms);

  auto stored = context.history_store->lock()->value().load_range(0, UINT64_MAX / 2);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ(stored->front().sequence, 5u);
  // Real clocks move during a tick, unlike the fixture's, so collection must show a time above
  // zero.
  EXPECT_GT(context.state->lock()->lag_metrics.collect_millis, 0.0f);
}

}  // namespace
}  // namespace halvern_core::engine
