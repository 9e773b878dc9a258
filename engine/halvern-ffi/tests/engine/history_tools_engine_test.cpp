// The history tools over a real history store, reached through the engine's data
// source as the MCP server reaches it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "halvern/ffi/data_source.h"
#include "halvern/mcp/server/server.h"
#include "halvern/platform/testing/temp_tree.h"
#include "tool_outcomes.h"

namespace halvern_ffi {
namespace {

using halvern_core::engine::EngineOptions;
using halvern_mcp::HalvernMcpServer;
using halvern_mcp::ToolCallOutcome;
using halvern_mcp::testing::structured_result;
using halvern_mcp::testing::tool_error_text;
using halvern_model::Json;
using halvern_model::SystemSnapshot;

// A fixed base makes every expected time exact: snapshot i lies at kFirst + i * 10,000, so the
// last of 250 is at kFirst + 2,490,000.
constexpr std::uint64_t kFirst = 1'700'000'000'000ull;
constexpr std::uint64_t kStep = 10'000;

// Each test fills the store through store() and then calls the tools on a server that shares the
// engine. The constructor only opens the engine, so the number of snapshots is each test's own
// choice.
class HistoryToolsEngine : public ::testing::Test {
 protected:
  HistoryToolsEngine() : engine_(make_engine(tree_)), server_(std::make_shared<MonitorEngineDataSource>(engine_)) {}

  // Static and given the tree as an argument, because it runs while the fixture is still being
  // constructed.
  static SharedEngineMutex make_engine(const halvern_platform::testing::TempTree& tree) {
    EngineOptions options;
    options.environment = [home = tree.path()](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_DATA_HOME" || name == "HOME") return home;
      return std::nullopt;
    };
    return std::make_shared<EngineMutex>(std::move(options));
  }

  // count snapshots 10 s apart from kFirst, and a published latest one at the newest.
  void store(std::size_t count) {
    // The engine guard is held to the end of the function, while the store lock is dropped before
    // the state lock is taken.
    auto guard = engine_->lock();
    ASSERT_TRUE(guard.has_value());
    {
      auto history = (*guard)->history_store()->lock();
      ASSERT_TRUE(history->has_value());
      for (std::size_t i = 0; i < count; ++i) {
        SystemSnapshot snapshot;
        snapshot.sequence = i + 1;
        snapshot.captured_at_millis = kFirst + i * kStep;
        (*history)->store_immediately(snapshot);
        // The writer's queue is bounded: let it drain as a tick would.
        if (i % 32 == 31) (void)(*history)->flush();
      }
      (void)(*history)->flush();
    }
    SystemSnapshot latest;
    // Numbered one past the newest stored snapshot but stamped with the same time: after store(30)
    // it has sequence 31 at kFirst + 290,000.
    latest.sequence = count + 1;
    // With a count of 0, count - 1 would wrap around as an unsigned number, so the time falls back
    // to kFirst.
    latest.captured_at_millis = kFirst + (count == 0 ? 0 : count - 1) * kStep;
    auto state = (*guard)->state()->lock();
    state->latest_snapshot = std::make_shared<const SystemSnapshot>(std::move(latest));
    state->sequence = count + 1;
  }

  // The order of these members matters: the engine is built from the tree and the server from the
  // engine, and destruction runs the other way.
  halvern_platform::testing::TempTree tree_;
  SharedEngineMutex engine_;
  HalvernMcpServer server_;
};

TEST_F(HistoryToolsEngine, PagesBackwardsThroughTheWholeRange) {
  store(250);
  const std::uint64_t end = kFirst + 249 * kStep;
  Json arguments = {{"start_millis", kFirst}, {"end_millis", end}, {"limit", 100}};
  std::vector<std::size_t> sizes;
  std::uint64_t expected_newest = end;
  // Three pages hold all 250 snapshots and the fourth is empty. The fixed bound also ends the test
  // if the cursor stops moving.
  for (int page = 0; page < 4; ++page) {
    const Json response = structured_result(server_.tool_history_page(arguments));
    sizes.push_back(response["returned"].get<std::size_t>());
    ASSERT_EQ(response["snapshots"].size(), sizes.back());
    if (sizes.back() == 0) {
      // Only the empty page has a null cursor. The third page, with 50 of the 100 asked for, still
      // gives one, so a short page is not the sign of the end.
      EXPECT_TRUE(response["next_before_millis_exclusive"].is_null());
      break;
    }
    EXPECT_EQ(response["snapshots"].front()["captured_at_millis"], expected_newest) << "newest first";
    const std::uint64_t oldest = response["snapshots"].back()["captured_at_millis"].get<std::uint64_t>();
    // The first page covers snapshots 249 down to 150, so its oldest is kFirst + 1,500,000 and the
    // cursor is one less. The next page must then start at snapshot 149, kFirst + 1,490,000.
    EXPECT_EQ(response["next_before_millis_exclusive"], oldest - 1);
    expected_newest = oldest - kStep;
    arguments["before_millis_exclusive"] = response["next_before_millis_exclusive"];
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50, 0}));

  // No time lies before 0, so this cursor gives an empty page, not an error.
  const Json before_zero = structured_result(
      server_.tool_history_page({{"start_millis", 0}, {"end_millis", end}, {"before_millis_exclusive", 0}}));
  EXPECT_EQ(before_zero["returned"], 0);
  // A missing required argument is a protocol error: the outcome holds no value and the error
  // carries the code. Tool errors, by contrast, are outcomes with is_error set.
  const auto missing_start = server_.tool_history_page({{"end_millis", end}});
  ASSERT_FALSE(missing_start.has_value());
  EXPECT_EQ(missing_start.error()["code"], halvern_mcp::kInvalidParams);
}

TEST_F(HistoryToolsEngine, PageSizeIsHeldBetweenOneAndFiveHundred) {
  // More than the cap of 500, so the largest page is cut by the limit and not by running out of
  // snapshots.
  store(600);
  const Json range = {{"start_millis", 0}, {"end_millis", kFirst + 600 * kStep}};
  Json absent = range;
  Json null_limit = range;
  null_limit["limit"] = nullptr;
  Json zero = range;
  zero["limit"] = 0;
  Json huge = range;
  huge["limit"] = 100'000;
  // Zero is raised to 1, 100,000 is lowered to 500, and a null limit counts as absent and takes
  // the default of 120.
  const std::pair<Json, std::size_t> cases[] = {{zero, 1}, {absent, 120}, {null_limit, 120}, {huge, 500}};
  for (const auto& [arguments, returned] : cases)
    EXPECT_EQ(structured_result(server_.tool_history_page(arguments))["returned"], returned) << arguments.dump();
}

TEST_F(HistoryToolsEngine, RebootReportDiffAndSummary) {
  store(30);
  const std::uint64_t newest = kFirst + 29 * kStep;
  // The reboot report swaps a reversed range, unlike the history summary further down, which takes
  // it as it stands and finds nothing.
  const Json reversed = structured_result(server_.tool_reboot_report({{"start_millis", newest}, {"end_millis", kFirst}}));
  EXPECT_EQ(reversed["range_start_millis"], kFirst);
  EXPECT_EQ(reversed["range_end_millis"], newest);
  const Json defaults = structured_result(server_.tool_reboot_report(Json::object()));
  EXPECT_EQ(defaults["range_end_millis"], newest);
  // The default window is 72 hours, 259,200,000 ms back from the newest snapshot. It is not
  // trimmed to the stored data, which spans only 290 seconds.
  EXPECT_EQ(defaults["range_start_millis"], newest - 72 * 3'600'000ull);
  EXPECT_EQ(tool_error_text(server_.tool_reboot_report({{"start_millis", 1}, {"end_millis", 2}})),
            "No persisted snapshots were available for that reboot report window.");

  EXPECT_EQ(tool_error_text(server_.tool_diff_snapshots({{"before_millis", kFirst - 1}, {"after_millis", newest}})),
            "No persisted snapshot found at or before " + std::to_string(kFirst - 1) + ".");
  // Each side takes the nearest stored snapshot at or before the time asked for: kFirst + 5 gives
  // kFirst and newest + 999 gives newest. A limit of 0 is accepted.
  const Json diff = structured_result(
      server_.tool_diff_snapshots({{"before_millis", kFirst + 5}, {"after_millis", newest + 999}, {"limit", 0}}));
  EXPECT_EQ(diff["before_snapshot_millis"], kFirst);
  EXPECT_EQ(diff["after_snapshot_millis"], newest);

  const Json summary = structured_result(server_.tool_history_summary({{"start_millis", kFirst}, {"end_millis", newest}}));
  // Both ends of the range are inclusive; leaving out either would give 29.
  EXPECT_EQ(summary["range_count"], 30);
  EXPECT_EQ(summary["oldest_millis"], kFirst);
  EXPECT_EQ(summary["newest_millis"], newest);
  const Json backwards = structured_result(server_.tool_history_summary({{"start_millis", newest}, {"end_millis", kFirst}}));
  EXPECT_EQ(backwards["range_count"], 0);
  EXPECT_TRUE(backwards["oldest_millis"].is_null());
  EXPECT_TRUE(backwards["newest_millis"].is_null());
  EXPECT_EQ(backwards["snapshot_count"], 30) << "the store-wide figures as usual";
}

TEST_F(HistoryToolsEngine, DataQualityAndStoreHealth) {
  store(250);
  // Neither 0 nor 1 shrinks the sample, and an expected interval of 0 is raised to 1.
  for (const int max_snapshots : {0, 1}) {
    const Json quality = structured_result(server_.tool_history_data_quality(
        {{"max_snapshots", max_snapshots}, {"expected_interval_millis", 0}}));
    EXPECT_EQ(quality["sampled_snapshots"], 250) << "the newest page of up to 256 is read whole";
    EXPECT_EQ(quality["expected_interval_millis"], 1);
  }
  const Json health = structured_result(server_.tool_history_store_health(Json::object()));
  EXPECT_EQ(health["range"]["range_count"], 250);
  EXPECT_EQ(health["data_quality"]["sampled_snapshots"], 250);
}

TEST(HistoryToolsWithoutStore, EveryHistoryReadSaysTheStoreIsNotOpen) {
  halvern_platform::testing::TempTree tree;
  // Written before the engine is made, because the store is opened during construction; the plain
  // file then stands where its folder would go.
  tree.write("Halvern", "a plain file where the folder should be");
  EngineOptions options;
  options.environment = [home = tree.path()](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME" || name == "HOME") return home;
    return std::nullopt;
  };
  auto engine = std::make_shared<EngineMutex>(std::move(options));
  {
    // A latest snapshot is published all the same, so the errors below come from the closed store
    // and not from an engine that has no data yet.
    SystemSnapshot latest;
    latest.sequence = 1;
    latest.captured_at_millis = kFirst;
    auto guard = engine->lock();
    auto state = (*guard)->state()->lock();
    state->latest_snapshot = std::make_shared<const SystemSnapshot>(std::move(latest));
    state->sequence = 1;
  }
  HalvernMcpServer server(std::make_shared<MonitorEngineDataSource>(engine));
  const std::string closed = "persisted history store is not open";
  // A success or a protocol error becomes a fixed text that cannot equal the expected one, so the
  // check fails with a readable message and does not open an empty outcome.
  const auto text = [](const ToolCallOutcome& outcome) {
    return outcome && outcome->is_error ? outcome->text : std::string("not a tool error");
  };
  EXPECT_EQ(text(server.tool_history_page({{"start_millis", 0}, {"end_millis", 1}})), closed);
  EXPECT_EQ(text(server.tool_history_summary({{"start_millis", 0}, {"end_millis", 1}})), closed);
  EXPECT_EQ(text(server.tool_history_store_health(Json::object())), closed);
  EXPECT_EQ(text(server.tool_history_data_quality(Json::object())), closed);
  EXPECT_EQ(text(server.tool_diff_snapshots({{"before_millis", 0}, {"after_millis", 1}})), closed);
}

}  // namespace
}  // namespace halvern_ffi
