// halvern/ui/mainlistview/monitor_metric_cards.h
//
// The Monitor tab's overview: the seven host metric cards (friction, CPU, memory, disk,
// network, wakeups, GPU) with their values, subtitles, tones and sparkline series, the
// arrangement that the placement and pin settings give them, the pin button's texts, the
// header's counts and the thermal banner's text. Pure functions of the snapshot, the
// loaded history and the two settings; nothing is cached.
//
//   auto cards = halvern_ui::monitorMetricCardDescriptors(snapshot, history);
//   auto shown = halvern_ui::visibleMonitorMetricCards(cards, placement, focus);
//   auto layout = halvern_ui::monitorMetricCardsLayout(placement, focus, shown.size());
//   cards[0].sampleValueFormatter(42.4);                      // "42"
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/mainlistview/monitor_list_model.h"
#include "halvern/ui/settings/choice_lists.h"

namespace halvern_ui {

using halvern_bindings::HostSnapshot;
using halvern_bindings::SystemSnapshot;
using halvern_bindings::ThermalForecast;

// A card's colour family.
enum class TrendMetricStyle { friction, cpu, memory, disk, network, energy };
// The tone of a card's value.
enum class TrendMetricValueAppearance { neutral, ok, warning, danger };

[[nodiscard]] std::string_view trendMetricStyleName(TrendMetricStyle style);
[[nodiscard]] std::string_view valueAppearanceName(TrendMetricValueAppearance appearance);

// How a card writes one sample of its series (the hover read-out).
enum class MonitorSampleFormat {
  score,      // "%.0f"
  percent,    // "%.0f%%"
  pressure,   // "%.0f/100"
  rate,       // rate formatter + "/s"
  wakeups,    // "%.0f/s" from 100 up, else "%.1f/s"
  bytes,      // the binary size formatter
};

// A sample that is not finite or is negative reads 0, and one from 2^64 up reads
// 2^64 - 1, so a corrupt history row cannot reach an integer conversion.
struct MonitorSampleFormatter {
  MonitorSampleFormat format = MonitorSampleFormat::score;
  [[nodiscard]] std::string operator()(double sample) const;
  friend bool operator==(const MonitorSampleFormatter&, const MonitorSampleFormatter&) = default;
};

struct MonitorMetricCardDescriptor {
  MonitorMetricCardFocus id = MonitorMetricCardFocus::friction;
  std::string title;
  std::string value;
  std::string subtitle;
  std::vector<double> samples;  // oldest first
  TrendMetricStyle style = TrendMetricStyle::friction;
  TrendMetricValueAppearance valueAppearance = TrendMetricValueAppearance::neutral;
  MonitorSampleFormatter sampleValueFormatter;
  friend bool operator==(const MonitorMetricCardDescriptor&, const MonitorMetricCardDescriptor&) = default;
};

// --- Series --------------------------------------------------------------------------

// The host figures that the history series read.
enum class MonitorHostMetric { friction, cpu, memory, disk, network, wakeups, gpu, gpuMemory };
[[nodiscard]] double monitorHostMetricValue(MonitorHostMetric metric, const HostSnapshot& host);

// 0 to 100 from used memory, swap and compressed memory against the total (a total of 0
// or 1 divides by 1).
[[nodiscard]] double monitorMemoryPressureEstimate(const HostSnapshot& host);

// The metric over the last 150 loaded snapshots, oldest first; with no history, one
// sample of the current host record.
inline constexpr std::size_t kMonitorHistoryWindow = 150;
[[nodiscard]] std::vector<double> monitorHostHistorySamples(std::span<const SystemSnapshot> history,
                                                            const HostSnapshot& current, MonitorHostMetric metric);

// At least two samples whose spread over max(|last|, 1) exceeds 0.01.
[[nodiscard]] bool monitorHasUsefulVariation(std::span<const double> samples);

// The sparkline series: a trend that varies, else a history that varies, else a trend of
// two or more samples, else a flat pair of the trend's only sample, the history's first
// or the fallback.
[[nodiscard]] std::vector<double> monitorTrendSamples(std::span<const double> trend, std::span<const double> history,
                                                      double fallback);

// "last Ns", N = min(2 × count, 300).
[[nodiscard]] std::string monitorSampleWindowText(std::size_t sampleCount);

// --- Tones ---------------------------------------------------------------------------

[[nodiscard]] TrendMetricValueAppearance monitorMemoryAppearance(const HostSnapshot& host);
[[nodiscard]] TrendMetricValueAppearance monitorFrictionAppearance(double score);
[[nodiscard]] TrendMetricValueAppearance monitorCpuAppearance(const HostSnapshot& host);
[[nodiscard]] TrendMetricValueAppearance monitorDiskAppearance(const HostSnapshot& host);
[[nodiscard]] TrendMetricValueAppearance monitorNetworkAppearance(const HostSnapshot& host);
[[nodiscard]] TrendMetricValueAppearance monitorWakeupsAppearance(const HostSnapshot& host);
[[nodiscard]] TrendMetricValueAppearance monitorGpuAppearance(const HostSnapshot& host);

// --- Cards ---------------------------------------------------------------------------

// The seven cards in display order.
[[nodiscard]] std::vector<MonitorMetricCardDescriptor> monitorMetricCardDescriptors(
    const SystemSnapshot& snapshot, std::span<const SystemSnapshot> history);

// --- Arrangement ---------------------------------------------------------------------

// Top and bottom with a pin keep the pinned card (all when none matches); otherwise all.
[[nodiscard]] std::vector<MonitorMetricCardDescriptor> visibleMonitorMetricCards(
    std::span<const MonitorMetricCardDescriptor> cards, MonitorMetricCardPlacement placement,
    MonitorMetricCardFocus focus);
// How many of the seven cards visibleMonitorMetricCards keeps, without building them.
[[nodiscard]] std::size_t visibleMonitorMetricCardCount(MonitorMetricCardPlacement placement,
                                                        MonitorMetricCardFocus focus);

enum class MonitorMetricCardsArrangement { column, grid, single };
[[nodiscard]] std::string_view arrangementName(MonitorMetricCardsArrangement arrangement);

struct MonitorMetricCardsLayout {
  MonitorMetricCardsArrangement arrangement = MonitorMetricCardsArrangement::grid;
  double cardMinHeight = 124;
  bool pinsAllowed = true;
  double spacing = 12;          // between rows (and columns in the grid)
  double minimumColumnWidth = 180;
  double maximumColumnWidth = 416;
  friend bool operator==(const MonitorMetricCardsLayout&, const MonitorMetricCardsLayout&) = default;
};
// Left and right: a column (106, spacing 8, no pins); top and bottom: the adaptive grid
// (124, pins), or the one visible card alone at full width (168, pin) when a pin is set.
[[nodiscard]] MonitorMetricCardsLayout monitorMetricCardsLayout(MonitorMetricCardPlacement placement,
                                                                MonitorMetricCardFocus focus,
                                                                std::size_t visibleCards);

// The columns of the adaptive grid in a width: as many of at least the minimum width as
// fit, each at most the maximum; at least one.
struct MonitorGridColumns {
  int count = 1;
  double width = 0;
  friend bool operator==(const MonitorGridColumns&, const MonitorGridColumns&) = default;
};
[[nodiscard]] MonitorGridColumns monitorGridColumns(double availableWidth, const MonitorMetricCardsLayout& layout);

struct MonitorMetricPinButton {
  bool pinned = false;
  std::string symbol;              // "pin.slash.fill" or "pin.fill"
  std::string helpText;
  std::string accessibilityLabel;
  MonitorMetricCardFocus nextFocus = MonitorMetricCardFocus::all;  // what a press stores
  friend bool operator==(const MonitorMetricPinButton&, const MonitorMetricPinButton&) = default;
};
[[nodiscard]] MonitorMetricPinButton monitorMetricPinButton(const MonitorMetricCardDescriptor& card,
                                                            MonitorMetricCardFocus focus);

// --- Header and banner ---------------------------------------------------------------

// "12 groups" or "12 entities".
[[nodiscard]] std::string monitorHeaderRowsText(std::size_t visibleRows, ListMode mode);
// "34 PIDs".
[[nodiscard]] std::string monitorHeaderProcessText(std::int64_t processCount);

// The leaders' live processes, then the flat list's other filtered entities, or the
// process counts of the displayed groups whose root is no leader.
[[nodiscard]] std::int64_t visibleProcessCount(std::span<const halvern_bindings::EntitySnapshot> leaders,
                                               std::span<const halvern_bindings::EntitySnapshot> otherEntities,
                                               std::span<const EntityGroup> otherGroups, ListMode mode);

// "Throttle likely in ~N min" or "Throttling now", then " · top contributor: " and the
// label when there is one.
[[nodiscard]] std::string thermalBannerText(const ThermalForecast& forecast);

}  // namespace halvern_ui
