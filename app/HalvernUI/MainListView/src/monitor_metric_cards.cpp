/*
 * Turns a host snapshot, its trend series and recent snapshots into seven metric cards, then
 * decides which cards show and how they are laid out. For each card the current reading gives the
 * headline and tone, while a separately chosen sample series gives the trend.
 * monitorHostMetricValue supplies both history samples and fallbacks, so the two stay in the same
 * unit. The remaining functions build the pin button, header and banner texts. They all work from
 * their arguments and keep no state between calls.
 */
#include "halvern/ui/mainlistview/monitor_metric_cards.h"

#include <algorithm>
#include <cmath>

#include "halvern/bindings/host_readings.h"
#include "halvern/ui/design/adaptive_grid.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/horizongraph/horizon_graph.h"

namespace halvern_ui {

using halvern_bindings::ThermalState;
using Appearance = TrendMetricValueAppearance;

namespace {

// 2^64 is exact as a double, while 2^64 - 1 would round up to it, so the comparison uses this
// value and the digits are written as text.
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = 1024.0 * kMiB;

// Not finite or negative: 0. From 2^64 up the text is 2^64 - 1's.
double sanitizedSample(double sample) {
  if (!std::isfinite(sample) || sample < 0) return 0;
  return sample;
}

void appendSampleNumber(std::string& out, double sample, int decimals) {
  const double value = sanitizedSample(sample);
  if (value >= kTwoTo64) {
    out += "18446744073709551615";
    return;
  }
  appendFixed(out, value, decimals);
}

std::string sampleNumber(double sample, int decimals, std::string_view suffix) {
  std::string out;
  appendSampleNumber(out, sample, decimals);
  out += suffix;
  return out;
}

std::string rateText(double bytesPerSecond) { return MonitorByteFormatters::rate().format(bytesPerSecond) + "/s"; }
std::string sizeText(double bytes) { return MonitorByteFormatters::binary().format(bytes); }

double toDouble(std::uint64_t value) { return static_cast<double>(value); }

template <class T>
std::vector<double> widened(const std::vector<T>& series) {
  return {series.begin(), series.end()};
}

std::string_view thermalStateWord(ThermalState state) {
  switch (state) {
    case ThermalState::Nominal: return "nominal";
    case ThermalState::Fair: return "fair";
    case ThermalState::Serious: return "serious";
    case ThermalState::Critical: return "critical";
  }
  return "nominal";
}

// Memory ratios divide by 1 when the total reads 0 or 1.
double memoryTotal(const HostSnapshot& host) {
  return host.memory_total_bytes <= 1 ? 1.0 : toDouble(host.memory_total_bytes);
}

// Both limits are inclusive and danger is tested first, so danger must be the larger: with 60 and
// 30, a value of 60 is danger, 45 is warning and 29.9 is ok.
Appearance byThresholds(double value, double danger, double warning) {
  if (value >= danger) return Appearance::danger;
  if (value >= warning) return Appearance::warning;
  return Appearance::ok;
}

// Each rate becomes a double before the sum, so two large unsigned values cannot wrap around.
double diskBps(const HostSnapshot& host) { return toDouble(host.disk_read_bps) + toDouble(host.disk_write_bps); }
double networkBps(const HostSnapshot& host) {
  return toDouble(host.network_receive_bps) + toDouble(host.network_send_bps);
}

bool gpuShowsUtilisation(const HostSnapshot& host) { return host.gpu_percent > 0 || host.gpu_memory_bytes == 0; }

}  // namespace

// The enum value is the index, so the names must stay in enumerator order, and a new style needs a
// new entry. The same holds for valueAppearanceName and arrangementName.
std::string_view trendMetricStyleName(TrendMetricStyle style) {
  static constexpr std::string_view kNames[] = {"friction", "cpu", "memory", "disk", "network", "energy"};
  return kNames[static_cast<std::size_t>(style)];
}

std::string_view valueAppearanceName(TrendMetricValueAppearance appearance) {
  static constexpr std::string_view kNames[] = {"neutral", "ok", "warning", "danger"};
  return kNames[static_cast<std::size_t>(appearance)];
}

std::string MonitorSampleFormatter::operator()(double sample) const {
  switch (format) {
    case MonitorSampleFormat::score: return sampleNumber(sample, 0, "");
    case MonitorSampleFormat::percent: return sampleNumber(sample, 0, "%");
    case MonitorSampleFormat::pressure: return sampleNumber(sample, 0, "/100");
    case MonitorSampleFormat::rate: return rateText(sample);
    case MonitorSampleFormat::wakeups: {
      // Cleaning the sample first means the choice of decimals sees the value that is printed.
      // 99.6 keeps one decimal, 100 and up have none, and infinity counts as 0.
      const double value = sanitizedSample(sample);
      return sampleNumber(value, value >= 100 ? 0 : 1, "/s");
    }
    case MonitorSampleFormat::bytes: return sizeText(sample);
  }
  return {};
}

// --- Series --------------------------------------------------------------------------

bool monitorHasUsefulVariation(std::span<const double> samples) {
  if (samples.size() < 2) return false;
  const auto [lo, hi] = std::ranges::minmax(samples);
  // The spread is measured against the last sample, with a floor of 1 so values near zero do not
  // inflate it. 100 to 100.5 gives about 0.005 and counts as flat; 0 to 0.02 gives 0.02 and counts
  // as varying.
  return (hi - lo) / std::max(1.0, std::fabs(samples.back())) > 0.01;
}

// A weighted score out of 100: used memory counts 55, swap 20 and compressed 25. Half used, a
// tenth swapped and a fifth compressed gives 27.5 + 2 + 5 = 34.5. Swap and compressed are each
// capped at the total, used memory only by the final limit of 100.
double monitorMemoryPressureEstimate(const HostSnapshot& host) {
  const double total = memoryTotal(host);
  const double estimate = toDouble(host.memory_used_bytes) / total * 55 +
                          std::min(toDouble(host.swap_used_bytes) / total, 1.0) * 20 +
                          std::min(toDouble(host.compressed_memory_bytes) / total, 1.0) * 25;
  return std::min(100.0, estimate);
}

double monitorHostMetricValue(MonitorHostMetric metric, const HostSnapshot& host) {
  switch (metric) {
    case MonitorHostMetric::friction: return machineFrictionScore(host);
    case MonitorHostMetric::cpu: return host.cpu_percent;
    case MonitorHostMetric::memory: return monitorMemoryPressureEstimate(host);
    case MonitorHostMetric::disk: return diskBps(host);
    case MonitorHostMetric::network: return networkBps(host);
    case MonitorHostMetric::wakeups: return host.wakeups_per_second;
    case MonitorHostMetric::gpu: return host.gpu_percent;
    case MonitorHostMetric::gpuMemory: return toDouble(host.gpu_memory_bytes);
  }
  return 0;
}

// Reads the tail of the history, at most kMonitorHistoryWindow snapshots, in stored order. The
// current host stands in only for an empty history and is not appended to one that has snapshots.
std::vector<double> monitorHostHistorySamples(std::span<const SystemSnapshot> history, const HostSnapshot& current,
                                              MonitorHostMetric metric) {
  if (history.empty()) return {monitorHostMetricValue(metric, current)};
  const auto window = history.last(std::min(history.size(), kMonitorHistoryWindow));
  std::vector<double> out;
  out.reserve(window.size());
  for (const auto& snapshot : window) out.push_back(monitorHostMetricValue(metric, snapshot.host));
  return out;
}

// Prefers a varying trend, then a varying history, then a flat trend of two or more samples. The
// result always has at least two points, as a lone value is doubled: trend {5} with history {7, 7}
// gives {5, 5}, and trend {3, 3} with history {1, 2} gives {1, 2}. The fallback counts only when
// both are empty.
std::vector<double> monitorTrendSamples(std::span<const double> trend, std::span<const double> history,
                                        double fallback) {
  if (monitorHasUsefulVariation(trend)) return {trend.begin(), trend.end()};
  if (monitorHasUsefulVariation(history)) return {history.begin(), history.end()};
  if (trend.size() > 1) return {trend.begin(), trend.end()};
  const double flat = trend.size() == 1 ? trend.front() : (!history.empty() ? history.front() : fallback);
  return {flat, flat};
}

// Each sample counts for two seconds and the text stops at 300: 45 samples read "last 90s", 200
// read "last 300s".
std::string monitorSampleWindowText(std::size_t sampleCount) {
  return "last " + std::to_string(std::min<std::size_t>(sampleCount * 2, 300)) + "s";
}

// --- Tones ---------------------------------------------------------------------------

Appearance monitorMemoryAppearance(const HostSnapshot& host) {
  const double total = memoryTotal(host);
  const double used = toDouble(host.memory_used_bytes) / total;
  const double compressed = toDouble(host.compressed_memory_bytes) / total;
  const double swap = toDouble(host.swap_used_bytes) / total;
  // Any one ratio is enough for a tone, and the danger limits are tested before the warning
  // limits. Half the memory used with 3% swap is a warning; 8% swap is danger however little is
  // used.
  if (used >= 0.88 || compressed >= 0.12 || swap >= 0.08) return Appearance::danger;
  if (swap >= 0.02 || compressed >= 0.05 || used >= 0.75) return Appearance::warning;
  return Appearance::ok;
}

Appearance monitorFrictionAppearance(double score) { return byThresholds(score, 60, 30); }

Appearance monitorCpuAppearance(const HostSnapshot& host) {
  if (host.thermal_state == ThermalState::Critical || host.cpu_percent >= 85) return Appearance::danger;
  if (host.thermal_state == ThermalState::Serious || host.cpu_percent >= 50) return Appearance::warning;
  return Appearance::ok;
}

Appearance monitorDiskAppearance(const HostSnapshot& host) { return byThresholds(diskBps(host), 250 * kMiB, 50 * kMiB); }

Appearance monitorNetworkAppearance(const HostSnapshot& host) {
  return byThresholds(networkBps(host), 100 * kMiB, 10 * kMiB);
}

Appearance monitorWakeupsAppearance(const HostSnapshot& host) { return byThresholds(host.wakeups_per_second, 3000, 1500); }

// Memory can raise the tone of an idle GPU: at 0% load, 2 GiB held is a warning and 8 GiB is
// danger.
Appearance monitorGpuAppearance(const HostSnapshot& host) {
  const double memory = toDouble(host.gpu_memory_bytes);
  if (host.gpu_percent >= 85) return Appearance::danger;
  if (memory >= 8 * kGiB) return Appearance::danger;
  if (host.gpu_percent >= 40) return Appearance::warning;
  if (memory >= 2 * kGiB) return Appearance::warning;
  return Appearance::ok;
}

// --- Cards ---------------------------------------------------------------------------

std::vector<MonitorMetricCardDescriptor> monitorMetricCardDescriptors(const SystemSnapshot& snapshot,
                                                                      std::span<const SystemSnapshot> history) {
  const HostSnapshot& host = snapshot.host;
  const auto& trend = snapshot.host_trend;
  const auto series = [&](const auto& trendSeries, MonitorHostMetric metric) {
    return monitorTrendSamples(widened(trendSeries), monitorHostHistorySamples(history, host, metric),
                               monitorHostMetricValue(metric, host));
  };
  const auto windowed = [](std::string lead, const std::vector<double>& samples) {
    return std::move(lead) + monitorSampleWindowText(samples.size());
  };
  using Focus = MonitorMetricCardFocus;
  using Format = MonitorSampleFormat;
  std::vector<MonitorMetricCardDescriptor> cards;
  cards.reserve(7);

  const double friction = machineFrictionScore(host);
  auto frictionSamples = series(trend.machine_friction, MonitorHostMetric::friction);
  // The braces evaluate their items left to right, so the window text reads the sample count
  // before the series is moved out in the next item. Keep that order here and in the cards below.
  cards.push_back({Focus::friction, "Friction", sampleNumber(friction, 0, ""),
                   windowed("overall machine score · ", frictionSamples), std::move(frictionSamples),
                   TrendMetricStyle::friction, monitorFrictionAppearance(friction), {Format::score}});

  auto cpuSamples = series(trend.cpu_percent, MonitorHostMetric::cpu);
  cards.push_back({Focus::cpu, "CPU", sampleNumber(host.cpu_percent, 0, "%"),
                   windowed("thermal " +
                                std::string(halvern_bindings::thermalStateRead(host) ? thermalStateWord(host.thermal_state)
                                                                                     : "not checked") +
                                " · ",
                            cpuSamples),
                   std::move(cpuSamples), TrendMetricStyle::cpu, monitorCpuAppearance(host), {Format::percent}});

  // The headline is bytes in use while the trend is a pressure score, hence the /100 sample
  // format. When the trend lacks variation, a varying history supplies
  // monitorMemoryPressureEstimate, which tops out at 100.
  cards.push_back({Focus::memory, "Memory", sizeText(toDouble(host.memory_used_bytes)),
                   sizeText(toDouble(host.compressed_memory_bytes)) + " compressed · " +
                       sizeText(toDouble(host.swap_used_bytes)) + " swap · pressure trend",
                   series(trend.memory_pressure_score, MonitorHostMetric::memory), TrendMetricStyle::memory,
                   monitorMemoryAppearance(host), {Format::pressure}});

  auto diskSamples = series(trend.disk_activity_bps, MonitorHostMetric::disk);
  cards.push_back({Focus::disk, "Disk", rateText(diskBps(host)), windowed("read + write · ", diskSamples),
                   std::move(diskSamples), TrendMetricStyle::disk, monitorDiskAppearance(host), {Format::rate}});

  auto networkSamples = series(trend.network_activity_bps, MonitorHostMetric::network);
  cards.push_back({Focus::network, "Network", rateText(networkBps(host)), windowed("send + receive · ", networkSamples),
                   std::move(networkSamples), TrendMetricStyle::network, monitorNetworkAppearance(host),
                   {Format::rate}});

  const MonitorSampleFormatter wakeupsFormat{Format::wakeups};
  auto wakeupSamples = series(trend.wakeups_per_second, MonitorHostMetric::wakeups);
  // The wording changes at 3000, the same limit at which monitorWakeupsAppearance turns to danger;
  // change both together.
  cards.push_back({Focus::wakeups, "Wakeups", wakeupsFormat(host.wakeups_per_second),
                   windowed(host.wakeups_per_second >= 3000 ? "wakeup storm band · " : "current host wakeup rate · ",
                            wakeupSamples),
                   std::move(wakeupSamples), TrendMetricStyle::friction, monitorWakeupsAppearance(host), wakeupsFormat});

  // An idle GPU that still holds memory shows the memory.
  const bool utilisation = gpuShowsUtilisation(host);
  // One flag picks the series, headline and sample format together; if they disagreed, byte counts
  // would be printed as percentages.
  auto gpuSamples = utilisation ? series(trend.gpu_percent, MonitorHostMetric::gpu)
                                : series(trend.gpu_memory_bytes, MonitorHostMetric::gpuMemory);
  cards.push_back({Focus::gpu, "GPU",
                   utilisation ? sampleNumber(host.gpu_percent, 0, "%") : sizeText(toDouble(host.gpu_memory_bytes)),
                   windowed(hostGPUSummary(host) + " · ", gpuSamples), std::move(gpuSamples),
                   TrendMetricStyle::energy, monitorGpuAppearance(host),
                   {utilisation ? Format::percent : Format::bytes}});
  return cards;
}

// --- Arrangement ---------------------------------------------------------------------

std::vector<MonitorMetricCardDescriptor> visibleMonitorMetricCards(std::span<const MonitorMetricCardDescriptor> cards,
                                                                   MonitorMetricCardPlacement placement,
                                                                   MonitorMetricCardFocus focus) {
  // A focus that matches no card falls through to the full list, so a non-empty input never ends
  // up with nothing to show.
  if (supportsFocusedMetric(placement) && focus != MonitorMetricCardFocus::all) {
    std::vector<MonitorMetricCardDescriptor> kept;
    for (const auto& card : cards) {
      if (card.id == focus) kept.push_back(card);
    }
    if (!kept.empty()) return kept;
  }
  return {cards.begin(), cards.end()};
}

// Gives the count without building cards, so the 7 must follow the number that
// monitorMetricCardDescriptors pushes.
std::size_t visibleMonitorMetricCardCount(MonitorMetricCardPlacement placement, MonitorMetricCardFocus focus) {
  // Every focus but all names one of the seven cards.
  return supportsFocusedMetric(placement) && focus != MonitorMetricCardFocus::all ? 1 : 7;
}

std::string_view arrangementName(MonitorMetricCardsArrangement arrangement) {
  static constexpr std::string_view kNames[] = {"column", "grid", "single"};
  return kNames[static_cast<std::size_t>(arrangement)];
}

// Placements without focus support get a compact column with no pins, whatever the focus.
// Elsewhere the single large card needs both a specific focus and exactly one visible card; other
// cases take the struct's default layout.
MonitorMetricCardsLayout monitorMetricCardsLayout(MonitorMetricCardPlacement placement, MonitorMetricCardFocus focus,
                                                  std::size_t visibleCards) {
  if (!supportsFocusedMetric(placement)) {
    return {.arrangement = MonitorMetricCardsArrangement::column, .cardMinHeight = 106, .pinsAllowed = false,
            .spacing = 8};
  }
  if (focus == MonitorMetricCardFocus::all || visibleCards != 1) return {};
  return {.arrangement = MonitorMetricCardsArrangement::single, .cardMinHeight = 168};
}

MonitorGridColumns monitorGridColumns(double availableWidth, const MonitorMetricCardsLayout& layout) {
  const double width = std::max(0.0, availableWidth);
  const int count = adaptiveColumnCount(width, layout.minimumColumnWidth, layout.spacing);
  // Only the gaps between columns are subtracted: a width of 640 with 3 columns and spacing 8
  // gives (640 - 16) / 3 = 208. The division needs a count of at least 1.
  const double each = (width - layout.spacing * (count - 1)) / count;
  return {count, std::min(layout.maximumColumnWidth, std::max(0.0, each))};
}

// The last field is the focus the button leads to: all for the card now pinned, the card's own id
// for the others. Pinning a second card therefore replaces the first.
MonitorMetricPinButton monitorMetricPinButton(const MonitorMetricCardDescriptor& card, MonitorMetricCardFocus focus) {
  if (focus == card.id) {
    return {true, "pin.slash.fill", "Unpin " + card.title + " and show all rings", "Unpin " + card.title,
            MonitorMetricCardFocus::all};
  }
  return {false, "pin.fill", "Pin " + card.title + " as the full-width ring", "Pin " + card.title, card.id};
}

// --- Header and banner ---------------------------------------------------------------

std::string monitorHeaderRowsText(std::size_t visibleRows, ListMode mode) {
  return std::to_string(visibleRows) + (mode == ListMode::grouped ? " groups" : " entities");
}

std::string monitorHeaderProcessText(std::int64_t processCount) { return std::to_string(processCount) + " PIDs"; }

// Leaders count in both modes; the rest come from either entities or groups, so a process present
// in both lists is not added twice. Groups bring a stored count, which is not recomputed here.
std::int64_t visibleProcessCount(std::span<const halvern_bindings::EntitySnapshot> leaders,
                                 std::span<const halvern_bindings::EntitySnapshot> otherEntities,
                                 std::span<const EntityGroup> otherGroups, ListMode mode) {
  std::int64_t count = 0;
  for (const auto& entity : leaders) count += liveProcessCount(entity);
  if (mode == ListMode::flat) {
    for (const auto& entity : otherEntities) count += liveProcessCount(entity);
  } else {
    for (const auto& group : otherGroups) count += group.processCount;
  }
  return count;
}

// A missing minute count selects "Throttling now"; a present 0 still prints as a forecast of "~0
// min". The contributor is added in either case when there is a label.
std::string thermalBannerText(const ThermalForecast& forecast) {
  std::string text = forecast.minutes_to_throttle
                         ? "Throttle likely in ~" + formatFixed(*forecast.minutes_to_throttle, 0) + " min"
                         : std::string("Throttling now");
  if (forecast.top_contributor_label) text += " · top contributor: " + *forecast.top_contributor_label;
  return text;
}

}  // namespace halvern_ui
