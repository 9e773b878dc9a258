// halvern/ui/historyview/history_view_texts.h
//
// The History page's rules as pure functions: the range presets, the face its content
// takes, the five graph descriptors, the recurring rows' lines, the load-more row and the
// store coverage. Numbers are written in the C locale; byte counts through the monitor's
// shared formatters (a negative or NaN count reads 0).
//
//   historyRangePresetFromRawValue(21600);                  // last6Hours
//   historyEntityDetailText(entity);    // "5 sightings · peak friction 40.0 · peak CPU …"
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/ui/design/design_tokens.h"

namespace halvern_model {
struct HostSnapshot;
struct SystemSnapshot;
}  // namespace halvern_model
namespace halvern_ffi {
struct HistoryRangeSummary;
}

namespace halvern_ui {

struct HistoryDerivedContent;
struct HistoricalEntitySummary;

// The window lengths the page offers; the raw value is the length in seconds.
enum class HistoryRangePreset : std::uint8_t { lastHour, last6Hours, last24Hours, last7Days };
[[nodiscard]] std::span<const HistoryRangePreset> historyRangePresets();
[[nodiscard]] double historyRangeRawValue(HistoryRangePreset preset);
// Exactly 3600, 21600, 86400 or 604800; none for anything else.
[[nodiscard]] std::optional<HistoryRangePreset> historyRangePresetFromRawValue(double seconds);
// "1h", "6h", "24h", "7d".
[[nodiscard]] std::string_view historyRangeShortLabel(HistoryRangePreset preset);
// "last hour", "last 6 hours", "last 24 hours", "last 7 days".
[[nodiscard]] std::string_view historyRangeSpanLabel(HistoryRangePreset preset);

// "<count>|<first sequence>|<last sequence>" of the loaded snapshots; "0|0|0" for none.
[[nodiscard]] std::string historyDerivationToken(std::span<const halvern_model::SystemSnapshot> snapshots);

enum class HistoryContentFace : std::uint8_t { loading, unavailable, blocks };
struct HistoryFaceInputs {
  bool historyIsLoading = false;
  bool hasSnapshots = false;
  bool hasLoadError = false;
  bool derivedIsLoading = false;
  bool hasFrictionSamples = false;
};
// The first rule that holds: loading with nothing loaded, an error with nothing loaded,
// a derivation with nothing derived yet, else the blocks.
[[nodiscard]] HistoryContentFace historyContentFace(const HistoryFaceInputs& inputs);

// "<rangeCount> samples in range · store <size> · WAL <size>".
[[nodiscard]] std::string historyLoadingSummaryLine(const halvern_ffi::HistoryRangeSummary& summary);

enum class HistoryValueFormat : std::uint8_t { fixed1, percent1, bytes, rate };
[[nodiscard]] std::string formatHistoryValue(HistoryValueFormat format, double value);

struct HistoryGraphDescriptor {
  std::string title;
  std::string subtitle;
  // Into the derived content the descriptors were made from.
  const std::vector<double>* samples = nullptr;
  Tone tone = Tone::friction;
  HistoryValueFormat format = HistoryValueFormat::fixed1;
};
// Friction, CPU, Memory, Network, GPU. latestHost: the newest loaded snapshot's host, or
// null when none is loaded.
[[nodiscard]] std::vector<HistoryGraphDescriptor> historyGraphDescriptors(const HistoryDerivedContent& content,
                                                                          HistoryRangePreset range,
                                                                          std::size_t snapshotCount,
                                                                          const halvern_model::HostSnapshot* latestHost);

// "avg 12.3"
[[nodiscard]] std::string historyEntityAverageText(const HistoricalEntitySummary& entity);
// "5 sightings · peak friction 40.0 · peak CPU 150.0% · peak net 2 KB/s"
[[nodiscard]] std::string historyEntityDetailText(const HistoricalEntitySummary& entity);
// "30 recurring entities derived from 48 persisted samples."
[[nodiscard]] std::string historySafeModeCaption(std::int64_t entities, std::int64_t snapshots);
// "Show all 13 entities"
[[nodiscard]] std::string historyShowAllText(std::int64_t entities);
// How many of count entities the list shows: all, or the first 12.
inline constexpr std::size_t kHistoryEntityPreviewCount = 12;
[[nodiscard]] std::size_t historyShownEntityCount(std::size_t count, bool showAll);

enum class HistoryLoadMoreFace : std::uint8_t { progress, button, none };
[[nodiscard]] HistoryLoadMoreFace historyLoadMoreFace(bool isLoadingMore, bool hasMore);

struct HistoryCoverageRow {
  std::string label;
  std::string value;
  friend bool operator==(const HistoryCoverageRow&, const HistoryCoverageRow&) = default;
};
struct HistoryCoverageInputs {
  HistoryRangePreset range = HistoryRangePreset::lastHour;
  std::size_t loadedCount = 0;
  const halvern_ffi::HistoryRangeSummary* summary = nullptr;
  std::optional<std::uint64_t> oldestLoadedMillis;
  std::optional<std::uint64_t> newestLoadedMillis;
  double lastLoadDurationMillis = 0;
  // Epoch milliseconds as a local date and time (default: LocalDateTexts).
  std::function<std::string(std::uint64_t)> timeText;
};
// Range, Loaded samples, Store size, WAL size, Persisted samples, Quarantine rows, First
// sample, Last sample, Last load.
[[nodiscard]] std::vector<HistoryCoverageRow> historyCoverageRows(const HistoryCoverageInputs& inputs);

}  // namespace halvern_ui
