// Queries, export, clearing and the overview, over the ring and the log file.
#include <gtest/gtest.h>

#include <algorithm>

#include "halvern/diagnostics/diagnostics.h"
#include "support/fixtures.h"

namespace halvern_diagnostics {
namespace {

using testing::event_at;
using testing::log_line;
using testing::logged;
using testing::warn_at;

std::vector<std::string> ids(const std::vector<DiagnosticsEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.id);
  return out;
}

TEST(DiagnosticsQueries, LimitsAndRecent) {
  DiagnosticsStore store;
  EXPECT_TRUE(store.query({}).empty());
  EXPECT_EQ(store.query_json({}), "[]");
  EXPECT_EQ(store.export_json(10), "[]");
  EXPECT_TRUE(store.recent(0).empty());

  for (int i = 1; i <= 5; ++i) store.emit(event_at(100 * i));
  EXPECT_EQ(ids(store.query({.limit = 0})), std::vector<std::string>{"diag-5"});
  EXPECT_EQ(ids(store.recent(0)), std::vector<std::string>{"diag-5"});
  EXPECT_EQ(ids(store.recent(3)), (std::vector<std::string>{"diag-5", "diag-4", "diag-3"}));
  EXPECT_EQ(store.recent(99).size(), 5u);
  EXPECT_EQ(store.query_json({.limit = 2}), indented_json(store.recent(2)));
  EXPECT_EQ(store.export_json(2), indented_json(store.recent(2)));
}

TEST(DiagnosticsQueries, Filters) {
  DiagnosticsStore store;
  store.emit(event_at(100, "a", DiagnosticsLevel::Trace));
  store.emit(event_at(200, "b", DiagnosticsLevel::Info, DiagnosticsSubsystem::Gpu));
  store.emit(event_at(300, "c", DiagnosticsLevel::Warn, DiagnosticsSubsystem::Gpu));
  store.emit(event_at(400, "d", DiagnosticsLevel::Error));

  const auto types = [&](const DiagnosticsQuery& q) {
    std::string out;
    for (const auto& e : store.query(q)) out += e.event_type;
    return out;
  };
  EXPECT_EQ(types({.limit = 10}), "dcba");
  EXPECT_EQ(types({.limit = 10, .minimum_level = DiagnosticsLevel::Warn}), "dc");
  EXPECT_EQ(types({.limit = 10, .subsystem = DiagnosticsSubsystem::Gpu}), "cb");
  EXPECT_EQ(types({.limit = 10, .since_millis = 300}), "dc");  // at or after
  EXPECT_EQ(types({.limit = 10,
                   .minimum_level = DiagnosticsLevel::Info,
                   .subsystem = DiagnosticsSubsystem::Engine}),
            "d");
}

TEST(DiagnosticsQueries, SearchRules) {
  DiagnosticsStore store;
  store.emit(DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::AdapterDocker,
                                       "adapter-refresh-started", "Refreshing containers.")
                 .adapter("docker")
                 .field("socket_path", "/run/x.sock")
                 .timestamp_millis(100)
                 .build());
  store.emit(DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Ui,
                                       "window-opened", "Fenêtre ouverte: été.")
                 .entity_id("process:/usr/bin/été")
                 .timestamp_millis(200)
                 .build());

  const auto count = [&](std::optional<std::string> search) {
    return store.query({.limit = 10, .search = std::move(search)}).size();
  };
  EXPECT_EQ(count("   \t\n"), 2u);                   // blank: no search at all
  EXPECT_EQ(count("\u3000\u00A0DOCKER\u2003"), 1u);  // trimmed of Unicode white space
  EXPECT_EQ(count("SOCKET_PATH"), 1u);               // field keys are searched
  EXPECT_EQ(count("run/X.SOCK"), 1u);                // and values
  EXPECT_EQ(count("containers. docker"), 1u);        // parts joined by single spaces
  EXPECT_EQ(count("été"), 1u);
  EXPECT_EQ(count("ÉTÉ"), 0u);  // only ASCII letters are folded
  EXPECT_EQ(count("FENÊTRE"), 0u);
  EXPECT_EQ(count("FENê"), 1u);
  EXPECT_EQ(count("nothing-like-this"), 0u);

  EXPECT_EQ(prepare_search_text(std::string(" Ab\u00C9 ")), std::string("ab\u00C9"));
  EXPECT_EQ(prepare_search_text(std::string(" \u2028 ")), std::nullopt);
  EXPECT_EQ(prepare_search_text(std::nullopt), std::nullopt);
}

TEST(DiagnosticsQueries, EqualTimesKeepAcceptanceOrderInTheRing) {
  DiagnosticsStore store;
  for (int i = 0; i < 10; ++i) store.emit(event_at(i < 8 ? 50 + i : 500));
  // diag-9 and diag-10 share a time: accepted order without the file ...
  EXPECT_EQ(ids(store.query({.limit = 2})), (std::vector<std::string>{"diag-9", "diag-10"}));
}

TEST(DiagnosticsQueries, ClearWithoutLogFile) {
  DiagnosticsStore store(2);
  for (int i = 0; i < 5; ++i) store.emit(event_at(100 + i, "tick-started"));
  for (int i = 0; i < 5; ++i) store.emit(event_at(100 + i));
  EXPECT_GT(store.dropped_events(), 0u);
  ASSERT_TRUE(store.clear());
  EXPECT_TRUE(store.recent(10).empty());
  EXPECT_EQ(store.dropped_events(), 0u);
  EXPECT_TRUE(store.coalescing_state().empty());
  store.emit(event_at(100, "tick-started"));  // the old key is gone with the rest
  EXPECT_EQ(store.recent(1).front().id, "diag-1");
  EXPECT_EQ(store.pending_writes(), 0u);
}

TEST(DiagnosticsOverview, EmptyStore) {
  const auto o = DiagnosticsStore(7).overview();
  EXPECT_EQ(o, (DiagnosticsOverview{.ring_capacity = 7}));
  EXPECT_EQ(DiagnosticsStore(std::uint64_t{1} << 40).overview().ring_capacity, 4294967295u);
}

TEST(DiagnosticsOverview, StartFailuresBeforeTheLatestStartDoNotCount) {
  DiagnosticsStore store;
  const auto error_at = [](std::uint64_t millis, std::string_view type, std::string_view message) {
    return event_at(millis, type, DiagnosticsLevel::Error, DiagnosticsSubsystem::Engine, message);
  };
  store.emit(error_at(50, "history-write-failed", "Disk full."));
  store.emit(error_at(100, "mcp-server-start-failed", "Socket in use."));
  store.emit(event_at(200, "mcp-server-started"));
  store.emit(warn_at(250));
  store.emit(error_at(300, "mcp-server-start-failed", "Socket in use again."));
  store.emit(warn_at(350));
  store.emit(error_at(200, "mcp-server-start-failed", "At the start itself."));  // newest entry

  const auto o = store.overview();
  EXPECT_EQ(o.error_count, 2u);  // the one at 300 and the unrelated one at 50
  EXPECT_EQ(o.warn_count, 2u);
  EXPECT_EQ(o.last_error_millis, 300u);
  EXPECT_EQ(o.last_error_message, "Socket in use again.");
  EXPECT_EQ(o.last_event_millis, 200u);  // the newest entry, whatever its time
  EXPECT_EQ(o.current_size, 7u);
  EXPECT_EQ(o.persisted_path, std::nullopt);

  // Without a start event every start failure counts.
  DiagnosticsStore plain;
  plain.emit(error_at(100, "mcp-server-start-failed", "a"));
  plain.emit(error_at(300, "mcp-server-start-failed", "b"));
  EXPECT_EQ(plain.overview().error_count, 2u);
}

// ---- With the log file -------------------------------------------------------------

class PersistedQueries : public testing::TempDirTest {
 protected:
  void open(std::uint64_t capacity, const std::string& content) {
    std::filesystem::create_directories(path().parent_path());
    testing::write_file(path(), content);
    auto opened = DiagnosticsStore::with_persistence(capacity, path(), 10000);
    ASSERT_TRUE(opened) << opened.error();
    store_ = std::move(*opened);
  }
  void TearDown() override {
    if (store_) close_store(store_);
    TempDirTest::TearDown();
  }
  std::filesystem::path path() const { return root_ / "Halvern" / "diagnostics.ndjson"; }
  std::optional<DiagnosticsStore> store_;
};

TEST_F(PersistedQueries, MergeRemovesCopiesAndSortsTiesById) {
  std::string text;
  for (std::uint64_t n = 1; n <= 8; ++n) text += log_line(logged(n, 100 * n));
  open(3, text);               // the ring holds diag-6 .. diag-8, which are in the file as well
  store_->emit(warn_at(900));  // diag-9
  store_->emit(warn_at(900));  // diag-10, same time

  const auto merged = store_->query({.limit = 100, .include_persisted = true});
  EXPECT_EQ(ids(merged),
            (std::vector<std::string>{"diag-10", "diag-9", "diag-8", "diag-7", "diag-6", "diag-5",
                                      "diag-4", "diag-3", "diag-2", "diag-1"}));
  // Without the file: the ring only (diag-8 .. diag-10), ties in accepted order.
  EXPECT_EQ(ids(store_->query({.limit = 100})),
            (std::vector<std::string>{"diag-9", "diag-10", "diag-8"}));
}

TEST_F(PersistedQueries, FileContributesItsNewestFourTimesLimitDecodableLines) {
  // 60 marked events, then 40 unmarked ones and some lines that do not decode.
  std::string text;
  for (std::uint64_t n = 1; n <= 100; ++n) {
    auto e = logged(n, 1000 + n);
    e.message = n <= 60 ? "marked" : "plain";
    text += log_line(e);
    if (n > 90) text += "garbage\n";
  }
  open(1, text);
  const auto marked = [&](std::uint64_t limit) {
    return store_->query({.limit = limit, .search = "MARKED", .include_persisted = true});
  };
  EXPECT_TRUE(marked(10).empty());  // the 40 newest decodable lines hold no marked event
  const auto found = marked(11);    // 44 lines reach back to diag-57
  EXPECT_EQ(ids(found), (std::vector<std::string>{"diag-60", "diag-59", "diag-58", "diag-57"}));
  // The file's lines are not held to the persistence rule.
  EXPECT_EQ(store_->query({.limit = 5, .minimum_level = DiagnosticsLevel::Warn}).size(), 1u);
}

TEST_F(PersistedQueries, EventsOfTypesReadTheWholeFileAndTheRingOnce) {
  // Two markers, then 300 newer events of other types, one of which names a marker type
  // in its message only.
  std::string text = log_line(logged(1, 100, DiagnosticsLevel::Info, "system-wake-marker")) +
                     log_line(logged(2, 200, DiagnosticsLevel::Info, "system-sleep-marker"));
  for (std::uint64_t n = 3; n <= 302; ++n) {
    auto e = logged(n, 1000 + n);
    if (n == 150) e.message = "system-wake-marker";
    text += log_line(e);
  }
  text += "{\"event_type\":\"system-wake-marker\"\n";  // a line that does not decode
  open(2, text);
  store_->emit(event_at(5000, "system-wake-marker"));   // diag-303, also written to the file
  store_->emit(event_at(5000, "system-sleep-marker"));  // diag-304, same time
  store_->emit(warn_at(6000));

  const std::vector<std::string_view> markers{"system-wake-marker", "system-sleep-marker"};
  EXPECT_EQ(ids(store_->events_of_types(markers)),
            (std::vector<std::string>{"diag-304", "diag-303", "diag-2", "diag-1"}));
  // The newest 256 events of a plain query hold none of the old ones.
  const auto newest = store_->query({.limit = 256, .include_persisted = true});
  EXPECT_EQ(std::count_if(newest.begin(), newest.end(),
                          [](const auto& e) { return e.event_type.ends_with("-marker"); }),
            2);
  const std::vector<std::string_view> sleep_only{"system-sleep-marker"};
  EXPECT_EQ(ids(store_->events_of_types(sleep_only)),
            (std::vector<std::string>{"diag-304", "diag-2"}));
  EXPECT_TRUE(store_->events_of_types({}).empty());
}

TEST(DiagnosticsQueries, EventsOfTypesWithoutLogFile) {
  DiagnosticsStore store(3);
  store.emit(event_at(100, "a"));
  store.emit(event_at(300, "b"));
  store.emit(event_at(200, "a"));
  store.emit(event_at(400, "c"));
  const std::vector<std::string_view> types{"a", "b"};
  std::vector<std::uint64_t> times;
  for (const auto& e : store.events_of_types(types)) times.push_back(e.timestamp_millis);
  EXPECT_EQ(times, (std::vector<std::uint64_t>{300, 200}));  // the first one left the ring
}

TEST_F(PersistedQueries, OverviewReportsTheLog) {
  open(10, log_line(logged(1, 10)) + log_line(logged(2, 20)));
  store_->emit(warn_at(30));
  testing::flush_log(*store_);
  const auto o = store_->overview();
  EXPECT_EQ(o.persisted_events, 3u);
  EXPECT_EQ(o.persisted_path, path().string());
  EXPECT_EQ(o.persisted_bytes, std::filesystem::file_size(path()));
  EXPECT_EQ(o.persistence_error, std::nullopt);
  EXPECT_EQ(o.warn_count, 3u);
  EXPECT_EQ(store_->pending_writes(), 0u);
}

}  // namespace
}  // namespace halvern_diagnostics
