// One History::update in steady state on a busy machine: 500 entities (ordered by
// friction, a few AI agents among them) with 2 000 processes in all, network peers,
// four CPU temperatures and a warm history (series full, every pair long present). The
// entity list is restored outside the timed part, since an update edits it in place.
//
//   history_update --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "halvern/history/history.h"

namespace {

using halvern_history::EntityProcesses;
using halvern_history::History;
using halvern_history::ProcessSample;
using halvern_model::ComponentKind;
using halvern_model::ComponentSnapshot;
using halvern_model::EntityKind;
using halvern_model::EntitySnapshot;
using halvern_model::HostSnapshot;
using halvern_model::NetworkConnection;

constexpr int kEntities = 500;
constexpr int kProcessesPerEntity = 4;
constexpr std::uint64_t kStart = 1'700'000'000'000;

// One update's input. entities[i] and processes[i] belong to the same entity: both are appended in
// the same pass of busy_machine and carry the same entity id.
struct Machine {
  HostSnapshot host;
  std::vector<EntitySnapshot> entities;
  std::vector<EntityProcesses> processes;
};

// Every value comes from the loop indexes, with no clock or random source, so each run measures
// the same machine.
Machine busy_machine() {
  Machine m;
  m.host.cpu_percent = 240;
  m.host.memory_total_bytes = 32ull << 30;
  m.host.memory_used_bytes = 20ull << 30;
  for (int i = 0; i < 4; ++i) {
    m.host.cpu_temperatures.push_back({"Package id 0 core " + std::to_string(i), 60.0f + i});
  }
  // Runs on across entities, so the 500 * 4 processes get the distinct pids 1000 to 2999.
  std::uint32_t pid = 1000;
  for (int e = 0; e < kEntities; ++e) {
    EntitySnapshot entity;
    // True for e = 0, 50, ... 450, which makes ten agents.
    const bool agent = e % 50 == 0;
    entity.entity_kind = agent ? EntityKind::AiAgent : EntityKind::App;
    entity.entity_id =
        (agent ? "ai-agent:agent-" : "process-path:/usr/bin/app-") + std::to_string(e);
    entity.display_name = "App " + std::to_string(e);
    // Falls as e grows, as the friction score below does: entity 0 gets 50.0 percent and friction
    // 100.0, entity 499 gets 0.1 and 0.2. The list is therefore built in descending friction order
    // and needs no sort.
    entity.metrics.cpu_percent = static_cast<float>(kEntities - e) / 10.0f;
    entity.metrics.memory_resident_bytes = (200ull + e) << 20;
    entity.metrics.energy_nj_per_s = agent ? 2e9 : 0;
    entity.friction.total_score = static_cast<float>(kEntities - e) / 5.0f;
    EntityProcesses owned{entity.entity_id, {}};
    for (int p = 0; p < kProcessesPerEntity; ++p, ++pid) {
      ComponentSnapshot c;
      c.kind = ComponentKind::Process;
      c.title = "proc-" + std::to_string(pid);
      c.process_id = pid;
      // Puts each start 61 to 63 s before kStart, so every process is older than the first update.
      c.start_time_millis = kStart - 60'000 - pid;
      c.cpu_percent = static_cast<float>(p);
      entity.components.push_back(c);
      owned.processes.push_back(ProcessSample{pid, c.start_time_millis, c.title, std::nullopt,
                                              std::nullopt, c.cpu_percent});
    }
    for (int n = 0; n < 3; ++n) {
      // The modulo keeps the octet in range, so entities 200 apart, such as 0, 200 and 400, share
      // their remote endpoints.
      entity.network_connections.push_back(NetworkConnection{
          "TCP", "192.168.1.10:" + std::to_string(40000 + n),
          "10.1." + std::to_string(e % 200) + "." + std::to_string(n) + ":443", "established"});
    }
    m.entities.push_back(std::move(entity));
    m.processes.push_back(std::move(owned));
  }
  return m;
}

void BM_HistoryUpdate(benchmark::State& state) {
  const Machine machine = busy_machine();
  History history;
  // Carries on from the warm-up into the timed loop, so the history sees time advance by an even 2
  // s per update.
  std::uint64_t now = kStart;
  std::vector<EntitySnapshot> entities;
  // Warm: full series, long-present pairs, grouping suggestions in force.
  for (int i = 0; i < 40; ++i) {
    entities = machine.entities;
    history.update(now += 2000, machine.host, entities, machine.processes);
  }
  for (auto _ : state) {
    state.PauseTiming();
    entities = machine.entities;
    state.ResumeTiming();
    // The result is destroyed at the end of the loop body, before the next pause, so freeing it
    // counts as part of the measured time.
    auto result = history.update(now += 2000, machine.host, entities, machine.processes);
    benchmark::DoNotOptimize(result);
  }
  state.counters["entities"] = kEntities;
  state.counters["processes"] = kEntities * kProcessesPerEntity;
}
BENCHMARK(BM_HistoryUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
