// halvern/telemetry/metrics.h
//
// The metrics document of one snapshot: the resource ("service.name" halvern,
// "service.version" 0.1.0), the scope ("halvern.telemetry" 0.1.0), 30 host metrics and
// six per entity in list order, every point stamped with the capture time.
//
//   auto document = ResourceMetricsEnvelope{build_resource_metrics(snapshot, lag)};
//   metric_count(document);  // 30 + 6 * snapshot.entities.size()
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/model/runtime.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/telemetry/document.h"

namespace halvern_telemetry {

inline constexpr std::size_t kHostMetricCount = 30;
inline constexpr std::size_t kMetricsPerEntity = 6;

// The one-element list of ResourceMetrics for the snapshot and the engine's lag figures.
[[nodiscard]] std::vector<ResourceMetrics> build_resource_metrics(
    const halvern_model::SystemSnapshot& snapshot, const halvern_model::RuntimeLagMetrics& lag);

// One gauge metric with one data point.
[[nodiscard]] Metric host_double_metric(std::string_view name, std::string_view unit,
                                        std::string_view time_text, std::vector<KeyValue> attributes,
                                        double value);
[[nodiscard]] Metric host_int_metric(std::string_view name, std::string_view unit,
                                     std::string_view time_text, std::vector<KeyValue> attributes,
                                     std::int64_t value);

// captured_at_millis in nanoseconds, held at the largest u64, as decimal digits.
[[nodiscard]] std::string time_unix_nano_text(std::uint64_t captured_at_millis);

// An unsigned figure as a signed 64-bit point value: above the i64 maximum it is held
// there, so a saturated sum never turns negative.
[[nodiscard]] constexpr std::int64_t held_int(std::uint64_t value) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(value > max ? max : value);
}

// The host's friction score, 0 to 100, in single precision: CPU (50), memory use (35),
// swap (15), compressed memory (12), network (10, full at 8 MiB/s) and wakeups (8, full
// at 500/s).
[[nodiscard]] float machine_friction(const halvern_model::HostSnapshot& host);

// The entity kind's JSON name; "unknown" for a value outside the kinds.
[[nodiscard]] std::string_view entity_kind_text(halvern_model::EntityKind kind);

}  // namespace halvern_telemetry
