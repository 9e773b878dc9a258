// halvern/ui/metriccard/sparkline_item.h
//
// SparklineItem, the metric card's faint sparkline, painted antialiased: the area under
// the line in a vertical gradient (0.18 to 0.02 of the colour) at drawProgress, the line
// (0.6, 2 px, round) cut at drawProgress of its length, and, with hoverX, a dashed
// vertical line (0.4, 3 on 3 off) and a 6 px dot on the sample under it. Fewer than two
// samples give only a rounded rectangle at 0.06. Qt Quick Shapes cannot cut a path at a
// share of its length, hence a painted item.
//
//   SparklineItem { samples: [3, 5, 4]; color: HalvernDesign.toneCpu; drawProgress: 1 }
#pragma once

#include <QColor>
#include <QList>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace halvern_ui {

class SparklineItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QList<qreal> samples READ samples WRITE setSamples NOTIFY samplesChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  // A number for the pointer's x over the item, undefined (or null) for none.
  Q_PROPERTY(QVariant hoverX READ hoverX WRITE setHoverX NOTIFY hoverXChanged)
  Q_PROPERTY(qreal drawProgress READ drawProgress WRITE setDrawProgress NOTIFY drawProgressChanged)

 public:
  explicit SparklineItem(QQuickItem* parent = nullptr);

  [[nodiscard]] QList<qreal> samples() const { return samples_; }
  void setSamples(const QList<qreal>& samples);
  [[nodiscard]] QColor color() const { return color_; }
  void setColor(const QColor& color);
  [[nodiscard]] QVariant hoverX() const { return hoverX_; }
  void setHoverX(const QVariant& hoverX);
  [[nodiscard]] qreal drawProgress() const { return drawProgress_; }
  void setDrawProgress(qreal progress);

  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void samplesChanged();
  void colorChanged();
  void hoverXChanged();
  void drawProgressChanged();

 private:
  QList<qreal> samples_;
  std::vector<double> normalized_;
  QColor color_;
  QVariant hoverX_;
  qreal drawProgress_ = 0;
};

}  // namespace halvern_ui
