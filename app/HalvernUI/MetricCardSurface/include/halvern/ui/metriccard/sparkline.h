// halvern/ui/metriccard/sparkline.h
//
// The geometry of a metric card's sparkline, apart from any painter: the samples scaled to
// 0 … 1 against their 95th percentile, the line's points and the filled area inside a
// frame, the line cut to a share of its length (the draw-in), and the hover marker.
//
//   const auto w = normalizedSamples(samples);          // 0.5 each for a flat series
//   const auto line = sparklinePoints(w, frame);        // left to right, 1 at the top
//   const auto area = sparklineFill(w, frame);          // closed along the bottom
//   if (auto marker = hoverMarker(w, frame, pointerX)) paintDot(marker->dot);
#pragma once

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace halvern_ui {

// Each sample v as min((v - lo) / range, 1) in the samples' order, where lo is the
// smallest and range runs to the 95th percentile (index floor((n - 1) * 0.95) of the sorted
// samples), or to the largest when that percentile is the smallest. A range of at most
// 0.0001 gives 0.5 throughout. A sample that is not finite counts as 0.
[[nodiscard]] std::vector<double> normalizedSamples(std::span<const double> samples);

// Point i at x = left + i / (n - 1) * width (one point sits at the centre) and
// y = bottom - w(i) * height.
[[nodiscard]] std::vector<QPointF> sparklinePoints(std::span<const double> normalized, const QRectF& frame);

// The area under the line as a polygon: (first x, bottom), every point, (right, bottom).
// Empty for fewer than two values.
[[nodiscard]] std::vector<QPointF> sparklineFill(std::span<const double> normalized, const QRectF& frame);

// The polyline cut after fraction (0 … 1) of its cumulative length, the last point
// interpolated on its segment.
[[nodiscard]] std::vector<QPointF> trimmedPolyline(std::span<const QPointF> points, double fraction);

struct SparklineHoverMarker {
  double x = 0;           // the hover line's x, within the frame
  std::size_t index = 0;  // the sample under it
  QPointF dot;            // the dot's centre, on that sample's height
};

// The marker for a pointer at hoverX from the frame's left edge, clamped to the frame;
// none for fewer than two values.
[[nodiscard]] std::optional<SparklineHoverMarker> hoverMarker(std::span<const double> normalized, const QRectF& frame,
                                                              double hoverX);

}  // namespace halvern_ui
