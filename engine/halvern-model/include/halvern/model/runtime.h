// halvern/model/runtime.h
//
// Records outside the snapshot: the engine's observation of its own timings and load
// (written only as a JSON value document), and the frontmost application as the
// desktop application reports it (no encoding).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "halvern/model/json_value.h"
#include "halvern/model/record.h"

namespace halvern_model {

// The parts of RuntimeLagMetrics that are replaced together, each by its own update.
enum class RuntimeLagGroup : std::uint32_t { Tick, Mcp, Interface };

// Per-tick stage timings, the engine's own process figures, the MCP server's load and
// the application's interface timings. Three groups, each replaced by its own update;
// a field's group is declared with the field below.
struct RuntimeLagMetrics {
  std::uint64_t updated_at_millis = 0;
  // Tick group.
  float engine_tick_millis = 0;
  float collect_millis = 0;
  float identity_millis = 0;
  float attribution_millis = 0;
  float friction_millis = 0;
  float enrich_millis = 0;
  float history_millis = 0;
  float persist_millis = 0;
  float gpu_sample_millis = 0;
  float target_tick_millis = 0;
  std::uint32_t history_queue_depth = 0;
  std::uint32_t diagnostics_queue_depth = 0;
  std::uint32_t mcp_helper_count = 0;
  std::uint32_t stale_mcp_helper_count = 0;
  std::uint64_t oldest_mcp_helper_age_millis = 0;
  float self_cpu_percent = 0;
  std::uint64_t self_memory_bytes = 0;
  std::uint64_t self_memory_physical_footprint_bytes = 0;
  float self_wakeups_per_second = 0;
  double self_energy_nj_per_s = 0;
  // MCP server group.
  std::uint64_t mcp_total_connections = 0;
  std::uint32_t mcp_active_client_count = 0;
  std::uint64_t mcp_total_requests = 0;
  float mcp_requests_per_second = 0;
  std::uint64_t mcp_observed_at_millis = 0;
  // Interface group.
  float bridge_fetch_millis = 0;
  float ui_refresh_millis = 0;
  float snapshot_to_ui_millis = 0;
  float snapshot_to_render_millis = 0;
  float render_commit_millis = 0;
  float display_frame_interval_millis = 0;
  float display_refresh_hz = 0;
  std::uint64_t display_dropped_frames = 0;
  float input_avg_latency_millis = 0;
  float input_max_latency_millis = 0;
  std::uint32_t input_sample_count = 0;

  friend bool operator==(const RuntimeLagMetrics&, const RuntimeLagMetrics&) = default;

  // End of a tick: the time and the tick group, from the tick's own figures.
  void apply_tick(const RuntimeLagMetrics& tick, std::uint64_t now_millis);
  // An observation of the MCP server: its group only.
  void apply_mcp(const RuntimeLagMetrics& mcp);
  // An interface report of the application: the time and the interface group.
  void apply_interface(const RuntimeLagMetrics& ui, std::uint64_t now_millis);
};
// clang-format off
HALVERN_RECORD(RuntimeLagMetrics,
               required("updated_at_millis", &Self::updated_at_millis),
               required("engine_tick_millis", &Self::engine_tick_millis).in_group(RuntimeLagGroup::Tick),
               required("collect_millis", &Self::collect_millis).in_group(RuntimeLagGroup::Tick),
               required("identity_millis", &Self::identity_millis).in_group(RuntimeLagGroup::Tick),
               required("attribution_millis", &Self::attribution_millis).in_group(RuntimeLagGroup::Tick),
               required("friction_millis", &Self::friction_millis).in_group(RuntimeLagGroup::Tick),
               required("enrich_millis", &Self::enrich_millis).in_group(RuntimeLagGroup::Tick),
               required("history_millis", &Self::history_millis).in_group(RuntimeLagGroup::Tick),
               required("persist_millis", &Self::persist_millis).in_group(RuntimeLagGroup::Tick),
               required("gpu_sample_millis", &Self::gpu_sample_millis).in_group(RuntimeLagGroup::Tick),
               required("target_tick_millis", &Self::target_tick_millis).in_group(RuntimeLagGroup::Tick),
               required("history_queue_depth", &Self::history_queue_depth).in_group(RuntimeLagGroup::Tick),
               required("diagnostics_queue_depth", &Self::diagnostics_queue_depth).in_group(RuntimeLagGroup::Tick),
               required("mcp_helper_count", &Self::mcp_helper_count).in_group(RuntimeLagGroup::Tick),
               required("stale_mcp_helper_count", &Self::stale_mcp_helper_count).in_group(RuntimeLagGroup::Tick),
               required("oldest_mcp_helper_age_millis", &Self::oldest_mcp_helper_age_millis).in_group(RuntimeLagGroup::Tick),
               required("self_cpu_percent", &Self::self_cpu_percent).in_group(RuntimeLagGroup::Tick),
               required("self_memory_bytes", &Self::self_memory_bytes).in_group(RuntimeLagGroup::Tick),
               required("self_memory_physical_footprint_bytes", &Self::self_memory_physical_footprint_bytes).in_group(RuntimeLagGroup::Tick),
               required("self_wakeups_per_second", &Self::self_wakeups_per_second).in_group(RuntimeLagGroup::Tick),
               required("self_energy_nj_per_s", &Self::self_energy_nj_per_s).in_group(RuntimeLagGroup::Tick),
               required("mcp_total_connections", &Self::mcp_total_connections).in_group(RuntimeLagGroup::Mcp),
               required("mcp_active_client_count", &Self::mcp_active_client_count).in_group(RuntimeLagGroup::Mcp),
               required("mcp_total_requests", &Self::mcp_total_requests).in_group(RuntimeLagGroup::Mcp),
               required("mcp_requests_per_second", &Self::mcp_requests_per_second).in_group(RuntimeLagGroup::Mcp),
               required("mcp_observed_at_millis", &Self::mcp_observed_at_millis).in_group(RuntimeLagGroup::Mcp),
               required("bridge_fetch_millis", &Self::bridge_fetch_millis).in_group(RuntimeLagGroup::Interface),
               required("ui_refresh_millis", &Self::ui_refresh_millis).in_group(RuntimeLagGroup::Interface),
               required("snapshot_to_ui_millis", &Self::snapshot_to_ui_millis).in_group(RuntimeLagGroup::Interface),
               required("snapshot_to_render_millis", &Self::snapshot_to_render_millis).in_group(RuntimeLagGroup::Interface),
               required("render_commit_millis", &Self::render_commit_millis).in_group(RuntimeLagGroup::Interface),
               required("display_frame_interval_millis", &Self::display_frame_interval_millis).in_group(RuntimeLagGroup::Interface),
               required("display_refresh_hz", &Self::display_refresh_hz).in_group(RuntimeLagGroup::Interface),
               required("display_dropped_frames", &Self::display_dropped_frames).in_group(RuntimeLagGroup::Interface),
               required("input_avg_latency_millis", &Self::input_avg_latency_millis).in_group(RuntimeLagGroup::Interface),
               required("input_max_latency_millis", &Self::input_max_latency_millis).in_group(RuntimeLagGroup::Interface),
               required("input_sample_count", &Self::input_sample_count).in_group(RuntimeLagGroup::Interface));
// clang-format on

// The frontmost application at one moment, as the desktop application observed it.
struct FrontmostAppState {
  std::string app_name;
  std::optional<std::string> bundle_id;
  std::optional<std::string> executable_path;
  std::optional<std::string> window_title;
  std::uint64_t captured_at_millis = 0;
  friend bool operator==(const FrontmostAppState&, const FrontmostAppState&) = default;
};
HALVERN_RECORD(FrontmostAppState,
               required("app_name", &Self::app_name),
               none_if_absent("bundle_id", &Self::bundle_id),
               none_if_absent("executable_path", &Self::executable_path),
               none_if_absent("window_title", &Self::window_title),
               required("captured_at_millis", &Self::captured_at_millis));

}  // namespace halvern_model
