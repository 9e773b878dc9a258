#include "halvern/model/runtime.h"

namespace halvern_model {

void RuntimeLagMetrics::apply_tick(const RuntimeLagMetrics& t, std::uint64_t now_millis) {
  updated_at_millis = now_millis;
  engine_tick_millis = t.engine_tick_millis;
  collect_millis = t.collect_millis;
  identity_millis = t.identity_millis;
  attribution_millis = t.attribution_millis;
  friction_millis = t.friction_millis;
  enrich_millis = t.enrich_millis;
  history_millis = t.history_millis;
  persist_millis = t.persist_millis;
  gpu_sample_millis = t.gpu_sample_millis;
  target_tick_millis = t.target_tick_millis;
  history_queue_depth = t.history_queue_depth;
  diagnostics_queue_depth = t.diagnostics_queue_depth;
  mcp_helper_count = t.mcp_helper_count;
  stale_mcp_helper_count = t.stale_mcp_helper_count;
  oldest_mcp_helper_age_millis = t.oldest_mcp_helper_age_millis;
  self_cpu_percent = t.self_cpu_percent;
  self_memory_bytes = t.self_memory_bytes;
  self_memory_physical_footprint_bytes = t.self_memory_physical_footprint_bytes;
  self_wakeups_per_second = t.self_wakeups_per_second;
  self_energy_nj_per_s = t.self_energy_nj_per_s;
}

void RuntimeLagMetrics::apply_mcp(const RuntimeLagMetrics& m) {
  mcp_total_connections = m.mcp_total_connections;
  mcp_active_client_count = m.mcp_active_client_count;
  mcp_total_requests = m.mcp_total_requests;
  mcp_requests_per_second = m.mcp_requests_per_second;
  mcp_observed_at_millis = m.mcp_observed_at_millis;
}

void RuntimeLagMetrics::apply_interface(const RuntimeLagMetrics& u, std::uint64_t now_millis) {
  updated_at_millis = now_millis;
  bridge_fetch_millis = u.bridge_fetch_millis;
  ui_refresh_millis = u.ui_refresh_millis;
  snapshot_to_ui_millis = u.snapshot_to_ui_millis;
  snapshot_to_render_millis = u.snapshot_to_render_millis;
  render_commit_millis = u.render_commit_millis;
  display_frame_interval_millis = u.display_frame_interval_millis;
  display_refresh_hz = u.display_refresh_hz;
  display_dropped_frames = u.display_dropped_frames;
  input_avg_latency_millis = u.input_avg_latency_millis;
  input_max_latency_millis = u.input_max_latency_millis;
  input_sample_count = u.input_sample_count;
}

}  // namespace halvern_model
