/*
 * Feeds hand-made diagnostics events straight into the summary builder and checks how they are
 * grouped, ordered, cut and turned into advice. The builder takes an overview, the events and a
 * query, so most tests need no store: error and warning advice comes from the overview's counts,
 * the rest from the events. The last test takes a longer path, reading from a fake data source and
 * passing the results to the support-bundle manifest builder at three privacy tiers. The tests
 * share no state, and many compare whole recommendation lists, so wording and order both count.
 */
#include "halvern/mcp/reports/diagnostics_summary.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "halvern/mcp/reports/support_bundle.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/model/json_value.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace halvern_mcp {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsOverview;
using halvern_diagnostics::DiagnosticsQuery;
using halvern_diagnostics::DiagnosticsSubsystem;
using reports::diagnostics::build_diagnostics_summary_report;

// Expected only when no other advice applies; it stands in for an empty recommendation list and is
// not added to other advice.
constexpr const char* kLowSignal =
    "Diagnostics groups are currently low-signal; query raw diagnostics only for the event types "
    "that matter.";

// The defaults give events the same subsystem and level, so two events of one type land in one
// group. Tests pass another level to split a type into separate groups.
DiagnosticsEvent event(std::string type, std::uint64_t at, std::string message = "m",
                       DiagnosticsLevel level = DiagnosticsLevel::Warn,
                       DiagnosticsSubsystem subsystem = DiagnosticsSubsystem::AdapterVsCode) {
  DiagnosticsEvent e;
  e.event_type = std::move(type);
  e.timestamp_millis = at;
  e.message = std::move(message);
  e.level = level;
  e.subsystem = subsystem;
  return e;
}

TEST(DiagnosticsSummary, OutOfOrderGroupingSamplesAndDetails) {
  auto newest = event("refresh-failed", 300, "newest");
  // Ten fields are more than a group samples, so the cut shows in the expected map below.
  for (int i = 0; i < 10; ++i) newest.fields.push_back({fmt::format("k{}", i), "v"});
  newest.fields[1] = {"k0", "later"};  // a repeated key keeps its later value
  auto oldest = event("refresh-failed", 100, "oldest");
  // The key is repeated on purpose: for the latest detail the first value counts, while in the
  // sampled fields a later value replaces the earlier one.
  oldest.fields = {{"detail", "first"}, {"detail", "second"}};
  auto middle = event("refresh-failed", 200, "middle");
  middle.fields = {{"detail", "mid"}};

  // The builder echoes the search text but does not filter by it: the "other" event does not match
  // "refresh" and is still counted below.
  DiagnosticsQuery query{.limit = 10, .search = std::string("refresh"), .include_persisted = true};
  // The events go in as 200, 300, 100, so the first and latest times must come from the timestamps
  // and not from the position in the list.
  const auto report =
      build_diagnostics_summary_report({}, {middle, newest, oldest, event("other", 50)}, query);
  ASSERT_EQ(report.groups.size(), 2u);
  const auto& g = report.groups[0];
  EXPECT_EQ(g.subsystem, DiagnosticsSubsystem::AdapterVsCode);
  EXPECT_EQ(g.count, 3u);
  EXPECT_EQ(g.first_millis, 100u);
  EXPECT_EQ(g.latest_millis, 300u);
  EXPECT_EQ(g.latest_message, "newest");
  EXPECT_FALSE(g.latest_detail.has_value());  // the newest event has no detail
  std::map<std::string, std::string> expected;
  expected["k0"] = "later";
  // The sample covers the first eight fields, not eight distinct keys. Those are k0, k0 again and
  // k2 to k7, which leaves seven entries; k1 was overwritten above, and k8 and k9 fall past the
  // cut.
  for (int i = 2; i < 8; ++i) expected[fmt::format("k{}", i)] = "v";
  EXPECT_EQ(g.sample_fields, expected);
  EXPECT_EQ(report.event_count, 4u);
  EXPECT_EQ(report.search, "refresh");
  EXPECT_TRUE(report.include_persisted);
  // Three of four is at least half (2 × 3 ≥ 4), so the group is named as dominant. The overview is
  // empty, so no error or warning advice joins it.
  EXPECT_EQ(report.recommendations,
            (std::vector<std::string>{"adapter-vs-code:refresh-failed dominates the sampled "
                                      "diagnostics with 3 of 4 event(s)."}));

  // Without the newest event the earliest "detail" field of the latest event is kept.
  const auto two = build_diagnostics_summary_report({}, {oldest, middle}, query);
  EXPECT_EQ(two.groups[0].latest_detail, "mid");
  const auto one = build_diagnostics_summary_report({}, {oldest}, query);
  EXPECT_EQ(one.groups[0].latest_detail, "first");
}

TEST(DiagnosticsSummary, EqualTimesLaterEventWinsAndGroupOrder) {
  // Three warn groups tie at two events each, so time and then type must decide between them. The
  // error-level b-type event forms a group of its own with a count of one.
  const auto report = build_diagnostics_summary_report(
      {},
      {event("b-type", 10, "first"), event("b-type", 10, "second"), event("a-type", 5),
       event("a-type", 9), event("c-type", 10), event("c-type", 10),
       event("b-type", 1, "x", DiagnosticsLevel::Error)},
      DiagnosticsQuery{.limit = 0});
  ASSERT_EQ(report.groups.size(), 1u);
  // A limit of 0 is raised to 1, and the report gives the raised value.
  EXPECT_EQ(report.limit, 1u);
  EXPECT_EQ(report.groups[0].event_type, "b-type");  // a-type is older; b-type before c-type by type
  EXPECT_EQ(report.groups[0].latest_message, "second");

  // Here each group holds one event, so the count decides nothing: a-type leads as the newest at
  // 20, and the three groups at time 10 fall back to type and then level.
  const auto all = build_diagnostics_summary_report(
      {},
      {event("c-type", 10), event("a-type", 20), event("b-type", 10), event("b-type", 10, "w",
                                                                          DiagnosticsLevel::Info)},
      DiagnosticsQuery{.limit = 10});
  std::vector<std::string> order;
  for (const auto& g : all.groups) {
    // The level is part of the label because b-type appears twice, once for each level.
    order.push_back(g.event_type + "/" + std::string(halvern_model::json_name(g.level)));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a-type/warn", "b-type/info", "b-type/warn",
                                             "c-type/warn"}));
}

TEST(DiagnosticsSummary, AdviceThresholds) {
  const struct {
    std::uint32_t errors, warnings;
    std::size_t advice;
  } cases[] = {{9, 199, 0}, {10, 199, 1}, {9, 200, 1}, {10, 200, 2}};
  for (const auto& c : cases) {
    DiagnosticsOverview overview;
    overview.error_count = c.errors;
    overview.warn_count = c.warnings;
    // With no events passed, the advice can come only from the overview's retained counts.
    const auto report = build_diagnostics_summary_report(overview, {}, {});
    EXPECT_TRUE(report.groups.empty());
    if (c.advice == 0) {
      EXPECT_EQ(report.recommendations, (std::vector<std::string>{kLowSignal}));
    } else {
      // An exact size also proves that the low-signal text is absent once real advice exists.
      EXPECT_EQ(report.recommendations.size(), c.advice) << c.errors << "/" << c.warnings;
    }
  }
  DiagnosticsOverview overview;
  overview.error_count = 10;
  overview.warn_count = 200;
  // The error advice comes before the warning advice, and each text carries the overview's count.
  EXPECT_EQ(build_diagnostics_summary_report(overview, {}, {}).recommendations,
            (std::vector<std::string>{
                "10 retained diagnostics errors are present; start with the top error-level group "
                "before paging raw rows.",
                "200 retained diagnostics warnings are present; use the grouped summary to "
                "separate repeated noise from new failures."}));
}

TEST(DiagnosticsSummary, DominanceAndEventTypeAdvice) {
  // One of three: 2 × 1 < 3, so no dominance; both event-type advices once each.
  const auto report = build_diagnostics_summary_report(
      {},
      {event("host-incident-snapshot", 3), event("mcp-helper-reaped", 2),
       event("mcp-helper-lifecycle", 1)},
      DiagnosticsQuery{.limit = 5});
  // The two helper events have different types but share one piece of advice, so three groups give
  // two lines.
  EXPECT_EQ(report.recommendations,
            (std::vector<std::string>{
                "Host incident snapshots are present; correlate them with host alerts and top "
                "external burden leaders before blaming Halvern.",
                "MCP helper lifecycle diagnostics appeared; verify clients disconnect cleanly and "
                "watch helper count plus oldest-helper age in session health."}));

  // Two of four dominate; event-type advice looks only at the groups kept.
  const auto cut = build_diagnostics_summary_report(
      {},
      {event("noisy", 1), event("noisy", 2), event("host-incident-snapshot", 3), event("z", 4)},
      DiagnosticsQuery{.limit = 1});
  // The count ranks before recency: "noisy" has two events and survives the cut although "z" is
  // newer. The share is still measured against all four events, not just those in the kept group,
  // and the dropped host incident group gives no advice.
  EXPECT_EQ(cut.recommendations,
            (std::vector<std::string>{
                "adapter-vs-code:noisy dominates the sampled diagnostics with 2 of 4 event(s)."}));
}


// The manifest a tool builds from what the data source hands out: sizes follow the tier,
// and the user's home and a secret in an event make the redacted sections smaller.
TEST(SupportBundleManifest, SizesAtEachTierOverTheDataSource) {
  using reports::exports::ExportPrivacyTier;
  testing::FakeDataSource source;
  source.snapshot = halvern_model::testing::make_snapshot(4, 3);
  // The home folder goes into a path and, further down, into an event message, so both the
  // snapshot and the events have something to shorten.
  source.snapshot.entities[0].executable_path = "/home/ada/bin/agent";
  source.snapshot.entities[0].components[0].command_line = "agent --api-key=sk-planted-0123456789";
  source.lag_metrics.engine_tick_millis = 12.5f;
  source.overview.current_size = 1;
  DiagnosticsEvent noisy = event("adapter-refresh-failed", 10, "refresh failed under /home/ada/.config");
  noisy.fields.push_back({"token", "planted-secret-value"});
  source.events = {noisy};

  // Redaction is told which home folder to look for; it must match the prefix planted above.
  const reports::exports::RedactionContext context{"/home/ada"};
  const auto snapshot = source.latest_snapshot();
  const auto lag = source.latest_runtime_lag_metrics();
  const auto overview = source.diagnostics_overview();
  const auto range = source.history_range_summary(0, 100);
  DiagnosticsQuery query;
  const auto events = source.query_diagnostics(query);
  // The results are dereferenced from here on, so a failed read has to stop the test first.
  ASSERT_TRUE(snapshot && lag && overview && range && events);
  const auto summary = history_summary_response(*range);

  std::map<ExportPrivacyTier, std::vector<std::uint64_t>> sizes;
  for (auto tier : {ExportPrivacyTier::Redacted, ExportPrivacyTier::OperatorMode, ExportPrivacyTier::Full}) {
    auto manifest = reports::diagnostics::build_support_bundle_manifest(tier, *snapshot, *lag, *overview, summary,
                                                                        *events, context);
    ASSERT_TRUE(manifest) << manifest.error();
    ASSERT_EQ(manifest->size(), 5u);
    for (std::size_t i = 0; i < manifest->size(); ++i) {
      // Sections are matched by index, so the manifest must keep the order of the section table;
      // the checks on 0 and 4 below rely on it too.
      EXPECT_EQ((*manifest)[i].name, kSupportBundleSections[i].name);
      // Operator mode counts as redacted as well; only the full tier reports its sections as
      // unredacted.
      EXPECT_EQ((*manifest)[i].redacted, tier != ExportPrivacyTier::Full);
      EXPECT_GT((*manifest)[i].estimated_bytes, 0u);
      sizes[tier].push_back((*manifest)[i].estimated_bytes);
    }
  }
  const auto& full = sizes[ExportPrivacyTier::Full];
  // At the full tier the estimate is exact: it equals the length of the section's printed JSON.
  EXPECT_EQ(full[0], halvern_model::print_json(halvern_model::to_json_value(*snapshot)).size());
  EXPECT_EQ(full[4], halvern_model::print_json(halvern_model::to_json_value(*events)).size());
  // The snapshot and the events carry the home folder and the secret.
  for (std::size_t section : {0u, 4u}) {
    // The comparison is strict, so a tier that left these two sections untouched would fail here.
    EXPECT_LT(sizes[ExportPrivacyTier::Redacted][section], full[section]) << section;
    EXPECT_LT(sizes[ExportPrivacyTier::OperatorMode][section], full[section]) << section;
  }
}

}  // namespace
}  // namespace halvern_mcp
