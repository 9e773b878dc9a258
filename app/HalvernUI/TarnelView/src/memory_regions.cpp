/*
 * Sorts memory regions into families by testing their type text against a rule table, then picks
 * out one region or sums resident bytes by family. Both report functions ask isRegion, so the
 * table alone decides where a type belongs. The inputs are only read and nothing is cached.
 */
#include "halvern/ui/tarnel/memory_regions.h"

#include <algorithm>

#include "halvern/ui/agents/agent_text.h"

namespace halvern_ui::tarnel {

namespace {

bool matches(const RegionTypeRule& rule, std::string_view regionType) {
  switch (rule.match) {
    case RegionMatch::equals: return regionType == rule.text;
    case RegionMatch::startsWith: return regionType.starts_with(rule.text);
    case RegionMatch::contains: return regionType.find(rule.text) != std::string_view::npos;
  }
  return false;
}

}  // namespace

bool isRegion(std::string_view regionType, RegionFamily family) {
  return std::ranges::any_of(kRegionTypeRules, [&](const RegionTypeRule& rule) {
    return rule.family == family && matches(rule, regionType);
  });
}

// The first match in report order, which need not be the biggest. The pointer leads into the
// caller's report.
const MemoryRegionBreakdownReportModel* largeAllocationRegion(const EntityMemoryBreakdownReportModel& report) {
  const auto found = std::ranges::find_if(report.regions, [](const MemoryRegionBreakdownReportModel& region) {
    return isRegion(region.regionType, RegionFamily::largeAllocation);
  });
  return found == report.regions.end() ? nullptr : &*found;
}

// The two tests are independent: a type with rules in both families counts in both sums.
RegionSums regionSums(std::span<const MemoryRegionBreakdownReportModel> regions) {
  RegionSums sums;
  for (const auto& region : regions) {
    if (isRegion(region.regionType, RegionFamily::mallocBacked)) {
      sums.mallocBackedBytes = agents::saturatingAdd(sums.mallocBackedBytes, region.residentBytes);
    }
    if (isRegion(region.regionType, RegionFamily::graphicsBacked)) {
      sums.graphicsBackedBytes = agents::saturatingAdd(sums.graphicsBackedBytes, region.residentBytes);
    }
  }
  return sums;
}

}  // namespace halvern_ui::tarnel
