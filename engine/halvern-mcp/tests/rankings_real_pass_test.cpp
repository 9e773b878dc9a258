// One pass of the sampling road over the real machine: the three rankings match a
// brute-force selection, and this test process, seen as its own entity, counts as the
// monitor and is never named an external leader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "halvern/attribution/attribution.h"
#include "halvern/collector/collector.h"
#include "halvern/friction/friction.h"
#include "halvern/identity/identity.h"
#include "halvern/mcp/reports/findings.h"
#include "halvern/mcp/reports/report_helpers.h"

namespace halvern_mcp {
namespace {

using halvern_model::EntitySnapshot;

// Repeatedly takes the first remaining entity with the largest key (NaN below every
// number), which is what a stable highest-first sort must give.
template <class Key, class Keep>
EntityRefs brute_force(const halvern_model::SystemSnapshot& s, Key key, Keep keep) {
  std::vector<const EntitySnapshot*> left;
  for (const auto& e : s.entities) {
    if (keep(e)) left.push_back(&e);
  }
  EntityRefs out;
  while (!left.empty()) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < left.size(); ++i) {
      const double a = static_cast<double>(key(*left[i]));
      const double b = static_cast<double>(key(*left[best]));
      if (!std::isnan(a) && (std::isnan(b) || a > b)) best = i;
    }
    out.push_back(left[best]);
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(best));
  }
  return out;
}

TEST(RealMachineRankings, MatchBruteForceAndKeepTheMonitorOut) {
  halvern_collector::Collector collector;
  halvern_model::SystemSnapshot snapshot;
  for (int pass = 0; pass < 2; ++pass) {  // the second pass has rates
    auto raw = collector.collect();
    ASSERT_FALSE(raw.processes.empty());
    // The collector keeps its own process aside; the monitor shows it as an entity of
    // its own, not folded into the shell session that happened to start it.
    ASSERT_TRUE(raw.self_process);
    auto self_sample = *raw.self_process;
    self_sample.parent_pid.reset();
    raw.processes.push_back(std::move(self_sample));
    snapshot.host.memory_used_bytes = raw.host.memory_used_bytes;
    snapshot.host.memory_total_bytes = raw.host.memory_total_bytes;
    const auto identities = halvern_identity::resolve(raw.processes);
    snapshot.entities = halvern_attribution::build_entities(raw.processes, identities, std::nullopt,
                                                            {}, raw.sample_interval_millis);
    halvern_friction::apply(snapshot.host, snapshot.entities);
  }
  ASSERT_GT(snapshot.entities.size(), 3u);
  const std::size_t n = snapshot.entities.size();

  EXPECT_EQ(top_entities(snapshot, n),
            brute_force(snapshot, [](const auto& e) { return e.friction.total_score; },
                        [](const auto&) { return true; }));
  EXPECT_EQ(top_memory_entities(snapshot, n),
            brute_force(snapshot, [](const auto& e) { return e.metrics.memory_resident_bytes; },
                        [](const auto& e) { return e.metrics.memory_resident_bytes > 0; }));
  EXPECT_EQ(top_wakeup_entities(snapshot, n),
            brute_force(snapshot, [](const auto& e) { return e.metrics.wakeups_per_second; },
                        [](const auto& e) { return e.metrics.wakeups_per_second > 0.0f; }));
  const auto five = top_entities(snapshot, 5);
  EXPECT_EQ(five.size(), std::min<std::size_t>(5, n));

  // This process's entity: the one with a component of our pid.
  const auto self_pid = static_cast<std::uint32_t>(::getpid());
  EntitySnapshot* self = nullptr;
  for (auto& e : snapshot.entities) {
    for (const auto& c : e.components) {
      if (c.process_id == self_pid) self = &e;
    }
  }
  ASSERT_NE(self, nullptr);
  ASSERT_TRUE(is_halvern_entity(*self)) << self->display_name << " " << self->entity_id;

  // Make the monitor lead both burdens and push the host over both thresholds.
  self->metrics.wakeups_per_second = 1e9f;
  self->metrics.memory_resident_bytes = 1ull << 50;
  snapshot.host.wakeups_per_second = 30000.0f;
  snapshot.host.memory_used_bytes = snapshot.host.memory_total_bytes;
  const auto wakeups = wakeup_finding(snapshot);
  const auto memory = memory_pressure_finding(snapshot);
  ASSERT_TRUE(wakeups);
  ASSERT_TRUE(memory);
  EXPECT_NE(wakeups->detail.find(self->display_name + " leads at"), std::string::npos);
  const bool others_wake = top_wakeup_entities(snapshot, n).size() > 1;
  for (const auto* f : {&*wakeups, &*memory}) {
    if (f->recommendation->starts_with("Start with external")) {
      EXPECT_EQ(std::count(f->entity_ids.begin(), f->entity_ids.end(), self->entity_id), 0) << f->id;
      EXPECT_EQ(f->recommendation->find(self->display_name + " ("), std::string::npos) << f->id;
    }
  }
  EXPECT_TRUE(memory->recommendation->starts_with("Start with external memory leaders"));
  if (others_wake) {
    EXPECT_TRUE(wakeups->recommendation->starts_with("Start with external wakeup leaders"));
  }
}

}  // namespace
}  // namespace halvern_mcp
