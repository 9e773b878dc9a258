// Each model's table against the keys the engine writes, in order, with their presence:
// "?" marks a key that may be absent, "#" the map whose keys are data. The key's
// conversion must give the field's name.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "report_test_support.h"

namespace halvern_ui::testing {
namespace {

// Compares the field tables of the report models with a hand-kept list of the engine's keys.
// engineKeys() holds an entry per model with marks in front of some keys; the test walks
// allModelCases(), finds the entry of the same name and goes through both lists side by side. At
// each position it strips the mark, converts the key and compares name, presence and map flag with
// the table. A field that is added, renamed, moved or made optional therefore needs the same
// change in the table and in this list.
struct ModelKeys {
  std::string_view model;
  // Order is significant, because keys are matched to table fields by position. The views point at
  // string literals, which live as long as the program; a view of a temporary string would dangle.
  std::vector<std::string_view> keys;
};

// Returns a reference to a list that is built on the first call and kept for the rest of the run.
// The test relies on that lifetime: it holds a pointer to an entry after the loop that found it,
// which would dangle if this returned a copy.
const std::vector<ModelKeys>& engineKeys() {
  // Entries are looked up by model name, so their order does not matter, but a name must match the
  // table's spelling exactly. Presence is set per model, not per key: entity_id is required in
  // SnapshotEntityDeltaReport and optional in AnalysisRecentChangeReport. A key takes at most one
  // mark, since the test looks at the first character and removes one. "#host" carries no "?", so
  // the map itself must be there even though it may hold no entries.
  static const std::vector<ModelKeys> keys = {
      {"AnomalyExplanationReport",
       {"entity_id", "display_name", "severity", "summary", "?recent_change_summary", "drivers",
        "supporting_events"}},
      {"AnomalyDriverReport", {"metric", "before", "after", "delta", "summary"}},
      {"EntityProcessTreeReportModel",
       {"captured_at_millis", "root_entity_id", "root_display_name", "seed_entity_ids", "expanded_entity_ids",
        "grouped_process_count", "expanded_process_count", "grouping_reasons", "roots"}},
      {"ProcessTreeNodeReportModel",
       {"title", "?pid", "relation", "owner_entity_id", "owner_display_name", "self_cpu_percent",
        "subtree_cpu_percent", "self_memory_bytes", "subtree_memory_bytes", "subtree_process_count", "badges",
        "?user", "?cwd", "?provenance", "?launched_by", "?adapter_label", "?status_label", "children"}},
      {"EntityMemoryBreakdownReportModel",
       {"captured_at_millis", "entity_id", "display_name", "process_ids", "resident_bytes",
        "physical_footprint_bytes", "memory_metric_note", "regions"}},
      {"MemoryRegionBreakdownReportModel",
       {"region_type", "virtual_bytes", "resident_bytes", "dirty_bytes", "swap_bytes"}},
      {"EntityProfileReportModel",
       {"captured_at_millis", "entity_id", "display_name", "duration_seconds", "sampled_process_ids",
        "thread_count", "top_stacks", "summary"}},
      {"WakeupAttributionReportModel",
       {"captured_at_millis", "entity_id", "display_name", "duration_seconds", "sampled_process_ids",
        "queue_breakdown", "?dominant_cause", "attribution_mode", "caveats"}},
      {"SampledStackReportModel", {"thread_label", "?queue_label", "sample_count", "top_frames", "classification"}},
      {"SnapshotDiffReportModel",
       {"before_snapshot_millis", "after_snapshot_millis", "summary", "#host", "entities"}},
      {"SnapshotDiffSummaryReport", {"host_summary", "entity_summary"}},
      {"SnapshotEntityDeltaReport",
       {"entity_id", "display_name", "before_present", "after_present", "friction", "cpu_percent", "memory_bytes",
        "memory_physical_footprint_bytes", "wakeups_per_second", "process_count", "?recent_change_summary"}},
      {"SnapshotMetricDeltaReport", {"before", "after", "delta", "?percent_change"}},
      {"AnalysisRecentChangeReport", {"timestamp_millis", "severity", "source", "?entity_id", "title", "detail"}},
      {"ProcessActionReportModel",
       {"captured_at_millis", "?action_id", "pid", "target_pids", "?target_identities", "?blast_radius", "action",
        "signal", "dry_run", "executed", "success", "command", "?verification", "?target_outcomes",
        "?follow_up_checks", "?command_result", "?privileged_helper_status", "?reason", "?entity_id",
        "?display_name", "message", "safety_notes"}},
      {"ProcessActionTargetIdentityModel",
       {"pid", "?start_time_millis", "?executable_path", "?display_name", "?nice_value"}},
      {"ProcessActionBlastRadiusModel", {"target_count", "tree_action", "confirmation_required", "summary"}},
      {"ProcessActionTargetOutcomeModel",
       {"pid", "visible_before", "?visible_after", "?nice_before", "?status_after", "?nice_after", "verification",
        "detail"}},
      {"ProcessActionCommandResultModel", {"?exit_status", "stdout", "stderr"}},
      {"ProcessActionFollowUpCheckModel", {"delay_millis", "verification", "target_outcomes"}},
      {"ProcessActionHistoryItemModel",
       {"timestamp_millis", "?action_id", "?pid", "target_pids", "?action", "?signal", "success", "?verification",
        "?exit_status", "?stderr", "?blast_radius", "?privileged_helper_status", "?reason", "?entity_id",
        "?display_name", "message"}},
      {"ProcessActionHistoryReportModel", {"window_minutes", "returned", "actions"}},
      {"ProcessInspectionReportModel",
       {"captured_at_millis", "pid", "alive", "?entity_id", "?display_name", "?component_title", "?component_kind",
        "?executable_path", "?command_line", "?cwd", "?user", "?parent_pid", "?parent_summary", "?cpu_percent",
        "?memory_bytes", "?memory_physical_footprint_bytes", "?start_time_millis", "child_pids",
        "sibling_process_count", "?ps", "?bundle", "?signature", "?entitlements", "?environment",
        "?environment_note", "?startup_entry", "?loaded_dylibs", "?dylib_summary", "safety_notes"}},
      {"ProcessPsSummaryModel", {"?parent_pid", "?user", "?status", "?cpu_percent", "?resident_bytes", "?command"}},
      {"ProcessBundleInfoModel", {"?bundle_id", "?bundle_path", "?name", "?short_version", "?version"}},
      {"ProcessSignatureInfoModel",
       {"signed", "?signing_id", "?team_id", "authority", "?notarized", "?classification", "?is_adhoc", "?note"}},
      {"ProcessEnvVarModel", {"key", "value"}},
      {"ProcessStartupEntryModel", {"kind", "?label", "plist_path"}},
      {"ProcessDylibModel", {"path", "name", "category", "injected"}},
      {"DylibSummaryModel", {"total", "third_party", "injected"}},
      {"ProcessOpenResourcesReportModel",
       {"captured_at_millis", "pid", "resource_count", "returned", "file_count", "socket_count", "resources"}},
      {"ProcessOpenResourceModel", {"fd", "resource_type", "name", "?detail", "is_socket"}},
      {"ResourceHoldersReportModel", {"captured_at_millis", "query", "kind", "holder_count", "returned", "holders"}},
      {"ResourceHolderModel", {"pid", "command", "user", "fd", "resource_type", "name"}},
      {"ProcessSampleReportModel",
       {"captured_at_millis", "pid", "duration_seconds", "thread_count", "top_stacks", "summary"}},
      {"PersistenceScanReportModel",
       {"captured_at_millis", "scan_mode", "scan_duration_millis", "cache_key", "deep_scan_available", "truncated",
        "summary", "items", "scanned_locations", "degraded"}},
      {"PersistenceScanSummaryModel",
       {"total_items", "expected_count", "review_count", "warning_count", "danger_count",
        "recently_modified_count", "user_scope_count", "system_scope_count", "missing_target_count",
        "unknown_signature_count", "unsigned_or_adhoc_count"}},
      {"PersistenceItemModel",
       {"kind", "mechanism", "owner", "?label", "path", "?program", "?program_name", "?run_at_load", "?disabled",
        "?source_modified_at_millis", "?source_size_bytes", "?program_exists", "?program_modified_at_millis",
        "?program_size_bytes", "?signature", "is_apple", "risk_level", "risk_reasons", "action_hints",
        "hidden_location", "recently_modified", "is_user_scope", "notes"}},
      {"DegradedSourceModel", {"source", "reason"}},
      {"SelfRuntimeMemoryAttributionReportModel",
       {"current_resident_bytes", "current_physical_footprint_bytes", "peak_resident_bytes",
        "peak_physical_footprint_bytes", "?peak_at_millis", "peak_delta_from_current_bytes", "self_process_id",
        "?self_entity_id", "?self_display_name", "process_ids", "regions", "note", "caveats"}},
      {"EntityFilterReportModel",
       {"expression", "matched_entity_ids", "matched_pids", "matched_count", "evaluated_entities", "?error"}},
  };
  return keys;
}

// Works on the tables alone and decodes no document, so a mismatch is reported by model and field
// instead of showing up as a failed decode.
TEST(ReportKeys, EveryTableMatchesTheEnginesKeysInOrderWithTheirPresence) {
  // Catches an entry here that has no model case, which the loop below would not visit because it
  // goes by the model cases. A model without an entry is also caught by the lookup.
  ASSERT_EQ(engineKeys().size(), allModelCases().size());
  for (const ModelCase& model : allModelCases()) {
    const ModelTable& table = model.table();
    // Set to null again for each model, so that a model without an entry cannot be compared with
    // the keys of the one before it.
    const ModelKeys* expected = nullptr;
    // Bound by reference, because the address of a loop copy would be invalid after its pass. The
    // scan runs on after a match, so of two entries with one name the later would be used.
    for (const ModelKeys& keys : engineKeys()) {
      if (keys.model == table.name) expected = &keys;
    }
    // Has to end the test here, since the lines below read through the pointer.
    ASSERT_NE(expected, nullptr) << table.name;
    // The loop below indexes the expected keys by the table's size, so a shorter list would be
    // read out of bounds; this stops the test first. It also reports a longer list, whose last
    // keys the loop would not reach.
    ASSERT_EQ(table.fields.size(), expected->keys.size()) << table.name;
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
      // A copy of the view: taking off the mark shortens the local one and leaves the shared list
      // untouched.
      std::string_view key = expected->keys[i];
      const bool optional = key.starts_with('?');
      const bool map = key.starts_with('#');
      // Left in place, the mark would count as part of the key, and "?pid" would not convert to
      // the field name "pid".
      if (optional || map) key.remove_prefix(1);
      const FieldEntry& field = table.fields[i];
      // Traced for "?recent_change_summary": the mark makes optional true, the rest converts to
      // "recentChangeSummary", and the table must then say neither required nor map. The name
      // compared is the table's, which need not be that of the C++ member: the key "signed" goes
      // with the member isSigned.
      EXPECT_EQ(convertFromSnakeCase(key), field.name) << table.name << " field " << i;
      EXPECT_EQ(field.required, !optional) << table.name << "." << field.name;
      // For a key without "#" this demands a false flag, so a plain field entered as a map fails
      // too. "#host" has to be both required and a map.
      EXPECT_EQ(field.mapField, map) << table.name << "." << field.name;
    }
  }
}

}  // namespace
}  // namespace halvern_ui::testing
