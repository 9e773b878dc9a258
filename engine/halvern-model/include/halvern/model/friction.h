// halvern/model/friction.h
//
// Why an entity weighs on the machine (its friction score split by resource, with the
// factors behind it), what to do about it, and the short series the trend graphs draw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/model/record.h"

namespace halvern_model {

// One factor of an entity's friction score.
struct FrictionContributor {
  std::string key;    // stable: "cpu", "memory", "pressure", "disk", "network", ...
  std::string label;  // display name, e.g. "Memory footprint"
  float score = 0;    // friction points; contributors are ordered by it
  std::string detail;
  friend bool operator==(const FrictionContributor&, const FrictionContributor&) = default;
};
HALVERN_RECORD(FrictionContributor,
               required("key", &Self::key),
               required("label", &Self::label),
               required("score", &Self::score),
               defaulted("detail", &Self::detail));

// An entity's friction score in one tick, split by resource.
struct FrictionBreakdown {
  float total_score = 0;  // sum of the parts times the host factors; not capped
  float cpu_score = 0;
  float memory_score = 0;
  float disk_score = 0;
  float network_score = 0;
  float wakeups_score = 0;
  float pressure_score = 0;
  float foreground_bonus = 0;     // 10 for the frontmost application
  float energy_impact_score = 0;  // 0 to 100, not part of total_score
  std::vector<std::string> reasons;
  std::vector<FrictionContributor> contributors;  // at most five, highest score first
  friend bool operator==(const FrictionBreakdown&, const FrictionBreakdown&) = default;
};
HALVERN_RECORD(FrictionBreakdown,
               required("total_score", &Self::total_score),
               required("cpu_score", &Self::cpu_score),
               required("memory_score", &Self::memory_score),
               required("disk_score", &Self::disk_score),
               defaulted("network_score", &Self::network_score),
               defaulted("wakeups_score", &Self::wakeups_score),
               defaulted("pressure_score", &Self::pressure_score),
               required("foreground_bonus", &Self::foreground_bonus),
               defaulted("energy_impact_score", &Self::energy_impact_score),
               required("reasons", &Self::reasons),
               defaulted("contributors", &Self::contributors));

enum class RecommendationSeverity : std::uint32_t { Info, Suggested, Urgent };
HALVERN_ENUM(RecommendationSeverity,
             HALVERN_VARIANT(Info, "info"),
             HALVERN_VARIANT(Suggested, "suggested"),
             HALVERN_VARIANT(Urgent, "urgent"));

// One suggested action, optionally aimed at one process. The three optionals default
// to none in the array form too, so legacy rows with only title and detail read.
struct Recommendation {
  std::string title;
  std::string detail;
  RecommendationSeverity severity = RecommendationSeverity::Info;
  std::optional<std::string> suggested_action;  // process action key, e.g. "suspend"
  std::optional<std::uint32_t> target_pid;
  std::optional<std::string> target_label;
  friend bool operator==(const Recommendation&, const Recommendation&) = default;
};
HALVERN_RECORD(Recommendation,
               required("title", &Self::title),
               required("detail", &Self::detail),
               defaulted("severity", &Self::severity, RecommendationSeverity::Suggested),
               defaulted("suggested_action", &Self::suggested_action),
               defaulted("target_pid", &Self::target_pid),
               defaulted("target_label", &Self::target_label));

// Host-wide series, oldest first, at most 30 samples each; the lists need not be
// equally long (max_cpu_temperature only grows when a CPU temperature was read).
struct HostTrend {
  std::vector<float> machine_friction;
  std::vector<float> cpu_percent;
  std::vector<std::uint64_t> memory_used_bytes;
  std::vector<float> memory_pressure_score;
  std::vector<std::uint64_t> disk_activity_bps;
  std::vector<std::uint64_t> network_activity_bps;
  std::vector<float> wakeups_per_second;
  std::vector<std::uint64_t> compressed_memory_bytes;
  std::vector<float> ai_agent_friction;
  std::vector<float> gpu_percent;
  std::vector<std::uint64_t> gpu_memory_bytes;
  std::vector<float> max_cpu_temperature;
  friend bool operator==(const HostTrend&, const HostTrend&) = default;
};
HALVERN_RECORD(HostTrend,
               required("machine_friction", &Self::machine_friction),
               required("cpu_percent", &Self::cpu_percent),
               required("memory_used_bytes", &Self::memory_used_bytes),
               defaulted("memory_pressure_score", &Self::memory_pressure_score),
               required("disk_activity_bps", &Self::disk_activity_bps),
               defaulted("network_activity_bps", &Self::network_activity_bps),
               defaulted("wakeups_per_second", &Self::wakeups_per_second),
               defaulted("compressed_memory_bytes", &Self::compressed_memory_bytes),
               defaulted("ai_agent_friction", &Self::ai_agent_friction),
               defaulted("gpu_percent", &Self::gpu_percent),
               defaulted("gpu_memory_bytes", &Self::gpu_memory_bytes),
               defaulted("max_cpu_temperature", &Self::max_cpu_temperature));

// One entity's series, under the same window rule as HostTrend.
struct MetricTrend {
  std::vector<float> friction;  // the entity's total_score
  std::vector<float> cpu_percent;
  std::vector<std::uint64_t> memory_resident_bytes;
  std::vector<std::uint64_t> disk_activity_bps;
  std::vector<std::uint64_t> network_activity_bps;
  std::vector<float> wakeups_per_second;
  friend bool operator==(const MetricTrend&, const MetricTrend&) = default;
};
HALVERN_RECORD(MetricTrend,
               required("friction", &Self::friction),
               required("cpu_percent", &Self::cpu_percent),
               required("memory_resident_bytes", &Self::memory_resident_bytes),
               required("disk_activity_bps", &Self::disk_activity_bps),
               defaulted("network_activity_bps", &Self::network_activity_bps),
               defaulted("wakeups_per_second", &Self::wakeups_per_second));

// A warning and a critical level for one host metric, held by the in-memory history.
// Never encoded.
struct AlertThreshold {
  std::string metric;  // e.g. "cpu_temperature"
  float warning = 0;
  float critical = 0;
  bool alert_below = false;  // true: lower is worse, a value at or below a level reaches it
  friend bool operator==(const AlertThreshold&, const AlertThreshold&) = default;
};

}  // namespace halvern_model
