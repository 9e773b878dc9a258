// The export over real stores: a history database and a diagnostics log in temporary
// folders, reached through a small adapter with the data source's contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "export_fixture.h"
#include "halvern/diagnostics/store.h"
#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/export.h"
#include "halvern/model/json_value.h"
#include "halvern/persistence/history_store.h"
#include "halvern/platform/testing/temp_tree.h"

namespace {

using halvern_mcp::DataResult;
using halvern_mcp::ExportPrivacyTier;
using namespace halvern_mcp::reports::exports;

class StoreDataSource final : public halvern_mcp::HalvernMcpDataSource {
 public:
  StoreDataSource(halvern_persistence::HistoryStore history, halvern_diagnostics::DiagnosticsStore diagnostics,
                  halvern_model::SystemSnapshot latest)
      : history_(std::move(history)), diagnostics_(std::move(diagnostics)), latest_(std::move(latest)) {}

  DataResult<halvern_model::SystemSnapshot> latest_snapshot() const override { return latest_; }
  DataResult<std::optional<halvern_model::SystemSnapshot>> latest_snapshot_if_newer(std::uint64_t last) const override {
    if (latest_.sequence > last) return std::optional(latest_);
    return std::optional<halvern_model::SystemSnapshot>();
  }
  DataResult<std::uint64_t> latest_sequence() const override { return latest_.sequence; }
  DataResult<halvern_model::RuntimeLagMetrics> latest_runtime_lag_metrics() const override { return {}; }
  DataResult<halvern_persistence::HistoryRangeSummary> history_range_summary(std::uint64_t start,
                                                                             std::uint64_t end) const override {
    std::lock_guard lock(mutex_);
    return history_.range_summary(start, end);
  }
  DataResult<std::vector<halvern_model::SystemSnapshot>> load_history_page(
      std::uint64_t start, std::uint64_t end, std::optional<std::uint64_t> before, std::uint32_t limit) const override {
    std::lock_guard lock(mutex_);
    std::optional<halvern_persistence::HistoryCursor> cursor;
    if (before) cursor = halvern_persistence::HistoryCursor::before_millis(*before);
    auto page = history_.load_range_page(start, end, cursor, limit);
    if (!page) return std::unexpected(page.error());
    std::reverse(page->snapshots.begin(), page->snapshots.end());  // the store gives oldest first
    return std::move(page->snapshots);
  }
  DataResult<halvern_diagnostics::DiagnosticsOverview> diagnostics_overview() const override {
    return diagnostics_.overview();
  }
  DataResult<std::vector<halvern_diagnostics::DiagnosticsEvent>> query_diagnostics(
      halvern_diagnostics::DiagnosticsQuery query) const override {
    return diagnostics_.query(query);
  }
  void record_diagnostics_event(halvern_diagnostics::DiagnosticsEvent event) const override {
    diagnostics_.emit(std::move(event));
  }
  void record_mcp_runtime_observation(std::uint64_t, std::size_t, std::uint64_t) const override {}

 private:
  mutable std::mutex mutex_;
  mutable halvern_persistence::HistoryStore history_;
  halvern_diagnostics::DiagnosticsStore diagnostics_;
  halvern_model::SystemSnapshot latest_;
};

TEST(ExportRealPeers, StoresExportedAtEveryTier) {
  halvern_platform::testing::TempTree tree;
  auto history = halvern_persistence::HistoryStore::open(tree.path() + "/history/history.db", 1);
  ASSERT_TRUE(history) << history.error();
  auto diagnostics = halvern_diagnostics::DiagnosticsStore::with_persistence(
      200, tree.path() + "/diagnostics/diagnostics.ndjson", 1000);
  ASSERT_TRUE(diagnostics) << diagnostics.error();

  const std::uint64_t now = halvern_model::testing::make_snapshot(1, 1).captured_at_millis;
  for (std::uint64_t i = 0; i < 3; ++i) history->store_immediately(export_fixture::planted_snapshot(now - 3000 + i * 1000));
  for (auto& event : export_fixture::planted_events(now - 500)) {
    event.id.clear();
    diagnostics->emit(std::move(event));
  }
  StoreDataSource source(std::move(*history), *diagnostics, export_fixture::planted_snapshot(now));

  ExportServices services;
  services.session_health = [](const auto&, const auto&, const auto&, const auto&, auto, auto)
      -> std::expected<std::vector<halvern_mcp::SessionHealthCheck>, std::string> { return export_fixture::planted_health(); };
  services.ai_runtime_report = [](const auto&, auto history)
      -> std::expected<halvern_mcp::reports::runtime::AiRuntimeReportData, std::string> {
    auto report = export_fixture::planted_ai_report();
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
    auto snapshot = source.latest_snapshot();
    ASSERT_TRUE(snapshot);
    auto payload = build_export_query_response(source, std::move(*snapshot), request, services);
    ASSERT_TRUE(payload) << payload.error();
    const auto& snapshots = (*payload)["history"]["snapshots"];
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0]["captured_at_millis"], now - 1000);  // newest first
    EXPECT_EQ((*payload)["history"]["summary"]["range_count"], 3u);
    EXPECT_EQ((*payload)["diagnostics"].size(), 3u);
    EXPECT_EQ((*payload)["aiRuntimeReport"]["summary"]["agent_count"], 2u);
    const std::string printed = halvern_model::print_json(*payload);
    for (const auto& plant : export_fixture::plants())
      EXPECT_EQ(printed.find(plant.marker) == std::string::npos, plant.hidden_at.contains(tier))
          << plant.marker << " at " << halvern_model::json_name(tier);
  }
}

}  // namespace
