/*
 * Explains why selected entities look anomalous and serves the result as JSON.
 * explain_anomalies_json fetches the latest snapshot and converts the window to milliseconds;
 * build_anomaly_explanations then picks the entities and builds one explanation for each.
 */
#include "halvern/mcp/reports/anomaly_explanations.h"

#include <algorithm>

#include "halvern/mcp/reports/item_rules.h"
#include "halvern/mcp/reports/recommendations.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/json_text.h"
#include "halvern/platform/saturating.h"

namespace halvern_mcp::reports::diagnostics {

// Stops the build if the record no longer fits the direct writer that explain_anomalies_json
// depends on.
static_assert(DirectWriterRecord<AnomalyExplanation>);

std::vector<AnomalyExplanation> build_anomaly_explanations(
    const halvern_model::SystemSnapshot& snapshot, std::span<const std::string> entity_ids,
    std::size_t limit, std::uint64_t window_millis) {
  // A window longer than the capture time starts at 0 instead of wrapping to a huge value.
  const std::uint64_t window_start =
      halvern_platform::saturating_sub(snapshot.captured_at_millis, window_millis);
  EntityRefs selected = anomaly_entities(snapshot, entity_ids);
  // A limit of 0 is treated as 1 here too, since this function can be called without the JSON
  // wrapper.
  const std::size_t keep = std::max<std::size_t>(limit, 1);
  if (selected.size() > keep) selected.resize(keep);
  std::vector<AnomalyExplanation> explanations;
  explanations.reserve(selected.size());
  for (const auto* entity : selected) {
    explanations.push_back(
        anomaly_explanation(*entity, snapshot, entity_metric_drivers(*entity), window_start));
  }
  return explanations;
}

std::expected<std::string, std::string> explain_anomalies_json(
    const HalvernMcpDataSource& source, std::span<const std::string> entity_ids,
    std::size_t limit, std::uint64_t window_minutes) {
  auto snapshot = source.latest_snapshot();
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  // Zero minutes count as one, giving 60000 ms; 15 minutes give 900000. An enormous value
  // saturates rather than wrapping to a short window.
  const std::uint64_t window_millis =
      halvern_platform::saturating_mul<std::uint64_t>(std::max<std::uint64_t>(window_minutes, 1),
                                                      60000);
  const auto explanations =
      build_anomaly_explanations(*snapshot, entity_ids, std::max<std::size_t>(limit, 1),
                                 window_millis);
  // The direct writer cannot fail on these records.
  return report_json_text(explanations);
}

}  // namespace halvern_mcp::reports::diagnostics
