/*
 * Checks the process facts in two ways: against fixed inputs with worked answers, and against the
 * real ps for processes that are running. The live tests start a TestChild, wait until /proc shows
 * a settled state, and only then compare, because ps and the code under test read the process at
 * different moments. The fixture tests write a small proc tree into a TempTree and root a
 * FileReader there, so the same functions read made-up files. ps_row and expect_matches_ps are the
 * bridge to ps, and run_os_command, itself tested first, carries their calls.
 */
#include "halvern/mcp/reports/process/process_facts.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "halvern/platform/text.h"
#include "halvern/platform/testing/temp_tree.h"
#include "process_child.h"

namespace halvern_mcp::reports::process {
namespace {

using halvern_platform::FileReader;
using halvern_platform::SystemCommandRunner;
using testing::TestChild;

TEST(RunOsCommand, ReportsEachWayATool_CanEnd) {
  struct Case {
    std::string script;
    // Equality on std::expected compares which side is held as well as its content, so an error
    // never passes for an output with the same text.
    std::expected<std::string, std::string> expected;
  };
  // On exit 0 the output comes back untouched: stderr is dropped and the spaces in "a\n  b \n"
  // stay. On another exit the trimmed stderr becomes the message, and when nothing is left after
  // trimming, the status does. The shell's printf turns \377 into byte 0xFF, which UTF-8 never
  // contains; after "ok" it sits at index 2. $$ is the shell's own pid, so that case ends by a
  // signal and has no exit code.
  const std::vector<Case> cases = {
      {"echo warning >&2; printf out", "out"},
      {"exit 1", std::unexpected("/bin/sh exited with status exit status: 1")},
      {"printf '  \\n\\t ' >&2; exit 2", std::unexpected("/bin/sh exited with status exit status: 2")},
      {"echo '  broken pipe  ' >&2; exit 3", std::unexpected("/bin/sh failed: broken pipe")},
      {"printf 'ok\\377'", std::unexpected("decode /bin/sh output: invalid utf-8 sequence of 1 bytes from index 2")},
      {"kill -9 $$", std::unexpected("/bin/sh exited with status signal: 9 (SIGKILL)")},
      {"printf 'a\\n  b \\n'", "a\n  b \n"},
  };
  SystemCommandRunner runner;
  for (const auto& c : cases) {
    EXPECT_EQ(run_os_command(runner, "/bin/sh", {"-c", c.script}), c.expected) << c.script;
  }
}

TEST(RunOsCommand, MissingToolAndDeadlineGiveTheRunText) {
  SystemCommandRunner runner;
  // A tool that cannot be started has no exit status, so the text begins with "run" and carries
  // the system error instead.
  EXPECT_EQ(run_os_command(runner, "/nonexistent/tool", {}),
            std::unexpected(std::string("run /nonexistent/tool: No such file or directory (os error 2)")));
  const auto late = run_os_command(runner, "/bin/sh", {"-c", "sleep 20"}, std::chrono::milliseconds(200));
  // Must be an ASSERT: reading error() from a result that holds a value is undefined.
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().starts_with("run /bin/sh: ")) << late.error();
  EXPECT_NE(late.error().find("timed out"), std::string::npos) << late.error();
}

TEST(PidRules, RefuseProtectedAndOutOfRangePids) {
  EXPECT_EQ(pid_refusal(0), "Refusing to inspect or signal protected pid 0.");
  EXPECT_EQ(pid_refusal(1), "Refusing to inspect or signal protected pid 1.");
  EXPECT_EQ(pid_refusal(2), std::nullopt);
  // 2147483647 is the largest signed 32-bit pid. From 2147483648 on, a cast to pid_t turns
  // negative, and kill() takes a negative pid as a process group; 4294967295 would become -1,
  // which addresses every process the caller may signal.
  EXPECT_EQ(pid_refusal(2147483647u), std::nullopt);
  EXPECT_EQ(pid_refusal(2147483648u), "Refusing to inspect or signal out-of-range pid 2147483648.");
  EXPECT_EQ(pid_refusal(4294967295u), "Refusing to inspect or signal out-of-range pid 4294967295.");
  // Even when a tree claims it exists.
  halvern_platform::testing::TempTree tree;
  // The file is well formed and its Tgid equals the pid, so only the range rule can make the two
  // checks below come out as refusals.
  tree.write("proc/4294967295/status", "Name:\tx\nTgid:\t4294967295\n");
  EXPECT_FALSE(process_exists(FileReader(tree.path()), 4294967295u));
  EXPECT_EQ(process_ps_summary(FileReader(tree.path()), 4294967295u),
            std::unexpected(std::string("Refusing to inspect or signal out-of-range pid 4294967295.")));
}

TEST(ExtractParentPid, ReadsTheLastPidMention) {
  // The last mention followed by digits wins: "pid 412" loses to "pid 77", and "pid abc" is passed
  // over. "pid" also matches inside a word, as in "ppid 12". 4294967296 is one more than 32 bits
  // hold and gives nothing rather than wrapping to 0.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::uint32_t>>> cases = {
      {std::nullopt, std::nullopt},
      {"launchd service manager (pid 1)", 1},
      {"pid unknown", std::nullopt},
      {"pid 4294967296", std::nullopt},
      {"pid 4294967295", 4294967295u},
      {"bash (pid 007)", 7},
      {"ppid 12", 12},
      {"x (pid abc) y (pid 12)", 12},
      {"rapid tool (pid 88)", 88},
      {"x (pid 412) (pid 77)", 77},
      {"tool (pid 12) stale", 12},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(extract_parent_pid(text), expected) << text.value_or("<none>");
  }
}

halvern_model::ComponentSnapshot component(halvern_model::ComponentKind kind, std::optional<std::uint32_t> pid,
                                           std::optional<std::string> parent = std::nullopt) {
  halvern_model::ComponentSnapshot c;
  c.kind = kind;
  c.process_id = pid;
  c.parent_summary = std::move(parent);
  return c;
}

TEST(SnapshotPids, EntityIdsAndChildrenAreSortedAndUnique) {
  using K = halvern_model::ComponentKind;
  halvern_model::SystemSnapshot snapshot;
  snapshot.entities.resize(3);
  // Pid 30 occurs twice and must be listed once. Pid 99 is an adapter context, so it is missing
  // from the entity's ids yet appears among the children of 10. The component without a pid adds
  // nothing to either list.
  snapshot.entities[0].components = {component(K::Process, 30, "zsh (pid 10)"), component(K::Command, 30),
                                     component(K::AdapterContext, 99, "x (pid 10)"), component(K::Process, 20),
                                     component(K::Process, std::nullopt, "y (pid 10)")};
  // Both summaries name two pids and the last one counts: 25 is a child of 10 and not of 412, 26 a
  // child of 11 and not of 10.
  snapshot.entities[1].components = {component(K::Process, 25, "x (pid 412) launcher (pid 10)"),
                                     component(K::Process, 26, "named pid 10 (pid 11)")};
  EXPECT_EQ(entity_process_ids(snapshot.entities[0]), (std::vector<std::uint32_t>{20, 30}));
  EXPECT_TRUE(entity_process_ids(snapshot.entities[2]).empty());
  // Adapter contexts count as children by their recorded parent; kind is not looked at.
  EXPECT_EQ(process_child_pids(snapshot, 10), (std::vector<std::uint32_t>{25, 30, 99}));
  EXPECT_EQ(process_child_pids(snapshot, 412), (std::vector<std::uint32_t>{}));
  EXPECT_EQ(process_child_pids(snapshot, 11), (std::vector<std::uint32_t>{26}));
}

TEST(PsStatLetters, FollowProcpsOrder) {
  EXPECT_EQ(ps_stat_letters({.state = 'S'}), "S");
  EXPECT_EQ(ps_stat_letters({.state = 'S', .session_leader = true}), "Ss");
  // With every flag set the order shows: state, then < for negative nice (N for positive), L, s, l
  // and +.
  EXPECT_EQ(ps_stat_letters({.state = 'R', .nice = -5, .memory_locked = true, .session_leader = true,
                             .multi_threaded = true, .foreground = true}),
            "R<Lsl+");
  EXPECT_EQ(ps_stat_letters({.state = 'S', .nice = 10, .multi_threaded = true}), "SNl");
  // The elapsed time is cut to whole seconds: 150 ticks at 100 per second are 1.5 s, over 10 s
  // rather than 10.9 s, which gives 15 %.
  EXPECT_FLOAT_EQ(ps_lifetime_cpu_percent(150, 0, 10.9, 100), 15.0f);
  EXPECT_FLOAT_EQ(ps_lifetime_cpu_percent(33, 0, 10.0, 100), 3.3f);
  // A start at tick 1000 is second 10, so at uptime 10.5 no whole second has passed; the result is
  // 0 instead of a division by zero.
  EXPECT_FLOAT_EQ(ps_lifetime_cpu_percent(33, 1000, 10.5, 100), 0.0f);
}

// The ps row of a pid: ppid, stat, rss in KiB, nice and command.
struct PsRow {
  std::string ppid, stat, rss, nice, command;
};
std::optional<PsRow> ps_row(std::uint32_t pid) {
  SystemCommandRunner runner;
  // The "=" after each column name leaves the header empty, so the output is the row alone. args
  // has to stay last because it may contain spaces.
  const auto out = run_os_command(runner, "/bin/ps",
                                  {"-p", std::to_string(pid), "-o", "ppid=", "-o", "stat=", "-o", "rss=", "-o",
                                   "ni=", "-o", "args="});
  if (!out) return std::nullopt;
  std::string_view line = halvern_platform::trim(*out);
  std::vector<std::string> words;
  for (int i = 0; i < 4; ++i) {
    const std::size_t space = line.find(' ');
    words.emplace_back(line.substr(0, space));
    // Trimming removes the padding between columns. When no space is left, the cut starts at
    // line.size() and gives an empty view; substr(npos) would throw.
    line = halvern_platform::trim(line.substr(space == std::string_view::npos ? line.size() : space));
  }
  return PsRow{words[0], words[1], words[2], words[3], std::string(line)};
}

void expect_matches_ps(std::uint32_t pid, bool compare_command) {
  const FileReader files;
  const auto row = ps_row(pid);
  // An ASSERT in a helper returns from the helper only; the calling test carries on with its next
  // step.
  ASSERT_TRUE(row) << "ps does not list " << pid;
  const auto summary = process_ps_summary(files, pid);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(std::to_string(summary->parent_pid.value_or(0)), row->ppid);
  EXPECT_EQ(summary->status, row->stat);
  // An absent size counts as 1 byte, which divides to 0 and so matches an rss of 0 from ps.
  EXPECT_EQ(std::to_string(summary->resident_bytes.value_or(1) / 1024), row->rss);
  const auto nice = process_nice(files, pid);
  EXPECT_EQ(nice ? std::to_string(*nice) : "-", row->nice);
  if (compare_command) {
    EXPECT_EQ(summary->command, row->command);
  }
  EXPECT_TRUE(process_exists(files, pid));
}

TEST(ProcFacts, MatchPsForLiveChildrenThroughTheirLife) {
  TestChild child({"/bin/sleep", "30"});
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.wait_for_state('S'));
  expect_matches_ps(child.pid(), true);

  child.signal(SIGSTOP);
  ASSERT_TRUE(child.wait_for_state('T'));
  expect_matches_ps(child.pid(), true);

  child.signal(SIGKILL);
  // The killed child stays a zombie until this process, its parent, reaps it, so this wait has to
  // come before reap().
  ASSERT_TRUE(child.wait_for_state('Z'));
  expect_matches_ps(child.pid(), false);  // ps adds " <defunct>"
  // A zombie has no command line left to read, so the bare name stands in brackets.
  EXPECT_EQ(process_ps_summary(FileReader(), child.pid())->command, "[sleep]");

  child.reap();
  const FileReader files;
  EXPECT_FALSE(process_exists(files, child.pid()));
  EXPECT_EQ(process_ps_summary(files, child.pid()), std::unexpected(std::string("ps returned no process rows")));
  EXPECT_EQ(process_nice(files, child.pid()), std::nullopt);
}

TEST(ProcFacts, OwnProcessMatchesPsAndAThreadIdIsNoProcess) {
  // This process runs while it reads itself, so only the stable facts are compared.
  const auto own = process_ps_summary(FileReader(), static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->parent_pid, static_cast<std::uint32_t>(getppid()));
  EXPECT_EQ(own->command, ps_row(static_cast<std::uint32_t>(getpid()))->command);
  std::atomic<long> tid{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    // The kernel's thread id is needed here, as that is the number /proc uses; std::thread::id is
    // not.
    tid = syscall(SYS_gettid);
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  while (tid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const FileReader files;
  // /proc/<tid> opens for a thread too, so a directory being there does not prove a process.
  EXPECT_TRUE(files.exists("/proc/" + std::to_string(tid.load())));
  EXPECT_FALSE(process_exists(files, static_cast<std::uint32_t>(tid.load())));
  EXPECT_FALSE(process_ps_summary(files, static_cast<std::uint32_t>(tid.load())));
  EXPECT_FALSE(ps_row(static_cast<std::uint32_t>(tid.load())));  // ps agrees
  done = true;
  // The worker loops until done is set, so joining earlier would hang. An ASSERT between its start
  // and this join could return early and destroy a joinable thread, which ends the program.
  worker.join();
}

TEST(ProcFacts, FixtureTreeGivesTheRow) {
  halvern_platform::testing::TempTree tree;
  tree.write("proc/uptime", "1000.50 10.0\n");
  tree.write("proc/812/status", "Name:\tagent\nTgid:\t812\nUid:\t0\t0\t0\t0\nVmLck:\t       4 kB\nVmRSS:\t    2048 kB\n");
  // Fields 3..41: nice 5 (19), 3 threads (20), policy SCHED_FIFO (41).
  std::string stat = "812 (my (odd) agent) S 7 812 812 0 -1 4194560 0 0 0 0 5000 5000 0 0 20 5 3 0 50000 0 512";
  // The text above stops at field 24, so sixteen zeros bring the policy to field 41.
  for (int field = 25; field <= 40; ++field) stat += " 0";
  tree.write("proc/812/stat", stat + " 1 0 0\n");
  // The length is given because a plain C string would end at the first NUL: 5 + 1 + 11 + 1 = 18
  // bytes.
  tree.write("proc/812/cmdline", std::string("agent\0--token=abc\0", 18));
  const FileReader files(tree.path());
  const auto summary = process_ps_summary(files, 812);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->parent_pid, 7u);
  EXPECT_EQ(summary->user, "root");
  // N from nice 5, L from the 4 kB of VmLck, s because the session equals the pid, l from 3
  // threads. The terminal's group is -1, so there is no +.
  EXPECT_EQ(summary->status, "SNLsl");
  // 10000 ticks over 1000.5 - 500 = 500 whole seconds: 20.0 %.
  EXPECT_EQ(summary->cpu_percent, 20.0f);
  EXPECT_EQ(summary->resident_bytes, 2048u * 1024u);
  EXPECT_EQ(summary->command, "agent --token=abc");
  EXPECT_EQ(process_nice(files, 812), std::nullopt);  // real-time: nice does not apply
  tree.write("proc/813/status", "Name:\tx\nTgid:\t812\n");  // a thread of 812
  EXPECT_FALSE(process_exists(files, 813));
}

}  // namespace
}  // namespace halvern_mcp::reports::process
