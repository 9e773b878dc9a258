// Verification from states, the three-way state reading, follow-up checks, the event
// and the history rebuilt through a real diagnostics store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "halvern/diagnostics/store.h"
#include "halvern/mcp/reports/process/process_action/execution.h"
#include "halvern/mcp/reports/process/process_action/process_action.h"
#include "halvern/mcp/reports/process/process_action/verification.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/model/json_reader.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"
#include "process_action_support.h"

namespace halvern_mcp::reports::process::process_action {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsStore;
using halvern_diagnostics::DiagnosticsSubsystem;

// The members are, in order, visible, status, nice and unknown. Passing std::nullopt as the status
// gives a process that is seen but whose state letter is missing.
ProcessActionTargetState visible(std::optional<std::string> status, std::optional<std::int32_t> nice = 0) {
  return {true, std::move(status), nice, false};
}
// All defaults: not visible, and not unknown either, so this is a confirmed absence.
const ProcessActionTargetState kGone{};
// Also has visible false, so code that looks only at visible would take an unreadable process for
// an exited one. The unknown flag has to be tested first.
const ProcessActionTargetState kUnknown{false, std::nullopt, std::nullopt, true};

// The expected code depends on the action, the state seen afterwards and whether the command was
// accepted. Every row fixes both the code and the sentence, so a change of wording fails here as
// well.
TEST(ProcessActionVerification, TableOfPostStates) {
  struct Case {
    std::string action;
    ProcessActionTargetState post;
    bool succeeded;
    std::string code;
    std::string detail;
  };
  // The status may carry flags after its letter: "Zs" is still a zombie and "S+" is not stopped. A
  // zombie counts as exited because it no longer runs. A command that was not accepted wins over
  // the state, so a target that is gone still reads command-failed. For lower-priority nice 10
  // confirms and 5 does not, while normal-priority is confirmed at -3.
  const std::vector<Case> cases = {
      {"terminate", visible("S"), true, "still-visible",
       "Still visible after TERM; it may still be shutting down or ignoring the signal."},
      {"terminate-tree", visible("Z"), true, "exited",
       "No longer running after TERM; ps reports zombie state until its parent reaps it."},
      {"terminate", kGone, true, "exited", "No longer visible after TERM."},
      {"force-kill", visible(std::nullopt), true, "still-visible",
       "Still visible after KILL; it may be uninterruptible or PID-reused."},
      {"force-kill-tree", visible("Zs"), true, "exited",
       "No longer running after KILL; ps reports zombie state until its parent reaps it."},
      {"force-kill", kGone, true, "exited", "No longer visible after KILL."},
      {"suspend", kGone, true, "not-visible", "Target disappeared after STOP."},
      {"suspend", visible("T"), true, "suspended", "ps reports stopped state."},
      {"suspend", visible("S+"), true, "not-suspended", "Target is still visible but ps does not report stopped state."},
      {"resume", kGone, true, "not-visible", "Target disappeared after CONT."},
      {"resume", visible("T"), true, "still-suspended", "Target is still visible and ps still reports stopped state."},
      {"resume", visible("R"), true, "running", "Target is visible and ps no longer reports stopped state."},
      {"lower-priority", visible("SN", 10), true, "priority-lowered", "ps reports nice value 10."},
      {"lower-priority", visible("S", 5), true, "priority-not-confirmed",
       "renice was accepted but the expected nice value was not confirmed."},
      {"lower-priority", kGone, true, "not-visible", "Target disappeared after renice."},
      {"normal-priority", visible("S", -3), true, "priority-normal", "ps reports nice value -3."},
      {"normal-priority", visible("S", std::nullopt), true, "priority-not-confirmed",
       "renice was accepted but normal priority was not confirmed."},
      {"terminate", kGone, false, "command-failed", "Linux did not accept the command; no effect was verified."},
      // An unreadable state is never taken for an exit.
      {"force-kill", kUnknown, true, "state-unknown",
       "Halvern could not read the target's state; no effect was verified."},
      {"suspend", kUnknown, true, "state-unknown",
       "Halvern could not read the target's state; no effect was verified."},
  };
  for (const auto& c : cases) {
    // Compares code and detail together as one TargetVerification; the streamed action and status
    // tell which row failed.
    EXPECT_EQ(target_action_verification(c.action, c.post, c.succeeded), (TargetVerification{c.code, c.detail}))
        << c.action << " " << c.post.status.value_or("-");
  }
  // Checks the helper directly: flags after the T do not matter, and a missing status is not taken
  // as stopped.
  EXPECT_TRUE(status_is_stopped(std::string("T+")));
  EXPECT_FALSE(status_is_stopped(std::nullopt));
}

TEST(ProcessActionVerification, AggregatesAndPartialRefusal) {
  const std::vector<std::uint32_t> pids{10, 11, 12};
  ProcessActionTargetStates pre{{10, visible("S", 0)}, {11, visible("S", 0)}, {12, visible("S", 0)}};
  ProcessActionTargetStates post{{10, kGone}, {11, visible("Z")}, {12, visible("S")}};
  // Pid 10 is gone, 11 is a zombie and 12 still sleeps. The first two count as exited, but one
  // visible target is enough to make the whole result targets-still-visible.
  auto all = process_action_target_outcomes("force-kill-tree", pids, pre, post, true);
  EXPECT_EQ(all.verification, "targets-still-visible");
  EXPECT_EQ(all.target_outcomes[0].verification, "exited");
  EXPECT_EQ(all.target_outcomes[0].visible_after, false);
  EXPECT_EQ(all.target_outcomes[1].status_after, "Z");
  EXPECT_EQ(all.target_outcomes[2].verification, "still-visible");
  EXPECT_EQ(all.target_outcomes[2].visible_before, true);
  EXPECT_EQ(all.target_outcomes[2].nice_before, 0);

  // Now only the zombie 11 is left, and it does not stand in the way of verified-exited.
  post[12] = kGone;
  EXPECT_EQ(process_action_target_outcomes("terminate-tree", pids, pre, post, true).verification, "verified-exited");
  post[12] = kUnknown;
  // One unreadable target is enough to withhold verified-exited from the whole tree.
  auto unknown = process_action_target_outcomes("terminate-tree", pids, pre, post, true);
  EXPECT_EQ(unknown.verification, "targets-still-visible");
  // Empty, not false, because nobody could tell whether the process was there.
  EXPECT_EQ(unknown.target_outcomes[2].visible_after, std::nullopt);

  // Refused for one target: only that one reads command-failed; the others are
  // verified from what was seen, and the whole stays command-failed.
  post[12] = visible("S");
  TargetCommandMarks refused;
  refused.refused = {12};
  auto partial = process_action_target_outcomes("terminate-tree", pids, pre, post, false, refused);
  EXPECT_EQ(partial.verification, "command-failed");
  EXPECT_EQ(partial.target_outcomes[0].verification, "exited");
  EXPECT_EQ(partial.target_outcomes[1].verification, "exited");
  EXPECT_EQ(partial.target_outcomes[2].verification, "command-failed");
  // The same failure without marks: there is no telling which target was refused, so all three
  // read command-failed, even pid 10, which is gone.
  auto failed = process_action_target_outcomes("terminate-tree", pids, pre, post, false);
  for (const auto& outcome : failed.target_outcomes) EXPECT_EQ(outcome.verification, "command-failed");

  // A renice whose target was gone right after cannot say what it touched.
  ProcessActionTargetStates one{{10, kGone}};
  TargetCommandMarks unverified;
  // Without this mark a vanished renice target would read not-visible, as the table shows. The
  // mark turns that into state-unknown, and the whole stays unconfirmed although the command
  // succeeded.
  unverified.unverified = {10};
  auto renice =
      process_action_target_outcomes("lower-priority", std::vector<std::uint32_t>{10}, pre, one, true, unverified);
  EXPECT_EQ(renice.target_outcomes[0].verification, "state-unknown");
  EXPECT_EQ(renice.verification, "priority-not-confirmed");
  EXPECT_EQ(process_action_target_outcomes("suspend", std::vector<std::uint32_t>{10}, pre, {{10, visible("T")}}, true)
                .verification,
            "verified-suspended");
  // An unreadable state must not pass for a running process, so resume stays unconfirmed.
  EXPECT_EQ(process_action_target_outcomes("resume", std::vector<std::uint32_t>{10}, pre, {{10, kUnknown}}, true)
                .verification,
            "resume-not-confirmed");
}

TEST(ProcessActionVerification, FollowUpChecksAndFinalCode) {
  const std::vector<std::uint32_t> pids{10};
  std::vector<std::chrono::milliseconds> waits;
  // Records each wait and returns at once, so the ten seconds of checks take no real time.
  const auto sleep = [&](std::chrono::milliseconds wait) { waits.push_back(wait); };
  int reads = 0;
  // The first read finds the process and every later one finds it gone. With a single pid each
  // check makes one read, so the exit falls on the second check.
  const auto exits_late = [&](std::uint32_t) { return ++reads >= 2 ? kGone : visible("S"); };
  auto checks = process_action_follow_up_checks("terminate", pids, {}, true, exits_late, sleep);
  ASSERT_EQ(checks.size(), 2u);
  // delay_millis counts from the action, while the waits are the steps between checks: 2000 first,
  // then 10000 - 2000 = 8000. Sleeping the full 10000 at the second check would put it at 12
  // seconds.
  EXPECT_EQ(checks[0].delay_millis, 2000u);
  EXPECT_EQ(checks[0].verification, "targets-still-visible");
  EXPECT_EQ(checks[1].delay_millis, 10000u);
  EXPECT_EQ(checks[1].verification, "verified-exited");
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000),
                                                            std::chrono::milliseconds(8000)}));
  // The last check overrides the first verdict; with no checks, as on the next line, the first
  // verdict stands.
  EXPECT_EQ(final_process_action_verification("targets-still-visible", checks), "verified-exited");
  EXPECT_EQ(final_process_action_verification("verified-running", {}), "verified-running");

  const auto gone = [](std::uint32_t) { return kGone; };
  // A check that verifies the exit ends the series, so there is one entry and the second wait
  // never happens.
  EXPECT_EQ(process_action_follow_up_checks("terminate-tree", pids, {}, true, gone, sleep).size(), 1u);
  // Force-kill gets no follow-up, and on the next line neither does a command that failed.
  EXPECT_TRUE(process_action_follow_up_checks("force-kill", pids, {}, true, gone, sleep).empty());
  EXPECT_TRUE(process_action_follow_up_checks("terminate", pids, {}, false, gone, sleep).empty());
  // This is a separate question from the follow-ups: whether to pause before the first look at the
  // targets. An accepted renice does, a failed terminate has nothing to wait for.
  EXPECT_TRUE(should_delay_process_action_verification("lower-priority", true));
  EXPECT_FALSE(should_delay_process_action_verification("terminate", false));
  EXPECT_EQ(process_action_verification_sentence("verified-exited"), "Halvern verified the target is no longer visible.");
  EXPECT_EQ(process_action_verification_sentence("priority-not-confirmed"),
            "Halvern could not confirm the requested nice value.");
}

TEST(ProcessActionTargetState, GoneVisibleOrUnknown) {
  halvern_platform::testing::TempTree tree;
  tree.write("proc/uptime", "100.0 50.0\n");
  // In the stat layout the letter after the name is the state, T for stopped. Field 18 is the
  // priority, 20 here, and field 19 the nice value, 5; the assertion below expects 5, so reading
  // one field too early would show.
  tree.write("proc/300/stat", "300 (sleeper) T 1 300 300 0 -1 0 0 0 0 0 0 0 0 0 20 5 1 0 100 0 0\n");
  tree.write("proc/300/status", "Name:\tsleeper\nTgid:\t300\nPid:\t300\nUid:\t0\t0\t0\t0\n");
  // The length 8 keeps the NUL after the seven letters, which a plain literal would lose; the
  // kernel ends each argument in cmdline with one.
  tree.write("proc/300/cmdline", std::string("sleeper\0", 8));
  // A stat that exists but cannot be read as a file.
  tree.make_directory("proc/301/stat");
  // A thread id: its status names another thread group.
  tree.write("proc/302/stat", "302 (worker) S 1 300 300 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 100 0 0\n");
  tree.write("proc/302/status", "Name:\tworker\nTgid:\t300\nPid:\t302\n");
  const halvern_platform::FileReader files(tree.path());

  const auto stopped = process_action_target_state(files, 300);
  EXPECT_TRUE(stopped.visible);
  EXPECT_FALSE(stopped.unknown);
  EXPECT_TRUE(status_is_stopped(stopped.status)) << stopped.status.value_or("-");
  EXPECT_EQ(stopped.nice, 5);
  // The entry exists but cannot be read, so the answer is unknown. Calling it gone would report an
  // exit nobody saw.
  EXPECT_EQ(process_action_target_state(files, 301), kUnknown);
  // The stat of 302 reads well and shows a sleeping task, but its Tgid is 300, so 302 is not a
  // process and counts as gone.
  EXPECT_EQ(process_action_target_state(files, 302), kGone);
  // Nothing was written for 303; a missing entry is a real absence, unlike the unreadable one of
  // 301.
  EXPECT_EQ(process_action_target_state(files, 303), kGone);

  // The real machine: this process is visible and running.
  const auto self = process_action_target_state(static_cast<std::uint32_t>(getpid()));
  EXPECT_TRUE(self.visible);
  EXPECT_FALSE(status_is_stopped(self.status));
  EXPECT_TRUE(self.nice.has_value());
}

TEST(ProcessActionCommandText, BoundedAtACharacterBoundary) {
  EXPECT_EQ(bounded_command_text("  kill: failed\n"), "kill: failed");
  // The literal is split because a hex escape takes every hex digit after it, and "\xffb" would be
  // read as one escape. The lone byte ff is not valid UTF-8 and becomes U+FFFD, three bytes long.
  EXPECT_EQ(bounded_command_text("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  // The limit of 4096 bytes applies to the text before the dots, so the result is 4099 bytes long.
  EXPECT_EQ(bounded_command_text(std::string(5000, 'e')), std::string(4096, 'e') + "...");
  // "é" is two bytes; one that would end past byte 4096 is dropped whole.
  const std::string straddling = std::string(4095, 'e') + "\xC3\xA9" + "tail";
  EXPECT_EQ(bounded_command_text(straddling), std::string(4095, 'e') + "...");
  // Text of exactly the limit is whole and gets no dots.
  EXPECT_EQ(bounded_command_text(std::string(4096, 'e')), std::string(4096, 'e'));
}

// A successful tree action with neither reason nor stderr. The event and history tests build on
// it, and both check its values literally, so a change here has to be made there too.
ProcessActionReport executed_report() {
  ProcessActionReport report;
  report.action_id = "preview-7";
  report.pid = 412;
  report.target_pids = {412, 415};
  report.blast_radius.target_count = 2;
  report.action = "terminate-tree";
  report.signal = "TERM";
  report.executed = true;
  report.success = true;
  report.command = "/bin/kill -TERM 412 415";
  report.verification = "verified-exited";
  report.command_result = ProcessActionCommandResult{0, "", ""};
  report.privileged_helper_status = "not-requested";
  report.entity_id = "entity-test";
  report.display_name = "Test Entity";
  report.message = "Sent TERM to process tree rooted at 412. Halvern verified the target is no longer visible.";
  return report;
}

TEST(ProcessActionEvent, FieldsInOrderAndLevel) {
  auto report = executed_report();
  // The event is built from the report alone, without a store, so order and level can be checked
  // by themselves.
  const DiagnosticsEvent event = process_action_diagnostics_event(report);
  EXPECT_EQ(event.level, DiagnosticsLevel::Info);
  EXPECT_EQ(event.subsystem, DiagnosticsSubsystem::Engine);
  EXPECT_EQ(event.event_type, "process-action");
  EXPECT_EQ(event.entity_id, "entity-test");
  EXPECT_EQ(event.message, report.message);
  EXPECT_FALSE(event.sensitive);
  // Flattened to key=value so that one comparison covers names, values and order.
  std::vector<std::string> keys;
  for (const auto& field : event.fields) keys.push_back(field.key + "=" + field.value);
  // The empty stderr and the missing reason produce no field at all, so display_name comes right
  // after exit_status.
  EXPECT_EQ(keys, (std::vector<std::string>{"action_id=preview-7", "pid=412", "target_pids=412,415", "target_count=2",
                                             "action=terminate-tree", "signal=TERM", "success=true",
                                             "command=/bin/kill -TERM 412 415", "verification=verified-exited",
                                             "blast_radius=2", "privileged_helper_status=not-requested",
                                             "exit_status=0", "display_name=Test Entity"}));
  // success is still true here: a target that stays visible is enough to raise the level to Warn.
  report.verification = "targets-still-visible";
  EXPECT_EQ(process_action_diagnostics_event(report).level, DiagnosticsLevel::Warn);
  // The verification is put back first, so the Warn expected below can only come from the failed
  // command.
  report.verification = "verified-exited";
  report.success = false;
  report.command_result = ProcessActionCommandResult{1, "", "412: no such process"};
  report.reason = "hot";
  const auto failed = process_action_diagnostics_event(report);
  EXPECT_EQ(failed.level, DiagnosticsLevel::Warn);
  // Eleven fields, 0 to 10, come before exit_status. The stderr now present takes slot 12, where
  // display_name was before, and the reason follows it.
  EXPECT_EQ(failed.fields[11].key, "exit_status");
  EXPECT_EQ(failed.fields[12].key + "=" + failed.fields[12].value, "stderr=412: no such process");
  EXPECT_EQ(failed.fields[13].key, "reason");
}

TEST(ProcessActionHistory, RebuildsFromTheStoreAndItsLogAfterARestart) {
  halvern_platform::testing::TempTree tree;
  const std::filesystem::path log = tree.at("diagnostics.ndjson");
  {
    // The same path is opened again further down. The inner block ends the first store and its
    // source before that, so the second store has only the log to read from.
    auto store = DiagnosticsStore::with_persistence(100, log, 100);
    ASSERT_TRUE(store.has_value()) << store.error();
    halvern_mcp::testing::StoreDataSource source(*store);
    auto older = process_action_diagnostics_event(executed_report());
    // Set one second back, so the order against the events recorded next is certain and this one
    // is the older.
    older.timestamp_millis = halvern_time::now_millis() - 1000;
    source.record_diagnostics_event(std::move(older));
    // Another event that mentions the phrase is not an action.
    source.record_diagnostics_event(DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Engine,
                                                              "note", "see process-action history")
                                        .build());
    // The first pid field decides: "abc" is not a number, so the pid stays empty and the later "7"
    // is not used instead. The list "12, x,,15" gives 12 and 15; the space is trimmed, and "x" and
    // the empty part are skipped.
    source.record_diagnostics_event(DiagnosticsEvent::builder(DiagnosticsLevel::Warn, DiagnosticsSubsystem::Engine,
                                                              "process-action", "odd fields")
                                        .field("pid", "abc")
                                        .field("target_pids", "12, x,,15")
                                        .field("pid", "7")
                                        .build());
    auto history = build_process_action_history(source, 60, 10);
    ASSERT_TRUE(history.has_value()) << history.error();
    // Three events were recorded, but the note only mentions the phrase in its message, so two
    // remain.
    EXPECT_EQ(history->returned, 2u);
  }
  auto reopened = DiagnosticsStore::with_persistence(100, log, 100);
  ASSERT_TRUE(reopened.has_value()) << reopened.error();
  halvern_mcp::testing::StoreDataSource source(*reopened);
  // Zero for the window and zero for the limit are both raised to 1, so the answer covers one
  // minute and holds the newest action alone.
  auto json = process_action_history_json(source, 0, 0);
  ASSERT_TRUE(json.has_value()) << json.error();
  // Reading the JSON back into the report type checks the writer and the reader together.
  const auto history = halvern_model::from_json_text<ProcessActionHistoryReport>(*json);
  ASSERT_TRUE(history.has_value()) << history.error();
  EXPECT_EQ(history->window_minutes, 1u);
  ASSERT_EQ(history->returned, 1u);
  const auto& newest = history->actions[0];
  EXPECT_EQ(newest.pid, std::nullopt);
  EXPECT_EQ(newest.target_pids, (std::vector<std::uint32_t>{12, 15}));
  // The odd event has no success field, and a missing one must not read as success.
  EXPECT_FALSE(newest.success);
  EXPECT_EQ(newest.message, "odd fields");

  auto wide = build_process_action_history(source, 60, 5);
  ASSERT_EQ(wide->actions.size(), 2u);
  // Entries run from newest to oldest, so the executed report, dated a second earlier, is at index
  // 1. Its values have now gone through event, log file and reopened store.
  const auto& first = wide->actions[1];
  EXPECT_EQ(first.action_id, "preview-7");
  EXPECT_EQ(first.pid, 412u);
  EXPECT_EQ(first.target_pids, (std::vector<std::uint32_t>{412, 415}));
  EXPECT_TRUE(first.success);
  EXPECT_EQ(first.exit_status, 0);
  EXPECT_EQ(first.blast_radius, 2u);
  EXPECT_EQ(first.entity_id, "entity-test");
  EXPECT_EQ(first.display_name, "Test Entity");
}

TEST(ProcessActionHistory, QueryAndErrors) {
  halvern_mcp::testing::FakeDataSource source;
  source.errors["query_diagnostics"] = "engine lock poisoned";
  // The source's error is passed on unchanged and not turned into an empty history.
  EXPECT_EQ(process_action_history_json(source, 5, 3).error(), "engine lock poisoned");
  ASSERT_EQ(source.calls().size(), 1u);
  // Three actions are wanted but twelve events are asked for, because the text search also finds
  // events that merely mention the phrase and are filtered out afterwards. No level is set, since
  // actions are recorded both as Info and as Warn.
  EXPECT_TRUE(source.calls()[0].starts_with("query_diagnostics(limit=12,level=none,subsystem=none,search=process-action,"))
      << source.calls()[0];
  // Persisted events have to be included, or actions from before a restart would be missing from
  // the history.
  EXPECT_TRUE(source.calls()[0].ends_with(",persisted=true)")) << source.calls()[0];
}

}  // namespace
}  // namespace halvern_mcp::reports::process::process_action
