/*
 * Turns an entity snapshot and the finished analysis reports into display texts and rows, and
 * decides which state each analysis block is in. Raw strings pass through detailText on their way
 * into a DetailLine or a look struct, while numbers are first formatted to text by the shared
 * formatters. The block-state functions take plain flags, so the caller keeps the loading, report
 * and error bookkeeping. Nothing here changes after it is built: the strip texts and the
 * deep-analysis cards are constants made on first use and handed out by reference.
 */
#include "halvern/ui/entitydetail/detail_analysis.h"

#include <algorithm>
#include <cstdint>

#include "detail_texts.h"
#include "halvern/ui/datetexts/local_date_texts.h"
#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/entitydetail/entity_detail.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui {

namespace {

using detail_texts::confidenceText;
using detail_texts::detailText;
using detail_texts::joinedTexts;
using detail_texts::kDot;
using detail_texts::saturatingSum;

std::string binarySizeText(std::uint64_t bytes) { return MonitorByteFormatters::binary().format(bytes); }

// The title is read as Latin-1, so it has to stay plain text without characters such as a dash or
// an ellipsis outside that set. The value goes through detailText instead.
DetailLine factRow(const char* title, std::string_view value) { return {QString::fromLatin1(title), detailText(value)}; }

}  // namespace

RootCardLines rootCardLines(const ProcessTreeNodeReportModel& node) {
  RootCardLines lines;
  lines.title = detailText(node.title);
  lines.cpuText = detailText(formatFixed(node.subtreeCpuPercent, 1) + "% CPU");
  lines.countLine = detailText(std::to_string(node.subtreeProcessCount) + " processes" + std::string(kDot) +
                         binarySizeText(node.subtreeMemoryBytes) + " subtree memory");
  // An empty badge list still gets a badgeLine, joined from nothing, so hasBadges is what tells
  // the two cases apart.
  lines.hasBadges = !node.badges.empty();
  lines.badgeLine = detailText(joinedTexts(node.badges));
  return lines;
}

// Small rates keep one decimal and larger ones drop it: 7.5 gives "7.5/s" and 250 gives "250/s".
// The test uses the unrounded value, so 99.96 still takes the one-decimal branch.
std::string wakeupRateText(float wakeupsPerSecond) {
  return formatFixed(wakeupsPerSecond, wakeupsPerSecond < 100 ? 1 : 0) + "/s";
}

std::vector<DetailLine> factSheetRows(const halvern_bindings::EntitySnapshot& entity) {
  std::vector<DetailLine> rows;
  rows.push_back(factRow("Entity type", halvern_bindings::caseName(entity.entity_kind)));
  const auto& provenance = entity.primary_provenance;
  // Provenance and confidence keep their rows when there is no provenance and then read "Unknown".
  // The rule, launch lineage and app version rows are left out instead, so the number of rows
  // varies and a row can't be found by a fixed index.
  rows.push_back(factRow("Provenance", provenance ? detailProvenanceLabel(*provenance) : "Unknown"));
  rows.push_back(factRow("Attribution confidence", provenance ? confidenceText(provenance->confidence) : "Unknown"));
  if (provenance && !provenance->rule.empty()) rows.push_back(factRow("Attribution rule", provenance->rule));
  if (entity.launcher_summary) rows.push_back(factRow("Launch lineage", *entity.launcher_summary));
  // The cast gives both arms of the conditional the type std::string_view. Without it the arms
  // would meet in a temporary std::string and the path would be copied.
  rows.push_back(factRow("Executable", entity.executable_path ? std::string_view(*entity.executable_path) : "Unknown"));
  if (entity.app_version) rows.push_back(factRow("App version", *entity.app_version));
  rows.push_back(factRow("Frontmost", entity.metrics.is_foreground ? "Yes" : "No"));
  rows.push_back(factRow("Active window",
                     entity.active_window_title ? std::string_view(*entity.active_window_title) : "None detected"));
  // Receive and send are summed through saturatingSum because a plain unsigned addition would wrap
  // past the maximum to a small number.
  const std::uint64_t total = saturatingSum(entity.metrics.network_receive_bps, entity.metrics.network_send_bps);
  rows.push_back(factRow("Network", MonitorByteFormatters::rate().format(total) + "/s"));
  rows.push_back(factRow("Wakeups", wakeupRateText(entity.metrics.wakeups_per_second)));
  return rows;
}

// Underscores become spaces before the capitalising step, so that "disk_read" reaches
// capitalizeWords as two words, "disk read".
std::string driverMetricName(std::string_view metric) {
  return capitalizeWords(detailText(metric).replace(QLatin1Char('_'), QLatin1Char(' '))).toStdString();
}

std::string signedDelta(double delta) { return formatSignedFixed(delta, 1); }

QString eventTimeText(std::uint64_t timestampMillis) {
  return QString::fromStdString(LocalDateTexts::abbreviatedDateTime(timestampMillis));
}

std::vector<AnomalyDriverRow> anomalyDriverRows(const AnomalyExplanationReport& report) {
  std::vector<AnomalyDriverRow> rows;
  rows.reserve(report.drivers.size());
  for (const auto& driver : report.drivers) {
    rows.push_back({detailText(driverMetricName(driver.metric)), detailText(signedDelta(driver.delta)), detailText(driver.summary)});
  }
  return rows;
}

std::vector<AnomalyEventRow> anomalyEventRows(const AnomalyExplanationReport& report) {
  std::vector<AnomalyEventRow> rows;
  // At most three events are shown, taken from the front in the report's own order; five events
  // give the first three and an empty list gives no rows. The explicit std::size_t lets std::min
  // compare the literal with size().
  const std::size_t shown = std::min<std::size_t>(3, report.supportingEvents.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& event = report.supportingEvents[i];
    rows.push_back({detailText(event.title), eventTimeText(event.timestampMillis), detailText(event.detail)});
  }
  return rows;
}

// The switch has no default, which lets the compiler warn when a new state is added without a
// name. The return after it covers a value outside the enumerators.
std::string_view analysisBlockStateName(AnalysisBlockState state) {
  switch (state) {
    case AnalysisBlockState::loading: return "loading";
    case AnalysisBlockState::error: return "error";
    case AnalysisBlockState::report: return "report";
    case AnalysisBlockState::none: return "none";
  }
  return "none";
}

// The order of the tests is the precedence: loading hides a report, and a report hides an error.
// With a report and an error both present the report stays visible, unlike in deepCardState.
AnalysisBlockState anomalyBlockState(bool loading, bool hasReport, bool hasError) {
  if (loading) return AnalysisBlockState::loading;
  if (hasReport) return AnalysisBlockState::report;
  if (hasError) return AnalysisBlockState::error;
  return AnalysisBlockState::none;
}

// There is no loading flag for the process tree, so this passes false and the result can't be the
// loading state.
AnalysisBlockState processTreeBlockState(bool hasReport, bool hasError) {
  return anomalyBlockState(false, hasReport, hasError);
}

// An error outranks a report here. For (false, true, true) this gives error where
// anomalyBlockState gives report, so the two can't be merged.
AnalysisBlockState deepCardState(bool loading, bool hasReport, bool hasError) {
  if (loading) return AnalysisBlockState::loading;
  if (hasError) return AnalysisBlockState::error;
  if (hasReport) return AnalysisBlockState::report;
  return AnalysisBlockState::none;
}

ProcessTreeReportLines processTreeReportLines(const EntityProcessTreeReportModel& report) {
  ProcessTreeReportLines lines;
  lines.grouped = std::to_string(report.groupedProcessCount) + " grouped";
  lines.expanded = std::to_string(report.expandedProcessCount) + " expanded";
  lines.reasons = joinedTexts(report.groupingReasons);
  // The cards stop after four roots, but the grouped and expanded counts above still come from the
  // whole report.
  const std::size_t shown = std::min<std::size_t>(4, report.roots.size());
  for (std::size_t i = 0; i < shown; ++i) lines.roots.push_back(rootCardLines(report.roots[i]));
  return lines;
}

std::string memorySummaryLine(const EntityMemoryBreakdownReportModel& report) {
  std::string out = "Resident " + binarySizeText(report.residentBytes);
  // A footprint of zero means there is no figure, so its part is dropped and the line runs
  // straight from the resident size to the process count.
  if (report.physicalFootprintBytes != 0) out += " \u00b7 footprint " + binarySizeText(report.physicalFootprintBytes);
  out += " across " + std::to_string(static_cast<long long>(report.processIds.size())) + " processes.";
  return out;
}

std::vector<DetailLine> memoryRegionRows(const EntityMemoryBreakdownReportModel& report) {
  std::vector<DetailLine> rows;
  // The first six regions are taken as they come. Nothing is sorted here, so which regions appear
  // depends on the order in the report.
  const std::size_t shown = std::min<std::size_t>(6, report.regions.size());
  for (std::size_t i = 0; i < shown; ++i) {
    rows.push_back({detailText(report.regions[i].regionType), detailText(binarySizeText(report.regions[i].residentBytes))});
  }
  return rows;
}

// The caveats are joined with a space in place of the default separator of joinedTexts, so they
// read as running text.
std::string wakeupCaveatsLine(const WakeupAttributionReportModel& report) { return joinedTexts(report.caveats, " "); }

// The whole title is lowercased to sit inside the sentence: "Sampled profile" gives "Collecting
// sampled profile…". An acronym in a title would be lowercased too.
std::string collectingText(std::string_view title) {
  return "Collecting " + detailText(title).toLower().toStdString() + "\u2026";
}

// The texts are built once, on the first call, and C++ makes that initialisation safe between
// threads. Callers may keep the reference, since the object lives until the program ends.
const AnalysisStripTexts& anomalyStripTexts() {
  static const AnalysisStripTexts texts{"Anomaly explanation", AnalysisConfidenceLabel::inferred,
                                        AnalysisOverheadLabel::low,
                                        "Built from the current snapshot plus recent timeline changes."};
  return texts;
}

const AnalysisStripTexts& processTreeStripTexts() {
  static const AnalysisStripTexts texts{"Process-tree analysis", AnalysisConfidenceLabel::measured,
                                        AnalysisOverheadLabel::low,
                                        "Built from the current process tree and grouping logic for this snapshot."};
  return texts;
}

// The vector order is the order in which callers receive the cards. Each entry holds its title
// twice, once for the card and once inside its strip texts, so a renamed card needs both changed.
const std::vector<DeepAnalysisCard>& deepAnalysisCards() {
  static const std::vector<DeepAnalysisCard> cards{
      {EntityAnalysisKind::memoryBreakdown, "Memory breakdown", "Capture smaps breakdown",
       {"Memory breakdown", AnalysisConfidenceLabel::sampled, AnalysisOverheadLabel::medium,
        "Uses a live smaps region breakdown from the running app."}},
      {EntityAnalysisKind::profile, "Sampled profile", "Run 5s sample",
       {"Sampled profile", AnalysisConfidenceLabel::sampled, AnalysisOverheadLabel::high,
        "Uses a short live sample and should be run only when you need deeper attribution."}},
      {EntityAnalysisKind::wakeupAttribution, "Wakeup attribution", "Sample wakeups",
       {"Wakeup attribution", AnalysisConfidenceLabel::heuristic, AnalysisOverheadLabel::high,
        "Heuristic sampled attribution. Useful for direction, not exact kernel wakeup accounting."}},
  };
  return cards;
}

std::string_view anomalyEmptyText() { return "No active anomaly explanation is available for this entity."; }
std::string_view anomalyLoadingText() { return "Preparing anomaly explanation\u2026"; }
std::string_view processTreePlaceholder() {
  return "Grouped by parent-child hierarchy and aggregated friction footprint so you can see which root groups are "
         "actually carrying the load.";
}
std::string_view componentsCaption() {
  return "Components are the concrete pieces Halvern could attribute to this app: helper processes, tabs, "
         "extensions, commands, or containers.";
}

}  // namespace halvern_ui
