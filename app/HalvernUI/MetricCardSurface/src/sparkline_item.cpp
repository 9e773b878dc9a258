/*
 * Paints a sparkline as a Qt Quick item from the geometry functions in sparkline.h. Each setter
 * ignores an unchanged value and otherwise stores it, signals and calls update(), which schedules
 * a repaint. The samples are normalized when they are set, so the repaints of a hover or a draw-in
 * reuse the stored heights.
 */
#include "halvern/ui/metriccard/sparkline_item.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "halvern/ui/metriccard/sparkline.h"

namespace halvern_ui {

namespace {

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

QPainterPath polylinePath(const std::vector<QPointF>& points, bool closed) {
  QPainterPath path;
  if (points.empty()) return path;
  path.moveTo(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
  if (closed) path.closeSubpath();
  return path;
}

}  // namespace

SparklineItem::SparklineItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void SparklineItem::setSamples(const QList<qreal>& samples) {
  if (samples == samples_) return;
  samples_ = samples;
  // Done before the signal, so the heights already match the samples when a handler runs.
  normalized_ = normalizedSamples(std::span<const double>(samples_.constData(), static_cast<std::size_t>(samples_.size())));
  Q_EMIT samplesChanged();
  update();
}

void SparklineItem::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  Q_EMIT colorChanged();
  update();
}

void SparklineItem::setHoverX(const QVariant& hoverX) {
  // Undefined and null both mean no pointer.
  const QVariant value = hoverX.isValid() && !hoverX.isNull() && hoverX.canConvert<double>() ? QVariant(hoverX.toDouble()) : QVariant();
  // By now the value is either a double or invalid, so undefined and null compare equal and paint
  // needs only isValid.
  if (value == hoverX_) return;
  hoverX_ = value;
  Q_EMIT hoverXChanged();
  update();
}

void SparklineItem::setDrawProgress(qreal progress) {
  // NaN would pass through the clamp and, never being equal to itself, would signal on every call.
  const qreal clamped = std::isfinite(progress) ? std::clamp<qreal>(progress, 0, 1) : 0;
  if (clamped == drawProgress_) return;
  drawProgress_ = clamped;
  Q_EMIT drawProgressChanged();
  update();
}

void SparklineItem::paint(QPainter* painter) {
  const QRectF frame(0, 0, width(), height());
  if (frame.isEmpty()) return;
  painter->setRenderHint(QPainter::Antialiasing, true);
  if (normalized_.size() < 2) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(withAlpha(color_, 0.06));
    painter->drawRoundedRect(frame, 14, 14);
    return;
  }

  QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
  gradient.setColorAt(0, withAlpha(color_, 0.18));
  gradient.setColorAt(1, withAlpha(color_, 0.02));
  // The opacity fades the fill alone; without the restore it would also dim the line and the
  // marker.
  painter->save();
  painter->setOpacity(drawProgress_);
  painter->setPen(Qt::NoPen);
  painter->setBrush(gradient);
  painter->drawPath(polylinePath(sparklineFill(normalized_, frame), true));
  painter->restore();

  const std::vector<QPointF> line = sparklinePoints(normalized_, frame);
  // At 0 the trimmed line is a single point, with no segment to stroke.
  if (drawProgress_ > 0) {
    QPen pen(withAlpha(color_, 0.6), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(polylinePath(trimmedPolyline(line, drawProgress_), false));
  }

  if (!hoverX_.isValid()) return;
  const auto marker = hoverMarker(normalized_, frame, hoverX_.toDouble());
  if (!marker) return;
  QPen dashed(withAlpha(color_, 0.4), 1);
  // Dash lengths count in pen widths, so at width 1 they are pixels.
  dashed.setDashPattern({3, 3});
  painter->setPen(dashed);
  const double x = frame.left() + marker->x;
  painter->drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
  painter->setPen(Qt::NoPen);
  painter->setBrush(color_);
  // The two 3s are radii, which makes the dot 6 across.
  painter->drawEllipse(marker->dot, 3, 3);
}

}  // namespace halvern_ui
