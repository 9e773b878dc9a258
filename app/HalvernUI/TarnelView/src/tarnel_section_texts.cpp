/*
 * Builds the display texts for the sections of the Tarnel view from reports, entity snapshots,
 * session lists and events. No state is kept between calls: each function fills a new value from
 * its arguments and leaves the struct's defaults where there is nothing to say. Sections with a
 * body choose one of report, error and loading, and the order of those tests differs from section
 * to section on purpose of what stays visible. Most texts are copied out, but the stack lists hold
 * pointers into the report they were made from.
 */
#include "halvern/ui/tarnel/tarnel_section_texts.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

#include "halvern/ui/agents/agent_text.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/tarnel/memory_regions.h"

namespace halvern_ui::tarnel {

namespace {

// These caps keep the first entries in the order they arrive. Nothing is sorted here, so the
// caller's order decides which entries are left out.
constexpr std::size_t kSectionBranches = 6;
constexpr std::size_t kSectionRegions = 6;
constexpr std::size_t kSectionEvents = 10;
constexpr std::size_t kSectionStacks = 4;

std::string sectionBytes(std::uint64_t count) { return MonitorByteFormatters::binary().format(count); }

// The separator goes in front of each part except the first, so an empty list gives an empty
// string and one part comes back unchanged. Empty parts are not skipped: "a", "", "b" joined with
// "-" gives "a--b".
std::string joinedTexts(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The title also becomes the id, so cards in one row need different titles to be told apart. It is
// copied into both fields, while the other arguments are moved.
MetricCardTexts sectionCard(std::string title, std::string value, std::string subtitle, std::vector<double> samples,
                     ColourToken tone) {
  return {.id = title, .title = title, .value = std::move(value), .subtitle = std::move(subtitle),
          .samples = std::move(samples), .tone = tone};
}

// Returns at most four pointers into the caller's vector. They dangle once the report is destroyed
// or its vector reallocates, so the texts must not outlive the report.
std::vector<const SampledStackReportModel*> firstStacks(const std::vector<SampledStackReportModel>& stacks) {
  std::vector<const SampledStackReportModel*> out;
  for (std::size_t i = 0; i < std::min(stacks.size(), kSectionStacks); ++i) out.push_back(&stacks[i]);
  return out;
}

}  // namespace

// Both figures cover the whole subtree, not the node's own process: 12.5 with 3 processes reads
// "12.5% CPU" and "3 processes · ... subtree memory".
BranchRowTexts branchRow(const ProcessTreeNodeReportModel& node) {
  BranchRowTexts out{.id = node.id(),
                     .title = node.title,
                     .cpuText = formatFixed(node.subtreeCpuPercent, 1) + "% CPU",
                     .countLine = std::to_string(node.subtreeProcessCount) + " processes · " +
                                  sectionBytes(node.subtreeMemoryBytes) + " subtree memory",
                     .badges = std::nullopt};
  // Left unset rather than empty when there are no badges, so a reader of the row can test for
  // presence alone.
  if (!node.badges.empty()) out.badges = joinedTexts(node.badges, " · ");
  return out;
}

// A report wins over an error, and an error over loading, so a report already at hand stays
// visible while a new run is going or after it failed. The branches are used only together with a
// report. With none of the three, the body keeps its default.
ProcessTreeSectionTexts processTreeSection(const EntityProcessTreeReportModel* report,
                                           std::span<const ProcessTreeNodeReportModel> topBranches,
                                           const AnalysisState& state) {
  ProcessTreeSectionTexts out;
  if (report != nullptr) {
    out.body = SectionBody::report;
    out.stats = {{"Grouped", std::to_string(report->groupedProcessCount)},
                 {"Expanded", std::to_string(report->expandedProcessCount)},
                 {"Seeds", std::to_string(report->seedEntityIds.size())}};
    if (!report->groupingReasons.empty()) out.reasons = joinedTexts(report->groupingReasons, " · ");
    // The root whose children the branches are, then the further roots the report lists
    // (other processes of the family's entities, started elsewhere).
    if (!report->roots.empty()) out.root = branchRow(report->roots.front());
    // Of nine branches the first six become rows; the min also keeps the index inside a shorter
    // list.
    for (std::size_t i = 0; i < std::min(topBranches.size(), kSectionBranches); ++i) {
      out.branches.push_back(branchRow(topBranches[i]));
    }
    // Starts at 1 because the front root is already in out.root. With no root or just one the loop
    // does not run. These rows are not capped.
    for (std::size_t i = 1; i < report->roots.size(); ++i) out.otherRoots.push_back(branchRow(report->roots[i]));
  } else if (state.error) {
    out.body = SectionBody::error;
    out.errorText = *state.error;
  } else if (state.loading) {
    out.body = SectionBody::loading;
  }
  return out;
}

// The four cards are built in every state, and only the body depends on loading, error or report.
// Here loading is tested first, the reverse of processTreeSection: a running capture hides an
// earlier error or region list, though the cards still use the sums of a report that was passed
// in.
MemorySectionTexts memorySection(const EntitySnapshot& entity, const EntityMemoryBreakdownReportModel* report,
                                 const AnalysisState& state) {
  MemorySectionTexts out;
  // Off only while a capture is running, so another one can be started after an error as well as
  // after a report.
  out.captureEnabled = !state.loading;
  // Without a report the sums are those of a default RegionSums, and the card subtitles below then
  // ask for a capture instead of naming what was measured.
  const RegionSums sums = report != nullptr ? regionSums(report->regions) : RegionSums{};
  // The trend is widened to double once, and each of the four cards takes its own copy. The malloc
  // and graphics cards therefore also draw the resident trend.
  const std::vector<double> samples(entity.trend.memory_resident_bytes.begin(),
                                    entity.trend.memory_resident_bytes.end());
  const ColourToken memory = toneColour(Tone::memory);
  out.cards = {
      sectionCard("Resident", sectionBytes(entity.metrics.memory_resident_bytes), "app entity resident", samples, memory),
      sectionCard("Footprint", sectionBytes(entity.metrics.memory_physical_footprint_bytes), "physical footprint", samples, memory),
      sectionCard("Malloc-backed", sectionBytes(sums.mallocBackedBytes),
           report != nullptr ? "resident malloc regions" : "capture memory map for region truth", samples,
           statusColour(Status::warning)),
      sectionCard("Graphics-backed", sectionBytes(sums.graphicsBackedBytes),
           report != nullptr ? "DRM and GPU device mappings" : "capture memory map for graphics split", samples,
           toneColour(Tone::gpu)),
  };
  if (state.loading) {
    out.body = SectionBody::loading;
  } else if (state.error) {
    out.body = SectionBody::error;
    out.errorText = *state.error;
  } else if (report != nullptr) {
    out.body = SectionBody::report;
    out.note = report->memoryMetricNote;
    for (std::size_t i = 0; i < std::min(report->regions.size(), kSectionRegions); ++i) {
      const auto& region = report->regions[i];
      out.regions.push_back({region.regionType, sectionBytes(region.residentBytes)});
    }
  }
  return out;
}

// The combined case must be tested first, or a byte rate would end in the plain bytes branch and
// lose its "/s". The suffix counts only when both flags are off: 12.5 with "%" gives "12.5%",
// while 1200 in rate mode gives "1200/s".
std::string deltaValueText(double value, std::string_view suffix, bool bytesMode, bool rateMode) {
  if (bytesMode && rateMode) return MonitorByteFormatters::rate().format(value) + "/s";
  if (bytesMode) return MonitorByteFormatters::binary().format(value);
  if (rateMode) return formatFixed(value, 0) + "/s";
  return formatFixed(value, 1) + std::string(suffix);
}

// The sign is written separately and the formatter gets the absolute change, so it does not have
// to handle negative byte counts. From 10 to 7.5 with "%" gives "-2.5%" and "from 10.0% to 7.5%".
// Equal values get no sign: "0.0%".
DeltaTexts deltaTexts(double before, double after, std::string_view suffix, bool bytesMode, bool rateMode) {
  const double change = after - before;
  const char* sign = change > 0 ? "+" : change < 0 ? "-" : "";
  return {.change = sign + deltaValueText(std::fabs(change), suffix, bytesMode, rateMode),
          .line = "from " + deltaValueText(before, suffix, bytesMode, rateMode) + " to " +
                  deltaValueText(after, suffix, bytesMode, rateMode)};
}

CompareSectionTexts compareSection(std::span<const CompareChoice> choices, const std::optional<CompareReport>& report) {
  CompareSectionTexts out;
  // Set before the early return, so the pickers can appear while there is no report yet. Comparing
  // needs two choices.
  out.showPickers = choices.size() >= 2;
  if (!report) return out;
  const CompareReport& r = *report;
  out.hasReport = true;
  // The integer division drops the milliseconds: 1999 / 1000 * 1000 is 1000. Dividing first is
  // what cuts the value; the other order would leave it unchanged.
  out.window = agents::DateTexts::dateAndShortTime(r.beforeMillis / 1000 * 1000) + " → " +
               agents::DateTexts::dateAndShortTime(r.afterMillis / 1000 * 1000);
  const auto delta = [](std::string title, double before, double after, std::string_view suffix, bool bytesMode,
                        bool rateMode, ColourToken tone) {
    auto texts = deltaTexts(before, after, suffix, bytesMode, rateMode);
    return DeltaCardTexts{.title = std::move(title), .change = std::move(texts.change), .line = std::move(texts.line),
                          .samples = {before, after}, .tone = tone};
  };
  // Unsigned counters become double before they are subtracted. A fall from 300 to 100 bytes then
  // gives -200 instead of wrapping round to a huge number.
  const auto d = [](std::uint64_t v) { return static_cast<double>(v); };
  // The two flags choose the unit for each card: bytes for Resident and Footprint, a plain rate
  // for Wakeups, both for Disk. Each card's samples are just the before and after values.
  out.cards = {
      delta("CPU", r.beforeCpuPercent, r.afterCpuPercent, "%", false, false, toneColour(Tone::cpu)),
      delta("Resident", d(r.beforeResidentBytes), d(r.afterResidentBytes), "", true, false, toneColour(Tone::memory)),
      delta("Footprint", d(r.beforeFootprintBytes), d(r.afterFootprintBytes), "", true, false,
            toneColour(Tone::memory)),
      delta("Wakeups", r.beforeWakeups, r.afterWakeups, "", false, true, statusColour(Status::warning)),
      delta("Disk", d(r.beforeDiskBps), d(r.afterDiskBps), "", true, true, toneColour(Tone::network)),
      delta("Friction", r.beforeFriction, r.afterFriction, "", false, false, toneColour(Tone::friction)),
  };
  out.linkedLine = "Linked session count changed from " + std::to_string(r.beforeLinkedSessions) + " to " +
                   std::to_string(r.afterLinkedSessions) + ".";
  return out;
}

// Measures the leading run of waiting sessions, so it equals their number only if the list is
// sorted with them in front, as sessionSummaryBefore does. For waiting, idle, waiting it returns
// 1; for an empty list, 0.
std::size_t approvalQueueLength(std::span<const SessionSummary> sessions) {
  const auto end = std::ranges::find_if_not(sessions, [](const SessionSummary& s) { return isWaitingForApproval(s); });
  return static_cast<std::size_t>(end - sessions.begin());
}

std::vector<TimelineRowTexts> recentChangeRows(std::span<const TimelineEvent> events) {
  std::vector<TimelineRowTexts> out;
  for (std::size_t i = 0; i < std::min(events.size(), kSectionEvents); ++i) {
    const auto& event = events[i];
    // Ready is the tone for any severity other than the two tested below.
    ColourToken tone = statusColour(Status::ready);
    if (event.severity == halvern_bindings::TimelineSeverity::Warning) tone = statusColour(Status::warning);
    if (event.severity == halvern_bindings::TimelineSeverity::Critical) tone = statusColour(Status::error);
    out.push_back({.id = event.id,
                   .title = event.title,
                   .detail = event.detail.empty() ? std::nullopt : std::optional(event.detail),
                   .time = agents::DateTexts::dateAndShortTime(event.timestamp_millis),
                   .tone = tone});
  }
  return out;
}

// Unlike recentChangeRows this has no cap: each item becomes a row in the given order. An item
// without a timestamp gets no time text.
std::vector<ForensicsRowTexts> forensicsRows(std::span<const ForensicsItem> items) {
  std::vector<ForensicsRowTexts> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    out.push_back({.id = item.id,
                   .title = item.title,
                   .detail = item.detail,
                   .tone = item.tone,
                   .time = item.timestampMillis
                               ? std::optional(agents::DateTexts::dateAndShortTime(*item.timestampMillis))
                               : std::nullopt});
  }
  return out;
}

// Loading comes first, so a new run hides the previous profile. With neither loading nor a report
// the body keeps its default. The stacks point into the report.
SampleBlockTexts profileBlock(const EntityProfileReportModel* report, bool loading) {
  SampleBlockTexts out;
  if (loading) {
    out.body = SectionBody::loading;
  } else if (report != nullptr) {
    out.body = SectionBody::report;
    out.lead = report->summary;
    out.stacks = firstStacks(report->topStacks);
  }
  return out;
}

SampleBlockTexts wakeupBlock(const WakeupAttributionReportModel* report, bool loading) {
  SampleBlockTexts out;
  if (loading) {
    out.body = SectionBody::loading;
  } else if (report != nullptr) {
    out.body = SectionBody::report;
    out.lead = report->dominantCause;
    out.stacks = firstStacks(report->queueBreakdown);
    // Caveats are joined by a space, not a dot, so that they read on as running text.
    if (!report->caveats.empty()) out.caveats = joinedTexts(report->caveats, " ");
  }
  return out;
}

// Accepts only a strictly valid https URL with a host, so plain http, a relative path and an https
// URL without a host are refused. QUrl gives the scheme in lower case, so the comparison also
// holds for "HTTPS". The size is passed on because a string_view need not end in a null.
bool isOfferedLink(std::string_view url) {
  if (url.empty()) return false;
  const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode);
  return parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty();
}

// Gives zero to two links, the product first. The product link is labelled with its host, and the
// target stays the string exactly as passed in. Each address is checked on its own, so one refused
// link does not drop the other.
std::vector<TarnelLink> tarnelLinks(std::string_view productUrl, std::string_view sourceUrl) {
  std::vector<TarnelLink> out;
  if (isOfferedLink(productUrl)) {
    const QUrl parsed(QString::fromUtf8(productUrl.data(), static_cast<qsizetype>(productUrl.size())));
    out.push_back({parsed.host().toStdString(), std::string(productUrl), "globe"});
  }
  if (isOfferedLink(sourceUrl)) {
    out.push_back({"Tarnel on GitHub", std::string(sourceUrl), "chevron.left.forwardslash.chevron.right"});
  }
  return out;
}

}  // namespace halvern_ui::tarnel
