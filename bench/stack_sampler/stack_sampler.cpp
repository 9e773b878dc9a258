// How much the sampler slows the process it samples. A child spins on one thread and
// reports its count on request; each iteration measures one second of its rate alone and
// one second while sampled, so load on the machine touches both alike. The slowdown
// decides the default interval: it should stay under 10 %.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "halvern/mcp/reports/process/sampling/stack_sampler.h"

extern char** environ;

namespace {

using halvern_mcp::reports::process::sampling::make_system_stack_sampler;
using halvern_mcp::reports::process::sampling::SamplerOptions;

// The spinner child with a line protocol on its standard input and output.
class Spinner {
 public:
  Spinner() {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string path = HALVERN_TEST_CHILD_PATH;
    std::string mode = "spinner";
    std::string option = "report-progress";
    char* argv[] = {path.data(), mode.data(), option.data(), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (pid_ > 0 && read_line() != "ready") stop();
  }
  ~Spinner() { stop(); }
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  [[nodiscard]] bool running() const { return pid_ > 0; }
  [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  [[nodiscard]] std::uint64_t count() {
    if (::write(to_, "?\n", 2) != 2) return 0;
    return std::strtoull(read_line().c_str(), nullptr, 10);
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string pending_;

  std::string read_line() {
    while (pending_.find('\n') == std::string::npos) {
      pollfd ready{from_, POLLIN, 0};
      if (::poll(&ready, 1, 10'000) <= 0) return {};
      char buffer[64];
      const ssize_t got = ::read(from_, buffer, sizeof buffer);
      if (got <= 0) return {};
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t end = pending_.find('\n');
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    return line;
  }

  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    to_ = from_ = -1;
  }
};

// The child's user and system CPU ticks.
std::uint64_t cpu_ticks(std::uint32_t pid) {
  std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (file == nullptr) return 0;
  char buffer[1024] = {};
  const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  const std::string text(buffer, got);
  std::size_t at = text.rfind(')');
  if (at == std::string::npos) return 0;
  // Fields 14 and 15 of the line, counting from the state after the name as field 3.
  for (int field = 3; field < 14 && at != std::string::npos; ++field) at = text.find(' ', at + 1);
  if (at == std::string::npos) return 0;
  char* end = nullptr;
  const std::uint64_t user = std::strtoull(text.c_str() + at + 1, &end, 10);
  return user + std::strtoull(end, nullptr, 10);
}

// Spins per wall second, and per second of CPU the child got: on a loaded machine the
// wall rate follows the scheduler as much as the sampler.
struct Rate {
  double wall = 0;
  double cpu = 0;
};

Rate rate(Spinner& spinner, const std::function<void()>& during) {
  const auto began = std::chrono::steady_clock::now();
  const std::uint64_t ticks_before = cpu_ticks(spinner.pid());
  const std::uint64_t before = spinner.count();
  during();
  const std::uint64_t after = spinner.count();
  const std::uint64_t ticks_after = cpu_ticks(spinner.pid());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  const double cpu_seconds = static_cast<double>(ticks_after - ticks_before) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  const auto spins = static_cast<double>(after - before);
  return {spins / took.count(), cpu_seconds > 0 ? spins / cpu_seconds : 0};
}

std::map<int, std::vector<double>> slowdowns;      // wall rate, by interval in ms
std::map<int, std::vector<double>> cpu_slowdowns;  // rate per CPU second

void BM_SampledSpinner(benchmark::State& state) {
  const int interval_ms = static_cast<int>(state.range(0));
  const auto sampler = make_system_stack_sampler(SamplerOptions{std::chrono::milliseconds(interval_ms)});
  Spinner spinner;
  if (!spinner.running()) {
    state.SkipWithError("the spinner child did not start");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let it reach full speed
  const std::uint32_t pids[] = {spinner.pid()};
  for (auto _ : state) {
    const Rate alone = rate(spinner, [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
    bool sampled_ok = true;
    const Rate sampled = rate(spinner, [&] { sampled_ok = sampler->sample(pids, 1).has_value(); });
    if (!sampled_ok || alone.wall <= 0 || alone.cpu <= 0) {
      state.SkipWithError("sampling failed");
      return;
    }
    slowdowns[interval_ms].push_back(1.0 - sampled.wall / alone.wall);
    cpu_slowdowns[interval_ms].push_back(1.0 - sampled.cpu / alone.cpu);
    state.counters["unsampled_per_s"] = alone.wall;
    state.counters["sampled_per_s"] = sampled.wall;
    state.counters["slowdown_pct"] = 100.0 * (1.0 - sampled.wall / alone.wall);
    state.counters["cpu_slowdown_pct"] = 100.0 * (1.0 - sampled.cpu / alone.cpu);
  }
}
BENCHMARK(BM_SampledSpinner)->Arg(10)->Arg(20)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto print = [](const char* what, std::map<int, std::vector<double>>& by_interval) {
    for (auto& [interval, values] : by_interval) {
      std::sort(values.begin(), values.end());
      std::printf("sampled every %d ms: median %s slowdown %.1f %% (min %.1f %%, max %.1f %%, %zu pairs)\n", interval,
                  what, 100.0 * values[values.size() / 2], 100.0 * values.front(), 100.0 * values.back(),
                  values.size());
    }
  };
  print("wall-rate", slowdowns);
  print("per-CPU-second", cpu_slowdowns);
  return 0;
}
