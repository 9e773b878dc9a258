// The per-element rules of the report lists.
#include <gtest/gtest.h>

// The cases name only the members that matter; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <map>
#include <string>
#include <vector>

#include "halvern/mcp/reports/item_rules.h"

namespace halvern_mcp {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_model::AdapterContextKind;
using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;
using enum halvern_policy::SeverityBand;

EntitySnapshot agent(std::string id, std::vector<std::string> badges) {
  EntitySnapshot e;
  // Copied, not moved, because the next line still needs the id.
  e.entity_id = id;
  e.display_name = "Agent " + id;
  e.entity_kind = halvern_model::EntityKind::AiAgent;
  e.badges = std::move(badges);
  return e;
}

// The session id and detail vary by test, while the repository root is fixed at "/repo" so that it
// can be recognized when it comes back as the workspace.
halvern_model::ComponentSnapshot tarnel(std::optional<std::string> session, std::string detail) {
  halvern_model::ComponentSnapshot c;
  c.detail = std::move(detail);
  halvern_model::AdapterContextSnapshot ctx;
  ctx.kind = AdapterContextKind::TarnelSession;
  ctx.session_id = std::move(session);
  ctx.repo_root = "/repo";
  c.adapter_context = ctx;
  return c;
}

TEST(AiItemRules, EntitiesAndApprovals) {
  SystemSnapshot s;
  // The default entity in the middle is not an AI agent and must be skipped without disturbing the
  // order of the others.
  s.entities = {agent("a", {"approval-needed"}), EntitySnapshot{}, agent("b", {})};
  const auto agents = ai_entities(s);
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(agents[1]->entity_id, "b");

  auto e = agent("a", {"approval-needed"});
  // Being an agent is not enough; without the "approval-needed" badge there is no approval record.
  EXPECT_EQ(ai_approval(agent("x", {"ai-agent"})), std::nullopt);
  auto approval = ai_approval(e);
  ASSERT_TRUE(approval);
  // The detail has three sources, tried in this order: the recommendation about pending approval,
  // the recent change summary, then this fixed sentence. The test adds them from weakest to
  // strongest.
  EXPECT_EQ(approval->detail, "This runtime is waiting for approval before it can continue.");
  EXPECT_EQ(approval->session_id, std::nullopt);
  EXPECT_EQ(approval->impact, "friction 0.0");
  e.recent_change_summary = "waiting on rm -rf";
  EXPECT_EQ(ai_approval(e)->detail, "waiting on rm -rf");
  // The recommendation is picked by its title, not its position; the unrelated one in front must
  // be passed over.
  e.recommendations = {{.title = "Other", .detail = "no"},
                       {.title = "Resolve pending agent approval", .detail = "approve it"}};
  // Only the first Tarnel component is asked for its session id.
  e.components = {tarnel(std::nullopt, ""), tarnel("s-2", "")};
  approval = ai_approval(e);
  EXPECT_EQ(approval->detail, "approve it");
  // The first component has no session id, and "s-2" from the second must not fill the gap. The
  // workspace still comes from the component's context.
  EXPECT_EQ(approval->session_id, std::nullopt);
  EXPECT_EQ(approval->workspace, "/repo");
}

TEST(AiItemRules, ChildSessionCounts) {
  // The number must stand directly before the phrase, with an optional plus sign and in either
  // letter case. An occurrence without a number is skipped in favour of a later one, so "some
  // child sessions then 5 child sessions" gives 5; otherwise the first count wins, 12 over 4.
  // Twenty nines exceed the 64-bit maximum of about 1.8e19 and give no count instead of a wrapped
  // one. Zero is a valid count here, unlike in the delegation rule below.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases{
      {"Spawned 3 child sessions", 3},
      {"spawned +3 Child Sessions", 3},
      {"now 12 CHILD SESSIONS and 4 child sessions", 12},
      {"some child sessions then 5 child sessions", 5},
      {"child sessions", std::nullopt},
      {"0 child sessions", 0},
      {"3 child", std::nullopt},
      {"3x child sessions", std::nullopt},
      {"99999999999999999999 child sessions", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [text, count] : cases) EXPECT_EQ(child_session_count(text), count) << text;

  auto e = agent("d", {"delegating"});
  EXPECT_EQ(ai_delegation(e), std::nullopt);  // the default text has no number
  e.recent_change_summary = "Delegated to +3 Child Sessions";
  auto d = ai_delegation(e);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->child_session_count, 3u);
  EXPECT_EQ(d->detail, "Delegated to +3 Child Sessions");
  // The component's zero is taken even though the change summary still says 3, and a count of zero
  // means no delegation record.
  e.components = {tarnel("s-1", "running 0 child sessions")};  // the Tarnel detail comes first
  EXPECT_EQ(ai_delegation(e), std::nullopt);
  e.components = {tarnel("s-1", "running 2 child sessions")};
  d = ai_delegation(e);
  EXPECT_EQ(d->session_id, "s-1");
  EXPECT_EQ(d->child_session_count, 2u);
}

// Each point holds two agents. The second runs at a constant 50 percent under another provider, so
// a trend that failed to filter by group would show it in the values.
SystemSnapshot history_point(std::uint64_t at, float cpu, std::uint64_t memory) {
  SystemSnapshot s;
  s.captured_at_millis = at;
  auto e = agent("h", {"ai-agent", "zed"});
  e.metrics.cpu_percent = cpu;
  e.metrics.memory_resident_bytes = memory;
  s.entities.push_back(e);
  auto other = agent("o", {"ai-agent", "other"});
  other.metrics.cpu_percent = 50;
  s.entities.push_back(other);
  return s;
}

TEST(AiItemRules, TrendKeysAndHistoricalGroups) {
  const std::vector<AiRuntimeGroupReport> groups{{.provider = "zed"}, {.provider = "x", .workspace = "/w"}};
  // A key is the provider plus the optional workspace; a group without a workspace keeps it empty.
  EXPECT_EQ(ai_trend_keys(groups), (std::vector<AiTrendKey>{{"zed", std::nullopt}, {"x", "/w"}}));

  // A newest-first page of 30: the trend holds the newest 24, oldest first.
  std::vector<SystemSnapshot> page;
  // CPU equals the loop index, so a value identifies its snapshot: the newest 24 are 29 down to 6,
  // and the trend must run from 6 to 29.
  for (int i = 29; i >= 0; --i) {
    page.push_back(history_point(1000 + static_cast<std::uint64_t>(i), static_cast<float>(i), 0));
  }
  const auto trend = ai_historical_trend({"zed", std::nullopt}, page);
  ASSERT_TRUE(trend);
  ASSERT_EQ(trend->cpu_percent.size(), 24u);
  EXPECT_EQ(trend->cpu_percent.front(), 6.0);
  EXPECT_EQ(trend->cpu_percent.back(), 29.0);
  // Memory is zero throughout, so CPU use alone is enough to earn a record.
  EXPECT_EQ(trend->memory_bytes, std::vector<std::uint64_t>(24, 0));

  // Used nothing in the newest 24, only in older snapshots: no record.
  std::vector<SystemSnapshot> idle;
  // This page is oldest first. Its first 24 entries include the six busy points, so a record would
  // appear if the newest were chosen by position instead of capture time. By time, points 6 to 29
  // remain, all idle.
  for (int i = 0; i < 30; ++i) {
    idle.push_back(history_point(static_cast<std::uint64_t>(i), i < 6 ? 5.0f : 0.0f, 0));
  }
  EXPECT_EQ(ai_historical_trend({"zed", std::nullopt}, idle), std::nullopt);
  EXPECT_EQ(ai_historical_trend({"zed", "/w"}, page), std::nullopt);  // workspace must match
  EXPECT_EQ(ai_historical_trend({"zed", std::nullopt}, {}), std::nullopt);
}

TEST(SessionHealthLines, CapabilityAndBurstDriver) {
  halvern_model::CapabilitySnapshot c;
  c.kind = halvern_model::CapabilityKind::DockerSocket;
  c.state = halvern_model::CapabilityState::Denied;
  // Enum values are printed by their names, joined by a colon.
  EXPECT_EQ(capability_health_line(c), "DockerSocket: Denied");
  EXPECT_EQ(burst_driver_line({.key = "k", .metric = "queue_depth", .detail = "12 queued"}),
            "queue_depth: 12 queued");
}

// The message has a default because just the duplicate check needs to vary it.
DiagnosticsEvent event(std::string id, std::uint64_t at, std::string type, std::string message = "m") {
  DiagnosticsEvent e;
  e.id = std::move(id);
  e.timestamp_millis = at;
  e.event_type = std::move(type);
  e.message = std::move(message);
  return e;
}

TEST(RebootItemRules, SessionsNamesMarkersIncidentsAndDuplicates) {
  // Times run from 100 to 102 and sequences from 7 to 9, so the session's first time and last
  // sequence show which end of the group each was taken from.
  std::vector<SystemSnapshot> group(3);
  for (std::size_t i = 0; i < 3; ++i) {
    group[i].captured_at_millis = 100 + i;
    group[i].sequence = 7 + i;
  }
  halvern_model::BootSessionSnapshot boot;
  boot.boot_id = "boot-1";
  boot.boot_time_millis = 50;
  // One snapshot of the three carries boot data, and that is enough to name the session.
  group[0].host.boot_session = boot;
  const auto session = reboot_session(group);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->boot_id, "boot-1");
  EXPECT_EQ(session->boot_time_millis, 50u);
  EXPECT_EQ(session->first_snapshot_millis, 100u);
  EXPECT_EQ(session->last_sequence, 9u);
  EXPECT_EQ(session->snapshot_count, 3u);
  // With that snapshot left out, the rest still form a session, but with no boot id. An empty
  // group forms none.
  EXPECT_EQ(reboot_session(std::span(group).subspan(1))->boot_id, std::nullopt);
  EXPECT_EQ(reboot_session({}), std::nullopt);

  // The third entity stays unnamed; a limit of 2 has to stop before it.
  group[0].entities.resize(3);
  group[0].entities[0].display_name = "one";
  group[0].entities[1].display_name = "two";
  EXPECT_EQ(first_entity_names(group[0], 2), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(first_entity_names(group[1], 5).empty());

  // Events sit on and just outside the range edges: 9 and 21 are outside, while 10 and 20 are the
  // ends themselves.
  const std::vector<DiagnosticsEvent> events{
      event("1", 9, "system-wake-marker"),      event("2", 10, "system-sleep-marker"),
      event("3", 15, "tick-over-budget"),       event("4", 20, "system-previous-shutdown-cause"),
      event("5", 20, "host-incident-snapshot"), event("6", 21, "engine-initialized")};
  const auto markers = reboot_correlated_markers(events, 10, 20);
  ASSERT_EQ(markers.size(), 2u);  // both ends included, other types left out
  EXPECT_EQ(markers[0].event_type, "system-sleep-marker");
  EXPECT_EQ(markers[1].event_type, "system-previous-shutdown-cause");
  // The same list under another type filter: the budget overrun at 15 and the incident at 20
  // count, while the shutdown cause, also at 20, is a marker and not an incident.
  const auto incidents = pre_reboot_incidents(events, 15, 20);
  ASSERT_EQ(incidents.size(), 2u);
  EXPECT_EQ(incidents[0].event_type, "tick-over-budget");

  // Two non-empty ids are compared by id alone, so the second "b" goes although its time and type
  // differ. If either id is empty, the contents decide, which is why "c" goes. Each event is
  // compared with its direct predecessor in the input, even a dropped one: measured against the
  // last kept event, "b" at time 1 would match the empty-id event and vanish. The last event
  // repeats the first but is kept, because they are not neighbours.
  const auto kept = without_adjacent_duplicates(
      {event("", 1, "t"), event("", 1, "t"), event("a", 1, "t"), event("b", 1, "t"),
       event("b", 2, "u"), event("", 3, "t", "x"), event("c", 3, "t", "x"), event("", 1, "t")});
  std::vector<std::string> ids;
  for (const auto& e : kept) ids.push_back(e.id + "@" + std::to_string(e.timestamp_millis));
  // "a" is a duplicate of the empty-id event before it; "b" is not a duplicate of "a".
  EXPECT_EQ(ids, (std::vector<std::string>{"@1", "b@1", "@3", "@1"}));
}

TEST(SnapshotDiffItemRules, SixMetricsAndMissingSides) {
  SystemSnapshot earlier;
  SystemSnapshot later;
  EntitySnapshot e;
  e.entity_id = "e";
  e.display_name = "later name";
  e.friction.total_score = 4;
  e.metrics.cpu_percent = 2;
  e.metrics.memory_resident_bytes = 100;
  e.metrics.memory_physical_footprint_bytes = 120;
  e.metrics.wakeups_per_second = 3;
  e.metrics.process_count = 2;
  e.recent_change_summary = "grew";
  later.entities.push_back(e);
  // The missing side counts as zero for each metric, so the delta of the process count is 2 - 0 =
  // 2.
  auto only_later = snapshot_entity_delta("e", earlier, later);
  EXPECT_FALSE(only_later.before_present);
  EXPECT_TRUE(only_later.after_present);
  EXPECT_EQ(only_later.display_name, "later name");
  EXPECT_EQ(only_later.memory_physical_footprint_bytes.before, 0.0);
  EXPECT_EQ(only_later.memory_physical_footprint_bytes.after, 120.0);
  EXPECT_EQ(only_later.process_count.delta, 2.0);
  // No percentage can be formed from a starting value of zero.
  EXPECT_EQ(only_later.friction.percent_change, std::nullopt);
  EXPECT_EQ(only_later.recent_change_summary, "grew");

  // The same entity is reused for the earlier side with another name, a lower score and no
  // summary, so each later check shows which side supplied the value.
  e.display_name = "earlier name";
  e.friction.total_score = 2;
  e.recent_change_summary.reset();
  earlier.entities.push_back(e);
  const auto both = snapshot_entity_delta("e", earlier, later);
  EXPECT_EQ(both.friction.delta, 2.0);
  // From 2 to 4 is a rise of 2, or 100 percent of the earlier value.
  EXPECT_EQ(both.friction.percent_change, 100.0);
  EXPECT_EQ(both.display_name, "later name");
  // The name falls back to the earlier side when the entity is gone, and the wakeups fall from 3
  // to 0, giving -3.
  const auto only_earlier = snapshot_entity_delta("e", earlier, SystemSnapshot{});
  EXPECT_EQ(only_earlier.display_name, "earlier name");
  EXPECT_EQ(only_earlier.wakeups_per_second.delta, -3.0);
  EXPECT_EQ(only_earlier.recent_change_summary, std::nullopt);
}

TEST(AnomalyItemRules, SelectionDriversEventsSummaryAndSeverity) {
  SystemSnapshot s;
  auto make = [](std::string id, float friction, bool anomaly, std::optional<std::string> change) {
    EntitySnapshot e;
    e.entity_id = std::move(id);
    e.friction.total_score = friction;
    e.anomaly_detected = anomaly;
    e.recent_change_summary = std::move(change);
    return e;
  };
  // "quiet" has the highest friction but neither an anomaly flag nor a recent change, so it is not
  // selected by default. The other two qualify by one reason each and are ordered by friction, 20
  // before 5.
  s.entities = {make("quiet", 50, false, std::nullopt), make("a", 5, true, std::nullopt),
                make("b", 20, false, "changed")};
  auto ids = [](const EntityRefs& refs) {
    std::vector<std::string> out;
    for (const auto* e : refs) out.push_back(e->entity_id);
    return out;
  };
  EXPECT_EQ(ids(anomaly_entities(s, {})), (std::vector<std::string>{"b", "a"}));
  // Requested ids replace the default selection: "quiet" is now included, and an id not in the
  // snapshot is left out silently.
  const std::vector<std::string> requested{"quiet", "missing"};
  EXPECT_EQ(ids(anomaly_entities(s, requested)), std::vector<std::string>{"quiet"});

  // A score of 50 is enough for a warning without the flag, and the flag is enough at a score of
  // 5. Unflagged at 19.9 stays informational.
  EXPECT_EQ(anomaly_severity(s.entities[0]), Warning);
  EXPECT_EQ(anomaly_severity(s.entities[1]), Warning);
  EXPECT_EQ(anomaly_severity(make("low", 19.9f, false, std::nullopt)), Info);

  // With a start of 10 the event at 5 is too old and the one at 10 just qualifies. Four remain,
  // and the list is cut to three.
  for (std::uint64_t at : {5u, 10u, 11u, 12u, 13u}) {
    halvern_model::TimelineEvent t;
    t.timestamp_millis = at;
    t.entity_id = "b";
    t.category = halvern_model::TimelineCategory::Regression;
    t.title = std::to_string(at);
    s.timeline.push_back(t);
  }
  // Drivers are ranked by the size of their delta whatever its sign, so -9 leads, then 4 and 2;
  // the delta of 1 is cut. The summary joins the sentences of the drivers that were kept, in that
  // order.
  const auto x = anomaly_explanation(
      s.entities[2], s,
      {{.metric = "m1", .delta = 1, .summary = "one."}, {.metric = "m2", .delta = -9, .summary = "nine."},
       {.metric = "m3", .delta = 4, .summary = "four."}, {.metric = "m4", .delta = 2, .summary = "two."}},
      10);
  ASSERT_EQ(x.drivers.size(), 3u);
  EXPECT_EQ(x.summary, "nine. four. two.");
  ASSERT_EQ(x.supporting_events.size(), 3u);
  EXPECT_EQ(x.supporting_events[0].title, "10");
  EXPECT_EQ(x.supporting_events[0].source, "timeline:regression");
  EXPECT_EQ(x.recent_change_summary, "changed");
  // Without drivers the summary falls back to the recent change, and without that to a fixed
  // sentence.
  EXPECT_EQ(anomaly_explanation(s.entities[2], s, {}, 0).summary, "changed");
  EXPECT_EQ(anomaly_explanation(s.entities[1], s, {}, 0).summary,
            "This entity is unusual relative to its recent trend.");
}

TEST(OtherItemRules, DiagnosticsGroupsRecentChangesHostLoadAndBursts) {
  // The keys compare as text, field by field, which puts "engine" before "history" when count and
  // latest time are equal.
  std::map<DiagnosticsGroupKey, DiagnosticsSummaryGroup> grouped;
  grouped[{"history", "t", "warn"}] = {.event_type = "t", .count = 2, .latest_millis = 5};
  grouped[{"engine", "t", "warn"}] = {.subsystem = DiagnosticsSubsystem::Engine, .event_type = "t",
                                      .count = 2, .latest_millis = 5};
  grouped[{"ui", "a", "info"}] = {.event_type = "a", .count = 9};
  // The highest count, 9, comes first although its key sorts last. The two groups tied at 2 then
  // compete for the remaining place.
  const auto groups = diagnostics_summary_groups(grouped, 2);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].event_type, "a");
  EXPECT_EQ(groups[1].subsystem, DiagnosticsSubsystem::Engine);  // key order breaks the tie

  SystemSnapshot s;
  for (std::uint64_t at : {1u, 5u}) {
    halvern_model::TimelineEvent t;
    t.timestamp_millis = at;
    t.category = halvern_model::TimelineCategory::Thermal;
    t.severity = halvern_model::TimelineSeverity::Critical;
    t.title = "hot";
    s.timeline.push_back(t);
  }
  // The start is inclusive: the event at 5 stays and the one at 1 goes. Here the source is the
  // bare category, without the "timeline:" prefix used for anomaly events.
  const auto changes = recent_change_items(s, 5);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].source, "thermal");
  EXPECT_EQ(changes[0].severity, Critical);

  EntitySnapshot a;
  a.display_name = "A";
  // The same entity twice gives its name twice; names are not merged.
  const std::vector<const EntitySnapshot*> load{&a, &a};
  EXPECT_EQ(host_load_entity_names(load), (std::vector<std::string>{"A", "A"}));

  auto diag = [](DiagnosticsSubsystem subsystem, std::string type) {
    DiagnosticsEvent e;
    e.subsystem = subsystem;
    e.event_type = std::move(type);
    e.level = DiagnosticsLevel::Warn;
    return e;
  };
  // Four of the five pass, and the failed telemetry export is the one left out. The event of type
  // "x" has a meaningless type, so its subsystem is what admits it. Input order is kept.
  const std::vector<DiagnosticsEvent> events{
      diag(DiagnosticsSubsystem::Collector, "mcp-helper-reaped"),
      diag(DiagnosticsSubsystem::Telemetry, "telemetry-export-failed"),
      diag(DiagnosticsSubsystem::AdapterVsCode, "x"),
      diag(DiagnosticsSubsystem::Gpu, "adapter-refresh-slow"),
      diag(DiagnosticsSubsystem::Friction, "history-gap")};
  const auto bursts = burst_correlated_events(events);
  ASSERT_EQ(bursts.size(), 4u);
  EXPECT_EQ(bursts[0].event_type, "mcp-helper-reaped");
  EXPECT_EQ(bursts[0].subsystem, "Collector");
  EXPECT_EQ(bursts[1].subsystem, "AdapterVsCode");
}

}  // namespace
}  // namespace halvern_mcp
