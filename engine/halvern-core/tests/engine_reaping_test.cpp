// Bridge processes: which samples are this user's stale orphaned bridges, the minute
// between attempts, the lifecycle events over ticks, and on the real machine a bridge
// adopted by this test that dies by SIGTERM only when its sample still describes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "halvern/collector/collector.h"
#include "halvern/collector/process_signal.h"
#include "halvern/core/engine/mcp_helpers.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"

namespace halvern_core::engine {
namespace {

using halvern_collector::RawProcessSample;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsStore;
using halvern_diagnostics::RecordingSink;

// A fixed present, so ages are exact to the millisecond and the limits can be tested on both
// sides.
constexpr std::uint64_t kNow = 1'765'000'000'000;
using halvern_time::kMillisPerMinute;
constexpr std::string_view kMe = "ann";

// Turns an age into a start time by subtracting it from kNow; the subtraction is unsigned, so an
// age must not exceed kNow. The default user equals kMe, which makes a sample one of our own
// unless a case says otherwise.
RawProcessSample process(std::uint32_t pid, std::optional<std::uint32_t> parent, std::string name,
                         std::optional<std::string> exe, std::uint64_t age_millis, std::string user = "ann") {
  RawProcessSample p;
  p.pid = pid;
  p.parent_pid = parent;
  p.name = std::move(name);
  p.executable_path = std::move(exe);
  p.start_time_millis = kNow - age_millis;
  p.user = std::move(user);
  return p;
}

// Both the name and the executable path match here, so the cases that use it vary in age, parent
// and user alone.
RawProcessSample bridge(std::uint32_t pid, std::optional<std::uint32_t> parent, std::uint64_t age_millis) {
  return process(pid, parent, "halvern-mcp", "/opt/halvern/halvern-mcp", age_millis);
}

// Stands in for the real signaller, so the selection rules can be tested with invented pids and no
// process is touched.
class RecordingSignaller final : public ProcessSignaller {
 public:
  bool terminate(const RawProcessSample& p) override {
    // Recorded before the result is given, so failed attempts are counted as well.
    signalled.push_back(p.pid);
    return succeed;
  }
  std::vector<std::uint32_t> signalled;
  bool succeed = true;
};

// The age at which an orphaned bridge becomes stale, 900,000 ms. The limit is inclusive: at
// 899,000 ms a bridge is counted but left alone.
constexpr std::uint64_t k15 = 15 * kMillisPerMinute;

TEST(EngineReaping, WhichSamplesAreStaleBridges) {
  const RawProcessSample shell = process(500, 400, "bash", "/usr/bin/bash", k15);
  // The summary holds the bridge count, the stale count and the oldest age. It can differ from the
  // signalled list: pids 0 and 1 count as stale but are never signalled. In the last case the
  // oldest age comes from pid 150, which is not stale because its parent 500 is sampled, while 200
  // and 100 are signalled in list order.
  const struct {
    const char* why;
    std::vector<RawProcessSample> processes;
    McpHelperSummary summary;
    std::vector<std::uint32_t> signalled;
  } cases[] = {
      {"14:59 old, parent gone", {bridge(100, 999, k15 - 1000)}, {1, 0, k15 - 1000}, {}},
      {"15:00 old, parent gone", {bridge(100, 999, k15)}, {1, 1, k15}, {100}},
      {"no parent", {bridge(100, std::nullopt, k15)}, {1, 1, k15}, {100}},
      {"parent 0", {bridge(100, 0, k15)}, {1, 1, k15}, {100}},
      {"parent 1", {bridge(100, 1, k15)}, {1, 1, k15}, {100}},
      {"parent sampled", {shell, bridge(100, 500, 2 * k15)}, {1, 0, 2 * k15}, {}},
      {"adopted by the user's service manager",
       {process(300, 1, "systemd", "/usr/lib/systemd/systemd", k15), bridge(100, 300, k15)},
       {1, 1, k15},
       {100}},
      {"service manager by its other path",
       {process(300, 1, "(sd-pam)x", "/lib/systemd/systemd", k15), bridge(100, 300, k15)},
       {1, 1, k15},
       {100}},
      {"service manager by name", {process(300, 1, "systemd", std::nullopt, k15), bridge(100, 300, k15)}, {1, 1, k15}, {100}},
      {"a longer name with its own executable is no bridge",
       {process(100, 999, "halvern-mcp-dev", "/usr/bin/halvern-mcp-dev", k15)},
       {},
       {}},
      {"any name running .../halvern-mcp is one",
       {process(100, 999, "node", "/home/ann/bin/halvern-mcp", k15)},
       {1, 1, k15},
       {100}},
      {"a bare relative path does not count", {process(100, 999, "x", "halvern-mcp", k15)}, {}, {}},
      {"the shortest path that counts", {process(100, 999, "x", "/halvern-mcp", k15)}, {1, 1, k15}, {100}},
      {"pids 0 and 1 are never signalled", {bridge(0, std::nullopt, k15), bridge(1, std::nullopt, k15)}, {2, 2, k15}, {}},
      {"another user's bridge",
       {process(100, 999, "halvern-mcp", std::nullopt, k15, "bob")},
       {},
       {}},
      {"a sample without a user", {[] { auto p = bridge(100, 999, k15); p.user.reset(); return p; }()}, {}, {}},
      {"started in the future", {bridge(100, 999, 0)}, {1, 0, 0}, {}},
      {"in list order",
       {shell, bridge(200, 999, k15), bridge(100, 999, 3 * k15), bridge(150, 500, 4 * k15)},
       {3, 2, 4 * k15},
       {200, 100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summarize_mcp_helpers(c.processes, kNow, kMe), c.summary) << c.why;
    // A new signaller and a new attempt record for each case: most cases reuse pid 100 at the same
    // time, and a remembered attempt would suppress the next signal.
    RecordingSignaller signaller;
    ReapedHelpers reaped;
    // The returned number counts signals that succeeded, which here is all of them.
    EXPECT_EQ(reap_stale_mcp_helpers(c.processes, kNow, reaped, kMe, signaller), c.signalled.size()) << c.why;
    EXPECT_EQ(signaller.signalled, c.signalled) << c.why;
  }
  // Without a known user of our own nothing is a bridge.
  EXPECT_EQ(summarize_mcp_helpers(std::vector{bridge(100, 999, k15)}, kNow, ""), McpHelperSummary{});
}

TEST(EngineReaping, SignalledAgainAfterAMinuteAndFailuresWaitToo) {
  RecordingSignaller signaller;
  // Maps a pid to the time of its last attempt and is carried from call to call, which is how the
  // waiting minute is kept.
  ReapedHelpers reaped;
  const std::vector stale{bridge(100, 999, k15)};
  EXPECT_EQ(reap_stale_mcp_helpers(stale, kNow, reaped, kMe, signaller), 1u);
  // One millisecond short of the minute nothing is sent; at exactly 60,000 ms the next attempt
  // goes out.
  EXPECT_EQ(reap_stale_mcp_helpers(stale, kNow + kMillisPerMinute - 1, reaped, kMe, signaller), 0u);
  EXPECT_EQ(reap_stale_mcp_helpers(stale, kNow + kMillisPerMinute, reaped, kMe, signaller), 1u);
  EXPECT_EQ(signaller.signalled, (std::vector<std::uint32_t>{100, 100}));

  RecordingSignaller failing;
  failing.succeed = false;
  ReapedHelpers attempts;
  EXPECT_EQ(reap_stale_mcp_helpers(stale, kNow, attempts, kMe, failing), 0u);
  // The attempt is noted although it failed. Otherwise a process that cannot be signalled would be
  // tried again on every tick.
  EXPECT_EQ(attempts.at(100), kNow);
  EXPECT_EQ(reap_stale_mcp_helpers(stale, kNow + 30'000, attempts, kMe, failing), 0u);
  // Still one attempt: 30 seconds later the signaller was not even asked.
  EXPECT_EQ(failing.signalled.size(), 1u);
  // An entry whose process left is forgotten after its minute.
  EXPECT_EQ(reap_stale_mcp_helpers({}, kNow + kMillisPerMinute, attempts, kMe, failing), 0u);
  // Dropping old entries keeps the record from growing, and a later process with the same pid
  // starts without a waiting time.
  EXPECT_TRUE(attempts.empty());
}

// Plays the part of successive ticks: the lifecycle state stays in the struct, so each emit can
// compare the new figures with what was last reported and keep quiet if nothing changed.
struct LifecycleTicks {
  DiagnosticsStore store;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  McpHelperLifecycleState state;
  std::uint64_t sequence = 0;
  LifecycleTicks() { store.set_sink(sink); }
  // The given time serves both as the present for the ages and as the time of the event. The
  // sequence advances on every tick, including those that emit nothing.
  void tick(std::uint64_t at, std::span<const RawProcessSample> processes) {
    const auto s = summarize_mcp_helpers(processes, at, kMe);
    emit_mcp_helper_lifecycle(store, at, ++sequence, s.helper_count, s.stale_count, s.oldest_age_millis, state);
  }
};

TEST(EngineReaping, LifecycleEventsOverTicks) {
  LifecycleTicks t;
  t.tick(kNow, {});
  t.tick(kNow + kMillisPerMinute, {});
  EXPECT_EQ(t.sink->count(), 0u) << "no bridges, nothing to say";

  // One healthy bridge started at kNow, seen every 5 minutes for 40 minutes.
  const RawProcessSample shell = process(500, 400, "bash", "/usr/bin/bash", 0);
  // Age 0 makes it start at kNow, and its parent 500 is in the same list, so it grows older
  // without ever becoming stale.
  RawProcessSample healthy = process(100, 500, "halvern-mcp", std::nullopt, 0);
  const std::vector both{shell, healthy};
  // Nine ticks give three events, because an event needs a change of the 15-minute bucket: minutes
  // 0 to 10 fall in bucket 0, 15 to 25 in bucket 15, and 30 to 40 in bucket 30.
  for (std::uint64_t m = 0; m <= 40; m += 5) t.tick(kNow + m * kMillisPerMinute, both);
  // The bridge is missing from this sample, so the count drops to 0 and the fourth event reports
  // the drain.
  t.tick(kNow + 45 * kMillisPerMinute, std::vector{shell});

  const auto entries = t.sink->entries();
  ASSERT_EQ(entries.size(), 4u);
  std::vector<std::string> buckets;
  for (const auto& e : entries) buckets.push_back(e.event.fields.at(3).value);
  EXPECT_EQ(buckets, (std::vector<std::string>{"0", "15", "30", "0"}));
  const auto& first = entries[0].event;
  EXPECT_EQ(first.event_type, "mcp-helper-lifecycle");
  EXPECT_EQ(first.message, "Local MCP helper lifecycle changed.");
  EXPECT_EQ(first.level, DiagnosticsLevel::Info);
  EXPECT_EQ(first.timestamp_millis, kNow);
  ASSERT_TRUE(first.sequence.has_value());
  std::vector<std::string> keys;
  for (const auto& f : first.fields) keys.push_back(f.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"mcp_helper_count", "stale_mcp_helper_count",
                                            "oldest_mcp_helper_age_millis", "age_bucket_minutes"}));
  // The age is exact where the bucket is rounded down; here both stand for 15 minutes, as the tick
  // falls right on the boundary.
  EXPECT_EQ(entries[1].event.fields.at(2).value, std::to_string(15 * kMillisPerMinute));
  EXPECT_EQ(entries[3].event.message, "Local MCP helper processes drained.");
  EXPECT_EQ(entries[3].event.fields.at(0).value, "0");

  // An orphan that turns stale reports at warn.
  LifecycleTicks s;
  const std::vector orphan{process(100, 999, "halvern-mcp", std::nullopt, 0)};
  s.tick(kNow, orphan);
  // The stale count and the age bucket change on the same tick, yet this adds one event and not
  // two.
  s.tick(kNow + k15, orphan);
  ASSERT_EQ(s.sink->count(), 2u);
  EXPECT_EQ(s.sink->entries()[1].event.level, DiagnosticsLevel::Warn);
  EXPECT_EQ(s.sink->entries()[1].event.message, "Local MCP helper lifecycle reported stale helper process(es).");
}

TEST(EngineReaping, ReapedEvent) {
  DiagnosticsStore store;
  auto sink = std::make_shared<RecordingSink>();
  store.set_sink(sink);
  // The last two numbers become the first and second field, written as decimal text.
  emit_mcp_helper_reaped(store, kNow, 2, 3);
  const auto event = sink->entries().at(0).event;
  EXPECT_EQ(event.event_type, "mcp-helper-reaped");
  EXPECT_EQ(event.level, DiagnosticsLevel::Warn);
  EXPECT_EQ(event.message, "Terminated orphaned local MCP helper process(es).");
  ASSERT_EQ(event.fields.size(), 2u);
  EXPECT_EQ(event.fields[0].key, "reaped_count");
  EXPECT_EQ(event.fields[0].value, "2");
  EXPECT_EQ(event.fields[1].value, "3");
}

// ---- The checked signal ------------------------------------------------------------------

TEST(EngineReaping, IdentityRecheck) {
  // comm, state, ppid ... starttime (22) is 5000 ticks: boot 1000 s + 50 s.
  const std::string stat =
      "42 (halvern-mcp) S 1 42 42 0 -1 4194304 0 0 0 0 0 0 0 0 20 0 1 0 5000 1000 10 0 0";
  // The Uid line lists the real, effective, saved and filesystem ids; all four are 1000, so the
  // case with uid 0 is a clear mismatch.
  const std::string status = "Name:\thalvern-mcp\nUid:\t1000\t1000\t1000\t1000\n";
  using halvern_collector::SignalFailure;
  // With a boot time of 1000 s and 100 ticks per second, 5000 ticks are 50 s, so the process
  // started at 1,050,000 ms. A sample that says 1,051,000 describes an earlier holder of the pid
  // and must not lead to a signal.
  const struct {
    const char* why;
    std::string stat;
    std::uint64_t start_millis;
    std::uint32_t uid;
    std::optional<SignalFailure> failure;
  } cases[] = {
      {"same process", stat, 1'050'000, 1000, std::nullopt},
      {"start time one second off", stat, 1'051'000, 1000, SignalFailure::Reused},
      {"another user", stat, 1'050'000, 0, SignalFailure::OtherUser},
      {"garbled stat", "42 (x", 1'050'000, 1000, SignalFailure::Unreadable},
  };
  for (const auto& c : cases) {
    // No value means the process is still the sampled one; a value carries the reason to hold back
    // the signal.
    const auto result = halvern_collector::check_process_identity(c.stat, status, c.start_millis, c.uid, 1000, 100);
    if (c.failure) {
      ASSERT_TRUE(result.has_value()) << c.why;
      EXPECT_EQ(result->failure, *c.failure) << c.why;
    } else {
      EXPECT_FALSE(result.has_value()) << c.why;
    }
  }
  // Ticks below a full second count: 5099 ticks are 50.99 s, which gives 1,050,990 ms and not
  // 1,050,000.
  EXPECT_EQ(halvern_collector::process_start_millis(1000, 5099, 100), 1'050'990u);
}

TEST(EngineReaping, PidsZeroAndOneAndVanishedProcessesAreNeverSignalled) {
  using halvern_collector::SignalFailure;
  // For kill, pid 0 means the caller's own process group, and 0x80000000 turns negative as a
  // pid_t, which also addresses a group. Pid 1 is the init process. All three must be refused
  // before any signal is sent.
  for (const std::uint32_t pid : {0u, 1u, 0x80000000u}) {
    const auto sent = halvern_collector::signal_sampled_process(pid, 0, SIGTERM);
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().failure, SignalFailure::Refused) << pid;
  }
  // A child that has been waited for: its pid names nothing.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  // The wait matters: until it is collected, an ended child stays a zombie and its pid still names
  // a process.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const auto sent = halvern_collector::signal_sampled_process(static_cast<std::uint32_t>(child), 0, SIGTERM);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().failure, SignalFailure::Gone);
}

// Becomes the subreaper of the bridge it starts through a parent that exits at once, as
// an AI client that died would leave it.
class AdoptedBridge {
 public:
  explicit AdoptedBridge(const std::string& program) {
    // Set before the forks, so the orphaned bridge is handed to this process and not to init or a
    // service manager. Without that, waitpid could not report how the bridge ended.
    EXPECT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    int pipe_fds[2];
    // Close-on-exec is what later signals the start: the bridge's copy of the write end disappears
    // when the new program takes over.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    const pid_t middle = fork();
    if (middle == 0) {
      // The bridge keeps this group once orphaned: it is ended with it on every path.
      halvern_platform::testing::prepare_group_leader();
      const pid_t bridge = fork();
      if (bridge == 0) {
        // The program is a copy of sleep, so 600 is its running time in seconds; the first entry
        // is the process name it is started under.
        char* const argv[] = {const_cast<char*>("halvern-mcp"), const_cast<char*>("600"), nullptr};
        execv(program.c_str(), argv);
        // Leaves without running the exit handlers or flushing the buffers inherited from the test
        // process.
        _exit(127);
      }
      (void)!write(pipe_fds[1], &bridge, sizeof bridge);
      // Exiting right after the fork is what orphans the bridge.
      _exit(0);
    }
    // Set from the parent's side too, so the group is in place here whichever process runs first.
    setpgid(middle, middle);
    halvern_platform::testing::watch_group(middle);
    group_ = middle;
    // The parent's own write end has to go, or the loop below would never see end of file.
    close(pipe_fds[1]);
    int status = 0;
    // Collects the middle process. Once it has ended, the bridge belongs to this process.
    waitpid(middle, &status, 0);
    pid_t bridge = -1;
    // The pid arrives as raw bytes from a process on the same machine. A short read leaves pid_ at
    // -1, which the test checks before it goes on.
    if (read(pipe_fds[0], &bridge, sizeof bridge) == sizeof bridge) pid_ = bridge;
    // The bridge's copy of the pipe closes when it execs: end of file means it runs.
    char byte;
    while (read(pipe_fds[0], &byte, 1) > 0) {
    }
    close(pipe_fds[0]);
  }
  ~AdoptedBridge() {
    // A pid that was already waited for may belong to another process by now, so it must not be
    // killed again.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    halvern_platform::testing::end_group(group_, std::chrono::milliseconds(0));
    // Undone last, after the bridge and its group have been ended, so later tests in this process
    // do not adopt orphans.
    prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
  }
  pid_t pid() const { return pid_; }
  // The wait status once it ended; none while it runs.
  std::optional<int> status(bool block) {
    int status = 0;
    // Without blocking, waitpid returns 0 for a running child, which differs from the pid and so
    // gives no value.
    const pid_t got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (got != pid_) return std::nullopt;
    reaped_ = true;
    return status;
  }

 private:
  pid_t group_ = 0;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

TEST(EngineReaping, RealMachineAdoptedBridgeDiesBySigtermOnlyWhenItsSampleHolds) {
  halvern_platform::testing::TempTree tree;
  const std::string program = tree.at("halvern-mcp");
  // The copy carries the bridge's file name, so the real process is recognised by its path while
  // it does nothing but sleep.
  std::filesystem::copy_file("/bin/sleep", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const auto me = current_user_name();
  ASSERT_TRUE(me.has_value());

  // Declared after the tree, so the bridge is ended before its program file is removed.
  AdoptedBridge adopted(program);
  ASSERT_GT(adopted.pid(), 0);
  halvern_collector::Collector collector;
  const auto raw = collector.collect();
  const auto found = std::ranges::find_if(
      raw.processes, [&](const RawProcessSample& p) { return p.pid == static_cast<std::uint32_t>(adopted.pid()); });
  ASSERT_NE(found, raw.processes.end());
  const RawProcessSample sample = *found;
  EXPECT_TRUE(is_bridge_process(sample)) << sample.name;
  EXPECT_EQ(sample.user, me);
  // Confirms the adoption: the middle process is gone and the parent is now this test.
  EXPECT_EQ(sample.parent_pid, static_cast<std::uint32_t>(getpid()));

  // Passed in as the present, so the bridge counts as stale without any waiting: its age is the
  // limit plus one second.
  const std::uint64_t later = sample.start_time_millis + kStaleBridgeAgeMillis + 1000;
  PidfdProcessSignaller signaller;
  {
    RawProcessSample off = sample;
    // The shifted sample is still exactly as old as the limit and therefore stale, so the
    // signaller is asked. It declines because the start time no longer matches the running
    // process.
    off.start_time_millis += 1000;
    ReapedHelpers reaped;
    EXPECT_EQ(reap_stale_mcp_helpers(std::vector{off}, later, reaped, *me, signaller), 0u);
    EXPECT_TRUE(reaped.contains(sample.pid)) << "the attempt waits out its minute";
    // A check without blocking, since waiting here would last as long as the bridge sleeps.
    EXPECT_FALSE(adopted.status(false).has_value()) << "still running";
  }
  // Only the sample of this test's bridge: other bridges on the machine are left alone.
  const std::vector processes{sample};
  // The list lacks the parent, which is this test, so the bridge counts as orphaned although its
  // adopter is alive.
  EXPECT_EQ(summarize_mcp_helpers(processes, later, *me).stale_count, 1u);
  // A new record is needed: the refused attempt above was noted at the same time and would hold
  // back this signal for a minute.
  ReapedHelpers reaped;
  EXPECT_EQ(reap_stale_mcp_helpers(processes, later, reaped, *me, signaller), 1u);
  // Blocks until the bridge has ended, as a sent signal takes effect some time after the call
  // returns.
  const auto status = adopted.status(true);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFSIGNALED(*status));
  // The signal number shows that the reaping ended it, as the fixture's own cleanup uses SIGKILL.
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
}

}  // namespace
}  // namespace halvern_core::engine
