/*
 * Drives the engine's worker loops with millisecond or ten-minute waits and checks when they act,
 * what they record and how they end. context_with builds the flags, state and stores that a slot
 * body receives; a test runs a loop on its own thread, changes that shared state and watches
 * refresh counts, HTTP requests or diagnostics events. A loop that neither throws nor finishes by
 * itself is ended by request_stop and then joined, since it borrows the test's locals. The
 * functions that choose waits and events are checked apart from the loops, as tables of input and
 * result. The last test runs the default bodies inside a real Engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "halvern/core/adapter_trait.h"
#include "halvern/core/engine/worker_loops.h"
#include "halvern/core/system_log/journal_source.h"
#include "halvern/time/time.h"
#include "halvern/platform/testing/loopback_http_server.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_core::engine {
namespace {

using namespace std::chrono_literals;
using halvern_model::CapabilityHealth;
using halvern_model::CapabilityKind;
using halvern_model::CapabilitySnapshot;
using halvern_model::CapabilityState;

// Leaves just kind and state to the caller, the two values the adapter refresh tests vary.
CapabilitySnapshot capability(CapabilityKind kind, CapabilityState state) {
  return {kind, state, CapabilityHealth::Configured, "", 0};
}

// An adapter that counts its refreshes and can be told to fail each one. Its own snapshot says
// Unknown, so the grants in these tests are the ones a test writes into the engine state.
class CountingAdapter final : public adapter_trait::Adapter {
 public:
  CountingAdapter(CapabilityKind kind, bool fail) : kind_(kind), fail_(fail) {}
  std::string_view name() const override { return "counting"; }
  CapabilityKind capability_kind() const override { return kind_; }
  void refresh_cache() const override {
    // Counted before the throw, so a failed refresh shows up as 1 rather than 0.
    ++refreshes;
    if (fail_) throw std::runtime_error("boom");
  }
  void enrich_entities(std::vector<halvern_model::EntitySnapshot>&) const override {}
  CapabilitySnapshot capability_snapshot(std::uint64_t now) const override {
    return {kind_, CapabilityState::Unknown, CapabilityHealth::Configured, "", now};
  }
  CapabilityHealth capability_health() const override { return CapabilityHealth::Configured; }
  // Mutable because refresh_cache() is const, atomic because the loop's thread adds to it while
  // the test's thread reads it.
  mutable std::atomic<int> refreshes{0};

 private:
  CapabilityKind kind_;
  bool fail_;
};

// Short enough for several passes within a 50 ms sleep. Fields left out, such as regression_first
// and regression_period, keep their defaults, so a test of the regression loop has to set them
// itself.
constexpr WorkerWaits kShortWaits{.adapter_after_refresh = 5ms,
                                  .adapter_idle = 5ms,
                                  .telemetry_minimum = 5ms,
                                  .telemetry_disabled = 5ms,
                                  .maintenance_first = 5ms,
                                  .maintenance_regular = 5ms,
                                  .maintenance_over_target = 5ms};

// Builds a context as if a first run had just started: running is true, cancel and wake are false,
// and generation equals run_generation, which is what makes a pass count as current. The history
// store slot starts out as an empty optional; the MaintenanceLoop fixture fills it.
SlotContext context_with(std::shared_ptr<const adapter_trait::Adapter> adapter,
                         halvern_telemetry::OtlpConfig otlp = {}) {
  adapters::registry::AdapterRegistry::AdapterList list;
  // A null adapter gives an empty registry, for the loops that need none.
  if (adapter) list.push_back(std::move(adapter));
  SlotContext context{
      .running = std::make_shared<std::atomic<bool>>(true),
      .state = std::make_shared<Guarded<EngineState>>(),
      .diagnostics = halvern_diagnostics::DiagnosticsStore(),
      .adapters = adapters::AdapterManager(
          std::make_shared<adapters::AdapterStateCell>(),
          std::make_shared<const adapters::registry::AdapterRegistry>(std::move(list))),
      .wake = std::make_shared<std::atomic<bool>>(false),
      .history_store = std::make_shared<Guarded<std::optional<halvern_persistence::HistoryStore>>>(),
      .telemetry = std::make_shared<Guarded<halvern_telemetry::TelemetryExporter>>(std::move(otlp)),
      .cancel = std::make_shared<std::atomic<bool>>(false),
      .generation = std::make_shared<std::atomic<std::uint64_t>>(1),
      .run_generation = 1,
  };
  return context;
}

// Polls until done() holds or a generous limit passes (a loaded machine is slow).
template <class F>
bool eventually(F done) {
  // At most 2000 sleeps of 5 ms, so about 10 s or somewhat more. done() is asked once more after
  // the loop, so it must be a condition that stays true once reached.
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
  return done();
}

TEST(WorkerWaitChoices, Table) {
  // Default-constructed, so the expected numbers below pin the default waits and not the shortened
  // ones.
  const WorkerWaits d;
  EXPECT_EQ(adapter_refresh_wait(true, d), 1000ms);
  EXPECT_EQ(adapter_refresh_wait(false, d), 5000ms);

  struct Case {
    std::uint32_t interval;
    bool enabled;
    std::chrono::milliseconds want;
  };
  // While enabled, the interval counts in seconds with a floor of 5000 ms: 2 and 0 are raised to
  // 5000, 5 sits right on it, 60 becomes 60000. While disabled, the interval has no say: 60 gives
  // 30000.
  for (const Case& c : {Case{2, true, 5000ms}, Case{5, true, 5000ms}, Case{60, true, 60000ms},
                        Case{60, false, 30000ms}, Case{0, true, 5000ms}}) {
    halvern_telemetry::OtlpConfig config;
    config.interval_secs = c.interval;
    config.enabled = c.enabled;
    EXPECT_EQ(telemetry_wait(config, d), c.want) << c.interval << " " << c.enabled;
  }
}

TEST(WorkerWaitChoices, OnlyContextAdapterGrantsQualify) {
  CapabilityMap map;
  EXPECT_FALSE(adapter_refresh_qualifies(map));
  // Two grants of kinds that do not qualify and one qualifying kind that is denied: neither a
  // grant nor a kind is enough alone.
  map[CapabilityKind::Accessibility] = capability(CapabilityKind::Accessibility, CapabilityState::Granted);
  map[CapabilityKind::FullDiskAccess] = capability(CapabilityKind::FullDiskAccess, CapabilityState::Granted);
  map[CapabilityKind::DockerSocket] = capability(CapabilityKind::DockerSocket, CapabilityState::Denied);
  EXPECT_FALSE(adapter_refresh_qualifies(map));
  for (auto kind : {CapabilityKind::ChromiumDebug, CapabilityKind::DockerSocket, CapabilityKind::PrivilegedHelper,
                    CapabilityKind::Tarnel, CapabilityKind::EndpointSecurity}) {
    // A fresh copy each round, so a single qualifying grant must do by itself. For DockerSocket
    // the grant replaces the denied entry.
    CapabilityMap one = map;
    one[kind] = capability(kind, CapabilityState::Granted);
    EXPECT_TRUE(adapter_refresh_qualifies(one)) << static_cast<int>(kind);
  }
}

TEST(AdapterRefreshLoop, RefreshesOnlyOnceTarnelIsGrantedAndStops) {
  auto adapter = std::make_shared<CountingAdapter>(CapabilityKind::Tarnel, false);
  SlotContext context = context_with(adapter);
  // A grant that does not qualify, so the loop idles because of the kind and not because the map
  // is empty.
  context.state->with([](EngineState& s) {
    s.capabilities[CapabilityKind::Accessibility] =
        capability(CapabilityKind::Accessibility, CapabilityState::Granted);
  });
  std::atomic<bool> finished{false};
  std::thread loop([&] {
    run_adapter_refresh_loop(context, kShortWaits);
    finished = true;
  });
  // Room for about ten idle waits of 5 ms, each followed by another look at the capabilities.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(adapter->refreshes.load(), 0);
  // Written under the state's lock while the loop runs. No wake is sent: the loop must find the
  // grant by itself after an idle wait.
  context.state->with([](EngineState& s) {
    s.capabilities[CapabilityKind::Tarnel] = capability(CapabilityKind::Tarnel, CapabilityState::Granted);
  });
  // Two refreshes show that it goes on after the first. EXPECT rather than ASSERT matters here: a
  // fatal failure would return with the thread still joinable, and destroying such a thread ends
  // the process.
  EXPECT_TRUE(eventually([&] { return adapter->refreshes.load() >= 2; }));
  request_stop(*context.running);
  loop.join();
  EXPECT_TRUE(finished.load());
}

TEST(AdapterRefreshLoop, FailedRefreshEndsTheLoop) {
  auto adapter = std::make_shared<CountingAdapter>(CapabilityKind::DockerSocket, true);
  SlotContext context = context_with(adapter);
  context.state->with([](EngineState& s) {
    s.capabilities[CapabilityKind::DockerSocket] =
        capability(CapabilityKind::DockerSocket, CapabilityState::Granted);
  });
  // Runs on the test's own thread, as the exception is what ends the call. A loop that swallowed
  // the error would keep going and hang the test.
  EXPECT_THROW(run_adapter_refresh_loop(context, kShortWaits), std::runtime_error);
  EXPECT_EQ(adapter->refreshes.load(), 1);
  // The loop leaves by the exception alone and does not clear the flag that the other slots share.
  EXPECT_TRUE(context.running->load());
}

TEST(TelemetryLoop, ExportsRepeatedlyWhileEnabledAndNothingWhileDisabled) {
  auto server = halvern_platform::testing::LoopbackHttpServer::start();
  ASSERT_TRUE(server.has_value()) << server.error();
  server->set_default({});

  // Interval 0 lets the 5 ms minimum decide the wait; an interval of 1 would already mean a second
  // between exports.
  halvern_telemetry::OtlpConfig enabled{server->url("/v1/metrics"), 0, true};
  SlotContext context = context_with(nullptr, enabled);
  std::thread loop([&] { run_telemetry_loop(context, kShortWaits); });
  // The second request proves the repeat, since a single one could come from a loop that exports
  // once and ends.
  EXPECT_TRUE(server->wait_for_requests(2, 20s));
  request_stop(*context.running);
  loop.join();

  halvern_telemetry::OtlpConfig disabled{server->url("/v1/metrics"), 0, false};
  SlotContext quiet = context_with(nullptr, disabled);
  // Read after the first loop is joined: both loops are given the same server, and a late request
  // from the enabled one would spoil the comparison.
  const std::size_t before = server->request_count();
  std::thread idle([&] { run_telemetry_loop(quiet, kShortWaits); });
  std::this_thread::sleep_for(50ms);
  request_stop(*quiet.running);
  idle.join();
  EXPECT_EQ(server->request_count(), before);
}

// Sees no more than the 1000 events asked for, far above what these tests record.
std::vector<std::string> event_types(const halvern_diagnostics::DiagnosticsStore& store) {
  std::vector<std::string> types;
  for (const auto& event : store.recent(1000)) types.push_back(event.event_type);
  return types;
}

TEST(MaintenanceDecision, OutcomeTable) {
  using halvern_persistence::HistoryMaintenanceReport;
  HistoryMaintenanceReport report;
  // Exactly at the target, which still counts as within it; the step to one byte more comes
  // further down.
  report.store_bytes_after = kHistoryStoreTargetBytes;
  report.wal_bytes_after = 7;
  report.pruned_rows = 9;

  // No result means that the pass was skipped: nothing is recorded and the regular ten-minute wait
  // follows.
  auto skipped = decide_maintenance(std::nullopt, 10);
  EXPECT_FALSE(skipped.event);
  EXPECT_EQ(skipped.next_wait, 600000ms);

  // A failure keeps the regular wait too, so a broken store is not retried sooner than a healthy
  // one is maintained.
  auto failed = decide_maintenance(MaintenanceResult(std::unexpected(std::string("disk gone"))), 10);
  ASSERT_TRUE(failed.event);
  EXPECT_EQ(failed.event->event_type, "history-maintenance-failed");
  EXPECT_EQ(failed.event->level, halvern_diagnostics::DiagnosticsLevel::Error);
  EXPECT_EQ(failed.event->subsystem, halvern_diagnostics::DiagnosticsSubsystem::Persistence);
  EXPECT_EQ(failed.event->message, "Persisted history maintenance failed.");
  ASSERT_EQ(failed.event->fields.size(), 1u);
  EXPECT_EQ(failed.event->fields[0].key, "error");
  EXPECT_EQ(failed.event->fields[0].value, "disk gone");
  EXPECT_EQ(failed.next_wait, 600000ms);

  // One millisecond under the limit: 4999 is silent, 5000 below is reported.
  auto quick = decide_maintenance(report, 4999);
  EXPECT_FALSE(quick.event);
  EXPECT_EQ(quick.next_wait, 600000ms);

  // A single byte over the target cuts the next wait from 600000 to 60000 ms, so an oversized
  // store gets its next pass sooner.
  report.store_bytes_after = kHistoryStoreTargetBytes + 1;
  auto slow = decide_maintenance(report, 5000);
  ASSERT_TRUE(slow.event);
  EXPECT_EQ(slow.event->event_type, "history-maintenance-over-budget");
  EXPECT_EQ(slow.event->level, halvern_diagnostics::DiagnosticsLevel::Warn);
  EXPECT_EQ(slow.event->message, "Persisted history maintenance took longer than expected.");
  EXPECT_EQ(slow.next_wait, 60000ms);
  ASSERT_EQ(slow.event->fields.size(), 4u);
  // The size is the target plus one, 402653184 + 1, written out as text. The order of the fields
  // is checked as well as their content.
  const std::vector<std::pair<std::string, std::string>> want{
      {"elapsed_millis", "5000"}, {"store_bytes_after", "402653185"}, {"wal_bytes_after", "7"}, {"pruned_rows", "9"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(slow.event->fields[i].key, want[i].first);
    EXPECT_EQ(slow.event->fields[i].value, want[i].second);
  }

  // Cancellation wins over slowness: 9000 ms is well past the limit, yet the event is the Info
  // one. The wait stays at 60000 because the report still holds the size one byte over the target.
  report.cancelled = true;
  auto cancelled = decide_maintenance(report, 9000);
  ASSERT_TRUE(cancelled.event);
  EXPECT_EQ(cancelled.event->event_type, "history-maintenance-cancelled");
  EXPECT_EQ(cancelled.event->level, halvern_diagnostics::DiagnosticsLevel::Info);
  EXPECT_EQ(cancelled.event->message, "Cancelled persisted history maintenance during shutdown.");
  EXPECT_EQ(cancelled.event->fields.size(), 4u);
  EXPECT_EQ(cancelled.next_wait, 60000ms);
}

// Gives each test a context whose store slot holds a real, newly opened history store. A fatal
// failure in SetUp keeps the test body from running, so the bodies may rely on the store being
// there.
class MaintenanceLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = halvern_persistence::HistoryStore::open(std::filesystem::path(tree_.path()) / "history.sqlite", 1);
    ASSERT_TRUE(store.has_value()) << store.error();
    context_.history_store->with([&](auto& slot) { slot.emplace(std::move(*store)); });
  }
  // Sets wake and waits until a sleep of the loop has taken it.
  bool wake_and_wait() {
    // The wait itself clears the flag, so seeing it false means that the loop has left its sleep.
    // The pass that follows may not have begun yet, and its results still have to be polled for.
    request_wake(*context_.wake);
    return eventually([&] { return !context_.wake->load(); });
  }
  // Declared before context_ and so destroyed after it: the context lets go of the store while the
  // folder's owner still exists.
  halvern_platform::testing::TempTree tree_;
  SlotContext context_ = context_with(nullptr);
};

TEST_F(MaintenanceLoop, CancelBeforeAWokenRunIsRecordedAndStopEndsTheLoop) {
  WorkerWaits waits = kShortWaits;
  // With ten minutes for every kind of wait, a pass within the test's time can only come from the
  // wake.
  waits.maintenance_first = 600s;
  waits.maintenance_regular = 600s;
  waits.maintenance_over_target = 600s;
  // Set before the thread starts, so the woken pass is certain to find it. It cancels the
  // maintenance work but does not end the loop; that takes the running flag.
  context_.cancel->store(true);
  std::thread loop([&] { run_maintenance_loop(context_, waits); });
  ASSERT_TRUE(wake_and_wait());
  EXPECT_TRUE(eventually([&] {
    auto types = event_types(context_.diagnostics);
    return std::find(types.begin(), types.end(), "history-maintenance-cancelled") != types.end();
  }));
  request_stop(*context_.running);
  loop.join();
}

TEST_F(MaintenanceLoop, BusyStoreIsSkipped) {
  context_.cancel->store(true);  // any run would leave a cancelled event
  {
    // Held until the loop is joined. The loop has to try the lock and give up: if it waited for
    // it, the second wake would never be taken and the join would not return.
    auto held = context_.history_store->lock();
    std::thread loop([&] { run_maintenance_loop(context_, WorkerWaits{.maintenance_first = 600s,
                                                                     .maintenance_regular = 600s,
                                                                     .maintenance_over_target = 600s}); });
    // Two wakes taken: at least one full pass went by under the held lock.
    EXPECT_TRUE(wake_and_wait());
    EXPECT_TRUE(wake_and_wait());
    EXPECT_TRUE(event_types(context_.diagnostics).empty());
    request_stop(*context_.running);
    loop.join();
  }
}

TEST(RegressionRecording, EachBundleAndKindOnceWithTitles) {
  using halvern_regression::RegressionFinding;
  using halvern_regression::RegressionKind;
  // The expected memory keys join the bundle id and the kind, as in com.example.app:memory-creep,
  // so the same app can be recorded once for each kind.
  const RegressionFinding creep{"com.example.app", "Example", "grew by 80 MB a day", RegressionKind::MemoryCreep,
                                halvern_model::TimelineSeverity::Warning};
  RegressionFinding idle = creep;
  idle.kind = RegressionKind::IdleCpuUpdate;
  idle.message = "idle CPU doubled";

  halvern_history::History history;
  RegressionMemory memory;
  const std::vector<RegressionFinding> first{creep};
  EXPECT_EQ(record_new_regressions(history, memory, first, 1000), 1u);
  // The same finding at a later time is still old: the time plays no part in the key.
  EXPECT_EQ(record_new_regressions(history, memory, first, 2000), 0u);
  const std::vector<RegressionFinding> second{creep, idle};
  // Only idle is new here, so the count is 1 although two findings are passed.
  EXPECT_EQ(record_new_regressions(history, memory, second, 3000), 1u);
  EXPECT_EQ(memory, (RegressionMemory{"com.example.app:idle-cpu-update", "com.example.app:memory-creep"}));

  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& event : history.timeline()) seen.emplace_back(event.title, event.detail);
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<std::string, std::string>("Example: Memory creep",
                                                                                 "grew by 80 MB a day")),
            seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(),
                      std::pair<std::string, std::string>("Example: Idle CPU rose after update", "idle CPU doubled")),
            seen.end());
}

TEST_F(MaintenanceLoop, RegressionPointsAreEmptyForAnEmptyBusyOrAbsentStore) {
  EXPECT_TRUE(load_regression_points(context_.history_store, 5'000'000).empty());
  {
    // This very thread holds the lock, so a loader that waited for it would never return.
    auto held = context_.history_store->lock();
    EXPECT_TRUE(load_regression_points(context_.history_store, 5'000'000).empty());
  }
  // Here the slot exists but holds no store, unlike the opened, still empty one above.
  const SharedHistoryStore none = std::make_shared<Guarded<std::optional<halvern_persistence::HistoryStore>>>();
  EXPECT_TRUE(load_regression_points(none, 5'000'000).empty());

  // The loop itself makes passes over the empty store and ends on stop.
  const auto before = context_.state->with([](EngineState& s) { return s.history.timeline().size(); });
  std::thread loop([&] { run_regression_loop(context_, {.regression_first = 5ms, .regression_period = 5ms}); });
  std::this_thread::sleep_for(30ms);
  request_stop(*context_.running);
  loop.join();
  // Compared with the size before the loop, so an entry added by any pass over the empty store
  // would show.
  EXPECT_EQ(context_.state->with([](EngineState& s) { return s.history.timeline().size(); }), before);
}

// Hands out the same entries on every read.
class FixedSource final : public system_log::SystemLogSource {
 public:
  explicit FixedSource(std::vector<system_log::UnifiedLogEntry> entries) : entries_(std::move(entries)) {}
  // The number argument is ignored and the whole list is offered on each read, so leaving out
  // entries already handled is up to the caller. Reading stops when on_entry returns false, and
  // each entry is passed as a copy, which keeps the list whole for the next read.
  std::expected<void, std::string> read_entries(
      std::uint64_t, const std::function<bool(system_log::UnifiedLogEntry)>& on_entry) override {
    ++reads;
    for (const auto& entry : entries_)
      if (!on_entry(entry)) break;
    return {};
  }
  int reads = 0;

 private:
  std::vector<system_log::UnifiedLogEntry> entries_;
};

TEST(SystemLogPass, RecordsANewMarkerOnceAndNothingForAnOldGeneration) {
  // Milliseconds minus one hour, then times 1000 for microseconds: at 10'000'000 ms this gives
  // 6'400'000 ms, or 6'400'000'000. Taken from the clock so that the entry is an hour old whenever
  // the test runs.
  const std::uint64_t hour_ago_usec = (halvern_time::now_millis() - 3'600'000) * 1000;
  FixedSource source({{system_log::format_journal_timestamp(hour_ago_usec), "PM: suspend entry (deep)"}});

  SlotContext stale = context_with(nullptr);
  // run_generation stays 1 and running stays true, so the differing generation alone must hold the
  // marker back.
  stale.generation->store(2);  // stop() moved on: this pass records nothing
  const auto abandoned = run_system_log_once(stale, source);
  EXPECT_EQ(abandoned.markers_recorded, 0u);
  EXPECT_TRUE(stale.diagnostics.recent(100).empty());

  SlotContext context = context_with(nullptr);
  EXPECT_EQ(run_system_log_once(context, source).markers_recorded, 1u);
  // The source offers the same entry again, so the 0 comes from the pass and what the first one
  // left in this context.
  EXPECT_EQ(run_system_log_once(context, source).markers_recorded, 0u);  // starts after it
  EXPECT_EQ(context.diagnostics.recent(100).size(), 1u);
}

TEST(SystemLogPass, BodyOutlivesTheEngineHandles) {
  // Counts calls of the factory, not reads: the body makes its source when it runs, so 1 means
  // that it ran once.
  auto source_reads = std::make_shared<std::atomic<int>>(0);
  SlotBody body = system_log_body([source_reads] {
    source_reads->fetch_add(1);
    return std::make_unique<FixedSource>(std::vector<system_log::UnifiedLogEntry>{});
  });
  auto context = std::make_unique<SlotContext>(context_with(nullptr));
  // The copy is made here, before reset(), and holds its own shares of the flags and stores. The
  // body is borrowed by reference, which holds because the thread is joined before the test
  // returns.
  std::thread pass([&body, copy = *context] { body(copy); });
  context.reset();  // the engine's own handles go away while the pass may still run
  pass.join();
  EXPECT_EQ(source_reads->load(), 1);
}

TEST(DefaultWorkerBodies, FillEverySlot) {
  // Looks only at whether the six slots are filled; no body is run.
  const EngineBodies bodies = default_worker_bodies();
  EXPECT_TRUE(bodies.slots[static_cast<std::size_t>(EngineSlot::Tick)]);
  EXPECT_TRUE(bodies.slots[static_cast<std::size_t>(EngineSlot::AdapterRefresh)]);
  EXPECT_TRUE(bodies.slots[static_cast<std::size_t>(EngineSlot::Telemetry)]);
  EXPECT_TRUE(bodies.slots[static_cast<std::size_t>(EngineSlot::Maintenance)]);
  EXPECT_TRUE(bodies.slots[static_cast<std::size_t>(EngineSlot::Regression)]);
  EXPECT_TRUE(bodies.slots[static_cast<std::size_t>(EngineSlot::SystemLog)]);
}

TEST(DefaultWorkerBodies, EngineRunsAndStopsWithThem) {
  halvern_platform::testing::TempTree tree;
  EngineOptions options;
  // Points the data folder at the temporary tree, so the engine does not touch the user's own. The
  // path is captured by value.
  options.environment = [home = tree.path()](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME" || name == "HOME") return home;
    return std::nullopt;
  };
  options.adapters = adapters::AdapterManager(
      std::make_shared<adapters::AdapterStateCell>(),
      std::make_shared<const adapters::registry::AdapterRegistry>(adapters::registry::AdapterRegistry::AdapterList{}));
  // The factory supplies an empty source, so the system-log slot runs without reading the
  // machine's journal.
  options.bodies = default_worker_bodies(kShortWaits, [] {
    return std::make_unique<FixedSource>(std::vector<system_log::UnifiedLogEntry>{});
  });
  Engine engine(std::move(options));
  ASSERT_TRUE(engine.start().has_value());
  // Lets the short loops make a few passes, so that stop() meets bodies at work and not just
  // starting.
  std::this_thread::sleep_for(50ms);
  engine.stop();
  EXPECT_FALSE(engine.running()->load());
}

}  // namespace
}  // namespace halvern_core::engine
