// The two writers over the report records: expected texts for the rules they share and
// where they differ, the writer sets checked at compile time, and the streamed value
// text against the document route for every record.
#include "halvern/mcp/reports/report_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "halvern/mcp/reports/process_action_documents.h"
#include "halvern/mcp/reports/process_facts_documents.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "writer_checks.h"

namespace halvern_mcp {

// Records that exist to probe the writer-set checks.
struct DirectOnlyRow {
  std::uint32_t n = 0;
};
HALVERN_LOCAL_RECORD(DirectOnlyRow, required("n", &Self::n));
// Declares the direct writer alone, so that the checks below can show the value writer refusing
// this record and whatever nests it.
HALVERN_REPORT_WRITERS(DirectOnlyRow, DirectOnly);

// Declares both writers but holds rows that have only the direct one. The check has to look
// through the vector and leave this record with the direct writer alone.
struct HoldsDirectOnly {
  std::vector<DirectOnlyRow> rows;
};
HALVERN_LOCAL_RECORD(HoldsDirectOnly, required("rows", &Self::rows));
HALVERN_REPORT_WRITERS(HoldsDirectOnly, Both);

// The mirror case, with the value-only record behind an optional: declaring both writers is not
// enough to get the direct one.
struct HoldsValueOnly {
  std::optional<TopFinding> finding;
};
HALVERN_LOCAL_RECORD(HoldsValueOnly, required("finding", &Self::finding));
HALVERN_REPORT_WRITERS(HoldsValueOnly, Both);

namespace {

using halvern_model::JsonLayout;

// These checks run at compile time, so a record whose writer set changes by accident, for example
// through a new nested member, stops the build of this test.
static_assert(DirectWriterRecord<ProcessInspectionReport>);
static_assert(DirectWriterRecord<ProcessActionReport>);
static_assert(DirectWriterRecord<AnomalyExplanation>);
static_assert(!DirectWriterRecord<HostAlert>);
static_assert(!DirectWriterRecord<SnapshotEnvelope>);
static_assert(!DirectWriterRecord<HoldsValueOnly>);  // nests a value-only record
static_assert(ValueBuilderRecord<GroupTreeNode>);    // recursive
static_assert(ValueBuilderRecord<SnapshotEnvelope>);  // nests a model record
static_assert(DirectWriterRecord<DirectOnlyRow> && !ValueBuilderRecord<DirectOnlyRow>);
static_assert(DirectWriterRecord<HoldsDirectOnly> && !ValueBuilderRecord<HoldsDirectOnly>);
// Asks whether the call is accepted by overload resolution. This works only because the entry
// functions are constrained in their signature; an error inside a function body would not make the
// concept false.
template <class R>
concept HasDirectEntry = requires(const R& r) { report_json_text(r); };
template <class R>
concept HasValueEntry = requires(const R& r) { report_value_text(r); };
static_assert(!HasDirectEntry<HostAlert> && HasValueEntry<HostAlert>);
static_assert(HasDirectEntry<DirectOnlyRow> && !HasValueEntry<DirectOnlyRow>);

// One value text serves two comparisons: the streamed output and the printed document must both
// equal it.
struct Expected {
  std::string name;
  std::string direct;  // empty for a value-only record
  std::string value;
};

using testing::expect_streamed_equals_tree;
using testing::Written;
using testing::written;

// Display name and relation are fixed, so the nodes of an expected tree differ only in id,
// friction and children.
GroupTreeNode node(std::string id, float friction, std::vector<GroupTreeNode> children) {
  GroupTreeNode n;
  n.entity_id = std::move(id);
  n.display_name = "n";
  n.relation = "shared-repo";
  n.friction = friction;
  n.children = std::move(children);
  return n;
}

TEST(ReportWriters, ExpectedTextsInBothWriters) {
  HostAlert alert;
  alert.id = "host-memory-pressure";
  alert.severity = SeverityBand::Warning;
  alert.category = "memory-pressure";
  alert.title = "t";
  alert.detail = "d";
  // Inserted in reverse alphabetical order, so the expected text shows that the metrics document
  // sorts its keys too.
  alert.metrics["swap_used_bytes"] = std::uint64_t{5};
  alert.metrics["memory_used_bytes"] = std::uint64_t{9};

  // Each record copies the previous one and adds to it. The action, pid and label keys are left
  // out entirely when unset, whereas an unset entity_id is written as null.
  RecommendationItem bare;
  bare.title = "t";
  RecommendationItem with_pid = bare;
  with_pid.target_pid = 42;
  RecommendationItem full = with_pid;
  full.suggested_action = "suspend";
  full.target_label = "cc";

  ProcessActionTargetIdentity pid_only{123, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // The largest unsigned 64-bit number and the smallest signed 32-bit one have to come out digit
  // for digit; a detour through double would change the first.
  ProcessActionTargetIdentity identity{4, std::numeric_limits<std::uint64_t>::max(), "/bin/x",
                                       std::nullopt, std::numeric_limits<std::int32_t>::min()};

  ProcessPsSummary ps;
  // 0.1 has no exact binary form. The direct writer prints the shortest text for a float, 0.1,
  // while the value writer widens to double first and prints 0.10000000149011612. 12.5 is exact,
  // so the second record reads the same in both.
  ps.cpu_percent = 0.1f;
  ps.resident_bytes = 2048;
  // Quote, backslash and the control byte 0x01 are escaped, while the two-byte character and 0x7f
  // pass through as they are. In the expected texts 0x7f stands in an ordinary literal between raw
  // ones, because raw literals do not process escapes.
  ps.status = "q\"b\\\x01\xc3\xa9\x7f";
  ProcessPsSummary ps_whole;
  ps_whole.cpu_percent = 12.5f;

  AnomalyDriver driver{"cpu_percent", std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity(), 0.1, "s"};
  TopFinding finding;
  finding.id = "f";

  // Entries pair up by position with the array of written records below. The direct writer keeps
  // the declared field order and the value writer sorts keys, which is why the two texts of one
  // record differ even with equal values.
  const Expected cases[] = {
      {"host alert keys sorted, metrics a document", "",
       R"({"category":"memory-pressure","detail":"d","entity_ids":[],"id":"host-memory-pressure",)"
       R"("metrics":{"memory_used_bytes":9,"swap_used_bytes":5},"severity":"warning","title":"t"})"},
      {"recommendation without the omitted keys", "",
       R"({"detail":"","entity_id":null,"expected_benefit":"","severity":"info","source":"",)"
       R"("title":"t"})"},
      {"recommendation with only a target pid", "",
       R"({"detail":"","entity_id":null,"expected_benefit":"","severity":"info","source":"",)"
       R"("target_pid":42,"title":"t"})"},
      {"recommendation with all three", "",
       R"({"detail":"","entity_id":null,"expected_benefit":"","severity":"info","source":"",)"
       R"("suggested_action":"suspend","target_label":"cc","target_pid":42,"title":"t"})"},
      {"target identity of a pid alone", R"({"pid":123})", R"({"pid":123})"},
      {"target identity with bounds", 
       R"({"pid":4,"start_time_millis":18446744073709551615,"executable_path":"/bin/x",)"
       R"("nice_value":-2147483648})",
       R"({"executable_path":"/bin/x","nice_value":-2147483648,"pid":4,)"
       R"("start_time_millis":18446744073709551615})"},
      {"f32 at its width, then widened; escapes",
       R"({"parent_pid":null,"user":null,"status":"q\"b\\\u0001é)" "\x7f" R"(","cpu_percent":0.1,)"
       R"("resident_bytes":2048,"command":null})",
       R"({"command":null,"cpu_percent":0.10000000149011612,"parent_pid":null,)"
       R"("resident_bytes":2048,"status":"q\"b\\\u0001é)" "\x7f" R"(","user":null})"},
      {"f32 12.5 the same in both",
       R"({"parent_pid":null,"user":null,"status":null,"cpu_percent":12.5,"resident_bytes":null,)"
       R"("command":null})",
       R"({"command":null,"cpu_percent":12.5,"parent_pid":null,"resident_bytes":null,)"
       R"("status":null,"user":null})"},
      {"non-finite required floats as 0", R"({"metric":"cpu_percent","before":0.0,"after":0.0,"delta":0.1,)"
       R"("summary":"s"})",
       R"({"after":0.0,"before":0.0,"delta":0.1,"metric":"cpu_percent","summary":"s"})"},
      {"absent recommendation is null, empty list is []", "",
       R"({"detail":"","entity_ids":[],"id":"f","recommendation":null,"severity":"info",)"
       R"("source":"","title":""})"},
      {"three-level group tree", "",
       R"({"badges":[],"children":[{"badges":[],"children":[{"badges":[],"children":[],)"
       R"("cpu_percent":0.0,"display_name":"n","entity_id":"c","friction":0.0,"memory_bytes":0,)"
       R"("process_count":0,"recent_change_summary":null,"relation":"shared-repo"}],)"
       R"("cpu_percent":0.0,"display_name":"n","entity_id":"b","friction":0.0,"memory_bytes":0,)"
       R"("process_count":0,"recent_change_summary":null,"relation":"shared-repo"}],)"
       R"("cpu_percent":0.0,"display_name":"n","entity_id":"a","friction":0.10000000149011612,)"
       R"("memory_bytes":0,"process_count":0,"recent_change_summary":null,)"
       R"("relation":"shared-repo"})"},
  };
  const Written actual[] = {
      written(alert),
      written(bare),
      written(with_pid),
      written(full),
      written(pid_only),
      written(identity),
      written(ps),
      written(ps_whole),
      written(driver),
      written(finding),
      written(node("a", 0.1f,
                       {node("b", std::numeric_limits<float>::quiet_NaN(), {node("c", 0, {})})})),
  };
  // Catches an entry added to one array only. It cannot notice two entries in a different order,
  // so additions have to go to the same place in both.
  static_assert(std::size(cases) == std::size(actual));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(actual[i].direct, cases[i].direct);
    EXPECT_EQ(actual[i].streamed, cases[i].value);
    EXPECT_EQ(actual[i].tree, cases[i].value);
  }
}

TEST(ReportWriters, NonFiniteFloatsAreRepairedAndTheRepairsNoted) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Optional floats become null without a note; required ones 0, each place noted once.
  ProcessPsSummary ps;
  ps.cpu_percent = std::numeric_limits<float>::infinity();
  // Two nodes at different depths hold a non-finite required float, and the tree is written three
  // times below. The log still holds a single "GroupTreeNode.friction", since a place is the
  // record type and field, not the instance.
  const GroupTreeNode tree = node("a", kNaN, {node("b", -std::numeric_limits<float>::infinity(), {})});
  AnomalyDriver driver{"m", 1, -std::numeric_limits<double>::infinity(), 0.5, "s"};
  {
    // A log takes notes only while it is alive, and the one created last receives them. The outer
    // log therefore stays empty, and the enclosing block ends both before the final check, which
    // writes without any log.
    const ReportRepairLog repairs;
    const ReportRepairLog inner;  // the innermost log gets the notes
    EXPECT_EQ(report_json_text(ps), R"({"parent_pid":null,"user":null,"status":null,"cpu_percent":null,)"
                                    R"("resident_bytes":null,"command":null})");
    EXPECT_TRUE(inner.empty()) << "an optional float is absent, not repaired";
    EXPECT_NE(report_value_text(tree).find(R"("friction":0.0)"), std::string::npos);
    EXPECT_EQ(halvern_model::print_json(report_value(tree)), report_value_text(tree));
    EXPECT_EQ(report_json_text(std::vector{driver, driver}),
              R"([{"metric":"m","before":1.0,"after":0.0,"delta":0.5,"summary":"s"},)"
              R"({"metric":"m","before":1.0,"after":0.0,"delta":0.5,"summary":"s"}])");
    EXPECT_EQ(inner.fields(), (std::vector<std::string>{"GroupTreeNode.friction", "AnomalyDriver.after"}));
    EXPECT_TRUE(repairs.empty());

    // The event carries one field per noted place, in the order in which the places were first
    // met.
    const auto event = report_repair_event(inner);
    EXPECT_EQ(event.event_type, "report-value-repaired");
    EXPECT_EQ(event.level, halvern_diagnostics::DiagnosticsLevel::Warn);
    ASSERT_EQ(event.fields.size(), 2u);
    EXPECT_EQ(event.fields[1], (halvern_diagnostics::DiagnosticsField{"field", "AnomalyDriver.after"}));
  }
  // The repair affects the written text alone; the writers take the record by const reference.
  EXPECT_TRUE(std::isnan(tree.friction)) << "the record itself is left alone";
  // Without a log the repair still happens.
  EXPECT_NE(report_value_text(tree).find(R"("friction":0.0)"), std::string::npos);
}

// The list is written out by hand, so a new report record is not compared here until it gets a
// line of its own.
TEST(ReportWriters, StreamedValueTextEqualsTheDocumentForEveryRecord) {
  expect_streamed_equals_tree<HostAlert>(40);
  expect_streamed_equals_tree<TopFinding>(40);
  expect_streamed_equals_tree<RecentChangeItem>(40);
  expect_streamed_equals_tree<SnapshotEnvelope>(10);
  expect_streamed_equals_tree<SnapshotNotAdvanced>(5);
  expect_streamed_equals_tree<AnomalyExplanation>(40);
  expect_streamed_equals_tree<RecommendationItem>(40);
  expect_streamed_equals_tree<CapabilityStatusItem>(20);
  expect_streamed_equals_tree<GroupTreeNode>(40);
  expect_streamed_equals_tree<ProcessInspectionReport>(40);
  expect_streamed_equals_tree<ProcessActionReport>(40);
  expect_streamed_equals_tree<ProcessActionHistoryReport>(40);
}

}  // namespace
}  // namespace halvern_mcp
