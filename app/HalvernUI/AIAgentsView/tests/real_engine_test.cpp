// A real AI agent process seen by libhalvern_ffi in a home of its own: a copy of sleep
// named claude, working in a folder of its own, adds one agent, its card and a Claude
// group that lists it; once it has ended, its group is gone at the next snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "halvern/bindings/monitor_engine.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/aiagents/agent_cards.h"
#include "halvern/ui/aiagents/ai_agents_derived.h"

namespace halvern_ui::agents {
namespace {

using halvern_bindings::SystemSnapshot;

bool aiAgentsHolds(const halvern_bindings::EntitySnapshot& entity, pid_t pid) {
  return std::ranges::any_of(entity.components,
                             [&](const auto& c) { return c.process_id == static_cast<std::uint32_t>(pid); });
}

const RuntimeGroup* aiAgentsGroupOf(const AiAgentsDerived& derived, pid_t pid) {
  for (const auto& group : derived.runtimeGroups) {
    if (std::ranges::any_of(group.agents, [&](const auto& agent) { return aiAgentsHolds(agent, pid); })) return &group;
  }
  return nullptr;
}

// Snapshots newer than the last one seen until done() holds for one, or the time is up.
template <typename Done>
std::optional<AiAgentsDerived> aiAgentsAwait(halvern_bindings::MonitorEngine& engine, std::uint64_t& seen,
                                             std::chrono::seconds limit, Done done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (engine.latestSequence() > seen) {
      const SystemSnapshot snapshot = engine.latestSnapshot();
      seen = snapshot.sequence;
      auto derived = deriveAiAgents(snapshot, {});
      if (done(snapshot, derived)) return derived;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

TEST(AiAgentsRealEngine, AClaudeProcessAddsAnAgentAndItsGroupUntilItEnds) {
  halvern_platform::testing::TemporaryHome home;
  const std::filesystem::path program = home.tree.at("bin/claude");
  const std::filesystem::path workspace = home.tree.at("project");
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::create_directories(workspace);
  std::filesystem::copy_file("/bin/sleep", program);

  halvern_bindings::MonitorEngine engine;
  // Every tick a discovery scan, so a new process shows at the next one.
  engine.configureRuntimeCollection({.full_collection = true,
                                     .adaptive_cadence = false,
                                     .active_tick_millis = 1000,
                                     .idle_tick_millis = 1000,
                                     .low_power_tick_millis = 1000,
                                     .gpu_sample_interval_millis = 30'000,
                                     .gpu_sample_low_power_interval_millis = 60'000});
  std::uint64_t seen = 0;
  // The first ticks of a sanitized build can take a while on a busy machine.
  const auto before = aiAgentsAwait(engine, seen, std::chrono::seconds(90), [](const SystemSnapshot&, const AiAgentsDerived&) { return true; });
  ASSERT_TRUE(before.has_value()) << "no snapshot";

  halvern_platform::testing::ChildGroup claude(
      {.argv = {"claude", "600"}, .program = program.string(), .directory = workspace.string()});
  const pid_t pid = claude.pid();

  halvern_bindings::HostSnapshot host;
  const auto with = aiAgentsAwait(engine, seen, std::chrono::seconds(90), [&](const SystemSnapshot& s, const AiAgentsDerived& d) {
    host = s.host;
    return aiAgentsGroupOf(d, pid) != nullptr;
  });
  ASSERT_TRUE(with.has_value()) << "the engine never listed the claude process as an AI agent";
  EXPECT_EQ(with->aiAgents.size(), before->aiAgents.size() + 1);
  const RuntimeGroup& group = *aiAgentsGroupOf(*with, pid);
  EXPECT_EQ(group.provider, "Claude");
  const std::string groupId = group.id();
  const auto mine = std::ranges::find_if(group.agents, [&](const auto& agent) { return aiAgentsHolds(agent, pid); });
  ASSERT_NE(mine, group.agents.end());
  EXPECT_EQ(mine->display_name, "Claude Code");

  // Its card: no terminal session to link, its memory, three trends.
  const auto card = agentCard(*mine, host, engine.latestSnapshot().captured_at_millis);
  ASSERT_FALSE(card.dataBadges.empty());
  EXPECT_EQ(card.dataBadges.front().label, "Partial context");
  ASSERT_EQ(card.trends.size(), 3u);
  EXPECT_EQ(card.trends[1].title, "Memory");
  const auto memoryPill = std::ranges::find(card.resourcePills, toneColour(Tone::memory), &DataBadge::colour);
  ASSERT_NE(memoryPill, card.resourcePills.end());
  EXPECT_EQ(memoryPill->label, card.trends[1].value) << "the resident memory, in one style";
  EXPECT_GT(mine->metrics.memory_resident_bytes, 0u);

  claude.end(std::chrono::milliseconds(0));
  // The next snapshot sampled after the child ended.
  const auto ended = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  const auto after = aiAgentsAwait(engine, seen, std::chrono::seconds(60), [&](const SystemSnapshot& s, const AiAgentsDerived&) {
    return s.captured_at_millis > ended;
  });
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(std::ranges::any_of(after->runtimeGroups, [&](const RuntimeGroup& g) { return g.id() == groupId; }))
      << groupId << " is still listed";
  EXPECT_EQ(aiAgentsGroupOf(*after, pid), nullptr);
}

}  // namespace
}  // namespace halvern_ui::agents
