// halvern/ui/tarnel/tarnel_section_texts.h
//
// What the Tarnel tab's later sections draw, as finished texts and colour tokens: the
// process tree and memory of the Tarnel entity, the before/after comparison, the approval
// queue, the recent changes, the freeze forensics with its two samples, and the links of
// the not-running panel. Pure functions of the derived data and of the analysis
// bookkeeping that the application state keeps per entity and kind.
//
//   auto tree = tarnel::processTreeSection(report, derived.topBranches, treeState);
//   auto memory = tarnel::memorySection(entity, breakdown, memoryState);
//   auto delta = tarnel::deltaTexts(12.0, 15.5, "%", false, false);   // "+3.5%"
//   auto links = tarnel::tarnelLinks(HALVERN_TARNEL_PRODUCT_URL, HALVERN_TARNEL_SOURCE_URL);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/ui/tarnel/tarnel_derived.h"
#include "halvern/ui/tarnel/tarnel_view_texts.h"

namespace halvern_ui::tarnel {

// One analysis of one entity as the application state keeps it.
struct AnalysisState {
  bool loading = false;
  std::optional<std::string> error;
  friend bool operator==(const AnalysisState&, const AnalysisState&) = default;
};

// Which of a section's mutually exclusive bodies shows.
enum class SectionBody : std::uint8_t { nothing, report, error, loading };

struct SmallStatTexts {
  std::string label;
  std::string value;
  friend bool operator==(const SmallStatTexts&, const SmallStatTexts&) = default;
};

struct BranchRowTexts {
  std::string id;
  std::string title;
  std::string cpuText;    // "12.5% CPU"
  std::string countLine;  // "3 processes · 12 MB subtree memory"
  std::optional<std::string> badges;  // joined by " · "; none without badges
  friend bool operator==(const BranchRowTexts&, const BranchRowTexts&) = default;
};

struct ProcessTreeSectionTexts {
  // A cached report shows whatever the loading or error state: a refresh keeps it.
  SectionBody body = SectionBody::nothing;
  std::vector<SmallStatTexts> stats;  // Grouped, Expanded, Seeds
  std::optional<std::string> reasons;
  // The tree's top (its first root, Tarnel's own process), then its heaviest branches,
  // then the tree's further roots (processes of the family that Tarnel did not start), so
  // that the rows account for every process the tree expanded.
  std::optional<BranchRowTexts> root;
  std::vector<BranchRowTexts> branches;  // at most six
  std::vector<BranchRowTexts> otherRoots;
  std::string errorText;
  friend bool operator==(const ProcessTreeSectionTexts&, const ProcessTreeSectionTexts&) = default;
};

[[nodiscard]] BranchRowTexts branchRow(const ProcessTreeNodeReportModel& node);
[[nodiscard]] ProcessTreeSectionTexts processTreeSection(const EntityProcessTreeReportModel* report,
                                                         std::span<const ProcessTreeNodeReportModel> topBranches,
                                                         const AnalysisState& state);

struct RegionRowTexts {
  std::string regionType;  // also the row's id
  std::string bytes;
  friend bool operator==(const RegionRowTexts&, const RegionRowTexts&) = default;
};

struct MemorySectionTexts {
  bool captureEnabled = true;
  // Resident, Footprint, Malloc-backed, Graphics-backed; the sums come from the cached
  // report even while a new capture runs.
  std::vector<MetricCardTexts> cards;
  // A running capture hides the cached report's note and regions.
  SectionBody body = SectionBody::nothing;
  std::string errorText;
  std::string note;
  std::vector<RegionRowTexts> regions;  // at most six
  friend bool operator==(const MemorySectionTexts&, const MemorySectionTexts&) = default;
};

[[nodiscard]] MemorySectionTexts memorySection(const EntitySnapshot& entity,
                                               const EntityMemoryBreakdownReportModel* report,
                                               const AnalysisState& state);

// One value of a delta card, by mode: bytes, a byte rate ("/s"), a count rate ("%.0f/s"),
// or "%.1f" and the suffix. Byte values are whole counts by the byte formatter's rule.
[[nodiscard]] std::string deltaValueText(double value, std::string_view suffix, bool bytes, bool rate);

struct DeltaTexts {
  std::string change;  // "+", "-" or no sign, then the magnitude
  std::string line;    // "from <before> to <after>"
  friend bool operator==(const DeltaTexts&, const DeltaTexts&) = default;
};
[[nodiscard]] DeltaTexts deltaTexts(double before, double after, std::string_view suffix, bool bytes, bool rate);

struct DeltaCardTexts {
  std::string title;
  std::string change;
  std::string line;
  std::vector<double> samples;  // [before, after]
  ColourToken tone = ColourToken::blue;
  friend bool operator==(const DeltaCardTexts&, const DeltaCardTexts&) = default;
};

struct CompareSectionTexts {
  bool showPickers = false;  // two or more choices
  bool hasReport = false;
  std::string window;  // "<before> → <after>"
  std::vector<DeltaCardTexts> cards;  // CPU, Resident, Footprint, Wakeups, Disk, Friction
  std::string linkedLine;
  friend bool operator==(const CompareSectionTexts&, const CompareSectionTexts&) = default;
};
[[nodiscard]] CompareSectionTexts compareSection(std::span<const CompareChoice> choices,
                                                 const std::optional<CompareReport>& report);

// The leading run of sessions waiting for approval: the queue.
[[nodiscard]] std::size_t approvalQueueLength(std::span<const SessionSummary> sessions);

struct TimelineRowTexts {
  std::string id;
  std::string title;
  std::optional<std::string> detail;  // none when empty
  std::string time;
  ColourToken tone = ColourToken::blue;
  friend bool operator==(const TimelineRowTexts&, const TimelineRowTexts&) = default;
};
// The first ten events, in list order.
[[nodiscard]] std::vector<TimelineRowTexts> recentChangeRows(std::span<const TimelineEvent> events);

struct ForensicsRowTexts {
  std::string id;
  std::string title;
  std::string detail;
  ColourToken tone = ColourToken::blue;
  std::optional<std::string> time;  // none without a time stamp
  friend bool operator==(const ForensicsRowTexts&, const ForensicsRowTexts&) = default;
};
[[nodiscard]] std::vector<ForensicsRowTexts> forensicsRows(std::span<const ForensicsItem> items);

// A result block: a running sample hides an older report; error texts are not shown.
struct SampleBlockTexts {
  SectionBody body = SectionBody::nothing;  // nothing, loading or report
  std::optional<std::string> lead;          // the summary, or the dominant cause
  std::vector<const SampledStackReportModel*> stacks;  // at most four, into the report
  std::optional<std::string> caveats;       // joined by one space; none without any
};
[[nodiscard]] SampleBlockTexts profileBlock(const EntityProfileReportModel* report, bool loading);
[[nodiscard]] SampleBlockTexts wakeupBlock(const WakeupAttributionReportModel* report, bool loading);

// A link of the not-running panel: https with a host, or left out.
struct TarnelLink {
  std::string label;
  std::string url;
  std::string symbol;
  friend bool operator==(const TarnelLink&, const TarnelLink&) = default;
};
// Whether a configured address may be offered: it parses, is https and names a host.
[[nodiscard]] bool isOfferedLink(std::string_view url);
// The product page (labelled with its host) and the source repository, each only when
// offered; the addresses are build constants, never snapshot text.
[[nodiscard]] std::vector<TarnelLink> tarnelLinks(std::string_view productUrl, std::string_view sourceUrl);

}  // namespace halvern_ui::tarnel
