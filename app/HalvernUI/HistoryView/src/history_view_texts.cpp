/*
 * Holds the rules and wording of the history page as free functions: range presets with their
 * seconds and labels, the derivation token, the choice of page face, and the texts of graphs,
 * entities and coverage rows. The functions keep no state and decide from their arguments alone,
 * apart from the shared formatters and local date texts. The view model gathers the inputs and
 * converts the results to Qt types. The preset table is the common source for listing the ranges
 * and for turning seconds back into a preset.
 */
#include "halvern/ui/historyview/history_view_texts.h"

#include <array>
#include <cmath>

#include "halvern/bindings/records.h"
#include "halvern/ui/datetexts/local_date_texts.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/historyview/history_derived.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui {
namespace {

// The order here is the order in which the range choices are offered. A preset left out of this
// table can neither be listed nor be found from its seconds.
constexpr std::array<HistoryRangePreset, 4> kPresets{HistoryRangePreset::lastHour, HistoryRangePreset::last6Hours,
                                                     HistoryRangePreset::last24Hours, HistoryRangePreset::last7Days};
constexpr const char* kMiddleDot = " \u00B7 ";

// Two overloads, so that integer byte counts reach the formatter as integers and are not first
// rounded to a double.
std::string bytesText(double value) { return MonitorByteFormatters::binary().format(value); }
std::string bytesText(std::uint64_t value) { return MonitorByteFormatters::binary().format(value); }
std::string rateText(double value) { return MonitorByteFormatters::rate().format(value) + "/s"; }

// Starts at 0, which is therefore the answer for an empty series. A NaN sample is passed over,
// because comparing it with the peak is false.
double peakOf(const std::vector<double>& samples) {
  double peak = 0;
  for (const double sample : samples) {
    if (sample > peak) peak = sample;
  }
  return peak;
}

}  // namespace

// The span views a constant array that lasts as long as the program, so callers may keep it.
std::span<const HistoryRangePreset> historyRangePresets() { return kPresets; }

// The length of the range in seconds, which also serves as its identity outside this code: the UI
// sends it back and the state receives it as its window. Two presets must not share a value.
double historyRangeRawValue(HistoryRangePreset preset) {
  switch (preset) {
    case HistoryRangePreset::lastHour: return 3600;
    case HistoryRangePreset::last6Hours: return 21600;
    case HistoryRangePreset::last24Hours: return 86400;
    case HistoryRangePreset::last7Days: return 604800;
  }
  return 3600;
}

std::optional<HistoryRangePreset> historyRangePresetFromRawValue(double seconds) {
  for (const HistoryRangePreset preset : kPresets) {
    // Exact comparison of doubles is sound here, because the values are whole numbers that a
    // double holds without rounding. 86400 finds the 24-hour preset; 86401 finds none.
    if (historyRangeRawValue(preset) == seconds) return preset;
  }
  return std::nullopt;
}

std::string_view historyRangeShortLabel(HistoryRangePreset preset) {
  switch (preset) {
    case HistoryRangePreset::lastHour: return "1h";
    case HistoryRangePreset::last6Hours: return "6h";
    case HistoryRangePreset::last24Hours: return "24h";
    case HistoryRangePreset::last7Days: return "7d";
  }
  return "1h";
}

// Worded to follow other text, in lower case; the returned view refers to a string literal, so it
// does not expire.
std::string_view historyRangeSpanLabel(HistoryRangePreset preset) {
  switch (preset) {
    case HistoryRangePreset::lastHour: return "last hour";
    case HistoryRangePreset::last6Hours: return "last 6 hours";
    case HistoryRangePreset::last24Hours: return "last 24 hours";
    case HistoryRangePreset::last7Days: return "last 7 days";
  }
  return "last hour";
}

// A cheap fingerprint of the loaded list: its size and the sequences at both ends. Three snapshots
// with sequences 7, 8 and 9 give "3|7|9", and an added tenth gives "4|7|10". An empty list gives
// "0|0|0".
std::string historyDerivationToken(std::span<const halvern_model::SystemSnapshot> snapshots) {
  const std::uint64_t first = snapshots.empty() ? 0 : snapshots.front().sequence;
  const std::uint64_t last = snapshots.empty() ? 0 : snapshots.back().sequence;
  return std::to_string(snapshots.size()) + "|" + std::to_string(first) + "|" + std::to_string(last);
}

// The order of the tests decides. With nothing loaded, a load in progress hides an earlier error;
// once there are snapshots, neither loading nor an error takes the blocks away. The third test
// covers the first derivation, when snapshots exist but no samples do; later derivations keep the
// old samples on screen.
HistoryContentFace historyContentFace(const HistoryFaceInputs& inputs) {
  if (inputs.historyIsLoading && !inputs.hasSnapshots) return HistoryContentFace::loading;
  if (inputs.hasLoadError && !inputs.hasSnapshots) return HistoryContentFace::unavailable;
  if (inputs.derivedIsLoading && !inputs.hasFrictionSamples) return HistoryContentFace::loading;
  return HistoryContentFace::blocks;
}

// With a range count of 120 the line begins "120 samples in range · store ".
std::string historyLoadingSummaryLine(const halvern_ffi::HistoryRangeSummary& summary) {
  return std::to_string(summary.range_count) + " samples in range" + kMiddleDot + "store " +
         bytesText(summary.store_bytes) + kMiddleDot + "WAL " +
         bytesText(summary.wal_bytes);
}

// Used for single graph values, with the format carried by the graph's descriptor. The last return
// covers a number cast to the enum that names none of its values.
std::string formatHistoryValue(HistoryValueFormat format, double value) {
  switch (format) {
    case HistoryValueFormat::fixed1: return formatFixed(value, 1);
    case HistoryValueFormat::percent1: return formatFixed(value, 1) + "%";
    case HistoryValueFormat::bytes: return bytesText(value);
    case HistoryValueFormat::rate: return rateText(value);
  }
  return formatFixed(value, 1);
}

// Describes the five host graphs in display order. The descriptors hold pointers to the sample
// vectors in content, not copies, so content must outlive them and must not be changed while they
// are in use. A null latestHost is allowed and reads as zero load and zero memory.
std::vector<HistoryGraphDescriptor> historyGraphDescriptors(const HistoryDerivedContent& content,
                                                            HistoryRangePreset range, std::size_t snapshotCount,
                                                            const halvern_model::HostSnapshot* latestHost) {
  const double ane = latestHost != nullptr ? static_cast<double>(latestHost->ane_percent) : 0;
  const double gpuMemory = latestHost != nullptr ? static_cast<double>(latestHost->gpu_memory_bytes) : 0;
  std::vector<HistoryGraphDescriptor> graphs;
  graphs.reserve(5);
  graphs.push_back({"Friction", std::string(historyRangeSpanLabel(range)), &content.hostFrictionSamples,
                    Tone::friction, HistoryValueFormat::fixed1});
  // The count comes from the caller and not from the series, so it may differ from the number of
  // points drawn while new samples are being derived.
  graphs.push_back({"CPU", std::to_string(snapshotCount) + " persisted samples", &content.hostCPUSamples, Tone::cpu,
                    HistoryValueFormat::percent1});
  graphs.push_back({"Memory", "peak " + bytesText(peakOf(content.hostMemorySamples)), &content.hostMemorySamples,
                    Tone::memory, HistoryValueFormat::bytes});
  graphs.push_back({"Network", "peak " + rateText(peakOf(content.hostNetworkSamples)), &content.hostNetworkSamples,
                    Tone::network, HistoryValueFormat::rate});
  // No NPU reading exists here: a zero (or NaN) load is reported as unavailable.
  const std::string npu = ane > 0 ? "NPU " + formatFixed(ane, 1) + "%" : std::string("NPU unavailable");
  graphs.push_back({"GPU", npu + kMiddleDot + bytesText(gpuMemory) + " memory",
                    &content.hostGPUSamples, Tone::gpu, HistoryValueFormat::percent1});
  return graphs;
}

std::string historyEntityAverageText(const HistoricalEntitySummary& entity) {
  return "avg " + formatFixed(entity.averageFriction, 1);
}

std::string historyEntityDetailText(const HistoricalEntitySummary& entity) {
  return std::to_string(entity.sightings) + " sightings" + kMiddleDot + "peak friction " +
         formatFixed(entity.peakFriction, 1) + kMiddleDot + "peak CPU " + formatFixed(entity.peakCPU, 1) + "%" +
         kMiddleDot + "peak net " + MonitorByteFormatters::rate().format(entity.peakNetworkBps) + "/s";
}

std::string historySafeModeCaption(std::int64_t entities, std::int64_t snapshots) {
  return std::to_string(entities) + " recurring entities derived from " + std::to_string(snapshots) +
         " persisted samples.";
}

std::string historyShowAllText(std::int64_t entities) { return "Show all " + std::to_string(entities) + " entities"; }

std::size_t historyShownEntityCount(std::size_t count, bool showAll) {
  // The condition groups as (showAll or count within the preview) before the choice is made, so
  // the result does not exceed count. A short list is returned whole, whatever the flag says.
  return showAll || count <= kHistoryEntityPreviewCount ? count : kHistoryEntityPreviewCount;
}

// Loading wins over having more, so the button gives way to progress while a page is being
// fetched.
HistoryLoadMoreFace historyLoadMoreFace(bool isLoadingMore, bool hasMore) {
  if (isLoadingMore) return HistoryLoadMoreFace::progress;
  if (hasMore) return HistoryLoadMoreFace::button;
  return HistoryLoadMoreFace::none;
}

// Builds the coverage table in a fixed order. The summary may be null: the figures taken from it
// then read as zero, while the sample times fall back to the loaded snapshots.
std::vector<HistoryCoverageRow> historyCoverageRows(const HistoryCoverageInputs& inputs) {
  const halvern_ffi::HistoryRangeSummary* summary = inputs.summary;
  const auto timeText = [&](std::optional<std::uint64_t> summaryMillis, std::optional<std::uint64_t> loadedMillis) {
    // The store's own time takes precedence over that of the loaded samples, since the loaded part
    // may cover less than the store. With neither, the row reads "n/a".
    const std::optional<std::uint64_t> millis = summaryMillis ? summaryMillis : loadedMillis;
    if (!millis) return std::string("n/a");
    return inputs.timeText ? inputs.timeText(*millis) : LocalDateTexts::abbreviatedDateTime(*millis);
  };
  std::string loaded = std::to_string(inputs.loadedCount);
  // With a summary, 50 loaded out of 120 in range reads "50 of 120"; without one it is just "50",
  // not a misleading "50 of 0".
  if (summary != nullptr) loaded += " of " + std::to_string(summary->range_count);
  // Taking the field as a pointer to member keeps the null test in one place, so a new summary row
  // needs only a label and a field. The size helper below works the same way.
  const auto count = [&](std::uint64_t halvern_ffi::HistoryRangeSummary::*field) {
    return std::to_string(summary != nullptr ? summary->*field : 0);
  };
  const auto size = [&](std::uint64_t halvern_ffi::HistoryRangeSummary::*field) {
    return bytesText(summary != nullptr ? summary->*field : std::uint64_t{0});
  };
  return {
      {"Range", std::string(historyRangeSpanLabel(inputs.range))},
      {"Loaded samples", std::move(loaded)},
      {"Store size", size(&halvern_ffi::HistoryRangeSummary::store_bytes)},
      {"WAL size", size(&halvern_ffi::HistoryRangeSummary::wal_bytes)},
      {"Persisted samples", count(&halvern_ffi::HistoryRangeSummary::snapshot_count)},
      {"Quarantine rows", count(&halvern_ffi::HistoryRangeSummary::quarantine_count)},
      {"First sample", timeText(summary != nullptr ? summary->oldest_millis : std::nullopt, inputs.oldestLoadedMillis)},
      {"Last sample", timeText(summary != nullptr ? summary->newest_millis : std::nullopt, inputs.newestLoadedMillis)},
      {"Last load", formatFixed(inputs.lastLoadDurationMillis, 0) + " ms"},
  };
}

}  // namespace halvern_ui
