// The privacy filter of the JSON exports over a snapshot of about 5 MB as the engine
// exports it (entities with processes, command lines, working folders, browser tabs):
//
//   BM_FilterRedacted  ExportController::exportControlledJson at the tier redacted: the
//                      platform reader, the filter, the platform writer (sorted keys)
//   BM_FilterOperator  the same at the tier operator (paths shortened, hosts kept)
//   BM_ParseDump       nlohmann::json::parse plus dump(2) of the same text: the floor of
//                      any filter that reads and writes the document as a tree
//
// The filter runs on the main thread while an export is built; the times per document and
// the ratios to the baseline are printed after the runs.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "halvern/model/system_snapshot.h"
#include "halvern/ui/exportcontroller/export_controller.h"
#include "timing_reporter.h"

namespace {

constexpr std::size_t kTargetBytes = 5 * 1024 * 1024;

halvern_model::EntitySnapshot entity(std::size_t n) {
  halvern_model::EntitySnapshot out;
  out.entity_id = "app:org.example.App" + std::to_string(n);
  out.display_name = "Application " + std::to_string(n);
  out.executable_path = "/usr/lib/app-" + std::to_string(n) + "/bin/app";
  out.friction.total_score = 0.5f * static_cast<float>(n % 40);
  out.attribution_notes = {"launched from the desktop", "grouped by executable"};
  for (std::uint32_t k = 0; k < 6; ++k) {
    halvern_model::ComponentSnapshot component;
    component.kind = halvern_model::ComponentKind::Process;
    component.title = "worker-" + std::to_string(k);
    component.detail = "/usr/lib/app-" + std::to_string(n) + "/bin/app --type=worker";
    component.process_id = static_cast<std::uint32_t>(1000 + n * 8 + k);
    component.executable_path = "/usr/lib/app-" + std::to_string(n) + "/bin/app";
    component.command_line = "/usr/lib/app-" + std::to_string(n) + "/bin/app --type=worker --profile=/home/alice/.config/app";
    component.cwd = "/home/alice/projects/project-" + std::to_string(n % 17);
    component.user = "alice";
    component.cpu_percent = 0.25f * static_cast<float>(k);
    component.memory_bytes = 4096ull * (n + k + 1);
    out.components.push_back(std::move(component));
  }
  halvern_model::ComponentSnapshot tab;
  tab.kind = halvern_model::ComponentKind::AdapterContext;
  tab.title = "https://mail.example.com/inbox/" + std::to_string(n);
  halvern_model::AdapterContextSnapshot context;
  context.kind = halvern_model::AdapterContextKind::ChromiumTab;
  context.url = tab.title;
  context.session_id = "session-" + std::to_string(n);
  context.ports = {"TCP 127.0.0.1:9222 (LISTEN)"};
  tab.adapter_context = context;
  out.components.push_back(std::move(tab));
  return out;
}

const std::string& snapshotText() {
  static const std::string text = [] {
    halvern_model::SystemSnapshot snapshot;
    snapshot.sequence = 1;
    snapshot.captured_at_millis = 1'760'000'000'000;
    snapshot.host.frontmost_window_title = "notes.md - Editor";
    std::string out;
    // Grown in steps until the text reaches the target size.
    while (out.size() < kTargetBytes) {
      for (int i = 0; i < 100; ++i) snapshot.entities.push_back(entity(snapshot.entities.size()));
      out = halvern_model::export_snapshot_json(snapshot);
    }
    return out;
  }();
  return text;
}

void filter(benchmark::State& state, halvern_ui::ExportPrivacyTier tier) {
  const std::string& text = snapshotText();
  for (auto _ : state) {
    auto out = halvern_ui::ExportController::exportControlledJson(text, tier);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_FilterRedacted(benchmark::State& state) { filter(state, halvern_ui::ExportPrivacyTier::redacted); }
void BM_FilterOperator(benchmark::State& state) { filter(state, halvern_ui::ExportPrivacyTier::operatorMode); }

void BM_ParseDump(benchmark::State& state) {
  const std::string& text = snapshotText();
  for (auto _ : state) {
    auto out = nlohmann::json::parse(text).dump(2);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_FilterRedacted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterOperator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseDump)->Unit(benchmark::kMillisecond);

void print_ratios(const halvern_bench::Seconds& seconds) {
  const auto ms = [&](const char* name) { return halvern_bench::seconds_of(seconds, name) * 1e3; };
  const double redacted = ms("BM_FilterRedacted");
  const double operatorTier = ms("BM_FilterOperator");
  const double baseline = ms("BM_ParseDump");
  if (redacted <= 0 || operatorTier <= 0 || baseline <= 0) return;  // a benchmark was filtered out
  std::printf("snapshot text: %zu bytes\n", snapshotText().size());
  std::printf("redacted %.1f ms, operator %.1f ms, parse+dump %.1f ms\n", redacted, operatorTier, baseline);
  std::printf("redacted/parse+dump %.2f, operator/parse+dump %.2f\n", redacted / baseline, operatorTier / baseline);
}

}  // namespace

int main(int argc, char** argv) {
  // The text is written, and checked to filter into a document, before any timing starts.
  const std::string filtered =
      halvern_ui::ExportController::exportControlledJson(snapshotText(), halvern_ui::ExportPrivacyTier::redacted);
  if (filtered == snapshotText() || filtered.find("/home/alice") != std::string::npos) {
    std::fprintf(stderr, "the snapshot text did not filter\n");
    return 1;
  }
  halvern_bench::TimingReporter reporter(print_ratios, benchmark::ConsoleReporter::OO_Tabular);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
