// halvern/ui/reports/self_memory_attribution_report.h
//
// The engine's report of the application's own memory: now, at its peak, and by region
// type for the processes collected.
//
//   auto report = decodeJsonQueryResult<SelfRuntimeMemoryAttributionReportModel>(result);
//   report->peakDeltaFromCurrentBytes;   // signed: the peak may lie below the current figure
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ui/reports/entity_analysis_reports.h"
#include "halvern/ui/reports/report_descriptor.h"

namespace halvern_ui {

struct SelfRuntimeMemoryAttributionReportModel {
  std::uint64_t currentResidentBytes = 0;
  std::uint64_t currentPhysicalFootprintBytes = 0;
  std::uint64_t peakResidentBytes = 0;
  std::uint64_t peakPhysicalFootprintBytes = 0;
  std::optional<std::uint64_t> peakAtMillis{};  // absent without samples
  std::int64_t peakDeltaFromCurrentBytes = 0;
  std::uint32_t selfProcessId = 0;
  std::optional<std::string> selfEntityId{};
  std::optional<std::string> selfDisplayName{};
  std::vector<std::uint32_t> processIds{};
  std::vector<MemoryRegionBreakdownReportModel> regions{};
  std::string note{};
  std::vector<std::string> caveats{};
  friend bool operator==(const SelfRuntimeMemoryAttributionReportModel&,
                         const SelfRuntimeMemoryAttributionReportModel&) = default;
};

namespace report_codec {
template <>
const ModelTable& modelTable<SelfRuntimeMemoryAttributionReportModel>();
}  // namespace report_codec

}  // namespace halvern_ui
