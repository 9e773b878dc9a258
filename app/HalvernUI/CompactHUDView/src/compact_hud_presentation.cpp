/*
 * Reduces a snapshot to the texts, bar widths and colours of the HUD, in three functions that
 * share no state. Colours come from the unrounded score and texts from the rounded one, so 14.9
 * reads "15" yet keeps the colour of the band below 15.
 */
#include "halvern/ui/compacthud/compact_hud_presentation.h"

#include <algorithm>
#include <cmath>

#include "halvern/ui/format/fixed_number.h"

namespace halvern_ui {

namespace {

QString fixed0(double value) { return QString::fromStdString(formatFixed(value, 0)); }

}  // namespace

HudHeader hudHeader(const halvern_bindings::SystemSnapshot& snapshot) {
  HudHeader header;
  const auto& series = snapshot.host_trend.machine_friction;
  header.friction = series.empty() ? 0.0 : static_cast<double>(series.back());
  header.frictionText = fixed0(header.friction);
  header.tone = frictionBand(header.friction).colour;
  header.cpuText = QStringLiteral("CPU ") + fixed0(snapshot.host.cpu_percent) + QLatin1Char('%');
  return header;
}

// Takes the entities in snapshot order and does no sorting, so the caller's order decides which
// five appear.
std::vector<HudRow> hudRows(const halvern_bindings::SystemSnapshot& snapshot) {
  std::vector<HudRow> rows;
  const std::size_t count = std::min(snapshot.entities.size(), kHudRowLimit);
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& entity = snapshot.entities[i];
    HudRow row;
    row.name = QString::fromStdString(entity.display_name);
    row.score = static_cast<double>(entity.friction.total_score);
    // NaN fills nothing.
    const double ratio = std::isnan(row.score) ? 0.0 : std::clamp(row.score / 100.0, 0.0, 1.0);
    // A score of 50 gives 20 px, 130 is clamped to the full 40 and -3 to 0. NaN is caught
    // beforehand because clamp would return it unchanged. Only the bar is clamped: the text still
    // reads "130" or "-3".
    row.fillWidth = kHudBarWidth * ratio;
    row.tone = frictionBand(row.score).colour;
    row.scoreText = fixed0(row.score);
    row.showsDot = entity.entity_kind == halvern_bindings::EntityKind::AiAgent;
    rows.push_back(std::move(row));
  }
  return rows;
}

QString hudFooter(std::uint32_t aiAgentCount) {
  if (aiAgentCount == 0) return {};
  return QString::number(aiAgentCount) + QStringLiteral(" AI agent") +
         (aiAgentCount == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace halvern_ui
