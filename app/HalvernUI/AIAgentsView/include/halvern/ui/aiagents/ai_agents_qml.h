// halvern/ui/aiagents/ai_agents_qml.h
//
// AiAgentsLayout, the QML singleton of Halvern.AIAgentsView: the grids' column counts
// and the sparkline's points, so the documents hold no rules of their own.
//
//   readonly property int columns: AiAgentsLayout.columns(width, 118)
//   PathPolyline { path: AiAgentsLayout.trendPath(strip.samples, strip.width, strip.height) }
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QVariantList>
#include <QtQml/qqml.h>


namespace halvern_ui::agents {

class AiAgentsLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit AiAgentsLayout(QObject* parent = nullptr) : QObject(parent) {}

  // Columns of at least minimum wide, 8 apart, that fit width; at least one.
  Q_INVOKABLE int columns(double width, double minimum) const;
  // The polyline of the samples' sparkline in a width × height box; empty below two
  // finite samples.
  Q_INVOKABLE QList<QPointF> trendPath(const QVariantList& samples, double width, double height) const;
};

}  // namespace halvern_ui::agents
