// halvern/ui/trendmetriccard/trend_metric.h
//
// The trend metric card's rules: the tone of each style, the value's weight and slant,
// the default sample text, the header's min and max, the sample under the pointer (the
// sparkline marker's own rule, so the read-out names the sample the marker stands on)
// and where the read-out capsule sits. The QML helper is TrendMetric
// (trend_metric_qml.h).
//
//   defaultSampleFormatter(1.5e6);                    // "1.5M"
//   trendSampleIndexAt(150, 288, 5);                  // 2: the marker's sample
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QPointF>

#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui {

enum class TrendMetricStyle : std::uint8_t { friction, cpu, memory, disk, network, energy };
[[nodiscard]] Tone trendMetricTone(TrendMetricStyle style);
// "friction", "cpu", ...; none for any other text.
[[nodiscard]] std::optional<TrendMetricStyle> trendMetricStyleFromName(std::string_view name);

enum class TrendMetricValueAppearance : std::uint8_t { neutral, ok, warning, danger };
// "neutral", "ok", "warning", "danger"; none for any other text.
[[nodiscard]] std::optional<TrendMetricValueAppearance> trendMetricAppearanceFromName(std::string_view name);
struct TrendMetricValueFont {
  int weight = 700;  // CSS weights, as QFont::Weight counts them
  bool italic = false;
  friend bool operator==(const TrendMetricValueFont&, const TrendMetricValueFont&) = default;
};
[[nodiscard]] TrendMetricValueFont trendMetricValueFont(TrendMetricValueAppearance appearance);

// "%.1fG" of v/1e9 from 1e9, "%.1fM" of v/1e6 from 1e6, "%.0f" from 1000, else "%.1f".
[[nodiscard]] std::string defaultSampleFormatter(double value);

struct TrendMetricRange {
  double min = 0;
  double max = 0;
  friend bool operator==(const TrendMetricRange&, const TrendMetricRange&) = default;
};
// From the first sample on by plain comparisons (a NaN first sample stays); 0 and 0 for none.
[[nodiscard]] TrendMetricRange trendMetricRange(std::span<const double> samples);

// The sample under a pointer hoverX from the sparkline's left edge, the sparkline being
// width wide: floor(clamp(hoverX / width, 0, 1) × (count − 1)). A width of 0 or less, or
// a position that is not a number, gives the first; none without samples.
[[nodiscard]] std::optional<std::size_t> trendSampleIndexAt(double hoverX, double width, std::size_t count);

// The read-out's centre on a card of that size: x = hoverX kept 30 from either edge (the
// right bound wins on a card narrower than 60), y = height − 14.
[[nodiscard]] QPointF trendReadoutCentre(double hoverX, double cardWidth, double cardHeight);

}  // namespace halvern_ui
