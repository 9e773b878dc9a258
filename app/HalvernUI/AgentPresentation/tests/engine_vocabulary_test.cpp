// The badges the engine sets against the runtime badge rules: each AI runtime of the
// identity tables stays a labelled runtime badge, every other badge the engine sets on an
// entity is dropped, and the session detail the Tarnel enrichment writes yields its count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_fixtures.h"
#include "halvern/identity/vocabulary.h"
#include "halvern/ui/agents/agent_presentation.h"
#include "halvern/ui/agents/agent_queues.h"

namespace halvern_ui::agents {
namespace {

namespace vocab = halvern_identity::vocabulary;
using testing::Agent;

// Every badge but the runtime ones that identity resolution and the adapters put on an
// entity.
std::vector<std::string> engineNonRuntimeBadges() {
  std::vector<std::string> badges{// identity: launch paths, lineage, agent seeds
                                  "user-app", "system", "browser", "user-launch", "login-item", "helper-group",
                                  "xpc-service", "ai-agent", "ai-model", "shell-tree", "daemon", "interactive",
                                  // adapters: live contexts, attribution, the privileged helper, Tarnel states
                                  "chromium-live", "docker-live", "vscode-live", "vscode-extension-host",
                                  "command-attributed", "privileged-helper", "esf-lineage", "tarnel-live",
                                  "approval-needed", "agent-error", "delegating", "agent-idle", "agent-finished",
                                  "waiting-input", "recent-process-exit", "at-prompt", "cto-active", "shell-loading"};
  badges.emplace_back(vocab::kDesktopLaunchBadge);
  badges.emplace_back(vocab::kXdgAutostartBadge);
  badges.emplace_back(vocab::kContainerRuntimeBadge);
  for (const auto& manager : vocab::kServiceManagers) badges.emplace_back(manager.badge);
  return badges;
}

TEST(AgentEngineVocabulary, EveryRuntimeBadgeIsKeptAndLabelled) {
  for (const auto& entry : vocab::kAiProcessNames) {
    const std::string badge(entry.runtime_badge);
    const Agent agent = Agent(std::string(entry.process_name)).badges({"ai-agent", "shell-tree"}).badge(badge);
    const auto badges = agentRuntimeBadges(agent);
    ASSERT_EQ(badges.size(), 1u) << badge;
    EXPECT_EQ(badges[0].id, badge);
    const QString key = QString::fromStdString(badge);
    EXPECT_EQ(badges[0].label, agentLabel(key).toStdString());
    EXPECT_EQ(badges[0].colour, agentColor(key));
    EXPECT_NE(badges[0].label, "AI") << badge;
  }
}

TEST(AgentEngineVocabulary, AnAgentWithEveryOtherBadgeKeepsOnlyItsRuntimes) {
  Agent agent("a");
  for (const auto& badge : engineNonRuntimeBadges()) {
    agent.badge(badge);
    EXPECT_TRUE(agentNonRuntimeBadges().contains(badge)) << badge;
  }
  agent.badge("ai-session:abc").badge("claude").badge("ollama");
  EXPECT_EQ(agentRuntimeBadgeIDs(agent), (std::vector<std::string>{"claude", "ollama"}));
  EXPECT_EQ(agentProviderLabel(agent), "Claude");
}

TEST(AgentEngineVocabulary, TheTarnelSessionDetailCountsItsChildSessions) {
  // The detail the Tarnel enrichment writes for a session with two child sessions.
  EXPECT_EQ(extractChildSessionCount("status error · proj · main · v1.4.0 beta #0123456 · at prompt · cto active · "
                                     "4 runs · 3 turns · active 1m 1s · 2 child sessions · last exit failed"),
            2);
}

}  // namespace
}  // namespace halvern_ui::agents
