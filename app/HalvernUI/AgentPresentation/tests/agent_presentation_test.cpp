// Energy texts, runtime badges, provider labels, project contexts and the lines of a
// sampled stack.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent_fixtures.h"
#include "halvern/ui/agents/agent_presentation.h"

namespace halvern_ui::agents {
namespace {

using testing::Agent;
using testing::ScopedLocale;

// Tests how an agent's record turns into what a view shows: energy texts, runtime badges, a
// provider label, a project path and the lines of a sampled stack. Most tests are tables of inputs
// and expected results that print the failing case. The badge and label tests belong together:
// badges that name a state or an origin are no runtimes, so they must not become a provider
// either. The label and the path each come from the best of several sources, and the cases fix
// which source wins.
TEST(AgentPresentation, EnergyTexts) {
  struct Case {
    double njPerS;
    const char* text;
  };
  // The unit is chosen from the raw value, before rounding. A million nJ/s is 1 mW, and 999'999
  // gives "0 mW", not a rounded-up "1 mW". Negative and NaN values read as zero, but infinity
  // passes the threshold and prints as watts.
  for (const auto& c : std::vector<Case>{{999'999'999, "1000 mW"},  // rounded by the format, still milliwatts
                                         {1'000'000'000, "1.0 W"},
                                         {1'550'000'000, "1.6 W"},
                                         {1'000'000, "1 mW"},
                                         {999'999, "0 mW"},
                                         {0, "0 mW"},
                                         {-5e9, "0 mW"},
                                         {std::nan(""), "0 mW"},
                                         {std::numeric_limits<double>::infinity(), "inf W"}}) {
    EXPECT_EQ(agentFormatEnergy(c.njPerS), c.text) << c.njPerS;
  }
}

TEST(AgentPresentation, RuntimeBadges) {
  // Three entries are dropped: the "ai-session:" one, the state badge "interactive" and the empty
  // string. The repeated "claude" is kept once, at its first place.
  const Agent agent = Agent("a").badges({"ai-session:x", "claude", "interactive", "claude", "", "codex"});
  EXPECT_EQ(agentRuntimeBadgeIDs(agent), (std::vector<std::string>{"claude", "codex"}));
  EXPECT_EQ(agentRuntimeBadges(agent), (std::vector<AgentRuntimeBadge>{{"claude", "Claude", ColourToken::blue},
                                                                       {"codex", "Codex", ColourToken::green}}));
  // Keys no table names still pass, labelled word by word in purple.
  EXPECT_EQ(agentRuntimeBadges(Agent("g").badges({"gemini", "my-tool"})),
            (std::vector<AgentRuntimeBadge>{{"gemini", "Gemini", ColourToken::purple},
                                            {"my-tool", "My Tool", ColourToken::purple}}));
  // State badges only: the generic badge for an agent, nothing for anything else.
  const std::vector<AgentRuntimeBadge> generic{{"ai", "AI", ColourToken::purple}};
  EXPECT_EQ(agentRuntimeBadges(Agent("s").badges({"approval-needed", "at-prompt"})), generic);
  EXPECT_EQ(agentRuntimeBadges(Agent("n").badges({"ai-session:y"})), generic);
  // The same badges as on the agent above, so the entity kind alone makes the difference between
  // the generic badge and none.
  EXPECT_TRUE(agentRuntimeBadges(Agent("p", "p", EntityKind::App).badges({"approval-needed", "at-prompt"})).empty());
  // Membership is exact: another letter case is a runtime key.
  EXPECT_EQ(agentRuntimeBadgeIDs(Agent("c").badges({"Approval-Needed"})),
            (std::vector<std::string>{"Approval-Needed"}));
}

TEST(AgentPresentation, OriginAndAdapterBadgesAreNoRuntime) {
  // The engine's lineage and adapter badges once showed as runtimes "Esf Lineage" and
  // "User App".
  EXPECT_EQ(agentNonRuntimeBadges().size(), 35u);
  // These are 17 of the 35 names in the set, each tried alone so that no other badge can hide a
  // wrong result. The size check above has to change along with the set.
  for (const char* badge :
       {"esf-lineage", "user-app", "system", "browser", "user-launch", "desktop-launch", "login-item", "xdg-autostart",
        "helper-group", "launchd-managed", "systemd-managed", "xpc-service", "container-runtime", "chromium-live",
        "docker-live", "vscode-live", "vscode-extension-host"}) {
    const Agent agent = Agent("a").badge(badge);
    EXPECT_TRUE(agentRuntimeBadgeIDs(agent).empty()) << badge;
    EXPECT_EQ(agentProviderLabel(agent), std::nullopt) << badge;
  }
  // Excluded badges in front of a runtime are skipped; they do not end the search.
  const Agent lineage = Agent("l").badges({"esf-lineage", "user-app", "aider"});
  EXPECT_EQ(agentProviderLabel(lineage), "Aider");
}

TEST(AgentPresentation, ProviderLabels) {
  struct Case {
    Agent agent;
    std::optional<std::string> label;
  };
  // The session title's part before "·", trimmed, comes ahead of the badges: "  aider \n · x"
  // gives Aider although the badge says claude. A title without the separator counts whole. If
  // that part is empty, the badge decides, and with no runtime badge either there is no label.
  const std::vector<Case> cases{
      {Agent("a").badge("claude").session("codex · fix the tests"), "Codex"},
      {Agent("b").badge("claude").session("  aider \n · x"), "Aider"},
      {Agent("c").badge("claude").session(" · starts with the separator"), "Claude"},
      {Agent("d").badge("claude").session(""), "Claude"},
      {Agent("e").session("lm-studio"), "LM Studio"},
      {Agent("f").badge("at-prompt"), std::nullopt},
      {Agent("g").session("   · x"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(agentProviderLabel(c.agent), c.label) << c.agent.entity.entity_id;
  // Only a Tarnel session context makes a session component.
  const Agent docker = Agent("h").context(AdapterContextKind::DockerContainer, "/r", std::nullopt);
  EXPECT_EQ(agentSessionComponent(docker), nullptr);
  // The Docker component comes first and is passed over; of the two sessions, the earlier one is
  // returned.
  const Agent both =
      Agent("i").context(AdapterContextKind::DockerContainer, "/r", std::nullopt).session("s1").session("s2");
  ASSERT_NE(agentSessionComponent(both), nullptr);
  EXPECT_EQ(agentSessionComponent(both)->title, "s1");
}

TEST(AgentPresentation, ProjectContexts) {
  // Equal ranks and lengths are settled by a locale comparison, so the locale has to be fixed.
  const ScopedLocale english("en_US");
  // An "e" followed by a combining acute accent: one grapheme, two code points, three UTF-8 bytes.
  // "/p/caf" plus this is 7 graphemes long and beats the 8 of "/p/abcde". Counted in code points
  // both would be 8, and the tie would fall to the locale order.
  const std::string decomposed = "e\u0301";
  struct Case {
    const char* name;
    Agent agent;
    std::optional<std::string> path;
  };
  // Candidates go by rank, then by the shorter path, then by locale order, then by component
  // order. Rank comes before length: the Docker root "/r" has 2 characters but loses to the editor
  // runtime's "/much/longer/path". Empty paths are no candidates.
  const std::vector<Case> cases{
      {"tarnel root and editor workspace both rank first, the shorter wins",
       Agent("a")
           .session("t", std::nullopt, "/src/app")
           .context(AdapterContextKind::VsCodeWorkspace, std::nullopt, "/src"),
       "/src"},
      {"an editor runtime's workspace ranks first too",
       Agent("b")
           .context(AdapterContextKind::DockerContainer, "/r", std::nullopt)
           .context(AdapterContextKind::VsCodeRuntime, std::nullopt, "/much/longer/path"),
       "/much/longer/path"},
      {"another repository root beats any working folder",
       Agent("c").cwd("/a").context(AdapterContextKind::DockerContainer, "/repositories/x", std::nullopt),
       "/repositories/x"},
      {"an empty repository root ranks by the workspace",
       Agent("d").cwd("/b").context(AdapterContextKind::ChromiumTab, "", "/workspace/long"), "/workspace/long"},
      {"a context with neither falls back to the working folder",
       Agent("e").context(AdapterContextKind::TarnelSession, "", "", "/home/x"), "/home/x"},
      {"equal ranks and lengths differing in case keep component order",
       Agent("f").session("t", std::nullopt, "/src/App").session("u", std::nullopt, "/src/app"), "/src/App"},
      {"equal ranks and lengths go by the locale order",
       Agent("g").session("t", std::nullopt, "/src/b").session("u", std::nullopt, "/src/A"), "/src/A"},
      {"a decomposed é is one character of the length", Agent("h").cwd("/p/abcde").cwd("/p/caf" + decomposed),
       "/p/caf" + decomposed},
      {"paths are not trimmed", Agent("i").cwd(" /x").cwd("/xyz"), " /x"},
      {"nothing", Agent("j").cwd(""), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(agentProjectContext(c.agent), c.path) << c.name;
}

TEST(AgentPresentation, SampledStackLines) {
  // The sample count is the largest 32-bit unsigned value, which a detour through a signed int
  // would print as negative. Five frames are given to show that only the first three are joined.
  SampledStackReportModel stack{.threadLabel = "worker",
                                .queueLabel = "",
                                .sampleCount = 4'294'967'295u,
                                .topFrames = {"f1", "f2", "f3", "f4", "f5"},
                                .classification = "busy"};
  SampledStackLines lines = sampledStackLines(stack);
  EXPECT_EQ(lines.title, "");  // a present queue label wins, even an empty one
  EXPECT_EQ(lines.sampleText, "4294967295 samples");
  EXPECT_EQ(lines.classification, "busy");
  EXPECT_EQ(lines.frames, "f1 → f2 → f3");
  EXPECT_TRUE(lines.hasFrames);

  // Only an absent queue label, not an empty one, lets the thread label become the title.
  stack.queueLabel.reset();
  stack.topFrames = {"only"};
  lines = sampledStackLines(stack);
  EXPECT_EQ(lines.title, "worker");
  EXPECT_EQ(lines.frames, "only");
  // Without frames the joined text is empty and hasFrames turns false.
  stack.topFrames.clear();
  lines = sampledStackLines(stack);
  EXPECT_FALSE(lines.hasFrames);
  EXPECT_EQ(lines.frames, "");
}

}  // namespace
}  // namespace halvern_ui::agents
