// halvern/ui/persistencescanner/persistence_scanner_logic.h
//
// The startup-item scanner's rules, pure: the links from startup items to the running
// processes of a snapshot, the predicates and filters, the search text, the risk order,
// the kind groups, the small texts a row shows, and buildScannerContent, which derives
// everything the page draws from its four inputs in one pass.
//
//   PersistenceRuntimeIndex index(snapshot);
//   index.matches(item);                       // the processes running item's program
//   auto content = buildScannerContent(report, snapshot, viewState, changedIds);
//   content.allItems;                          // indices into report.items, riskiest first
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/reports/persistence_scan_reports.h"

namespace halvern_ui::persistence {

// One running process an item is linked to.
struct PersistenceRuntimeMatch {
  std::string entityId{};
  std::string entityName{};
  std::uint32_t pid = 0;
  float cpuPercent = 0;
  std::uint64_t memoryBytes = 0;
  float wakeupsPerSecond = 0;  // the whole entity's rate

  // entityId ":" pid
  [[nodiscard]] std::string id() const;
  friend bool operator==(const PersistenceRuntimeMatch&, const PersistenceRuntimeMatch&) = default;
};

using PersistenceMatches = std::vector<PersistenceRuntimeMatch>;

// The process components of a snapshot by executable path (exact) and by lower-cased
// process name (the executable's file name and the title), each list in snapshot order.
class PersistenceRuntimeIndex {
 public:
  PersistenceRuntimeIndex() = default;
  explicit PersistenceRuntimeIndex(const halvern_bindings::SystemSnapshot& snapshot);

  // The first that holds: program exactly under byExecutable, then programName, then
  // label lower-cased under byProcessName. An empty name is no key: it would link the item
  // to every process without a title.
  [[nodiscard]] const PersistenceMatches& matches(const PersistenceItemModel& item) const;

  std::unordered_map<std::string, PersistenceMatches> byExecutable;
  std::unordered_map<std::string, PersistenceMatches> byProcessName;
};

// The All Items filter; raw values "attention", "active", "changed", "unsigned", "user",
// "system", "all". unsigned_ is the "unsigned" case (a C++ keyword).
enum class PersistenceFilter : std::uint8_t { attention, active, changed, unsigned_, user, system, all };
inline constexpr std::size_t kPersistenceFilterCount = 7;
[[nodiscard]] std::string_view rawValue(PersistenceFilter filter);
[[nodiscard]] std::optional<PersistenceFilter> persistenceFilterFromRawValue(std::string_view raw);

// The scanner's sections, in the switcher's order; the raw value is the case name.
enum class PersistenceSection : std::uint8_t { summary, attention, activeNow, allItems, locations };
inline constexpr std::size_t kPersistenceSectionCount = 5;
[[nodiscard]] std::string_view rawValue(PersistenceSection section);
[[nodiscard]] std::optional<PersistenceSection> persistenceSectionFromRawValue(std::string_view raw);

// The page's five view-state values with their first values.
struct PersistenceViewState {
  bool hideAppleSigned = true;
  PersistenceFilter filter = PersistenceFilter::all;
  PersistenceSection selectedSection = PersistenceSection::summary;
  std::string searchText;
  std::optional<std::string> expandedItemID;
  friend bool operator==(const PersistenceViewState&, const PersistenceViewState&) = default;
};

using PersistenceChangedIds = std::set<std::string>;

// The item predicates. needsAttention holds for a risk level other than "expected" (exact
// text), a changed item or an active one.
[[nodiscard]] bool isActive(const PersistenceItemModel& item, const PersistenceRuntimeIndex& index);
[[nodiscard]] bool isChanged(const PersistenceItemModel& item, const PersistenceChangedIds& changedIds);
[[nodiscard]] bool needsAttention(const PersistenceItemModel& item, const PersistenceRuntimeIndex& index,
                                  const PersistenceChangedIds& changedIds);

[[nodiscard]] bool matchesAllItemsFilter(const PersistenceItemModel& item, const PersistenceRuntimeIndex& index,
                                         PersistenceFilter filter, const PersistenceChangedIds& changedIds);

// kind, mechanism, owner, label, path, program, programName, the reasons and the notes,
// joined with blanks and lower-cased; the action hints are not searched.
[[nodiscard]] std::string searchCorpus(const PersistenceItemModel& item);

// error, warning, the network tone, else ready.
[[nodiscard]] ColourToken riskTone(const PersistenceItemModel& item);
// The first present of label, programName, program, else path.
[[nodiscard]] const std::string& displayName(const PersistenceItemModel& item);
// "inactive", or the CPU sum ("%.1f%%"), " · ", the memory sum by the binary formatter.
[[nodiscard]] std::string runtimeSummary(const PersistenceMatches& matches);
// "shell line", "missing", "not checked" or the signature's classification label.
[[nodiscard]] std::string targetStatus(const PersistenceItemModel& item);

// The seven known kinds in their order, then every other kind in the order first met:
// each kind of the items once.
[[nodiscard]] std::vector<std::string> groupedKinds(const std::vector<PersistenceItemModel>& items,
                                                    const std::vector<std::size_t>& shown);

// Everything the page draws from a report, a snapshot, the view state and the changed
// set. Nothing in it outlives a change of any of them. Each list holds indices into
// report.items in risk order (8 danger, 6 warning, 4 review, else 0, plus 1 when active;
// then display name in the user's collation ignoring case; then report order). The hide
// and search rules hold in every list; Attention keeps the items that need attention,
// Active Now the active ones, All Items those that pass the filter.
struct PersistenceScannerContent {
  PersistenceRuntimeIndex index;
  // Indices into report.items, in risk order.
  std::vector<std::size_t> attention;
  std::vector<std::size_t> activeNow;
  std::vector<std::size_t> allItems;
  // The switcher's counts, by section.
  std::int64_t summaryCount = 0;
  std::int64_t attentionCount = 0;
  std::int64_t activeNowCount = 0;
  std::int64_t allItemsCount = 0;
  std::int64_t locationsCount = 0;
  // The strip's counts, over every item of the report.
  std::int64_t stripActiveCount = 0;
  std::int64_t stripAttentionCount = 0;
  std::int64_t stripChangedCount = 0;
  // The items the hide switch keeps out (those the search lets through), in all and
  // out of each list.
  std::int64_t hiddenCount = 0;
  std::int64_t hiddenAttention = 0;
  std::int64_t hiddenActiveNow = 0;
  std::int64_t hiddenAllItems = 0;

  [[nodiscard]] const std::vector<std::size_t>& list(PersistenceSection section) const;
  [[nodiscard]] std::int64_t count(PersistenceSection section) const;
  // 0 for the Summary and Locations sections.
  [[nodiscard]] std::int64_t hidden(PersistenceSection section) const;
};

[[nodiscard]] PersistenceScannerContent buildScannerContent(const PersistenceScanReportModel& report,
                                                            const halvern_bindings::SystemSnapshot& snapshot,
                                                            const PersistenceViewState& state,
                                                            const PersistenceChangedIds& changedIds);

// The section's switcher title, symbol and subtitle.
struct PersistenceSectionTexts {
  std::string_view title;
  std::string_view symbol;
  std::string_view subtitle;
};
[[nodiscard]] PersistenceSectionTexts sectionTexts(PersistenceSection section);

// What the hide switch keeps out: "12 system entries hidden" ("1 system entry hidden");
// empty for none.
[[nodiscard]] std::string hiddenEntriesText(std::int64_t hidden);
// Why a list the hide switch emptied is empty; empty for none hidden.
[[nodiscard]] std::string hiddenEmptyDescription(std::int64_t hidden);
// What the switcher's numbers count, beside the Summary strip's, which counts every item
// of the report; hidden as hiddenCount.
[[nodiscard]] std::string sectionCountsNote(std::int64_t totalItems, std::int64_t hidden);

// The three "How to use this scan" lines for the two counts and the scan mode.
struct PersistenceGuidanceLine {
  std::string title;
  std::string symbol;
  std::string detail;
  friend bool operator==(const PersistenceGuidanceLine&, const PersistenceGuidanceLine&) = default;
};
[[nodiscard]] std::vector<PersistenceGuidanceLine> summaryGuidance(std::int64_t attentionCount,
                                                                   std::int64_t activeCount,
                                                                   std::string_view scanMode);

}  // namespace halvern_ui::persistence
