// halvern/ui/reports/entity_filter_report.h
//
// The engine's answer to an advanced filter expression over the latest snapshot: which
// entities match, out of how many.
//
//   auto report = decodeJsonQueryResult<EntityFilterReportModel>(result);
//   report->matchedEntityIds;   // in the engine's order, possibly with repeats
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ui/reports/report_descriptor.h"

namespace halvern_ui {

struct EntityFilterReportModel {
  std::string expression{};
  std::vector<std::string> matchedEntityIds{};
  std::vector<std::uint32_t> matchedPids{};
  std::uint32_t matchedCount = 0;
  std::uint32_t evaluatedEntities = 0;
  // Set when the expression parsed but its evaluation failed part way.
  std::optional<std::string> error{};
  friend bool operator==(const EntityFilterReportModel&, const EntityFilterReportModel&) = default;
};

namespace report_codec {
template <>
const ModelTable& modelTable<EntityFilterReportModel>();
}  // namespace report_codec

}  // namespace halvern_ui
