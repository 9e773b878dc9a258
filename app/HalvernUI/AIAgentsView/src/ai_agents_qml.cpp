/*
 * Gives QML two layout helpers: a column count from adaptiveColumnCount, and sparkline points,
 * made by unpacking variants into doubles for agents::trendPath, which returns none for fewer than
 * two finite samples.
 */
#include "halvern/ui/aiagents/ai_agents_qml.h"

#include <vector>

#include "halvern/ui/design/adaptive_grid.h"

namespace halvern_ui::agents {

int AiAgentsLayout::columns(double width, double minimum) const { return adaptiveColumnCount(width, minimum, 8); }

QList<QPointF> AiAgentsLayout::trendPath(const QVariantList& samples, double width, double height) const {
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(samples.size()));
  for (const auto& sample : samples) values.push_back(sample.toDouble());
  QList<QPointF> out;
  for (const auto& point : agents::trendPath(values, width, height)) out.push_back({point.x, point.y});
  return out;
}

}  // namespace halvern_ui::agents
