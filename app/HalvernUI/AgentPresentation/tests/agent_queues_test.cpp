// Approval queue, impact summaries, child-session counts, delegation items, narratives
// and Tarnel session info over record fixtures.
#include <gtest/gtest.h>

#include <cmath>

#include "agent_fixtures.h"
#include "halvern/ui/agents/agent_queues.h"

namespace halvern_ui::agents {
namespace {

using halvern_bindings::TimelineEvent;
using halvern_bindings::TimelineSeverity;
using testing::Agent;
using testing::entities;

// Tests the lists derived from agents and timeline events: approvals waiting, delegated child
// sessions, recent narratives and the session details. Membership mostly hangs on a badge, and the
// text shown comes from the first source that has one, so the fixtures give an agent several
// sources at once to show which wins. The narrative tests also cover how agents and events are
// merged, limited in number and ordered by time. This constant is the recommendation title that
// supplies an approval's detail, and it has to match exactly, letter case included.
constexpr const char* kResolve = "Resolve pending agent approval";

TEST(AgentApprovalQueue, DetailsAndMembers) {
  // The detail is that of the first recommendation with the exact title, else the summary, else a
  // fixed sentence. "never" has the right title but lacks the badge, so four of the five agents
  // are queued.
  const auto agents = entities({
      Agent("rec")
          .badge("approval-needed")
          .recommendation("Other", "no")
          .recommendation(kResolve, "from the rec")
          .recommendation(kResolve, "second")
          .summary("summary"),
      Agent("case").badge("approval-needed").recommendation("resolve pending agent approval", "no").summary("summary"),
      Agent("empty").badge("approval-needed").summary(""),
      Agent("fixed").badge("approval-needed").session("claude", "s-1").cwd("/w").metrics(12.4f),
      Agent("never").recommendation(kResolve, "no").summary("x"),
  });
  const auto queue = buildApprovalQueue(agents);
  ASSERT_EQ(queue.size(), 4u);
  EXPECT_EQ(queue[0].detail, "from the rec");
  EXPECT_EQ(queue[1].detail, "summary");  // a recommendation in another case does not count
  EXPECT_EQ(queue[2].detail, "");         // a present summary wins, even an empty one
  EXPECT_EQ(queue[3], (ApprovalItem{"fixed", "fixed", "s-1", "/w",
                                    "This runtime is waiting for approval before it can continue.", "12% CPU"}));
  EXPECT_EQ(queue[0].sessionId, std::nullopt);
  EXPECT_EQ(queue[3].id(), "fixed");
}

TEST(AgentApprovalQueue, ImpactSummaries) {
  struct Case {
    float cpu;
    float wakeups;
    std::uint64_t memory;
    float friction;
    const char* text;
  };
  const float nan = std::nanf("");
  // CPU, wakeups and memory each show only when above zero, and friction only when none of them
  // does, which is why the 9 stays hidden in the first row. 3 << 29 bytes is 1.5 GB and 5 << 20 is
  // 5 MB. NaN and -1 count as nothing to show.
  for (const auto& c : std::vector<Case>{{12.4f, 0, 0, 9, "12% CPU"},
                                         {0, 0, 0, 3.26f, "friction 3.3"},
                                         {12.4f, 2.6f, 3ull << 29, 9, "12% CPU · 3 wake/s · 1.5 GB"},
                                         {0, 0, 5ull << 20, 9, "5 MB"},
                                         {0, 1, 0, 9, "1 wake/s"},
                                         {nan, nan, 0, 2, "friction 2.0"},
                                         {-1, 0, 0, nan, "friction nan"}}) {
    // The positional order differs from the Case fields: memory comes second, wakeups last.
    const Agent agent = Agent("a").metrics(c.cpu, c.memory, 0, 0, c.wakeups).friction(c.friction);
    EXPECT_EQ(impactSummary(agent), c.text) << c.text;
  }
}

TEST(AgentDelegationItems, ChildSessionCounts) {
  struct Case {
    std::string text;
    std::int64_t count;
  };
  // The first match counts, in any letter case and with any run of whitespace between the number
  // and the words. 0 also means "no count": a number past the 64-bit signed maximum of
  // 9223372036854775807 gives 0 and is not clamped, while the maximum itself still passes.
  for (const auto& c : std::vector<Case>{
           {"2 child sessions", 2},
           {"3\t CHILD Sessions", 3},
           {"1 child sessions", 1},
           {"1 child session", 0},        // singular words hold no count
           {"\u0663 child sessions", 0},  // Arabic-Indic three: a digit to the expression, no count
           {"12345678901234567890 child sessions", 0},
           {"9223372036854775807 child sessions", 9'223'372'036'854'775'807},
           {"x 5 child sessions, then 7 child sessions", 5},
           {"childsessions 4", 0},
           {"", 0},
       }) {
    EXPECT_EQ(extractChildSessionCount(c.text), c.count) << c.text;
  }
}

TEST(AgentDelegationItems, ItemsAndNotes) {
  // The session detail comes before the summary, so "two" counts 2 and not 9. Agents whose count
  // comes out as 0 are left out, whether the text is singular, missing, zero or too large, and so
  // is the one without the badge.
  const auto agents = entities({
      Agent("two")
          .badge("delegating")
          .session("claude", "s-2", "/repo", "running · 2 child sessions")
          .summary("9 child sessions"),
      Agent("one").badge("delegating").summary("1 child sessions"),
      Agent("singular").badge("delegating").summary("1 child session"),
      Agent("nothing").badge("delegating"),
      Agent("zero").badge("delegating").summary("0 child sessions"),
      Agent("huge").badge("delegating").summary("99999999999999999999 child sessions"),
      Agent("unbadged").summary("4 child sessions"),
  });
  const auto items = buildDelegationItems(agents);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (DelegationItem{"two", "two", "s-2", "/repo", 2, "running · 2 child sessions",
                                      "2 child sessions delegated from this agent."}));
  EXPECT_EQ(items[1].childSessionCount, 1);
  // The note is worded from the count, so 1 reads in the singular although the summary said "1
  // child sessions".
  EXPECT_EQ(items[1].note, "1 child session delegated from this agent.");
  EXPECT_EQ(items[1].sessionId, std::nullopt);
}

// The default detail is non-empty; pass "" to reach the narrative's fallback sentence.
TimelineEvent event(std::string id, std::uint64_t at, TimelineSeverity severity = TimelineSeverity::Info,
                    std::string detail = "d") {
  TimelineEvent e;
  e.id = std::move(id);
  e.timestamp_millis = at;
  e.severity = severity;
  e.title = "t";
  e.detail = std::move(detail);
  return e;
}

std::vector<std::string> ids(const std::vector<AgentNarrative>& narratives) {
  return testing::collect(narratives, &AgentNarrative::id);
}

TEST(AgentNarratives, SourcesCapsAndOrder) {
  // Stands in as the time of an agent without session markers, which places b between the event at
  // 6000 and a at 900.
  constexpr std::uint64_t captured = 5'000;
  // Two agents and six events: 2 + 4 candidates, all kept.
  const auto two = entities({Agent("a").summary("changed").marker(300).marker(900).marker(100),
                             Agent("b").summary("also").badges({"approval-needed", "agent-error"})});
  // e5 and e6 are the newest but do not appear below: the first four events are taken in list
  // order, before anything is sorted by time.
  const std::vector<TimelineEvent> six{event("e1", 800),
                                       event("e2", 700, TimelineSeverity::Warning),
                                       event("e3", 6'000, TimelineSeverity::Critical, ""),
                                       event("e4", 1),
                                       event("e5", 9'999),
                                       event("e6", 9'998)};
  const auto narratives = buildNarratives(two, six, captured);
  EXPECT_EQ(ids(narratives), (std::vector<std::string>{"timeline-e3", "entity-b", "entity-a", "timeline-e1",
                                                       "timeline-e2", "timeline-e4"}));
  EXPECT_EQ(narratives[0].detail, "Halvern observed AI runtime activity.");
  EXPECT_EQ(narratives[0].tone, Status::error);
  // b has both the approval and the error badge, and the error sets the tone.
  EXPECT_EQ(narratives[1], (AgentNarrative{"entity-b", "b", "also", captured, Status::error}));  // no markers
  // The latest of the markers 300, 900 and 100, not the last one added.
  EXPECT_EQ(narratives[2].timestampMillis, 900u);
  EXPECT_EQ(narratives[2].tone, Status::ready);
  EXPECT_EQ(narratives[4].tone, Status::warning);

  // Three agents and four events: the newest six of seven.
  const auto three = entities({Agent("x").summary("1").marker(10), Agent("y").summary("2").marker(20),
                               Agent("z").summary("3").marker(30).badge("approval-needed"), Agent("blank").summary(""),
                               Agent("absent")});
  // The candidates are x, y, z and the four events; an empty or missing summary makes none. The
  // limit of six then drops the oldest, e2 at 5.
  const auto kept = buildNarratives(
      three, std::vector<TimelineEvent>{event("e1", 40), event("e2", 5), event("e3", 50), event("e4", 60)}, captured);
  EXPECT_EQ(ids(kept), (std::vector<std::string>{"timeline-e4", "timeline-e3", "timeline-e1", "entity-z", "entity-y",
                                                 "entity-x"}));
  EXPECT_EQ(kept[3].tone, Status::warning);
}

TEST(AgentNarratives, ARepeatedIdKeepsItsPlaceWithTheLaterNarrative) {
  const auto agents = entities({Agent("same").summary("first").marker(7), Agent("other").summary("x").marker(7),
                                Agent("same", "renamed").summary("second").marker(7)});
  // Each time is 7, so the sort leaves the order of insertion, agents before events. The second
  // "same" replaces the content of the first but not its position ahead of "other".
  const auto narratives = buildNarratives(
      agents, std::vector<TimelineEvent>{event("e", 7), event("e", 7, TimelineSeverity::Warning, "later")}, 0);
  ASSERT_EQ(ids(narratives), (std::vector<std::string>{"entity-same", "entity-other", "timeline-e"}));
  EXPECT_EQ(narratives[0].title, "renamed");
  EXPECT_EQ(narratives[0].detail, "second");
  EXPECT_EQ(narratives[2].detail, "later");
}

TEST(AgentTarnelSessionInfo, InfoFromTheSessionContext) {
  // A process component with a folder is no session context, so there is no info at all.
  EXPECT_EQ(tarnelSessionInfo(Agent("none").cwd("/w")), std::nullopt);
  Agent agent("a");
  agent.cwd("/w").session("claude · x", "s-9", "/repo", "status idle · 2 child sessions");
  // session() was called last, so back() is its component. The reference points into the
  // components vector, so adding another component while it is in use could leave it dangling.
  auto& context = *agent.entity.components.back().adapter_context;
  context.status = "idle";
  context.app_version = "1.4.0";
  context.build_sha = "0123456789";
  context.build_timestamp = "2024-05-01T12:00:00Z";
  context.build_channel = "beta";
  // The third field is the component's detail text; the others come from its context. The build
  // hash is passed on whole.
  EXPECT_EQ(tarnelSessionInfo(agent), (TarnelSessionInfo{"idle", "s-9", "status idle · 2 child sessions", "1.4.0",
                                                         "0123456789", "2024-05-01T12:00:00Z", "beta"}));
}

}  // namespace
}  // namespace halvern_ui::agents
