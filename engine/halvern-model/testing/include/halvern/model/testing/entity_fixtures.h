// Fixtures for the entity-side records: fully populated entities (every optional field
// of every record present at least once, every list non-empty; floats are small binary
// fractions, exact in every form). Free of any test framework, so benchmarks use them.
#pragma once

#include <cstdint>
#include <string>

#include "halvern/model/entity_snapshot.h"

namespace halvern_model::testing {

// n-th value of a small cycle of binary fractions: 0.25, 0.5, ..., scaled.
inline float fixture_float(std::uint32_t n, float scale = 1.0f) {
  // Repeats after 97 values. The added 0.125 keeps the result above zero for n = 0; n = 5 with
  // scale 2 gives 5 * 0.25 * 2 + 0.125 = 2.625. Scales should stay powers of two, or the results
  // may no longer be exact.
  return static_cast<float>(n % 97) * 0.25f * scale + 0.125f;
}

// The two remainders run independently: seed 12 gives kind 1 and confidence 0. As 11 and 3 share
// no factor, 33 consecutive seeds go through each pairing once.
inline ProvenanceSnapshot make_provenance(std::uint32_t seed) {
  return {static_cast<ProvenanceKind>(seed % 11), "Application bundle " + std::to_string(seed),
          "bundle executable path", static_cast<AttributionConfidence>(seed % 3)};
}

inline AdapterContextSnapshot make_context(std::uint32_t seed) {
  const std::string n = std::to_string(seed);
  AdapterContextSnapshot c;
  c.kind = static_cast<AdapterContextKind>(seed % 7);
  c.status = "running";
  // The quotes inside the query make the JSON writer escape them.
  c.url = "https://example.test/page/" + n + "?q=\"x\"";
  c.workspace_path = "/home/dev/work/" + n;
  c.repo_root = "/home/dev/work";
  c.image_name = "postgres:16";
  c.session_id = "session-" + n;
  c.app_version = "1.2." + n;
  c.build_sha = "0123abcd";
  c.build_timestamp = "2026-01-02T03:04:05Z";
  c.build_channel = "stable";
  c.network_receive_bps = 1000 + seed;
  c.network_send_bps = 2000 + seed;
  c.disk_read_bps = 3000 + seed;
  c.disk_write_bps = 4000 + seed;
  // 2^33 doesn't fit in 32 bits, so a size narrowed on the way would show up as a changed value.
  c.memory_limit_bytes = 1ull << 33;
  c.js_heap_total_bytes = 50'000'000 + seed;
  c.dom_nodes = 1500;
  c.documents = 3;
  c.frames = 2;
  c.process_count = 4;
  c.connection_count = 0;  // present and zero, distinct from none
  c.ports = {"0.0.0.0:5432->5432/tcp", "[::]:8080"};
  return c;
}

inline ComponentSnapshot make_component(std::uint32_t seed, std::uint32_t slot) {
  // Gives each component its own number across entities, as long as slot stays below 8: seed 2,
  // slot 1 gives 17, hence "worker-17" and process id 1017. Slot 8 of seed 0 would repeat slot 0
  // of seed 1.
  const std::uint32_t s = seed * 8 + slot;
  const std::string n = std::to_string(s);
  ComponentSnapshot c;
  c.kind = static_cast<ComponentKind>(slot % 3);
  c.title = "worker-" + n;
  // Mixes escaped quotes with a two-byte UTF-8 character, so both escaping and byte-counted string
  // lengths are exercised.
  c.detail = "/usr/bin/worker --id " + n + " --name \"caf\xc3\xa9\"";
  c.adapter_context = make_context(s);
  c.provenance = make_provenance(s);
  c.process_id = 1000 + s;
  c.start_time_millis = 1'760'000'000'000ull + s;
  c.executable_path = "/usr/bin/worker";
  // The tab is a control character, which JSON text can't hold unescaped.
  c.command_line = "/usr/bin/worker\t--id " + n;
  c.parent_summary = "systemd (1)";
  c.launched_by = "shell session (" + std::to_string(900 + s) + ")";
  c.cpu_percent = fixture_float(s, 2.0f);
  c.memory_bytes = 100'000'000ull + s;
  c.memory_physical_footprint_bytes = 90'000'000ull + s;
  c.cwd = "/home/dev";
  c.user = "dev";
  c.thread_count = 8 + slot;
  return c;
}

// A fully populated entity; seed picks the identity and varies every figure.
inline EntitySnapshot make_entity(std::uint32_t seed, std::uint32_t component_count = 3) {
  const std::string n = std::to_string(seed);
  EntitySnapshot e;
  e.entity_id = "entity:" + n;
  e.display_name = "App " + n;
  e.primary_provenance = make_provenance(seed);
  e.launcher_summary = "launched by login shell (pid " + std::to_string(500 + seed) + ")";
  e.attribution_notes = {"2 members attributed by parent fallback", "no executable path"};
  e.bundle_id = "org.example.app" + n;
  e.executable_path = "/opt/app" + n + "/bin/app";
  e.oldest_process_start_millis = 1'760'000'000'000ull + seed;
  // 500,000 ms after the oldest start for the same seed, so the two stay in order.
  e.newest_process_start_millis = 1'760'000'500'000ull + seed;
  e.entity_kind = static_cast<EntityKind>(seed % 7);

  // The figures set here are read again below by the friction scores, the contributors and the
  // trends, so this block has to come first.
  AggregateMetrics& m = e.metrics;
  m.cpu_percent = fixture_float(seed, 4.0f);
  m.memory_resident_bytes = 400'000'000ull + seed;
  m.memory_physical_footprint_bytes = 350'000'000ull + seed;
  m.disk_read_bps = 10'000ull + seed;
  m.disk_write_bps = 20'000ull + seed;
  m.network_receive_bps = 30'000ull + seed;
  m.network_send_bps = 40'000ull + seed;
  m.wakeups_per_second = fixture_float(seed + 1, 8.0f);
  m.energy_nj_per_s = 1.5e9 + seed;
  m.estimated_gpu_percent = fixture_float(seed + 2);
  // Follows the argument, so the count agrees with the number of components pushed further down.
  m.process_count = component_count;
  m.thread_count = 24 + seed % 10;
  m.is_foreground = seed % 2 == 0;

  FrictionBreakdown& f = e.friction;
  f.cpu_score = fixture_float(seed + 3);
  f.memory_score = fixture_float(seed + 4);
  f.disk_score = fixture_float(seed + 5);
  f.network_score = fixture_float(seed + 6);
  f.wakeups_score = fixture_float(seed + 7);
  f.pressure_score = fixture_float(seed + 8);
  // Depends on the foreground flag set above: even seeds get the bonus, odd seeds get none.
  f.foreground_bonus = m.is_foreground ? 10.0f : 0.0f;
  // The total is the sum of the seven parts, so a change to one must come before this line. For
  // seed 0 the six scores add up to 9, and the bonus makes it 19. The energy impact score is set
  // afterwards and isn't part of it.
  f.total_score = f.cpu_score + f.memory_score + f.disk_score + f.network_score + f.wakeups_score +
                  f.pressure_score + f.foreground_bonus;
  f.energy_impact_score = fixture_float(seed + 9);
  f.reasons = {"foreground app", "high memory footprint", "disk writes", "frequent wakeups"};
  // The contributors repeat scores from above instead of inventing new ones. The second has an
  // empty detail, so an empty string inside a list of records is covered too.
  f.contributors = {{"memory", "Memory footprint", f.memory_score, "12% of host memory"},
                    {"cpu", "CPU", f.cpu_score, ""}};

  // With a component_count of 0 the list stays empty, and the entity is then no longer fully
  // populated.
  for (std::uint32_t i = 0; i < component_count; ++i)
    e.components.push_back(make_component(seed, i));

  // The series differ in length on purpose of coverage: three samples here, two or one below. Most
  // end on the current figure, so the trend agrees with the metrics; network activity ends on 0
  // instead.
  e.trend.friction = {fixture_float(seed), fixture_float(seed + 1), f.total_score};
  e.trend.cpu_percent = {fixture_float(seed + 2), m.cpu_percent};
  e.trend.memory_resident_bytes = {m.memory_resident_bytes - 1, m.memory_resident_bytes};
  e.trend.disk_activity_bps = {m.disk_read_bps + m.disk_write_bps};
  e.trend.network_activity_bps = {m.network_receive_bps + m.network_send_bps, 0};
  e.trend.wakeups_per_second = {m.wakeups_per_second};

  e.badges = {"user-app", "user-launch", "helper-group"};
  // The dash takes three bytes in UTF-8. The space after it also ends the hex escape, which would
  // otherwise take in the E of "Editor" as another digit.
  e.active_window_title = "main.cpp \xe2\x80\x94 Editor " + n;
  e.recent_change_summary = "Memory pressure rose while this stayed a top resident.";
  e.anomaly_detected = seed % 3 == 0;
  e.thermal_contribution = "Likely contributing to the serious thermal state.";
  // Names the entity made from the next seed, which is in a snapshot only if that one was
  // generated as well.
  e.grouping_suggestion = "Often runs with entity:" + std::to_string(seed + 1);
  e.agent_cost = AgentCostSummary{1000ull + seed, 250ull + seed, fixture_float(seed, 0.5f),
                                  3 + seed % 5, 7'200'000'000'000ull + seed};
  e.session_markers = {{1'760'000'100'000ull + seed, SessionMarkerKind::RunStart, "run 1"},
                       {1'760'000'200'000ull + seed, SessionMarkerKind::RunEnd, "run 1 done"}};
  // The first entry has its three optional fields filled and the second has none, so one list
  // covers both the present and the absent form.
  e.recommendations = {
      {"Reduce active compute", "CPU at 180% for 5 minutes.", RecommendationSeverity::Urgent,
       "lower-priority", 1000 + seed, "worker-" + n},
      {"Review memory", "Uses 12% of host memory.", RecommendationSeverity::Info, std::nullopt,
       std::nullopt, std::nullopt}};
  // The second connection has no remote end, which covers the absent case beside a filled one.
  e.network_connections = {{"TCP", "127.0.0.1:5432", "127.0.0.1:51234", "established"},
                           {"UDP", "0.0.0.0:5353", std::nullopt, "listen"}};
  e.signing_classification = "developer_id";
  e.is_adhoc = seed % 5 == 0;
  // The first value is one hex digit repeated 64 times, the length of a SHA-256 in hex: seed 10
  // gives 64 times "a". Of the five counts the last is the sum of the others: 0 + 1 + 60 + 10 =
  // 71.
  e.binary_reputation = BinaryReputation{std::string(64, "0123456789abcdef"[seed % 16]),
                                         0,
                                         1,
                                         60,
                                         10,
                                         71,
                                         ReputationVerdict::Suspicious,
                                         "https://www.virustotal.com/gui/file/x",
                                         1'760'000'300'000ull + seed};
  e.app_version = "4.2." + n;
  return e;
}

}  // namespace halvern_model::testing
