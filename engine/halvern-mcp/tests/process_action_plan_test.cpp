// Planning, the reason envelope, the guards and the preview. Nothing here signals.
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <limits>
#include <set>

#include "halvern/mcp/reports/process/process_action/execution.h"
#include "halvern/mcp/reports/process/process_action/planning.h"
#include "halvern/mcp/reports/process/process_action/process_action.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "process_action_support.h"
#include "process_child.h"

namespace halvern_mcp::reports::process::process_action {
namespace {

using halvern_mcp::testing::FakeDataSource;
using halvern_mcp::testing::live_process;
using halvern_mcp::testing::snapshot_of;
using halvern_mcp::testing::TestChild;

// A start or path left out stays nullopt, which means the preview gave nothing to compare.
// Refusals relies on this: a bare pid can pass a dry run but never an execution.
ProcessActionTargetIdentity identity(std::uint32_t pid, std::optional<std::uint64_t> start = std::nullopt,
                                     std::optional<std::string> path = std::nullopt) {
  ProcessActionTargetIdentity made;
  made.pid = pid;
  made.start_time_millis = start;
  made.executable_path = std::move(path);
  return made;
}

// Each case checks only whether the whole text is accepted. A known field with a bad value rejects
// the entire envelope instead of being dropped, while a key the reader does not know is ignored,
// as the second case shows.
TEST(ProcessActionEnvelope, ReadsOnlyAStrictContextOne) {
  struct Case {
    std::string text;
    bool envelope;
  };
  // The marker must be the integer 1: 1.0 is refused although it is equal, and so is a repeated
  // key even when both values agree. 4294967296 is one past the largest 32-bit unsigned pid and
  // 2147483648 one past the largest signed nice value, so neither may wrap. Null is fine for a
  // target's start_time_millis but not for expected_targets or the approval flag.
  const std::vector<Case> cases = {
      {R"({"halvern_process_action_context":1})", true},
      {R"({"halvern_process_action_context":1,"expected_targets":[{"pid":412,"start_time_millis":null}],)"
       R"("unknown":{"deep":[1,2]},"privileged_helper_approved":true})",
       true},
      {R"({"halvern_process_action_context":2})", false},
      {R"({"halvern_process_action_context":1.0})", false},
      {R"({"halvern_process_action_context":256})", false},
      {R"({"halvern_process_action_context":1,"halvern_process_action_context":1})", false},
      {R"({"halvern_process_action_context":1,"expected_targets":[{"start_time_millis":5}]})", false},
      {R"({"halvern_process_action_context":1,"expected_targets":[{"pid":4294967296}]})", false},
      {R"({"halvern_process_action_context":1,"expected_targets":null})", false},
      {R"({"halvern_process_action_context":1,"privileged_helper_approved":null})", false},
      {R"({"halvern_process_action_context":1,"restore_nice_value":2147483648})", false},
      {R"({"halvern_process_action_context":1,"action_id":7})", false},
      {R"({"action_id":"a"})", false},
      {R"([1])", false},
      {"please stop it", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_process_action_reason_envelope(c.text).has_value(), c.envelope) << c.text;
  }
  // A null action_id counts as absent and does not spoil the envelope. The negative nice value
  // checks that the sign survives the reading.
  const auto read = read_process_action_reason_envelope(
      R"({"halvern_process_action_context":1,"action_id":null,"reason":"r","restore_nice_value":-5,)"
      R"("expected_targets":[{"pid":412,"start_time_millis":9,"executable_path":"/bin/x","nice_value":3}]})");
  // Must stay an ASSERT: the lines below dereference the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->reason, "r");
  EXPECT_EQ(read->restore_nice_value, -5);
  ASSERT_EQ(read->expected_targets.size(), 1u);
  EXPECT_EQ(read->expected_targets[0].start_time_millis, 9u);
  EXPECT_EQ(read->expected_targets[0].nice_value, 3);
}

TEST(ProcessActionEnvelope, PlainTextBecomesTheReasonAndTheAppRoadHonoursApproval) {
  // Context 2 is not an envelope, so the whole text becomes the reason and the pid 5 written
  // inside it never turns into an expected target.
  const auto plain = process_action_context_from_reason(
      std::string(R"({"halvern_process_action_context":2,"expected_targets":[{"pid":5}]})"));
  EXPECT_TRUE(plain.expected_targets.empty());
  EXPECT_EQ(plain.reason, R"({"halvern_process_action_context":2,"expected_targets":[{"pid":5}]})");
  // An accepted envelope without a reason leaves the reason empty; the raw JSON must not show up
  // in its place.
  const auto envelope = process_action_context_from_reason(
      std::string(R"({"halvern_process_action_context":1,"privileged_helper_approved":true})"));
  EXPECT_EQ(envelope.reason, std::nullopt);
  EXPECT_TRUE(envelope.privileged_helper_approved);
  EXPECT_TRUE(envelope.helper_approval_honoured);
  // A context built by hand does not honour an approval by default. The reason road has to switch
  // that on, so a new caller that forgets the flag ends on the strict side.
  EXPECT_FALSE(ProcessActionRequestContext{}.helper_approval_honoured);
}

TEST(ProcessActionPlanning, NamesPlansAndRestoreValues) {
  struct Case {
    std::string name;
    std::optional<std::int32_t> restore;
    std::string action;
    std::string signal;
    std::string command;
  };
  // Names are trimmed, lower-cased and have underscores read as hyphens before the lookup, so
  // "Force_Kill" becomes force-kill, and aliases end as one canonical action. The restore value
  // counts only for normal-priority, where a missing one means 0; lower-priority given 3 still
  // plans nice 10.
  const std::vector<Case> cases = {
      {" SIGTERM ", {}, "terminate", "TERM", "/bin/kill -TERM 412"},
      {"Force_Kill", {}, "force-kill", "KILL", "/bin/kill -KILL 412"},
      {"sigstop", {}, "suspend", "STOP", "/bin/kill -STOP 412"},
      {"continue", {}, "resume", "CONT", "/bin/kill -CONT 412"},
      {"tree-kill", {}, "force-kill-tree", "KILL", "/bin/kill -KILL 412"},
      {"background", {}, "lower-priority", "renice:10", "/usr/bin/renice 10 -p 412"},
      {"restore-priority", {}, "normal-priority", "renice:0", "/usr/bin/renice 0 -p 412"},
      {"renice-normal", 19, "normal-priority", "renice:19", "/usr/bin/renice 19 -p 412"},
      {"normal-priority", -20, "normal-priority", "renice:-20", "/usr/bin/renice -20 -p 412"},
      {"normal-priority", -5, "normal-priority", "renice:-5", "/usr/bin/renice -5 -p 412"},
      {"lower-priority", 3, "lower-priority", "renice:10", "/usr/bin/renice 10 -p 412"},
  };
  for (const auto& c : cases) {
    // With no snapshot there is no tree to walk, so even "tree-kill" plans pid 412 alone.
    const auto plan = plan_process_action(c.name, 412, nullptr, c.restore);
    ASSERT_TRUE(plan.has_value()) << c.name;
    EXPECT_EQ(plan->action, c.action) << c.name;
    EXPECT_EQ(plan->signal, c.signal) << c.name;
    EXPECT_EQ(plan->command, c.command) << c.name;
    EXPECT_EQ(plan->target_pids, std::vector<std::uint32_t>{412}) << c.name;
  }
  // The summary says "Requested" and repeats the restore value, here 4, so the text stays true if
  // the nice value is not confirmed later.
  EXPECT_EQ(plan_process_action("renice-normal", 7, nullptr, 4)->summary,
            "Requested restored priority for process 7 with nice value 4.");
  // Values the kernel would clamp are refused, not clamped; other actions ignore them.
  for (const std::int32_t value : {-21, 20, 35, -30, std::numeric_limits<std::int32_t>::min()}) {
    // -21 and 20 are the first values outside each end of the range. The smallest 32-bit integer
    // is included because negating it would overflow, so the check has to compare it as it is.
    EXPECT_EQ(plan_process_action("normal-priority", 412, nullptr, value).error(),
              "Refusing process action: restore_nice_value " + std::to_string(value) +
                  " is outside the nice range -20 to 19.");
    EXPECT_TRUE(plan_process_action("lower-priority", 412, nullptr, value).has_value()) << value;
  }
  // The error quotes the name as it was passed, before any trimming: the leading space of "
  // term-tree" is still there in the message. An empty name is refused like any unknown one.
  for (const std::string name : {" term-tree", "suspend-tree", "", "terminate!"}) {
    EXPECT_EQ(plan_process_action(name, 7, nullptr, {}).error(),
              "Unsupported process action '" + name +
                  "'. Use terminate, force-kill, suspend, resume, terminate-tree, force-kill-tree, lower-priority, "
                  "or normal-priority.");
  }
}

// 413 and 415 below 412, 500 below 415; 600 and 700 each other's parent; 9 alone.
halvern_model::SystemSnapshot tree_snapshot() {
  // Parents reach the planner only as the text snapshot_of writes into parent_summary. Pid 1 is
  // named as a parent but has no component of its own, so nothing here links it into the tree of
  // 412.
  return snapshot_of({{412, 1}, {415, 412}, {413, 412}, {500, 415}, {600, 700}, {700, 600}, {9, std::nullopt}});
}

TEST(ProcessActionPlanning, TreeTargetsFollowRecordedParentsAndStopAtCycles) {
  const auto snapshot = tree_snapshot();
  // The targets ascending; their signals deepest first, so no child can die with its
  // parent before its own signal.
  struct Case {
    const halvern_model::SystemSnapshot* snapshot;
    std::uint32_t root;
    std::vector<std::uint32_t> targets;
    std::vector<std::uint32_t> order;
  };
  // From 412 the depths are 412 at 0, 413 and 415 at 1, and 500 at 2. Deepest first gives 500,
  // then 413 and 415 in pid order, then 412. From 600 the walk finds 700, whose child 600 has
  // already been seen, so it ends there; without that check the loop would never finish.
  const std::vector<Case> cases = {
      {&snapshot, 412, {412, 413, 415, 500}, {500, 413, 415, 412}},
      {&snapshot, 600, {600, 700}, {700, 600}},
      {&snapshot, 9, {9}, {9}},
      {nullptr, 412, {412}, {412}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process_tree_target_pids(c.snapshot, c.root), c.targets) << c.root;
    EXPECT_EQ(process_tree_signal_order(c.snapshot, c.root), c.order) << c.root;
  }
  // The command text lists the targets in ascending pid order, not in the order the signals go
  // out.
  const auto plan = plan_process_action("terminate-tree", 412, &snapshot, {});
  EXPECT_EQ(plan->command, "/bin/kill -TERM 412 413 415 500");
  EXPECT_EQ(process_action_blast_radius("terminate-tree", 1).summary,
            "terminate-tree will target 1 process in the known process tree.");
  const auto radius = process_action_blast_radius("force-kill-tree", 3);
  // Tree actions must carry both flags, while a plain terminate of one process asks for no
  // confirmation. The summaries also check the singular and plural of "process".
  EXPECT_TRUE(radius.tree_action && radius.confirmation_required);
  EXPECT_EQ(radius.summary, "force-kill-tree will target 3 processes in the known process tree.");
  EXPECT_FALSE(process_action_blast_radius("terminate", 1).confirmation_required);
  EXPECT_EQ(process_action_blast_radius("terminate", 1).summary, "terminate will target 1 process.");
}

// A tree signalled root first loses the children that die with it (a parent-death
// signal) before their own signal is checked: "no such process" instead of their real
// outcome. Children go first, deepest first.
TEST(ProcessActionPlanning, TreeSignalsGoToChildrenBeforeTheirParents) {
  const auto snapshot = tree_snapshot();
  const auto plan = plan_process_action("force-kill-tree", 412, &snapshot, {});
  ASSERT_TRUE(plan.has_value());
  // What the user is shown stays in pid order.
  EXPECT_EQ(plan->command, "/bin/kill -KILL 412 413 415 500");
  EXPECT_EQ(plan->dry_run_message, "Dry run only; no force-kill-tree signal was sent.");
  EXPECT_EQ(plan->summary, "Sent KILL to process tree rooted at 412.");
  // The pins are handed over in ascending pid order. The sequence recorded below, which starts
  // with 500, can therefore only come from the plan's signal_order and not from the order of this
  // vector.
  std::vector<PinnedTarget> pinned;
  for (const std::uint32_t pid : plan->target_pids) pinned.push_back({pid, 1000, {}});
  std::vector<std::uint32_t> signalled;
  // The lambda takes the place of the real signalling step, so no process is touched. Its return
  // type has to be spelled out because one branch returns std::unexpected and the other an empty
  // success.
  const auto outcome = run_process_action_command(
      *plan, pinned, [&](const PinnedTarget& target, int signal) -> std::expected<void, TargetSignalRefusal> {
        EXPECT_EQ(signal, SIGKILL);
        signalled.push_back(target.pid);
        // Refusing 500, the first target signalled, shows that a refusal does not end the run:
        // 413, 415 and 412 must still get their turn.
        if (target.pid == 500 || target.pid == 413) {
          return std::unexpected(TargetSignalRefusal{"process belongs to another user"});
        }
        return {};
      });
  // A refusal for some targets is still an outcome, with success false and the refused pids
  // marked. An error is returned only when nothing could be acted on, as in the last part of this
  // test.
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(signalled, (std::vector<std::uint32_t>{500, 413, 415, 412}));
  // The refusals read in target order, as before.
  EXPECT_FALSE(outcome->success);
  // The refusals happened in the order 500, 413, yet the text lists 413 first, one line per pid.
  EXPECT_EQ(outcome->result.stderr, "413: process belongs to another user\n500: process belongs to another user");
  EXPECT_EQ(outcome->marks.refused, (std::set<std::uint32_t>{413, 500}));

  // A single target's plan, and a plan whose order leaves targets out, signal every target once.
  auto single = plan_process_action("terminate", 412, &snapshot, {});
  // With the order emptied, 412 appears only in target_pids. A run that walked signal_order alone
  // would signal nobody and still report success.
  single->signal_order.clear();
  std::vector<PinnedTarget> one;
  one.push_back({412, 1000, {}});
  // The recorder is shared with the run above, so its four pids must go before the single-target
  // run is checked.
  signalled.clear();
  const auto record = [&](const PinnedTarget& target, int) -> std::expected<void, TargetSignalRefusal> {
    signalled.push_back(target.pid);
    return {};
  };
  ASSERT_TRUE(run_process_action_command(*single, one, record)->success);
  EXPECT_EQ(signalled, std::vector<std::uint32_t>{412});
  // Every target unsignallable: nothing was acted on.
  const auto none = run_process_action_command(
      *plan, pinned, [](const PinnedTarget&, int) -> std::expected<void, TargetSignalRefusal> {
        // The second member, true here and left at its default in the refusals above, marks a
        // target that could not be signalled at all. When every target carries it, the run gives
        // one error prefixed with the command, not four refusal lines.
        return std::unexpected(TargetSignalRefusal{"pidfd_send_signal: Function not implemented", true});
      });
  EXPECT_EQ(none.error(), "run /bin/kill: pidfd_send_signal: Function not implemented");
}

TEST(ProcessActionPlanning, ActionIds) {
  // 96 characters is the longest id accepted; the case with one more falls back to the generated
  // id and is not cut to fit.
  const std::string longest(96, 'a');
  struct Case {
    std::optional<std::string> requested;
    std::string id;
  };
  // The fallback joins the time argument 55 and the pid 412. Outer spaces are trimmed and letter
  // case is kept, but an inner space, a dot or a non-ASCII letter discards the whole requested id,
  // since a cleaned-up version would no longer match what the caller sent.
  const std::vector<Case> cases = {
      {"preview-7", "preview-7"},   {"  A_b-9 ", "A_b-9"},           {longest, longest},
      {longest + "a", "action-55-412"}, {"pre view", "action-55-412"}, {"pre.view", "action-55-412"},
      {"", "action-55-412"},        {std::nullopt, "action-55-412"}, {"ünï", "action-55-412"},
  };
  for (const auto& c : cases) EXPECT_EQ(process_action_id(c.requested, 412, 55), c.id) << c.requested.value_or("none");
}

// GoogleTest builds a new fixture for each test, so the source starts without a snapshot, errors
// or events left by another test.
class ProcessActionPreviewTest : public ::testing::Test {
 protected:
  // own_pid has to be the real pid of this test process, because OwnProcessAndHelperNotes depends
  // on the guard that compares it with the target.
  ProcessActionHost host() const {
    ProcessActionHost host;
    host.own_pid = static_cast<std::uint32_t>(getpid());
    // Waits return at once, so a path that sleeps between checks does not slow the tests.
    host.sleep = [](std::chrono::milliseconds) {};
    return host;
  }
  FakeDataSource source;
};

TEST_F(ProcessActionPreviewTest, PreviewNamesTargetsWithTheirIdentities) {
  TestChild root(TestChild::Ready{}, "action-target");
  TestChild child(TestChild::Ready{}, "action-target");
  // The pids are used from here on, so both children have to be running before a snapshot is built
  // from them.
  ASSERT_TRUE(root.started() && child.started());
  const auto root_process = live_process(root.pid());
  // live_process reads only the start time and the executable; the parent is whatever the second
  // argument says. That argument alone puts the second child under root and gives the tree plan
  // two targets.
  source.snapshot = snapshot_of({root_process, live_process(child.pid(), root.pid())});
  ProcessActionRequestContext context;
  context.action_id = "preview-7";
  context.reason = "too hot";
  // The fourth argument is the dry-run flag. With it set, no expected targets are needed, and the
  // report below must describe the action without having carried it out.
  auto report = build_process_action_with_context(source, root.pid(), "terminate-tree", true, context, host());
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ(report->action_id, "preview-7");
  EXPECT_TRUE(report->dry_run);
  EXPECT_FALSE(report->executed);
  EXPECT_TRUE(report->success);
  // "preview" stands where an execution would have its verified result, and command_result stays
  // empty because no command was run.
  EXPECT_EQ(report->verification, "preview");
  EXPECT_EQ(report->command_result, std::nullopt);
  EXPECT_TRUE(report->follow_up_checks.empty());
  EXPECT_EQ(report->message, "Dry run only; no terminate-tree signal was sent.");
  EXPECT_EQ(report->privileged_helper_status, "not-requested");
  EXPECT_EQ(report->entity_id, "entity-test");
  EXPECT_EQ(report->reason, "too hot");
  ASSERT_EQ(report->target_identities.size(), 2u);
  const auto& first = report->target_identities[0];
  // Identities come in ascending pid order, and the kernel may give the child started later the
  // lower pid once its numbers wrap, so the test cannot assume that root is first.
  EXPECT_EQ(first.pid, std::min(root.pid(), child.pid()));
  // live_process leaves 0 when it cannot read a start time, so a value other than 0 shows that a
  // real one got through to the identity.
  EXPECT_NE(first.start_time_millis.value_or(0), 0u);
  EXPECT_EQ(first.display_name, "Test Entity");
  EXPECT_EQ(first.nice_value, 0);
  ASSERT_EQ(report->target_outcomes.size(), 2u);
  EXPECT_EQ(report->target_outcomes[0].verification, "target-visible");
  // Nothing happened that could have an after, so the field stays empty; false would claim that
  // the process had gone.
  EXPECT_EQ(report->target_outcomes[0].visible_after, std::nullopt);
  EXPECT_TRUE(report->blast_radius.tree_action);
  // A preview leaves no entry among the diagnostics events, so the action history holds no dry
  // runs.
  EXPECT_TRUE(source.recorded_events().empty());
  // A preview touched nothing.
  EXPECT_TRUE(root.wait_for_state('S'));

  // A preview sent back with its identities passes the guards again.
  context.expected_targets = report->target_identities;
  EXPECT_TRUE(build_process_action_with_context(source, root.pid(), "terminate-tree", true, context, host()));
}

TEST_F(ProcessActionPreviewTest, Refusals) {
  // These pids are invented, and a real process on the machine may carry the same number. The
  // cases with dry_run false therefore depend on the refusal coming before any signal; do not add
  // one here that would pass the guards.
  source.snapshot = snapshot_of({{412, std::nullopt, 5000, "/usr/bin/x"}, {413, 412, 6000, "/usr/bin/y"}});
  // Gives back the error text, or "no refusal" when a report was built, so a guard that lets a
  // case through shows up as a plain text difference.
  const auto refusal = [&](std::uint32_t pid, std::string action, bool dry_run,
                           std::vector<ProcessActionTargetIdentity> expected) {
    ProcessActionRequestContext context;
    context.expected_targets = std::move(expected);
    auto report = build_process_action_with_context(source, pid, action, dry_run, context, host());
    return report ? std::string("no refusal") : report.error();
  };
  EXPECT_EQ(refusal(1, "terminate", true, {}), "Refusing to inspect or signal protected pid 1.");
  // 4294967295 becomes -1 when stored in a signed pid, and kill() takes -1 as every process the
  // caller may signal.
  EXPECT_EQ(refusal(4294967295u, "terminate", true, {}),
            "Refusing to inspect or signal out-of-range pid 4294967295.");
  EXPECT_EQ(refusal(412, "terminate", false, {}),
            "Refusing process action: execution requires expected_targets from a dry-run preview.");
  // The plan for the tree is 412 and 413, the preview names 412 and 999. The sets must match
  // exactly, so 413 is reported as missing and 999 as unexpected.
  EXPECT_EQ(refusal(412, "terminate-tree", true, {identity(412), identity(999)}),
            "Refusing process action: preview target set does not match current plan. Missing expected identities "
            "for [413]; unexpected preview identities [999].");
  // The same pid with another start time is another process that reused the number: 4000 was
  // previewed, 5000 is recorded now.
  EXPECT_EQ(refusal(412, "terminate", true, {identity(412, 4000)}),
            "Refusing process action: PID 412 start time changed from 4000 to 5000.");
  // The previewed start of 0 is not compared with 5000, so the check goes on to the executable,
  // and the different path is what refuses the action.
  EXPECT_EQ(refusal(412, "terminate", true, {identity(412, 0, "/usr/bin/z")}),
            "Refusing process action: PID 412 executable changed since preview.");
  // An execution needs both halves of the identity it will check live.
  EXPECT_EQ(refusal(412, "terminate", false, {identity(412, 5000)}),
            "Refusing process action: PID 412 has no previewed start time and executable path to verify.");
  EXPECT_EQ(refusal(412, "terminate", false, {identity(412)}),
            "Refusing process action: PID 412 has no previewed start time and executable path to verify.");
  // A dry run with a bare pid passes even when the snapshot has dropped it.
  // 4194305 is above any pid the kernel hands out, so /proc cannot stand in either.
  EXPECT_EQ(refusal(4194305, "terminate", true, {identity(4194305)}), "no refusal");
  // Unlike the bare pid above, this preview carries a start time. There is nothing left to compare
  // it with, and that refuses even a dry run.
  EXPECT_EQ(refusal(4194305, "terminate", true, {identity(4194305, 1)}),
            "Refusing process action: PID 4194305 is no longer attributed, so Halvern cannot verify it is the previewed "
            "process.");
  // Every planned pid obeys the pid rules, not only the requested one.
  source.snapshot = snapshot_of({{412, std::nullopt, 5000, "/usr/bin/x"}, {1, 412, 1, "/sbin/init"}});
  EXPECT_EQ(refusal(412, "force-kill-tree", true, {}), "Refusing to inspect or signal protected pid 1.");
  EXPECT_TRUE(source.recorded_events().empty());
}

TEST_F(ProcessActionPreviewTest, PlainReasonIsRefusedOnExecutionAndNothingRuns) {
  source.snapshot = snapshot_of({{412, std::nullopt, 5000, "/usr/bin/x"}});
  // Plain text carries no expected targets, so this road into an execution meets the same guard as
  // a context without them. The refusal must come before signalling, since 412 may be a live
  // process.
  const auto done = process_action_json(source, 412, "kill", false, std::optional<std::string>("stop it"), host());
  EXPECT_EQ(done.error(), "Refusing process action: execution requires expected_targets from a dry-run preview.");
}

TEST_F(ProcessActionPreviewTest, OwnProcessAndHelperNotes) {
  const auto self = static_cast<std::uint32_t>(getpid());
  source.snapshot = snapshot_of({live_process(self)});
  ProcessActionRequestContext context;
  context.privileged_helper_approved = true;
  // Set by hand here; for an envelope, process_action_context_from_reason sets it.
  context.helper_approval_honoured = true;
  // A preview of Halvern's own process is allowed and explains itself in the notes; only the
  // execution below is refused.
  auto preview = build_process_action_with_context(source, self, "suspend", true, context, host());
  ASSERT_TRUE(preview.has_value()) << preview.error();
  EXPECT_EQ(preview->privileged_helper_status, "approved-not-needed");
  EXPECT_EQ(preview->safety_notes,
            (std::vector<std::string>{"Privileged process-action helper was explicitly approved. Halvern will use it "
                                      "only if the normal Linux command path fails.",
                                      "Halvern refuses to target its own running process."}));
  // Without the previewed identities the execution would stop at the missing expected_targets and
  // never reach the own-process guard. If that guard failed, STOP would freeze this test run.
  context.expected_targets = preview->target_identities;
  EXPECT_EQ(build_process_action_with_context(source, self, "suspend", false, context, host()).error(),
            "Refusing to target the running Halvern process.");

  // The MCP road never honours an approval: no note, and the status says so.
  context.helper_approval_honoured = false;
  context.expected_targets.clear();
  auto json = process_action_json(source, self, "suspend", true, context, host());
  ASSERT_TRUE(json.has_value()) << json.error();
  const auto document = nlohmann::json::parse(*json);
  EXPECT_EQ(document["privileged_helper_status"], "approved-but-unavailable");
  EXPECT_EQ(document["safety_notes"], nlohmann::json::array({"Halvern refuses to target its own running process."}));
  // The key order is checked on the raw text because nlohmann::json sorts object keys while
  // parsing, so the parsed document cannot show which came first.
  EXPECT_TRUE(json->starts_with(R"({"captured_at_millis":)"));
}

TEST_F(ProcessActionPreviewTest, WithoutASnapshotThePidAloneIsPlanned) {
  // The fake answers a method with an error when its name is in this map. The preview has to carry
  // on without a snapshot and not pass the error up.
  source.errors["latest_snapshot"] = "engine lock poisoned";
  TestChild child(TestChild::Ready{}, "action-target");
  ASSERT_TRUE(child.started());
  auto report = build_process_action_with_context(source, child.pid(), "terminate-tree", true, {}, host());
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_EQ(report->target_pids, std::vector<std::uint32_t>{child.pid()});
  EXPECT_EQ(report->blast_radius.summary, "terminate-tree will target 1 process in the known process tree.");
  // The start time stays empty although the child is alive, and with no entity to take it from,
  // entity_id is empty as well.
  EXPECT_EQ(report->target_identities[0].start_time_millis, std::nullopt);
  EXPECT_EQ(report->entity_id, std::nullopt);
}

}  // namespace
}  // namespace halvern_mcp::reports::process::process_action
