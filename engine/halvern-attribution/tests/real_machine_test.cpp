// Identity resolution and entity building over this machine's own processes.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>

#include "halvern/attribution/attribution.h"
#include "halvern/collector/collector.h"
#include "halvern/identity/facts_reader.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/utf8.h"

namespace halvern_attribution {
namespace {

TEST(RealMachine, EveryProcessLandsInExactlyOneEntity) {
  // A shell with a child of its own, so the tree holds a terminal session for sure.
  halvern_platform::testing::ChildGroup shell({.argv = {"sh", "-c", "sleep 30; true"}});

  halvern_collector::Collector collector;
  collector.full_collection = true;
  const halvern_collector::RawSnapshot raw = collector.collect();
  halvern_identity::platform::PlatformFactsReader facts_reader;
  const halvern_identity::PlatformFacts& facts = facts_reader.refresh(raw.processes);
  const halvern_identity::IdentityMap identities = halvern_identity::resolve(raw.processes, facts);
  const auto entities = build_entities(raw.processes, identities, std::nullopt, facts);
  shell.end(std::chrono::milliseconds(0));

  ASSERT_FALSE(raw.processes.empty());
  std::set<std::uint32_t> pids;
  for (const auto& sample : raw.processes)
    EXPECT_TRUE(pids.insert(sample.pid).second) << sample.pid;

  // Every process has an entity id, and that id names exactly one entity.
  std::map<std::string, int> entity_count;
  std::uint64_t process_total = 0;
  for (const auto& entity : entities) {
    ++entity_count[entity.entity_id];
    process_total += entity.metrics.process_count;
    EXPECT_LE(entity.components.size(), kMaxComponents);
    EXPECT_NE(entity.entity_kind, halvern_model::EntityKind::Unknown);
    EXPECT_TRUE(halvern_platform::is_valid_utf8(entity.entity_id));
    EXPECT_TRUE(halvern_platform::is_valid_utf8(entity.display_name));
  }
  for (const auto& sample : raw.processes) {
    const auto id = identities.process_entities.find(sample.pid);
    ASSERT_NE(id, identities.process_entities.end()) << sample.pid;
    EXPECT_EQ(entity_count[id->second], 1) << id->second;
  }
  EXPECT_EQ(process_total, raw.processes.size());
  EXPECT_EQ(entities.size(), identities.seeds.size());

  // The spawned shell is a terminal session of its own.
  if (pids.contains(static_cast<std::uint32_t>(shell.pid()))) {
    EXPECT_EQ(identities.process_entities.at(static_cast<std::uint32_t>(shell.pid())),
              "terminal:" + std::to_string(shell.pid()));
  }
  // Linux tells every sampled process's cgroup to its own user at least.
  EXPECT_FALSE(facts.cgroups.empty());
}

}  // namespace
}  // namespace halvern_attribution
