/*
 * Estimates what a support bundle would hold without writing one. Each section is put through the
 * export rules for the chosen tier, and its printed size goes into a manifest entry.
 * build_support_bundle_manifest runs the sections in a fixed order with one shared set of known
 * command texts, and stops at the first failure.
 */
#include "halvern/mcp/reports/support_bundle.h"

#include <utility>

namespace halvern_mcp::reports::exports {

std::expected<SupportBundleSectionManifest, std::string> section_manifest_of_document(
    std::string_view name, std::string_view description, halvern_model::Json document, ExportPrivacyTier tier,
    const RedactionContext& context, const halvern_model::CommandTexts& known) {
  // Must come before printing, so that the size describes the document as exported in this tier
  // and not the raw one. Full skips the step and measures the document as given.
  if (tier != ExportPrivacyTier::Full)
    document = export_controlled_value(std::move(document), tier, std::nullopt, context, known);
  std::string text;
  try {
    text = halvern_model::print_json(document);
  } catch (const std::exception& error) {
    // A printing failure becomes an error string under a fixed prefix, so the caller sees no
    // exception from the printer.
    return std::unexpected(std::string(kEncodeManifestSectionPrefix) + error.what());
  }
  // text.size() counts bytes, not characters.
  return support_bundle_section_manifest(SupportBundleSection{name, description}, text.size(), tier);
}

}  // namespace halvern_mcp::reports::exports

namespace halvern_mcp::reports::diagnostics {

std::expected<std::vector<SupportBundleSectionManifest>, std::string> build_support_bundle_manifest(
    ExportPrivacyTier tier, const halvern_model::SystemSnapshot& snapshot,
    const halvern_model::RuntimeLagMetrics& lag, const halvern_diagnostics::DiagnosticsOverview& overview,
    const HistorySummaryResponse& history_summary, const std::vector<halvern_diagnostics::DiagnosticsEvent>& events,
    const exports::RedactionContext& context) {
  std::vector<SupportBundleSectionManifest> sections;
  sections.reserve(kSupportBundleSections.size());
  // The events and the other sections may quote the snapshot's command lines.
  halvern_model::CommandTexts known;
  // Filled before the first section is added, because every section is handed the same set. For
  // the other tiers it stays empty.
  if (tier == ExportPrivacyTier::Redacted) known.add_snapshot(snapshot);
  // The index picks name and description from kSupportBundleSections, while the value is passed
  // separately. The calls below must therefore follow the order of that table, or a section would
  // be listed under another one's name.
  const auto add = [&](std::size_t index, const auto& value) -> std::expected<void, std::string> {
    const auto& section = kSupportBundleSections[index];
    auto manifest = exports::section_manifest(section.name, section.description, value, tier, context, known);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    sections.push_back(std::move(*manifest));
    return {};
  };
  // An error here discards the sections already built; the caller gets a complete manifest or a
  // message.
  if (auto done = add(0, snapshot); !done) return std::unexpected(done.error());
  if (auto done = add(1, lag); !done) return std::unexpected(done.error());
  if (auto done = add(2, overview); !done) return std::unexpected(done.error());
  if (auto done = add(3, history_summary); !done) return std::unexpected(done.error());
  if (auto done = add(4, events); !done) return std::unexpected(done.error());
  return sections;
}

}  // namespace halvern_mcp::reports::diagnostics
