// halvern/ui/compacthud/compact_hud_presentation.h
//
// What the compact HUD shows of a snapshot: the machine friction (the last sample of the
// host trend) with the CPU load, the first five entities with a 40 px load bar each, and
// the AI-agent footer. Every tone is a friction band's colour. Pure.
//
//   HudHeader header = hudHeader(snapshot);     // {"42", orange, "CPU 18%"}
//   hudRows(snapshot)[0].fillWidth;             // 40 × clamp(score / 100, 0, 1)
//   hudFooter(2);                               // "2 AI agents"; "" for 0
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui {

struct HudHeader {
  double friction = 0;
  QString frictionText;
  ColourToken tone = ColourToken::green;
  QString cpuText;
};

struct HudRow {
  QString name;
  double score = 0;
  double fillWidth = 0;  // of the 40 px track
  ColourToken tone = ColourToken::green;
  QString scoreText;
  bool showsDot = false;  // AI agents only
};

inline constexpr std::size_t kHudRowLimit = 5;
inline constexpr double kHudBarWidth = 40;

[[nodiscard]] HudHeader hudHeader(const halvern_bindings::SystemSnapshot& snapshot);
[[nodiscard]] std::vector<HudRow> hudRows(const halvern_bindings::SystemSnapshot& snapshot);
[[nodiscard]] QString hudFooter(std::uint32_t aiAgentCount);

}  // namespace halvern_ui
