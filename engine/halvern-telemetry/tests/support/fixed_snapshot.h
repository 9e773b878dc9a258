// A small fixed snapshot whose figures all have exact binary forms, so its document can
// be compared with a golden text, and helpers for the fixture folder.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "halvern/model/runtime.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_telemetry::testing {

// Only the three identity fields are filled. Every other figure keeps the default the model type
// gives it, so the caller sets what its test needs.
inline halvern_model::EntitySnapshot entity(std::string id, std::string name,
                                            halvern_model::EntityKind kind) {
  halvern_model::EntitySnapshot e;
  e.entity_id = std::move(id);
  e.display_name = std::move(name);
  e.entity_kind = kind;
  return e;
}

// The figures are all set here by hand, with no clock or sampling involved, so each call yields
// the same snapshot and a text comparison stays stable.
inline halvern_model::SystemSnapshot two_entity_snapshot() {
  using halvern_model::EntityKind;
  halvern_model::SystemSnapshot s;
  s.sequence = 77;
  s.captured_at_millis = 1'700'000'000'123;
  auto& h = s.host;
  h.cpu_percent = 12.5f;
  // The ull suffix matters: 8 << 30 is 8,589,934,592, which does not fit a 32-bit int.
  h.memory_used_bytes = 8ull << 30;
  h.memory_total_bytes = 16ull << 30;
  h.thermal_state = halvern_model::ThermalState::Serious;
  h.gpu_percent = 3.25f;
  h.ane_percent = 0.5f;
  h.ai_agent_friction = 4.75f;
  h.ai_agent_count = 2;

  // The quotation marks inside the name make the fixture cover escaping as well as plain text.
  auto firefox = entity("process-path:/usr/bin/firefox-esr", "Firefox \"ESR\"", EntityKind::Browser);
  firefox.friction.total_score = 41.5f;
  firefox.friction.energy_impact_score = 22.5f;
  firefox.metrics.cpu_percent = 35.25f;
  firefox.metrics.memory_resident_bytes = 1ull << 30;
  firefox.metrics.network_receive_bps = 1000;
  firefox.metrics.network_send_bps = 24;
  firefox.metrics.wakeups_per_second = 150.5f;
  // This entity sets no network or wakeup figures, so those stay at their defaults, unlike the
  // first one.
  auto claude = entity("ai-agent:claude", "claude", EntityKind::AiAgent);
  claude.friction.total_score = 9.0f;
  claude.friction.energy_impact_score = 3.0f;
  claude.metrics.cpu_percent = 1.5f;
  claude.metrics.memory_resident_bytes = 256ull << 20;
  // The order is part of the fixture, since a golden text lists entities in one fixed sequence.
  s.entities = {firefox, claude};
  return s;
}

// No two fields set here share a value, so a writer that swapped two of them would produce a
// different text.
inline halvern_model::RuntimeLagMetrics fixed_lag() {
  halvern_model::RuntimeLagMetrics l;
  l.engine_tick_millis = 20.5f;
  l.collect_millis = 7.25f;
  l.identity_millis = 1.5f;
  l.attribution_millis = 0.75f;
  l.friction_millis = 0.25f;
  l.enrich_millis = 2.0f;
  l.history_millis = 3.5f;
  l.persist_millis = 0.125f;
  l.gpu_sample_millis = 6.0f;
  l.target_tick_millis = 2000.0f;
  l.history_queue_depth = 3;
  l.diagnostics_queue_depth = 1;
  l.bridge_fetch_millis = 4.5f;
  l.ui_refresh_millis = 8.25f;
  l.snapshot_to_ui_millis = 12.0f;
  l.snapshot_to_render_millis = 16.5f;
  l.render_commit_millis = 1.25f;
  l.display_frame_interval_millis = 16.75f;
  l.display_refresh_hz = 60.0f;
  l.display_dropped_frames = 4;
  l.input_avg_latency_millis = 2.5f;
  l.input_max_latency_millis = 9.75f;
  l.input_sample_count = 120;
  // Figures the document does not carry.
  l.self_cpu_percent = 99.0f;
  l.mcp_total_requests = 5;
  return l;
}

// The fixture file's text without its final line feed.
inline std::string read_fixture(const std::string& name) {
  const char* root = std::getenv("HALVERN_FIXTURES");
  const std::string path = std::string(root ? root : "fixtures") + "/" + name;
  // Binary mode keeps the bytes as stored, with no line-ending translation before the comparison.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  std::string out = text.str();
  // Just one line feed goes: "a\n\n" becomes "a\n". The empty check comes first because back() on
  // an empty string is undefined.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace halvern_telemetry::testing
