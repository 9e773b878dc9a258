// The tree: parent pids, the related entities (launch chains, sessions, repository roots
// on path boundaries), subtrees and sibling order (NaN last), emphasis, the Tarnel
// session rows, and parent loops among shared pids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "halvern/ui/processtreeview/process_tree.h"
#include "tree_fixtures.h"

namespace halvern_ui {
namespace {

using halvern_bindings::ProvenanceKind;
using halvern_bindings::ProvenanceSnapshot;
using testing::adapterComponent;
using testing::AdapterContextKind;
using testing::processComponent;
using testing::TreeEntity;

// Keeps the order of the entities, so a comparison of ids also checks the order in which they came
// back.
std::vector<std::string> idsOf(const std::vector<EntitySnapshot>& entities) {
  std::vector<std::string> out;
  for (const auto& e : entities) out.push_back(e.entity_id);
  return out;
}

// Each level of depth adds two spaces before the title, so one list comparison checks titles,
// order and nesting together: "    six" is a row at depth 2.
std::vector<std::string> titlesOf(const std::vector<TreeNode>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(std::string(row.depth * 2, ' ') + row.title);
  return out;
}

// The marker "pid " is matched in lower case and its first occurrence counts, so "pid 7, then pid
// 8" gives 7. A run that does not parse as a whole gives nothing rather than a shortened or
// wrapped number.
TEST(ProcessTreeParentPid, TheRunAfterTheFirstPidParsesAsAsciiUInt32) {
  const std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  // The cases sit on both sides of the 32-bit limit: 4294967295 still parses, and 4294967296, one
  // more, does not.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::uint32_t>>> cases{
      {"zsh (pid 412)", 412},
      {"bash shell session (pid 9)", 9},
      {"launched by pid 42 (zsh)", 42},
      {"pid 7, then pid 8", 7},
      {"pid 4294967295", max},
      {"pid x", std::nullopt},
      {"PID 42", std::nullopt},
      {"pid 99999999999", std::nullopt},
      {"pid 4294967296", std::nullopt},
      {"pid \xd9\xa4\xd9\xa2", std::nullopt},  // Arabic-Indic 42: numeric, not ASCII
      {"pid 4\xc2\xbd", std::nullopt},         // "4½": the run holds ½ and does not parse
      {"pid 42\xc3\xa9", 42},                  // "é" is no number and ends the run
      {"pid ", std::nullopt},
      {"pid -3", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [summary, pid] : cases) EXPECT_EQ(parentPidFromSummary(summary), pid) << summary.value_or("(none)");
}

// "/src/application" begins with the text "/src/app" but goes on with a letter instead of a slash,
// so it is outside. A slash at the end of the root changes nothing, "/" holds "/etc", and an empty
// root holds nothing, not even an empty path.
TEST(ProcessTreeRelated, PathsRelateOnlyOnASlashBoundary) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases{
      {"/src/app", "/src/app", true},        {"/src/app/lib", "/src/app", true},
      {"/src/application", "/src/app", false}, {"/src/app/lib", "/src/app/", true},
      {"/src", "/src/app", false},           {"/anything", "", false},
      {"", "", false},                       {"/etc", "/", true},
  };
  for (const auto& [path, root, related] : cases) EXPECT_EQ(pathWithinRoot(path, root), related) << path << " in " << root;
}

// A is the only seed. B names pid 10 as its parent and C names pid 20, so C is reached only by way
// of B. D names pid 99, which no entity holds, and stays out.
TEST(ProcessTreeRelated, LaunchChainsAreFollowedWhateverTheListOrder) {
  const EntitySnapshot a = TreeEntity("A").process(10);
  const EntitySnapshot b = TreeEntity("B").process(20, 10);
  const EntitySnapshot c = TreeEntity("C").process(30, 20);
  const EntitySnapshot d = TreeEntity("D").process(40, 99);
  std::vector<EntitySnapshot> all{a, b, c, d};
  // next_permutation visits all orders only when it starts from the sorted one. Here that makes 4!
  // = 24 rounds, among them those where C stands before B, which a single pass down the list would
  // miss.
  std::ranges::sort(all, {}, &EntitySnapshot::entity_id);
  do {
    std::vector<std::string> expected;
    // The expected ids follow the current order of the list, not the order of launching, so they
    // are built anew for each permutation.
    for (const auto& e : all) {
      if (e.entity_id != "D") expected.push_back(e.entity_id);
    }
    EXPECT_EQ(idsOf(relatedEntities(std::vector<EntitySnapshot>{a}, all)), expected);
  } while (std::ranges::next_permutation(all, {}, &EntitySnapshot::entity_id).found);
  EXPECT_TRUE(relatedEntities({}, all).empty());
}

TEST(ProcessTreeRelated, SessionsAndRootsRelateLiveTarnelEntitiesOnly) {
  // The seed offers three ways to be related: its session s-1, its repository root /src/app and
  // its pid 10. The entities below use the first two, each beside a near miss.
  const EntitySnapshot seed = TreeEntity("seed").session("s-1").repository("/src/app").process(10);
  const auto live = [](const std::string& id) { return TreeEntity(id).badge("tarnel-live"); };
  auto inApp = live("in-app");
  inApp.entity.components.push_back(processComponent(50, std::nullopt, "x"));
  // processComponent leaves cwd unset, so it is filled in on the component just added. This path
  // lies below the seed's root; the one for "beside" only shares its leading letters.
  inApp.entity.components.back().cwd = "/src/app/lib";
  auto beside = live("beside");
  beside.entity.components.push_back(processComponent(51, std::nullopt, "y"));
  beside.entity.components.back().cwd = "/src/application";
  // badge returns a reference into the temporary entity. Plain auto copies it before the temporary
  // ends, where auto& would be left dangling.
  auto sameSession = live("same-session").badge("ai-session:s-1");
  // It carries the same session badge as same-session but lacks "tarnel-live", so the missing
  // badge alone keeps it out.
  auto notLive = TreeEntity("not-live").badge("ai-session:s-1");
  auto otherSession = live("other-session").session("s-2");
  const EntitySnapshot missing = TreeEntity("missing").process(70);  // a seed not in the list
  const EntitySnapshot launched = TreeEntity("launched").process(71, 70);
  const std::vector<EntitySnapshot> all{inApp, beside, sameSession, notLive, otherSession, seed, launched};

  // The related entities come back in the order of the list, with the seed in its own place at the
  // end and not moved to the front.
  EXPECT_EQ(idsOf(relatedEntities(std::vector<EntitySnapshot>{seed}, all)),
            (std::vector<std::string>{"in-app", "same-session", "seed"}));
  // The seed itself is not returned, because only entities of the list are. Its pid 70 still
  // counts as a parent, which brings in "launched".
  EXPECT_EQ(idsOf(relatedEntities(std::vector<EntitySnapshot>{missing}, all)), (std::vector<std::string>{"launched"}));

  // An empty repository root relates nothing, though every path begins with it.
  const EntitySnapshot emptyRoot = TreeEntity("empty-root").repository("");
  // This seed has no pid and no session, so the empty root is the one thing that could relate an
  // entity to it.
  EXPECT_TRUE(relatedEntities(std::vector<EntitySnapshot>{emptyRoot}, all).empty());
}

TEST(ProcessTreeBuild, WithoutSeedsOrAdaptersThereAreNoRows) {
  const EntitySnapshot e = TreeEntity("e").process(1);
  // The entity does have a process, but with no seeds it is not related to anything, and process
  // rows come from related entities only.
  EXPECT_TRUE(buildTree(e, std::vector<EntitySnapshot>{e}, {}).empty());
}

// Nothing links e to the seed, so pid 1 gives no row although e is the entity the tree is drawn
// for. Its tab still does, after the processes of the seed.
TEST(ProcessTreeBuild, AnUnrelatedTreeEntityKeepsOnlyItsAdapterRows) {
  const EntitySnapshot e = TreeEntity("e").process(1).component(adapterComponent(AdapterContextKind::ChromiumTab, "tab"));
  const EntitySnapshot seed = TreeEntity("seed").process(5);
  const auto rows = buildTree(e, std::vector<EntitySnapshot>{e, seed}, std::vector<EntitySnapshot>{seed});
  EXPECT_EQ(titlesOf(rows), (std::vector<std::string>{"p5", "tab"}));
  EXPECT_EQ(rows[1].adapterLabel, "chromium");
  EXPECT_TRUE(rows[1].isRoot);
}

// The relation runs from a launcher to what it launched and not back. Pid 10 names pid 2 as its
// parent, yet "outside" is not drawn in, so 10 becomes a root. Entity b comes in through pid 11.
TEST(ProcessTreeBuild, ParentsOutsideTheRelatedSetMakeRootsAndOthersAdaptersGiveNoRows) {
  const EntitySnapshot outside = TreeEntity("outside").process(2);
  const EntitySnapshot e = TreeEntity("e").process(10, 2, "child of outside").process(11, 10, "child");
  auto b = TreeEntity("b", "Builder").process(20, 11, "launched");
  // The container belongs to b while the tree is drawn for e, so it must not show up among the
  // expected rows.
  b.component(adapterComponent(AdapterContextKind::DockerContainer, "container"));
  const std::vector<EntitySnapshot> all{outside, e, b};
  const auto rows = buildTree(e, all, std::vector<EntitySnapshot>{e});
  EXPECT_EQ(titlesOf(rows), (std::vector<std::string>{"child of outside", "  child", "    launched"}));
  EXPECT_TRUE(rows[0].isRoot);
  EXPECT_FALSE(rows[1].isRoot);
  // The third row belongs to b, so it shows b's display name and is not marked as primary; the
  // rows of e are.
  EXPECT_EQ(rows[2].ownerName, "Builder");
  EXPECT_FALSE(rows[2].isPrimaryEntity);
  EXPECT_TRUE(rows[1].isPrimaryEntity);
}

// "busy" leads by CPU and "big" by memory. "alpha" and "Beta" tie on both and go by title without
// regard to case, since by bytes "B" would come before "a". The two rows named "same" tie on
// everything and keep their input order.
TEST(ProcessTreeBuild, SiblingsGoByCpuThenMemoryThenTitleThenInputOrder) {
  auto e = TreeEntity("e").process(1, std::nullopt, "root");
  e.process(2, 1, "Beta", 1, 10).process(3, 1, "alpha", 1, 10).process(4, 1, "same", 1, 5);
  e.process(5, 1, "same", 1, 5).process(6, 1, "busy", 2, 0).process(7, 1, "big", 1, 20);
  const auto rows = buildTree(e, std::vector<EntitySnapshot>{e}, std::vector<EntitySnapshot>{e});
  EXPECT_EQ(titlesOf(rows), (std::vector<std::string>{"root", "  busy", "  big", "  alpha", "  Beta", "  same", "  same"}));
  // Only the pids tell the two equal titles apart: 4 was added before 5.
  EXPECT_EQ(rows[5].pid, 4u);
  EXPECT_EQ(rows[6].pid, 5u);
}

// Any comparison with NaN is false, so sorting by a plain comparison of CPU figures would not be a
// valid ordering. The two NaN rows count as equal in CPU and then go by memory, so "nan two" with
// 9 bytes comes before "nan one" with 0.
TEST(ProcessTreeBuild, ANaNCpuRanksBelowEveryNumber) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto e = TreeEntity("e").process(1, std::nullopt, "root");
  e.process(2, 1, "nan one", nan).process(3, 1, "zero", 0).process(4, 1, "nan two", nan, 9).process(5, 1, "five", 5);
  const auto rows = buildTree(e, std::vector<EntitySnapshot>{e}, std::vector<EntitySnapshot>{e});
  EXPECT_EQ(titlesOf(rows), (std::vector<std::string>{"root", "  five", "  zero", "  nan two", "  nan one"}));
}

// Pid 1 holds 2 and 4, and 2 holds 3. The root row sums all levels, itself included: CPU 1.5 + 2 +
// 3 + 0.25 = 6.75, memory 100 + 10 + 1 + 0 = 111 bytes.
TEST(ProcessTreeBuild, AProcessWithThreeDescendantsSumsItsSubtree) {
  auto e = TreeEntity("e").process(1, std::nullopt, "root", 1.5f, 100).process(2, 1, "a", 2, 10);
  e.process(3, 2, "b", 3, 1).process(4, 1, "c", 0.25f, 0);
  // The fixture has no argument for threads, so they are set on the finished components. Four
  // processes with 2 each give the 8 threads in the root's detail.
  for (auto& c : e.entity.components) c.thread_count = 2;
  e.entity.components[0].detail = "/usr/bin/root --serve";
  const auto rows = buildTree(e, std::vector<EntitySnapshot>{e}, std::vector<EntitySnapshot>{e});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].processCount, 4);
  EXPECT_FLOAT_EQ(rows[0].cpuPercent, 6.75f);
  EXPECT_EQ(rows[0].memoryBytes, 111u);
  EXPECT_EQ(rows[0].statusLabel, "group");
  EXPECT_EQ(rows[0].detail, "4 processes in group · 8 threads · /usr/bin/root --serve");
  // The last row is "c", which has no children: without a group it gets no status, and its detail
  // names only its own threads.
  EXPECT_EQ(rows[3].statusLabel, std::nullopt);
  EXPECT_EQ(rows[3].detail, "2 threads");
  EXPECT_EQ(rows[3].depth, 1);
}

// The pairs stand just below and exactly on each limit. A warning starts at 10 % or 400,000,000
// bytes, a critical row at 50 % or 1,500,000,000 bytes, and either figure is enough. NaN reaches
// no limit.
TEST(ProcessTreeBuild, EmphasisFollowsTheSubtreesCpuAndMemory) {
  const std::vector<std::tuple<float, std::uint64_t, NodeEmphasis>> cases{
      {9.99f, 399'999'999, NodeEmphasis::normal},      {10.0f, 0, NodeEmphasis::warning},
      {0, 400'000'000, NodeEmphasis::warning},         {49.9f, 1'499'999'999, NodeEmphasis::warning},
      {50.0f, 0, NodeEmphasis::critical},              {0, 1'500'000'000, NodeEmphasis::critical},
      {std::numeric_limits<float>::quiet_NaN(), 0, NodeEmphasis::normal},
  };
  const ComponentSnapshot c = processComponent(1, std::nullopt, "p");
  for (const auto& [cpu, memory, emphasis] : cases) {
    // The first argument holds a pointer to the component, so c is declared outside the loop and
    // outlives each call.
    const TreeNode node = makeProcessNode({&c, "owner", true}, {cpu, memory, 1, 0}, 0, true);
    EXPECT_EQ(node.emphasis, emphasis) << cpu << " " << memory;
  }
}

// The kind is written as its case name with a small first letter, then a dash and the label. The
// component has neither threads nor a detail text, so the row's detail stays unset instead of
// becoming an empty string.
TEST(ProcessTreeBuild, ProvenanceIsTheCaseNameAndTheLabel) {
  ComponentSnapshot c = processComponent(1, std::nullopt, "p");
  c.provenance = ProvenanceSnapshot{};
  c.provenance->kind = ProvenanceKind::ShellSession;
  c.provenance->label = "zsh";
  c.launched_by = "Terminal";
  const TreeNode node = makeProcessNode({&c, "owner", false}, {0, 0, 1, 0}, 2, false);
  EXPECT_EQ(node.provenance, "shellSession — zsh");
  EXPECT_EQ(node.launchedBy, "Terminal");
  EXPECT_EQ(node.ownerName, "owner");
  EXPECT_EQ(node.depth, 2);
  EXPECT_EQ(node.detail, std::nullopt);
}

TEST(ProcessTreeTarnel, TheSessionRowThenItsDerivedRowsThenTheProcesses) {
  // The detail text alone yields the four derived rows: each part between the dots is matched by
  // its own pattern. The space at its end is there to be trimmed from the approval text.
  auto e = TreeEntity("agent").session("s-9", "active 12m · 8 turns · 2 child sessions · waiting for permission to run tests ",
                                       "Waiting for input");
  // back() is the session context only as long as nothing has been added after it, so this must
  // come before the processes.
  e.entity.components.back().adapter_context->workspace_path = "/src/app";
  e.process(10, std::nullopt, "claude", 4, 100).process(11, 10, "node", 1, 50);
  e.component(adapterComponent(AdapterContextKind::Unknown, "context", "loading"));
  const auto rows = buildTree(e, std::vector<EntitySnapshot>{e}, std::vector<EntitySnapshot>{e});
  EXPECT_EQ(titlesOf(rows), (std::vector<std::string>{"session s-9", "  Active run", "  Turn history",
                                                      "  Delegated child sessions", "  Pending approval", "  claude",
                                                      "    node", "  context"}));
  const TreeNode& session = rows[0];
  EXPECT_EQ(session.adapterLabel, "tarnel");
  EXPECT_EQ(session.statusLabel, "Waiting for input");
  EXPECT_EQ(session.emphasis, NodeEmphasis::warning);
  // The session row takes its figures from the processes below it and does not count itself: two
  // processes, CPU 4 + 1 = 5 and memory 100 + 50 = 150 bytes.
  EXPECT_EQ(session.processCount, 2);
  EXPECT_FLOAT_EQ(session.cpuPercent, 5);
  EXPECT_EQ(session.memoryBytes, 150u);
  EXPECT_EQ(session.cwd, "/src/app");
  EXPECT_TRUE(session.isRoot);
  EXPECT_EQ(rows[1].detail, "Current agent run has been active for 12m .");
  EXPECT_EQ(rows[2].detail, "8 recorded turns for session s-9.");
  EXPECT_EQ(rows[3].detail, "2 Tarnel child session(s) are currently linked to this runtime.");
  // On this row processCount carries the number of child sessions read from the text, not a number
  // of processes.
  EXPECT_EQ(rows[3].processCount, 2);
  EXPECT_EQ(rows[3].statusLabel, "delegating");
  EXPECT_EQ(rows[3].emphasis, NodeEmphasis::warning);
  EXPECT_EQ(rows[4].detail, "permission to run tests");
  EXPECT_EQ(rows[4].statusLabel, "approval-needed");
  EXPECT_EQ(rows[4].emphasis, NodeEmphasis::critical);
  for (int i = 1; i <= 4; ++i) {
    // The derived rows stand for no process, so they have no pid, and they take their kind and
    // label from the session context.
    EXPECT_EQ(rows[i].pid, std::nullopt);
    EXPECT_EQ(rows[i].kind, ComponentKind::AdapterContext);
    EXPECT_EQ(rows[i].adapterLabel, "tarnel");
    EXPECT_TRUE(rows[i].isPrimaryEntity);
    EXPECT_FALSE(rows[i].isRoot);
  }
  // "claude" has no parent process, but it hangs below the session row and so is no root.
  EXPECT_FALSE(rows[5].isRoot);
  // A context of unknown kind gets the general label "adapter". It follows the processes at depth
  // 1, and its status "loading" makes it a warning.
  EXPECT_EQ(rows[7].adapterLabel, "adapter");
  EXPECT_EQ(rows[7].depth, 1);
  EXPECT_FALSE(rows[7].isRoot);
  EXPECT_EQ(rows[7].emphasis, NodeEmphasis::warning);
}

// "interactive", "proactive" and "inactive" all contain "active", yet none of them may produce an
// "Active run" row. A capital letter or a newline at the end does not hide a permission request,
// and an empty detail gives no rows.
TEST(ProcessTreeTarnel, DerivedRowsMatchOnlyTheirOwnParts) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"status interactive · proactive tools · 8 turns", {"Turn history"}},
      {"idle · inactive for 5m", {}},
      {"active 3m", {"Active run"}},
      {"\xd9\xa3 child sessions", {"Delegated child sessions"}},  // ICU's \d takes every digit
      {"Permission to write files\n", {"Pending approval"}},
      {"", {}},
  };
  for (const auto& [detail, titles] : cases) {
    ComponentSnapshot session = adapterComponent(AdapterContextKind::TarnelSession, "s");
    session.detail = detail;
    std::vector<std::string> got;
    for (const auto& row : syntheticTarnelNodes(session, 1)) got.push_back(row.title);
    EXPECT_EQ(got, titles) << detail;
  }
  ComponentSnapshot arabic = adapterComponent(AdapterContextKind::TarnelSession, "s");
  arabic.detail = "\xd9\xa3 child sessions";
  // The row is still made, because the pattern matches the digit; only its conversion to a number
  // fails, and the count falls back to 0.
  EXPECT_EQ(syntheticTarnelNodes(arabic, 1).front().processCount, 0);  // not a signed decimal
  arabic.detail = "5 turns";
  // The fixture sets no session id here, so the word "session" takes the place of the id in the
  // sentence.
  EXPECT_EQ(syntheticTarnelNodes(arabic, 1).front().detail, "5 recorded turns for session session.");
}

// Statuses are matched by words they contain, whatever their case. "ERROR: waiting" holds a
// critical word and a warning word, and the critical one wins. A missing status or one without
// such a word is normal.
TEST(ProcessTreeTarnel, StatusesAndCaptures) {
  const std::vector<std::pair<std::optional<std::string>, NodeEmphasis>> statuses{
      {"Waiting for input", NodeEmphasis::warning},   {"Approval needed", NodeEmphasis::critical},
      {std::nullopt, NodeEmphasis::normal},           {"ERROR: waiting", NodeEmphasis::critical},
      {"delegating", NodeEmphasis::warning},          {"Loading", NodeEmphasis::warning},
      {"running", NodeEmphasis::normal},
  };
  for (const auto& [status, emphasis] : statuses) EXPECT_EQ(adapterEmphasis(status), emphasis) << status.value_or("-");

  EXPECT_EQ(capture(std::nullopt, turnsPattern()), std::nullopt);
  // capture hands back group 1 of the first match. A pattern without a group, or one that is not
  // valid such as "(a", gives nothing instead of an error.
  EXPECT_EQ(capture("ab", QRegularExpression(QStringLiteral("(a)|(b)"))), "a");
  EXPECT_EQ(capture("b", QRegularExpression(QStringLiteral("(a)|(b)"))), std::nullopt);  // group 1 took no part
  EXPECT_EQ(capture("ab", QRegularExpression(QStringLiteral("ab"))), std::nullopt);
  EXPECT_EQ(capture("ab", QRegularExpression(QStringLiteral("(a"))), std::nullopt);
  // The text starts at the word "permission" and keeps its own capitals; spaces and line ends
  // after it are cut off.
  EXPECT_EQ(statusApprovalDetail("  asks PERMISSION TO push \r\n"), "PERMISSION TO push");
  EXPECT_EQ(statusApprovalDetail("no request"), std::nullopt);
  EXPECT_EQ(statusApprovalDetail(std::nullopt), std::nullopt);
}

// The processes are not divided between the sessions: pid 10 appears under both, and each session
// counts it. The tab comes once, after the last session.
TEST(ProcessTreeTarnel, TwoSessionsEachHoldTheProcessesAndOtherAdaptersFollowAtDepthOne) {
  auto e = TreeEntity("agent").session("a").session("b").process(10, std::nullopt, "claude");
  e.component(adapterComponent(AdapterContextKind::ChromiumTab, "tab"));
  const auto rows = buildTree(e, std::vector<EntitySnapshot>{e}, std::vector<EntitySnapshot>{e});
  EXPECT_EQ(titlesOf(rows), (std::vector<std::string>{"session a", "  claude", "session b", "  claude", "  tab"}));
  EXPECT_EQ(rows[2].processCount, 1);
}

// A pid listed under two entities, with parent links that loop: the walk cuts the
// repeated pid and ends.
TEST(ProcessTreeLoops, ASharedPidInAParentLoopEndsWithNoRowTwiceOnAPath) {
  // 4 launched 5, 5 launched 6, and another entity lists 5 again as a child of 6.
  const EntitySnapshot first = TreeEntity("first").process(4, std::nullopt, "four", 1, 1);
  // The parents run 4 to 5, 5 to 6 and, through the third entity, 6 back to 5. Six has more CPU
  // than seven, so it comes first among the children of five.
  const EntitySnapshot second = TreeEntity("second").process(5, 4, "five", 1, 1).process(6, 5, "six", 2, 1);
  const EntitySnapshot third = TreeEntity("third").process(5, 6, "five again", 1, 1).process(7, 5, "seven", 1, 1);
  const std::vector<EntitySnapshot> all{first, second, third};
  const auto rows = buildTree(first, all, std::vector<EntitySnapshot>{first});
  EXPECT_EQ(titlesOf(rows), (std::vector<std::string>{"four", "  five", "    six", "    seven"}));
  // "four" counts itself, five, six and seven. The repeated 5 is left out of the sums as well as
  // the rows, so the count agrees with what is shown.
  EXPECT_EQ(rows[0].processCount, 4);
  EXPECT_EQ(rows[1].processCount, 3);
  EXPECT_EQ(rows[2].processCount, 1);  // "five again" under six: 5 is on the path already

  // The same loop built by hand: each key is a parent pid and its list holds the children. This
  // calls the sum and the walk directly, starting inside the loop at five. The entries point into
  // second and third, which must outlive them.
  ProcessChildren children;
  children[5].push_back({&second.components[1], "second", false});
  children[6].push_back({&third.components[0], "third", false});
  children[5].push_back({&third.components[1], "third", false});
  const RelatedComponent five{&second.components[0], "second", false};
  EXPECT_EQ(subtreeAggregate(five, children).processCount, 3);
  std::vector<TreeNode> into;
  appendProcessNode(five, 0, true, children, into);
  EXPECT_EQ(titlesOf(into), (std::vector<std::string>{"five", "  six", "  seven"}));
}

// Six names only pid 5 as its parent, and two processes have that pid, so it is nested under both.
// A pid is cut only when it is already on the path from the root, not when it appears elsewhere in
// the tree.
TEST(ProcessTreeLoops, SharedPidsWithoutALoopComeOutTwice) {
  const EntitySnapshot first = TreeEntity("first").process(5, std::nullopt, "five");
  const EntitySnapshot second = TreeEntity("second").process(5, std::nullopt, "five too").process(6, 5, "six");
  const auto rows = buildTree(first, std::vector<EntitySnapshot>{first, second}, std::vector<EntitySnapshot>{first});
  EXPECT_EQ(titlesOf(rows), (std::vector<std::string>{"five", "  six", "five too", "  six"}));
}

TEST(ProcessTreeLoops, ADeepChainNestsEveryLevel) {
  auto e = TreeEntity("e").process(1);
  for (std::uint32_t pid = 2; pid <= 200; ++pid) e.process(pid, pid - 1);
  // Reversing puts the deepest process first, so each child is met before its parent and the
  // nesting cannot lean on the input order.
  std::ranges::reverse(e.entity.components);
  const auto rows = buildTree(e, std::vector<EntitySnapshot>{e}, std::vector<EntitySnapshot>{e});
  ASSERT_EQ(rows.size(), 200u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].depth, static_cast<int>(i));
    // Row i holds itself and everything below it: row 0 counts 200 processes, row 199 just 1.
    EXPECT_EQ(rows[i].processCount, static_cast<std::int64_t>(200 - i));
  }
}

}  // namespace
}  // namespace halvern_ui
