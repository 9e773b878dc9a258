// The enrichment pass the engine's tick runs: 200 entities of 8 components each, with
// full caches (5 browser pages, 5 containers, 50 helper records, 500 endpoint-security
// events, a Tarnel snapshot of 10 tabs) and the signing and version caches already
// warm, as they are after the first tick. Each iteration enriches a fresh deep copy of
// the list, since every tick builds new entities; the baseline is that deep copy alone,
// in the same run. The summary prints the pass on its own (copy and pass, less the
// copy) and its ratio to the copy.
//
//   enrichment --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <chrono>

#include <cstdio>
#include <string>
#include <vector>

#include "timing_reporter.h"
#include "halvern/core/adapters/enrichment.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/model/testing/entity_fixtures.h"

namespace {

namespace ha = halvern_core::adapters;
namespace hm = halvern_model;

constexpr std::uint32_t kEntities = 200;
constexpr std::uint32_t kComponents = 8;

std::vector<hm::EntitySnapshot> make_entities() {
  std::vector<hm::EntitySnapshot> out;
  for (std::uint32_t i = 0; i < kEntities; ++i) {
    auto entity = hm::testing::make_entity(i, kComponents);
    if (i % 40 == 0) entity.display_name = "Docker";
    if (i % 40 == 1) entity.entity_kind = hm::EntityKind::Browser;
    if (i % 40 == 2) {
      entity.display_name = "Code";
      entity.components[0].command_line = "/usr/share/code/code --type=extensionHost /home/dev/work/" +
                                           std::to_string(i);
    }
    if (i % 20 == 3) entity.display_name = "claude";
    out.push_back(std::move(entity));
  }
  return out;
}

ha::AdapterState full_state() {
  ha::AdapterState state;
  for (int i = 0; i < 5; ++i) {
    ha::ChromiumPageTarget page;
    page.id = "page-" + std::to_string(i);
    page.title = "Page " + std::to_string(i);
    page.url = "https://example.test/" + std::to_string(i);
    page.transfer_bytes_per_sec = 1000u * static_cast<unsigned>(i);
    page.js_heap_used_bytes = 10'000'000;
    page.js_heap_total_bytes = 20'000'000;
    page.dom_nodes = 1500;
    state.chromium_targets.push_back(page);

    ha::DockerContainer container;
    container.id = "c" + std::to_string(i);
    container.name = "service-" + std::to_string(i);
    container.image = "nginx:latest";
    container.status = "Up 2 hours";
    container.memory_usage_bytes = 50'000'000;
    container.pids = 4;
    container.ports = {"0.0.0.0:8080->80/tcp"};
    state.docker_containers.push_back(container);
  }
  std::vector<ha::PrivilegedProcessSample> helpers;
  for (std::uint32_t i = 0; i < 50; ++i) {
    // Pids of the fixture's components are 1000 + 8 × seed + slot.
    helpers.push_back({1000 + 8 * i * 4, "worker-" + std::to_string(i), "worker",
                       {"TCP 10.0.0.2:50000->1.2.3.4:443 (ESTABLISHED)", "UDP [::1]:5353"}});
  }
  state.helper_processes = std::move(helpers);
  ha::EndpointSecuritySample sample;
  sample.status.can_stream_events = true;
  const char* types[] = {"exec", "fork", "exit"};
  for (std::uint32_t i = 0; i < 500; ++i) {
    ha::EndpointSecurityLifecycleEvent event;
    event.event_type = types[i % 3];
    event.timestamp_millis = 1'760'000'000'000ull + i;
    event.pid = 1000 + (i * 7) % (kEntities * kComponents);
    event.process_path = "/usr/bin/worker";
    if (i % 3 == 2) event.exit_code = static_cast<std::int32_t>(i % 2);
    sample.events.push_back(event);
  }
  state.endpoint_security_sample = sample;
  halvern_core::tarnel::TarnelSnapshot tarnel;
  for (int i = 0; i < 10; ++i) {
    halvern_core::tarnel::TarnelTab tab;
    tab.tab_id = "tab-" + std::to_string(i);
    tab.title = "Tab " + std::to_string(i);
    tab.repo_root = "/home/dev/repo" + std::to_string(i);
    tab.ai_provider = "claude";
    tab.active_app = "claude";
    tab.ai_session_id = "session-" + std::to_string(i);
    tarnel.tabs.push_back(tab);
  }
  state.tarnel_snapshot = tarnel;
  return state;
}

ha::EnrichmentCapabilities all_granted() {
  ha::EnrichmentCapabilities capabilities;
  for (auto kind : {hm::CapabilityKind::ChromiumDebug, hm::CapabilityKind::DockerSocket,
                    hm::CapabilityKind::PrivilegedHelper, hm::CapabilityKind::EndpointSecurity,
                    hm::CapabilityKind::Tarnel}) {
    capabilities[kind] = hm::CapabilitySnapshot{kind, hm::CapabilityState::Granted, {}, "", 0};
  }
  return capabilities;
}

const std::vector<hm::EntitySnapshot>& source() {
  static const auto entities = make_entities();
  return entities;
}

// Both benchmarks copy the list every iteration and time one step by hand, so the copy's
// allocator traffic is the same on both sides and the pass is measured alone.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DeepCopy(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto entities = source();
    benchmark::DoNotOptimize(entities.data());
    benchmark::ClobberMemory();
    state.SetIterationTime(seconds_since(start));
  }
}
BENCHMARK(BM_DeepCopy)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_EnrichmentPass(benchmark::State& state) {
  const ha::AdapterManager manager(full_state());
  const auto capabilities = all_granted();
  {
    // The first tick fills the signing and version caches; later ticks read them.
    auto warm = source();
    manager.enrich_entities(warm, capabilities);
  }
  std::size_t components = 0;
  for (auto _ : state) {
    auto entities = source();
    const auto start = std::chrono::steady_clock::now();
    manager.enrich_entities(entities, capabilities);
    benchmark::DoNotOptimize(entities.data());
    benchmark::ClobberMemory();
    state.SetIterationTime(seconds_since(start));
    components = 0;
    for (const auto& e : entities) components += e.components.size();
  }
  state.counters["components"] = static_cast<double>(components);
}
BENCHMARK(BM_EnrichmentPass)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  // Warm the allocator and the source list, so neither benchmark pays first-touch faults.
  for (int i = 0; i < 20; ++i) {
    auto entities = source();
    benchmark::DoNotOptimize(entities.data());
  }
  halvern_bench::TimingReporter reporter([](const halvern_bench::Seconds& seconds) {
    const double copy = halvern_bench::seconds_of(seconds, "BM_DeepCopy");
    const double pass = halvern_bench::seconds_of(seconds, "BM_EnrichmentPass");
    if (copy <= 0 || pass <= 0) return;
    std::printf("deep copy of %u entities: %.1f us\n", kEntities, copy * 1e6);
    std::printf("enrichment pass alone:    %.1f us\n", pass * 1e6);
    std::printf("pass / deep copy:         %.2f\n", pass / copy);
  });
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
