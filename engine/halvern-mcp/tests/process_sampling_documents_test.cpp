// The sampling, tree, memory and open-resource documents in both writers, and the
// holder lists, which only the direct writer writes.
#include "halvern/mcp/reports/process_sampling_documents.h"

#include <gtest/gtest.h>

#include "halvern/model/json_reader.h"
#include "writer_checks.h"

namespace halvern_mcp {
namespace {

using testing::written;

static_assert(DirectWriterRecord<ProcessTreeReport> && ValueBuilderRecord<ProcessTreeReport>);
static_assert(DirectWriterRecord<ResourceHoldersReport> &&
              !ValueBuilderRecord<ResourceHoldersReport>);
static_assert(!ValueBuilderRecord<ResourceHolder>);

TEST(ProcessTree, AdapterNodeWithoutProcessInBothWriters) {
  ProcessTreeNodeReport tab;
  tab.title = "Docs - Chromium";
  tab.relation = std::string(kTreeAdapter);
  tab.owner_entity_id = "app:chromium";
  tab.owner_display_name = "Chromium";
  tab.self_cpu_percent = 0.1f;
  tab.subtree_cpu_percent = 12.5f;
  tab.adapter_label = "chromium";
  ProcessTreeNodeReport root = tab;
  root.title = "chromium";
  root.pid = 4242;
  root.relation = std::string(kTreeProcessRoot);
  root.adapter_label.reset();
  root.status_label = "group";
  root.subtree_process_count = 1;
  root.children = {tab};

  const auto text = written(root);
  const std::string tab_direct =
      R"({"title":"Docs - Chromium","pid":null,"relation":"adapter","owner_entity_id":"app:chromium",)"
      R"("owner_display_name":"Chromium","self_cpu_percent":0.1,"subtree_cpu_percent":12.5,)"
      R"("self_memory_bytes":0,"subtree_memory_bytes":0,"subtree_process_count":0,"badges":[],)"
      R"("user":null,"cwd":null,"provenance":null,"launched_by":null,"adapter_label":"chromium",)"
      R"("status_label":null,"children":[]})";
  EXPECT_EQ(
      text.direct,
      R"({"title":"chromium","pid":4242,"relation":"process-root","owner_entity_id":"app:chromium",)"
      R"("owner_display_name":"Chromium","self_cpu_percent":0.1,"subtree_cpu_percent":12.5,)"
      R"("self_memory_bytes":0,"subtree_memory_bytes":0,"subtree_process_count":1,"badges":[],)"
      R"("user":null,"cwd":null,"provenance":null,"launched_by":null,"adapter_label":null,)"
      R"("status_label":"group","children":[)" +
          tab_direct + "]}");
  const std::string tab_value =
      R"({"adapter_label":"chromium","badges":[],"children":[],"cwd":null,"launched_by":null,)"
      R"("owner_display_name":"Chromium","owner_entity_id":"app:chromium","pid":null,)"
      R"("provenance":null,"relation":"adapter","self_cpu_percent":0.10000000149011612,)"
      R"("self_memory_bytes":0,"status_label":null,"subtree_cpu_percent":12.5,)"
      R"("subtree_memory_bytes":0,"subtree_process_count":0,"title":"Docs - Chromium","user":null})";
  EXPECT_EQ(text.streamed.substr(text.streamed.find(R"("children":[)") + 12, tab_value.size()),
            tab_value);
  EXPECT_EQ(text.streamed, text.tree);
  EXPECT_EQ(halvern_model::from_json_text<ProcessTreeNodeReport>(text.direct).value(), root);
}

TEST(WakeupAttribution, WithoutDominantCauseKeepsTheMode) {
  WakeupAttributionReport report;
  report.entity_id = "e";
  const auto text = written(report);
  EXPECT_EQ(text.direct,
            R"({"captured_at_millis":0,"entity_id":"e","display_name":"","duration_seconds":0,)"
            R"("sampled_process_ids":[],"queue_breakdown":[],"dominant_cause":null,)"
            R"("attribution_mode":"sampled-call-stack-heuristic","caveats":[]})");
  EXPECT_EQ(text.streamed,
            R"({"attribution_mode":"sampled-call-stack-heuristic","captured_at_millis":0,)"
            R"("caveats":[],"display_name":"","dominant_cause":null,"duration_seconds":0,)"
            R"("entity_id":"e","queue_breakdown":[],"sampled_process_ids":[]})");
}

TEST(ResourceHolders, KeysAlwaysInTableOrder) {
  ResourceHoldersReport report;
  report.query = "8080";
  report.kind = "port";
  report.holder_count = 3;
  report.returned = 1;
  report.holders = {{812, "python3", "alice", "5u", "IPv4", "*:8080 (LISTEN)"}};
  EXPECT_EQ(report_json_text(report),
            R"({"captured_at_millis":0,"query":"8080","kind":"port","holder_count":3,"returned":1,)"
            R"("holders":[{"pid":812,"command":"python3","user":"alice","fd":"5u",)"
            R"x("resource_type":"IPv4","name":"*:8080 (LISTEN)"}]})x");
}

TEST(MemoryBreakdown, NotesAndRegions) {
  EXPECT_EQ(memory_metric_note(true),
            "resident_bytes is the current resident set; physical_footprint_bytes follows Linux "
            "task footprint when available and may exceed resident because it includes graphics "
            "and other charged memory.");
  EXPECT_EQ(memory_metric_note(false),
            "resident_bytes is the current resident set; physical_footprint_bytes is unavailable "
            "for this entity on the current platform or sample.");
  EntityMemoryBreakdown memory;
  memory.process_ids = {1, 2};
  memory.memory_metric_note = "n";
  memory.regions = {{"[heap]", 4096, 2048, 1024, 0}};
  const auto text = written(memory);
  EXPECT_EQ(text.direct,
            R"({"captured_at_millis":0,"entity_id":"","display_name":"","process_ids":[1,2],)"
            R"("resident_bytes":0,"physical_footprint_bytes":0,"memory_metric_note":"n",)"
            R"("regions":[{"region_type":"[heap]","virtual_bytes":4096,"resident_bytes":2048,)"
            R"("dirty_bytes":1024,"swap_bytes":0}]})");
  EXPECT_NE(text.streamed.find(R"("regions":[{"dirty_bytes":1024,"region_type":"[heap]",)"
                               R"("resident_bytes":2048,"swap_bytes":0,"virtual_bytes":4096}])"),
            std::string::npos);
}

TEST(ProcessSamplingDocuments, StreamedValueTextEqualsTheDocument) {
  using testing::expect_streamed_equals_tree;
  expect_streamed_equals_tree<SampledStackReport>(20);
  expect_streamed_equals_tree<ProcessSampleReport>(30);
  expect_streamed_equals_tree<EntityProfileReport>(30);
  expect_streamed_equals_tree<WakeupAttributionReport>(30);
  expect_streamed_equals_tree<ProcessTreeReport>(30);
  expect_streamed_equals_tree<ProcessTreeNodeReport>(30);
  expect_streamed_equals_tree<EntityMemoryBreakdown>(20);
  expect_streamed_equals_tree<MemoryRegionBreakdown>(10);
  expect_streamed_equals_tree<ProcessOpenResourcesReport>(30);
  expect_streamed_equals_tree<ProcessOpenResource>(20);
}

}  // namespace
}  // namespace halvern_mcp
