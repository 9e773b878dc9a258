#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "halvern/platform/command_runner.h"
#include "halvern/reputation/digest.h"
#include "halvern/reputation/dpkg_signing.h"

namespace {

using halvern_reputation::DpkgSigning;

DpkgSigning& signing() {
  static DpkgSigning instance;
  return instance;
}

// The largest packaged regular file in /usr/bin: the worst case the tick may check.
const std::string& large_executable() {
  static const std::string path = [] {
    std::string best;
    std::uintmax_t best_size = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/bin", error)) {
      if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
      const auto size = entry.file_size(error);
      if (error || size <= best_size || !signing().owner(entry.path().string())) continue;
      best = entry.path().string();
      best_size = size;
    }
    return best;
  }();
  return path;
}

void IndexLookup(benchmark::State& state) {
  (void)signing().indexed_paths();
  for (auto _ : state) benchmark::DoNotOptimize(signing().owner("/usr/bin/ls"));
}
BENCHMARK(IndexLookup);

void DpkgQuerySearch(benchmark::State& state) {
  halvern_platform::SystemCommandRunner runner;
  for (auto _ : state) {
    auto out = runner.run({.argv = {"/usr/bin/dpkg-query", "-S", "--", "/bin/ls"}});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(DpkgQuerySearch)->Unit(benchmark::kMillisecond)->Iterations(10);

void IndexBuild(benchmark::State& state) {
  for (auto _ : state) signing().rebuild_index();
  state.counters["paths"] = static_cast<double>(signing().indexed_paths());
}
BENCHMARK(IndexBuild)->Unit(benchmark::kMillisecond);

void PlainRead(benchmark::State& state) {
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const int fd = open(large_executable().c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::size_t>(n);
    close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetLabel(large_executable());
}
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);

void Md5Check(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(signing().check(large_executable()));
}
BENCHMARK(Md5Check)->Unit(benchmark::kMillisecond);

void Sha256HashFile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(halvern_reputation::hash_file(large_executable()));
}
BENCHMARK(Sha256HashFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
