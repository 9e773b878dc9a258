// interfaceEqual and interfaceHash: IEEE floats, presence, order, lengths, canonically
// equivalent texts, and the functors in unordered containers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "halvern/bindings/interface_equality.h"
#include "halvern/bindings/records.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace halvern_bindings {
namespace {

// Checks interfaceEqual and interfaceHash as a pair: compareRow runs both on two values and stores
// the outcomes beside the expectation, and one loop then judges the rows. Equal rows must also
// hash alike, which is what a hash container relies on. The expectation unequal leaves the hash
// unjudged, as for NaN, while unequalWithOtherHash also demands different hashes, so a hash that
// skipped the changed part shows up. The values are built ahead of the table, many as a copy with
// one small change. The last test uses the same pair as functors of std::unordered_set and counts
// what remains.
enum class EqualityExpect { equal, unequal, unequalWithOtherHash };

// equal and sameHash are worked out while the row is built, so a row keeps no trace of the
// compared type and rows of different records fit in one vector.
struct EqualityRow {
  std::string what;
  EqualityExpect expect;
  bool equal;
  bool sameHash;
};

// Both values share one type T. They may be temporaries: the row keeps two truth values and its
// own text, and no reference to either.
template <class T>
EqualityRow compareRow(std::string what, EqualityExpect expect, const T& a, const T& b) {
  return {std::move(what), expect, interfaceEqual(a, b), interfaceHash(a) == interfaceHash(b)};
}

constexpr float kEqualityNan = std::numeric_limits<float>::quiet_NaN();

// The memory figure is the same on both sides of a pair, which leaves cpu_percent to decide the
// outcome.
AggregateMetrics equalityMetricsWithCpu(float cpu) {
  AggregateMetrics m;
  m.cpu_percent = cpu;
  m.memory_resident_bytes = 4096;
  return m;
}

// The fixture arguments are fixed so that two results differ in display_name alone; the rows that
// expect equality rest on that.
EntitySnapshot equalityEntityNamed(std::string name) {
  EntitySnapshot e = halvern_model::testing::make_entity(7, 1);
  e.display_name = std::move(name);
  return e;
}

TEST(InterfaceEquality, TheRulesOfEveryFieldKind) {
  const std::string precomposed = "Caf\xC3\xA9";           // é as U+00E9
  // One byte longer than the precomposed form, 6 against 5, so unequal byte lengths do not settle
  // that two texts differ.
  const std::string decomposed = "Cafe\xCC\x81";           // e + U+0301
  const std::string kelvin = "\xE2\x84\xAA";               // U+212A KELVIN SIGN, canonically "K"
  const std::string dot_then_acute = "a\xCC\xA3\xCC\x81";  // a + U+0323 + U+0301
  // Canonical ordering sorts marks by combining class, 220 for U+0323 and 230 for U+0301, so both
  // texts normalise to the dot first. Two marks of one class would keep their order and stay
  // different.
  const std::string acute_then_dot = "a\xCC\x81\xCC\xA3";  // same marks, other order

  RuntimeLagMetrics lag_plus;
  lag_plus.self_energy_nj_per_s = 0.0;
  lag_plus.engine_tick_millis = 0.0f;
  RuntimeLagMetrics lag_minus = lag_plus;
  // -0.0 == 0.0 holds although the sign bits differ, so a hash over the raw bytes would split two
  // equal values.
  lag_minus.self_energy_nj_per_s = -0.0;
  lag_minus.engine_tick_millis = -0.0f;
  RuntimeLagMetrics lag_nan_f32 = lag_plus;
  lag_nan_f32.collect_millis = kEqualityNan;
  RuntimeLagMetrics lag_nan_f64 = lag_plus;
  lag_nan_f64.self_energy_nj_per_s = std::numeric_limits<double>::quiet_NaN();

  FrictionBreakdown friction;
  friction.contributors = {{"memory", "Memory footprint", 0.0f, ""}, {"cpu", "CPU", 2.0f, ""}};
  FrictionBreakdown friction_minus_zero = friction;
  friction_minus_zero.contributors[0].score = -0.0f;
  FrictionBreakdown friction_swapped = friction;
  // The same two items remain, so a hash that merely summed its items could not tell the orders
  // apart.
  std::swap(friction_swapped.contributors[0], friction_swapped.contributors[1]);

  BatteryHealthSnapshot no_cycles;
  BatteryHealthSnapshot zero_cycles;
  zero_cycles.cycle_count = 0;
  ComponentSnapshot no_pid;
  ComponentSnapshot zero_pid;
  zero_pid.process_id = 0;
  AdapterContextSnapshot no_counts;
  AdapterContextSnapshot zero_processes;
  zero_processes.process_count = 0;
  AdapterContextSnapshot zero_connections;
  zero_connections.connection_count = 0;

  TimelineEvent event{
      "entity:1:1000", 1000,    TimelineCategory::Friction, TimelineSeverity::Info, "entity:1",
      "Friction rose", "detail"};
  TimelineEvent retitled = event;
  retitled.title = "Friction fell";

  HostTrend trend;
  trend.cpu_percent = {1.0f, 2.0f};
  HostTrend longer = trend;
  // {1, 2} against {1, 2, 3}: the shared prefix matches, so a comparison that stopped at the
  // shorter length would call them equal.
  longer.cpu_percent.push_back(3.0f);
  HostTrend uneven = trend;
  uneven.max_cpu_temperature = {};  // a series may be shorter, or empty
  uneven.memory_used_bytes = {1, 2, 3, 4};

  // One item moved from one sequence to the next: the counts tell them apart.
  EntitySnapshot notes_ab = equalityEntityNamed("x");
  notes_ab.attribution_notes = {"a", "b"};
  // Clears whatever the fixture put there. Read one after the other, the two lists then give a, b
  // in both entities, split 2 + 0 here and 1 + 1 below.
  notes_ab.badges = {};
  EntitySnapshot notes_a_badge_b = notes_ab;
  notes_a_badge_b.attribution_notes = {"a"};
  notes_a_badge_b.badges = {"b"};

  const SystemSnapshot snapshot = halvern_model::testing::make_snapshot(20, 3);
  SystemSnapshot deep_change = snapshot;
  // The last component of the last entity: a walk that stopped early would miss this change.
  deep_change.entities.back().components.back().cwd = "/elsewhere";

  const std::vector<EqualityRow> rows = {
      compareRow("+0 and -0 in cpu_percent", EqualityExpect::equal, equalityMetricsWithCpu(0.0f),
                 equalityMetricsWithCpu(-0.0f)),
      compareRow("+0 and -0 in an f32 and an f64 field", EqualityExpect::equal, lag_plus,
                 lag_minus),
      compareRow("+0 and -0 in a nested contributor's score", EqualityExpect::equal, friction,
                 friction_minus_zero),
      compareRow("NaN in AggregateMetrics and its copy", EqualityExpect::unequal,
                 equalityMetricsWithCpu(kEqualityNan), equalityMetricsWithCpu(kEqualityNan)),
      compareRow("NaN in an f32 of RuntimeLagMetrics and its copy", EqualityExpect::unequal,
                 lag_nan_f32, RuntimeLagMetrics(lag_nan_f32)),
      compareRow("NaN in the f64 of RuntimeLagMetrics and its copy", EqualityExpect::unequal,
                 lag_nan_f64, RuntimeLagMetrics(lag_nan_f64)),
      compareRow("cycle_count 0 and absent", EqualityExpect::unequalWithOtherHash, zero_cycles,
                 no_cycles),
      compareRow("process_id 0 and absent", EqualityExpect::unequalWithOtherHash, zero_pid, no_pid),
      compareRow("process_count 0 and absent", EqualityExpect::unequalWithOtherHash, zero_processes,
                 no_counts),
      compareRow("connection_count 0 and absent", EqualityExpect::unequalWithOtherHash,
                 zero_connections, no_counts),
      compareRow("contributors in another order", EqualityExpect::unequalWithOtherHash, friction,
                 friction_swapped),
      compareRow("one id, two titles", EqualityExpect::unequalWithOtherHash, event, retitled),
      compareRow("precomposed and decomposed display_name", EqualityExpect::equal,
                 equalityEntityNamed(precomposed), equalityEntityNamed(decomposed)),
      compareRow("KELVIN SIGN and K", EqualityExpect::equal, equalityEntityNamed(kelvin),
                 equalityEntityNamed("K")),
      compareRow("combining marks in either order", EqualityExpect::equal,
                 equalityEntityNamed(dot_then_acute), equalityEntityNamed(acute_then_dot)),
      compareRow("e and \xC3\xA9", EqualityExpect::unequalWithOtherHash,
                 equalityEntityNamed("Cafe"), equalityEntityNamed(precomposed)),
      // No text: the same letters after a stray byte are not normalised.
      compareRow("bytes that are no UTF-8 stay bytes", EqualityExpect::unequalWithOtherHash,
                 equalityEntityNamed("\xFF" + precomposed),
                 equalityEntityNamed("\xFF" + decomposed)),
      compareRow("series of different lengths", EqualityExpect::unequalWithOtherHash, trend,
                 longer),
      compareRow("uneven series and their copy", EqualityExpect::equal, uneven, HostTrend(uneven)),
      compareRow("an item moved between sequences", EqualityExpect::unequalWithOtherHash, notes_ab,
                 notes_a_badge_b),
      compareRow("a snapshot and its copy", EqualityExpect::equal, snapshot,
                 SystemSnapshot(snapshot)),
      compareRow("one deep field changed", EqualityExpect::unequalWithOtherHash, snapshot,
                 deep_change),
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.equal, r.expect == EqualityExpect::equal) << r.what;
    if (r.expect == EqualityExpect::equal) {
      EXPECT_TRUE(r.sameHash) << r.what << ": equal values hash alike";
    }
    // Unequal values may collide in general; for these fixed pairs a shared hash would mean that
    // the difference never reached the hash.
    if (r.expect == EqualityExpect::unequalWithOtherHash) {
      EXPECT_FALSE(r.sameHash) << r.what;
    }
  }

  // NaN is unequal to the very same object, so such a snapshot always counts as changed.
  const AggregateMetrics nan_metrics = equalityMetricsWithCpu(kEqualityNan);
  // Passing one object twice rules out a shortcut that compares addresses before fields.
  EXPECT_FALSE(interfaceEqual(nan_metrics, nan_metrics));
  // The engine's own equality stays bytewise.
  EXPECT_FALSE(equalityEntityNamed(precomposed) == equalityEntityNamed(decomposed));
}

TEST(InterfaceEquality, FunctorsKeyUnorderedContainers) {
  std::unordered_set<EntitySnapshot, InterfaceHash, InterfaceEqual> entities;
  entities.insert(equalityEntityNamed("Caf\xC3\xA9"));
  entities.insert(equalityEntityNamed("Cafe\xCC\x81"));
  entities.insert(equalityEntityNamed("Cafe"));
  // The decomposed name finds the precomposed one by hash and equality and is dropped, while
  // "Cafe" stays: three inserts, two entities.
  EXPECT_EQ(entities.size(), 2u);

  std::unordered_set<TimelineEvent, InterfaceHash, InterfaceEqual> events;
  TimelineEvent event{
      "system:1",        1, TimelineCategory::Host, TimelineSeverity::Warning, std::nullopt,
      "Memory pressure", ""};
  events.insert(event);
  events.insert(event);
  // An empty entity_id is present and the earlier nullopt is absent, so this third insert adds a
  // second element after the repeated event was dropped.
  event.entity_id = "";
  events.insert(event);
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace
}  // namespace halvern_bindings
