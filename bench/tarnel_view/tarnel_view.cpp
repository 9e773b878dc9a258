// The Tarnel tab over make_entity fixtures; one entity in seven is an agent with a Tarnel
// session component and the "tarnel-live" badge, and each of 30 session records links
// four entities (one of them twice):
//   BM_DeriveTarnel/400        deriveTarnel over entities of ten components: entity,
//                              sessions, selection, branches, comparison of two of 24
//                              snapshots, advice, timeline, forensics
//   BM_StableSortBaseline/400  one stable sort of the same entities by friction
//   BM_PublishToTarnelModel/400  a snapshot of entities of eight components published into
//                              the application state (24 persisted snapshots, a cached
//                              200-node process tree of Tarnel) until TarnelModel has
//                              derived and updated its values and list models, a session
//                              selected
//   BM_SnapshotDeepCopy/400    a deep copy of that snapshot
// The ratios against the baselines are printed after the runs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "halvern/bindings/testing/halvern_ffi_stub.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/codec.h"
#include "halvern/ffi/records.h"
#include "halvern/model/testing/entity_fixtures.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/mcp/testing/quiet_local_mcp.h"
#include "halvern/ui/settings/user_defaults.h"
#include "halvern/ui/tarnel/tarnel_derived.h"
#include "halvern/ui/tarnel/tarnel_model.h"
#include "app_state_doubles.h"
#include "temp_folder.h"
#include "timing_reporter.h"

namespace {

using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;
namespace tarnel = halvern_ui::tarnel;

// The registered names spell out 400 as text, so a change here leaves "/400" in the names and in
// printRatios until those strings are edited too.
constexpr std::size_t kEntities = 400;

// Builds the same entities from the same seeds for a given component count. components must not be
// zero, since it divides the seed when the agent's session slot is picked.
std::vector<EntitySnapshot> entities(std::uint32_t components = 10) {
  std::vector<EntitySnapshot> out;
  out.reserve(kEntities);
  for (std::uint32_t seed = 0; seed < kEntities; ++seed) {
    EntitySnapshot e = halvern_model::testing::make_entity(seed, components);
    // The process trees in this bench are keyed by this same id, so entity 0 is the one they
    // belong to. Changing one string without the others would leave the trees without an entity.
    if (seed == 0) e.entity_id = "bundle-path:/opt/tarnel";
    // Seeds 1, 8, 15 and so on up to 393 match, which makes 57 agents among 400 entities.
    if (seed % 7 == 1) {
      e.entity_kind = halvern_model::EntityKind::AiAgent;
      e.badges = {"tarnel-live", "claude", "ai-session:s" + std::to_string(seed)};
      // The session moves through the component slots: with ten components seed 8 uses slot 8 and
      // seed 15 uses slot 5, while with eight components seed 8 wraps to slot 0.
      auto& session = e.components[seed % components];
      session.adapter_context.emplace();
      session.adapter_context->kind = halvern_model::AdapterContextKind::TarnelSession;
      session.adapter_context->session_id = "s" + std::to_string(seed);
      session.adapter_context->app_version = "1.8";
      session.title = "claude · task " + std::to_string(seed);
    }
    e.metrics.cpu_percent = static_cast<float>(seed % 17);
    // Scores run from 0 to 22, so 17 or 18 entities share each score and a sort by friction meets
    // many ties.
    e.friction.total_score = static_cast<float>(seed % 23);
    out.push_back(std::move(e));
  }
  return out;
}

SystemSnapshot snapshot(std::uint32_t components = 10) {
  SystemSnapshot s;
  s.sequence = 1000;
  s.captured_at_millis = 1'700'000'000'000;
  // Filled before the loops below, which read entity ids out of this list for their links and
  // events.
  s.entities = entities(components);
  for (int i = 0; i < 30; ++i) {
    auto& record = s.tarnel_sessions.emplace_back();
    record.id = "tab:" + std::to_string(i);
    // Titles count down while ids count up: "tab:0" is "Tab 30" and "tab:29" is "Tab 1", so an
    // order by title differs from the order in which the records arrive.
    record.title = "Tab " + std::to_string(30 - i);
    record.status = i % 5 == 0 ? "approval-needed" : "running";
    record.git_branch = "main";
    record.run_count = static_cast<std::uint32_t>(i);
    // For i = 3 the links are entities 39, 46, 53 and 39 again. Steps of 7 keep the remainder by
    // 7, so a record links agents alone (i = 6 gives 78, 85, 92) or none at all. The largest index
    // is 391, below the entity count.
    for (int k : {0, 1, 2, 0}) record.linked_entity_ids.push_back(s.entities[(i * 13 + k * 7) % kEntities].entity_id);
  }
  for (int i = 0; i < 50; ++i) {
    auto& event = s.timeline.emplace_back();
    event.id = "event-" + std::to_string(i);
    // Fifty events share nine timestamps, and the times jump back up after each ninth event, so
    // the list holds ties and is not in time order.
    event.timestamp_millis = 1'700'000'000'000 - static_cast<std::uint64_t>(i % 9) * 1000;
    event.entity_id = s.entities[static_cast<std::size_t>(i * 8) % kEntities].entity_id;
    event.title = i % 4 == 0 ? "Tarnel tab opened" : "CPU spike";
  }
  auto& capability = s.capabilities.emplace_back();
  capability.kind = halvern_model::CapabilityKind::Tarnel;
  return s;
}

void BM_DeriveTarnel(benchmark::State& state) {
  const SystemSnapshot current = snapshot();
  // Each element is a full copy, so the compared snapshots hold equal entities and differ in
  // capture time alone.
  std::vector<SystemSnapshot> history(24, current);
  // Capture times rise by one second and end at 1 699 999 023 000, which is 977 s before the
  // current snapshot's own time.
  for (std::size_t i = 0; i < history.size(); ++i) history[i].captured_at_millis = 1'699'999'000'000 + i * 1000;
  tarnel::ProcessTreeReports trees;
  auto& root = trees["bundle-path:/opt/tarnel"].roots.emplace_back();
  root.children.resize(12);
  for (std::size_t i = 0; i < root.children.size(); ++i) root.children[i].subtreeMemoryBytes = i * 4096;
  const tarnel::MemoryBreakdownReports breakdowns;
  // Both comparison times are taken from the history itself, so each names a snapshot that exists
  // there; "tab:3" is one of the 30 session ids made by snapshot().
  const tarnel::TarnelViewState view{history.front().captured_at_millis, history.back().captured_at_millis, "tab:3"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarnel::deriveTarnel({current, history, trees, breakdowns, view}));
  }
}

void BM_StableSortBaseline(benchmark::State& state) {
  const auto input = entities();
  for (auto _ : state) {
    // Sorting needs a fresh unsorted copy in each iteration, otherwise later iterations would sort
    // a list already in order. The copy is inside the timed loop and is part of this baseline's
    // figure.
    auto sorted = input;
    std::stable_sort(sorted.begin(), sorted.end(), [](const EntitySnapshot& a, const EntitySnapshot& b) {
      return a.friction.total_score > b.friction.total_score;
    });
    benchmark::DoNotOptimize(sorted.data());
  }
}

// Encodes a value and registers the bytes as the stub's answer to the named method. T selects the
// encoding, which is why callers spell out the type of an empty optional instead of passing
// std::nullopt.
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

// Shared by the rig, the published sample and the deep copy, so the publish figure and its
// baseline handle snapshots of the same size.
constexpr std::uint32_t kModelComponents = 8;

// A tree of 200 nodes: the root, 12 branches and their children.
halvern_ui::ProcessTreeMap processTree() {
  halvern_ui::ProcessTreeMap trees;
  auto& root = trees["bundle-path:/opt/tarnel"].roots.emplace_back();
  root.title = "tarnel";
  // The root counts as the first node. A full branch adds 16 nodes, so twelve of them reach 193;
  // the next branch makes 194 and six leaves fill the tree to exactly 200.
  std::size_t nodes = 1;
  for (std::size_t b = 0; nodes < 200; ++b) {
    auto& branch = root.children.emplace_back();
    branch.title = "branch " + std::to_string(b);
    branch.subtreeMemoryBytes = b * 4096;
    ++nodes;
    for (std::size_t c = 0; c < 15 && nodes < 200; ++c, ++nodes) branch.children.emplace_back().title = "leaf";
  }
  return trees;
}

// Owns the objects the model depends on and brings them to a state with history, trees and a
// selection. Members are destroyed in reverse order, so the model goes before the state it points
// to, and the state before the bridge, permissions, scheduler and defaults it was built with. Keep
// that order when adding members.
struct ModelRig {
  ModelRig() {
    scriptEngine();
    auto environment = halvern_bench::quietEnvironment(scheduler, defaults);
    environment.localMcp = halvern_ui::testing::quietLocalMcp((folder.path() / "home").string());
    // The state is an optional because it can be built only once the engine stub is scripted and
    // the environment is assembled, both of which happen in this body.
    state.emplace(bridge, permissions, std::move(environment));
    const SystemSnapshot current = snapshot(kModelComponents);
    std::vector<SystemSnapshot> history(24, current);
    for (std::size_t i = 0; i < history.size(); ++i) history[i].captured_at_millis = 1'699'999'000'000 + i * 1000;
    state->setHistorySnapshots(history);
    state->setEntityProcessTreeReports(processTree());
    model.emplace();
    // The model receives a pointer into the optional, so state must not be emplaced again or reset
    // while the model is alive.
    model->setAppStateObject(&*state);
    model->setCompareBeforeMillis(QVariant::fromValue<qulonglong>(history.front().captured_at_millis));
    model->setCompareAfterMillis(QVariant::fromValue<qulonglong>(history.back().captured_at_millis));
    state->setSnapshot(current);
    // Selected after setSnapshot, since the session records come with that snapshot.
    model->selectSession("tab:3");
  }
  halvern_bench::TempFolder folder;
  // Uses folder.path() in its initializer, so folder has to stay declared above it.
  halvern_ui::UserDefaults defaults{folder.path(), [](const std::string&) {}};
  halvern_bench::NoPermissions permissions;
  halvern_bench::NoScheduler scheduler;
  halvern_bridge::EngineBridge bridge;
  std::optional<halvern_ui::AppState> state;
  std::optional<tarnel::TarnelModel> model;
};

void BM_PublishToTarnelModel(benchmark::State& state) {
  ModelRig rig;
  const SystemSnapshot sample = snapshot(kModelComponents);
  // The rig already published sequence 1000, so the first timed snapshot carries 1001 and no
  // sequence repeats.
  std::uint64_t sequence = 1000;
  for (auto _ : state) {
    // The deep copy that prepares the next snapshot stays out of the figure; BM_SnapshotDeepCopy
    // measures that cost by itself.
    state.PauseTiming();
    SystemSnapshot next = sample;
    next.sequence = ++sequence;
    state.ResumeTiming();
    rig.state->setSnapshot(std::move(next));
    benchmark::DoNotOptimize(rig.model->sessions()->rowCount());
  }
  // Guards against timing a model that derived nothing. The 30 is the number of session records
  // snapshot() creates and must change with it.
  if (!rig.model->hasSelectedSession() || rig.model->sessions()->rowCount() != 30) {
    state.SkipWithError("the model shows no selected session among 30");
  }
  state.counters["sessions"] = static_cast<double>(rig.model->sessions()->rowCount());
  state.counters["processes"] = static_cast<double>(rig.model->processes()->rowCount());
}

void BM_SnapshotDeepCopy(benchmark::State& state) {
  const SystemSnapshot sample = snapshot(kModelComponents);
  for (auto _ : state) {
    // The copy is destroyed at the end of the iteration, so freeing it is timed along with making
    // it.
    SystemSnapshot copy = sample;
    benchmark::DoNotOptimize(copy.entities.data());
  }
}

// Name() replaces the function's name, and the rows in printRatios refer to these exact strings.
BENCHMARK(BM_DeriveTarnel)->Name("BM_DeriveTarnel/400")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortBaseline)->Name("BM_StableSortBaseline/400")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PublishToTarnelModel)->Name("BM_PublishToTarnelModel/400")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotDeepCopy)->Name("BM_SnapshotDeepCopy/400")->Unit(benchmark::kMillisecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  // A row names the measured benchmark first and its baseline second.
  const halvern_bench::RatioRow sorts[] = {{"BM_DeriveTarnel/400", "BM_StableSortBaseline/400"}};
  halvern_bench::print_ratios(seconds, "against one stable sort of the same entities by friction:", sorts);
  const halvern_bench::RatioRow copies[] = {{"BM_PublishToTarnelModel/400", "BM_SnapshotDeepCopy/400"}};
  halvern_bench::print_ratios(seconds, "against a deep copy of the published snapshot:", copies);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);  // the collator reads the locale
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
