// halvern/ui/trendmetriccard/trend_metric_qml.h
//
// TrendMetric, the trend metric card's QML helper (module Halvern.TrendMetricCard): the
// rules of trend_metric.h for the card's QML.
#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace halvern_ui {

class TrendMetric : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // A ColourToken for HalvernDesign.tokenColour; an unknown style takes friction's.
  Q_INVOKABLE int toneToken(const QString& style) const;
  // Unknown appearances read as neutral.
  Q_INVOKABLE int valueWeight(const QString& appearance) const;
  Q_INVOKABLE bool valueItalic(const QString& appearance) const;
  Q_INVOKABLE QString formatSample(double value) const;
  // {min, max} of a list of numbers.
  Q_INVOKABLE QVariantMap range(const QVariantList& samples) const;
  // -1 without samples or without a position.
  Q_INVOKABLE int sampleIndexAt(const QVariant& hoverX, double width, int count) const;
  Q_INVOKABLE QPointF readoutCentre(double hoverX, double cardWidth, double cardHeight) const;
};

}  // namespace halvern_ui
