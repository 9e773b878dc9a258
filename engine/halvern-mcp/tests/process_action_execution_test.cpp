// Executions on children this test starts, each in a process group of its own: the
// signals, the renice, refusals, a partly refused tree and the helper fallback.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "halvern/mcp/reports/process/process_action/execution.h"
#include "halvern/mcp/reports/process/process_action/process_action.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/platform/testing/next_pid.h"
#include "halvern/platform/testing/temp_tree.h"
#include "process_action_support.h"
#include "process_child.h"

namespace halvern_mcp::reports::process::process_action {
namespace {

using halvern_diagnostics::DiagnosticsLevel;
using halvern_mcp::testing::FakeDataSource;
using halvern_mcp::testing::GroupGuard;
using halvern_mcp::testing::SnapshotProcess;
using halvern_mcp::testing::TestChild;
using halvern_mcp::testing::live_process;
using halvern_mcp::testing::snapshot_of;

// Decides whether a test skips, or in ReniceAndBack which result it expects. Starting a child as
// another user, giving it a nice value below 0 and choosing the next pid need root.
bool running_as_root() { return ::getuid() == 0; }

// Holds the host description and the data source that both halves of an action share. gtest builds
// a new fixture object for each test, so snapshots and recorded events don't carry over from one
// test to the next.
class ProcessActionExecutionTest : public ::testing::Test {
 protected:
  ProcessActionHost host;
  FakeDataSource source;

  void SetUp() override {
    // Set before any action runs, because the same host is passed to every preview and every
    // execution.
    host.own_pid = static_cast<std::uint32_t>(getpid());
    // No helper beside a test binary unless a test puts one there.
    host.self_executable = helpers_.at("bin/halvern");
  }

  // Previews the action on the snapshot's processes and executes it with the preview's
  // identities, as the application does.
  std::expected<ProcessActionReport, std::string> preview_then_execute(std::uint32_t pid, std::string action,
                                                                       ProcessActionRequestContext context = {}) {
    // The fifth argument selects the mode: true previews, false executes. The context is copied
    // here because the execution below still needs its reason, restore value and helper flags.
    auto preview = build_process_action_with_context(source, pid, action, true, context, host);
    // A failed preview returns as the final result and nothing is executed, so a caller that
    // checks an error text sees the same kind of value from either step.
    if (!preview) return preview;
    // Ties the execution to the processes seen in the preview. With these identities the execution
    // can refuse a pid whose start time or executable no longer matches.
    context.expected_targets = preview->target_identities;
    return build_process_action_with_context(source, pid, action, false, std::move(context), host);
  }

  // A helper stub in a folder of its own, executable by its owner only unless mode says otherwise.
  void put_helper(std::string_view script, mode_t mode = 0700) {
    // Written beside the path that SetUp stores in host.self_executable, one of the two places
    // where the helper lookup searches.
    helpers_.write("bin/halvern-helper", script);
    // chmod sets the exact mode whatever the umask is, which the 0777 case in HelperFailures
    // relies on. ASSERT_EQ returns from a void function only, so a failure here ends put_helper
    // and not the test that called it.
    ASSERT_EQ(::chmod(helpers_.at("bin/halvern-helper").c_str(), mode), 0);
  }

  // Starts without a helper, so a test that does not call put_helper runs with the helper absent.
  halvern_platform::testing::TempTree helpers_;
};

// Follows one accepted TERM through the whole report: command text, result, per-target outcome,
// follow-up check, message and the recorded event.
TEST_F(ProcessActionExecutionTest, TerminateOfAnUnreapedChildReadsAsExited) {
  TestChild child(TestChild::Ready{}, "action-target");
  ASSERT_TRUE(child.started());
  GroupGuard group(child.pid());
  source.snapshot = snapshot_of({live_process(child.pid())});
  ProcessActionRequestContext context;
  context.reason = "test";
  auto report = preview_then_execute(child.pid(), "terminate", context);
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_TRUE(report->executed);
  EXPECT_TRUE(report->success);
  EXPECT_EQ(report->command, "/bin/kill -TERM " + std::to_string(child.pid()));
  EXPECT_EQ(report->command_result, (ProcessActionCommandResult{0, "", ""}));
  EXPECT_EQ(report->verification, "verified-exited");
  // Checked with ASSERT because the next line indexes the vector and keeps a reference to its
  // first element.
  ASSERT_EQ(report->target_outcomes.size(), 1u);
  const auto& outcome = report->target_outcomes[0];
  // Not reaped by this test yet: the kernel keeps it as a zombie.
  EXPECT_EQ(outcome.verification, "exited");
  EXPECT_EQ(outcome.detail, "No longer running after TERM; ps reports zombie state until its parent reaps it.");
  EXPECT_TRUE(outcome.visible_before);
  // An unreaped zombie still has its entry in the process table, so the pid stays visible although
  // the outcome counts as exited.
  EXPECT_EQ(outcome.visible_after, true);
  // One check is enough here: the target has exited by the 2000 ms check, so the one at 10000 ms
  // is not made. The next test shows both.
  ASSERT_EQ(report->follow_up_checks.size(), 1u);
  EXPECT_EQ(report->follow_up_checks[0].delay_millis, 2000u);
  EXPECT_EQ(report->follow_up_checks[0].verification, "verified-exited");
  EXPECT_EQ(report->message, "Sent TERM to process " + std::to_string(child.pid()) +
                                 ". Halvern verified the target is no longer visible.");
  const auto events = source.recorded_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, "process-action");
  EXPECT_EQ(events[0].level, DiagnosticsLevel::Info);
}

// The child ignores TERM, so the signal is accepted but has no effect, and the action runs through
// all its waits. The test therefore takes more than ten seconds.
TEST_F(ProcessActionExecutionTest, TerminateIgnoredChecksTwiceThenStillVisible) {
  TestChild child(TestChild::Ready{}, "action-target", {"ignore-term"});
  ASSERT_TRUE(child.started());
  GroupGuard group(child.pid());
  source.snapshot = snapshot_of({live_process(child.pid())});
  // A steady clock is used so that a change of the system time during the long wait can't distort
  // the measured duration.
  const auto started = std::chrono::steady_clock::now();
  auto report = preview_then_execute(child.pid(), "sigterm");
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(report.has_value()) << report.error();
  // Success means that the signal was accepted, not that the process ended. The ended or not ended
  // part is in the verification fields.
  EXPECT_TRUE(report->success);
  EXPECT_EQ(report->target_outcomes[0].verification, "still-visible");
  ASSERT_EQ(report->follow_up_checks.size(), 2u);
  // The delays count from the first verification and not from the previous check: 2000 ms, then
  // 8000 ms more, gives 10000 ms.
  EXPECT_EQ(report->follow_up_checks[1].delay_millis, 10000u);
  EXPECT_EQ(report->verification, "targets-still-visible");
  EXPECT_TRUE(report->message.ends_with("Halvern sent the signal, but at least one target is still visible."));
  // The real waits: 180 ms, 2 s and 8 s, and no less.
  EXPECT_GE(took, std::chrono::milliseconds(10'180));
  // A target that is still visible raises the event to Warn even though success is true. The
  // exited target in the test above is recorded at Info.
  EXPECT_EQ(source.recorded_events().at(0).level, DiagnosticsLevel::Warn);
}

// Takes one child through stop, continue and kill in that order. Each step starts from the state
// the previous one left, and KILL must come last because it ends the child.
TEST_F(ProcessActionExecutionTest, ForceKillSuspendAndResume) {
  TestChild stopped(TestChild::Ready{}, "action-target");
  ASSERT_TRUE(stopped.started());
  GroupGuard group(stopped.pid());
  // One snapshot serves all three actions, since stopping and continuing a process changes neither
  // its start time nor its executable.
  source.snapshot = snapshot_of({live_process(stopped.pid())});

  auto suspend = preview_then_execute(stopped.pid(), "suspend");
  ASSERT_TRUE(suspend.has_value()) << suspend.error();
  EXPECT_EQ(suspend->verification, "verified-suspended");
  EXPECT_EQ(suspend->target_outcomes[0].verification, "suspended");
  // Reads the state from the process itself, so the check does not depend on the report. T is the
  // kernel's letter for a stopped process.
  EXPECT_EQ(stopped.current_state(), 'T');
  // A verified suspend schedules no later checks. The same is expected of KILL below, while TERM
  // gets them because a process may take time to react to it.
  EXPECT_TRUE(suspend->follow_up_checks.empty());

  auto resume = preview_then_execute(stopped.pid(), "resume");
  ASSERT_TRUE(resume.has_value()) << resume.error();
  EXPECT_EQ(resume->verification, "verified-running");
  EXPECT_EQ(resume->message,
            "Sent CONT to process " + std::to_string(stopped.pid()) + ". Halvern verified running process state.");

  auto kill = preview_then_execute(stopped.pid(), "kill");
  ASSERT_TRUE(kill.has_value()) << kill.error();
  EXPECT_EQ(kill->verification, "verified-exited");
  EXPECT_EQ(kill->target_outcomes[0].detail,
            "No longer running after KILL; ps reports zombie state until its parent reaps it.");
  EXPECT_TRUE(kill->follow_up_checks.empty());
  // One event for each execution. The three previews add none, otherwise there would be six.
  EXPECT_EQ(source.recorded_events().size(), 3u);
}

TEST_F(ProcessActionExecutionTest, ReniceAndBack) {
  TestChild child(TestChild::Ready{}, "action-target");
  ASSERT_TRUE(child.started());
  GroupGuard group(child.pid());
  source.snapshot = snapshot_of({live_process(child.pid())});
  auto lower = preview_then_execute(child.pid(), "lower-priority");
  ASSERT_TRUE(lower.has_value()) << lower.error();
  EXPECT_EQ(lower->verification, "verified-priority");
  // A child inherits the nice value of its parent, so this holds only when the test itself runs at
  // nice 0.
  EXPECT_EQ(lower->target_outcomes[0].nice_before, 0);
  EXPECT_EQ(lower->target_outcomes[0].nice_after, 10);
  EXPECT_EQ(lower->target_outcomes[0].detail, "ps reports nice value 10.");

  // No restore value is given, so normal-priority goes back to 0.
  auto normal = preview_then_execute(child.pid(), "normal-priority");
  ASSERT_TRUE(normal.has_value()) << normal.error();
  if (!running_as_root()) {
    // Raising a priority again takes a privilege an ordinary user lacks.
    EXPECT_EQ(normal->verification, "command-failed");
    return;
  }
  EXPECT_EQ(normal->verification, "verified-priority");
  EXPECT_EQ(normal->target_outcomes[0].nice_after, 0);
  // A restore to a positive value is applied, and still reads as lowered.
  ProcessActionRequestContext restore;
  // 19 is the upper end of the nice range and is accepted. The next test shows that 20 is refused
  // before any command runs.
  restore.restore_nice_value = 19;
  auto highest = preview_then_execute(child.pid(), "restore-priority", restore);
  ASSERT_TRUE(highest.has_value()) << highest.error();
  EXPECT_EQ(highest->command, "/usr/bin/renice 19 -p " + std::to_string(child.pid()));
  EXPECT_EQ(highest->target_outcomes[0].nice_after, 19);
  EXPECT_EQ(highest->verification, "priority-not-confirmed");
}

// The nice value of a child of this test, as the kernel holds it.
int nice_of(std::uint32_t pid) {
  // getpriority returns -1 both on failure and for a real nice value of -1, which is why errno is
  // cleared before the call. The callers below expect 10 or -5, so a failed read can't pass as a
  // match.
  errno = 0;
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
}

// A restore to a value below 0 is allowed only if the same process had that value before it was
// lowered. Each case sets a starting value, lowers the child to 10, then asks for the restore. In
// the last case the child goes from -5 to 10 and back to -5. In the one before it, -5 was recorded
// for another pid, so the child stays at 10.
TEST_F(ProcessActionExecutionTest, RestoreAboveNormalPriorityOnlyToTheRecordedValue) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to give a child a nice value below 0";
  const std::string below_recorded =
      "Refusing process action: restoring below the recorded priority is refused; PID {} has no recorded nice value "
      "-5 from before a lower-priority action.";
  // One row of the table. An empty refusal means the restore must succeed, and nice_after is then
  // the restored value; otherwise it is the 10 left by the lowering.
  struct Case {
    const char* why;
    std::int32_t restore;
    int nice_before_lowering;                // the target's value when it was lowered to 10
    std::optional<int> other_lowered_from;   // another process lowered first, from this value
    std::optional<std::string> refusal;      // with {} for the pid; none: the restore runs
    int nice_after;
  };
  const std::vector<Case> cases = {
      {"below the nice range", -21, 0, std::nullopt,
       "Refusing process action: restore_nice_value -21 is outside the nice range -20 to 19.", 10},
      {"above the nice range", 20, 0, std::nullopt,
       "Refusing process action: restore_nice_value 20 is outside the nice range -20 to 19.", 10},
      {"no recorded earlier value", -5, 0, std::nullopt, below_recorded, 10},
      {"recorded for another process only", -5, 0, -5, below_recorded, 10},
      {"recorded before the lowering", -5, -5, std::nullopt, std::nullopt, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Built anew for each case, so a nice value recorded in one case can't permit a restore in a
    // later one.
    halvern_mcp::testing::StoreDataSource store_source{halvern_diagnostics::DiagnosticsStore()};
    // Same preview and execute sequence as preview_then_execute, which is bound to the fixture's
    // source. Here both steps must use store_source, so that the restore can find what the earlier
    // lowering recorded.
    const auto run = [&](std::uint32_t pid, std::string action, ProcessActionRequestContext context = {}) {
      store_source.snapshot = snapshot_of({live_process(pid)});
      auto preview = build_process_action_with_context(store_source, pid, action, true, context, host);
      if (!preview) return preview;
      context.expected_targets = preview->target_identities;
      return build_process_action_with_context(store_source, pid, action, false, std::move(context), host);
    };
    // Declared outside the if block so that the other process is still alive when the child's
    // restore is decided.
    std::optional<TestChild> other;
    std::optional<GroupGuard> other_group;
    if (c.other_lowered_from) {
      other.emplace(TestChild::Ready{}, "action-target");
      ASSERT_TRUE(other->started());
      other_group.emplace(other->pid());
      // Must come before the lowering, because the value the process has at that moment is the one
      // that gets recorded.
      ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(other->pid()), *c.other_lowered_from), 0);
      ASSERT_TRUE(run(other->pid(), "lower-priority").has_value());
    }
    TestChild child(TestChild::Ready{}, "action-target");
    ASSERT_TRUE(child.started());
    GroupGuard group(child.pid());
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(child.pid()), c.nice_before_lowering), 0);
    auto lowered = run(child.pid(), "lower-priority");
    ASSERT_TRUE(lowered.has_value()) << lowered.error();
    // Confirms the starting point of the restore. Without it, a final value of 10 in the refused
    // cases would not show that the refusal left the process alone.
    ASSERT_EQ(nice_of(child.pid()), 10);

    ProcessActionRequestContext restore;
    restore.restore_nice_value = c.restore;
    // The action is normal-priority, but with a restore value set it aims for that value and not
    // for 0, as the renice command checked below shows.
    auto restored = run(child.pid(), "normal-priority", restore);
    if (c.refusal) {
      ASSERT_FALSE(restored.has_value());
      // The refusal text is chosen at run time, so fmt::runtime is needed in place of a format
      // string checked at compile time. A text without {} ignores the extra pid argument.
      EXPECT_EQ(restored.error(), fmt::format(fmt::runtime(*c.refusal), child.pid()));
    } else {
      ASSERT_TRUE(restored.has_value()) << restored.error();
      EXPECT_EQ(restored->command, fmt::format("/usr/bin/renice {} -p {}", c.restore, child.pid()));
      EXPECT_EQ(restored->verification, "verified-priority");
    }
    // Read from the kernel in both branches: a refused restore must have changed nothing, and an
    // accepted one must really have taken effect.
    EXPECT_EQ(nice_of(child.pid()), c.nice_after);
  }
}

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks since boot.
std::uint64_t start_tick_of(std::uint32_t pid) {
  // If the process is gone the stream yields an empty text, no closing parenthesis is found and
  // the function returns 0.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text{std::istreambuf_iterator<char>(stat), {}};
  // Field 2 is the program name in parentheses and may itself contain spaces or parentheses, so
  // the search takes the last closing one. The fields after it can be split at spaces.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Skipping the parenthesis and one space puts the stream at field 3, so the counter starts at 3.
  // After the pass with i equal to 22, field holds the start time.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return std::stoull(field);
}

// Gives the current time in the unit of start_tick_of, so the two can be compared. With 100 ticks
// a second, 12.25 s since boot becomes 1200 + 25 = 1225.
std::uint64_t boot_tick_now() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const auto hz = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
  return static_cast<std::uint64_t>(now.tv_sec) * hz + static_cast<std::uint64_t>(now.tv_nsec) * hz / 1'000'000'000u;
}

// Whether a signal is pending for the process (its own or its thread group's set).
bool signal_pending(std::uint32_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigPnd:") && !line.starts_with("ShdPnd:")) continue;
    // Both labels are seven characters long, and the rest of the line is a hexadecimal mask in
    // which signal n has bit n - 1. For SIGTERM, 15, that is bit 14, so a mask of 4000 means it is
    // pending.
    if ((std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1u) return true;
  }
  return false;
}

// The children are plain `sleep`s: the whole sequence, from the first's start to the
// second's, must fit in one second, which a sanitized child's start does not on a
// loaded machine.
TEST_F(ProcessActionExecutionTest, PidReusedWithinASecondIsRefusedAndTheNewProcessUntouched) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to choose the next pid";
  using halvern_platform::testing::set_next_pid;
  const std::vector<std::string> sleeper{"/bin/sleep", "600"};
  // An attempt can fail because another process took the pid or a second boundary was crossed, so
  // attempts repeat until this limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int attempts = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    ++attempts;
    halvern_platform::testing::wait_for_early_boot_second(std::chrono::milliseconds(300));
    std::optional<TestChild> first(std::in_place, sleeper);
    ASSERT_TRUE(first->started());
    const std::uint32_t pid = first->pid();
    source.snapshot = snapshot_of({live_process(pid)});
    ProcessActionRequestContext context;
    auto preview = build_process_action_with_context(source, pid, "terminate", true, context, host);
    ASSERT_TRUE(preview.has_value()) << preview.error();
    // A tick or more later, the pid belongs to another process of the same program.
    const std::uint64_t first_tick = start_tick_of(pid);
    while (boot_tick_now() <= first_tick) std::this_thread::yield();
    // Killing alone does not free the pid. It stays taken by the zombie until the parent reaps it,
    // so reap must run before the pid can be given out again.
    first->signal(SIGKILL);
    first->reap();
    std::optional<TestChild> second;
    // Any other process started on the machine can take the pid first, hence several tries. The
    // loop stops as soon as the new child has the wanted pid.
    for (int tries = 0; tries < 20 && !(second && second->pid() == pid); ++tries) {
      second.reset();
      // Set again on every try, right before the start, because the child just started has moved
      // the kernel's counter on.
      if (!set_next_pid(static_cast<pid_t>(pid))) GTEST_SKIP() << "/proc/sys/kernel/ns_last_pid is not writable";
      second.emplace(sleeper);
    }
    if (!second || second->pid() != pid) continue;
    GroupGuard group(pid);
    const std::uint64_t was = preview->target_identities.at(0).start_time_millis.value_or(0);
    const std::uint64_t now = live_process(pid).start_time_millis;
    // Compares whole seconds: 5230 and 5780 both give 5 and are kept, while 5980 and 6010 give 5
    // and 6 and start a new attempt. The case of interest is a difference that is visible in
    // milliseconds only.
    if (was / 1000 != now / 1000) continue;  // crossed into the next second: try again
    ASSERT_NE(was, now);

    context.expected_targets = preview->target_identities;
    // Snapshot and expected identities both still describe the first process, so only a look at
    // the live process can reveal the change.
    auto executed = build_process_action_with_context(source, pid, "terminate", false, context, host);
    ASSERT_FALSE(executed.has_value());
    EXPECT_EQ(executed.error(),
              fmt::format("Refusing process action: PID {} start time changed from {} to {}.", pid, was, now));
    // A signal sent before the refusal returned would be pending or would have ended it.
    EXPECT_FALSE(signal_pending(pid, SIGTERM));
    // Signal 0 sends nothing and only tests that the pid exists. It succeeds for a zombie too, so
    // the next line rules that state out.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0);
    EXPECT_NE(second->current_state(), 'Z');
    EXPECT_TRUE(source.recorded_events().empty());
    return;
  }
  FAIL() << "no pid was reused within one second in " << attempts << " attempts";
}

// The snapshot lists only eight of the thirteen processes. A target outside it must still get a
// full identity in the preview and pass the identity check when executed.
TEST_F(ProcessActionExecutionTest, TargetBeyondTheRankedComponentsExecutesWithItsPreviewedIdentity) {
  halvern_platform::testing::TempTree files;
  const std::string pid_file = files.at("children");
  TestChild root(TestChild::Ready{}, "action-family", {pid_file, "12"});
  ASSERT_TRUE(root.started());
  GroupGuard group(root.pid());
  std::vector<std::uint32_t> children(12);
  std::ifstream listed(pid_file);
  for (auto& child : children) listed >> child;
  // The vector starts with zeros and a failed read leaves 0, so a last entry other than 0 means
  // that all twelve pids were read.
  ASSERT_NE(children.back(), 0u);
  // The entity's eight ranked components: the root and its first seven children.
  std::vector<SnapshotProcess> ranked{live_process(root.pid())};
  for (std::size_t i = 0; i < 7; ++i) ranked.push_back(live_process(children[i], root.pid()));
  source.snapshot = snapshot_of(ranked);

  // Index 9 lies past the seven children in the snapshot, so its identity can't have come from
  // there.
  const std::uint32_t tenth = children[9];
  auto preview = build_process_action_with_context(source, tenth, "terminate", true, {}, host);
  ASSERT_TRUE(preview.has_value()) << preview.error();
  ASSERT_EQ(preview->target_identities.size(), 1u);
  const auto& identity = preview->target_identities[0];
  const auto live = live_process(tenth);
  EXPECT_EQ(identity.start_time_millis, live.start_time_millis);
  EXPECT_EQ(identity.executable_path, live.executable_path);
  // Two empty optionals compare equal, so the comparison above would also pass if neither side
  // knew the path.
  ASSERT_TRUE(identity.executable_path.has_value());

  ProcessActionRequestContext context;
  context.expected_targets = preview->target_identities;
  auto executed = build_process_action_with_context(source, tenth, "terminate", false, context, host);
  ASSERT_TRUE(executed.has_value()) << executed.error();
  EXPECT_TRUE(executed->success);
  EXPECT_EQ(executed->verification, "verified-exited");
  // The other children must still be sleeping, which shows that the signal went to the single
  // target and not to the family's process group.
  for (const std::uint32_t child : children) {
    if (child == tenth) continue;
    EXPECT_EQ(TestChild::state_of(child), 'S') << child;
  }
}

// The kernel normally lets root signal any user's process, so this refusal comes from the action's
// own ownership check. It is reported as a failed command with a full report, and not as an error.
TEST_F(ProcessActionExecutionTest, AnotherUsersProcessIsRefusedAndRecordedAtWarn) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to start a child as another user";
  TestChild child(TestChild::Ready{}, "action-target", {"drop-user"});
  ASSERT_TRUE(child.started());
  GroupGuard group(child.pid());
  source.snapshot = snapshot_of({live_process(child.pid())});
  auto report = preview_then_execute(child.pid(), "terminate");
  ASSERT_TRUE(report.has_value()) << report.error();
  const std::string pid = std::to_string(child.pid());
  EXPECT_FALSE(report->success);
  EXPECT_EQ(report->verification, "command-failed");
  EXPECT_EQ(report->privileged_helper_status, "not-requested");
  EXPECT_EQ(report->command_result, (ProcessActionCommandResult{1, "", pid + ": process belongs to another user"}));
  EXPECT_EQ(report->message, "/bin/kill failed: " + pid + ": process belongs to another user");
  EXPECT_EQ(report->target_outcomes[0].detail, "Linux did not accept the command; no effect was verified.");
  EXPECT_TRUE(report->follow_up_checks.empty());
  EXPECT_TRUE(child.wait_for_state('S'));
  const auto events = source.recorded_events();
  // A refusal at this stage is recorded, unlike an identity mismatch, which returns an error and
  // records nothing.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, DiagnosticsLevel::Warn);
}

TEST_F(ProcessActionExecutionTest, TreeWithOneRefusedTarget) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to start a child as another user";
  halvern_platform::testing::TempTree files;
  const std::string pid_file = files.at("children");
  TestChild root(TestChild::Ready{}, "action-tree", {pid_file, "drop-second"});
  ASSERT_TRUE(root.started());
  GroupGuard group(root.pid());
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::ifstream(pid_file) >> first >> second;
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  // The root writes the pids as soon as it forked; the second child drops to another
  // user after that, which a loaded machine may not have run yet.
  const auto owner = [](std::uint32_t pid) {
    // The owner of /proc/<pid> follows the process's effective user. A failed stat gives 0, which
    // the wait loop treats like a child that has not dropped yet.
    struct stat status {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &status) == 0 ? status.st_uid : 0u;
  };
  // Waits at most 3000 times 10 ms, about 30 seconds. Acting earlier would find the child still
  // owned by root, and it would be killed with the rest.
  for (int i = 0; i < 3000 && owner(second) == 0; ++i) ::usleep(10'000);
  ASSERT_NE(owner(second), 0u) << "the second child never dropped to another user";
  // The parent pids given for the two children make them part of the root's tree, which is how the
  // action arrives at three targets.
  source.snapshot = snapshot_of({live_process(root.pid()), live_process(first, root.pid()),
                                 live_process(second, root.pid())});
  auto report = preview_then_execute(root.pid(), "force-kill-tree");
  ASSERT_TRUE(report.has_value()) << report.error();
  ASSERT_EQ(report->target_pids.size(), 3u);
  // One refused target makes the whole report unsuccessful, although the other two were killed.
  // The per-target outcomes below tell them apart.
  EXPECT_FALSE(report->success);
  EXPECT_EQ(report->verification, "command-failed");
  EXPECT_EQ(report->command_result->stderr, std::to_string(second) + ": process belongs to another user");
  for (const auto& outcome : report->target_outcomes) {
    // The accepted targets are verified from what was seen after the signal.
    EXPECT_EQ(outcome.verification, outcome.pid == second ? "command-failed" : "exited") << outcome.pid;
  }
}

TEST_F(ProcessActionExecutionTest, LiveIdentityDecidesNotTheSnapshot) {
  TestChild child(TestChild::Ready{}, "action-target");
  ASSERT_TRUE(child.started());
  GroupGuard group(child.pid());
  const auto live = live_process(child.pid());
  // A start time of 0 would make the second half pass for the wrong reason, since it needs a known
  // start time that matches.
  ASSERT_NE(live.start_time_millis, 0u);

  // Snapshot and preview agree, the live process does not: a reused pid.
  source.snapshot = snapshot_of({{child.pid(), std::nullopt, 1000, live.executable_path}});
  auto reused = preview_then_execute(child.pid(), "kill");
  EXPECT_EQ(reused.error(), "Refusing process action: PID " + std::to_string(child.pid()) +
                                " start time changed from 1000 to " + std::to_string(live.start_time_millis) + ".");
  source.snapshot = snapshot_of({{child.pid(), std::nullopt, live.start_time_millis, "/usr/bin/other"}});
  auto other = preview_then_execute(child.pid(), "kill");
  EXPECT_EQ(other.error(),
            "Refusing process action: PID " + std::to_string(child.pid()) + " executable changed since preview.");
  // Nothing was signalled and nothing recorded.
  EXPECT_TRUE(child.wait_for_state('S'));
  EXPECT_TRUE(source.recorded_events().empty());
}

// Preview and execution are called separately so that the child can die between them. Because it
// is reaped, not even a zombie is left, and the execution reports it as not visible.
TEST_F(ProcessActionExecutionTest, TargetGoneAfterThePreviewIsNeverSignalled) {
  TestChild child(TestChild::Ready{}, "action-target");
  ASSERT_TRUE(child.started());
  source.snapshot = snapshot_of({live_process(child.pid())});
  ProcessActionRequestContext context;
  auto preview = build_process_action_with_context(source, child.pid(), "terminate", true, context, host);
  ASSERT_TRUE(preview.has_value()) << preview.error();
  child.signal(SIGKILL);
  child.reap();
  context.expected_targets = preview->target_identities;
  auto executed = build_process_action_with_context(source, child.pid(), "terminate", false, context, host);
  EXPECT_EQ(executed.error(),
            "Target process(es) are not visible to ps right now: [" + std::to_string(child.pid()) + "].");
  EXPECT_TRUE(source.recorded_events().empty());
}

// The helper fallback runs only after a refusal, so these act on another user's child.
class ProcessActionHelperTest : public ProcessActionExecutionTest {
 protected:
  void SetUp() override {
    // The base setup must still run, since it points host.self_executable at the folder in which
    // put_helper places the stub.
    ProcessActionExecutionTest::SetUp();
    if (!running_as_root()) GTEST_SKIP() << "needs root for a root-owned helper and another user's child";
  }

  // The approval is always given; honoured decides whether it counts. With false the helper must
  // stay unused even though it is present.
  std::expected<ProcessActionReport, std::string> kill_with_helper(TestChild& child, bool honoured = true) {
    source.snapshot = snapshot_of({live_process(child.pid())});
    ProcessActionRequestContext context;
    context.privileged_helper_approved = true;
    context.helper_approval_honoured = honoured;
    return preview_then_execute(child.pid(), "force-kill", context);
  }
};

TEST_F(ProcessActionHelperTest, HelperThatSucceedsIsUsed) {
  // The script takes the signal name from its second argument and treats everything after it as
  // pids. It prints done only if kill succeeded, and the result below holds that text without its
  // newline.
  put_helper("#!/bin/sh\nsignal=$2\nshift 2\nkill -s \"$signal\" \"$@\" && echo done\n");
  TestChild child(TestChild::Ready{}, "action-target", {"drop-user"});
  ASSERT_TRUE(child.started());
  GroupGuard group(child.pid());
  auto report = kill_with_helper(child);
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_TRUE(report->success);
  EXPECT_EQ(report->privileged_helper_status, "used");
  EXPECT_EQ(report->command_result, (ProcessActionCommandResult{0, "done", ""}));
  EXPECT_EQ(report->verification, "verified-exited");
  EXPECT_EQ(report->message,
            "Sent KILL to process " + std::to_string(child.pid()) + ". Halvern verified the target is no longer visible.");
}

// Three ways for the fallback to fail: the helper reports an error, is absent, or has unsuitable
// permissions. The third script would exit with 0 if it ran, so the expected failure shows that
// its mode is checked first.
TEST_F(ProcessActionHelperTest, HelperFailures) {
  struct Case {
    std::optional<std::string> script;
    mode_t mode;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"#!/bin/sh\necho nope >&2\nexit 1\n", 0700, "helper exited with status exit status: 1: nope"},
      {std::nullopt, 0700, "bundled halvern-helper was not found"},
      {"#!/bin/sh\nexit 0\n", 0777, "bundled halvern-helper is not owned by root or is writable by others"},
  };
  for (const auto& c : cases) {
    if (c.script) put_helper(*c.script, c.mode);
    TestChild child(TestChild::Ready{}, "action-target", {"drop-user"});
    ASSERT_TRUE(child.started());
    GroupGuard group(child.pid());
    auto report = kill_with_helper(child);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_FALSE(report->success);
    EXPECT_EQ(report->privileged_helper_status, "approved-but-failed");
    EXPECT_EQ(report->verification, "command-failed");
    EXPECT_TRUE(report->message.starts_with("/bin/kill failed: "));
    // The message keeps the original kill failure at the front and adds the reason for the
    // helper's failure at the end.
    EXPECT_TRUE(report->message.ends_with(" Privileged helper fallback did not complete: " + c.error)) << report->message;
    EXPECT_TRUE(child.wait_for_state('S'));
    // Removed so that the next case, which has no script, really finds no helper.
    if (c.script) helpers_.remove("bin/halvern-helper");
  }
}

// The stub would kill the child if it ran, so a child that is still asleep at the end shows that
// it was not started.
TEST_F(ProcessActionHelperTest, McpApprovalNeverRunsTheHelper) {
  put_helper("#!/bin/sh\nsignal=$2\nshift 2\nkill -s \"$signal\" \"$@\"\n");
  TestChild child(TestChild::Ready{}, "action-target", {"drop-user"});
  ASSERT_TRUE(child.started());
  GroupGuard group(child.pid());
  auto report = kill_with_helper(child, false);
  ASSERT_TRUE(report.has_value()) << report.error();
  EXPECT_FALSE(report->success);
  EXPECT_EQ(report->privileged_helper_status, "approved-but-unavailable");
  EXPECT_TRUE(report->safety_notes.empty());
  EXPECT_TRUE(child.wait_for_state('S'));
}

TEST(ProcessActionHelperLookup, BesideTheExecutableOrInHelpers) {
  halvern_platform::testing::TempTree tree;
  tree.write("app/Helpers/halvern-helper", "#!/bin/sh\n");
  // For an executable in app/bin, the second place is app/Helpers, a sibling of its folder. Only
  // that one exists so far.
  EXPECT_EQ(find_privileged_helper(tree.at("app/bin/halvern")), tree.at("app/Helpers/halvern-helper"));
  tree.write("app/bin/halvern-helper", "#!/bin/sh\n");
  // Both helpers exist now, and the one beside the executable wins.
  EXPECT_EQ(find_privileged_helper(tree.at("app/bin/halvern")), tree.at("app/bin/halvern-helper"));
  EXPECT_EQ(find_privileged_helper(tree.at("other/halvern")).error(), "bundled halvern-helper was not found");
  EXPECT_EQ(privileged_helper_status(true), "approved-not-needed");
  EXPECT_EQ(privileged_helper_status(false), "not-requested");
  // The second argument matters only together with an approval: without one the status is
  // not-requested either way.
  EXPECT_EQ(privileged_helper_status(true, false), "approved-but-unavailable");
  EXPECT_EQ(privileged_helper_status(false, false), "not-requested");
}

}  // namespace
}  // namespace halvern_mcp::reports::process::process_action
