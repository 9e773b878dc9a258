// halvern/mcp/reports/support_bundle.h
//
// The support-bundle manifest: each section's size once its tier's redaction is
// applied, so the user sees what a bundle holds before it is made.
//
//   auto sections = diagnostics::build_support_bundle_manifest(tier, snapshot, lag, overview,
//                                                            summary, events);
//   // five SupportBundleSectionManifest, or "serialize manifest section: ..." /
//   // "encode manifest section: ..." for the first section that cannot be written
#pragma once

#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/store.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/redaction.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/model/json_value.h"
#include "halvern/model/runtime.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::reports::exports {

inline constexpr std::string_view kSerializeManifestSectionPrefix = "serialize manifest section: ";
inline constexpr std::string_view kEncodeManifestSectionPrefix = "encode manifest section: ";

// The section's size as a compact text after the tier's redaction; known: the command
// lines it may quote beyond its own (export_controlled_value).
[[nodiscard]] std::expected<SupportBundleSectionManifest, std::string> section_manifest_of_document(
    std::string_view name, std::string_view description, halvern_model::Json document, ExportPrivacyTier tier,
    const RedactionContext& context, const halvern_model::CommandTexts& known = {});

template <class T>
[[nodiscard]] std::expected<SupportBundleSectionManifest, std::string> section_manifest(
    std::string_view name, std::string_view description, const T& value, ExportPrivacyTier tier,
    const RedactionContext& context = redaction_context(halvern_platform::process_environment()),
    const halvern_model::CommandTexts& known = {}) {
  halvern_model::Json document;
  try {
    document = halvern_model::to_json_value(value);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(kSerializeManifestSectionPrefix) + error.what());
  }
  return section_manifest_of_document(name, description, std::move(document), tier, context, known);
}

}  // namespace halvern_mcp::reports::exports

namespace halvern_mcp::reports::diagnostics {

// The five sections in bundle order; the first failing section's error and no list.
[[nodiscard]] std::expected<std::vector<SupportBundleSectionManifest>, std::string> build_support_bundle_manifest(
    ExportPrivacyTier tier, const halvern_model::SystemSnapshot& snapshot,
    const halvern_model::RuntimeLagMetrics& lag, const halvern_diagnostics::DiagnosticsOverview& overview,
    const HistorySummaryResponse& history_summary, const std::vector<halvern_diagnostics::DiagnosticsEvent>& events,
    const exports::RedactionContext& context =
        exports::redaction_context(halvern_platform::process_environment()));

}  // namespace halvern_mcp::reports::diagnostics
