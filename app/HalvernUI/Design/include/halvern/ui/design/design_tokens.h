// halvern/ui/design/design_tokens.h
//
// The application's shared look, as tokens: which named colour each resource, status and
// surface takes, the friction bands, the agent labels and colours and the trend arrow.
// Colours leave this library as ColourToken values; the QML singleton HalvernDesign
// (design_qml.h) turns them into the light or dark colour.
//
//   halvern_ui::frictionBand(41.6);                 // {"High", ColourToken::orange}
//   halvern_ui::agentLabel(u"my-new-agent");        // "My New Agent"
//   halvern_ui::trendArrow(entity.trend.friction);  // {"arrow.up", ColourToken::red}
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace halvern_ui {

// The named colours the views use; secondary is the text colour at lower opacity, accent
// the table's blue (the palette's highlight is a fill, not a text colour).
enum class ColourToken : std::uint8_t {
  red,
  orange,
  yellow,
  green,
  mint,
  teal,
  cyan,
  blue,
  indigo,
  purple,
  pink,
  brown,
  secondary,
  accent,
};
inline constexpr std::size_t kColourTokenCount = 14;

// The colour of each resource wherever it is charted or labelled.
enum class Tone : std::uint8_t { friction, cpu, memory, disk, network, energy, gpu };
[[nodiscard]] ColourToken toneColour(Tone tone);

// Status colours: success, ready and warning are the memory, cpu and friction tones.
enum class Status : std::uint8_t { success, ready, warning, error, neutral };
[[nodiscard]] ColourToken statusColour(Status status);

// Translucent fills for rows, cards, badges and alert boxes.
enum class Surface : std::uint8_t { rowIdle, rowSelected, card, badge, alertWarning, alertCritical, alertInfo };
struct SurfaceFill {
  ColourToken colour;
  double opacity;
  friend bool operator==(const SurfaceFill&, const SurfaceFill&) = default;
};
[[nodiscard]] SurfaceFill surfaceFill(Surface surface);

// Animation durations in milliseconds (all on the ease-in-out curve).
struct Motion {
  static constexpr int quick = 150;
  static constexpr int standard = 250;
  static constexpr int slow = 500;
};

// Each run of non-space characters with its first character upper case and the rest
// lower case, white space kept as it is ("my TOOL" gives "My Tool").
[[nodiscard]] QString capitalizeWords(QStringView text);

// The display label of an AI provider or agent key, and its badge colour.
[[nodiscard]] QString agentLabel(QStringView key);
[[nodiscard]] ColourToken agentColor(QStringView key);

// The arrow for a recent series, oldest first: the last value against the third from the
// end, in single precision; more than +2 up in red, less than -2 down in green.
struct TrendArrow {
  std::string_view symbol;
  ColourToken colour;
  friend bool operator==(const TrendArrow&, const TrendArrow&) = default;
};
[[nodiscard]] TrendArrow trendArrow(std::span<const float> series);

// A friction score's band, as the badge, the rows and the monitor's numbers show it:
// 75 or more "Critical", 40 or more "High", 15 or more "Watch", else (NaN too) "Stable".
struct FrictionBand {
  std::string_view text;
  ColourToken colour;
  friend bool operator==(const FrictionBand&, const FrictionBand&) = default;
};
[[nodiscard]] FrictionBand frictionBand(double score);

// The glyph of the icon font (Material Icons) that draws a symbol name, and that glyph's
// own name in the font; none for a name the table lacks.
struct SymbolGlyph {
  std::string_view symbol;    // "gauge.with.needle"
  std::string_view fontName;  // "speed"
  char16_t codePoint;         // U+E9E4
};
[[nodiscard]] std::optional<SymbolGlyph> symbolGlyph(std::string_view symbol);
[[nodiscard]] std::span<const SymbolGlyph> symbolGlyphTable();

}  // namespace halvern_ui
