// What a preview costs beyond reading the targets' /proc files: the plan, the tree walk
// over the snapshot's parent links, the identities and the pre-states of 100 processes.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "halvern/mcp/reports/process/process_action/execution.h"
#include "halvern/mcp/reports/process/process_action/process_action.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/platform/file_reader.h"
#include "timing_reporter.h"

namespace {

namespace action = halvern_mcp::reports::process::process_action;

// Counts the root too, so the fork loop starts at 1 and makes 99 children.
constexpr int kTreeSize = 100;

// A root that forks 99 children; every process sleeps, in a group of its own, and the
// children die with the root.
struct SleepingTree {
  pid_t root = -1;
  std::vector<std::uint32_t> children;

  // The root is forked here and forks the children itself, so they are its real children in /proc.
  // Their pids come back through a pipe, and the constructor returns once the list has ended. If
  // the pipe or the first fork fails, root stays -1 and children stays empty.
  SleepingTree() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    root = ::fork();
    if (root == 0) {
      ::close(fds[0]);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::setpgid(0, 0);
      for (int i = 1; i < kTreeSize; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
          // The reader sees the end of the list only once no sleeper holds the pipe.
          ::close(fds[1]);
          ::prctl(PR_SET_PDEATHSIG, SIGKILL);
          // pause returns after a handled signal, hence the loop. A forked process must never
          // leave this constructor, or it would go on to run the benchmarks as a second copy.
          for (;;) ::pause();
        }
        const auto pid = static_cast<std::uint32_t>(child);
        // The 99 pids of 4 bytes make 396 bytes, which fit in the pipe's buffer, so the root does
        // not wait for the reader. _exit ends it without running the exit handlers and static
        // destructors inherited from the parent.
        if (::write(fds[1], &pid, sizeof pid) != sizeof pid) _exit(1);
      }
      ::close(fds[1]);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    // Reads one pid at a time, in fork order, until read returns 0 at the end of the pipe. This
    // process must have closed its own write end first, or that end would never come.
    std::uint32_t pid = 0;
    while (::read(fds[0], &pid, sizeof pid) == sizeof pid) children.push_back(pid);
    ::close(fds[0]);
  }
  ~SleepingTree() {
    // Needed before the negated pid below: with root at -1, kill(-root) would address process 1
    // and kill(root) every process this user may signal.
    if (root <= 0) return;
    ::kill(-root, SIGKILL);
    ::kill(root, SIGKILL);
    ::waitpid(root, nullptr, 0);
  }
  // Root first, then the children in fork order.
  [[nodiscard]] std::vector<std::uint32_t> pids() const {
    std::vector<std::uint32_t> all{static_cast<std::uint32_t>(root)};
    all.insert(all.end(), children.begin(), children.end());
    return all;
  }
};

SleepingTree& tree() {
  static SleepingTree sleeping;
  return sleeping;
}

halvern_mcp::testing::FakeDataSource& source() {
  static halvern_mcp::testing::FakeDataSource fake;
  // A static initialised by a lambda fills the fake once, in place; later calls return the same
  // object. It starts the tree if nothing has yet.
  static const bool filled = [] {
    halvern_mcp::testing::FakeDataSource& made = fake;
    halvern_model::EntitySnapshot entity;
    entity.entity_id = "entity-bench";
    entity.display_name = "Bench";
    for (const std::uint32_t pid : tree().pids()) {
      halvern_model::ComponentSnapshot component;
      component.title = fmt::format("sleeper {}", pid);
      component.process_id = pid;
      // Start time and path are taken from the running process, so the snapshot describes the same
      // processes that /proc shows. A value that cannot be read leaves the field at its default.
      if (auto start = action::live_process_start_millis(pid)) component.start_time_millis = *start;
      if (auto path = action::live_executable_path(pid)) component.executable_path = *path;
      if (pid != static_cast<std::uint32_t>(tree().root)) {
        // The parent link is text: with root 1234, each child gets "bench (pid 1234)". The root
        // gets none, so the tree is one level deep with the root on top.
        component.parent_summary = fmt::format("bench (pid {})", tree().root);
      }
      entity.components.push_back(std::move(component));
    }
    made.snapshot.entities.push_back(std::move(entity));
    return true;
  }();
  (void)filled;
  return fake;
}

void BM_TreePreview(benchmark::State& state) {
  // 99 children plus the root must make 100. A smaller tree would give a time that cannot be
  // compared with the reads of 100 pids.
  if (tree().children.size() + 1 != kTreeSize) {
    state.SkipWithError("the tree did not start");
    return;
  }
  action::ProcessActionHost host;
  host.own_pid = static_cast<std::uint32_t>(::getpid());
  for (auto _ : state) {
    auto report = action::build_process_action_with_context(source(), static_cast<std::uint32_t>(tree().root),
                                                            "terminate-tree", true, {}, host);
    // Checked in each iteration, so a failed or partial plan ends the run with an error instead of
    // a flattering time.
    if (!report || report->target_pids.size() != kTreeSize) {
      state.SkipWithError("the preview did not plan the whole tree");
      break;
    }
    benchmark::DoNotOptimize(report);
  }
}

// The baseline: 200 files per iteration, two for each of the 100 pids. The pid list is built
// before the loop and is not timed.
void BM_ProcStatAndStatus(benchmark::State& state) {
  const halvern_platform::FileReader files;
  const auto pids = tree().pids();
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const std::uint32_t pid : pids) {
      auto stat = files.read_file(fmt::format("/proc/{}/stat", pid));
      auto status = files.read_file(fmt::format("/proc/{}/status", pid));
      // A file that cannot be read adds 0 and does not stop the pass.
      bytes += (stat ? stat->size() : 0) + (status ? status->size() : 0);
    }
    benchmark::DoNotOptimize(bytes);
  }
}

BENCHMARK(BM_TreePreview)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcStatAndStatus)->Unit(benchmark::kMillisecond);

void print_ratio(const halvern_bench::Seconds& seconds) {
  // Seconds to milliseconds; the ratio is unaffected, as both sides are scaled alike.
  const double preview = halvern_bench::seconds_of(seconds, "BM_TreePreview") * 1e3;
  const double reads = halvern_bench::seconds_of(seconds, "BM_ProcStatAndStatus") * 1e3;
  std::cout << "preview of 100 targets:               " << preview << " ms\n"
            << "stat and status reads of 100 pids:    " << reads << " ms\n"
            << "preview / bare reads:                 " << (reads > 0 ? preview / reads : 0.0) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(print_ratio, benchmark::ConsoleReporter::OO_Tabular);
  // The sleeping processes are held by a function static, so they are killed when the program
  // exits after this, not when the benchmarks end.
  const int result = halvern_bench::run_benchmarks(argc, argv, reporter);
  return result;
}
