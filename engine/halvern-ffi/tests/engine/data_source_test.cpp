// The engine's outer lock and the data source over it: poisoning, the operations'
// results, and many client threads against a publishing tick.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "halvern/ffi/data_source.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_ffi {
namespace {

using halvern_core::engine::Engine;
using halvern_core::engine::EngineOptions;
using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_model::SystemSnapshot;

// The largest value as the end of a range, so that no capture time falls beyond it.
constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();

// Builds an engine whose environment lookup answers the temporary folder for two names and nothing
// for the rest. The path is copied into the lambda, so the lookup does not depend on the TempTree
// object. The tests declare the tree before the engine, so the folder outlives it.
SharedEngineMutex make_engine(const halvern_platform::testing::TempTree& tree) {
  EngineOptions options;
  options.environment = [home = tree.path()](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME" || name == "HOME") return home;
    return std::nullopt;
  };
  return std::make_shared<EngineMutex>(std::move(options));
}

// What the tick does: publish a new immutable snapshot under the state lock only.
void publish(Engine& engine, std::uint64_t sequence) {
  SystemSnapshot snapshot;
  snapshot.sequence = sequence;
  snapshot.captured_at_millis = 1000 + sequence;
  // The snapshot is complete before the lock is taken, which keeps the locked part short. Snapshot
  // and sequence are then set under the same lock, so a reader cannot see one without the other.
  auto state = engine.state()->lock();
  state->latest_snapshot = std::make_shared<const SystemSnapshot>(std::move(snapshot));
  state->sequence = sequence;
}

DiagnosticsEvent probe_event(std::string_view type) {
  return DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Ffi, type, "probe").build();
}

// Throws while the guard is alive, so the guard is destroyed by the unwinding, and that is what
// marks the lock as poisoned. The exception ends here and the test continues with an unusable
// engine.
void poison(EngineMutex& mutex) {
  try {
    auto guard = mutex.lock();
    ASSERT_TRUE(guard.has_value());
    throw std::runtime_error("failure while holding the engine");
  } catch (const std::runtime_error&) {
  }
}

TEST(EngineMutex, OnlyAnExceptionLeavingTheHolderPoisonsIt) {
  PoisoningMutex<int> mutex(1);
  { ASSERT_TRUE(mutex.lock().has_value()); }
  // An exception thrown and caught inside the holder's scope leaves the lock sound.
  {
    // The guard is declared outside the try block, so it outlives the caught exception and is
    // released normally at the end of the scope.
    auto guard = mutex.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  // A guard taken and released normally while another exception unwinds.
  struct LocksOnUnwind {
    PoisoningMutex<int>& m;
    // Runs while an exception is already in flight, but the guard is taken and released inside
    // this destructor and the exception does not leave its scope. A rule that merely asked whether
    // any exception is in flight would poison the lock here.
    ~LocksOnUnwind() {
      auto guard = m.lock();
      if (guard) **guard = 2;
    }
  };
  try {
    LocksOnUnwind locks{mutex};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  // ASSERT is needed because the next line dereferences the result of lock(), which holds no guard
  // once the lock is poisoned. The value 2 shows that the destructor above did get the lock.
  ASSERT_FALSE(mutex.is_poisoned());
  EXPECT_EQ(**mutex.lock(), 2);

  try {
    auto guard = mutex.lock();
    throw std::runtime_error("failure while holding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(mutex.is_poisoned());
  // The second call would block if the refused first one had kept the lock.
  EXPECT_EQ(mutex.lock().error(), "engine lock poisoned");
  EXPECT_EQ(mutex.lock().error(), "engine lock poisoned") << "and it stays poisoned, released each time";
}

TEST(MonitorEngineDataSource, ForwardsToTheEngineOneLockAtATime) {
  halvern_platform::testing::TempTree tree;
  const auto engine = make_engine(tree);
  const MonitorEngineDataSource source(engine);
  // The guard is a temporary that lives to the end of this statement, so the outer lock is held
  // while publishing and free again for the reads below.
  publish(**engine->lock(), 5);

  EXPECT_EQ(source.latest_sequence().value(), 5u);
  EXPECT_EQ(source.latest_snapshot().value().sequence, 5u);
  // The comparison is strict: with 5 published, asking for newer than 5 gives nothing and asking
  // for newer than 4 gives the snapshot.
  EXPECT_FALSE(source.latest_snapshot_if_newer(5).value().has_value()) << "equal sequence";
  ASSERT_TRUE(source.latest_snapshot_if_newer(4).value().has_value()) << "smaller sequence";
  EXPECT_EQ(source.latest_snapshot_if_newer(4).value()->captured_at_millis, 1005u);

  {
    // The block ends both guards before the reads that follow, since those take the engine lock
    // again.
    auto guard = engine->lock();
    auto store = (*guard)->history_store()->lock();
    ASSERT_TRUE(store->has_value());
    for (std::uint64_t i = 1; i <= 3; ++i) {
      SystemSnapshot snapshot;
      // Capture times are 1000, 2000 and 3000, so the first entry of a page ordered newest first
      // must be 3000.
      snapshot.captured_at_millis = i * 1000;
      (*store)->store_immediately(snapshot);
    }
  }
  const auto page = source.load_history_page(0, kEnd, std::nullopt, 10);
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_EQ(page->size(), 3u);
  EXPECT_EQ(page->front().captured_at_millis, 3000u) << "newest first";
  EXPECT_EQ(source.history_range_summary(0, kEnd).value().range_count, 3u);

  source.record_diagnostics_event(probe_event("data-source-probe"));
  const auto found = source.query_diagnostics({.limit = 10, .search = std::string("data-source-probe")});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->size(), 1u);
  // A lower bound, which leaves room for events other than the probe.
  EXPECT_GE(source.diagnostics_overview().value().current_size, 1u);

  // The last argument is the one read back as the total number of requests.
  source.record_mcp_runtime_observation(2, 1, 10);
  EXPECT_EQ(source.latest_runtime_lag_metrics().value().mcp_total_requests, 10u);
}

TEST(MonitorEngineDataSource, ClosedStorePassesTheEngineTextThrough) {
  halvern_platform::testing::TempTree tree;
  // A plain file under this name keeps the folder from being created. Building the engine still
  // succeeds, and the missing store shows up as an error of the history reads.
  tree.write("Halvern", "a plain file where the folder should be");
  const MonitorEngineDataSource source(make_engine(tree));
  EXPECT_EQ(source.load_history_page(0, kEnd, std::nullopt, 10).error(), "persisted history store is not open");
  EXPECT_EQ(source.history_range_summary(0, kEnd).error(), "persisted history store is not open");
}

TEST(MonitorEngineDataSource, PoisonedLockRefusesReadsAndDropsWrites) {
  halvern_platform::testing::TempTree tree;
  const auto engine = make_engine(tree);
  const MonitorEngineDataSource source(engine);
  // Each read below has to return the error as its result; an exception from any of them would
  // fail the test.
  poison(*engine);

  const std::string poisoned = "engine lock poisoned";
  EXPECT_EQ(source.latest_snapshot().error(), poisoned);
  EXPECT_EQ(source.latest_snapshot_if_newer(0).error(), poisoned);
  EXPECT_EQ(source.latest_sequence().error(), poisoned);
  EXPECT_EQ(source.latest_runtime_lag_metrics().error(), poisoned);
  EXPECT_EQ(source.history_range_summary(0, kEnd).error(), poisoned);
  EXPECT_EQ(source.load_history_page(0, kEnd, std::nullopt, 1).error(), poisoned);
  EXPECT_EQ(source.diagnostics_overview().error(), poisoned);
  EXPECT_EQ(source.query_diagnostics({.limit = 1}).error(), poisoned);
}

TEST(MonitorEngineDataSource, PoisonedRecordsLeaveTheEngineUnchanged) {
  halvern_platform::testing::TempTree tree;
  auto engine_options = EngineOptions{};
  engine_options.environment = [home = tree.path()](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME" || name == "HOME") return home;
    return std::nullopt;
  };
  // The diagnostics store and state handles outlive the lock they were taken under.
  const auto engine = std::make_shared<EngineMutex>(std::move(engine_options));
  // Both handles are taken before the poisoning, because lock() gives no access to the engine
  // afterwards. They let the test look at the engine's data without the outer lock.
  const auto diagnostics = (*engine->lock())->diagnostics();
  const auto state = (*engine->lock())->state();
  const std::uint64_t next_id = diagnostics.next_id();
  poison(*engine);

  const MonitorEngineDataSource source(engine);
  // Neither record call reports a result to the caller here, so their effect is checked through
  // the handles: an unchanged next id means no event was stored, and a total still at 0 means the
  // 99 requests were dropped.
  source.record_diagnostics_event(probe_event("dropped-probe"));
  source.record_mcp_runtime_observation(1, 1, 99);
  EXPECT_EQ(diagnostics.next_id(), next_id);
  EXPECT_EQ(state->lock()->lag_metrics.mcp_total_requests, 0u);
}

TEST(MonitorEngineDataSource, AnAnalysisBetweenTwoReadsHoldsNoLock) {
  halvern_platform::testing::TempTree tree;
  const auto engine = make_engine(tree);
  publish(**engine->lock(), 3);
  const MonitorEngineDataSource source(engine);

  // A report that has made its first read and now works (here: waits) before its next.
  std::atomic<bool> first_read{false};
  // The two flags fix the order of events: the first read happens before the polling and
  // publishing below, and the second read after them.
  std::atomic<bool> go_on{false};
  std::optional<std::uint64_t> second;
  std::thread analysis([&] {
    if (source.latest_snapshot()) first_read.store(true);
    while (!go_on.load()) std::this_thread::yield();
    if (auto sequence = source.latest_sequence()) second = *sequence;
  });
  while (!first_read.load()) std::this_thread::yield();

  // Meanwhile the application polls and the tick publishes; neither waits for the report.
  const MonitorEngineDataSource application(engine);
  // If the waiting thread still held the engine lock, this call would block and the test would not
  // finish. The published sequence is 3, so nothing newer than 3 exists yet.
  EXPECT_FALSE(application.latest_snapshot_if_newer(3).value().has_value());
  publish(**engine->lock(), 4);
  EXPECT_EQ(application.latest_snapshot_if_newer(3).value()->sequence, 4u);
  go_on.store(true);
  analysis.join();
  // `second` is a plain variable written by the analysis thread; reading it is in order because
  // join() came first.
  EXPECT_EQ(second, 4u) << "the report's second read sees the engine as it is then";
}

TEST(MonitorEngineDataSource, EightClientThreadsAgainstAPublishingTick) {
  halvern_platform::testing::TempTree tree;
  const auto engine = make_engine(tree);
  const MonitorEngineDataSource shared(engine);
  // Taken once under the outer lock and then used by the tick without it, so the tick and the
  // clients meet at the state lock.
  const auto state = (*engine->lock())->state();

  std::atomic<bool> done{false};
  constexpr std::uint64_t kPublications = 200;
  // The tick publishes through the state lock alone, as it does beside the outer lock.
  std::thread tick([&] {
    // Sequences run from 1 to 200, so the last one published is also the value expected at the
    // end.
    for (std::uint64_t sequence = 1; sequence <= kPublications; ++sequence) {
      SystemSnapshot snapshot;
      snapshot.sequence = sequence;
      auto locked = state->lock();
      // Snapshot and sequence change under one lock; a client comparing them must not find a new
      // sequence with an old snapshot.
      locked->latest_snapshot = std::make_shared<const SystemSnapshot>(std::move(snapshot));
      locked->sequence = sequence;
    }
    done.store(true);
  });

  constexpr int kClients = 8;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      const MonitorEngineDataSource source = shared;  // copies share the engine
      // The highest sequence this client has been given. It starts below the first publication,
      // and a later read that returns less counts as a failure.
      std::uint64_t seen = 0;
      for (int round = 0; round < kRounds; ++round) {
        const auto sequence = source.latest_sequence();
        if (!sequence || *sequence < seen) ++failures;
        if (sequence) seen = *sequence;
        if (auto newer = source.latest_snapshot_if_newer(seen); !newer || newer->has_value()) {
          // Equal to what was just seen or newer: never an older snapshot.
          if (newer && (*newer)->sequence <= seen) ++failures;
        }
        if (!source.latest_snapshot()) ++failures;
        // Spreads the page loads: client 3 loads in rounds 3, 11, 19, 27 and 35, so each client
        // loads five times, and in any round just one of the eight does.
        if (round % 8 == client % 8 && !source.load_history_page(0, kEnd, std::nullopt, 5)) ++failures;
        // Here all clients ask in the same rounds, 0, 10, 20 and 30.
        if (round % 10 == 0 && !source.history_range_summary(0, kEnd)) ++failures;
        source.record_diagnostics_event(probe_event("client-probe-" + std::to_string(client)));
        source.record_mcp_runtime_observation(static_cast<std::uint64_t>(client), 1,
                                              static_cast<std::uint64_t>(round));
        if (!source.diagnostics_overview() || !source.latest_runtime_lag_metrics()) ++failures;
      }
    });
  }
  // All threads are joined before the checks, and before the variables they captured by reference
  // go out of scope.
  for (auto& client : clients) client.join();
  tick.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(done.load());
  EXPECT_EQ(shared.latest_sequence().value(), kPublications);
  EXPECT_FALSE(engine->is_poisoned());
  // The search text is the part shared by the clients' event types. 8 clients with 40 rounds
  // record 320 events, well under the limit of 2000, so the limit cannot be what hides a lost one.
  const auto probes = shared.query_diagnostics({.limit = 2000, .search = std::string("client-probe-")});
  ASSERT_TRUE(probes.has_value());
  EXPECT_EQ(probes->size(), static_cast<std::size_t>(kClients * kRounds)) << "no record lost";
}

}  // namespace
}  // namespace halvern_ffi
