// The export over a real engine: its history database and diagnostics log in temporary
// folders, read through the engine's own data source.
#include <gtest/gtest.h>

#include <memory>

#include "export_fixture.h"
#include "halvern/ffi/data_source.h"
#include "halvern/mcp/reports/export.h"
#include "halvern/model/json_value.h"
#include "halvern/platform/testing/temp_tree.h"

namespace {

using halvern_mcp::DataResult;
using halvern_mcp::ExportPrivacyTier;
using namespace halvern_mcp::reports::exports;

// Plants snapshots, events and two canned reports, then builds the same export once per privacy
// tier. Every planted marker must be missing from the printed payload exactly at the tiers meant
// to hide it, and present at the others.
TEST(ExportRealEngine, StoresExportedAtEveryTier) {
  halvern_platform::testing::TempTree tree;
  halvern_core::engine::EngineOptions options;
  options.environment = [home = tree.path()](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME" || name == "HOME") return home;
    return std::nullopt;
  };
  const auto engine = std::make_shared<halvern_ffi::EngineMutex>(std::move(options));
  const halvern_ffi::MonitorEngineDataSource source(engine);

  // The fixture's capture time serves as the present, not the clock, so the planted times and the
  // request window stay fixed relative to each other.
  const std::uint64_t now = halvern_model::testing::make_snapshot(1, 1).captured_at_millis;
  {
    // The braces release the engine, store and state locks before the data source, which works on
    // the same engine, is used.
    auto guard = engine->lock();
    ASSERT_TRUE(guard.has_value());
    auto& held = **guard;
    auto store = held.history_store()->lock();
    ASSERT_TRUE(store->has_value()) << "the engine opened no history store";
    // Stored at now - 3000, now - 2000 and now - 1000. The snapshot at now is only published as
    // the latest, so the history range counts 3, not 4.
    for (std::uint64_t i = 0; i < 3; ++i) (*store)->store_immediately(export_fixture::planted_snapshot(now - 3000 + i * 1000));
    auto state = held.state()->lock();
    state->latest_snapshot = std::make_shared<const halvern_model::SystemSnapshot>(export_fixture::planted_snapshot(now));
    state->sequence = 1;
  }
  for (auto& event : export_fixture::planted_events(now - 500)) {
    event.id.clear();
    source.record_diagnostics_event(std::move(event));
  }

  ExportServices services;
  services.session_health = [](const auto&, const auto&, const auto&, const auto&, auto, auto)
      -> std::expected<std::vector<halvern_mcp::SessionHealthCheck>, std::string> { return export_fixture::planted_health(); };
  services.ai_runtime_report = [](const auto&, auto history)
      -> std::expected<halvern_mcp::reports::runtime::AiRuntimeReportData, std::string> {
    auto report = export_fixture::planted_ai_report();
    // The count is overwritten with the number of history snapshots handed to the service, so the
    // payload shows how many reached it: 2 under the history limit, although 3 are stored.
    report.summary.agent_count = history.size();
    return report;
  };
  for (auto tier : {ExportPrivacyTier::Redacted, ExportPrivacyTier::OperatorMode, ExportPrivacyTier::Full}) {
    ExportQueryRequest request{.entity_ids = {},
                               .start_millis = now - 10'000,
                               .end_millis = now,
                               .diagnostics_limit = 50,
                               .history_limit = 2,
                               .privacy_tier = tier,
                               .include_snapshot = true,
                               .include_history = true,
                               .include_diagnostics = true,
                               .include_session_health = true,
                               .include_ai_runtime_report = true};
    // Fetched again for each tier, because the snapshot is moved into the export.
    auto snapshot = source.latest_snapshot();
    ASSERT_TRUE(snapshot);
    auto payload = build_export_query_response(source, std::move(*snapshot), request, services);
    ASSERT_TRUE(payload) << payload.error();
    const auto& snapshots = (*payload)["history"]["snapshots"];
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0]["captured_at_millis"], now - 1000);  // newest first
    // The limit cuts the listed snapshots to 2, but the summary still counts all 3 in the window.
    EXPECT_EQ((*payload)["history"]["summary"]["range_count"], 3u);
    // The engine adds events of its own (the store opened, history read); the three
    // planted ones are among them.
    std::size_t planted = 0;
    for (const auto& event : (*payload)["diagnostics"]) {
      const auto type = event.value("event_type", std::string());
      // Each comparison yields true or false, which adds 1 or 0; the engine's own events add
      // nothing.
      planted += type == "telemetry-export-failed" || type == "fetch-failed" || type == "frontmost-changed";
    }
    EXPECT_EQ(planted, 3u);
    EXPECT_EQ((*payload)["aiRuntimeReport"]["summary"]["agent_count"], 2u);
    // Searching the whole printed payload finds a marker in whichever section it turns up, not
    // just in the one where it was planted.
    const std::string printed = halvern_model::print_json(*payload);
    // The engine's diagnostics store masks a URL's password as it records the event, so
    // no tier holds that one.
    for (const auto& plant : export_fixture::plants())
      EXPECT_EQ(printed.find(plant.marker) == std::string::npos,
                plant.hidden_at.contains(tier) || plant.marker == "MKUSERINFO")
          << plant.marker << " at " << halvern_model::json_name(tier);
  }
}

}  // namespace
