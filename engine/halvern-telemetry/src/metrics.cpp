#include "halvern/telemetry/metrics.h"

#include <cmath>
#include <utility>

#include "halvern/model/record.h"
#include "halvern/platform/saturating.h"

namespace halvern_telemetry {
namespace {

using halvern_platform::saturating_add;

KeyValue text_attribute(std::string_view key, std::string_view value) {
  return KeyValue{std::string(key), AnyValue{.string_value = std::string(value)}};
}

Metric one_point_metric(std::string_view name, std::string_view unit, std::string_view time_text,
                        std::vector<KeyValue> attributes, std::variant<double, std::int64_t> value) {
  Metric m;
  m.name = name;
  m.unit = unit;
  m.gauge.data_points.push_back(
      NumberDataPoint{std::move(attributes), std::string(time_text), value});
  return m;
}

}  // namespace

Metric host_double_metric(std::string_view name, std::string_view unit, std::string_view time_text,
                          std::vector<KeyValue> attributes, double value) {
  return one_point_metric(name, unit, time_text, std::move(attributes), value);
}

Metric host_int_metric(std::string_view name, std::string_view unit, std::string_view time_text,
                       std::vector<KeyValue> attributes, std::int64_t value) {
  return one_point_metric(name, unit, time_text, std::move(attributes), value);
}

std::string time_unix_nano_text(std::uint64_t captured_at_millis) {
  return std::to_string(halvern_platform::saturating_mul(captured_at_millis, 1'000'000));
}

float machine_friction(const halvern_model::HostSnapshot& host) {
  // fmin takes the number over a NaN: an unreadable figure counts at its cap rather than
  // turning the whole score into NaN.
  const float total = static_cast<float>(host.memory_total_bytes);
  const float cpu = std::fmin(host.cpu_percent, 100.0f) * 0.5f;
  const float memory =
      host.memory_total_bytes == 0
          ? 0.0f
          : std::fmin(static_cast<float>(host.memory_used_bytes) / total, 1.0f) * 35.0f;
  const float swap =
      host.swap_used_bytes == 0
          ? 0.0f
          : std::fmin(static_cast<float>(host.swap_used_bytes) / 1073741824.0f, 8.0f) * 0.125f * 15.0f;
  const float compressed =
      host.memory_total_bytes == 0
          ? 0.0f
          : std::fmin(static_cast<float>(host.compressed_memory_bytes) / total, 1.0f) * 12.0f;
  const float network =
      std::fmin(static_cast<float>(saturating_add(host.network_receive_bps, host.network_send_bps)) /
                    8388608.0f,
                1.0f) *
      10.0f;
  const float wakeups = std::fmin(host.wakeups_per_second / 500.0f, 1.0f) * 8.0f;
  return std::fmin(cpu + memory + swap + compressed + network + wakeups, 100.0f);
}

std::string_view entity_kind_text(halvern_model::EntityKind kind) {
  const std::string_view name = halvern_model::json_name(kind);
  return name.empty() ? std::string_view("unknown") : name;
}

std::vector<ResourceMetrics> build_resource_metrics(const halvern_model::SystemSnapshot& snapshot,
                                                    const halvern_model::RuntimeLagMetrics& lag) {
  const std::string time = time_unix_nano_text(snapshot.captured_at_millis);
  const auto& host = snapshot.host;

  ScopeMetrics scope;
  scope.scope = InstrumentationScope{"halvern.telemetry", "0.1.0"};
  auto& metrics = scope.metrics;
  metrics.reserve(kHostMetricCount + kMetricsPerEntity * snapshot.entities.size());

  const auto dbl = [&](std::string_view name, std::string_view unit, double value,
                       std::vector<KeyValue> attributes = {}) {
    metrics.push_back(host_double_metric(name, unit, time, std::move(attributes), value));
  };
  const auto integer = [&](std::string_view name, std::string_view unit, std::int64_t value,
                           std::vector<KeyValue> attributes = {}) {
    metrics.push_back(host_int_metric(name, unit, time, std::move(attributes), value));
  };

  dbl("halvern.host.cpu_percent", "percent", host.cpu_percent);
  integer("halvern.host.memory_used_bytes", "By", held_int(host.memory_used_bytes));
  dbl("halvern.host.machine_friction", "score", machine_friction(host));
  integer("halvern.host.thermal_state", "state", halvern_model::enum_index(host.thermal_state),
          {text_attribute("state", halvern_model::display_text(host.thermal_state))});
  dbl("halvern.host.gpu_percent", "percent", host.gpu_percent);
  dbl("halvern.host.ane_percent", "percent", host.ane_percent);
  dbl("halvern.host.ai_agent_friction", "score", host.ai_agent_friction,
      {KeyValue{"count", AnyValue{.int_value = std::int64_t{host.ai_agent_count}}}});
  dbl("halvern.host.engine_tick_millis", "ms", lag.engine_tick_millis);
  dbl("halvern.host.collect_millis", "ms", lag.collect_millis);
  dbl("halvern.host.identity_millis", "ms", lag.identity_millis);
  dbl("halvern.host.attribution_millis", "ms", lag.attribution_millis);
  dbl("halvern.host.friction_millis", "ms", lag.friction_millis);
  dbl("halvern.host.enrich_millis", "ms", lag.enrich_millis);
  dbl("halvern.host.history_millis", "ms", lag.history_millis);
  dbl("halvern.host.persist_millis", "ms", lag.persist_millis);
  dbl("halvern.host.gpu_sample_millis", "ms", lag.gpu_sample_millis);
  dbl("halvern.host.target_tick_millis", "ms", lag.target_tick_millis);
  integer("halvern.host.history_queue_depth", "count", lag.history_queue_depth);
  integer("halvern.host.diagnostics_queue_depth", "count", lag.diagnostics_queue_depth);
  dbl("halvern.host.bridge_fetch_millis", "ms", lag.bridge_fetch_millis);
  dbl("halvern.host.ui_refresh_millis", "ms", lag.ui_refresh_millis);
  dbl("halvern.host.snapshot_to_ui_millis", "ms", lag.snapshot_to_ui_millis);
  dbl("halvern.host.snapshot_to_render_millis", "ms", lag.snapshot_to_render_millis);
  dbl("halvern.host.render_commit_millis", "ms", lag.render_commit_millis);
  dbl("halvern.host.display_frame_interval_millis", "ms", lag.display_frame_interval_millis);
  dbl("halvern.host.display_refresh_hz", "Hz", lag.display_refresh_hz);
  integer("halvern.host.display_dropped_frames", "1", held_int(lag.display_dropped_frames));
  dbl("halvern.host.input_avg_latency_millis", "ms", lag.input_avg_latency_millis);
  dbl("halvern.host.input_max_latency_millis", "ms", lag.input_max_latency_millis);
  integer("halvern.host.input_sample_count", "1", lag.input_sample_count);

  for (const auto& entity : snapshot.entities) {
    std::vector<KeyValue> attributes{
        text_attribute("entity.id", entity.entity_id),
        text_attribute("entity.name", entity.display_name),
        text_attribute("entity.kind", entity_kind_text(entity.entity_kind)),
    };
    const auto& m = entity.metrics;
    dbl("halvern.entity.friction", "score", entity.friction.total_score, attributes);
    dbl("halvern.entity.cpu_percent", "percent", m.cpu_percent, attributes);
    integer("halvern.entity.memory_bytes", "By", held_int(m.memory_resident_bytes), attributes);
    dbl("halvern.entity.energy_impact", "score", entity.friction.energy_impact_score, attributes);
    integer("halvern.entity.network_bps", "By/s",
            held_int(saturating_add(m.network_receive_bps, m.network_send_bps)), attributes);
    dbl("halvern.entity.wakeups_per_second", "wakeups/s", m.wakeups_per_second,
        std::move(attributes));
  }

  ResourceMetrics resource;
  resource.resource.attributes = {text_attribute("service.name", "halvern"),
                                  text_attribute("service.version", "0.1.0")};
  resource.scope_metrics.push_back(std::move(scope));
  std::vector<ResourceMetrics> out;
  out.push_back(std::move(resource));
  return out;
}

}  // namespace halvern_telemetry
