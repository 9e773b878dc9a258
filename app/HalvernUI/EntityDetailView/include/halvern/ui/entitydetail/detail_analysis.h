// halvern/ui/entitydetail/detail_analysis.h
//
// What the detail pane's fact sheet, anomaly explanation, process-tree analysis and deep
// analysis cards show, as plain values: the fact rows, a root branch's lines, the driver
// and event rows, the count capsules, the memory summary and the descriptors of the
// analysis strips. Numbers are written in the C locale, byte counts by the monitor's
// binary formatter; texts from the engine stay as they came (the views show them as plain
// text).
//
//   halvern_ui::factSheetRows(entity);              // 9 to 11 rows, in order
//   halvern_ui::driverMetricName("cpu_percent");    // "Cpu Percent"
//   halvern_ui::signedDelta(-0.04);                 // "-0.0"
//   halvern_ui::eventTimeText(1700000000000);       // "Nov 14, 2023, 10:13 PM" (en_US, UTC)
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/entitydetail/detail_summary.h"
#include "halvern/ui/reports/analysis_labels.h"
#include "halvern/ui/reports/entity_analysis_reports.h"

namespace halvern_ui {

// The lines of one root branch's card.
struct RootCardLines {
  Q_GADGET
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString cpuText MEMBER cpuText)
  Q_PROPERTY(QString countLine MEMBER countLine)
  Q_PROPERTY(QString badgeLine MEMBER badgeLine)
  Q_PROPERTY(bool hasBadges MEMBER hasBadges)

 public:
  QString title;
  QString cpuText;    // "12.5% CPU"
  QString countLine;  // "3 processes · 120 MB subtree memory"
  QString badgeLine;  // the badges joined by " · "; empty without badges
  bool hasBadges = false;
  friend bool operator==(const RootCardLines&, const RootCardLines&) = default;
};
[[nodiscard]] RootCardLines rootCardLines(const ProcessTreeNodeReportModel& node);

// The fact sheet "What Halvern sees": always Entity type, Provenance, Attribution
// confidence, Executable, Frontmost, Active window, Network and Wakeups; Attribution
// rule, Launch lineage and App version only when the entity has them.
[[nodiscard]] std::vector<DetailLine> factSheetRows(const halvern_bindings::EntitySnapshot& entity);
// "%.1f/s" below 100, "%.0f/s" from 100 on.
[[nodiscard]] std::string wakeupRateText(float wakeupsPerSecond);

// One driver of an anomaly explanation.
struct AnomalyDriverRow {
  Q_GADGET
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString delta MEMBER delta)
  Q_PROPERTY(QString summary MEMBER summary)

 public:
  QString name;
  QString delta;
  QString summary;
  friend bool operator==(const AnomalyDriverRow&, const AnomalyDriverRow&) = default;
};

// One supporting event of an anomaly explanation.
struct AnomalyEventRow {
  Q_GADGET
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString time MEMBER time)
  Q_PROPERTY(QString detail MEMBER detail)

 public:
  QString title;
  QString time;
  QString detail;
  friend bool operator==(const AnomalyEventRow&, const AnomalyEventRow&) = default;
};

// Underscores become spaces, then each word is capitalised ("wakeups_per_second" →
// "Wakeups Per Second").
[[nodiscard]] std::string driverMetricName(std::string_view metric);
// "%+.1f": the sign is always written ("+0.0"; -0.04 → "-0.0").
[[nodiscard]] std::string signedDelta(double delta);
// The event's time (milliseconds since the epoch) as History writes times: the abbreviated
// date and the short time in the user's locale and the host's zone (LocalDateTexts).
[[nodiscard]] QString eventTimeText(std::uint64_t timestampMillis);
[[nodiscard]] std::vector<AnomalyDriverRow> anomalyDriverRows(const AnomalyExplanationReport& report);
// The first three events.
[[nodiscard]] std::vector<AnomalyEventRow> anomalyEventRows(const AnomalyExplanationReport& report);

// What one analysis block shows, tried in this order where the block has it.
enum class AnalysisBlockState { loading, error, report, none };
[[nodiscard]] std::string_view analysisBlockStateName(AnalysisBlockState state);  // "loading", ...
// The anomaly explanation: loading, then a stored report (it beats an error), the error,
// else nothing.
[[nodiscard]] AnalysisBlockState anomalyBlockState(bool loading, bool hasReport, bool hasError);
// The process-tree analysis: no loading state; a report beats an error.
[[nodiscard]] AnalysisBlockState processTreeBlockState(bool hasReport, bool hasError);
// A deep-analysis card: loading, then an error (it beats a report), the report, else nothing.
[[nodiscard]] AnalysisBlockState deepCardState(bool loading, bool hasReport, bool hasError);

// The report block of the process-tree analysis.
struct ProcessTreeReportLines {
  std::string grouped;   // "12 grouped"
  std::string expanded;  // "0 expanded"
  std::string reasons;   // joined by " · "; empty without reasons
  std::vector<RootCardLines> roots;  // the first four
  friend bool operator==(const ProcessTreeReportLines&, const ProcessTreeReportLines&) = default;
};
[[nodiscard]] ProcessTreeReportLines processTreeReportLines(const EntityProcessTreeReportModel& report);

// "Resident X[ · footprint Y] across N processes."
[[nodiscard]] std::string memorySummaryLine(const EntityMemoryBreakdownReportModel& report);
// The first six regions: type and resident size.
[[nodiscard]] std::vector<DetailLine> memoryRegionRows(const EntityMemoryBreakdownReportModel& report);
// The caveats joined by single spaces.
[[nodiscard]] std::string wakeupCaveatsLine(const WakeupAttributionReportModel& report);
// The sampled stacks a card shows: the first four.
inline constexpr std::size_t kShownStacks = 4;

// "Collecting " + the title in lower case + "…".
[[nodiscard]] std::string collectingText(std::string_view title);

// The fixed texts of an analysis strip.
struct AnalysisStripTexts {
  std::string label;
  AnalysisConfidenceLabel confidence;
  AnalysisOverheadLabel overhead;
  std::string detail;
};
// A deep-analysis card: its kind, title, button, strip and the request it makes.
struct DeepAnalysisCard {
  EntityAnalysisKind kind;
  std::string_view title;
  std::string_view buttonTitle;
  AnalysisStripTexts strip;
};
[[nodiscard]] const AnalysisStripTexts& anomalyStripTexts();
[[nodiscard]] const AnalysisStripTexts& processTreeStripTexts();
// Memory breakdown, sampled profile, wakeup attribution, in that order.
[[nodiscard]] const std::vector<DeepAnalysisCard>& deepAnalysisCards();
// What the cards ask for: 8 regions, a 5 s sample of 6 stacks.
inline constexpr std::uint32_t kMemoryBreakdownRegions = 8;
inline constexpr std::uint32_t kSampleSeconds = 5;
inline constexpr std::uint32_t kSampleStacks = 6;

// The fixed texts of the blocks.
[[nodiscard]] std::string_view anomalyEmptyText();
[[nodiscard]] std::string_view anomalyLoadingText();
[[nodiscard]] std::string_view processTreePlaceholder();
[[nodiscard]] std::string_view componentsCaption();

}  // namespace halvern_ui
