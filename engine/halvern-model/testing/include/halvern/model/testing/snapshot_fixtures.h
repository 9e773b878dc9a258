// Test helpers: whole system snapshots, from an empty one to a large generated one
// (hundreds of entities with components, contexts, provenance and full trends).
#pragma once

#include <cstdint>
#include <string>

#include "halvern/model/system_snapshot.h"
#include "halvern/model/testing/entity_fixtures.h"
#include "halvern/model/testing/host_fixtures.h"

namespace halvern_model::testing {

// Each pass adds one sample to every series, so all have the same length; with 0 samples they all
// stay empty.
inline HostTrend full_host_trend(std::size_t samples) {
  HostTrend t;
  for (std::size_t i = 0; i < samples; ++i) {
    const auto n = static_cast<std::uint32_t>(i);
    // The offsets shift the float series against each other, so two mixed-up series don't compare
    // equal: at sample 0 friction is 0.125 and CPU 0.375.
    t.machine_friction.push_back(fixture_float(n));
    t.cpu_percent.push_back(fixture_float(n + 1));
    t.memory_used_bytes.push_back(1'000'000ull * (n + 1));
    t.memory_pressure_score.push_back(fixture_float(n + 2));
    t.disk_activity_bps.push_back(4096ull * n);
    t.network_activity_bps.push_back(512ull * n);
    t.wakeups_per_second.push_back(fixture_float(n + 3));
    // Held at zero throughout; GPU memory and the top temperature below are constant as well,
    // which gives flat series beside the moving ones.
    t.compressed_memory_bytes.push_back(0);
    t.ai_agent_friction.push_back(fixture_float(n + 4));
    t.gpu_percent.push_back(fixture_float(n + 5));
    t.gpu_memory_bytes.push_back(1ull << 20);
    t.max_cpu_temperature.push_back(40.5f);
  }
  return t;
}

// A snapshot of `entities` entities with `components` components each, 8 capabilities,
// 10 timeline events, AI summaries and a forecast.
inline SystemSnapshot make_snapshot(std::uint32_t entities, std::uint32_t components) {
  // Only the entity list depends on the arguments. With 0 entities the host, trends, capabilities
  // and timeline are still filled in. The same arguments always give the same snapshot.
  SystemSnapshot s;
  s.sequence = 4242;
  s.captured_at_millis = 1'765'000'000'000ull;
  s.host = full_host_snapshot();
  s.host_trend = full_host_trend(30);
  for (std::uint32_t k = 0; k < 8; ++k) {
    // The loop index is used as the kind, so the eight entries have different kinds.
    s.capabilities.push_back(CapabilitySnapshot{static_cast<CapabilityKind>(k),
                                                CapabilityState::Granted, CapabilityHealth::Live,
                                                "detail " + std::to_string(k), 1000ull + k});
  }
  // The index is the seed, which makes the ids run from "entity:0" without duplicates.
  for (std::uint32_t i = 0; i < entities; ++i) s.entities.push_back(make_entity(i, components));
  for (std::uint32_t i = 0; i < 10; ++i) {
    TimelineEvent e;
    e.id = "evt-" + std::to_string(i);
    e.timestamp_millis = 1'765'000'000'000ull + i;
    e.category = static_cast<TimelineCategory>(i % 7);
    e.severity = static_cast<TimelineSeverity>(i % 3);
    // Odd events name an entity and even ones leave the field at its default. These ids start with
    // "process:", so they match none of the generated entities.
    if (i % 2) e.entity_id = "process:" + std::to_string(i);
    e.title = "title";
    e.detail = "detail \"quoted\"";
    s.timeline.push_back(e);
  }
  s.ai_repo_summaries.push_back(AiRepoSummary{"/home/u/repo", "~/repo", 3, 1234, 0.5f, {"claude"}});
  // Just three fields are set; the others keep their defaults, unlike the densely filled entities.
  TarnelSessionSummary tarnel;
  tarnel.id = "tab:1";
  tarnel.tab_id = "1";
  tarnel.title = "session";
  s.tarnel_sessions.push_back(tarnel);
  ThermalForecast forecast;
  forecast.minutes_to_throttle = 12.5f;
  forecast.trend_celsius_per_min = 0.75f;
  forecast.state = ThermalState::Fair;
  forecast.top_contributor_entity_id = "process:/usr/bin/cc";
  forecast.top_contributor_pid = 4321;
  forecast.top_contributor_label = "cc";
  s.thermal_forecast = forecast;
  return s;
}

}  // namespace halvern_model::testing
