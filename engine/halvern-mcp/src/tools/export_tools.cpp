// The export tools: the support-bundle manifest (what a bundle would hold at a tier)
// and the tier-filtered export itself.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <utility>

#include "halvern/mcp/reports/export.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/support_bundle.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/exports.h"
#include "halvern/mcp/tools/tool_args.h"
#include "halvern/platform/saturating.h"
#include "halvern/time/time.h"

namespace halvern_mcp {

namespace {
using halvern_time::kMillisPerHour;
}

using halvern_model::Json;

// Builds two answers about exporting data: a manifest that lists sections with estimated sizes,
// and the export payload itself. Both decode their arguments, fall back to the redacted tier when
// none is named, and wait for a snapshot before reading anything else. The manifest gathers its
// inputs here with one read after another, while the export packs its choices into a request and
// leaves the reading to build_export_query_response. The chosen tier also decides whether the
// finished export may skip the secret mask.
ToolCallOutcome HalvernMcpServer::tool_support_bundle_manifest(const Json& arguments) const {
  namespace manifest = tools::exports::tool_support_bundle_manifest;
  auto args = tools::decode_tool_args<manifest::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  // The tier is settled once and used for both the sections and the notes, so the two can't
  // disagree. Leaving it out never selects the full tier.
  const ExportPrivacyTier tier = args->privacy_tier.value_or(ExportPrivacyTier::Redacted);
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  const std::uint64_t now = snapshot->captured_at_millis;

  auto overview = data_source().diagnostics_overview();
  if (!overview) return tool_error(std::move(overview).error());
  auto lag = data_source().latest_runtime_lag_metrics();
  if (!lag) return tool_error(std::move(lag).error());
  // The window counts back from the capture time: 24 hours is 86,400,000 ms. If the product
  // saturates or exceeds the capture time, the start is 0 and the range covers everything up to
  // now.
  const std::uint64_t history_start = halvern_platform::saturating_sub(
      now, halvern_platform::saturating_mul(args->history_window_hours, kMillisPerHour));
  auto summary = data_source().history_range_summary(history_start, now);
  if (!summary) return tool_error(std::move(summary).error());
  // Only the count is the caller's choice. The level, subsystem, search and time filters stay
  // unset and persisted events are included, so the history window above does not narrow the
  // events.
  auto events = data_source().query_diagnostics({.limit = args->diagnostics_limit,
                                                 .minimum_level = std::nullopt,
                                                 .subsystem = std::nullopt,
                                                 .search = std::nullopt,
                                                 .since_millis = std::nullopt,
                                                 .include_persisted = true});
  if (!events) return tool_error(std::move(events).error());

  auto sections = reports::diagnostics::build_support_bundle_manifest(tier, *snapshot, *lag, *overview,
                                                                      history_summary_response(*summary), *events);
  if (!sections) return tool_error(std::move(sections).error());
  // The sections are moved into the response before the total is known, so the total starts at 0
  // and the loop below must read response.sections, not the emptied local.
  manifest::Response response{.privacy_tier = tier,
                              .total_estimated_bytes = 0,
                              .sections = std::move(*sections),
                              .redaction_notes = reports::exports::privacy_tier_notes(tier)};
  // Sections of 1,200 and 800 bytes give 2,000, and no sections leave 0. A sum past the 64-bit
  // range stays at the maximum rather than wrapping to a small, misleading total.
  for (const auto& section : response.sections)
    response.total_estimated_bytes =
        halvern_platform::saturating_add(response.total_estimated_bytes, section.estimated_bytes);
  return tool_json(response);
}

ToolCallOutcome HalvernMcpServer::tool_export_query(const Json& arguments) const {
  namespace exports = tools::exports;
  auto args = tools::decode_tool_args<exports::tool_export_query::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();

  // The window has to be resolved while the snapshot is still intact, since the snapshot is moved
  // into the payload builder below.
  const auto window = reports::exports::resolve_export_window(args->start_millis, args->end_millis, *snapshot);
  reports::exports::ExportQueryRequest request{
      .entity_ids = std::move(args->entity_ids),
      .start_millis = window.start_millis,
      .end_millis = window.end_millis,
      .diagnostics_limit = args->diagnostics_limit,
      // The page is read in one go under the engine's lock: hold it at what the tool
      // advertises, so no caller can stall the application with the whole store.
      .history_limit = std::min(args->history_limit, exports::kExportHistoryLimitMax),
      .privacy_tier = args->privacy_tier.value_or(ExportPrivacyTier::Redacted),
      .include_snapshot = args->include_snapshot,
      .include_history = args->include_history,
      .include_diagnostics = args->include_diagnostics,
      .include_session_health = args->include_session_health,
      .include_ai_runtime_report = args->include_ai_runtime_report};
  // The request is passed without a move because its privacy_tier is read again once the payload
  // is built.
  auto payload = reports::exports::build_export_query_response(data_source(), std::move(*snapshot), request);
  if (!payload) return tool_error(std::move(payload).error());
  // The result is held in a local because the mask flag depends on is_error, known only after
  // tool_json has run. An error result stays masked even at the full tier.
  ToolResult result = tool_json(*payload);
  // The full tier is the user's own request for everything, secrets included; every
  // other tier leaves through the secret mask as well.
  result.unmasked = request.privacy_tier == ExportPrivacyTier::Full && !result.is_error;
  return result;
}

}  // namespace halvern_mcp
