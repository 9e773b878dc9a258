/*
 * Holds the card's rules as functions of their arguments alone, with no state beyond two constant
 * name tables. Names are looked up there and give an enumerator or nothing, leaving the fallback
 * to the caller; the enumerators then select a tone or a font. The numeric functions settle empty
 * input and NaN positions before they compute an index or a point.
 */
#include "halvern/ui/trendmetriccard/trend_metric.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "halvern/ui/format/fixed_number.h"

namespace halvern_ui {
namespace {

constexpr std::array<std::pair<std::string_view, TrendMetricStyle>, 6> kStyles{{
    {"friction", TrendMetricStyle::friction},
    {"cpu", TrendMetricStyle::cpu},
    {"memory", TrendMetricStyle::memory},
    {"disk", TrendMetricStyle::disk},
    {"network", TrendMetricStyle::network},
    {"energy", TrendMetricStyle::energy},
}};
constexpr std::array<std::pair<std::string_view, TrendMetricValueAppearance>, 4> kAppearances{{
    {"neutral", TrendMetricValueAppearance::neutral},
    {"ok", TrendMetricValueAppearance::ok},
    {"warning", TrendMetricValueAppearance::warning},
    {"danger", TrendMetricValueAppearance::danger},
}};

}  // namespace

Tone trendMetricTone(TrendMetricStyle style) {
  switch (style) {
    case TrendMetricStyle::friction: return Tone::friction;
    case TrendMetricStyle::cpu: return Tone::cpu;
    case TrendMetricStyle::memory: return Tone::memory;
    case TrendMetricStyle::disk: return Tone::disk;
    case TrendMetricStyle::network: return Tone::network;
    case TrendMetricStyle::energy: return Tone::energy;
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new style is not handled.
  return Tone::friction;
}

std::optional<TrendMetricStyle> trendMetricStyleFromName(std::string_view name) {
  for (const auto& [text, style] : kStyles) {
    if (text == name) return style;
  }
  return std::nullopt;
}

std::optional<TrendMetricValueAppearance> trendMetricAppearanceFromName(std::string_view name) {
  for (const auto& [text, appearance] : kAppearances) {
    if (text == name) return appearance;
  }
  return std::nullopt;
}

TrendMetricValueFont trendMetricValueFont(TrendMetricValueAppearance appearance) {
  switch (appearance) {
    case TrendMetricValueAppearance::neutral: return {700, false};
    case TrendMetricValueAppearance::ok: return {400, false};
    case TrendMetricValueAppearance::warning: return {500, true};
    case TrendMetricValueAppearance::danger: return {700, false};
  }
  return {700, false};
}

std::string defaultSampleFormatter(double value) {
  // The raw value picks the branch, before rounding: 999.96 becomes "1000.0". Negative values and
  // NaN fail all three comparisons and get one decimal.
  if (value >= 1'000'000'000) return formatFixed(value / 1e9, 1) + "G";
  if (value >= 1'000'000) return formatFixed(value / 1e6, 1) + "M";
  if (value >= 1000) return formatFixed(value, 0);
  return formatFixed(value, 1);
}

TrendMetricRange trendMetricRange(std::span<const double> samples) {
  if (samples.empty()) return {};
  TrendMetricRange range{samples.front(), samples.front()};
  for (const double sample : samples.subspan(1)) {
    // A NaN after the first sample fails both comparisons and is skipped: 3, NaN, 1 gives 1 and 3.
    if (sample < range.min) range.min = sample;
    if (range.max < sample) range.max = sample;
  }
  return range;
}

std::optional<std::size_t> trendSampleIndexAt(double hoverX, double width, std::size_t count) {
  if (count == 0) return std::nullopt;
  // Written as a negation so that a NaN width is caught too. A NaN must not reach the cast below,
  // which would be undefined.
  if (!(width > 0) || std::isnan(hoverX)) return 0;
  const double share = std::clamp(hoverX / width, 0.0, 1.0);
  // For 150 of 288 and five samples, 0.52 × 4 = 2.08 gives 2. Rounding down means the last sample
  // needs the full width: 287 still gives 3.
  const auto index = static_cast<std::size_t>(std::floor(share * static_cast<double>(count - 1)));
  return std::min(index, count - 1);
}

QPointF trendReadoutCentre(double hoverX, double cardWidth, double cardHeight) {
  const double x = std::isnan(hoverX) ? 30.0 : hoverX;
  // The left bound is applied first and the right one last: on a card 50 wide, a pointer at 10
  // becomes 30 and then 20.
  return {std::min(cardWidth - 30.0, std::max(x, 30.0)), cardHeight - 14.0};
}

}  // namespace halvern_ui
