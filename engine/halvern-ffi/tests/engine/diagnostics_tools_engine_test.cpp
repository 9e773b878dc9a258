// The diagnostics tools over a real engine whose diagnostics log holds an event that
// the ring has already let go: only the reads that merge the log file find it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ffi/monitor_engine.h"
#include "halvern/ffi/testing/monitor_engine_probe.h"
#include "halvern/mcp/server/server.h"
#include "halvern/model/json_parse.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"
#include "tool_outcomes.h"

namespace halvern_ffi {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_mcp::testing::structured_result;
using halvern_mcp::testing::tool_error_text;
using halvern_model::Json;
using testing::MonitorEngineProbe;

// The flood events carry another type, so an answer that names this one must have read the log
// file.
constexpr const char* kPlantedType = "planted-persisted-warning";
// More than the engine's ring holds, so the planted event survives only in the log.
constexpr int kFloodEvents = 2100;

// SetUp runs in a fixed order: engine, latest snapshot, planted warning, flood, then the server
// over the same data source that recorded the events. The tests call the tools on that server
// directly and check the JSON they get back.
class DiagnosticsToolsEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    halvern_core::engine::EngineOptions options;  // idle worker bodies: only what the test plants
    // Only the two home variables resolve, both to the temporary tree; any other name reads as
    // unset, so the settings of the machine running the test do not leak in. The path is captured
    // by value, so the function does not refer back to the fixture.
    options.environment = [home = tree_.path()](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME" || name == "XDG_DATA_HOME") return home;
      return std::nullopt;
    };
    auto created = MonitorEngine::create(std::move(options));
    // A fatal failure in SetUp makes gtest skip the test body, so the missing engine is never
    // used.
    ASSERT_TRUE(created) << created.error();
    engine_ = std::move(*created);

    // Later than anything the engine stamps itself, so the planted event is the newest.
    now_ = halvern_time::now_millis() + 3'600'000;
    // Only the latest snapshot is published here. Nothing is written to the history store, and the
    // bundle's caveat below depends on that.
    MonitorEngineProbe::hold_engine(*engine_, [&](halvern_core::engine::Engine& engine) {
      auto snapshot = halvern_model::testing::make_snapshot(3, 1);
      snapshot.captured_at_millis = now_;
      snapshot.sequence = 1;
      auto state = engine.state()->lock();
      state->latest_snapshot = std::make_shared<const halvern_model::SystemSnapshot>(std::move(snapshot));
      state->sequence = 1;
    });

    const auto source = engine_->make_data_source();
    auto planted = DiagnosticsEvent::builder(DiagnosticsLevel::Warn, DiagnosticsSubsystem::Collector, kPlantedType,
                                             "a warning only the log file still holds")
                       .build();
    // The builder's timestamp is replaced so that order by time differs from order of recording:
    // this event is recorded first, yet at now_ - 1000 it is 599 seconds newer than the flood at
    // now_ - 600,000.
    planted.timestamp_millis = now_ - 1000;
    source->record_diagnostics_event(std::move(planted));
    // The flood must follow the planted event, because the ring drops its oldest entries. With
    // 2000 places, 2100 later events push the warning out with 100 to spare.
    for (int i = 0; i < kFloodEvents; ++i) {
      auto flood = DiagnosticsEvent::builder(DiagnosticsLevel::Debug, DiagnosticsSubsystem::Ui, "flood-tick",
                                             "not kept in the log")
                       .build();
      flood.timestamp_millis = now_ - 600'000;
      source->record_diagnostics_event(std::move(flood));
    }
    server_.emplace(source);
  }

  // For tools that answer with a JSON array as plain text instead of structured content. ASSERT
  // cannot be used in a function that returns a value, so a failed call yields a null Json; its
  // size is 0, and the callers' size assertions then stop the test before indexing.
  static Json text_array(const halvern_mcp::ToolCallOutcome& outcome) {
    EXPECT_TRUE(outcome.has_value());
    if (!outcome) return Json();
    EXPECT_FALSE(outcome->is_error) << outcome->text;
    EXPECT_FALSE(outcome->has_structured_content());
    auto value = halvern_model::parse_json_limited(outcome->text);
    EXPECT_TRUE(value && value->is_array()) << outcome->text;
    return value ? *value : Json();
  }
  // The summary must hold a groups array. A group without an event_type compares as an empty
  // string and so does not match, rather than throwing.
  static bool has_group(const Json& summary, const std::string& event_type) {
    for (const auto& group : summary["groups"])
      if (group.value("event_type", std::string()) == event_type) return true;
    return false;
  }

  // Members are destroyed in reverse order, so the server goes first, then the fixture's hold on
  // the engine, and the temporary folder last.
  halvern_platform::testing::TempTree tree_;
  std::shared_ptr<MonitorEngine> engine_;
  std::optional<halvern_mcp::HalvernMcpServer> server_;
  std::uint64_t now_ = 0;
};

TEST_F(DiagnosticsToolsEngine, PersistedEventsReachOnlyTheReadsThatMergeTheLog) {
  // The newest event of the ring alone, then of the ring and the log together.
  auto ring = text_array(server_->tool_query_diagnostics(Json::object()));
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_NE(ring[0]["event_type"], kPlantedType);
  auto merged = text_array(server_->tool_query_diagnostics({{"include_persisted", true}}));
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0]["event_type"], kPlantedType);
  EXPECT_EQ(merged[0]["timestamp_millis"], now_ - 1000);

  // The summary merges the log unless told not to.
  const Json search = {{"search", "only the log file"}};
  // The search text occurs in the planted message but not in the flood's "not kept in the log", so
  // the count is exactly 1 with the log and 0 without it.
  auto summary = structured_result(server_->tool_diagnostics_summary(search));
  EXPECT_EQ(summary["include_persisted"], true);
  EXPECT_EQ(summary["event_count"], 1u);
  EXPECT_TRUE(has_group(summary, kPlantedType));
  Json ring_only = search;
  ring_only["include_persisted"] = false;
  summary = structured_result(server_->tool_diagnostics_summary(ring_only));
  EXPECT_EQ(summary["event_count"], 0u);
  EXPECT_FALSE(has_group(summary, kPlantedType));

  const auto overview = structured_result(server_->tool_diagnostics_overview());
  EXPECT_GE(overview["persisted_events"].get<std::uint64_t>(), 1u);
  // The fixture records 2101 events, so the ring is full and its size is its capacity.
  EXPECT_EQ(overview["current_size"], 2000u);

  // The bundle's events include the persisted ones; the store is open and empty.
  const auto bundle = structured_result(server_->tool_investigation_bundle({{"diagnostics_limit", 3}}));
  ASSERT_FALSE(bundle["diagnostics"].empty());
  // Index 0 is the newest event, so the planted one must lead even with a limit of 3.
  EXPECT_EQ(bundle["diagnostics"][0]["event_type"], kPlantedType);
  EXPECT_EQ(bundle["caveats"],
            Json::array({"No persisted snapshots were available inside the investigation window."}));
}

TEST_F(DiagnosticsToolsEngine, ManifestAndExportReadTheRealEngine) {
  const auto manifest = structured_result(server_->tool_support_bundle_manifest(Json::object()));
  ASSERT_EQ(manifest["sections"].size(), 5u);
  EXPECT_GT(manifest["total_estimated_bytes"].get<std::uint64_t>(), 0u);

  const auto payload = structured_result(server_->tool_export_query(
      {{"include_diagnostics", true}, {"include_session_health", true}, {"diagnostics_limit", 5}}));
  // The request does not ask for persisted events, yet the planted one comes first: the export
  // merges the log by itself.
  ASSERT_FALSE(payload["diagnostics"].empty());
  EXPECT_EQ(payload["diagnostics"][0]["event_type"], kPlantedType);
  EXPECT_EQ(payload["sessionHealth"].size(), 7u);
}

}  // namespace
}  // namespace halvern_ffi
