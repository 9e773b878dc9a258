// The session summaries: from records (titles, defaults, linked ids once, totals), from
// linked entities grouped by session, their order, the detail and duration texts, the
// selection across snapshots and a session's processes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "halvern/ui/tarnel/tarnel_sessions.h"
#include "tarnel_fixtures.h"

namespace halvern_ui::tarnel {
namespace {

using namespace testing;  // NOLINT: the fixture builders

// NaN compares false with every number, so a sort that used plain < on it would have no consistent
// order. It stands in below for an entity's friction and for a process's CPU share, and both must
// sort last.
constexpr float kSessionNaN = std::numeric_limits<float>::quiet_NaN();
// Added to another entity's 100 resident bytes, this makes a sum that does not fit in 64 bits;
// unsigned wrap-around would turn it into 99.
constexpr std::uint64_t kSessionMax = std::numeric_limits<std::uint64_t>::max();

// One linked record carries the totals, and four bare ones show which value fills in for a missing
// title, workspace or detail. Because the snapshot has records, the grouping of entities by
// session does not add to the list.
TEST(TarnelViewSessions, RecordsGiveOneSummaryEachWithTheirDefaults) {
  const ScopedLocale english("en_US");
  const auto snapshot = snapshotOf(
      {Entity("e1").metrics(10, 100, 200, 1.5f, 3, 4).friction(2), Entity("e2").metrics(5, kSessionMax, 1, 0.5f).friction(1),
       Entity("other-session").session("elsewhere")},
      {Record("tab:1", "Build").linked({"e1", "missing", "e2", "e1"}).edit([](auto& r) {
         r.tab_id = "1";
         r.repo_root = "/src/app";
         r.window_id = 7;
         r.last_active = "now";
       }),
       Record("tab:2").edit([](auto& r) { r.session_id = "0123456789"; }),
       Record("tab:3").edit([](auto& r) {
         // One character longer than the id of tab:2, which marks the limit for an id used as a
         // title: ten characters are shown whole, while eleven are cut to the first eight,
         // "01234567".
         r.session_id = "0123456789a";
         r.workspace_path = "/w";
         r.repo_root = "/r";
       }),
       Record("tab:4").edit([](auto& r) { r.session_id = ""; }), Record("tab:5")});

  const auto sessions = sessionSummaries(snapshot);
  // Only the records: the entity of another session adds no summary of its own.
  ASSERT_EQ(sessions.size(), 5u);
  // First because it is the one session with attributed entities; its title alone would put it
  // behind the two that start with digits.
  const auto& build = sessions[0];
  EXPECT_EQ(build.id, "tab:1");
  EXPECT_EQ(build.title, "Build");
  EXPECT_EQ(build.provider, "shell");
  EXPECT_EQ(build.status, "unknown");
  // No workspace path is set on this record, so the repository root takes its place.
  EXPECT_EQ(build.workspace, "/src/app");
  EXPECT_EQ(build.tabId, "1");
  EXPECT_EQ(build.windowId, 7u);
  EXPECT_EQ(build.lastActive, "now");
  // Each id once, the first occurrence kept: e1 is counted once.
  EXPECT_EQ(build.linkedEntityIds, (Strings{"e1", "missing", "e2"}));
  // An id with no entity in the snapshot stays among the linked ids but yields no entity and adds
  // nothing to the totals.
  EXPECT_EQ(collect(build.entities, &EntitySnapshot::entity_id), (Strings{"e1", "e2"}));
  // 10 + 5. Counting the repeated e1 again would give 25 here and 401 instead of 201 for the
  // footprint.
  EXPECT_FLOAT_EQ(build.totalCpuPercent, 15);
  EXPECT_EQ(build.totalResidentBytes, kSessionMax);  // saturated, not wrapped
  EXPECT_EQ(build.totalFootprintBytes, 201u);
  EXPECT_FLOAT_EQ(build.totalWakeups, 2);
  // Both disk figures of e1 go into one sum, 3 + 4, and e2 adds none.
  EXPECT_EQ(build.totalDiskBps, 7u);
  EXPECT_FLOAT_EQ(build.totalFriction, 3);
  // The last folder of the repository root "/src/app".
  EXPECT_EQ(build.detail, "app");
  EXPECT_TRUE(build.hasLiveAttribution);

  // Without attribution the rest sort by title.
  EXPECT_EQ(collect(sessions, &SessionSummary::title),
            (Strings{"Build", "01234567", "0123456789", "Terminal tab", "Terminal tab"}));
  // A workspace path wins over the repository root here, yet the detail checked below still comes
  // from the root, "/r".
  EXPECT_EQ(sessions[1].workspace, "/w");
  // tab:4 has an empty session id and ends up with the same title as tab:5, which sets none. The
  // two tie on every sort key and are expected in record order.
  EXPECT_EQ(collect(sessions, &SessionSummary::id), (Strings{"tab:1", "tab:3", "tab:2", "tab:4", "tab:5"}));
  for (std::size_t i = 1; i < sessions.size(); ++i) {
    EXPECT_FALSE(sessions[i].hasLiveAttribution);
    EXPECT_EQ(sessions[i].totalResidentBytes, 0u);
  }
  EXPECT_EQ(sessions[1].detail, "r");
  EXPECT_FALSE(sessions[2].detail);
}

// The keys apply in turn: waiting for approval, having attributed entities, friction, resident
// memory, then title. A later key counts only when the earlier ones tie, so the rows are chosen to
// differ at one key at a time.
TEST(TarnelViewSessions, TheOrderOfSessions) {
  const ScopedLocale english("en_US");
  const auto live = [](const char* id, float friction, std::uint64_t resident = 0) {
    return Entity(id).friction(friction).metrics(0, resident);
  };
  // Built in an order the sort has to undo; each row names why it stands where it does.
  const auto snapshot = snapshotOf(
      {live("hot", 90), live("nan", kSessionNaN), live("warm", 10), live("warm-big", 10, 2048), live("a", 1), live("b", 1),
       live("c", 1)},
      {Record("idle-hot", "Idle").linked({"hot"}).status("idle"),
       Record("unattributed", "Lost").linked({"gone"}),
       Record("nan-friction", "Nan").linked({"nan"}),
       Record("beta", "Beta").linked({"b"}),
       Record("alpha", "alpha").linked({"a"}),
       Record("warm", "Warm").linked({"warm"}),
       Record("warm-big", "Warm big").linked({"warm-big"}),
       Record("shouting", "Shout").status("AWAITING APPROVAL"),
       Record("empty-pending", "Pending").pending("").linked({"c"}),
       Record("gamma", "gamma").linked({"c"})});
  // "shouting" has no entities but still precedes a friction of 90, so waiting outranks
  // attribution. "empty-pending" counts as waiting although its approval text is empty, and it
  // shares entity c with "gamma", so one entity can count for two sessions. In byte order "Beta"
  // would come before "alpha", as capitals have lower codes.
  EXPECT_EQ(collect(sessionSummaries(snapshot), &SessionSummary::id),
            (Strings{
                "empty-pending",  // waiting, attributed
                "shouting",       // waiting by its status alone, nothing attributed
                "idle-hot",       // highest friction
                "warm-big",       // equal friction, more memory
                "warm",
                "alpha",  // equal friction and memory: alpha before Beta before gamma
                "beta",
                "gamma",
                "nan-friction",  // NaN after every number
                "unattributed",  // attributed sessions first
            }));
}

TEST(TarnelViewSessions, DetailAndDurationTexts) {
  // Fractions are cut, not rounded: 59,999 ms is still 59s. From one hour on the seconds are
  // dropped, so 5,430,000 ms (1 h 30 min 30 s) reads "1h 30m", and hours run past 24 instead of
  // turning into days. A whole minute omits its seconds, but a whole hour keeps "0m".
  const std::vector<std::tuple<std::uint64_t, std::string>> durations{
      {0, "0s"}, {59'999, "59s"}, {60'000, "1m"}, {61'000, "1m 1s"}, {3'599'999, "59m 59s"},
      {3'600'000, "1h 0m"}, {5'430'000, "1h 30m"}, {90'061'000, "25h 1m"}};
  for (const auto& [millis, text] : durations) EXPECT_EQ(humanizeDuration(millis), text) << millis;

  // Each case edits a fresh record, so no field carries over from one expectation to the next.
  const auto detail = [](const std::function<void(TarnelSessionSummary&)>& edit) {
    return sessionDetailText(Record("r").edit(edit));
  };
  EXPECT_EQ(detail([](auto& r) {
              r.git_branch = "main";
              r.run_count = 1;
              r.active_run_duration_millis = 61'000;
            }),
            "main · 1 runs · active 1m 1s");
  // The parts come in a fixed order whatever the order of assignment. The empty branch is left out
  // together with its separator, so no doubled dot appears.
  EXPECT_EQ(detail([](auto& r) {
              r.repo_root = "/home/al/src/halvern";
              r.git_branch = "";
              r.is_at_prompt = r.shell_loading = r.cto_active = true;
              r.turn_count = 8;
              r.child_session_count = 2;
              r.pending_approval_description = "Run rm?";
            }),
            "halvern · at prompt · shell loading · cto active · 8 turns · 2 child sessions · Run rm?");
  EXPECT_EQ(detail([](auto& r) { r.repo_root = "plain"; }), "plain");
  // Nothing follows the last slash, so the root gives no name and the text starts with the branch.
  EXPECT_EQ(detail([](auto& r) {
              r.repo_root = "/src/";
              r.git_branch = "dev";
            }),
            "dev");
  // When no part has text the result is no value, not an empty string, so callers can test for its
  // presence.
  EXPECT_EQ(detail([](auto& r) {
              r.repo_root = "";
              r.pending_approval_description = "";
            }),
            std::nullopt);
}

// Three entities share the session "S", and each supplies something the others lack. The summary
// has to merge them, with the title and provider taken from the entity of highest friction.
TEST(TarnelViewSessions, LinkedEntitiesGroupedBySession) {
  const ScopedLocale english("en_US");
  const auto snapshot = snapshotOf({
      Entity("first", EntityKind::AiAgent, "First agent")
          .friction(5)
          .session("S", [](auto& c) { c.status = "running"; }, "claude · fix tests")
          .note("process EXITED WITH 1")
          .recommendation("Resolve pending agent approval", "Allow write?"),
      Entity("app", EntityKind::App).badge("tarnel-live").friction(99),  // not an agent or a terminal
      Entity("second", EntityKind::TerminalSession, "Second")
          .friction(9)
          .session("S", [](auto& c) { c.repo_root = "/repo"; }, "codex · x", "8 turns")
          .badge("cto-active"),
      Entity("loner", EntityKind::TerminalSession, "Loner").badge("tarnel-live").badge("at-prompt"),
      Entity("third", EntityKind::AiAgent, "Third").friction(9).session("S", {}, "aider · y", "later detail"),
  });
  const auto groups = linkedSessionSummaries(linkedEntities(snapshot));
  ASSERT_EQ(groups.size(), 2u);
  const auto& s = groups[0];  // keys in the order they first appear
  EXPECT_EQ(s.id, "S");
  EXPECT_EQ(s.title, "Second");  // friction 5, 9, 9: the first of the two nines
  // From "codex · x" of the entity that gave the title: the part before the dot, capitalized. The
  // first entity's "claude" is passed over.
  EXPECT_EQ(s.provider, "Codex");
  EXPECT_EQ(s.sessionId, "S");
  EXPECT_EQ(s.repoRoot, "/repo");
  // Comes from the first entity although it does not lead the group; the repository root likewise
  // comes from the second.
  EXPECT_EQ(s.status, "running");
  EXPECT_EQ(s.pendingApprovalDescription, "Allow write?");
  // Found among the notes whatever its letter case, and kept as written.
  EXPECT_EQ(s.lastExitReason, "process EXITED WITH 1");
  EXPECT_TRUE(s.ctoActive);
  EXPECT_FALSE(s.isAtPrompt);
  EXPECT_EQ(s.detail, "8 turns");
  EXPECT_EQ(s.linkedEntityIds, (Strings{"first", "second", "third"}));
  // 5 + 9 + 9.
  EXPECT_FLOAT_EQ(s.totalFriction, 23);
  EXPECT_TRUE(s.hasLiveAttribution);
  EXPECT_EQ(s.lastActive, "");
  EXPECT_EQ(s.runCount, 0u);

  const auto& loner = groups[1];  // no session context: keyed by its entity id
  EXPECT_EQ(loner.id, "loner");
  // The entity id serves as the summary's key but is not reported as a session id, so code that
  // needs a real session must check this field and not the id.
  EXPECT_FALSE(loner.sessionId);
  EXPECT_FALSE(loner.repoRoot);
  EXPECT_EQ(loner.status, "unknown");
  EXPECT_EQ(loner.provider, "shell");
  EXPECT_TRUE(loner.isAtPrompt);
  EXPECT_FALSE(loner.detail);

  // Without records the groups are the list, waiting first.
  EXPECT_EQ(collect(sessionSummaries(snapshot), &SessionSummary::id), (Strings{"S", "loner"}));
  EXPECT_TRUE(sessionSummaries(snapshotOf({Entity("plain")})).empty());
}

TEST(TarnelViewSelection, FollowsTheSessionsAcrossSnapshots) {
  // Id and title are the same and nothing is attributed, so the title alone orders the list and
  // "a" comes first.
  const auto withSessions = [](std::initializer_list<const char*> ids) {
    std::vector<TarnelSessionSummary> records;
    for (const char* id : ids) records.push_back(Record(id, id));
    return sessionSummaries(snapshotOf({}, records));
  };
  std::optional<std::string> key;
  // The key is changed in place, and the result is true only when it changed. With no key yet, the
  // first session is taken.
  EXPECT_TRUE(ensureSelectedSessionValid(key, withSessions({"a", "b", "c"})));
  EXPECT_EQ(key, "a");
  key = "b";
  const auto first = withSessions({"a", "b", "c"});
  EXPECT_FALSE(ensureSelectedSessionValid(key, first));  // kept
  EXPECT_EQ(key, "b");
  ASSERT_NE(selectedSession(key, first), nullptr);
  EXPECT_EQ(selectedSession(key, first)->id, "b");

  const auto second = withSessions({"a", "c"});
  // Looking up does not repair the key: it still holds "b" here, so callers get null until the key
  // is validated against the new list.
  EXPECT_EQ(selectedSession(key, second), nullptr);
  EXPECT_TRUE(ensureSelectedSessionValid(key, second));  // moved to the first
  EXPECT_EQ(key, "a");
  // The earlier choice is not remembered; a key that is still listed wins over one that returns.
  EXPECT_FALSE(ensureSelectedSessionValid(key, withSessions({"a", "b", "c"})));  // b is back: stays
  EXPECT_EQ(key, "a");

  EXPECT_TRUE(ensureSelectedSessionValid(key, withSessions({})));  // cleared
  EXPECT_FALSE(key);
  // With no key the lookup gives null even for a list that has sessions; only the validation falls
  // back to the first.
  EXPECT_EQ(selectedSession(key, first), nullptr);
}

TEST(TarnelViewSessions, ProcessesOfASession) {
  const ScopedLocale english("en_US");
  // The processes are added out of their expected order and differ in CPU, memory or title, so
  // each sort key decides at least one place.
  auto busy = Entity("busy", EntityKind::AiAgent, "Busy")
                  .process("small", 11, 0, 1'000'000'000)
                  .process("big", 12, 0, 2'000'000'000)
                  .process("Alpha", 13)
                  .process("beta", 14)
                  .process("make test", std::nullopt, 0, 0, 0, ComponentKind::Command)
                  .session("s")
                  .process("nan", 15, kSessionNaN)
                  .process("hot", 16, 50);
  // Indices follow the order of the process calls: 0 is "small", 1 is "big". An empty detail with
  // a path set must fall back to the path, while a detail with text is kept.
  busy.entity.components[0].detail = "";
  busy.entity.components[0].executable_path = "/bin/small";
  busy.entity.components[1].detail = "big --flag";
  const auto snapshot = snapshotOf({busy, Entity("quiet", EntityKind::AiAgent, "Quiet").process("idle", 20, 0, 0, 9)},
                                   {Record("r").linked({"quiet", "busy", "absent"})});
  const auto sessions = sessionSummaries(snapshot);
  ASSERT_EQ(sessions.size(), 1u);
  // The order is that of the record's links, not of the snapshot, where "busy" comes first; the id
  // without an entity is skipped.
  EXPECT_EQ(collect(linkedEntitiesFor(sessions[0], snapshot), [](const auto* e) { return e->entity_id; }),
            (Strings{"quiet", "busy"}));
  const auto rows = sessionProcesses(sessions[0], snapshot);
  // The rows of both entities are sorted as one list: CPU first (50), then memory, then title. The
  // 9 bytes of "idle" lift it above "Alpha", which has none. The command has no pid, so its id
  // joins the owner's id and its title, and the NaN row comes last.
  EXPECT_EQ(collect(rows, &SessionProcessSummary::id),
            (Strings{"pid:16", "pid:12", "pid:11", "pid:20", "pid:13", "pid:14", "busy:make test", "pid:15"}));
  EXPECT_EQ(rows[1].detail, "big --flag");
  EXPECT_EQ(rows[2].detail, "/bin/small");
  EXPECT_EQ(rows[2].executablePath, "/bin/small");
  EXPECT_EQ(rows[2].ownerName, "Busy");
  EXPECT_EQ(rows[3].ownerName, "Quiet");
  EXPECT_EQ(rows[3].residentBytes, 9u);
  EXPECT_FALSE(rows[6].pid);
  EXPECT_FALSE(rows[6].detail);
}

}  // namespace
}  // namespace halvern_ui::tarnel
