// The fleet exchange on the GUI thread:
//
//   BM_ApplyReply      applyRemoteSnapshot over a reply body of just under 1 MiB
//   BM_FromJson        QJsonDocument::fromJson of the same body: the floor of any reader
//   BM_BodyUncached    a reply for 400 entities built anew: the engine's export writer,
//                      the redacted filter, the framing
//   BM_BodyCached      the same reply once the body is cached for the sequence
//   BM_Export          the engine's export writer alone
//
// The times and the ratios to the baselines are printed after the runs.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QJsonDocument>
#include <cstdio>
#include <string>

#include "halvern/model/system_snapshot.h"
#include "halvern/ui/exportcontroller/export_controller.h"
#include "halvern/ui/fleet/fleet_service.h"
#include "halvern/ui/fleet/fleet_wire.h"
#include "timing_reporter.h"

namespace {

halvern_model::EntitySnapshot entity(std::size_t n) {
  halvern_model::EntitySnapshot out;
  out.entity_id = "app:org.example.App" + std::to_string(n);
  out.display_name = "Application " + std::to_string(n);
  out.executable_path = "/usr/lib/app-" + std::to_string(n) + "/bin/app";
  out.friction.total_score = 0.5f * static_cast<float>(n % 40);
  out.is_adhoc = n % 7 == 0;
  for (std::uint32_t k = 0; k < 3; ++k) {
    halvern_model::ComponentSnapshot component;
    component.kind = halvern_model::ComponentKind::Process;
    component.title = "worker-" + std::to_string(k);
    component.process_id = static_cast<std::uint32_t>(1000 + n * 8 + k);
    component.command_line = "/usr/lib/app-" + std::to_string(n) + "/bin/app --profile=/home/alice/.config/app";
    out.components.push_back(std::move(component));
  }
  return out;
}

halvern_model::SystemSnapshot snapshotOf(std::size_t entities) {
  halvern_model::SystemSnapshot snapshot;
  snapshot.sequence = 1;
  snapshot.host.cpu_percent = 37.5f;
  for (std::size_t i = 0; i < entities; ++i) snapshot.entities.push_back(entity(i));
  return snapshot;
}

const QByteArray& mebibyteBody() {
  static const QByteArray body = [] {
    // The largest snapshot, in steps of 50 entities, that stays within the client's bound.
    std::string text;
    for (std::size_t entities = 50;; entities += 50) {
      auto next = halvern_model::export_snapshot_json(snapshotOf(entities));
      if (next.size() > halvern_ui::kFleetReplyLimit) break;
      text = std::move(next);
    }
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
  }();
  return body;
}

const halvern_model::SystemSnapshot& fourHundred() {
  static const auto snapshot = snapshotOf(400);
  return snapshot;
}

QByteArray freshReply() {
  const auto filtered = halvern_ui::ExportController::exportControlledJson(
      halvern_model::export_snapshot_json(fourHundred()), halvern_ui::ExportPrivacyTier::redacted);
  return halvern_ui::buildFleetReply(QByteArray(filtered.data(), static_cast<qsizetype>(filtered.size())));
}

void BM_ApplyReply(benchmark::State& state) {
  halvern_ui::FleetPeer peer;
  for (auto _ : state) benchmark::DoNotOptimize(halvern_ui::applyRemoteSnapshot(peer, mebibyteBody(), 1));
}

void BM_FromJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(QJsonDocument::fromJson(mebibyteBody()));
}

void BM_BodyUncached(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(freshReply());
}

void BM_BodyCached(benchmark::State& state) {
  const auto filtered = halvern_ui::ExportController::exportControlledJson(
      halvern_model::export_snapshot_json(fourHundred()), halvern_ui::ExportPrivacyTier::redacted);
  const QByteArray cached(filtered.data(), static_cast<qsizetype>(filtered.size()));
  for (auto _ : state) benchmark::DoNotOptimize(halvern_ui::buildFleetReply(cached));
}

void BM_Export(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(halvern_model::export_snapshot_json(fourHundred()));
}

BENCHMARK(BM_ApplyReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyUncached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);

void print_ratios(const halvern_bench::Seconds& seconds) {
  const auto ms = [&](const char* name) { return halvern_bench::seconds_of(seconds, name) * 1e3; };
  const double apply = ms("BM_ApplyReply"), parse = ms("BM_FromJson");
  const double uncached = ms("BM_BodyUncached"), cached = ms("BM_BodyCached"), exported = ms("BM_Export");
  if (apply <= 0 || parse <= 0 || uncached <= 0 || cached <= 0 || exported <= 0) return;
  std::printf("reply body: %lld bytes\n", static_cast<long long>(mebibyteBody().size()));
  std::printf("apply %.2f ms, fromJson %.2f ms: apply/fromJson %.2f\n", apply, parse, apply / parse);
  std::printf("400 entities: uncached %.2f ms, cached %.3f ms, export %.2f ms: uncached/export %.2f, "
              "cached/export %.4f\n",
              uncached, cached, exported, uncached / exported, cached / exported);
}

}  // namespace

int main(int argc, char** argv) {
  halvern_ui::FleetPeer peer;
  if (!halvern_ui::applyRemoteSnapshot(peer, mebibyteBody(), 1) || peer.entityCount == 0) {
    std::fprintf(stderr, "the reply body did not read\n");
    return 1;
  }
  halvern_bench::TimingReporter reporter(print_ratios, benchmark::ConsoleReporter::OO_Tabular);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
