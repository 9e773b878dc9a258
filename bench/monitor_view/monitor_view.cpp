// bench/monitor_view: a new 400-entity, 6-component snapshot published into the
// application state, until the Monitor tab's model has updated its rows:
//   BM_PublishToRows/flat      the flat list (filter, sort, leaders, rows by id)
//   BM_PublishToRows/grouped   the same grouped (the grouping job run in place)
//   BM_FilterEntities          filterEntities of the same query over the same entities
//   BM_StableSortBaseline      one stable sort of the same entities by friction
// Every pass uses the query "cpu>5 chrome"; the ratios against the sort are printed last.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "halvern/bindings/testing/halvern_ffi_stub.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/codec.h"
#include "halvern/ffi/records.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/mainlistview/main_list_view_model.h"
#include "halvern/ui/mainlistview/monitor_rows_model.h"
#include "halvern/ui/mainlistview/monitor_search.h"
#include "halvern/ui/mcp/testing/quiet_local_mcp.h"
#include "halvern/ui/settings/user_defaults.h"
#include "app_state_doubles.h"
#include "temp_folder.h"
#include "timing_reporter.h"

namespace {

using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;

constexpr const char* kQuery = "cpu>5 chrome";

// Every fifth entity a browser, busy enough for the query in one case of three.
const SystemSnapshot& sample() {
  static const SystemSnapshot snapshot = [] {
    SystemSnapshot s = halvern_model::testing::make_snapshot(400, 6);
    for (std::size_t i = 0; i < s.entities.size(); ++i) {
      auto& e = s.entities[i];
      if (i % 5 == 0) e.display_name = "Chrome " + std::to_string(i);
      e.metrics.cpu_percent = static_cast<float>(i % 17);
    }
    return s;
  }();
  return snapshot;
}

// The grouping in place: the pass measures its work, not a thread hop.
class InPlaceExecutor final : public halvern_ui::GroupingExecutor {
 public:
  void run(Job job, QObject*, Done done) override { done(job()); }
};

template <class T>
void put(const char* method, const T& value) {
  const auto bytes = halvern_ffi::lower(value).value();
  halvern_ffi_stub_set_result(method, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// What the state asks the engine as it starts: an empty snapshot and nothing else.
void scriptEngine() {
  halvern_ffi_stub_reset();
  put("latest_snapshot", SystemSnapshot{});
  put("latest_snapshot_if_newer", std::optional<SystemSnapshot>());
  put("latest_runtime_lag_metrics", halvern_model::RuntimeLagMetrics{});
  put("diagnostics_overview", halvern_diagnostics::DiagnosticsOverview{});
  put("history_range_summary", std::optional<halvern_ffi::HistoryRangeSummary>());
}

struct Rig {
  Rig() {
    scriptEngine();
    auto environment = halvern_bench::quietEnvironment(scheduler, defaults);
    environment.localMcp = halvern_ui::testing::quietLocalMcp((folder.path() / "home").string());
    state.emplace(bridge, permissions, std::move(environment));
    model.emplace(*state, nullptr, &executor);
  }
  halvern_bench::TempFolder folder;
  halvern_ui::UserDefaults defaults{folder.path(), [](const std::string&) {}};
  halvern_bench::NoPermissions permissions;
  halvern_bench::NoScheduler scheduler;
  halvern_bridge::EngineBridge bridge;
  InPlaceExecutor executor;
  std::optional<halvern_ui::AppState> state;
  std::optional<halvern_ui::MainListViewModel> model;
};

void BM_PublishToRows(benchmark::State& state, halvern_ui::ListMode mode) {
  Rig rig;
  rig.model->setListMode(mode);
  rig.model->setSearchText(kQuery);
  rig.model->setOnScreen(true);
  std::uint64_t sequence = 10;
  for (auto _ : state) {
    state.PauseTiming();
    SystemSnapshot next = sample();
    next.sequence = ++sequence;
    state.ResumeTiming();
    rig.state->setSnapshot(std::move(next));
    benchmark::DoNotOptimize(rig.model->rows().rowCount());
  }
  if (rig.model->isGrouping()) state.SkipWithError("the grouping did not finish");
  state.counters["rows"] = static_cast<double>(rig.model->rows().rowCount());
}

void BM_FilterEntities(benchmark::State& state) {
  for (auto _ : state) {
    auto kept = halvern_ui::filterEntities(sample().entities, kQuery);
    benchmark::DoNotOptimize(kept.data());
  }
}

void BM_StableSortBaseline(benchmark::State& state) {
  for (auto _ : state) {
    auto sorted = sample().entities;
    std::stable_sort(sorted.begin(), sorted.end(), [](const EntitySnapshot& a, const EntitySnapshot& b) {
      return halvern_ui::compareEntities(a, b, halvern_ui::SortKey::friction);
    });
    benchmark::DoNotOptimize(sorted.data());
  }
}

BENCHMARK_CAPTURE(BM_PublishToRows, flat, halvern_ui::ListMode::flat)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PublishToRows, grouped, halvern_ui::ListMode::grouped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterEntities)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortBaseline)->Unit(benchmark::kMillisecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  const halvern_bench::RatioRow rows[] = {
      {"BM_PublishToRows/flat", "BM_StableSortBaseline"},
      {"BM_PublishToRows/grouped", "BM_StableSortBaseline"},
      {"BM_FilterEntities", "BM_StableSortBaseline"},
  };
  halvern_bench::print_ratios(seconds, "against one stable sort of the same 400 entities by friction:", rows);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);  // the collator reads the system locale
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
