// The fake stands in for the engine in every report test, so its paging and query rules
// must match the store's.
#include "halvern/mcp/testing/fake_data_source.h"

#include <gtest/gtest.h>

namespace {

using halvern_mcp::testing::FakeDataSource;

// A snapshot with nothing but its time set, which is enough to recognise it after paging.
halvern_model::SystemSnapshot at(std::uint64_t millis) {
  halvern_model::SystemSnapshot s;
  s.captured_at_millis = millis;
  return s;
}

std::vector<std::uint64_t> times(const std::vector<halvern_model::SystemSnapshot>& page) {
  std::vector<std::uint64_t> out;
  for (const auto& s : page) out.push_back(s.captured_at_millis);
  return out;
}

// The history is stored out of order, so the fake has to sort it. With bounds 20 to 50 and a
// cursor of 50, the snapshot at 50 is excluded, and the limit of 2 leaves 40 and 30. The second
// page shows that 25 need not match a snapshot.
TEST(FakeDataSource, PagesNewestFirstWithinBoundsAndRecordsCalls) {
  FakeDataSource source;
  source.history = {at(10), at(40), at(20), at(30), at(50)};
  auto page = source.load_history_page(20, 50, 50, 2);
  ASSERT_TRUE(page);
  EXPECT_EQ(times(*page), (std::vector<std::uint64_t>{40, 30}));
  page = source.load_history_page(0, 25, std::nullopt, 10);
  ASSERT_TRUE(page);
  EXPECT_EQ(times(*page), (std::vector<std::uint64_t>{20, 10}));
  EXPECT_EQ(source.calls(),
            (std::vector<std::string>{"load_history_page(20,50,50,2)", "load_history_page(0,25,none,10)"}));
}

TEST(FakeDataSource, InjectedErrorsFailOnlyTheirOperation) {
  FakeDataSource source;
  source.snapshot.sequence = 3;
  source.errors["latest_sequence"] = "engine lock poisoned";
  EXPECT_EQ(source.latest_sequence().error(), "engine lock poisoned");
  ASSERT_TRUE(source.latest_snapshot_if_newer(2));
  EXPECT_TRUE(source.latest_snapshot_if_newer(2)->has_value());
  // The stored sequence is 3, so 2 yields a snapshot and 3 yields success without one. "Nothing
  // newer" is not an error.
  EXPECT_FALSE(source.latest_snapshot_if_newer(3)->has_value());
  source.errors["record_diagnostics_event"] = "engine lock poisoned";
  // Recording returns nothing to check, so the empty list is the sole sign that the injected error
  // took effect.
  source.record_diagnostics_event({});
  EXPECT_TRUE(source.recorded_events().empty());
}

TEST(FakeDataSource, QueriesFilterLikeTheStore) {
  using halvern_diagnostics::DiagnosticsLevel;
  FakeDataSource source;
  for (std::uint64_t t : {5, 15, 25}) {
    halvern_diagnostics::DiagnosticsEvent event;
    event.timestamp_millis = t;
    // One event passes: 5 lies before since_millis, 15 is below the info level, and 25 matches
    // although the search is in capitals.
    event.level = t == 15 ? DiagnosticsLevel::Debug : DiagnosticsLevel::Warn;
    event.message = fmt::format("history event {}", t);
    source.events.push_back(event);
  }
  auto found = source.query_diagnostics(
      {.limit = 64, .minimum_level = DiagnosticsLevel::Info, .search = "HISTORY", .since_millis = 10});
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].timestamp_millis, 25u);
  EXPECT_EQ(source.calls().back(),
            "query_diagnostics(limit=64,level=info,subsystem=none,search=HISTORY,since=10,persisted=false)");
}

}  // namespace
