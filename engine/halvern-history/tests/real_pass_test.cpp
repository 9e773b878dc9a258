// One sampling road over the real machine: collect, resolve identities, build entities,
// score friction and update the history across passes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "halvern/attribution/attribution.h"
#include "halvern/collector/collector.h"
#include "halvern/friction/friction.h"
#include "halvern/history/history.h"
#include "halvern/identity/identity.h"

namespace {

TEST(RealMachinePass, EntitiesAreScoredAndHistoryCarriesOver) {
  halvern_collector::Collector collector;
  halvern_history::History history;
  // A made-up clock, moved on by 2 s per pass below, so the history sees even spacing however fast
  // the loop runs. The interval the collector measured goes to the attribution step instead.
  std::uint64_t now = 1'765'000'000'000ull;
  // The collector and the history live outside the loop because later passes build on what earlier
  // ones left in them.
  for (int pass = 0; pass < 3; ++pass) {
    const auto raw = collector.collect();
    ASSERT_FALSE(raw.processes.empty());
    halvern_model::HostSnapshot host;
    host.cpu_percent = raw.host.cpu_percent;
    host.memory_used_bytes = raw.host.memory_used_bytes;
    host.memory_total_bytes = raw.host.memory_total_bytes;

    const auto identities = halvern_identity::resolve(raw.processes);
    auto entities = halvern_attribution::build_entities(raw.processes, identities, std::nullopt,
                                                        {}, raw.sample_interval_millis);
    ASSERT_FALSE(entities.empty());
    // Scores must be in place before the history update, which records them as the friction trend
    // checked at the end.
    halvern_friction::apply(host, entities);

    // Ordered by friction, highest first; every score is a number in range.
    for (std::size_t i = 0; i < entities.size(); ++i) {
      const float total = entities[i].friction.total_score;
      EXPECT_TRUE(std::isfinite(total) && total >= 0) << entities[i].entity_id;
      if (i > 0) {
        EXPECT_GE(entities[i - 1].friction.total_score, total);
      }
    }
    std::set<std::string> ids;
    // insert().second is false for an id already present, so a duplicate entity fails here.
    for (const auto& e : entities) EXPECT_TRUE(ids.insert(e.entity_id).second) << e.entity_id;

    now += 2000;
    const auto result = history.update(now, host, entities);
    // One host point per update: sizes 1, 2 and 3.
    EXPECT_EQ(result.host_trend.cpu_percent.size(), static_cast<std::size_t>(pass + 1));
    for (const auto& e : entities) EXPECT_FALSE(e.trend.friction.empty()) << e.entity_id;
  }
}

}  // namespace
