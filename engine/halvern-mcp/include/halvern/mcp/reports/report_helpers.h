// halvern/mcp/reports/report_helpers.h
//
// Small pure helpers every report shares: the three entity rankings (pointers into the
// snapshot, never copies), the byte, duration and label texts, the grouping value and
// the capability labels. Texts are written so a NaN figure reads 0, never "nan".
//
//   for (const auto* entity : top_memory_entities(snapshot, 3)) ...
//   format_bytes(1536);             // "1.50 KB"
//   format_duration_millis(2500);   // "2.5 s"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/store.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/capability.h"
#include "halvern/model/entity_snapshot.h"
#include "halvern/model/runtime.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/policy/severity.h"

namespace halvern_mcp {

using EntityRefs = std::vector<const halvern_model::EntitySnapshot*>;

// All entities by friction, highest first; ties keep snapshot order. First max(limit, 1).
[[nodiscard]] EntityRefs top_entities(const halvern_model::SystemSnapshot& snapshot,
                                      std::size_t limit);
// Entities with resident memory above 0, largest first.
[[nodiscard]] EntityRefs top_memory_entities(const halvern_model::SystemSnapshot& snapshot,
                                             std::size_t limit);
// Entities with wakeups above 0, highest first.
[[nodiscard]] EntityRefs top_wakeup_entities(const halvern_model::SystemSnapshot& snapshot,
                                             std::size_t limit);

// True when the display name or the entity id holds "halvern" in any ASCII case.
[[nodiscard]] bool is_halvern_entity(const halvern_model::EntitySnapshot& entity);

enum class BurdenLabelKind { Memory, Wakeups };

// "name (1.50 KB)" or "name (12/s)" per entity, joined with ", ".
[[nodiscard]] std::string format_entity_burden_labels(
    std::span<const halvern_model::EntitySnapshot* const> entities, BurdenLabelKind kind);

// "1023 B", then binary multiples with two decimals: "1.50 KB", ..., "x.xx TB".
[[nodiscard]] std::string format_bytes(std::uint64_t bytes);

// "999 ms", "2.5 s", "1.0 min", "3.0 h".
[[nodiscard]] std::string format_duration_millis(std::uint64_t millis);

// A value rounded to a whole number as text; NaN reads "0".
[[nodiscard]] std::string whole_number_text(double value);
// A value with a fixed number of decimals; NaN reads as 0 with those decimals.
[[nodiscard]] std::string decimals_text(double value, int decimals);

// The text without Unicode white space at either end.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);
// The text with ASCII letters lowercased.
[[nodiscard]] std::string ascii_lowercase(std::string_view text);

// The entity carries this badge.
[[nodiscard]] bool has_badge(const halvern_model::EntitySnapshot& entity, std::string_view badge);

// A timeline severity as a severity band.
[[nodiscard]] halvern_policy::SeverityBand band_of(halvern_model::TimelineSeverity severity);

// The lowercase trimmed grouping value; empty for no value, white space only, or the
// name of a process that every session shares (launchd, systemd, login, ...).
[[nodiscard]] std::string normalized_group_value(const std::optional<std::string>& value);

[[nodiscard]] std::string capability_action_label(
    const halvern_model::CapabilitySnapshot& capability);
[[nodiscard]] std::string capability_operator_label(
    const halvern_model::CapabilitySnapshot& capability);
// The status item of a capability with both labels filled from its state.
[[nodiscard]] CapabilityStatusItem capability_status_item(
    const halvern_model::CapabilitySnapshot& capability);

// The wall clock in ms since the epoch through halvern_time; none before the epoch.
// The clock reads 0 before the epoch, so a reading of exactly 0 counts as before it.
[[nodiscard]] std::optional<std::uint64_t> current_unix_millis();

// How long ago an error was, in ms: now minus then, floored at 0; 0 when the clock
// reads before the epoch (the error then counts as current).
[[nodiscard]] std::uint64_t error_age_millis(std::uint64_t error_millis);

// The last error message while it is at most 10 minutes old.
[[nodiscard]] std::optional<std::string> diagnostics_active_error_message(
    const halvern_diagnostics::DiagnosticsOverview& overview);

// The self-telemetry sentence with its MCP pressure remark.
[[nodiscard]] std::string self_runtime_recommendation_detail(
    const halvern_model::RuntimeLagMetrics& metrics);

// The entities' ids in the order given.
[[nodiscard]] std::vector<std::string> entity_ids_of(
    std::span<const halvern_model::EntitySnapshot* const> entities);

}  // namespace halvern_mcp
