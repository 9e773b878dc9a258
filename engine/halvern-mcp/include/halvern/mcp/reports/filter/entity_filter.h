// halvern/mcp/reports/filter/entity_filter.h
//
// The monitor list's advanced filter: one expression evaluated for every process and
// command of every entity in a snapshot, answered with the entities and pids that
// matched.
//
//   auto report = build_entity_filter(snapshot.entities, R"(cpu > 20 && name.contains("Helper"))");
//   report->matched_entity_ids;   // entities with a matching process, in snapshot order
//   auto text = filter_entities_json(source, "mem_mb > 512");  // compact JSON or an error
//
// Each process and command component is evaluated in a fresh scope of sixteen
// variables, with its own operation count:
//
//   name path cmd user cwd        the component's title, executable path, command line,
//                                 user and working folder ("" when absent)
//   entity application badges     the entity's display name, application id ("" when
//                                 absent) and badges joined by single spaces; "bundle"
//                                 is the application id's older name
//   pid cpu mem mem_mb threads    the component's pid (0 without one), CPU percent,
//                                 memory bytes, memory in MiB and thread count
//   energy friction               the entity's energy (nJ/s) and friction total
//
// All numbers are floats; whole-number literals compare with them as floats (pid == 0).
// Adapter-context components are not evaluated. The first failing evaluation, or one
// whose value is not a bool, stops the filter: the report keeps what matched before it
// and carries the message in `error`.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvern/mcp/reports/filter/filter_engine.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/entity_snapshot.h"
#include "halvern/model/record.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp {

inline constexpr std::string_view kFilterEmptyError = "Filter expression is empty.";
inline constexpr std::string_view kFilterInvalidPrefix = "Invalid filter expression: ";
inline constexpr std::string_view kFilterEvaluationPrefix = "Filter evaluation failed: ";

// The limits the entity filter runs under.
inline constexpr FilterLimits kEntityFilterLimits{
    .max_depth = 32, .max_operations = 50000, .max_text_length = 16384};

struct EntityFilterReport {
  std::string expression;  // as evaluated: trimmed of white space at both ends
  std::vector<std::string> matched_entity_ids;  // snapshot order, each once
  std::vector<std::uint32_t> matched_pids;      // ascending, each once
  std::uint32_t matched_count = 0;              // entries of matched_entity_ids
  std::uint32_t evaluated_entities = 0;         // entities whose evaluation started
  std::optional<std::string> error;             // the failure that stopped the filter
  friend bool operator==(const EntityFilterReport&, const EntityFilterReport&) = default;
};
// clang-format off
HALVERN_RECORD(EntityFilterReport,
               required("expression", &Self::expression),
               required("matched_entity_ids", &Self::matched_entity_ids),
               required("matched_pids", &Self::matched_pids),
               required("matched_count", &Self::matched_count),
               required("evaluated_entities", &Self::evaluated_entities),
               none_if_absent("error", &Self::error));
// clang-format on
HALVERN_REPORT_WRITERS(EntityFilterReport, Both);

// A new engine with the entity filter's limits.
[[nodiscard]] FilterEngine build_engine();

// The filter over entities; fails with "Filter expression is empty." or
// "Invalid filter expression: {message}". Evaluation failures are in the report.
[[nodiscard]] std::expected<EntityFilterReport, std::string> build_entity_filter(
    std::span<const halvern_model::EntitySnapshot> entities, std::string_view expression);

// What the engine data source gives the filter: latest_snapshot() yielding a snapshot
// or an error text.
template <class Source>
concept LatestSnapshotSource = requires(Source& source) {
  {
    source.latest_snapshot()
  } -> std::convertible_to<std::expected<halvern_model::SystemSnapshot, std::string>>;
};

// The filter over the latest snapshot as compact JSON, or the error text of the snapshot
// read or of build_entity_filter, unchanged.
template <LatestSnapshotSource Source>
[[nodiscard]] std::expected<std::string, std::string> filter_entities_json(
    Source& source, std::string_view expression) {
  std::expected<halvern_model::SystemSnapshot, std::string> snapshot = source.latest_snapshot();
  if (!snapshot) return std::unexpected(std::move(snapshot).error());
  auto report = build_entity_filter(snapshot->entities, expression);
  if (!report) return std::unexpected(std::move(report).error());
  return report_json_text(*report);
}

}  // namespace halvern_mcp
