// The documents of two large analyses as the engine's JSON methods write them, decoded
// into the application's models, beside parsing the same text into a document tree:
//
//   BM_DecodeProcessTree  decodeReportJson<EntityProcessTreeReportModel>: 50 roots with
//                         9 children of 10 leaves each (5 000 nodes)
//   BM_ParseProcessTree   nlohmann::json::parse of the same text
//   BM_DecodeScan         decodeReportJson<PersistenceScanReportModel>: 2 000 items, each
//                         with its signature
//   BM_ParseScan          nlohmann::json::parse of the same text
//
// The decoder reads the parser's events straight into the models, so the parse is both
// its baseline and the floor of any decoder over a document tree. Decoding runs on the
// main thread; the times per document and the ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>

#include "timing_reporter.h"
#include "halvern/mcp/reports/persistence/persistence_scan.h"
#include "halvern/mcp/reports/process_sampling_documents.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/ui/reports/persistence_scan_reports.h"
#include "halvern/ui/reports/report_decoding.h"

namespace {

namespace persistence = halvern_mcp::reports::persistence;

// The figures come from remainders of pid by different primes, so they vary from node to node yet
// the text is the same on every run. For pid 1000, 1000 % 17 is 14, giving 3.5 % self CPU, and
// 1000 % 11 is 10, giving 15 % for the subtree.
halvern_mcp::ProcessTreeNodeReport treeNode(std::uint32_t pid, std::uint32_t owner, const char* relation) {
  halvern_mcp::ProcessTreeNodeReport node;
  node.title = "worker-" + std::to_string(pid);
  node.pid = pid;
  node.relation = relation;
  node.owner_entity_id = "app:com.example.editor" + std::to_string(owner);
  node.owner_display_name = "Editor " + std::to_string(owner);
  node.self_cpu_percent = 0.25f * static_cast<float>(pid % 17);
  node.subtree_cpu_percent = 1.5f * static_cast<float>(pid % 11);
  // The added 1 keeps the size above zero when the remainder is 0. For pid 1000 the remainder is
  // 3, so the node gets 4 * 4096 = 16384 bytes.
  node.self_memory_bytes = 4096ull * (pid % 997 + 1);
  node.subtree_memory_bytes = 65536ull * (pid % 313 + 1);
  // Correct for a leaf. treeText overwrites it on nodes that get children.
  node.subtree_process_count = 1;
  node.badges = {"ai-agent", "tarnel-live"};
  node.user = "alice";
  // Owners 23 apart share a folder: owners 0, 23 and 46 are all in project-0.
  node.cwd = "/home/alice/src/project-" + std::to_string(owner % 23);
  node.provenance = "Terminal: /usr/bin/bash";
  node.launched_by = "bash (pid " + std::to_string(pid - 1) + ")";
  // Only every seventh pid gets a label, 1001 being the first, so the document mixes nodes with
  // the field set and nodes that leave it at its default.
  if (pid % 7 == 0) node.status_label = "group";
  return node;
}

// The text is built on the first call and kept, so the decoding and parsing benchmarks read the
// very same bytes.
const std::string& treeText() {
  static const std::string text = [] {
    halvern_mcp::ProcessTreeReport report;
    report.captured_at_millis = 1'760'000'000'000;
    report.root_entity_id = "app:com.example.editor0";
    report.root_display_name = "Editor 0";
    // Pids are handed out parent first: the first root takes 1000, its first child 1001, that
    // child's leaves 1002 to 1011, and the next child 1012. Each root uses 100 pids, so the second
    // starts at 1100.
    std::uint32_t pid = 1000;
    for (std::uint32_t root = 0; root < 50; ++root) {
      auto rootNode = treeNode(pid++, root, "process-root");
      for (int child = 0; child < 9; ++child) {
        auto childNode = treeNode(pid++, root, "child");
        for (int leaf = 0; leaf < 10; ++leaf) childNode.children.push_back(treeNode(pid++, root, "child"));
        // The child itself and its ten leaves.
        childNode.subtree_process_count = 11;
        // The child is moved, so its leaves and its count have to be complete by now.
        rootNode.children.push_back(std::move(childNode));
      }
      // The root and nine children of 11 processes each: 1 + 9 * 11.
      rootNode.subtree_process_count = 100;
      // Both id lists copy from rootNode, so they are filled before it is moved into the report.
      report.seed_entity_ids.push_back(rootNode.owner_entity_id);
      report.expanded_entity_ids.push_back(rootNode.owner_entity_id);
      report.roots.push_back(std::move(rootNode));
    }
    // After 50 roots pid is 6000, so the count is 5000. Changing the starting pid means changing
    // the subtracted number here and on the next line.
    report.grouped_process_count = pid - 1000;
    report.expanded_process_count = pid - 1000;
    report.grouping_reasons = {std::string(halvern_mcp::kTreeExpandedByLineage)};
    return halvern_mcp::report_json_text(report);
  }();
  return text;
}

// Built once, like treeText. The same test, i % 3 == 0, decides kind, owner, is_apple, risk level
// and scope, so the fields of one item agree: 667 of the 2000 items are of the user's kind and
// 1333 of the system's.
const std::string& scanText() {
  static const std::string text = [] {
    persistence::PersistenceScanReport report;
    report.captured_at_millis = 1'760'000'000'000;
    report.scan_mode = "fast";
    report.scan_duration_millis = 120;
    report.cache_key = "0123456789abcdef";
    report.deep_scan_available = true;
    for (std::uint32_t i = 0; i < 2000; ++i) {
      persistence::PersistenceItem item;
      item.kind = i % 3 == 0 ? "user-launch-agent" : "system-launch-daemon";
      item.mechanism = "systemd unit";
      item.owner = i % 3 == 0 ? "current user" : "system";
      item.label = "unit-" + std::to_string(i) + ".service";
      item.path = "/usr/lib/systemd/system/unit-" + std::to_string(i) + ".service";
      item.program = "/usr/libexec/unit-" + std::to_string(i);
      item.program_name = "unit-" + std::to_string(i);
      item.run_at_load = true;
      // Independent of the choice by three: items 0, 5, 10 and so on, 400 in all, are disabled,
      // and both kinds occur among them.
      item.disabled = i % 5 == 0;
      item.source_modified_at_millis = 1'700'000'000'000 + i;
      item.source_size_bytes = 512 + i;
      item.program_exists = true;
      item.program_modified_at_millis = 1'690'000'000'000 + i;
      item.program_size_bytes = 65536 + i;
      // emplace creates the signature inside the item and returns a reference to it. The reference
      // is of use only until the item is moved into the report at the end of the pass.
      auto& signature = item.signature.emplace();
      signature.is_signed = true;
      signature.signing_id = "unit-package";
      signature.authority = {"Debian package unit-package"};
      signature.classification = "apple";
      item.is_apple = i % 3 != 0;
      item.risk_level = i % 3 == 0 ? "review" : "expected";
      item.risk_reasons = {"runs at every login", "program outside the package index"};
      item.action_hints = {"systemctl --user disable unit-" + std::to_string(i) + ".service"};
      item.is_user_scope = i % 3 == 0;
      item.notes = {"read from the unit file"};
      report.items.push_back(std::move(item));
    }
    // Computed from the finished list, so the totals in the document match its items; it has to
    // stay after the loop.
    report.summary = persistence::summarize_items(report.items);
    report.scanned_locations = {"/etc/systemd/system", "/usr/lib/systemd/system", "~/.config/autostart"};
    report.degraded.push_back({.source = "crontab", .reason = "crontab -l failed"});
    return halvern_mcp::report_json_text(report);
  }();
  return text;
}

// Model selects the type to build from the text. The model is destroyed inside the loop, so
// freeing it is part of the time, as freeing the document is in parse.
template <class Model>
void decode(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto model = halvern_ui::decodeReportJson<Model>(text);
    if (!model) {
      state.SkipWithError("the document did not decode");
      // SkipWithError only marks the run as failed; leaving the loop is up to the caller.
      break;
    }
    benchmark::DoNotOptimize(model);
  }
  // Gives a rate in bytes per second, which can be compared between documents of different length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    // parse throws on malformed text instead of returning an error, so there is no result to test.
    // main has decoded both texts before this runs.
    auto document = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DecodeProcessTree(benchmark::State& state) { decode<halvern_ui::EntityProcessTreeReportModel>(state, treeText()); }
void BM_ParseProcessTree(benchmark::State& state) { parse(state, treeText()); }
void BM_DecodeScan(benchmark::State& state) { decode<halvern_ui::PersistenceScanReportModel>(state, scanText()); }
void BM_ParseScan(benchmark::State& state) { parse(state, scanText()); }

BENCHMARK(BM_DecodeProcessTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseProcessTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseScan)->Unit(benchmark::kMillisecond);

void print_ratios(const halvern_bench::Seconds& seconds) {
  // The lookup is scaled from seconds to milliseconds, which leaves a zero or negative result at
  // or below zero, so the test below still works.
  const auto ms = [&](const char* name) { return halvern_bench::seconds_of(seconds, name) * 1e3; };
  const double tree = ms("BM_DecodeProcessTree");
  const double treeParse = ms("BM_ParseProcessTree");
  const double scan = ms("BM_DecodeScan");
  const double scanParse = ms("BM_ParseScan");
  if (tree <= 0 || treeParse <= 0 || scan <= 0 || scanParse <= 0) return;  // a benchmark was filtered out
  std::printf("process tree: %zu bytes, decode %.3f ms, parse %.3f ms, decode/parse %.2f\n", treeText().size(),
              tree, treeParse, tree / treeParse);
  std::printf("scan:         %zu bytes, decode %.3f ms, parse %.3f ms, decode/parse %.2f\n", scanText().size(),
              scan, scanParse, scan / scanParse);
  // The sum of the two decoding times only; the parses are baselines and are left out.
  std::printf("both documents decoded: %.3f ms\n", tree + scan);
}

}  // namespace

int main(int argc, char** argv) {
  // Both texts are written, and checked to decode, before any timing starts.
  if (!halvern_ui::decodeReportJson<halvern_ui::EntityProcessTreeReportModel>(treeText()) ||
      !halvern_ui::decodeReportJson<halvern_ui::PersistenceScanReportModel>(scanText())) {
    // Ends the program before a reporter exists, so a document that cannot be decoded yields an
    // exit status of 1 and no timings.
    std::fprintf(stderr, "a generated document does not decode\n");
    return 1;
  }
  // OO_Tabular prints user counters as columns of the table.
  halvern_bench::TimingReporter reporter(print_ratios, benchmark::ConsoleReporter::OO_Tabular);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
