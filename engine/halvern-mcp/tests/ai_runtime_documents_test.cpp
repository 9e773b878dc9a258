// The AI runtime records, value builder only: a group without a shared Tarnel build, a
// build known by its version alone, and trends with no or non-finite elements.
#include "halvern/mcp/reports/ai_runtime_documents.h"

#include <gtest/gtest.h>

#include <limits>

#include "writer_checks.h"

namespace halvern_mcp {
namespace {

// Compile-time checks pin two of the record types to the value builder, so giving either a direct
// writer stops the build here. The first test then compares exact JSON texts for hand-made edge
// cases, and the second runs a shared helper over each record type. The expected texts have their
// keys in alphabetical order, not in the order the fields are set.
static_assert(!DirectWriterRecord<AiRuntimeGroupReport> &&
              ValueBuilderRecord<AiRuntimeGroupReport>);
static_assert(!DirectWriterRecord<AiHistoricalTrendReport>);

TEST(AiRuntimeDocuments, ExpectedTexts) {
  AiRuntimeGroupReport group;
  group.provider = "Anthropic";
  group.agent_count = 2;
  // The float is widened to double before printing, so the text shows 0.10000000149011612 and not
  // 0.1.
  group.total_cpu_percent = 0.1f;
  // JSON has no infinity; the expected text has 0.0 in its place.
  group.total_energy_nj_per_s = std::numeric_limits<double>::infinity();
  EXPECT_EQ(report_value_text(group),
            R"({"agent_count":2,"approval_count":0,"delegating_count":0,"provider":"Anthropic",)"
            R"("tarnel_build":null,"total_cost_usd":0.0,"total_cpu_percent":0.10000000149011612,)"
            R"("total_energy_nj_per_s":0.0,"total_memory_bytes":0,"workspace":null})");

  TarnelBuildIdentityReport version_only;
  version_only.app_version = "1.4.2";
  EXPECT_EQ(report_value_text(version_only),
            R"({"app_version":"1.4.2","build_channel":null,"build_sha":null,)"
            R"("build_timestamp":null})");
  group.tarnel_build = version_only;
  // Looks only for the start of the nested object, enough to show that the build is now written as
  // an object where the first text had null.
  EXPECT_NE(report_value_text(group).find(R"("tarnel_build":{"app_version":"1.4.2",)"),
            std::string::npos);

  AiHistoricalTrendReport empty;
  empty.provider = "OpenAI";
  EXPECT_EQ(report_value_text(empty),
            R"({"cpu_percent":[],"memory_bytes":[],"provider":"OpenAI","workspace":null})");
  // Filled by position: provider, workspace, CPU values, memory values. Non-finite CPU elements
  // become 0.0 and keep their place, so the list still has four entries. The second memory value
  // is the largest 64-bit unsigned number and must print digit for digit, which a detour through
  // double would not allow.
  AiHistoricalTrendReport gaps{"OpenAI",
                               "~/repo",
                               {1.5, std::numeric_limits<double>::quiet_NaN(), 0.1,
                                -std::numeric_limits<double>::infinity()},
                               {1, 18446744073709551615u, 0, 3}};
  EXPECT_EQ(report_value_text(gaps),
            R"({"cpu_percent":[1.5,0.0,0.1,0.0],"memory_bytes":[1,18446744073709551615,0,3],)"
            R"("provider":"OpenAI","workspace":"~/repo"})");
}

TEST(AiRuntimeDocuments, StreamedValueTextEqualsTheDocument) {
  using testing::expect_streamed_equals_tree;
  expect_streamed_equals_tree<AiRuntimeSummary>(20);
  expect_streamed_equals_tree<AiBurdenLeaderReport>(10);
  expect_streamed_equals_tree<AiApprovalReport>(20);
  expect_streamed_equals_tree<AiDelegationReport>(20);
  expect_streamed_equals_tree<AiRuntimeGroupReport>(30);
  expect_streamed_equals_tree<TarnelBuildIdentityReport>(20);
  expect_streamed_equals_tree<AiHistoricalTrendReport>(30);
}

}  // namespace
}  // namespace halvern_mcp
