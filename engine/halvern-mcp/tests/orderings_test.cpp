// The named orderings: each table gives items in builder order and the order they must
// come out in; the property test checks every comparison is a strict weak ordering
// on random items with NaNs, and that sorting keeps every item exactly once.
#include <gtest/gtest.h>

// The cases name only the members that matter; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "halvern/mcp/reports/orderings.h"
#include "halvern/model/helpers.h"

namespace halvern_mcp {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_model::EntitySnapshot;
using enum halvern_policy::SeverityBand;

// Both widths are needed: the friction, CPU and wakeup fields filled with kNanF are floats, while
// the delta and energy fields filled with kNan are doubles.
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Sorts a copy, keeping max(limit, 1) when a limit is given, and names the result.
template <class T, class Before, class Name>
std::vector<std::string> sorted_names(std::vector<T> items, Before before, Name name,
                                      std::optional<std::size_t> limit = std::nullopt) {
  // The two paths matter to the caller: passing 0 as limit still keeps one item, whereas passing
  // no limit keeps them all. Items are taken by value, so one table can be sorted under several
  // orderings.
  if (limit) {
    sort_and_keep(items, before, *limit);
  } else {
    sort_all(items, before);
  }
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(name(item));
  return names;
}

using Names = std::vector<std::string>;

// NaN needs a fixed place because the built-in < is false for it on both sides. It would then tie
// with 1.0 and with 2.0 while 1.0 and 2.0 do not tie, and sorting with such a comparison is
// undefined. Here it ranks below even negative infinity and ties only with another NaN.
TEST(SharedFloatOrder, NanRanksBelowEveryNumberInBothWidths) {
  using halvern_model::compare_nan_low;
  EXPECT_EQ(compare_nan_low(kNanF, -std::numeric_limits<float>::infinity()), -1);
  EXPECT_EQ(compare_nan_low(1.0f, kNanF), 1);
  EXPECT_EQ(compare_nan_low(kNanF, kNanF), 0);
  EXPECT_EQ(compare_nan_low(kNan, -1e300), -1);
  EXPECT_EQ(compare_nan_low(2.0, 1.0), 1);
  EXPECT_EQ(compare_nan_low(1.0, 1.0), 0);
}

TEST(SortAndKeep, EmptySingleAndLimitZero) {
  auto id = [](const TopFinding& f) { return f.id; };
  // Raising the limit to 1 must not reach past the end of an empty list.
  EXPECT_EQ(sorted_names(std::vector<TopFinding>{}, top_findings_before, id, 0), Names{});
  EXPECT_EQ(sorted_names(std::vector<TopFinding>{{.id = "x"}}, top_findings_before, id, 5),
            Names{"x"});
  const std::vector<TopFinding> two{{.id = "b"}, {.id = "a"}};
  // Sorting comes before the cut: the item kept is "a", not the "b" that stands first in the
  // input.
  EXPECT_EQ(sorted_names(two, top_findings_before, id, 0), Names{"a"});
  // A limit above the size keeps everything and adds nothing.
  EXPECT_EQ(sorted_names(two, top_findings_before, id, 9), (Names{"a", "b"}));
}

TEST(SnapshotOrderings, FindingsChangesRecommendationsCapabilitiesAndTree) {
  auto id = [](const TopFinding& f) { return f.id; };
  // Severity first, then ids as bytes: upper case before lower case, prefix first.
  EXPECT_EQ(sorted_names(std::vector<TopFinding>{{.id = "a", .severity = Warning},
                                                 {.id = "B", .severity = Warning},
                                                 {.id = "z", .severity = Critical},
                                                 {.id = "abcd", .severity = Info},
                                                 {.id = "abc", .severity = Info}},
                         top_findings_before, id),
            (Names{"z", "B", "a", "abc", "abcd"}));

  auto title = [](const RecentChangeItem& c) { return c.title; };
  // "i" and "c" share a timestamp and differ in severity, which is what separates the two change
  // orderings below. "new" is the least severe and comes last in the input, yet leads both results
  // because time is compared first.
  const std::vector<RecentChangeItem> changes{{.timestamp_millis = 5, .severity = Info, .title = "i"},
                                              {.timestamp_millis = 5, .severity = Critical, .title = "c"},
                                              {.timestamp_millis = 9, .severity = Info, .title = "new"}};
  EXPECT_EQ(sorted_names(changes, change_feed_before, title), (Names{"new", "c", "i"}));
  // The AI report's list breaks no tie by severity.
  EXPECT_EQ(sorted_names(changes, ai_recent_changes_before, title), (Names{"new", "i", "c"}));

  auto rtitle = [](const RecommendationItem& r) { return r.title; };
  // The severity outranks the title, so "a" ends up last; the two Warnings then go by bytes.
  EXPECT_EQ(sorted_names(std::vector<RecommendationItem>{{.severity = Info, .title = "a"},
                                                         {.severity = Warning, .title = "b"},
                                                         {.severity = Warning, .title = "B"}},
                         recommendations_before, rtitle),
            (Names{"B", "b", "a"}));

  auto kind = [](const CapabilityStatusItem& c) { return c.kind; };
  // "Zed" leads through its severity; the two Info items follow by kind, not by input order.
  EXPECT_EQ(sorted_names(std::vector<CapabilityStatusItem>{{.kind = "Tarnel", .severity = Info},
                                                           {.kind = "DockerSocket", .severity = Info},
                                                           {.kind = "Zed", .severity = Critical}},
                         capability_before, kind),
            (Names{"Zed", "DockerSocket", "Tarnel"}));

  auto node = [](const GroupTreeNode& n) { return n.entity_id; };
  // The two nodes with friction 1 keep their input order, which requires a stable sort. The NaN
  // node moves from first to last.
  EXPECT_EQ(sorted_names(std::vector<GroupTreeNode>{{.entity_id = "nan", .friction = kNanF},
                                                    {.entity_id = "low", .friction = 1},
                                                    {.entity_id = "high", .friction = 9},
                                                    {.entity_id = "low2", .friction = 1}},
                         group_tree_before, node),
            (Names{"high", "low", "low2", "nan"}));
}

// Sets the id and the three figures that the entity rankings compare. Friction and wakeups are
// both floats, so swapped arguments would compile without a word.
EntitySnapshot ranked_entity(std::string id, float friction, std::uint64_t memory, float wakeups) {
  EntitySnapshot e;
  e.entity_id = std::move(id);
  e.friction.total_score = friction;
  e.metrics.memory_resident_bytes = memory;
  e.metrics.wakeups_per_second = wakeups;
  return e;
}

TEST(EntityOrderings, HighestFirstTiesInInputOrderNanLast) {
  // Each figure has one tie: b and d at friction 3, a and c at memory 10, c and d at wakeups 5.
  // Every ranking therefore has to show both its main order and its handling of ties.
  const std::vector<EntitySnapshot> entities{ranked_entity("a", kNanF, 10, kNanF),
                                             ranked_entity("b", 3, 30, 1),
                                             ranked_entity("c", 7, 10, 5),
                                             ranked_entity("d", 3, 40, 5)};
  auto id = [](const EntitySnapshot& e) { return e.entity_id; };
  EXPECT_EQ(sorted_names(entities, friction_ranking_before, id), (Names{"c", "b", "d", "a"}));
  // The NaN friction of "a" plays no part here: it has the same memory as "c" and stays ahead of
  // it by input order.
  EXPECT_EQ(sorted_names(entities, memory_ranking_before, id), (Names{"d", "b", "a", "c"}));
  EXPECT_EQ(sorted_names(entities, wakeup_ranking_before, id), (Names{"c", "d", "b", "a"}));

  auto metric = [](const AnomalyDriver& d) { return d.metric; };
  // Drivers rank by the size of the change whatever its sign, so -12 comes before 8. With a limit
  // of 3 the NaN driver, ranked last, is the one cut.
  EXPECT_EQ(sorted_names(std::vector<AnomalyDriver>{{.metric = "plus8", .delta = 8},
                                                    {.metric = "nan", .delta = kNan},
                                                    {.metric = "minus12", .delta = -12},
                                                    {.metric = "one", .delta = 1}},
                         anomaly_driver_before, metric, 3),
            (Names{"minus12", "plus8", "one"}));
}

TEST(ProcessOrderings, TreeDylibsStacksRegionsEntitlementsAndPids) {
  auto title = [](const ProcessTreeNodeReport& n) { return n.title; };
  // "small" and "big" have equal CPU and different memory, with the smaller one first in the
  // input, so that the two tree orderings give different results. "nan" has the most memory, which
  // must not lift it.
  const std::vector<ProcessTreeNodeReport> nodes{
      {.title = "small", .subtree_cpu_percent = 5, .subtree_memory_bytes = 1},
      {.title = "nan", .subtree_cpu_percent = kNanF, .subtree_memory_bytes = 99},
      {.title = "big", .subtree_cpu_percent = 5, .subtree_memory_bytes = 8},
      {.title = "hot", .subtree_cpu_percent = 50, .subtree_memory_bytes = 0}};
  EXPECT_EQ(sorted_names(nodes, process_tree_root_before, title),
            (Names{"hot", "big", "small", "nan"}));
  // Children are compared by CPU alone: "small" stays ahead of "big" although its subtree has less
  // memory.
  EXPECT_EQ(sorted_names(nodes, process_tree_child_before, title),
            (Names{"hot", "small", "big", "nan"}));

  auto dylib = [](const ProcessDylib& d) { return d.category + "/" + d.name; };
  // The category is compared before the name, so "system" precedes "third_party"; within a
  // category names go by bytes, 'B' before 'z'.
  EXPECT_EQ(sorted_names(std::vector<ProcessDylib>{{.name = "libz", .category = "third_party"},
                                                   {.name = "libc", .category = "system"},
                                                   {.name = "libB", .category = "third_party"}},
                         dylib_before, dylib),
            (Names{"system/libc", "third_party/libB", "third_party/libz"}));

  auto thread = [](const SampledStackReport& s) { return s.thread_label; };
  // "a" and "c" tie at 2 samples, and the cut to two items keeps the one that came first.
  EXPECT_EQ(sorted_names(std::vector<SampledStackReport>{{.thread_label = "a", .sample_count = 2},
                                                         {.thread_label = "b", .sample_count = 9},
                                                         {.thread_label = "c", .sample_count = 2}},
                         stack_before, thread, 2),
            (Names{"b", "a"}));

  // Regions come from a map keyed by type, so full ties come out by ascending type.
  auto region = [](const MemoryRegionBreakdown& r) { return r.region_type; };
  // Resident size decides first (7 against 2), then virtual size (9 against 4). The ordering does
  // not look at the type, so "[anon]" and "[stack]" are left as they arrived.
  EXPECT_EQ(sorted_names(std::vector<MemoryRegionBreakdown>{
                             {.region_type = "[anon]", .virtual_bytes = 4, .resident_bytes = 2},
                             {.region_type = "[heap]", .virtual_bytes = 9, .resident_bytes = 2},
                             {.region_type = "[stack]", .virtual_bytes = 4, .resident_bytes = 2},
                             {.region_type = "libc", .virtual_bytes = 1, .resident_bytes = 7}},
                         region_before, region),
            (Names{"libc", "[heap]", "[anon]", "[stack]"}));

  // Sorts by bytes and drops repeats; "B" and "b" are different entries, so both stay.
  EXPECT_EQ(ordered_entitlements({"b", "a", "B", "a", "b"}), (Names{"B", "a", "b"}));
  EXPECT_EQ(ordered_entitlements({}), Names{});
  // Pids go by numeric value, with repeats removed.
  EXPECT_EQ(ordered_pids({40, 3, 40, 1, 3}), (std::vector<std::uint32_t>{1, 3, 40}));
}

// Fills just the two deltas that the diff ordering compares. The id serves to name the result.
SnapshotEntityDelta diff(std::string id, double friction, double wakeups) {
  SnapshotEntityDelta d;
  d.entity_id = std::move(id);
  d.friction.delta = friction;
  d.wakeups_per_second.delta = wakeups;
  return d;
}

DiagnosticsEvent event_at(std::string id, std::uint64_t at) {
  DiagnosticsEvent e;
  e.id = std::move(id);
  e.timestamp_millis = at;
  return e;
}

TEST(HistoryOrderings, DiffSeriesRebootAndBundle) {
  auto id = [](const SnapshotEntityDelta& d) { return d.entity_id; };
  // Input is ascending entity id, so full ties come out that way.
  EXPECT_EQ(sorted_names(std::vector<SnapshotEntityDelta>{diff("a", 8, 0), diff("b", -12, 0),
                                                          diff("c", 3, -4), diff("d", 3, 2),
                                                          diff("e", 3, 2), diff("f", kNan, 100)},
                         snapshot_diff_before, id),
            (Names{"b", "a", "c", "d", "e", "f"}));

  auto at = [](const halvern_model::SystemSnapshot& s) { return std::to_string(s.captured_at_millis); };
  std::vector<halvern_model::SystemSnapshot> series(3);
  series[0].captured_at_millis = 30;
  series[1].captured_at_millis = 10;
  series[2].captured_at_millis = 20;
  // Oldest first, the opposite of the change lists above.
  EXPECT_EQ(sorted_names(series, history_series_before, at), (Names{"10", "20", "30"}));

  auto eid = [](const DiagnosticsEvent& e) { return e.id; };
  // Two events share the time 5 with their ids in descending order, so the id rule is visible in
  // both results below.
  const std::vector<DiagnosticsEvent> events{event_at("diag-b", 5), event_at("diag-a", 5),
                                             event_at("diag-c", 9), event_at("diag-z", 1)};
  EXPECT_EQ(sorted_names(events, reboot_events_before, eid),
            (Names{"diag-z", "diag-a", "diag-b", "diag-c"}));
  // Not simply the reverse of the reboot order: time runs from newest to oldest, but ids at the
  // same time still ascend. The limit of 3 cuts "diag-z", the oldest.
  EXPECT_EQ(sorted_names(events, bundle_diagnostics_before, eid, 3),
            (Names{"diag-c", "diag-a", "diag-b"}));
}

TEST(RuntimeOrderings, AiGroupsBurstsAndDiagnosticsGroups) {
  auto provider = [](const AiRuntimeGroupReport& g) { return g.provider; };
  // NaN energy ranks after every number whatever the CPU; equal energy falls to CPU.
  EXPECT_EQ(sorted_names(std::vector<AiRuntimeGroupReport>{
                             {.provider = "nan", .total_cpu_percent = 99, .total_energy_nj_per_s = kNan},
                             {.provider = "low", .total_cpu_percent = 1, .total_energy_nj_per_s = 5},
                             {.provider = "busy", .total_cpu_percent = 8, .total_energy_nj_per_s = 5},
                             {.provider = "nancpu", .total_cpu_percent = kNanF, .total_energy_nj_per_s = 5}},
                         ai_group_before, provider),
            (Names{"busy", "low", "nancpu", "nan"}));

  auto key = [](const RuntimeBurstDriver& d) { return d.key; };
  // Severity decides first, then the key in ascending order; the input has "persist" ahead of
  // "history" to show it.
  EXPECT_EQ(sorted_names(std::vector<RuntimeBurstDriver>{{.key = "persist", .severity = Warning},
                                                         {.key = "history", .severity = Warning},
                                                         {.key = "ui", .severity = Critical}},
                         burst_driver_before, key),
            (Names{"ui", "history", "persist"}));

  auto type = [](const RuntimeBurstCorrelatedEvent& e) { return e.event_type; };
  // Compared by time alone, newest first, so "old" and "old2" keep their input order.
  EXPECT_EQ(sorted_names(std::vector<RuntimeBurstCorrelatedEvent>{{.timestamp_millis = 1, .event_type = "old"},
                                                                  {.timestamp_millis = 7, .event_type = "new"},
                                                                  {.timestamp_millis = 1, .event_type = "old2"}},
                         burst_event_before, type),
            (Names{"new", "old", "old2"}));

  auto group = [](const DiagnosticsSummaryGroup& g) { return g.event_type; };
  // Count decides first, so "d" leads although it is the oldest. Among the groups with count 2 the
  // latest time puts "c" ahead, and then the name puts "a" before "b", which the limit cuts.
  EXPECT_EQ(sorted_names(std::vector<DiagnosticsSummaryGroup>{
                             {.event_type = "b", .count = 2, .latest_millis = 5},
                             {.event_type = "a", .count = 2, .latest_millis = 5},
                             {.event_type = "c", .count = 2, .latest_millis = 9},
                             {.event_type = "d", .count = 7, .latest_millis = 1}},
                         diagnostics_group_before, group, 3),
            (Names{"d", "c", "a"}));
}

// ---- Property: strict weak orderings, and sorts that are permutations -------------

template <class T, class Before>
void expect_strict_weak_order(const std::vector<T>& items, Before before, const char* name) {
  // Adds the ordering's name to each failure message below, since this one function serves all of
  // them.
  SCOPED_TRACE(name);
  // Two items tie when neither goes before the other. This relation, not operator==, is what
  // sorting treats as equal.
  auto equivalent = [&](const T& a, const T& b) { return !before(a, b) && !before(b, a); };
  const std::size_t n = items.size();
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_FALSE(before(items[i], items[i])) << "irreflexive at " << i;
    for (std::size_t j = 0; j < n; ++j) {
      // Tries every triple, repeated indexes included: 24 items make 24 * 24 * 24 = 13824.
      // Asymmetry needs no check of its own: if a went before b and b before a, the triple a, b, a
      // would demand that a goes before itself.
      for (std::size_t k = 0; k < n; ++k) {
        if (before(items[i], items[j]) && before(items[j], items[k])) {
          ASSERT_TRUE(before(items[i], items[k])) << "transitive at " << i << j << k;
        }
        if (equivalent(items[i], items[j]) && equivalent(items[j], items[k])) {
          // This is the rule that a plain < breaks on NaN: irreflexivity and transitivity alone
          // would still hold there, while ties would not carry over from one item to the next.
          ASSERT_TRUE(equivalent(items[i], items[k])) << "ties transitive at " << i << j << k;
        }
      }
    }
  }
  // Tag each item with its position and check the sort returns each exactly once.
  std::vector<std::pair<T, std::size_t>> tagged;
  // Many of the random items are equal, so the items themselves cannot show whether one was lost
  // and another doubled; the positions can.
  for (std::size_t i = 0; i < n; ++i) tagged.emplace_back(items[i], i);
  // Sorts with the standard algorithm directly, so it is the comparison that is checked here and
  // not the sort_all or sort_and_keep wrappers.
  std::stable_sort(tagged.begin(), tagged.end(),
                   [&](const auto& a, const auto& b) { return before(a.first, b.first); });
  std::vector<std::size_t> seen;
  for (const auto& t : tagged) seen.push_back(t.second);
  std::sort(seen.begin(), seen.end());
  // A permutation has the positions 0 to n - 1 once each, which after sorting means that every
  // value equals its index.
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i], i);
  // No item may go before its left neighbour. Ties are allowed, and because the ordering is
  // transitive, checking neighbours covers the whole list.
  for (std::size_t i = 1; i < n; ++i) ASSERT_FALSE(before(tagged[i].first, tagged[i - 1].first));
}

// Draws from very small ranges on purpose: ties are what make the later keys and the tie rules
// count, and wide ranges would hardly produce them.
struct Gen {
  std::mt19937_64 rng;
  float f() {
    // About one draw in six is NaN; the others are whole numbers from -2 to 2, so values of equal
    // size and opposite sign occur as well.
    const int pick = static_cast<int>(rng() % 6);
    if (pick == 0) return kNanF;
    // The inner cast comes before the subtraction because rng() is unsigned: 0 - 2 would otherwise
    // wrap to a huge number instead of giving -2.
    return static_cast<float>(static_cast<int>(rng() % 5) - 2);
  }
  double d() { return static_cast<double>(f()); }
  std::uint64_t u() { return rng() % 4; }
  // Gives eight possible strings, with both cases of two letters and with prefix pairs such as "a"
  // and "ax". The index stays within 0 to 3 and so never picks the literal's terminator.
  std::string s() { return std::string(1, "aAbB"[rng() % 4]) + (rng() % 2 ? "x" : ""); }
  SeverityBand sev() { return static_cast<SeverityBand>(rng() % 3); }
};

TEST(OrderingProperties, EveryComparisonIsAStrictWeakOrderingWithNans) {
  // The seeds are fixed, so a failing run repeats with the same items.
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    Gen g{std::mt19937_64(seed)};
    constexpr int kItems = 24;
    // Calls the given function once per item, so that each item gets its own draws. The decltype
    // only asks for the return type and does not run the function, so it uses up no random
    // numbers.
    auto make = [&](auto one) {
      std::vector<decltype(one())> v;
      for (int i = 0; i < kItems; ++i) v.push_back(one());
      return v;
    };
    expect_strict_weak_order(make([&] { return TopFinding{.id = g.s(), .severity = g.sev()}; }),
                             top_findings_before, "top findings");
    expect_strict_weak_order(
        make([&] { return RecentChangeItem{.timestamp_millis = g.u(), .severity = g.sev()}; }),
        change_feed_before, "change feed");
    // The severity is left at its default because this ordering does not compare it.
    expect_strict_weak_order(make([&] { return RecentChangeItem{.timestamp_millis = g.u()}; }),
                             ai_recent_changes_before, "ai recent changes");
    expect_strict_weak_order(
        make([&] { return RecommendationItem{.severity = g.sev(), .title = g.s()}; }),
        recommendations_before, "recommendations");
    expect_strict_weak_order(
        make([&] { return CapabilityStatusItem{.kind = g.s(), .severity = g.sev()}; }),
        capability_before, "capability");
    // Only friction is drawn, so nodes with equal friction are full ties under this ordering.
    expect_strict_weak_order(make([&] { return GroupTreeNode{.friction = g.f()}; }),
                             group_tree_before, "group tree");
    // One set serves all three entity rankings; friction and wakeups may be NaN, memory cannot.
    auto entities = make([&] { return ranked_entity(g.s(), g.f(), g.u(), g.f()); });
    expect_strict_weak_order(entities, friction_ranking_before, "friction");
    expect_strict_weak_order(entities, memory_ranking_before, "memory");
    expect_strict_weak_order(entities, wakeup_ranking_before, "wakeups");
    expect_strict_weak_order(make([&] { return AnomalyDriver{.delta = g.d()}; }),
                             anomaly_driver_before, "anomaly drivers");
    // The same nodes go through the root and the child ordering, which differ in whether memory
    // breaks a tie.
    auto nodes = make([&] {
      return ProcessTreeNodeReport{.subtree_cpu_percent = g.f(), .subtree_memory_bytes = g.u()};
    });
    expect_strict_weak_order(nodes, process_tree_root_before, "tree roots");
    expect_strict_weak_order(nodes, process_tree_child_before, "tree children");
    expect_strict_weak_order(make([&] { return ProcessDylib{.name = g.s(), .category = g.s()}; }),
                             dylib_before, "dylibs");
    // u() returns 0 to 3, so the cast to 32 bits loses nothing.
    expect_strict_weak_order(
        make([&] { return SampledStackReport{.sample_count = static_cast<std::uint32_t>(g.u())}; }),
        stack_before, "stacks");
    expect_strict_weak_order(
        make([&] { return MemoryRegionBreakdown{.virtual_bytes = g.u(), .resident_bytes = g.u()}; }),
        region_before, "regions");
    // Both deltas may be negative or NaN, so this covers comparison by size: 2 and -2 have to tie
    // and pass on to the next key.
    expect_strict_weak_order(make([&] { return diff(g.s(), g.d(), g.d()); }), snapshot_diff_before,
                             "snapshot diff");
    // Shared by the two event orderings, which run time in opposite directions over the same ids.
    auto events = make([&] { return event_at(g.s(), g.u()); });
    expect_strict_weak_order(events, reboot_events_before, "reboot events");
    expect_strict_weak_order(events, bundle_diagnostics_before, "bundle diagnostics");
    // NaN may fall in either key or in both, which tests that the step from energy to CPU keeps
    // ties consistent.
    expect_strict_weak_order(make([&] {
                               return AiRuntimeGroupReport{.total_cpu_percent = g.f(),
                                                           .total_energy_nj_per_s = g.d()};
                             }),
                             ai_group_before, "ai groups");
    expect_strict_weak_order(
        make([&] { return RuntimeBurstDriver{.key = g.s(), .severity = g.sev()}; }),
        burst_driver_before, "burst drivers");
    expect_strict_weak_order(
        make([&] { return RuntimeBurstCorrelatedEvent{.timestamp_millis = g.u()}; }),
        burst_event_before, "burst events");
    // All three keys are drawn, since this ordering falls through count, latest time and name in
    // turn.
    expect_strict_weak_order(make([&] {
                               return DiagnosticsSummaryGroup{
                                   .event_type = g.s(), .count = g.u(), .latest_millis = g.u()};
                             }),
                             diagnostics_group_before, "diagnostics groups");
    // Snapshots are filled by hand because the time is all that this ordering compares. Eight
    // items over four possible times are bound to contain ties.
    std::vector<halvern_model::SystemSnapshot> series(8);
    for (auto& s : series) s.captured_at_millis = g.u();
    expect_strict_weak_order(series, history_series_before, "history series");
  }
}

}  // namespace
}  // namespace halvern_mcp
