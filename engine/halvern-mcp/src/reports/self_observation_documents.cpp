/*
 * Turns engine and diagnostics values into small documents for reports on Halvern itself: a watch
 * sample, a correlated event and a section manifest, and also reads the privacy tier of an export.
 * The functions are independent and keep no state. Only the tier reader reports failure through
 * its return type, by handing back a message in place of the tier.
 */
#include "halvern/mcp/reports/self_observation_documents.h"

#include "halvern/model/json_value_reader.h"

namespace halvern_mcp {

// Checks the outer shape first, so that from_json_value is given a string or a map with one key.
// Whatever error it returns passes through unchanged.
std::expected<ExportPrivacyTier, std::string> read_export_privacy_tier(
    const halvern_model::Json& value) {
  // An empty map fails here just like one with two keys.
  if (value.is_object() && value.size() != 1) {
    return std::unexpected(std::string("invalid value: map, expected map with a single key"));
  }
  if (!value.is_string() && !value.is_object()) {
    // The enumeration reader has no type name for these; say what was found instead.
    halvern_model::detail::ValueReader reader(halvern_model::RecordForms::ObjectsAndArrays);
    (void)reader.invalid_type(value, "string or map");
    // invalid_type leaves its message in the reader, which is why its return value is dropped and
    // the text fetched here.
    return std::unexpected(reader.error());
  }
  return halvern_model::from_json_value<ExportPrivacyTier>(value);
}

// Copies field by field, so a metric added to both structs stays at its default in the sample
// until it is copied here too.
SelfRuntimeWatchSample watch_sample(std::uint64_t observed_at_millis,
                                    const halvern_model::RuntimeLagMetrics& lag) {
  SelfRuntimeWatchSample sample;
  sample.observed_at_millis = observed_at_millis;
  sample.engine_tick_millis = lag.engine_tick_millis;
  sample.target_tick_millis = lag.target_tick_millis;
  sample.collect_millis = lag.collect_millis;
  sample.history_millis = lag.history_millis;
  sample.persist_millis = lag.persist_millis;
  sample.bridge_fetch_millis = lag.bridge_fetch_millis;
  sample.ui_refresh_millis = lag.ui_refresh_millis;
  sample.snapshot_to_render_millis = lag.snapshot_to_render_millis;
  sample.render_commit_millis = lag.render_commit_millis;
  sample.self_cpu_percent = lag.self_cpu_percent;
  sample.self_memory_bytes = lag.self_memory_bytes;
  sample.self_memory_physical_footprint_bytes = lag.self_memory_physical_footprint_bytes;
  sample.self_wakeups_per_second = lag.self_wakeups_per_second;
  sample.mcp_requests_per_second = lag.mcp_requests_per_second;
  sample.mcp_active_client_count = lag.mcp_active_client_count;
  sample.mcp_helper_count = lag.mcp_helper_count;
  sample.stale_mcp_helper_count = lag.stale_mcp_helper_count;
  return sample;
}

RuntimeBurstCorrelatedEvent runtime_correlated_event(
    const halvern_diagnostics::DiagnosticsEvent& event) {
  RuntimeBurstCorrelatedEvent correlated;
  correlated.timestamp_millis = event.timestamp_millis;
  correlated.level = std::string(halvern_model::variant_name(event.level));
  correlated.subsystem = std::string(halvern_model::variant_name(event.subsystem));
  correlated.event_type = event.event_type;
  correlated.message = event.message;
  // The first matching field in the event's own order wins; neither key has priority over the
  // other. Without a match, detail keeps its default.
  for (const auto& field : event.fields) {
    if (field.key == "aggressive_reason" || field.key == "error") {
      correlated.detail = field.value;
      break;
    }
  }
  return correlated;
}

SupportBundleSectionManifest support_bundle_section_manifest(const SupportBundleSection& section,
                                                             std::uint64_t estimated_bytes,
                                                             ExportPrivacyTier tier) {
  SupportBundleSectionManifest manifest;
  manifest.name = std::string(section.name);
  manifest.estimated_bytes = estimated_bytes;
  // Counts every tier but Full as redacted, however much that tier removes.
  manifest.redacted = tier != ExportPrivacyTier::Full;
  manifest.description = std::string(section.description);
  return manifest;
}

}  // namespace halvern_mcp
