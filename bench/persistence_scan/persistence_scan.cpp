/*
 * Times a persistence scan over a throwaway home folder of generated service units, once with an
 * emptied cache and once with a filled one, against a bare pass that only lists folders and reads
 * files. All three benchmarks go through one static machine, built on first use, whose home
 * folder, command runner and cache are lent to the scan through a host object. The two scan
 * benchmarks share that cache, so each sets it to the state it needs before measuring. After the
 * runs, main turns the measured times into ratios.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>

#include "halvern/mcp/reports/persistence/persistence_scan.h"
#include "timing_reporter.h"

namespace {

using namespace halvern_mcp::reports::persistence;

constexpr int kGeneratedUnits = 4000;

// No crontab: the tool's run is not what is measured here.
class NoCrontab final : public halvern_platform::CommandRunner {
 public:
  std::expected<halvern_platform::CommandOutput, halvern_platform::CommandError> run(
      const halvern_platform::CommandRequest&) override {
    // A finished command with exit status 1, not a CommandError: the caller gets a value in the
    // expected and sees a command that ran and found nothing.
    return halvern_platform::CommandOutput{halvern_platform::ExitStatus::exited(1), "", "no crontab\n"};
  }
};

struct Machine {
  std::string home;
  NoCrontab runner;
  ScanCache cache;

  Machine() {
    char pattern[] = "/tmp/halvern-persistence-bench-XXXXXX";
    home = mkdtemp(pattern);
    const std::string units = home + "/.config/systemd/user";
    std::filesystem::create_directories(units + "/default.target.wants");
    for (int i = 0; i < kGeneratedUnits; ++i) {
      // Zero-padded to four digits, so 7 gives generated-0007.service and names sort in number
      // order up to 3999.
      const std::string name = fmt::format("generated-{:04}.service", i);
      std::ofstream(units + "/" + name) << fmt::format("[Unit]\nDescription=Unit {}\n[Service]\nExecStart=/usr/bin/true {}\n", i, i);
      // Every fourth unit gets a link: 0, 4, ... 3996, so 1000 of the 4000. The target is relative
      // to the link's own folder, so "../" leads from default.target.wants back to the units
      // folder.
      if (i % 4 == 0) std::filesystem::create_symlink("../" + name, units + "/default.target.wants/" + name);
    }
  }
  ~Machine() {
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }

  // The host borrows: its lambda captures this, and it holds plain pointers to runner and cache.
  // It must not outlive the Machine, and every host made here shares the one cache.
  [[nodiscard]] PersistenceHost host() {
    PersistenceHost host;
    host.environment = [this](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home;
      if (name == "PATH") return std::string("/usr/local/bin:/usr/bin:/bin");
      return std::nullopt;
    };
    host.runner = &runner;
    host.cache = &cache;
    return host;
  }
};

Machine& machine() {
  // Built on the first call, so each benchmark calls this before its loop to keep the writing of
  // 4000 files out of the timing. The folder is removed at program exit.
  static Machine instance;
  return instance;
}

void FastScanMiss(benchmark::State& state) {
  auto host = machine().host();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Emptied in every iteration, or only the first would be a miss. The clearing is part of the
    // measured time.
    machine().cache.clear();
    const std::string document = persistence_scan_json_for_mode(false, host);
    bytes = document.size();
    benchmark::DoNotOptimize(document.data());
  }
  state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(FastScanMiss)->Unit(benchmark::kMillisecond);

void FastScanHit(benchmark::State& state) {
  auto host = machine().host();
  // Start from an empty cache, then let one untimed scan fill it, so the loop finds the entry
  // whichever benchmark ran before.
  machine().cache.clear();
  (void)persistence_scan_json_for_mode(false, host);
  for (auto _ : state) {
    const std::string document = persistence_scan_json_for_mode(false, host);
    benchmark::DoNotOptimize(document.data());
  }
}
BENCHMARK(FastScanHit)->Unit(benchmark::kMillisecond);

// The floor: listing the folders the scan reads and reading the unit and desktop files
// it reads (up to the same cap), nothing else.
void BareListAndRead(benchmark::State& state) {
  const halvern_platform::FileReader files;
  const std::vector<std::string> units{"/etc/systemd/user", "/etc/systemd/system", machine().home + "/.config/systemd/user",
                                       "/usr/lib/systemd/user", "/usr/lib/systemd/system"};
  const std::vector<std::string> autostart{machine().home + "/.config/autostart", "/etc/xdg/autostart"};
  std::size_t read = 0;
  for (auto _ : state) {
    std::size_t count = 0;
    // Reset per pass, so the counter after the loop shows the bytes of one pass and not the sum of
    // all.
    read = 0;
    for (const auto& folder : units) {
      for (const auto& name : files.list_directory(folder).value_or(std::vector<std::string>{})) {
        // Leaves only the current folder's loop. Later folders are still listed, then left at
        // their first name, so the listing cost stays in the floor after the cap is reached.
        if (count >= static_cast<std::size_t>(kItemLimit)) break;
        if (!name.ends_with(".service")) continue;
        ++count;
        read += files.read_file(folder + "/" + name).value_or("").size();
      }
    }
    // Desktop files are read only if the units left room under the cap; they do not add to count
    // themselves.
    if (count < kItemLimit) {
      for (const auto& folder : autostart) {
        for (const auto& name : files.list_directory(folder).value_or(std::vector<std::string>{})) {
          if (name.ends_with(".desktop")) read += files.read_file(folder + "/" + name).value_or("").size();
        }
      }
    }
    benchmark::DoNotOptimize(read);
  }
  state.counters["bytes_read"] = static_cast<double>(read);
}
BENCHMARK(BareListAndRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The names looked up must match the registered function names. The checks on bare and miss
  // prevent a division by zero.
  halvern_bench::TimingReporter reporter([](const halvern_bench::Seconds& seconds) {
    const double miss = halvern_bench::seconds_of(seconds, "FastScanMiss");
    const double hit = halvern_bench::seconds_of(seconds, "FastScanHit");
    const double bare = halvern_bench::seconds_of(seconds, "BareListAndRead");
    if (bare > 0) {
      std::printf("fast scan (miss) / bare list and read: %.2f\n", miss / bare);
      std::printf("fast scan (hit)  / bare list and read: %.2f\n", hit / bare);
    }
    if (miss > 0) std::printf("hit / miss: %.2f\n", hit / miss);
  });
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
