// halvern/ui/tarnel/memory_regions.h
//
// What a memory breakdown's region types say about where memory goes: large allocations,
// malloc-backed and graphics-backed regions. One table holds both vocabularies: the
// macOS region names and those the engine gives /proc/<pid>/smaps mappings on Linux
// ("heap", "anonymous", "graphics"). Matches are case-sensitive.
//
//   tarnel::isRegion("MALLOC_TINY", tarnel::RegionFamily::mallocBacked);   // true
//   const auto* large = tarnel::largeAllocationRegion(report);              // "MALLOC_LARGE" or "anonymous"
//   auto sums = tarnel::regionSums(report.regions);                          // resident bytes per family
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "halvern/ui/reports/entity_analysis_reports.h"

namespace halvern_ui::tarnel {

enum class RegionFamily : std::uint8_t { largeAllocation, mallocBacked, graphicsBacked };
enum class RegionMatch : std::uint8_t { equals, startsWith, contains };

struct RegionTypeRule {
  RegionFamily family;
  RegionMatch match;
  std::string_view text;
};

// glibc serves large allocations from anonymous mappings, so on Linux "anonymous" is both
// the large-allocation region and malloc-backed; DRM and GPU device mappings are "graphics".
inline constexpr std::array<RegionTypeRule, 9> kRegionTypeRules{{
    {RegionFamily::largeAllocation, RegionMatch::equals, "MALLOC_LARGE"},
    {RegionFamily::largeAllocation, RegionMatch::equals, "anonymous"},
    {RegionFamily::mallocBacked, RegionMatch::startsWith, "MALLOC_"},
    {RegionFamily::mallocBacked, RegionMatch::equals, "heap"},
    {RegionFamily::mallocBacked, RegionMatch::equals, "anonymous"},
    {RegionFamily::graphicsBacked, RegionMatch::contains, "IOAccelerator"},
    {RegionFamily::graphicsBacked, RegionMatch::contains, "IOSurface"},
    {RegionFamily::graphicsBacked, RegionMatch::contains, "CG image"},
    {RegionFamily::graphicsBacked, RegionMatch::equals, "graphics"},
}};

// Some rule of the family matches the region type.
[[nodiscard]] bool isRegion(std::string_view regionType, RegionFamily family);
// The first region of the report, in report order, that is a large-allocation region.
[[nodiscard]] const MemoryRegionBreakdownReportModel* largeAllocationRegion(
    const EntityMemoryBreakdownReportModel& report);

struct RegionSums {
  std::uint64_t mallocBackedBytes = 0;  // resident; saturates at 2^64 - 1
  std::uint64_t graphicsBackedBytes = 0;
  friend bool operator==(const RegionSums&, const RegionSums&) = default;
};
// Each region counts once per family, however many of the family's rules it matches.
[[nodiscard]] RegionSums regionSums(std::span<const MemoryRegionBreakdownReportModel> regions);

}  // namespace halvern_ui::tarnel
