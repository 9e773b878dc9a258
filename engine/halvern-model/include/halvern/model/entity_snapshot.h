// halvern/model/entity_snapshot.h
//
// One monitored entity in one snapshot (an application with its helpers, a browser, a
// daemon, a terminal session, a service or an AI agent), with its summed metrics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/model/components.h"
#include "halvern/model/entity_annotations.h"
#include "halvern/model/friction.h"
#include "halvern/model/provenance.h"
#include "halvern/model/record.h"

namespace halvern_model {

// The JSON name is also the entity kind label of the metrics export.
enum class EntityKind : std::uint32_t {
  // Enumerators number by position from App = 0 to Unknown = 6, so a kind inserted before the end
  // renumbers those after it. Unlike CoreKind or BatteryCondition, the zero value here is App, not
  // Unknown.
  App,
  Browser,
  Daemon,
  TerminalSession,
  Service,
  AiAgent,
  Unknown,
};
// The strings are stored and exported, so renaming one breaks both the reading of older rows and
// existing metric labels; an enumerator can be renamed freely as long as its string stays.
HALVERN_ENUM(EntityKind,
             HALVERN_VARIANT(App, "app"),
             HALVERN_VARIANT(Browser, "browser"),
             HALVERN_VARIANT(Daemon, "daemon"),
             HALVERN_VARIANT(TerminalSession, "terminal-session"),
             HALVERN_VARIANT(Service, "service"),
             HALVERN_VARIANT(AiAgent, "ai-agent"),
             HALVERN_VARIANT(Unknown, "unknown"));

// Summed resource figures of an entity. Fixed size: 77 bytes in the binary form.
struct AggregateMetrics {
  float cpu_percent = 0;
  // Footprint is defaulted on reading and resident is required, so a row without a footprint has 0
  // there and entity_effective_memory_bytes, which takes the larger, yields resident: 300 MB and 0
  // give 300 MB.
  std::uint64_t memory_resident_bytes = 0;
  std::uint64_t memory_physical_footprint_bytes = 0;
  std::uint64_t disk_read_bps = 0;
  std::uint64_t disk_write_bps = 0;
  std::uint64_t network_receive_bps = 0;
  std::uint64_t network_send_bps = 0;
  float wakeups_per_second = 0;
  // One watt is 1,000,000,000 here. A float stops holding every whole number above 16,777,216,
  // about 17 milliwatts, which is why the width matters when member figures are summed.
  double energy_nj_per_s = 0;       // nanowatts; 0 when the kernel reports no energy
  float estimated_gpu_percent = 0;  // heuristic, AI agents only
  std::uint32_t process_count = 0;
  std::uint32_t thread_count = 0;
  bool is_foreground = false;
  // Compares floats with ==, so metrics holding a NaN are unequal even to their own copy. Use
  // compare_nan_low from helpers.h when ranking by a float figure.
  friend bool operator==(const AggregateMetrics&, const AggregateMetrics&) = default;
};
// The binary size is the sum of the field widths: six 8-byte counters, one double, three floats,
// two 4-byte counts and one byte for the flag, 48 + 8 + 12 + 8 + 1 = 77. The struct in memory is
// larger because of padding, so sizeof must not stand in for it. is_foreground is required and
// comes last, so the defaults before it serve objects with missing keys, not arrays cut short.
HALVERN_RECORD(AggregateMetrics,
               required("cpu_percent", &Self::cpu_percent),
               required("memory_resident_bytes", &Self::memory_resident_bytes),
               defaulted("memory_physical_footprint_bytes",
                         &Self::memory_physical_footprint_bytes),
               required("disk_read_bps", &Self::disk_read_bps),
               required("disk_write_bps", &Self::disk_write_bps),
               required("network_receive_bps", &Self::network_receive_bps),
               required("network_send_bps", &Self::network_send_bps),
               defaulted("wakeups_per_second", &Self::wakeups_per_second),
               defaulted("energy_nj_per_s", &Self::energy_nj_per_s),
               defaulted("estimated_gpu_percent", &Self::estimated_gpu_percent),
               required("process_count", &Self::process_count),
               defaulted("thread_count", &Self::thread_count),
               required("is_foreground", &Self::is_foreground));

// Keep the fields in the same order as the record list below, which also fixes the positions of
// the array form.
struct EntitySnapshot {
  std::string entity_id;  // stable across snapshots; entities are keyed by it
  std::string display_name;
  std::optional<ProvenanceSnapshot> primary_provenance;
  std::optional<std::string> launcher_summary;
  std::vector<std::string> attribution_notes;
  std::optional<std::string> bundle_id;
  std::optional<std::string> executable_path;
  // Skip zeros when combining start times: the plain minimum of 0 and 5000 is 0, which would turn
  // a known start into an unknown one.
  std::uint64_t oldest_process_start_millis = 0;  // 0: no member start time known
  std::uint64_t newest_process_start_millis = 0;
  // A snapshot built without setting this claims to be an App, so set Unknown explicitly when the
  // kind could not be determined.
  EntityKind entity_kind = EntityKind::App;
  AggregateMetrics metrics;
  FrictionBreakdown friction;
  std::vector<ComponentSnapshot> components;
  // trend.friction carries the history of friction.total_score, while friction above holds the
  // current tick with its split by resource.
  MetricTrend trend;
  std::vector<std::string> badges;
  std::optional<std::string> active_window_title;  // only while frontmost
  std::optional<std::string> recent_change_summary;
  bool anomaly_detected = false;
  std::optional<std::string> thermal_contribution;
  std::optional<std::string> grouping_suggestion;
  std::optional<AgentCostSummary> agent_cost;
  std::vector<SessionMarker> session_markers;
  std::vector<Recommendation> recommendations;
  std::vector<NetworkConnection> network_connections;
  // An executable is "unknown" until it has been classified.
  std::string signing_classification = "unknown";
  // Belongs with signing_classification: classify_signature returns both as a pair, with true only
  // for "adhoc". Update them together, or the flag contradicts the text.
  bool is_adhoc = false;
  std::optional<BinaryReputation> binary_reputation;
  std::optional<std::string> app_version;
  friend bool operator==(const EntitySnapshot&, const EntitySnapshot&) = default;
};
// A short array must reach at least badges, the fifteenth entry, since that is the last required
// one. The "unknown" passed for signing_classification is what a row without the key reads as; it
// is separate from the member initialiser and must be kept equal to it by hand.
// Recommendation::severity shows the two can differ.
HALVERN_RECORD(EntitySnapshot,
               required("entity_id", &Self::entity_id),
               required("display_name", &Self::display_name),
               none_if_absent("primary_provenance", &Self::primary_provenance),
               defaulted("launcher_summary", &Self::launcher_summary),
               defaulted("attribution_notes", &Self::attribution_notes),
               none_if_absent("bundle_id", &Self::bundle_id),
               none_if_absent("executable_path", &Self::executable_path),
               required("oldest_process_start_millis", &Self::oldest_process_start_millis),
               required("newest_process_start_millis", &Self::newest_process_start_millis),
               required("entity_kind", &Self::entity_kind),
               required("metrics", &Self::metrics),
               required("friction", &Self::friction),
               required("components", &Self::components),
               required("trend", &Self::trend),
               required("badges", &Self::badges),
               none_if_absent("active_window_title", &Self::active_window_title),
               defaulted("recent_change_summary", &Self::recent_change_summary),
               defaulted("anomaly_detected", &Self::anomaly_detected),
               defaulted("thermal_contribution", &Self::thermal_contribution),
               defaulted("grouping_suggestion", &Self::grouping_suggestion),
               defaulted("agent_cost", &Self::agent_cost),
               defaulted("session_markers", &Self::session_markers),
               defaulted("recommendations", &Self::recommendations),
               defaulted("network_connections", &Self::network_connections),
               defaulted("signing_classification", &Self::signing_classification,
                         std::string("unknown")),
               defaulted("is_adhoc", &Self::is_adhoc),
               defaulted("binary_reputation", &Self::binary_reputation),
               defaulted("app_version", &Self::app_version));

}  // namespace halvern_model
