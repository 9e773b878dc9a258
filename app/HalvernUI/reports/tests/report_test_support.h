// Every report model with its table and its decoder and encoder, and documents built
// from a model's table the way the engine writes them (snake_case keys) or the way the
// encoder writes them (camelCase keys).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/ui/reports/entity_analysis_reports.h"
#include "halvern/ui/reports/entity_filter_report.h"
#include "halvern/ui/reports/persistence_scan_reports.h"
#include "halvern/ui/reports/process_action_reports.h"
#include "halvern/ui/reports/process_inspection_reports.h"
#include "halvern/ui/reports/report_decoding.h"
#include "halvern/ui/reports/report_descriptor.h"
#include "halvern/ui/reports/self_memory_attribution_report.h"
#include "halvern/ui/reports/snapshot_diff_reports.h"

namespace halvern_ui::testing {

using Document = nlohmann::ordered_json;
using report_codec::FieldEntry;
using report_codec::ModelTable;
using report_codec::ValueKind;
using report_codec::ValueOps;

// Plain function pointers hide the model's type, so cases of different models fit in one vector.
struct ModelCase {
  const ModelTable& (*table)();
  // Whether the document decodes.
  bool (*decodes)(std::string_view json);
  // The document decoded and written back; none when it does not decode.
  std::optional<std::string> (*reencode)(std::string_view json);
};

template <class T>
ModelCase modelCase() {
  // The lambdas capture nothing, which lets them convert to the function pointers of ModelCase; T
  // is fixed at compile time.
  return {&report_codec::modelTable<T>,
          [](std::string_view json) { return decodeReportJson<T>(json).has_value(); },
          [](std::string_view json) -> std::optional<std::string> {
            auto value = decodeReportJson<T>(json);
            if (!value) return std::nullopt;
            return encodeReport(*value);
          }};
}

inline const std::vector<ModelCase>& allModelCases() {
  // Built on the first call, so it is ready whenever the test suite is instantiated. A model takes
  // part in the EveryModel tests as a document of its own only when it is listed here.
  static const std::vector<ModelCase> cases = {
      modelCase<AnomalyExplanationReport>(),
      modelCase<AnomalyDriverReport>(),
      modelCase<EntityProcessTreeReportModel>(),
      modelCase<ProcessTreeNodeReportModel>(),
      modelCase<EntityMemoryBreakdownReportModel>(),
      modelCase<MemoryRegionBreakdownReportModel>(),
      modelCase<EntityProfileReportModel>(),
      modelCase<WakeupAttributionReportModel>(),
      modelCase<SampledStackReportModel>(),
      modelCase<SnapshotDiffReportModel>(),
      modelCase<SnapshotDiffSummaryReport>(),
      modelCase<SnapshotEntityDeltaReport>(),
      modelCase<SnapshotMetricDeltaReport>(),
      modelCase<AnalysisRecentChangeReport>(),
      modelCase<ProcessActionReportModel>(),
      modelCase<ProcessActionTargetIdentityModel>(),
      modelCase<ProcessActionBlastRadiusModel>(),
      modelCase<ProcessActionTargetOutcomeModel>(),
      modelCase<ProcessActionCommandResultModel>(),
      modelCase<ProcessActionFollowUpCheckModel>(),
      modelCase<ProcessActionHistoryItemModel>(),
      modelCase<ProcessActionHistoryReportModel>(),
      modelCase<ProcessInspectionReportModel>(),
      modelCase<ProcessPsSummaryModel>(),
      modelCase<ProcessBundleInfoModel>(),
      modelCase<ProcessSignatureInfoModel>(),
      modelCase<ProcessEnvVarModel>(),
      modelCase<ProcessStartupEntryModel>(),
      modelCase<ProcessDylibModel>(),
      modelCase<DylibSummaryModel>(),
      modelCase<ProcessOpenResourcesReportModel>(),
      modelCase<ProcessOpenResourceModel>(),
      modelCase<ResourceHoldersReportModel>(),
      modelCase<ResourceHolderModel>(),
      modelCase<ProcessSampleReportModel>(),
      modelCase<PersistenceScanReportModel>(),
      modelCase<PersistenceScanSummaryModel>(),
      modelCase<PersistenceItemModel>(),
      modelCase<DegradedSourceModel>(),
      modelCase<SelfRuntimeMemoryAttributionReportModel>(),
      modelCase<EntityFilterReportModel>(),
  };
  return cases;
}

// The engine's key of a field: each upper-case letter becomes "_" and its lower case.
inline std::string snakeKey(std::string_view name) {
  // Each capital gets its own underscore, runs included: "cpuPercent" gives "cpu_percent", and
  // "aBC" gives "a_b_c". A name without capitals comes back unchanged, which the clash test uses
  // to skip it.
  std::string key;
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      key.push_back('_');
      key.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      key.push_back(c);
    }
  }
  return key;
}

// Selects the spelling of field names only; values and the keys inside maps are the same in both
// forms.
enum class Keys { engine, encoder };
enum class Fields { all, requiredOnly };

// The value kind once optionals are unwrapped.
inline const ValueOps& unwrapped(const ValueOps& ops) {
  // Removes a single layer. The reference is to the operations themselves, not to a copy.
  return ops.kind == ValueKind::optional ? ops.inner() : ops;
}

// Declared ahead because sampleValue and sampleModel call each other.
Document sampleModel(const ModelTable& table, Keys keys, Fields fields, int depth);

// A value of every kind; lists hold one element down to two levels of nesting, so a
// recursive model ends.
inline Document sampleValue(const ValueOps& ops, Keys keys, Fields fields, int depth) {
  switch (ops.kind) {
    case ValueKind::text:
      // Quotes test escaping, and the two bytes of a UTF-8 "é" must come through unchanged.
      return "text \"quoted\" \xC3\xA9";
    case ValueKind::flag:
      return true;
    case ValueKind::u32:
      // The integer samples are the extremes of their types, so a decoder that goes through a
      // narrower type or a double changes them and the comparison fails.
      return 4294967295u;
    case ValueKind::u64:
      return 18446744073709551615u;
    case ValueKind::i64:
      // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal.
      return -9223372036854775807 - 1;
    case ValueKind::f32:
      // 1.5 and -2.25 are exact in binary, so the f32 value prints the same after its trip through
      // float.
      return 1.5;
    case ValueKind::f64:
      return -2.25;
    case ValueKind::optional:
      // An optional that is reached always gets a value; leaving it out is decided in sampleModel.
      return sampleValue(ops.inner(), keys, fields, depth);
    case ValueKind::list: {
      Document list = Document::array();
      // For a model that lists itself, the root is at depth 0, its element at 1 and that one's
      // element at 2, where the list stays empty. This is the only check that ends the recursion,
      // so a recursive model must recurse through a list.
      if (depth < 2) list.push_back(sampleValue(ops.inner(), keys, fields, depth + 1));
      return list;
    }
    case ValueKind::map: {
      Document map = Document::object();
      // The key is snake_case in both spellings, because map keys are data and not field names. A
      // decoder that converted them would write "cpuPercent" and fail the comparison.
      map["cpu_percent"] = sampleValue(ops.inner(), keys, fields, depth + 1);
      return map;
    }
    case ValueKind::model:
      // Depth stays the same here; only lists and maps add a level.
      return sampleModel(ops.table(), keys, fields, depth);
  }
  return nullptr;
}

// Adds fields in table order, which the ordered Document keeps and the exact text comparisons
// depend on.
inline Document sampleModel(const ModelTable& table, Keys keys, Fields fields, int depth) {
  Document object = Document::object();
  for (const FieldEntry& field : table.fields) {
    // Skips the key altogether instead of writing null, matching how the encoder treats an absent
    // optional.
    if (fields == Fields::requiredOnly && !field.required) continue;
    const std::string key = keys == Keys::engine ? snakeKey(field.name) : std::string(field.name);
    object[key] = sampleValue(field.ops(), keys, fields, depth);
  }
  return object;
}

}  // namespace halvern_ui::testing
