/*
 * Times owner lookups, index builds and file checks of DpkgSigning beside the plainer ways to do
 * such work: a dpkg-query process, a bare read and a SHA-256 hash. Lookups, IndexBuild and
 * Md5Check share one static instance, while IndexHeap makes a fresh one per iteration to see its
 * memory grow. The three file benchmarks use the same executable, so their times can be compared;
 * choosing it already queries the shared instance.
 */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/platform/command_runner.h"
#include "halvern/platform/file_reader.h"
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
  // The scan runs once, on the first call. If the directory cannot be opened the loop has no
  // entries and the path stays empty.
  static const std::string path = [] {
    std::string best;
    std::uintmax_t best_size = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/bin", error)) {
      // is_regular_file follows links, so a link to a program would pass it; the second test keeps
      // links out.
      if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
      const auto size = entry.file_size(error);
      // The owner lookup comes last, so it runs only for files larger than the best so far. With
      // owned files of 5, 9, 9 and 7 MB, only the first two are looked up.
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

// A found owner is confirmed by reading its list file: the worst case is the last path
// of the largest list.
void IndexLookupLargestList(benchmark::State& state) {
  std::filesystem::path largest;
  std::uintmax_t largest_size = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/var/lib/dpkg/info", error)) {
    if (entry.path().extension() != ".list") continue;
    const auto size = entry.file_size(error);
    // A failed file_size returns the largest value of its type, so the error must rule the entry
    // out before its size can win.
    if (error || size <= largest_size) continue;
    largest = entry.path();
    largest_size = size;
  }
  const auto list = halvern_platform::FileReader().read_file(largest.string(), 64u << 20);
  if (!list) {
    state.SkipWithError("no list file");
    return;
  }
  std::string_view text = *list;
  while (text.ends_with('\n')) text.remove_suffix(1);
  // With the trailing newlines gone, the last newline stands before the last path:
  // "/usr\n/usr/bin/x" gives "/usr/bin/x". For a single line rfind returns npos, and npos + 1
  // wraps to 0, which keeps the whole text.
  const std::string path(text.substr(text.rfind('\n') + 1));
  (void)signing().indexed_paths();
  for (auto _ : state) benchmark::DoNotOptimize(signing().owner(path));
  state.SetLabel(path + " (" + std::to_string(largest_size >> 10) + " KiB list)");
}
BENCHMARK(IndexLookupLargestList)->Unit(benchmark::kMicrosecond);

void DpkgQuerySearch(benchmark::State& state) {
  halvern_platform::SystemCommandRunner runner;
  for (auto _ : state) {
    auto out = runner.run({.argv = {"/usr/bin/dpkg-query", "-S", "--", "/bin/ls"}});
    benchmark::DoNotOptimize(out);
  }
}
// Each iteration starts a process, so the count is fixed at ten.
BENCHMARK(DpkgQuerySearch)->Unit(benchmark::kMillisecond)->Iterations(10);

void IndexBuild(benchmark::State& state) {
  for (auto _ : state) signing().rebuild_index();
  state.counters["paths"] = static_cast<double>(signing().indexed_paths());
}
BENCHMARK(IndexBuild)->Unit(benchmark::kMillisecond);

// Heap the index holds: allocated bytes (small blocks and mmapped ones) after a first
// build on a fresh object, less those before it. One build per iteration, as on the
// engine's first tick.
void IndexHeap(benchmark::State& state) {
  const auto allocated = [] {
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
  };
  double held = 0;
  std::size_t paths = 0;
  for (auto _ : state) {
    DpkgSigning fresh;
    // Taken after the object is constructed, so only what the build allocates is counted.
    const double before = allocated();
    fresh.rebuild_index();
    held = allocated() - before;
    // Read before fresh is destroyed at the end of the iteration. Both figures are overwritten
    // each time, so the counters report the last build.
    paths = fresh.indexed_paths();
  }
  state.counters["heap_MiB"] = held / (1 << 20);
  state.counters["paths"] = static_cast<double>(paths);
}
BENCHMARK(IndexHeap)->Unit(benchmark::kMillisecond)->Iterations(3);

void PlainRead(benchmark::State& state) {
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const int fd = open(large_executable().c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    // read returns 0 at the end of the file and -1 on failure, and either one ends the loop.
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
