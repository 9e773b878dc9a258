// The snapshot, host and entity-family tools. Each reads the engine one data-source call
// at a time, hands a failed read's text back unchanged as the tool error, and writes its
// record through tool_json.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/orderings.h"
#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/mcp/reports/snapshot_findings.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/snapshot.h"
#include "halvern/mcp/tools/tool_args.h"
#include "halvern/model/record.h"
#include "halvern/platform/saturating.h"
#include "halvern/time/time.h"

namespace halvern_mcp {

namespace snapshot_tools = tools::snapshot;
using halvern_model::Json;
using halvern_model::SystemSnapshot;

namespace {

using halvern_time::kMillisPerMinute;
// The findings weigh the history store's health over the last three days.
constexpr std::uint64_t kFindingsHistoryMillis = 72ull * 60 * kMillisPerMinute;


}  // namespace

// Without a last_sequence this returns the snapshot at once. With one it first asks the data
// source for something newer, and only when there is none does it work out whether a tick has just
// landed, the client's number comes from an earlier engine, or nothing has moved.
ToolCallOutcome HalvernMcpServer::tool_current_snapshot(const Json& arguments) const {
  // Arguments that do not decode leave through the error side of the outcome. Failed engine reads
  // further down are returned as tool errors instead, so the two kinds of failure stay distinct
  // for the caller.
  auto args = tools::decode_tool_args<snapshot_tools::tool_current_snapshot::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  // The flag keeps "no limit given" apart from a limit of 0, since both leave limit at 0. Code
  // that reads limit has to look at limited first.
  const bool limited = args->entity_limit.has_value();
  const std::size_t limit = limited ? halvern_platform::saturating_cast<std::size_t>(*args->entity_limit) : 0;
  // Every path that hands back a full snapshot goes through here, so the entity limit applies the
  // same way on each. The snapshot is taken by value and moved on, which is why callers pass
  // theirs with std::move.
  const auto envelope = [&](SystemSnapshot snapshot) -> ToolCallOutcome {
    return tool_json(SnapshotEnvelope::updated(std::move(snapshot), limited, limit));
  };

  if (!args->last_sequence) {
    auto snapshot = wait_for_nonzero_snapshot();
    if (!snapshot) return std::move(snapshot).error();
    return envelope(std::move(*snapshot));
  }
  const std::uint64_t last_sequence = *args->last_sequence;
  // The result has two layers: the outer one fails when the read failed, the inner one is empty
  // when nothing newer exists. Only the first is an error; the second falls through to the checks
  // below.
  auto newer = data_source_->latest_snapshot_if_newer(last_sequence);
  if (!newer) return tool_error(std::move(newer).error());
  if (*newer) return envelope(std::move(**newer));

  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  if (snapshot->sequence > last_sequence) return envelope(std::move(*snapshot));  // a tick in between
  // Compared against the engine's own count, not against the snapshot just read, to tell an
  // unchanged engine from one whose count is behind the client's.
  auto latest = data_source_->latest_sequence();
  if (!latest) return tool_error(std::move(latest).error());
  // A sequence the engine has not reached yet was handed out by an earlier engine (the
  // application restarted): the client starts over from this snapshot instead of waiting
  // for the new engine to count up to it.
  if (last_sequence > *latest) return envelope(std::move(*snapshot));
  return tool_json(SnapshotNotAdvanced{.updated = false, .sequence = *latest});
}

ToolCallOutcome HalvernMcpServer::tool_host_summary(const Json& arguments) const {
  auto args = tools::decode_tool_args<snapshot_tools::tool_host_summary::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  // A request for 0 entities is raised to 1, so the list is empty only when the snapshot has no
  // entities.
  const std::size_t count = std::max<std::size_t>(halvern_platform::saturating_cast<std::size_t>(args->top_entities), 1);
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();

  snapshot_tools::HostSummary summary;
  summary.sequence = snapshot->sequence;
  summary.captured_at_millis = snapshot->captured_at_millis;
  // Moved out of this call's own snapshot, so snapshot->host must not be read after this line.
  summary.host = std::move(snapshot->host);
  // A kind listed twice keeps its later state.
  for (const auto& capability : snapshot->capabilities) {
    summary.capability_states[std::string(halvern_model::variant_name(capability.kind))] =
        std::string(halvern_model::variant_name(capability.state));
  }
  // Asking for 5 when the snapshot holds 3 takes 3, which keeps the index below in range. The
  // entities are the first ones in snapshot order; nothing is sorted here.
  const std::size_t taken = std::min(count, snapshot->entities.size());
  summary.top_entities.reserve(taken);
  for (std::size_t i = 0; i < taken; ++i) {
    // Taken by non-const reference so that the strings and badges can be moved into the summary.
    // The entities are left moved-from, so any new use of them belongs before this loop.
    auto& entity = snapshot->entities[i];
    summary.top_entities.push_back({.entity_id = std::move(entity.entity_id),
                                    .display_name = std::move(entity.display_name),
                                    .friction = entity.friction.total_score,
                                    .cpu_percent = entity.metrics.cpu_percent,
                                    .memory_bytes = entity.metrics.memory_resident_bytes,
                                    .badges = std::move(entity.badges),
                                    .recent_change_summary = std::move(entity.recent_change_summary)});
  }
  return tool_json(summary);
}

// Scans the entities for an exact match on the id and returns the first one whole. An id that
// matches nothing is a tool error that repeats the id.
ToolCallOutcome HalvernMcpServer::tool_entity_details(const Json& arguments) const {
  auto args = tools::decode_tool_args<snapshot_tools::tool_entity_details::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  for (const auto& entity : snapshot->entities) {
    if (entity.entity_id == args->entity_id) return tool_json(entity);
  }
  return tool_error("Unknown entity_id: " + args->entity_id);
}

// Reads the lag metrics directly and needs no snapshot, so it does not go through
// wait_for_nonzero_snapshot as the other tools here do.
ToolCallOutcome HalvernMcpServer::tool_runtime_lag() const {
  auto metrics = data_source_->latest_runtime_lag_metrics();
  if (!metrics) return tool_error(std::move(metrics).error());
  return tool_json(*metrics);
}

// Joins three reads, and a failure in one of them ends the call without partial findings. The
// snapshot has to come before the history read because its capture time fixes the range.
ToolCallOutcome HalvernMcpServer::tool_top_findings(const Json& arguments) const {
  auto args = tools::decode_tool_args<snapshot_tools::tool_top_findings::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  auto overview = data_source_->diagnostics_overview();
  if (!overview) return tool_error(std::move(overview).error());
  // The range ends at the snapshot's capture time and not at the current clock, so the history
  // matches the state being judged.
  const std::uint64_t end = snapshot->captured_at_millis;
  // A capture time smaller than the three-day span gives a start of 0; plain unsigned subtraction
  // would wrap to a start far beyond the end.
  const std::uint64_t start = halvern_platform::saturating_sub(end, kFindingsHistoryMillis);
  auto summary = data_source_->history_range_summary(start, end);
  if (!summary) return tool_error(std::move(summary).error());

  snapshot_tools::tool_top_findings::Response response;
  response.captured_at_millis = snapshot->captured_at_millis;
  response.findings = reports::snapshot::build_top_findings(
      *snapshot, *overview, history_summary_response(*summary), halvern_platform::saturating_cast<std::size_t>(args->limit));
  return tool_json(response);
}

ToolCallOutcome HalvernMcpServer::tool_host_alerts(const Json& arguments) const {
  auto args = tools::decode_tool_args<snapshot_tools::tool_host_alerts::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  snapshot_tools::tool_host_alerts::Response response;
  response.captured_at_millis = snapshot->captured_at_millis;
  // The requested count goes on as given, 0 included, without the minimum of 1 that
  // tool_host_summary applies.
  response.alerts = reports::snapshot::build_host_alerts(*snapshot, halvern_platform::saturating_cast<std::size_t>(args->top_entities));
  return tool_json(response);
}

ToolCallOutcome HalvernMcpServer::tool_entity_group_tree(const Json& arguments) const {
  auto args = tools::decode_tool_args<snapshot_tools::tool_entity_group_tree::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  // An empty result is reported as an unknown id, in the same words tool_entity_details uses.
  auto response = snapshot_tools::tool_entity_group_tree::build(*snapshot, args->entity_id);
  if (!response) return tool_error("Unknown entity_id: " + args->entity_id);
  return tool_json(*response);
}

ToolCallOutcome HalvernMcpServer::tool_recent_changes(const Json& arguments) const {
  auto args = tools::decode_tool_args<snapshot_tools::tool_recent_changes::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  // 15 minutes become 900,000 ms. A huge minute count stops at the largest value, where a wrapped
  // product could turn a very long window into a short one.
  const std::uint64_t window_millis = halvern_platform::saturating_mul(args->window_minutes, kMillisPerMinute);
  snapshot_tools::tool_recent_changes::Response response;
  response.captured_at_millis = snapshot->captured_at_millis;
  // Echoes the minutes the client asked for, even where the millisecond window was capped.
  response.window_minutes = args->window_minutes;
  response.changes = reports::snapshot::build_recent_changes(
      *snapshot, window_millis, std::max<std::size_t>(halvern_platform::saturating_cast<std::size_t>(args->limit), 1));
  return tool_json(response);
}

ToolCallOutcome HalvernMcpServer::tool_capability_status() const {
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  snapshot_tools::tool_capability_status::Response response;
  response.captured_at_millis = snapshot->captured_at_millis;
  response.capabilities.reserve(snapshot->capabilities.size());
  for (const auto& capability : snapshot->capabilities) {
    // Each listed capability gets its own item, so a kind listed twice appears twice here, whereas
    // tool_host_summary keeps one state per kind.
    response.capabilities.push_back(capability_status_item(capability));
  }
  // The output order comes from capability_before, not from the snapshot. The counts below do not
  // depend on it.
  sort_all(response.capabilities, capability_before);
  // All three keys are set up front so that a band without capabilities is reported as 0 and not
  // left out.
  response.counts = {{"critical", 0}, {"ok", 0}, {"warning", 0}};
  for (const auto& item : response.capabilities) {
    // Info is counted under "ok". Two Info items and one Critical give critical 1, ok 2, warning
    // 0. There is no default case, so a band added to the enum would go uncounted until it gets a
    // case here.
    switch (item.severity) {
      case SeverityBand::Critical: ++response.counts["critical"]; break;
      case SeverityBand::Warning: ++response.counts["warning"]; break;
      case SeverityBand::Info: ++response.counts["ok"]; break;
    }
  }
  return tool_json(response);
}

}  // namespace halvern_mcp
