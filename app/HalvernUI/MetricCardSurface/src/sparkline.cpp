/*
 * Turns samples into drawing geometry with functions that keep no state. normalizedSamples gives
 * heights from 0 to 1, and the line, the fill and the hover marker place those heights in a frame
 * by the same formula, so they agree when given the same values and frame. trimmedPolyline works
 * on points already placed, so it comes after sparklinePoints.
 */
#include "halvern/ui/metriccard/sparkline.h"

#include <algorithm>
#include <cmath>

namespace halvern_ui {

std::vector<double> normalizedSamples(std::span<const double> samples) {
  // NaN has no place in a sort's ordering, and neither NaN nor infinity may reach a painter.
  std::vector<double> values(samples.begin(), samples.end());
  for (double& v : values) {
    if (!std::isfinite(v)) v = 0;
  }
  if (values.empty()) return values;
  std::vector<double> sorted = values;
  // For 30 samples 29 * 0.95 = 27.55 gives index 27, so the two largest may lie above the scale
  // and are capped at 1. For 10, 20, 29.5 the index is 1, and the result is 0, 1, 1.
  const std::size_t percentileIndex = static_cast<std::size_t>(std::floor(static_cast<double>(sorted.size() - 1) * 0.95));
  // Only the element at this index is sure to be in its sorted place, so the extremes still need a
  // search of their own.
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(percentileIndex), sorted.end());
  const double percentile = sorted[percentileIndex];
  const auto [lo, hi] = std::minmax_element(sorted.begin(), sorted.end());
  const double low = *lo;
  // Keeps a rare spike visible: 0, 0, 5 has the percentile 0, so the range runs to 5 and gives 0,
  // 0, 1.
  const double upper = low < percentile ? percentile : *hi;
  const double range = upper - low;
  for (double& v : values) v = range > 0.0001 ? std::min((v - low) / range, 1.0) : 0.5;
  return values;
}

std::vector<QPointF> sparklinePoints(std::span<const double> normalized, const QRectF& frame) {
  std::vector<QPointF> points;
  points.reserve(normalized.size());
  const std::size_t n = normalized.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double x = n == 1 ? frame.center().x()
                            : frame.left() + static_cast<double>(i) / static_cast<double>(n - 1) * frame.width();
    points.emplace_back(x, frame.bottom() - normalized[i] * frame.height());
  }
  return points;
}

std::vector<QPointF> sparklineFill(std::span<const double> normalized, const QRectF& frame) {
  if (normalized.size() < 2) return {};
  std::vector<QPointF> polygon = sparklinePoints(normalized, frame);
  polygon.insert(polygon.begin(), QPointF(polygon.front().x(), frame.bottom()));
  polygon.emplace_back(frame.right(), frame.bottom());
  return polygon;
}

std::vector<QPointF> trimmedPolyline(std::span<const QPointF> points, double fraction) {
  // Written as a negation so that NaN also ends here.
  if (points.size() < 2 || !(fraction > 0)) return points.empty() ? std::vector<QPointF>{} : std::vector<QPointF>{points.front()};
  if (fraction >= 1) return {points.begin(), points.end()};
  double total = 0;
  for (std::size_t i = 1; i < points.size(); ++i) total += std::hypot(points[i].x() - points[i - 1].x(), points[i].y() - points[i - 1].y());
  double left = total * fraction;
  std::vector<QPointF> cut{points.front()};
  for (std::size_t i = 1; i < points.size(); ++i) {
    const QPointF step = points[i] - points[i - 1];
    const double length = std::hypot(step.x(), step.y());
    // For (0,0), (4,0), (4,6) at 0.5, 5 of 10 is left; the first segment takes 4, and the last
    // point is (4,1). Repeated points have length 0, hence the guard on the division.
    if (length >= left) {
      cut.push_back(length > 0 ? points[i - 1] + step * (left / length) : points[i]);
      break;
    }
    left -= length;
    cut.push_back(points[i]);
  }
  return cut;
}

std::optional<SparklineHoverMarker> hoverMarker(std::span<const double> normalized, const QRectF& frame, double hoverX) {
  const std::size_t n = normalized.size();
  if (n < 2) return std::nullopt;
  const double width = frame.width();
  const double x = std::isfinite(hoverX) ? std::clamp(hoverX, 0.0, std::max(0.0, width)) : 0.0;
  const double q = width > 0 ? std::clamp(x / width, 0.0, 1.0) : 0.0;
  // Rounds down: with three samples over a width of 200, a pointer at 150 gives 1.5 and so index
  // 1.
  const std::size_t k = std::min(static_cast<std::size_t>(std::floor(q * static_cast<double>(n - 1))), n - 1);
  return SparklineHoverMarker{x, k, QPointF(frame.left() + x, frame.bottom() - normalized[k] * frame.height())};
}

}  // namespace halvern_ui
