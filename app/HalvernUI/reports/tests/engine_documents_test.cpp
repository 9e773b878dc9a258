// Every document the engine writes for the application decodes into its model: each
// report record filled every way (NaN, infinities, -0, denormals, integer bounds, long
// and escaped texts) goes through the engine's writer and then the application's
// decoder, which must take it. The engine writes its counts as unsigned 64-bit numbers
// that the application reads as signed ones, so the filler keeps them below 2^63, where
// every count of a real report lies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "halvern/mcp/reports/anomaly_explanations.h"
#include "halvern/mcp/reports/filter/entity_filter.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/persistence/persistence_scan.h"
#include "halvern/mcp/reports/process_action_documents.h"
#include "halvern/mcp/reports/process_facts_documents.h"
#include "halvern/mcp/reports/process_sampling_documents.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "record_fill.h"
#include "report_test_support.h"

namespace halvern_ui {
namespace {

using halvern_mcp::testing::Fill;
using halvern_mcp::testing::filled;

// The engine's record Engine, written, decodes as Model for every filling.
template <class Engine, class Model>
void expectEveryFillingDecodes(std::uint64_t seeds) {
  const auto check = [](const Engine& record, const std::string& how) {
    const std::string text = halvern_mcp::report_json_text(record);
    const auto model = decodeReportJsonWithCause<Model>(text);
    EXPECT_TRUE(model) << how << ": " << (model ? std::string() : model.error()) << "\n"
                       << text.substr(0, 4000);
  };
  constexpr bool kSignedCounts = true;
  check(filled<Engine>(1, Fill::AllSet, kSignedCounts), "all set");
  check(filled<Engine>(1, Fill::NoneSet, kSignedCounts), "none set");
  for (std::uint64_t seed = 0; seed < seeds; ++seed) {
    check(filled<Engine>(seed, Fill::Random, kSignedCounts), "seed " + std::to_string(seed));
  }
}

TEST(EngineDocuments, EveryReportTheEngineWritesDecodes) {
  namespace mcp = halvern_mcp;
  constexpr std::uint64_t kSeeds = 60;
  {
    SCOPED_TRACE("process tree");
    expectEveryFillingDecodes<mcp::ProcessTreeReport, EntityProcessTreeReportModel>(kSeeds);
  }
  {
    SCOPED_TRACE("anomaly explanations");
    expectEveryFillingDecodes<std::vector<mcp::AnomalyExplanation>, std::vector<AnomalyExplanationReport>>(kSeeds);
  }
  {
    SCOPED_TRACE("snapshot diff");
    expectEveryFillingDecodes<mcp::SnapshotDiffReport, SnapshotDiffReportModel>(kSeeds);
  }
  {
    SCOPED_TRACE("memory breakdown");
    expectEveryFillingDecodes<mcp::EntityMemoryBreakdown, EntityMemoryBreakdownReportModel>(kSeeds);
  }
  {
    SCOPED_TRACE("self memory attribution");
    expectEveryFillingDecodes<mcp::SelfRuntimeMemoryAttribution, SelfRuntimeMemoryAttributionReportModel>(kSeeds);
  }
  {
    SCOPED_TRACE("profile");
    expectEveryFillingDecodes<mcp::EntityProfileReport, EntityProfileReportModel>(kSeeds);
  }
  {
    SCOPED_TRACE("wakeup attribution");
    expectEveryFillingDecodes<mcp::WakeupAttributionReport, WakeupAttributionReportModel>(kSeeds);
  }
  {
    SCOPED_TRACE("process inspection");
    expectEveryFillingDecodes<mcp::ProcessInspectionReport, ProcessInspectionReportModel>(kSeeds);
  }
  {
    SCOPED_TRACE("process action");
    expectEveryFillingDecodes<mcp::ProcessActionReport, ProcessActionReportModel>(kSeeds);
  }
  {
    SCOPED_TRACE("process action history");
    expectEveryFillingDecodes<mcp::ProcessActionHistoryReport, ProcessActionHistoryReportModel>(kSeeds);
  }
  {
    SCOPED_TRACE("process sample");
    expectEveryFillingDecodes<mcp::ProcessSampleReport, ProcessSampleReportModel>(kSeeds);
  }
  {
    SCOPED_TRACE("open resources");
    expectEveryFillingDecodes<mcp::ProcessOpenResourcesReport, ProcessOpenResourcesReportModel>(kSeeds);
  }
  {
    SCOPED_TRACE("resource holders");
    expectEveryFillingDecodes<mcp::ResourceHoldersReport, ResourceHoldersReportModel>(kSeeds);
  }
  {
    SCOPED_TRACE("persistence scan");
    expectEveryFillingDecodes<mcp::reports::persistence::PersistenceScanReport, PersistenceScanReportModel>(kSeeds);
  }
  {
    SCOPED_TRACE("entity filter");
    expectEveryFillingDecodes<mcp::EntityFilterReport, EntityFilterReportModel>(kSeeds);
  }
}

}  // namespace
}  // namespace halvern_ui
