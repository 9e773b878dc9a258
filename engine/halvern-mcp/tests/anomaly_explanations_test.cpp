/*
 * Checks how entities are picked for an anomaly explanation and how each explanation is put
 * together from trends and timeline events. The first tests call the builder on a hand-made
 * snapshot and look at selection, driver ranking, event window and severity. The later ones go
 * through the JSON entry point with a fake data source, which adds the snapshot fetch, the
 * conversion of minutes and the exact output text. The numbers in the shared snapshot sit right at
 * limits, so changing one can quietly stop a case from testing its rule.
 */
#include "halvern/mcp/reports/anomaly_explanations.h"

#include <gtest/gtest.h>

#include <limits>

#include "findings_test_support.h"
#include "halvern/mcp/testing/fake_data_source.h"

namespace halvern_mcp {
namespace {

using halvern_model::SystemSnapshot;
using halvern_model::TimelineSeverity;
using reports::diagnostics::build_anomaly_explanations;
using reports::diagnostics::explain_anomalies_json;
using testing::entity;
using testing::timeline_event;

SystemSnapshot fleet() {
  SystemSnapshot s;
  s.captured_at_millis = 1'000'000;
  auto moving = entity("moving", "Moving", 10.0f);
  moving.anomaly_detected = true;
  // Drivers rank by the size of their change regardless of sign: 60, 40, 40, then this 1. Three
  // are kept, so friction drops out.
  moving.trend.friction = {1.0f, 2.0f};                // delta 1
  moving.trend.cpu_percent = {10.0f, 50.0f};           // delta 40
  moving.trend.wakeups_per_second = {100.0f, 40.0f};   // delta -60
  moving.trend.memory_resident_bytes = {1000, 1040};   // delta 40, after cpu on the tie
  auto flat = entity("flat", "Flat", 19.9f);
  // Equal first and last values give no driver, and neither does the single friction sample below,
  // which has nothing to be compared with. This entity therefore ends up with no drivers at all.
  flat.trend.cpu_percent = {5.0f, 5.0f};
  flat.trend.friction = {3.0f};
  auto changed = entity("changed", "Changed", 30.0f);
  changed.recent_change_summary = "Started recently.";
  // "quiet" has the highest friction of all but neither a flag nor a recent change, so it shows
  // that friction orders the selection without causing it.
  s.entities = {flat, moving, changed, entity("quiet", "Quiet", 50.0f)};
  // With a window of 60,000 ms the cutoff is 1,000,000 - 60,000 = 940,000, and that moment itself
  // still counts. Four events of "moving" lie inside; the earliest three are kept, so "four" is
  // missing from the result.
  s.timeline = {timeline_event(939'999, TimelineSeverity::Critical, "moving", "too old"),
                timeline_event(940'000, TimelineSeverity::Warning, "moving", "one"),
                timeline_event(950'000, TimelineSeverity::Info, "other", "not ours"),
                timeline_event(960'000, TimelineSeverity::Info, "moving", "two"),
                timeline_event(970'000, TimelineSeverity::Info, "moving", "three"),
                timeline_event(980'000, TimelineSeverity::Info, "moving", "four")};
  return s;
}

TEST(AnomalyExplanations, SelectionByFlagOrChangeInFrictionOrder) {
  const auto explanations = build_anomaly_explanations(fleet(), {}, 10, 60'000);
  ASSERT_EQ(explanations.size(), 2u);
  EXPECT_EQ(explanations[0].entity_id, "changed");
  EXPECT_EQ(explanations[0].severity, SeverityBand::Warning);  // friction 30
  // A recent change summary takes the place of the sentences made from drivers.
  EXPECT_EQ(explanations[0].summary, "Started recently.");
  EXPECT_EQ(explanations[0].recent_change_summary, "Started recently.");

  const auto& m = explanations[1];
  EXPECT_EQ(m.entity_id, "moving");
  EXPECT_EQ(m.severity, SeverityBand::Warning);  // flagged
  std::vector<std::string> metrics;
  for (const auto& d : m.drivers) metrics.push_back(d.metric);
  EXPECT_EQ(metrics, (std::vector<std::string>{"wakeups_per_second", "cpu_percent", "memory_bytes"}));
  // The summary joins the driver sentences in ranking order. Bytes get a readable unit each on
  // their own: 1040 / 1024 reads 1.02 KB, while 1000 and the difference of 40 stay in B.
  EXPECT_EQ(m.summary,
            "wakeups_per_second shifted from 100.0 to 40.0 (delta -60.0). cpu_percent shifted "
            "from 10.0 to 50.0 (delta 40.0). memory_bytes shifted from 1000 B to 1.02 KB (delta "
            "40 B).");
  std::vector<std::string> events;
  for (const auto& e : m.supporting_events) events.push_back(e.title);
  EXPECT_EQ(events, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(m.supporting_events[0].source, "timeline:friction");
  EXPECT_EQ(m.supporting_events[0].severity, SeverityBand::Warning);

  // A limit of 0 is raised to 1.
  EXPECT_EQ(build_anomaly_explanations(fleet(), {}, 0, 60'000).size(), 1u);
}

TEST(AnomalyExplanations, RequestedIds) {
  // Asking by id skips the flag-or-change test, so "flat" is explained although nothing is unusual
  // about it. The unknown id is dropped and the repeated one is answered once.
  const std::vector<std::string> ids = {"flat", "missing", "flat"};
  const auto explanations = build_anomaly_explanations(fleet(), ids, 10, 60'000);
  ASSERT_EQ(explanations.size(), 1u);
  EXPECT_EQ(explanations[0].entity_id, "flat");
  EXPECT_EQ(explanations[0].severity, SeverityBand::Info);  // 19.9, not flagged
  EXPECT_TRUE(explanations[0].drivers.empty());
  EXPECT_EQ(explanations[0].summary, "This entity is unusual relative to its recent trend.");
  EXPECT_FALSE(explanations[0].recent_change_summary.has_value());

  // When no id matches, the result is empty; it does not fall back to the automatic selection,
  // which would have found two entities.
  const std::vector<std::string> unknown = {"missing"};
  EXPECT_TRUE(build_anomaly_explanations(fleet(), unknown, 10, 60'000).empty());
}

TEST(AnomalyExplanations, NotANumberDriverRanksLast) {
  SystemSnapshot s;
  auto e = entity("e", "E");
  // The delta is NaN here. Comparisons with NaN are false, which would break the ordering a sort
  // depends on, so the ranking has to place it last explicitly. The driver is kept, not discarded.
  e.trend.friction = {std::numeric_limits<float>::quiet_NaN(), 1.0f};
  e.trend.cpu_percent = {1.0f, 1.5f};
  s.entities = {e};
  const std::vector<std::string> ids = {"e"};
  const auto explanations = build_anomaly_explanations(s, ids, 1, 60'000);
  ASSERT_EQ(explanations.at(0).drivers.size(), 2u);
  EXPECT_EQ(explanations[0].drivers[0].metric, "cpu_percent");
  EXPECT_EQ(explanations[0].drivers[1].metric, "friction");
}

TEST(ExplainAnomaliesJson, CompactGoldenAndWindowOfZero) {
  testing::FakeDataSource source;
  source.snapshot.captured_at_millis = 100'000;
  auto e = entity("e", "E\"x", 25.0f);
  e.trend.cpu_percent = {1.0f, 3.0f};
  source.snapshot.entities = {e};
  source.snapshot.timeline = {timeline_event(39'999, TimelineSeverity::Info, "e", "early"),
                              timeline_event(40'000, TimelineSeverity::Critical, "e", "edge")};
  const std::vector<std::string> ids = {"e"};
  // The limit of 0 also counts as 1. One minute before 100,000 is 40,000, so "edge" is just inside
  // and "early" misses by one millisecond.
  const auto json = explain_anomalies_json(source, ids, 0, 0);  // window 0 counts as 1 minute
  ASSERT_TRUE(json.has_value()) << json.error();
  EXPECT_EQ(*json,
            R"([{"entity_id":"e","display_name":"E\"x","severity":"warning","summary":"cpu_percent shifted from 1.0 to 3.0 (delta 2.0).","recent_change_summary":null,"drivers":[{"metric":"cpu_percent","before":1.0,"after":3.0,"delta":2.0,"summary":"cpu_percent shifted from 1.0 to 3.0 (delta 2.0)."}],"supporting_events":[{"timestamp_millis":40000,"severity":"critical","source":"timeline:friction","entity_id":"e","title":"edge","detail":"edge detail"}]}])");

  source.snapshot.entities.clear();
  // No ids and no entities still give a valid empty array, not null or an error.
  EXPECT_EQ(explain_anomalies_json(source, {}, 5, 10).value(), "[]");
}

TEST(ExplainAnomaliesJson, DataSourceErrorPassesThrough) {
  testing::FakeDataSource source;
  source.errors["latest_snapshot"] = "engine lock poisoned";
  const auto json = explain_anomalies_json(source, {}, 5, 10);
  ASSERT_FALSE(json.has_value());
  EXPECT_EQ(json.error(), "engine lock poisoned");
  // The call list shows that nothing more was asked of the source after the failure.
  EXPECT_EQ(source.calls(), (std::vector<std::string>{"latest_snapshot"}));
}

}  // namespace
}  // namespace halvern_mcp
