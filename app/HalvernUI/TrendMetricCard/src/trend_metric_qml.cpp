/*
 * Adapts the plain C++ rules to what QML can pass and receive: strings become enumerators, variant
 * lists become doubles, and an absent index becomes -1. It keeps no state, and the fallbacks for
 * unknown names are chosen here, since the lookups only report that nothing matched.
 */
#include "halvern/ui/trendmetriccard/trend_metric_qml.h"

#include <vector>

#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/trendmetriccard/trend_metric.h"

namespace halvern_ui {
namespace {

TrendMetricValueAppearance appearanceOf(const QString& name) {
  return trendMetricAppearanceFromName(name.toStdString()).value_or(TrendMetricValueAppearance::neutral);
}

}  // namespace

int TrendMetric::toneToken(const QString& style) const {
  const auto parsed = trendMetricStyleFromName(style.toStdString()).value_or(TrendMetricStyle::friction);
  return static_cast<int>(toneColour(trendMetricTone(parsed)));
}

int TrendMetric::valueWeight(const QString& appearance) const {
  return trendMetricValueFont(appearanceOf(appearance)).weight;
}

bool TrendMetric::valueItalic(const QString& appearance) const {
  return trendMetricValueFont(appearanceOf(appearance)).italic;
}

QString TrendMetric::formatSample(double value) const { return QString::fromStdString(defaultSampleFormatter(value)); }

QVariantMap TrendMetric::range(const QVariantList& samples) const {
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(samples.size()));
  // An entry that does not convert to a number counts as 0 and can so become the minimum or
  // maximum.
  for (const QVariant& sample : samples) values.push_back(sample.toDouble());
  const TrendMetricRange found = trendMetricRange(values);
  return {{QStringLiteral("min"), found.min}, {QStringLiteral("max"), found.max}};
}

int TrendMetric::sampleIndexAt(const QVariant& hoverX, double width, int count) const {
  // An undefined or null position means no pointer. The count is tested before the cast below,
  // where -1 would turn into a huge unsigned number.
  if (!hoverX.isValid() || hoverX.isNull() || !hoverX.canConvert<double>() || count <= 0) return -1;
  const auto index = trendSampleIndexAt(hoverX.toDouble(), width, static_cast<std::size_t>(count));
  return index ? static_cast<int>(*index) : -1;
}

QPointF TrendMetric::readoutCentre(double hoverX, double cardWidth, double cardHeight) const {
  return trendReadoutCentre(hoverX, cardWidth, cardHeight);
}

}  // namespace halvern_ui
