// System-log markers: the timestamp form, the entry reader, the classifier's table, and
// the ingest over a scripted source (window, since, repeats, stops, bounded reads), with
// the newest recorded marker found behind any number of later events.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "halvern/core/system_log/system_log.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"

namespace halvern_core::system_log {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsStore;

// 2025-01-15 10:00:00 UTC.
constexpr std::uint64_t kBase = 1'736'935'200'000;

std::string stamp(std::uint64_t millis) {
  const auto seconds = static_cast<time_t>(millis / 1000);
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03u000+0000",
                utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                utc.tm_sec, static_cast<unsigned>(millis % 1000));
  return text;
}

UnifiedLogEntry entry(std::uint64_t millis, std::string message) {
  return {stamp(millis), std::move(message)};
}

TEST(SystemLogTimestamps, TheLoggedFormOnly) {
  const struct {
    std::string_view text;
    std::optional<std::uint64_t> millis;
  } cases[] = {
      {"2025-01-15 10:23:45.123456-0800", 1'736'965'425'123},
      {"2025-01-15 18:23:45.123456+0000", 1'736'965'425'123},
      {"2025-01-15 18:23:45.1+0000", 1'736'965'425'100},
      {"2025-01-15 18:23:45.123999999999+0000", 1'736'965'425'123},  // truncated, not rounded
      {"2025-01-16 00:53:45.000+0630", 1'736'965'425'000},
      {"2024-02-29 00:00:00.0+0000", 1'709'164'800'000},
      {"1970-01-01 00:00:00.000+0000", 0},
      {"1970-01-01 01:00:00.000+0100", 0},
      {"1970-01-01 00:59:59.999+0100", std::nullopt},  // before the epoch
      {"1969-12-31 23:59:59.999+0000", std::nullopt},
      {"2025-01-15 18:23:45+0000", std::nullopt},       // no fraction
      {"2025-01-15 18:23:45.+0000", std::nullopt},
      {"2025-01-15 18:23:45.123+00:00", std::nullopt},  // colon in the offset
      {"2025-01-15 18:23:45.123Z", std::nullopt},
      {"2025-01-15 18:23:45.123+0000 ", std::nullopt},  // trailing text
      {"2025-01-15T18:23:45.123+0000", std::nullopt},
      {"2025-1-15 18:23:45.123+0000", std::nullopt},
      {"2025-02-29 00:00:00.0+0000", std::nullopt},
      {"2025-01-15 24:00:00.0+0000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_log_timestamp_millis(c.text), c.millis) << c.text;
  }
}

TEST(SystemLogEntries, ReaderRules) {
  auto good = read_unified_log_entries(
      R"([{"eventMessage":"m","other":{"x":[1,2]},"timestamp":"t"},{"timestamp":null},{}])");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(*good, (std::vector<UnifiedLogEntry>{{"t", "m"}, {}, {}}));
  const struct {
    std::string_view text;
    std::string_view error_start;
  } bad[] = {
      {R"([{"timestamp":"a","timestamp":"b"}])", "duplicate field `timestamp`"},
      {R"([{"eventMessage":7}])", "invalid type: integer `7`"},
      {R"([["t","m"]])", "invalid type: sequence, expected struct UnifiedLogEntry"},
      {R"({"timestamp":"t"})", "invalid type: map, expected a sequence"},
      {"not json", "expected ident"},
  };
  for (const auto& c : bad) {
    auto read = read_unified_log_entries(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_TRUE(read.error().starts_with(c.error_start)) << c.text << ": " << read.error();
  }
}

TEST(SystemLogMarkers, ClassifierTable) {
  struct Case {
    std::string message;
    std::optional<std::string_view> type;  // none: no marker
    DiagnosticsLevel level = DiagnosticsLevel::Info;
    std::optional<std::string> key = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"Previous shutdown cause: 5", "system-previous-shutdown-cause", DiagnosticsLevel::Info,
       "previous-shutdown-cause:5"},
      {"  previous SHUTDOWN cause:  Reboot Via Kexec ", "system-previous-shutdown-cause",
       DiagnosticsLevel::Info, "previous-shutdown-cause:Reboot Via Kexec"},
      {"Previous shutdown cause:", "system-previous-shutdown-cause", DiagnosticsLevel::Info,
       "previous-shutdown-cause:unknown"},
      {"the previous shutdown cause: 3", std::nullopt},  // not at the start, and no phrase
      {"panic(cpu 0 caller 0xfffffe0): watchdog", "system-panic-marker", DiagnosticsLevel::Warn},
      {"userspace watchdog timeout: no successful checkins", "system-panic-marker",
       DiagnosticsLevel::Warn},
      {"DarkWake from Deep Idle", "system-wake-marker"},
      {"Wake reason: RTC", "system-wake-marker"},
      {"Entering Sleep state due to 'Idle Sleep'", "system-sleep-marker"},
      {"Thermal pressure level changed to nominal", "system-thermal-marker"},
      {"thermal pressure state: heavy", "system-thermal-marker", DiagnosticsLevel::Warn},
      {"Thermal pressure level = 0 reached", "system-thermal-marker"},
      {"current thermal pressure level=0", std::nullopt},
      {"Current Thermal Pressure Level = 0", std::nullopt},
      {"Polling for the states of screen: wake from", std::nullopt},
      {"reachability status changed; wake from", std::nullopt},
      {"Low Power Mode enabled", "system-power-marker"},
      // Linux phrases.
      {"PM: suspend entry (deep)", "system-sleep-marker"},
      {"PM: hibernation entry", "system-sleep-marker"},
      {"Entering sleep state 'suspend'...", "system-sleep-marker"},
      {"System returned from sleep state.", "system-wake-marker"},
      {"PM: suspend exit", "system-wake-marker"},
      {"ACPI: PM: Waking up from system sleep state S3", "system-wake-marker"},
      {"Kernel panic - not syncing: Fatal exception", "system-panic-marker", DiagnosticsLevel::Warn},
      {"watchdog: BUG: soft lockup - CPU#2 stuck for 23s!", "system-panic-marker",
       DiagnosticsLevel::Warn},
      {"Watchdog detected hard LOCKUP on cpu 3", "system-panic-marker", DiagnosticsLevel::Warn},
      {"Watchdog timeout (limit 3min)!", "system-panic-marker", DiagnosticsLevel::Warn},
      {"CPU0: Core temperature above threshold, cpu clock throttled", "system-thermal-marker",
       DiagnosticsLevel::Warn},
      {"thermal thermal_zone0: critical temperature reached, shutting down",
       "system-thermal-marker", DiagnosticsLevel::Warn},
      {"CPU0: Core temperature/speed normal", "system-thermal-marker"},
      {"Switched profile to 'power-saver'", "system-power-marker"},
      // A survived kill and a GPU reset are no markers.
      {"Killed /user.slice/app.scope due to memory pressure", std::nullopt},
      {"Out of memory: Killed process 4242 (chrome)", std::nullopt},
      {"amdgpu 0000:03:00.0: amdgpu: GPU reset succeeded", std::nullopt},
      // The first rule that matches decides.
      {"Wake from sleep after kernel panic - not syncing", "system-panic-marker",
       DiagnosticsLevel::Warn},
  };
  for (const auto& c : cases) {
    const auto marker = classify_system_marker(entry(kBase + 7, c.message));
    if (!c.type) {
      EXPECT_FALSE(marker) << c.message;
      continue;
    }
    ASSERT_TRUE(marker) << c.message;
    EXPECT_EQ(marker->event_type, *c.type) << c.message;
    EXPECT_EQ(marker->level, c.level) << c.message;
    EXPECT_EQ(marker->marker_key, c.key) << c.message;
    EXPECT_EQ(marker->detail, c.message);
    EXPECT_EQ(marker->timestamp_millis, kBase + 7);
  }

  const auto shutdown = classify_system_marker(entry(kBase, "Previous shutdown cause: 5"));
  ASSERT_TRUE(shutdown);
  EXPECT_EQ(shutdown->category, "shutdown");
  EXPECT_EQ(shutdown->message, "Observed a previous shutdown cause marker in the recent system log.");
  const auto wake = classify_system_marker(entry(kBase, "PM: suspend exit"));
  ASSERT_TRUE(wake);
  EXPECT_EQ(wake->category, "wake");
  EXPECT_EQ(wake->message, "Observed a recent system wake marker.");

  // Both parts and a readable time are needed.
  EXPECT_FALSE(classify_system_marker({std::nullopt, "PM: suspend exit"}));
  EXPECT_FALSE(classify_system_marker({stamp(kBase), std::nullopt}));
  EXPECT_FALSE(classify_system_marker({"yesterday", "PM: suspend exit"}));
}

// ---- Ingest ------------------------------------------------------------------------

// Hands out a fixed list of entries from the start time on (those without a readable
// time always), stepping a clock per entry, and notes where it was asked to start.
class ScriptedSource final : public SystemLogSource {
 public:
  std::vector<UnifiedLogEntry> entries;
  std::optional<std::string> error_after_entries;
  std::function<void(std::size_t)> before_entry;  // called with the entry's index
  halvern_platform::ManualClock* clock = nullptr;
  std::chrono::milliseconds step{0};
  std::vector<std::uint64_t> starts;
  std::size_t handed = 0;

  std::expected<void, std::string> read_entries(
      std::uint64_t start_millis, const std::function<bool(UnifiedLogEntry)>& on_entry) override {
    starts.push_back(start_millis);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto millis = parse_log_timestamp_millis(entries[i].timestamp.value_or(""));
      if (millis && *millis < start_millis) continue;
      if (before_entry) before_entry(i);
      if (clock) clock->advance(step);
      ++handed;
      if (!on_entry(entries[i])) return {};
    }
    if (error_after_entries) return std::unexpected(*error_after_entries);
    return {};
  }
};

struct Ingest : ::testing::Test {
  halvern_platform::ManualClock wall;
  halvern_time::ScopedClock use_wall{wall};
  DiagnosticsStore store;
  std::atomic<bool> running{true};
  std::atomic<std::uint64_t> generation{3};
  ScriptedSource source;

  Ingest() { wall.set_realtime(std::chrono::milliseconds(kBase + 3'600'000)); }

  IngestOutcome run(std::uint64_t since, const IngestLimits& limits = {}) {
    return ingest_recent_system_markers(store, running, generation, 3, since, source, limits);
  }
  std::vector<DiagnosticsEvent> recorded() {
    auto events = store.recent(1000);
    std::reverse(events.begin(), events.end());
    return events;
  }
  std::vector<std::uint64_t> recorded_times() {
    std::vector<std::uint64_t> times;
    for (const auto& e : recorded()) times.push_back(e.timestamp_millis);
    return times;
  }
};

TEST_F(Ingest, RecordsNewMarkersOnceInTimeOrder) {
  source.entries = {
      entry(kBase + 500, "PM: suspend exit"),
      entry(kBase + 100, "PM: suspend entry (deep)"),   // the since time itself
      entry(kBase + 300, "PM: suspend entry (deep)"),
      entry(kBase + 300, "PM: suspend entry (deep)"),   // a repeat: one event
      entry(kBase + 300, "Entering sleep state 'suspend'..."),
      entry(kBase + 300, "PM: suspend entry (deep)"),   // not next to its twin after the sort
      entry(kBase + 400, "PM: suspend entry (deep)"),   // the same message later: its own event
      entry(kBase + 450, "nothing to see"),
      {std::nullopt, "PM: suspend exit"},
      entry(kBase + 600, "Previous shutdown cause: reboot"),
  };
  const auto outcome = run(kBase + 100);
  EXPECT_EQ(outcome, (IngestOutcome{.entries_read = 10, .markers_recorded = 6}));
  EXPECT_EQ(source.starts, (std::vector<std::uint64_t>{kBase + 100}));

  const auto events = recorded();
  ASSERT_EQ(events.size(), 6u);
  std::vector<std::string> summary;
  for (const auto& e : events) {
    summary.push_back(std::to_string(e.timestamp_millis - kBase) + " " + e.event_type + " " +
                      e.fields.at(1).value);
  }
  EXPECT_EQ(summary, (std::vector<std::string>{
                         "300 system-sleep-marker PM: suspend entry (deep)",
                         "300 system-sleep-marker Entering sleep state 'suspend'...",
                         "300 system-sleep-marker PM: suspend entry (deep)",
                         "400 system-sleep-marker PM: suspend entry (deep)",
                         "500 system-wake-marker PM: suspend exit",
                         "600 system-previous-shutdown-cause Previous shutdown cause: reboot",
                     }));
  const auto& shutdown = events.back();
  EXPECT_EQ(shutdown.subsystem, halvern_diagnostics::DiagnosticsSubsystem::Engine);
  EXPECT_EQ(shutdown.level, DiagnosticsLevel::Info);
  EXPECT_EQ(shutdown.message, "Observed a previous shutdown cause marker in the recent system log.");
  ASSERT_EQ(shutdown.fields.size(), 3u);
  EXPECT_EQ(shutdown.fields[0].key, "category");
  EXPECT_EQ(shutdown.fields[0].value, "shutdown");
  EXPECT_EQ(shutdown.fields[1].key, "detail");
  EXPECT_EQ(shutdown.fields[2].key, "marker_key");
  EXPECT_EQ(shutdown.fields[2].value, "previous-shutdown-cause:reboot");
  EXPECT_EQ(events.front().fields.size(), 2u);  // no marker key

  // The read never reaches back more than twelve hours.
  wall.set_realtime(std::chrono::milliseconds(kBase + 43'200'000 + 450));
  EXPECT_EQ(run(kBase + 100).markers_recorded, 2u);
  EXPECT_EQ(source.starts.back(), kBase + 450);
}

TEST_F(Ingest, AStopOrANewGenerationRecordsNothingMore) {
  source.entries = {entry(kBase + 1, "PM: suspend entry"), entry(kBase + 2, "PM: suspend exit"),
                    entry(kBase + 3, "PM: suspend entry")};
  generation = 4;  // already replaced before the run
  EXPECT_TRUE(run(0).stopped);
  EXPECT_TRUE(source.starts.empty());

  generation = 3;
  source.before_entry = [&](std::size_t i) {
    if (i == 2) generation = 4;  // mid-read: the read ends, nothing is recorded
  };
  const auto mid_read = run(0);
  EXPECT_TRUE(mid_read.stopped);
  EXPECT_EQ(source.handed, 3u);
  EXPECT_EQ(mid_read.entries_read, 2u);
  EXPECT_TRUE(recorded().empty());

  // A stop between the read and the recording: nothing either.
  generation = 3;
  source.before_entry = nullptr;
  struct StopOnEmit : halvern_diagnostics::DiagnosticsSink {
    std::atomic<bool>* running;
    void on_emit(const DiagnosticsEvent&, halvern_diagnostics::EmitOutcome) override {
      *running = false;
    }
  };
  auto sink = std::make_shared<StopOnEmit>();
  sink->running = &running;
  store.set_sink(sink);
  const auto stopped_while_recording = run(0);
  EXPECT_TRUE(stopped_while_recording.stopped);
  EXPECT_EQ(stopped_while_recording.markers_recorded, 1u);
  EXPECT_EQ(recorded().size(), 1u);
}

TEST_F(Ingest, ABoundedReadRecordsTheOldestMarkersAndTheNextStartContinues) {
  halvern_platform::ManualClock steady;
  for (std::uint64_t i = 0; i < 10; ++i) {
    source.entries.push_back(entry(kBase + 1000 * i, i % 2 ? "PM: suspend exit" : "PM: suspend entry"));
  }
  // Entry 4 and 5 share a millisecond, so a cut after entry 4 leaves 5 unread.
  source.entries[5] = entry(kBase + 4000, "Entering sleep state 'suspend'...");

  // Cut by the entry limit after five entries: the markers of the last millisecond read
  // wait for the next start.
  const auto first = run(0, {.max_entries = 5, .clock = &steady});
  EXPECT_TRUE(first.cut_short);
  EXPECT_EQ(first.entries_read, 5u);
  EXPECT_EQ(recorded_times(), (std::vector<std::uint64_t>{kBase, kBase + 1000, kBase + 2000,
                                                          kBase + 3000}));

  // The next start begins after the newest recorded marker; the deadline (each entry
  // takes 7.5 s of the 30 s) cuts it after four entries.
  const auto since = last_persisted_system_marker_millis(store);
  ASSERT_EQ(since, kBase + 3000);
  source.clock = &steady;
  source.step = std::chrono::milliseconds(7500);
  const auto second = run(*since, {.clock = &steady});
  EXPECT_TRUE(second.cut_short);
  EXPECT_EQ(second.entries_read, 4u);
  EXPECT_EQ(recorded_times(), (std::vector<std::uint64_t>{kBase, kBase + 1000, kBase + 2000,
                                                          kBase + 3000, kBase + 4000,
                                                          kBase + 4000}));

  // A source that fails part way keeps what it handed, up to its last millisecond.
  source.clock = nullptr;
  source.error_after_entries = "journal read: Bad message";
  const auto third = run(*last_persisted_system_marker_millis(store));
  EXPECT_EQ(third.source_error, "journal read: Bad message");
  EXPECT_EQ(third.markers_recorded, 3u);  // 6000 .. 8000; 9000 waits
  EXPECT_EQ(recorded_times().back(), kBase + 8000);
}

TEST(SystemLogProgress, TheNewestMarkerIsFoundBehindManyLaterEvents) {
  halvern_platform::testing::TempTree dir;
  const auto path = dir.at("Halvern/diagnostics.ndjson");
  {
    auto store = DiagnosticsStore::with_persistence(50, path, 10000);
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(last_persisted_system_marker_millis(*store), std::nullopt);
    store->emit(DiagnosticsEvent::builder(DiagnosticsLevel::Info,
                                          halvern_diagnostics::DiagnosticsSubsystem::Engine,
                                          "system-wake-marker", "Observed a recent system wake marker.")
                    .timestamp_millis(kBase)
                    .build());
    store->emit(DiagnosticsEvent::builder(DiagnosticsLevel::Info,
                                          halvern_diagnostics::DiagnosticsSubsystem::Engine,
                                          "system-sleep-marker", "Observed a recent system sleep marker.")
                    .timestamp_millis(kBase - 5000)
                    .build());
    for (std::uint64_t i = 0; i < 300; ++i) {
      store->emit(DiagnosticsEvent::builder(DiagnosticsLevel::Warn,
                                            halvern_diagnostics::DiagnosticsSubsystem::Engine,
                                            "unit-test-warning", "later")
                      .timestamp_millis(kBase + 1 + i)
                      .field("n", i)
                      .build());
    }
    EXPECT_EQ(last_persisted_system_marker_millis(*store), kBase);
    EXPECT_EQ(system_log_since_millis(*store), kBase);
  }
  // A later start, from the file alone.
  auto reopened = DiagnosticsStore::with_persistence(50, path, 10000);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(last_persisted_system_marker_millis(*reopened), kBase);
}

TEST(SystemLogProgress, WithoutAMarkerTheReadStartsTwelveHoursBack) {
  halvern_platform::ManualClock wall;
  halvern_time::ScopedClock use_wall(wall);
  DiagnosticsStore store;
  const struct {
    std::uint64_t now, since;
  } cases[] = {{5'000'000, 0}, {43'200'000, 0}, {kBase, kBase - 43'200'000}};
  for (const auto& c : cases) {
    wall.set_realtime(std::chrono::milliseconds(c.now));
    EXPECT_EQ(system_log_since_millis(store), c.since) << c.now;
  }
}

}  // namespace
}  // namespace halvern_core::system_log
