// Many threads at once: numbering, ring and log order stay one order. Meant to run under
// ThreadSanitizer as well as the usual sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "halvern/diagnostics/store.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "support/fixtures.h"

namespace halvern_diagnostics {
namespace {

using testing::event_at;

constexpr int kThreads = 8;
constexpr int kPerThread = 500;
constexpr std::uint64_t kBase = 1'000'000'000;

// Thread t emits kPerThread events: plain ones, warn ones (persisted) and "tick-started"
// ones that all share one key within one window, so all but the first are suppressed.
void emit_from_threads(const DiagnosticsStore& store, std::atomic<bool>& done) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&store, t] {
      DiagnosticsStore mine = store;  // each thread holds its own handle
      for (int i = 0; i < kPerThread; ++i) {
        switch (i % 3) {
          case 0:
            mine.emit(event_at(kBase + i, "unit-test-event", DiagnosticsLevel::Debug));
            break;
          case 1:
            mine.emit(DiagnosticsEvent::builder(DiagnosticsLevel::Warn,
                                                DiagnosticsSubsystem::Collector,
                                                "unit-test-warning", "From a thread.")
                          .field("thread", static_cast<std::uint32_t>(t))
                          .field("i", static_cast<std::uint32_t>(i))
                          .timestamp_millis(kBase + i)
                          .build());
            break;
          default:
            mine.emit(event_at(kBase + 1000, "tick-started"));
        }
      }
    });
  }
  // Readers run alongside the writers.
  std::thread reader([&] {
    while (!done.load()) {
      (void)store.overview();
      (void)store.recent(5);
      (void)store.query({.limit = 3, .minimum_level = DiagnosticsLevel::Warn, .search = "thread"});
      (void)store.pending_writes();
    }
  });
  for (auto& th : threads) th.join();
  done = true;
  reader.join();
}

// Per thread: i % 3 == 0 and == 1 occur (n + 2) / 3 and (n + 1) / 3 times, == 2 n / 3 times.
constexpr std::uint64_t kTicks = kThreads * (kPerThread / 3);
constexpr std::uint64_t kTotal = kThreads * kPerThread;
constexpr std::uint64_t kWarnings = kThreads * ((kPerThread + 1) / 3);

TEST(ConcurrentEmit, EightThreadsInMemory) {
  auto sink = std::make_shared<RecordingSink>();
  DiagnosticsStore store(kTotal);
  store.set_sink(sink);
  std::atomic<bool> done{false};
  emit_from_threads(store, done);

  // Every emit was seen; of the tick events exactly one got through.
  EXPECT_EQ(sink->count(), kTotal);
  EXPECT_EQ(sink->count_type("tick-started"), kTicks);
  EXPECT_EQ(sink->count(EmitOutcome::Suppressed), kTicks - 1);
  const std::uint64_t accepted = kTotal - (kTicks - 1);
  EXPECT_EQ(store.next_id(), accepted + 1);

  // The ring holds them in numbering order with no gaps.
  const auto newest_first = store.recent(kTotal);
  ASSERT_EQ(newest_first.size(), accepted);
  for (std::size_t i = 0; i < newest_first.size(); ++i) {
    EXPECT_EQ(newest_first[i].id, "diag-" + std::to_string(accepted - i));
  }
  EXPECT_EQ(store.dropped_events(), 0u);
}

class ConcurrentLog : public testing::TempDirTest {};

TEST_F(ConcurrentLog, EightThreadsWithLogFileKeepOneOrder) {
  const auto path = root_ / "data" / "diagnostics.ndjson";
  std::optional<DiagnosticsStore> store;
  {
    auto opened = DiagnosticsStore::with_persistence(100, path, 100000);
    ASSERT_TRUE(opened) << opened.error();
    store = std::move(*opened);
  }
  std::atomic<bool> done{false};
  emit_from_threads(*store, done);
  testing::flush_log(*store);

  EXPECT_EQ(store->pending_writes(), 0u);
  EXPECT_EQ(store->overview().persisted_events, kWarnings);
  EXPECT_EQ(store->dropped_events(), kTotal - (kTicks - 1) - 100);

  // The file holds exactly the warnings, in numbering order.
  const auto lines = testing::read_lines(path);
  ASSERT_EQ(lines.size(), kWarnings);
  std::uint64_t previous = 0;
  for (const auto& line : lines) {
    const auto event = read_event(line);
    ASSERT_TRUE(event) << event.error();
    EXPECT_EQ(event->level, DiagnosticsLevel::Warn);
    const auto number = diagnostics_id_number(event->id);
    ASSERT_TRUE(number);
    EXPECT_GT(*number, previous);
    previous = *number;
  }
  close_store(store);
}

}  // namespace
}  // namespace halvern_diagnostics
