// halvern/mcp/reports/process_sampling_documents.h
//
// The process family's documents beside the inspection: a stack sample of one pid, the
// sampled profile and wakeup attribution of an entity, an entity's process tree, its
// memory-region breakdown, and the open files and sockets of a pid or the holders of a
// file or port. All have both writers except the holder lists, which only the engine's
// JSON methods write (direct writer, keys in declaration order).
//
//   EntityMemoryBreakdown memory;
//   memory.memory_metric_note = std::string(memory_metric_note(footprint.has_value()));
//   std::string text = report_json_text(memory);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/record.h"

namespace halvern_mcp {

// What a sampled stack is busy with.
inline constexpr std::string_view kStackIdle = "idle";  // no frames
inline constexpr std::string_view kStackIo = "io";      // receive, send, poll, socket frames
inline constexpr std::string_view kStackTimer = "timer";
inline constexpr std::string_view kStackRunloopTimer = "runloop-timer";
inline constexpr std::string_view kStackDisplayLink = "display-link";
inline constexpr std::string_view kStackCpuWork = "cpu-work";  // anything else

// One thread (or queue) of a stack sample.
struct SampledStackReport {
  std::string thread_label;
  std::optional<std::string> queue_label;  // when the sampled stack shows one
  std::uint32_t sample_count = 0;
  std::vector<std::string> top_frames;
  std::string classification;  // one of the kStack texts
  friend bool operator==(const SampledStackReport&, const SampledStackReport&) = default;
};
// clang-format off
HALVERN_RECORD(SampledStackReport,
               required("thread_label", &Self::thread_label),
               none_if_absent("queue_label", &Self::queue_label),
               required("sample_count", &Self::sample_count),
               required("top_frames", &Self::top_frames),
               required("classification", &Self::classification));
// clang-format on
HALVERN_REPORT_WRITERS(SampledStackReport, Both);

// A short stack sample of one pid.
struct ProcessSampleReport {
  std::uint64_t captured_at_millis = 0;
  std::uint32_t pid = 0;
  std::uint64_t duration_seconds = 0;
  std::uint64_t thread_count = 0;
  std::vector<SampledStackReport> top_stacks;
  std::string summary;
  friend bool operator==(const ProcessSampleReport&, const ProcessSampleReport&) = default;
};
// clang-format off
HALVERN_RECORD(ProcessSampleReport,
               required("captured_at_millis", &Self::captured_at_millis),
               required("pid", &Self::pid),
               required("duration_seconds", &Self::duration_seconds),
               required("thread_count", &Self::thread_count),
               required("top_stacks", &Self::top_stacks),
               required("summary", &Self::summary));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessSampleReport, Both);

// The same over all processes of an entity.
struct EntityProfileReport {
  std::uint64_t captured_at_millis = 0;
  std::string entity_id;
  std::string display_name;
  std::uint64_t duration_seconds = 0;
  std::vector<std::uint32_t> sampled_process_ids;
  std::uint64_t thread_count = 0;
  std::vector<SampledStackReport> top_stacks;
  std::string summary;
  friend bool operator==(const EntityProfileReport&, const EntityProfileReport&) = default;
};
// clang-format off
HALVERN_RECORD(EntityProfileReport,
               required("captured_at_millis", &Self::captured_at_millis),
               required("entity_id", &Self::entity_id),
               required("display_name", &Self::display_name),
               required("duration_seconds", &Self::duration_seconds),
               required("sampled_process_ids", &Self::sampled_process_ids),
               required("thread_count", &Self::thread_count),
               required("top_stacks", &Self::top_stacks),
               required("summary", &Self::summary));
// clang-format on
HALVERN_REPORT_WRITERS(EntityProfileReport, Both);

inline constexpr std::string_view kWakeupAttributionMode = "sampled-call-stack-heuristic";

// Where an entity's wakeups come from, judged from sampled call stacks.
struct WakeupAttributionReport {
  std::uint64_t captured_at_millis = 0;
  std::string entity_id;
  std::string display_name;
  std::uint64_t duration_seconds = 0;
  std::vector<std::uint32_t> sampled_process_ids;
  std::vector<SampledStackReport> queue_breakdown;
  std::optional<std::string> dominant_cause;  // a classification, when one dominates
  std::string attribution_mode{kWakeupAttributionMode};
  std::vector<std::string> caveats;
  friend bool operator==(const WakeupAttributionReport&, const WakeupAttributionReport&) = default;
};
// clang-format off
HALVERN_RECORD(WakeupAttributionReport,
               required("captured_at_millis", &Self::captured_at_millis),
               required("entity_id", &Self::entity_id),
               required("display_name", &Self::display_name),
               required("duration_seconds", &Self::duration_seconds),
               required("sampled_process_ids", &Self::sampled_process_ids),
               required("queue_breakdown", &Self::queue_breakdown),
               none_if_absent("dominant_cause", &Self::dominant_cause),
               required("attribution_mode", &Self::attribution_mode),
               required("caveats", &Self::caveats));
// clang-format on
HALVERN_REPORT_WRITERS(WakeupAttributionReport, Both);

// How a tree node relates to the one above it.
inline constexpr std::string_view kTreeProcessRoot = "process-root";
inline constexpr std::string_view kTreeAdapterRoot = "adapter-root";
inline constexpr std::string_view kTreeAdapter = "adapter";
inline constexpr std::string_view kTreeChild = "child";
inline constexpr std::string_view kTreeSessionChild = "session-child";

// Why the tree pulled in further entities.
inline constexpr std::string_view kTreeExpandedByLineage =
    "expanded through parent/child PID lineage";
inline constexpr std::string_view kTreeExpandedBySession =
    "expanded through shared Tarnel session or workspace context";

// One node of an entity's process tree: a process, or an adapter context (no pid).
struct ProcessTreeNodeReport {
  std::string title;
  std::optional<std::uint32_t> pid;  // none for an adapter context without a process
  std::string relation;              // one of the kTree relation texts
  std::string owner_entity_id;
  std::string owner_display_name;
  float self_cpu_percent = 0;
  float subtree_cpu_percent = 0;
  std::uint64_t self_memory_bytes = 0;
  std::uint64_t subtree_memory_bytes = 0;
  std::uint32_t subtree_process_count = 0;  // this node included
  std::vector<std::string> badges;
  std::optional<std::string> user;
  std::optional<std::string> cwd;
  std::optional<std::string> provenance;  // the kind's variant name, then its detail
  std::optional<std::string> launched_by;
  // "chromium", "docker", "helper", "tarnel" or "vscode" (both editor kinds)
  std::optional<std::string> adapter_label;
  std::optional<std::string> status_label;  // "group" or none
  std::vector<ProcessTreeNodeReport> children;
  friend bool operator==(const ProcessTreeNodeReport&, const ProcessTreeNodeReport&) = default;
};
// clang-format off
HALVERN_RECORD(ProcessTreeNodeReport,
               required("title", &Self::title),
               none_if_absent("pid", &Self::pid),
               required("relation", &Self::relation),
               required("owner_entity_id", &Self::owner_entity_id),
               required("owner_display_name", &Self::owner_display_name),
               required("self_cpu_percent", &Self::self_cpu_percent),
               required("subtree_cpu_percent", &Self::subtree_cpu_percent),
               required("self_memory_bytes", &Self::self_memory_bytes),
               required("subtree_memory_bytes", &Self::subtree_memory_bytes),
               required("subtree_process_count", &Self::subtree_process_count),
               required("badges", &Self::badges),
               none_if_absent("user", &Self::user),
               none_if_absent("cwd", &Self::cwd),
               none_if_absent("provenance", &Self::provenance),
               none_if_absent("launched_by", &Self::launched_by),
               none_if_absent("adapter_label", &Self::adapter_label),
               none_if_absent("status_label", &Self::status_label),
               required("children", &Self::children));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessTreeNodeReport, Both);

struct ProcessTreeReport {
  std::uint64_t captured_at_millis = 0;
  std::string root_entity_id;
  std::string root_display_name;
  std::vector<std::string> seed_entity_ids;
  std::vector<std::string> expanded_entity_ids;
  std::uint32_t grouped_process_count = 0;
  std::uint32_t expanded_process_count = 0;
  std::vector<std::string> grouping_reasons;  // kTreeExpandedBy texts
  std::vector<ProcessTreeNodeReport> roots;
  friend bool operator==(const ProcessTreeReport&, const ProcessTreeReport&) = default;
};
// clang-format off
HALVERN_RECORD(ProcessTreeReport,
               required("captured_at_millis", &Self::captured_at_millis),
               required("root_entity_id", &Self::root_entity_id),
               required("root_display_name", &Self::root_display_name),
               required("seed_entity_ids", &Self::seed_entity_ids),
               required("expanded_entity_ids", &Self::expanded_entity_ids),
               required("grouped_process_count", &Self::grouped_process_count),
               required("expanded_process_count", &Self::expanded_process_count),
               required("grouping_reasons", &Self::grouping_reasons),
               required("roots", &Self::roots));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessTreeReport, Both);

// One region type of the mapping summary, summed over the examined processes. On Linux
// the types are the mapping names of /proc/<pid>/smaps.
struct MemoryRegionBreakdown {
  std::string region_type;
  std::uint64_t virtual_bytes = 0;
  std::uint64_t resident_bytes = 0;
  std::uint64_t dirty_bytes = 0;
  std::uint64_t swap_bytes = 0;
  friend bool operator==(const MemoryRegionBreakdown&, const MemoryRegionBreakdown&) = default;
};
// clang-format off
HALVERN_RECORD(MemoryRegionBreakdown,
               required("region_type", &Self::region_type),
               required("virtual_bytes", &Self::virtual_bytes),
               required("resident_bytes", &Self::resident_bytes),
               required("dirty_bytes", &Self::dirty_bytes),
               required("swap_bytes", &Self::swap_bytes));
// clang-format on
HALVERN_REPORT_WRITERS(MemoryRegionBreakdown, Both);

inline constexpr std::string_view kMemoryNoteWithFootprint =
    "resident_bytes is the current resident set; physical_footprint_bytes follows Linux task "
    "footprint when available and may exceed resident because it includes graphics and other "
    "charged memory.";
inline constexpr std::string_view kMemoryNoteWithoutFootprint =
    "resident_bytes is the current resident set; physical_footprint_bytes is unavailable for "
    "this entity on the current platform or sample.";

// The breakdown's note: the first text when a footprint is known, else the second.
[[nodiscard]] constexpr std::string_view memory_metric_note(bool footprint_known) {
  return footprint_known ? kMemoryNoteWithFootprint : kMemoryNoteWithoutFootprint;
}

struct EntityMemoryBreakdown {
  std::uint64_t captured_at_millis = 0;
  std::string entity_id;
  std::string display_name;
  std::vector<std::uint32_t> process_ids;
  std::uint64_t resident_bytes = 0;
  std::uint64_t physical_footprint_bytes = 0;
  std::string memory_metric_note;  // see memory_metric_note()
  std::vector<MemoryRegionBreakdown> regions;
  friend bool operator==(const EntityMemoryBreakdown&, const EntityMemoryBreakdown&) = default;
};
// clang-format off
HALVERN_RECORD(EntityMemoryBreakdown,
               required("captured_at_millis", &Self::captured_at_millis),
               required("entity_id", &Self::entity_id),
               required("display_name", &Self::display_name),
               required("process_ids", &Self::process_ids),
               required("resident_bytes", &Self::resident_bytes),
               required("physical_footprint_bytes", &Self::physical_footprint_bytes),
               required("memory_metric_note", &Self::memory_metric_note),
               required("regions", &Self::regions));
// clang-format on
HALVERN_REPORT_WRITERS(EntityMemoryBreakdown, Both);

// One open-file row of a pid.
struct ProcessOpenResource {
  std::string fd;             // the FD column
  std::string resource_type;  // the TYPE column
  std::string name;           // the NAME column
  std::optional<std::string> detail;
  bool is_socket = false;
  friend bool operator==(const ProcessOpenResource&, const ProcessOpenResource&) = default;
};
// clang-format off
HALVERN_RECORD(ProcessOpenResource,
               required("fd", &Self::fd),
               required("resource_type", &Self::resource_type),
               required("name", &Self::name),
               none_if_absent("detail", &Self::detail),
               required("is_socket", &Self::is_socket));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessOpenResource, Both);

struct ProcessOpenResourcesReport {
  std::uint64_t captured_at_millis = 0;
  std::uint32_t pid = 0;
  std::uint64_t resource_count = 0;  // all found
  std::uint64_t returned = 0;        // entries in resources
  std::uint64_t file_count = 0;      // resource_count minus socket_count
  std::uint64_t socket_count = 0;
  std::vector<ProcessOpenResource> resources;
  friend bool operator==(const ProcessOpenResourcesReport&,
                         const ProcessOpenResourcesReport&) = default;
};
// clang-format off
HALVERN_RECORD(ProcessOpenResourcesReport,
               required("captured_at_millis", &Self::captured_at_millis),
               required("pid", &Self::pid),
               required("resource_count", &Self::resource_count),
               required("returned", &Self::returned),
               required("file_count", &Self::file_count),
               required("socket_count", &Self::socket_count),
               required("resources", &Self::resources));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessOpenResourcesReport, Both);

// One process that holds the file or port asked for.
struct ResourceHolder {
  std::uint32_t pid = 0;
  std::string command;  // the COMMAND column
  std::string user;     // the USER column
  std::string fd;
  std::string resource_type;
  std::string name;
  friend bool operator==(const ResourceHolder&, const ResourceHolder&) = default;
};
// clang-format off
HALVERN_RECORD(ResourceHolder,
               required("pid", &Self::pid),
               required("command", &Self::command),
               required("user", &Self::user),
               required("fd", &Self::fd),
               required("resource_type", &Self::resource_type),
               required("name", &Self::name));
// clang-format on
HALVERN_REPORT_WRITERS(ResourceHolder, DirectOnly);

struct ResourceHoldersReport {
  std::uint64_t captured_at_millis = 0;
  std::string query;  // the file path or the port asked for
  std::string kind;   // "file" or "port"
  std::uint64_t holder_count = 0;
  std::uint64_t returned = 0;
  std::vector<ResourceHolder> holders;
  friend bool operator==(const ResourceHoldersReport&, const ResourceHoldersReport&) = default;
};
// clang-format off
HALVERN_RECORD(ResourceHoldersReport,
               required("captured_at_millis", &Self::captured_at_millis),
               required("query", &Self::query),
               required("kind", &Self::kind),
               required("holder_count", &Self::holder_count),
               required("returned", &Self::returned),
               required("holders", &Self::holders));
// clang-format on
HALVERN_REPORT_WRITERS(ResourceHoldersReport, DirectOnly);

}  // namespace halvern_mcp
