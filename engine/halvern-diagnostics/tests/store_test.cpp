// The store: stamping, numbering, the ring, coalescing and the persistence rule.
#include <gtest/gtest.h>

#include <chrono>

#include "halvern/diagnostics/store.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/platform/clock.h"
#include "support/fixtures.h"

namespace halvern_diagnostics {
namespace {

using testing::event_at;
using testing::warn_at;

// Feeds events into a DiagnosticsStore and checks what recent, the counters, the coalescing state
// and an attached RecordingSink report; a few tests call the coalescing key and the persistence
// rule directly. Events mostly carry explicit times offset from T, so window edges can be hit to
// the millisecond without waiting. An event passes through coalescing first, and only an accepted
// one takes the next id and a slot in the ring. The tests build their own stores, so numbering
// starts again at diag-1. Results from recent are newest first, so index 0 is the last accepted
// event.
constexpr std::uint64_t T = 1'000'000'000;  // a base time far from 0, which means "unstamped"

std::vector<std::string> ids_oldest_first(const DiagnosticsStore& store) {
  // The limit is far above the ring sizes used here, so this fetches everything still held.
  auto events = store.recent(1'000'000);
  std::vector<std::string> ids;
  for (auto it = events.rbegin(); it != events.rend(); ++it) ids.push_back(it->id);
  return ids;
}

TEST(DiagnosticsStore, RingTurnsOverAndCountsDrops) {
  DiagnosticsStore three(3);
  // Five events into three slots push out diag-1 and diag-2. That makes two drops, while numbering
  // runs on to a next id of 6: an id is not reused when its event leaves the ring.
  for (int i = 0; i < 5; ++i) three.emit(event_at(T + i));
  EXPECT_EQ(ids_oldest_first(three), (std::vector<std::string>{"diag-3", "diag-4", "diag-5"}));
  EXPECT_EQ(three.dropped_events(), 2u);
  EXPECT_EQ(three.next_id(), 6u);

  // A capacity of zero is raised to one, so the newest event is still kept. Four emits then leave
  // diag-4 and count three drops.
  DiagnosticsStore zero(0);
  EXPECT_EQ(zero.capacity(), 1u);
  for (int i = 0; i < 4; ++i) zero.emit(event_at(T + i));
  EXPECT_EQ(ids_oldest_first(zero), (std::vector<std::string>{"diag-4"}));
  EXPECT_EQ(zero.dropped_events(), 3u);

  EXPECT_EQ(DiagnosticsStore().capacity(), 2000u);
}

TEST(DiagnosticsStore, StampsOnlyUnstampedEventsAndReplacesIds) {
  DiagnosticsStore store;
  const auto now = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  };
  // The two clock readings bracket the one emit that needs a stamp, so the test can check the
  // stamp without knowing its exact value.
  const auto before = now();
  auto unstamped = event_at(0);
  unstamped.id = "caller-id";
  store.emit(unstamped);
  const auto after = now();
  // 1 and the largest 64-bit value are the extremes of a stamped time. Both must come back
  // unchanged, since only 0 asks the store for a stamp.
  store.emit(event_at(1));
  store.emit(event_at(std::numeric_limits<std::uint64_t>::max()));

  const auto events = store.recent(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_GE(events[2].timestamp_millis, before);
  EXPECT_LE(events[2].timestamp_millis, after);
  EXPECT_EQ(events[2].id, "diag-1");
  EXPECT_EQ(events[1].timestamp_millis, 1u);
  EXPECT_EQ(events[0].timestamp_millis, std::numeric_limits<std::uint64_t>::max());
  // The store writes only id and time.
  auto expected = event_at(1);
  // Comparing the whole event, with just the id adjusted, also catches a change to any other
  // field.
  expected.id = "diag-2";
  EXPECT_EQ(events[1], expected);
}

// A command line quoted in an event loses its secrets before anything keeps it.
TEST(DiagnosticsStore, SecretsInMessagesAndFieldsAreMasked) {
  DiagnosticsStore store;
  auto event = event_at(T);
  // Only the word after --password is masked. The -p 8080 behind it has to survive, so a short -p
  // is not taken for a password here.
  event.message = "spawn worker.py --password hunter2 -p 8080";
  event.fields = {{"command", "curl -u ann:pw1 https://h/"}, {"count", "3"}};
  store.emit(event);
  const auto events = store.recent(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].message, "spawn worker.py --password \u2039redacted\u203a -p 8080");
  // Masking works inside a field's value as well: the user name before the colon and the address
  // stay readable, and the unrelated count field is untouched.
  EXPECT_EQ(events[0].fields, (std::vector<DiagnosticsField>{{"command", "curl -u ann:\u2039redacted\u203a https://h/"},
                                                              {"count", "3"}}));
}

// Unstamped events take the store's clock; a set clock makes the stamp exact.
TEST(DiagnosticsStore, StampsWithTheClockItWasGiven) {
  halvern_platform::ManualClock clock;
  clock.set_realtime(std::chrono::milliseconds(T + 42));
  DiagnosticsStore store(10, clock);
  store.emit(event_at(0));
  // Moving the clock after the store was built shows that it is read at emit time, not once at
  // construction: 42 + 5 gives the second stamp, T + 47.
  clock.advance(std::chrono::milliseconds(5));
  store.emit(event_at(0, "other"));
  const auto events = store.recent(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].timestamp_millis, T + 42);
  EXPECT_EQ(events[0].timestamp_millis, T + 47);
}

TEST(DiagnosticsStore, CoalescingAtTheWindowEdge) {
  auto sink = std::make_shared<RecordingSink>();
  DiagnosticsStore store;
  store.set_sink(sink);
  store.emit(event_at(T, "tick-started"));
  store.emit(event_at(T + 59'999, "tick-started"));  // suppressed, uses no id
  store.emit(event_at(T + 59'999, "other"));         // gets the id the suppressed one would have
  store.emit(event_at(T + 60'000, "tick-started"));  // window over

  // Four emits give three consecutive ids, because a suppressed event leaves no gap in the
  // numbering.
  EXPECT_EQ(ids_oldest_first(store), (std::vector<std::string>{"diag-1", "diag-2", "diag-3"}));
  const auto kept = store.recent(3);
  EXPECT_EQ(kept[0].event_type, "tick-started");
  // An age equal to the window already counts as over: 59'999 ms is suppressed, 60'000 ms is
  // accepted.
  EXPECT_EQ(kept[0].timestamp_millis, T + 60'000);
  EXPECT_EQ(kept[1].event_type, "other");

  // The sink saw all four, the suppressed one unnumbered.
  EXPECT_EQ(sink->count(), 4u);
  EXPECT_EQ(sink->count(EmitOutcome::Suppressed), 1u);
  EXPECT_EQ(sink->count_type("tick-started"), 3u);
  const auto entries = sink->entries();
  EXPECT_EQ(entries[1].outcome, EmitOutcome::Suppressed);
  // Suppression is decided before numbering, so the sink gets this event with an empty id and the
  // following one receives diag-2.
  EXPECT_EQ(entries[1].event.id, "");
  EXPECT_EQ(entries[2].event.id, "diag-2");
}

TEST(DiagnosticsStore, SuppressedEventsDoNotMoveTheWindow) {
  DiagnosticsStore store;
  // The window is measured from the last accepted event, at T. If suppressed events restarted it,
  // the one at 60'000 would be only 1 ms after its predecessor and would be lost too; a steady
  // stream could then silence its key for good.
  for (std::uint64_t offset : {0, 30'000, 59'999, 60'000}) {
    store.emit(event_at(T + offset, "snapshot-published"));
  }
  const auto kept = store.recent(10);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].timestamp_millis, T + 60'000);
  EXPECT_EQ(kept[1].timestamp_millis, T);
}

TEST(DiagnosticsStore, ClockSteppedBackCountsAsNoTimeAtAll) {
  DiagnosticsStore store;
  store.emit(event_at(T, "tick-completed"));
  // The step back is longer than the 60'000 ms window, and a plain unsigned subtraction would wrap
  // to a huge age. Either reading would let the event through; counting the age as zero suppresses
  // it.
  store.emit(event_at(T - 500'000, "tick-completed"));
  EXPECT_EQ(store.recent(10).size(), 1u);
  // The suppressed event must not pull the remembered time back to T - 500'000, or the window
  // would end early.
  EXPECT_EQ(store.coalescing_state().begin()->second.last_millis, T);
}

TEST(DiagnosticsStore, KeyPartsDecideWhatCoalesces) {
  // All these events share one timestamp, so only a difference in the key can let a second one
  // through.
  const auto failure = [](std::string_view error, std::string_view attempt) {
    return DiagnosticsEvent::builder(DiagnosticsLevel::Warn, DiagnosticsSubsystem::AdapterDocker,
                                     "adapter-refresh-failed", "Docker refresh failed.")
        .adapter("docker")
        .field("error", error)
        .field("attempt", attempt)
        .timestamp_millis(T)
        .build();
  };
  DiagnosticsStore store;
  store.emit(failure("refused", "1"));
  store.emit(failure("timed out", "1"));  // "error" is a key field: a different key
  store.emit(failure("refused", "2"));    // "attempt" is not: coalesced
  auto error_level = failure("refused", "1");
  error_level.level = DiagnosticsLevel::Error;
  store.emit(error_level);  // the level is part of the key
  auto other_adapter = failure("refused", "1");
  other_adapter.adapter = "chromium";
  store.emit(other_adapter);
  // Five emits, of which only the one with a changed "attempt" is coalesced, leave four.
  EXPECT_EQ(store.recent(10).size(), 4u);
}

TEST(CoalescingKey, TextAndWindows) {
  auto e = DiagnosticsEvent::builder(DiagnosticsLevel::Warn, DiagnosticsSubsystem::AdapterDocker,
                                     "adapter-refresh-failed", "m")
               .adapter("docker")
               .capability("docker-api")
               .entity_id("process:1")
               .field("path", "/a")
               .field("attempt", "3")
               .field("error", "boom")
               .field("marker_key", "m1")
               .field("error", "again")
               .field("capability", "c")
               .field("incident_key", "i")
               .field("adapter", "x")
               .build();
  const auto key = diagnostics_coalescing_key(e);
  ASSERT_TRUE(key);
  // Level, subsystem and type come first, then adapter, capability and entity, then the key fields
  // in the order they were added. A repeated "error" appears twice, fields named like the fixed
  // parts are still appended, and "attempt" is left out.
  EXPECT_EQ(key->key,
            "Warn|AdapterDocker|adapter-refresh-failed|adapter=docker|capability=docker-api|"
            "entity=process:1|path=/a|error=boom|marker_key=m1|error=again|capability=c|"
            "incident_key=i|adapter=x");
  EXPECT_EQ(key->window_millis, 900'000u);

  const auto bare = diagnostics_coalescing_key(event_at(T, "tick-started"));
  ASSERT_TRUE(bare);
  // Parts that are not set are omitted altogether, not written with an empty value.
  EXPECT_EQ(bare->key, "Info|Engine|tick-started");

  const std::pair<std::string_view, std::uint64_t> windows[] = {
      {"tick-started", 60000},
      {"tick-completed", 60000},
      {"gpu-sample-read", 60000},
      {"snapshot-published", 60000},
      {"mcp-helper-lifecycle", 60000},
      {"tick-over-budget", 300000},
      {"mcp-helper-reaped", 300000},
      {"history-store-busy", 300000},
      {"history-write-backpressure", 300000},
      {"history-deferred-write-backpressure", 300000},
      {"adapter-refresh-failed", 900000},
      {"history-maintenance-failed", 900000},
      {"history-maintenance-over-budget", 900000},
      {"host-incident-snapshot", 3600000},
      {"system-previous-shutdown-cause", 43200000},
  };
  for (const auto& [type, window] : windows) {
    EXPECT_EQ(coalescing_window_millis(type), window) << type;
  }
  // Types match exactly: a different case, a trailing space, an unlisted type and an empty one all
  // yield no key, so such events are not coalesced.
  for (std::string_view type : {"Tick-Started", "tick-started ", "adapter-refresh-succeeded", ""}) {
    EXPECT_FALSE(diagnostics_coalescing_key(event_at(T, type))) << type;
  }
}

TEST(DiagnosticsStore, QuietKeysArePrunedByAnyCoalescedEvent) {
  DiagnosticsStore store;
  store.emit(event_at(T, "tick-started"));  // window 60 s: pruned once 240 s old
  // One millisecond short of four windows (4 x 60'000), so the older key is still there beside the
  // new one.
  store.emit(event_at(T + 239'999, "gpu-sample-read"));
  EXPECT_EQ(store.coalescing_state().size(), 2u);
  store.emit(event_at(T + 240'000, "unit-test-event"));  // no key: neither prunes nor looks up
  EXPECT_EQ(store.coalescing_state().size(), 2u);
  // At exactly 240'000 ms the tick key goes, although the event that triggers the pruning has a
  // different key.
  store.emit(event_at(T + 240'000, "history-store-busy"));
  const auto state = store.coalescing_state();
  // One key left and one arrived, so the size alone would not reveal the pruning; the checks below
  // do.
  EXPECT_EQ(state.size(), 2u);
  EXPECT_FALSE(state.contains("Info|Engine|tick-started"));
  EXPECT_EQ(state.at("Info|Engine|history-store-busy"), (CoalescingEntry{T + 240'000, 300'000}));
}

TEST(PersistenceRule, DecisionTable) {
  // Warn and Error persist whatever the type, Debug and Trace do not even for a listed type, and
  // Info depends on an exact, case-sensitive match with the list. Having a coalescing window is no
  // ticket to persistence: an Info "adapter-refresh-failed" stays out.
  const struct {
    DiagnosticsLevel level;
    std::string_view type;
    bool persisted;
  } cases[] = {
      {DiagnosticsLevel::Info, "engine-initialized", true},
      {DiagnosticsLevel::Info, "tick-started", false},
      {DiagnosticsLevel::Warn, "tick-started", true},
      {DiagnosticsLevel::Error, "anything-at-all", true},
      {DiagnosticsLevel::Debug, "engine-initialized", false},
      {DiagnosticsLevel::Trace, "mcp-server-started", false},
      {DiagnosticsLevel::Info, "Engine-Initialized", false},
      {DiagnosticsLevel::Info, "mcp-server-started", true},
      {DiagnosticsLevel::Info, "session-log-notification-permission-failure", true},
      {DiagnosticsLevel::Info, "notification-permission-request-failed", true},
      {DiagnosticsLevel::Info, "system-previous-shutdown-cause", true},
      {DiagnosticsLevel::Info, "history-pruned", true},
      {DiagnosticsLevel::Info, "adapter-refresh-failed", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_persist_event(event_at(T, c.type, c.level)), c.persisted) << c.type;
  }
  // All thirty info types.
  const char* info_types[] = {"history-pruned",
                              "process-action",
                              "runtime-heartbeat",
                              "engine-initialized",
                              "mcp-server-started",
                              "system-wake-marker",
                              "system-sleep-marker",
                              "system-power-marker",
                              "mcp-helper-lifecycle",
                              "session-log-tcc-churn",
                              "boot-session-observed",
                              "session-log-metal-error",
                              "capability-state-changed",
                              "telemetry-config-updated",
                              "session-log-cursor-noise",
                              "session-log-window-noise",
                              "session-log-analysis-failed",
                              "telemetry-verification-failed",
                              "notification-permission-ready",
                              "notification-settings-disabled",
                              "notification-permission-denied",
                              "session-log-notification-churn",
                              "system-previous-shutdown-cause",
                              "notification-permission-unknown",
                              "telemetry-verification-succeeded",
                              "notification-permission-requested",
                              "session-log-view-bridge-cancelled",
                              "notification-permission-request-failed",
                              "session-log-invalid-display-identifier",
                              "session-log-notification-permission-failure"};
  // Adding or removing a lone entry stops the build, so the list and its stated count change
  // together.
  static_assert(std::size(info_types) == 30);
  // event_at defaults to Info, the level at which the type decides.
  for (const char* type : info_types) EXPECT_TRUE(should_persist_event(event_at(T, type))) << type;
}

TEST(DiagnosticsStore, EmitNeverFailsTheCaller) {
  struct ThrowingSink : DiagnosticsSink {
    void on_emit(const DiagnosticsEvent&, EmitOutcome) override { throw std::runtime_error("x"); }
  };
  DiagnosticsStore store;
  store.set_sink(std::make_shared<ThrowingSink>());
  EXPECT_NO_THROW(store.emit(event_at(T)));
  store.set_sink(nullptr);
  // A null sink detaches the old one, and emitting goes on without it. The count of two below also
  // shows that the first event was kept although its sink threw.
  store.emit(event_at(T + 1));
  EXPECT_EQ(store.recent(5).size(), 2u);
}

TEST(DiagnosticsStore, WithoutLogFileNothingIsPending) {
  DiagnosticsStore store;
  // A warning qualifies for persistence, so a pending count of zero comes from having no log file,
  // not from the rule turning the event away.
  store.emit(warn_at(T));
  EXPECT_EQ(store.pending_writes(), 0u);
  EXPECT_FALSE(store.has_log_file());
  EXPECT_FALSE(store.log_writer_stopped());
  DiagnosticsStore copy = store;  // copies share one state
  // Emitted through the copy but counted through the original, which therefore holds two events.
  copy.emit(warn_at(T + 1));
  EXPECT_EQ(store.recent(5).size(), 2u);
}

}  // namespace
}  // namespace halvern_diagnostics
