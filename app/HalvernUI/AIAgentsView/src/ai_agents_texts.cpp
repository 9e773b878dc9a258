// The AI tab's texts: formatters, the summary chips, the section cards' texts and the
// sparkline's points.
#include <algorithm>
#include <cmath>
#include <limits>

#include "halvern/ui/agents/agent_presentation.h"
#include "halvern/ui/agents/agent_text.h"
#include "halvern/ui/aiagents/ai_agents_derived.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui::agents {

namespace {

constexpr std::string_view kNoNumber = "\u2014";  // "—"

// Zero takes the plural too: "0 agents", "1 agent", "2 agents".
std::string plural(std::size_t count, std::string_view word) {
  std::string out = std::to_string(count) + " " + std::string(word);
  if (count != 1) out += "s";
  return out;
}

std::string dollars(float usd) { return "$" + formatFixed(usd, 2); }

}  // namespace

std::string formatSessionEnergy(std::uint64_t nanojoules) {
  const double wattHours = static_cast<double>(nanojoules) / 3'600'000'000'000.0;
  const double milliampereHours = wattHours / 3.7 * 1000.0;
  if (milliampereHours >= 100) return formatFixed(milliampereHours, 0) + " mAh";
  if (milliampereHours >= 1) return formatFixed(milliampereHours, 1) + " mAh";
  return formatFixed(wattHours * 1000.0, 1) + " mWh";
}

// Below 1000 the count is exact; from there one decimal is kept, so 1200 gives "1.2k tok" and
// 1'000'000 gives "1.0M tok".
std::string formatTokens(std::uint64_t tokens) {
  if (tokens > 999'999) return formatFixed(static_cast<double>(tokens) / 1'000'000.0, 1) + "M tok";
  if (tokens >= 1000) return formatFixed(static_cast<double>(tokens) / 1000.0, 1) + "k tok";
  return std::to_string(tokens) + " tok";
}

std::string formatTimestamp(std::uint64_t millis, std::uint64_t nowMillis) {
  // Must precede the subtraction: the values are unsigned, so a time ahead of now would wrap to a
  // huge age.
  if (millis >= nowMillis) return "just now";
  const std::uint64_t age = nowMillis - millis;
  if (age < 60'000) return "just now";
  // Integer division drops the remainder, so 119'999 ms is still "1m ago" and 120'000 ms is "2m
  // ago".
  if (age < 3'600'000) return std::to_string(age / 60'000) + "m ago";
  if (age < 86'400'000) return std::to_string(age / 3'600'000) + "h ago";
  // A bare time of day would read as today's.
  return DateTexts::dateAndShortTime(millis);
}

// Cuts toward zero, so 12.7 gives "12%" and 0.6 gives "0%"; roundedPercentText would give 13 and
// 1.
std::string wholePercentText(double percent) {
  if (!std::isfinite(percent)) return std::string(kNoNumber);
  constexpr double limit = std::numeric_limits<std::int32_t>::max();
  // The clamp comes before the cast because converting a double that does not fit the integer type
  // is undefined. NaN and infinity have already left above.
  const auto whole = static_cast<std::int64_t>(std::trunc(std::clamp(percent, -limit, limit)));
  return std::to_string(whole) + "%";
}

std::string roundedPercentText(double percent) {
  if (!std::isfinite(percent)) return std::string(kNoNumber);
  return formatFixed(percent, 0) + "%";
}

std::vector<SummaryChip> summaryChips(const AiAgentsDerived& derived, const halvern_bindings::HostSnapshot& host) {
  const double share = derived.gpuMemoryUnifiedPercent;
  // 75 warns and 90 is an error. The label truncates, so 89.9 reads "89%" and is still a warning:
  // the figure shown never reaches a threshold before its tone does. A NaN share fails both tests
  // and takes the success tone beside a dash.
  const Status shareTone = share >= 90 ? Status::error : (share >= 75 ? Status::warning : Status::success);
  // The list has seven chips whatever the values. Cost, session energy and battery carry their own
  // shown condition; the first four take the member's default.
  return {
      {plural(derived.aiAgents.size(), "agent"), "cpu", toneColour(Tone::cpu)},
      {"Host GPU " + wholePercentText(host.gpu_percent), "gpu", toneColour(Tone::gpu)},
      {agentFormatEnergy(derived.totalEnergy), "bolt.fill", toneColour(Tone::energy)},
      {"GPU mem " + wholePercentText(share), "memorychip", statusColour(shareTone)},
      {dollars(derived.totalCost), "dollarsign.circle", statusColour(Status::neutral), derived.totalCost > 0},
      {formatSessionEnergy(derived.totalSessionEnergyNj), "battery.25percent", statusColour(Status::warning),
       derived.totalSessionEnergyNj != 0},
      {"On Battery", "bolt.slash.fill", statusColour(Status::warning), host.on_battery},
  };
}

RuntimeGroupTexts runtimeGroupTexts(const RuntimeGroup& group) {
  RuntimeGroupTexts out;
  if (group.workspace) out.workspace = shortenPath(*group.workspace);
  out.countText = plural(group.agents.size(), "runtime");
  out.pills = {
      {"CPU " + roundedPercentText(group.totalCpuPercent), toneColour(Tone::cpu)},
      {MonitorByteFormatters::binary().format(group.totalMemoryBytes), toneColour(Tone::memory)},
      {agentFormatEnergy(group.totalEnergyNjPerS), toneColour(Tone::energy)},
  };
  // The test is on the raw total, so a tiny positive cost still gets a pill, while zero, negative
  // and NaN get none.
  if (group.totalCostUsd > 0) out.pills.push_back({dollars(group.totalCostUsd), statusColour(Status::neutral)});
  if (group.approvalCount >= 1) {
    out.badges.push_back({"Approvals " + std::to_string(group.approvalCount), statusColour(Status::warning)});
  }
  if (group.delegatingCount >= 1) {
    out.badges.push_back({"Delegating " + std::to_string(group.delegatingCount), statusColour(Status::ready)});
  }
  return out;
}

GroupTrendTexts groupTrendTexts(const HistoricalGroupTrend& trend) {
  GroupTrendTexts out;
  out.cpuText = roundedPercentText(trend.latestCpuPercent) + " CPU";
  if (trend.workspace) out.workspace = shortenPath(*trend.workspace);
  out.memoryText = MonitorByteFormatters::binary().format(trend.latestMemoryBytes);
  return out;
}

// The view points at string literals, so it stays valid for as long as the program runs.
std::string_view trendsInfoText(bool historyIsLoading) {
  if (historyIsLoading) return "Loading recent persisted AI history\u2026";
  return "Open the AI tab long enough for recent persisted history to load. Trend cards appear when recent AI "
         "runtime samples exist.";
}

// Spreads the samples over the width and flips them, since y grows downward: 1, 3, 2 in a 100 by
// 10 box become (0, 10), (50, 0) and (100, 5).
std::vector<TrendPoint> trendPath(std::span<const double> samples, double width, double height) {
  std::vector<double> kept;
  kept.reserve(samples.size());
  // NaN would break the ordering that minmax_element relies on. The samples kept close up, so a
  // dropped one leaves no gap.
  std::copy_if(samples.begin(), samples.end(), std::back_inserter(kept), [](double s) { return std::isfinite(s); });
  std::vector<TrendPoint> points;
  // One sample would make the step below divide by zero.
  if (kept.size() < 2) return points;
  const auto [low, high] = std::minmax_element(kept.begin(), kept.end());
  // The floor keeps a flat series from dividing by zero; all its points then lie at the bottom, at
  // y equal to height.
  const double range = std::max(*high - *low, 0.0001);
  const double step = width / static_cast<double>(kept.size() - 1);
  points.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    points.push_back({static_cast<double>(i) * step, height - (kept[i] - *low) / range * height});
  }
  return points;
}

}  // namespace halvern_ui::agents
