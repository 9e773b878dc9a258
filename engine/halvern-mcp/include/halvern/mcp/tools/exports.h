// halvern/mcp/tools/exports.h
//
// The support-bundle manifest's answer and the bounds of the export tool.
//
//   tool_support_bundle_manifest::Response{.privacy_tier = tier, .total_estimated_bytes = total,
//                                          .sections = std::move(sections),
//                                          .redaction_notes = privacy_tier_notes(tier)};
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halvern/mcp/reports/report_writer.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/mcp/tools/tool_args.h"
#include "halvern/model/record.h"

namespace halvern_mcp::tools::exports {

// The most snapshots one export's history page holds, as the tool advertises: the page
// is read under the engine's lock, so an unbounded one would stall every other caller.
inline constexpr std::uint32_t kExportHistoryLimitMax = 500;

namespace tool_support_bundle_manifest {
struct Response {
  ExportPrivacyTier privacy_tier = ExportPrivacyTier::Redacted;
  std::uint64_t total_estimated_bytes = 0;  // the sections' sum, saturating
  std::vector<SupportBundleSectionManifest> sections;
  std::vector<std::string> redaction_notes;
  friend bool operator==(const Response&, const Response&) = default;
};
HALVERN_RECORD(Response,
               required("privacy_tier", &Self::privacy_tier),
               required("total_estimated_bytes", &Self::total_estimated_bytes),
               required("sections", &Self::sections),
               required("redaction_notes", &Self::redaction_notes));
HALVERN_REPORT_WRITERS(Response, ValueOnly);
}  // namespace tool_support_bundle_manifest

}  // namespace halvern_mcp::tools::exports
