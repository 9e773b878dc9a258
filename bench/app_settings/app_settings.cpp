// The cost of the settings' write-through: one setter (all 35 keys, one atomic rewrite of
// defaults.json) and resetToDefaults (one rewrite per setting), beside a bare write, fsync
// and rename of the same bytes in the same folder. Ends with the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "halvern/ui/settings/login_item_service.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"
#include "temp_folder.h"
#include "timing_reporter.h"

namespace {

using halvern_ui::LoginItemStatus;

// Launch at login stays off and out of the way: the benchmark measures the settings file.
class NoLoginItems final : public halvern_ui::LoginItemService {
 public:
  LoginItemStatus status() override { return LoginItemStatus::notRegistered; }
  std::expected<void, QString> registerItem() override { return {}; }
  std::expected<void, QString> unregisterItem() override { return {}; }
};

// A store over defaults in a fresh folder; the reputation key's removal is left out (it
// is a D-Bus call to the Secret Service, not a file write).
struct Settings {
  halvern_bench::TempFolder folder;
  halvern_ui::UserDefaults defaults{folder.path() / "Halvern"};
  halvern_ui::SettingsStore store{
      defaults, halvern_ui::SettingsStoreServices{std::make_unique<NoLoginItems>(), folder.path() / "app",
                                                  [] { return true; }}};
};

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_BareWriteFsyncRename(benchmark::State& state) {
  Settings settings;  // for the very bytes a rewrite puts down
  const std::string bytes = fileBytes(settings.defaults.filePath());
  const std::string temporary = (settings.folder.path() / "bare.tmp").string();
  const std::string target = (settings.folder.path() / "bare.json").string();
  for (auto _ : state) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
      state.SkipWithError("bare write failed");
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_BareWriteFsyncRename)->Unit(benchmark::kMicrosecond);

void BM_OneSetter(benchmark::State& state) {
  Settings settings;
  bool shown = settings.store.showMenuBarExtra();
  const auto before = settings.defaults.synchronizations();
  for (auto _ : state) {
    shown = !shown;
    settings.store.setShowMenuBarExtra(shown);
  }
  const auto rewrites = settings.defaults.synchronizations() - before;
  if (rewrites != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("a setter did not rewrite the file exactly once");
  state.counters["bytes"] = static_cast<double>(fileBytes(settings.defaults.filePath()).size());
}
BENCHMARK(BM_OneSetter)->Unit(benchmark::kMicrosecond);

void BM_ResetToDefaults(benchmark::State& state) {
  Settings settings;
  const auto before = settings.defaults.synchronizations();
  for (auto _ : state) settings.store.resetToDefaults();
  state.counters["rewrites"] = static_cast<double>(settings.defaults.synchronizations() - before) /
                               static_cast<double>(state.iterations());
}
BENCHMARK(BM_ResetToDefaults)->Unit(benchmark::kMillisecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  const double bare = halvern_bench::seconds_of(seconds, "BM_BareWriteFsyncRename");
  const double setter = halvern_bench::seconds_of(seconds, "BM_OneSetter");
  const double reset = halvern_bench::seconds_of(seconds, "BM_ResetToDefaults");
  if (bare <= 0 || setter <= 0 || reset <= 0) return;
  std::printf("bare write+fsync+rename %.3f ms  one setter %.3f ms  resetToDefaults %.3f ms\n", bare * 1e3,
              setter * 1e3, reset * 1e3);
  std::printf("ratio setter/bare %.2f  ratio reset/bare %.2f  ratio reset/setter %.2f\n", setter / bare,
              reset / bare, reset / setter);
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
