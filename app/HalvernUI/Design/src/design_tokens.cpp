/*
 * Maps the application's enums, keys, scores and symbol names to colour tokens, labels, arrows and
 * icon glyphs. Tones, statuses and surfaces go through plain switches, with three statuses
 * borrowing their colour from the tones. Agent labels and colours share one lookup in a small
 * table and fall back to a generated label and a fixed colour. Symbol names are found by binary
 * search, which relies on that table staying sorted. The functions keep nothing between calls, so
 * they can be called in any order.
 */
#include "halvern/ui/design/design_tokens.h"

#include <algorithm>
#include <cmath>

namespace halvern_ui {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new Tone that lacks a colour here.
ColourToken toneColour(Tone tone) {
  switch (tone) {
    case Tone::friction: return ColourToken::orange;
    case Tone::cpu: return ColourToken::blue;
    case Tone::memory: return ColourToken::green;
    case Tone::disk: return ColourToken::pink;
    case Tone::network: return ColourToken::teal;
    case Tone::energy: return ColourToken::yellow;
    case Tone::gpu: return ColourToken::indigo;
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; it gets the
  // neutral text colour.
  return ColourToken::secondary;
}

// Success, ready and warning ask toneColour instead of naming a colour, so changing a tone changes
// its status too: success goes to the memory tone and comes out green.
ColourToken statusColour(Status status) {
  switch (status) {
    case Status::success: return toneColour(Tone::memory);
    case Status::ready: return toneColour(Tone::cpu);
    case Status::warning: return toneColour(Tone::friction);
    case Status::error: return ColourToken::red;
    case Status::neutral: return ColourToken::secondary;
  }
  return ColourToken::secondary;
}

// Gives a token and an opacity, not a finished colour, so the same fill works on the light and the
// dark table. The grey fills are told apart by small steps in opacity (0.04, 0.05, 0.08), while
// the selected row and the alerts share 0.10 and differ by hue.
SurfaceFill surfaceFill(Surface surface) {
  switch (surface) {
    case Surface::rowIdle: return {ColourToken::secondary, 0.04};
    case Surface::rowSelected: return {ColourToken::accent, 0.10};
    case Surface::card: return {ColourToken::secondary, 0.05};
    case Surface::badge: return {ColourToken::secondary, 0.08};
    case Surface::alertWarning: return {ColourToken::orange, 0.10};
    case Surface::alertCritical: return {ColourToken::red, 0.10};
    case Surface::alertInfo: return {ColourToken::blue, 0.10};
  }
  // An unlisted value gets opacity 0, so nothing visible is drawn for it.
  return {ColourToken::secondary, 0};
}

namespace {

// The views point at string literals, which live as long as the program, so an entry can be handed
// out by pointer without copying its text. Keys must be written in lower case, because the lookup
// lowers only the text it is given.
struct KnownAgent {
  QStringView key;
  QStringView label;
  ColourToken colour;
};

// First match wins; keys are compared lower-cased, whole text.
constexpr std::array<KnownAgent, 12> kKnownAgents{{
    {u"claude", u"Claude", ColourToken::blue},
    {u"codex", u"Codex", ColourToken::green},
    {u"chatgpt", u"ChatGPT", ColourToken::orange},
    {u"aider", u"Aider", ColourToken::pink},
    {u"cursor-agent", u"Cursor", ColourToken::indigo},
    {u"ollama", u"Ollama", ColourToken::teal},
    {u"mlx-lm", u"MLX", ColourToken::cyan},
    {u"llama-cpp", u"llama.cpp", ColourToken::mint},
    {u"llamafile", u"Llamafile", ColourToken::brown},
    {u"lm-studio", u"LM Studio", ColourToken::purple},
    {u"koboldcpp", u"KoboldCpp", ColourToken::red},
    {u"whisper", u"Whisper", ColourToken::yellow},
}};

// The single matching rule behind agentLabel and agentColor, so the two agree on which keys are
// known. Gives a pointer into the static table, or null when no key matches. The whole text must
// match: "Codex" finds "codex", but "codex-cli" finds nothing. A new key longer than 16 characters
// would never be found unless the limit below grows with it.
const KnownAgent* knownAgent(QStringView key) {
  // Known keys are short ASCII: anything longer cannot match, and needs no lower-casing.
  if (key.size() > 16) return nullptr;
  const QString lowered = key.toString().toLower();
  for (const auto& agent : kKnownAgents) {
    if (agent.key == lowered) return &agent;
  }
  return nullptr;
}

}  // namespace

// Walks the text by code point, with wordStart carrying whether the next non-space character opens
// a word. Only white space ends a word, so a hyphen does not: "my-tool" gives "My-tool". A leading
// digit uses up the capital, so "4O" gives "4o".
QString capitalizeWords(QStringView text) {
  // Words are runs between white space; their first character up, the rest down.
  QString out;
  // Only a size hint: upper-casing can lengthen the text, as when a German sharp s becomes "SS".
  out.reserve(text.size());
  bool wordStart = true;
  for (qsizetype i = 0; i < text.size();) {
    char32_t c = text[i].unicode();
    qsizetype width = 1;
    // A character beyond the 16-bit range takes two units, which must be cased together, as
    // neither half has a case of its own. The bounds test comes before the read of the next unit.
    // An unpaired surrogate goes on as a single unit.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      width = 2;
    }
    const QString piece = text.mid(i, width).toString();
    if (QChar::isSpace(c)) {
      out += piece;
      wordStart = true;
    } else {
      out += wordStart ? piece.toUpper() : piece.toLower();
      wordStart = false;
    }
    // Steps over both halves of a pair, so the low half is not handled again as a character of its
    // own.
    i += width;
  }
  return out;
}

// A known key gives its fixed label, which keeps spellings such as "ChatGPT" that capitalising
// would flatten to "Chatgpt". For other keys the hyphens become spaces before capitalizeWords
// runs, since it splits only at white space.
QString agentLabel(QStringView key) {
  if (const auto* agent = knownAgent(key)) return agent->label.toString();
  QString text = key.toString();
  text.replace(u'-', u' ');
  // Trimming follows the replacement so that outer hyphens go too: "-foo-bar-" becomes "Foo Bar".
  // Spaces inside the text stay, so a double hyphen leaves two.
  text = text.trimmed();
  // An empty key, or one of only hyphens and spaces, still gets a visible label.
  if (text.isEmpty()) return QStringLiteral("AI");
  return capitalizeWords(text);
}

ColourToken agentColor(QStringView key) {
  if (const auto* agent = knownAgent(key)) return agent->colour;
  // LM Studio's entry has this colour too, so purple alone does not mark an unknown agent.
  return ColourToken::purple;
}

TrendArrow trendArrow(std::span<const float> series) {
  constexpr TrendArrow flat{"minus", ColourToken::secondary};
  // Must come before the subtraction below: sizes are unsigned, so with fewer than three values
  // size() - 3 would wrap round to a huge index.
  if (series.size() < 3) return flat;
  // The value in between is ignored: 10, 50, 12.5 gives +2.5 and an up arrow. A change of exactly
  // 2 either way stays flat, as does a NaN, which fails both comparisons.
  const float delta = series[series.size() - 1] - series[series.size() - 3];
  if (delta > 2.0f) return {"arrow.up", ColourToken::red};
  if (delta < -2.0f) return {"arrow.down", ColourToken::green};
  return flat;
}

// The tests run from the highest limit down and the first that holds wins, so their order matters:
// 41.6 fails 75, passes 40 and is "High". Negative scores drop through to "Stable".
FrictionBand frictionBand(double score) {
  if (score >= 75) return {"Critical", ColourToken::red};
  if (score >= 40) return {"High", ColourToken::orange};
  if (score >= 15) return {"Watch", ColourToken::yellow};
  return {"Stable", ColourToken::green};
}

namespace {

// Sorted by symbol name for the lookup.
constexpr std::array<SymbolGlyph, 136> kSymbolGlyphs{{
    {"antenna.radiowaves.left.and.right", "wifi_tethering", 0xe1e2},
    {"app.fill", "apps", 0xe5c3},
    {"arrow.clockwise", "refresh", 0xe5d5},
    {"arrow.counterclockwise.circle", "settings_backup_restore", 0xe8ba},
    {"arrow.down", "arrow_downward", 0xe5db},
    {"arrow.down.circle", "arrow_circle_down", 0xf181},
    {"arrow.triangle.2.circlepath", "sync", 0xe627},
    {"arrow.triangle.branch", "call_split", 0xe0b6},
    {"arrow.triangle.merge", "merge", 0xeb98},
    {"arrow.up", "arrow_upward", 0xe5d8},
    {"arrow.up.forward.circle", "arrow_circle_up", 0xf182},
    // The font has no arrow in a circle, filled or not, pointing up and right.
    {"arrow.up.right.circle", "north_east", 0xf1e1},
    // The font has no arrow in a filled circle pointing up and right.
    {"arrow.up.right.circle.fill", "north_east", 0xf1e1},
    {"arrow.uturn.backward.circle", "undo", 0xe166},
    {"battery.25percent", "battery_2_bar", 0xebe0},
    {"battery.75percent", "battery_5_bar", 0xebd4},
    {"bell.badge", "notification_important", 0xe004},
    {"bell.slash", "notifications_off", 0xe7f6},
    {"bolt.badge.automatic", "flash_auto", 0xe3e5},
    {"bolt.fill", "bolt", 0xea0b},
    {"bolt.horizontal", "bolt", 0xea0b},
    {"bolt.slash.fill", "flash_off", 0xe3e6},
    {"chart.line.uptrend.xyaxis", "insights", 0xf092},
    {"checklist", "checklist", 0xe6b1},
    {"checkmark", "check", 0xe5ca},
    {"checkmark.circle", "check_circle_outline", 0xe92d},
    {"checkmark.circle.fill", "check_circle", 0xe86c},
    {"checkmark.seal.fill", "verified", 0xef76},
    {"checkmark.shield", "verified_user", 0xe8e8},
    {"chevron.down", "expand_more", 0xe5cf},
    {"chevron.left.forwardslash.chevron.right", "code", 0xe86f},
    {"chevron.right", "chevron_right", 0xe5cc},
    {"chevron.up", "expand_less", 0xe5ce},
    {"circle", "radio_button_unchecked", 0xe836},
    {"circle.fill", "fiber_manual_record", 0xe061},
    {"clock", "schedule", 0xe8b5},
    {"clock.arrow.circlepath", "history", 0xe889},
    {"clock.arrow.trianglehead.counterclockwise.rotate.90", "history", 0xe889},
    {"clock.badge.questionmark", "history_toggle_off", 0xf17d},
    {"cpu", "memory", 0xe322},
    {"cpu.fill", "memory", 0xe322},
    {"cross.case", "medical_services", 0xf109},
    {"desktopcomputer", "desktop_windows", 0xe30c},
    {"dial.medium", "tune", 0xe429},
    {"doc.text", "description", 0xe873},
    {"doc.text.magnifyingglass", "find_in_page", 0xe880},
    {"dollarsign.circle", "monetization_on", 0xe263},
    {"exclamationmark.octagon", "report", 0xe160},
    {"exclamationmark.octagon.fill", "error", 0xe000},
    {"exclamationmark.shield.fill", "gpp_maybe", 0xf014},
    {"exclamationmark.triangle", "warning_amber", 0xf083},
    {"exclamationmark.triangle.fill", "warning", 0xe002},
    {"externaldrive", "storage", 0xe1db},
    {"eye.slash", "visibility_off", 0xe8f5},
    // The font has no fan: its pinwheel stands in.
    {"fan", "toys", 0xe332},
    {"flame.fill", "local_fire_department", 0xef55},
    {"folder", "folder", 0xe2c7},
    {"gauge.with.needle", "speed", 0xe9e4},
    {"gearshape.2.fill", "settings", 0xe8b8},
    {"globe", "public", 0xe80b},
    {"gpu", "videogame_asset", 0xe338},
    {"hand.raised", "front_hand", 0xe769},
    {"hand.raised.fill", "pan_tool", 0xe925},
    {"heart.text.square", "monitor_heart", 0xeaa2},
    {"hourglass", "hourglass_empty", 0xe88b},
    {"info.circle", "info", 0xe88e},
    {"internaldrive", "storage", 0xe1db},
    {"laptopcomputer", "laptop", 0xe31e},
    {"largecircle.fill.circle", "radio_button_checked", 0xe837},
    {"line.3.horizontal.decrease.circle", "filter_list", 0xe152},
    {"line.3.horizontal.decrease.circle.fill", "filter_alt", 0xef4f},
    {"link", "link", 0xe157},
    {"list.bullet", "format_list_bulleted", 0xe241},
    // Rows gathered under the row they belong to: a tree, where a grid would read as a layout.
    {"list.bullet.indent", "account_tree", 0xe97a},
    {"list.bullet.rectangle", "list_alt", 0xe0ee},
    {"lock.shield", "security", 0xe32a},
    {"lock.slash", "no_encryption", 0xe641},
    {"lock.trianglebadge.exclamationmark", "lock", 0xe897},
    {"magnifyingglass", "search", 0xe8b6},
    {"memorychip", "developer_board", 0xe30d},
    {"minus", "remove", 0xe15b},
    {"moon.zzz", "bedtime", 0xef44},
    {"network", "lan", 0xeb2f},
    {"number", "tag", 0xe9ef},
    {"paperplane.fill", "send", 0xe163},
    {"pause.circle", "pause_circle_outline", 0xe036},
    {"person.text.rectangle", "badge", 0xea67},
    // The font has no crossed-out pin: a pinned card's pin differs by its colour.
    {"pin.fill", "push_pin", 0xf10d},
    {"pin.slash.fill", "push_pin", 0xf10d},
    {"play.circle", "play_circle_outline", 0xe039},
    {"play.fill", "play_arrow", 0xe037},
    {"plus", "add", 0xe145},
    {"point.3.connected.trianglepath.dotted", "device_hub", 0xe335},
    {"power", "power_settings_new", 0xe8ac},
    {"powerplug", "power", 0xe63c},
    {"puzzlepiece.extension.fill", "extension", 0xe87b},
    {"questionmark.circle", "help_outline", 0xe8fd},
    {"questionmark.circle.fill", "help", 0xe887},
    {"rectangle.grid.2x2", "grid_view", 0xe9b0},
    {"rectangle.stack", "layers", 0xe53b},
    {"scope", "my_location", 0xe55c},
    {"sensor", "sensors", 0xe51e},
    {"server.rack", "dns", 0xe875},
    {"shield.lefthalf.filled", "shield", 0xe9e0},
    // The font has no box with a ribbon; its package box is the nearest.
    {"shippingbox", "inventory_2", 0xe1a1},
    {"sidebar.right", "view_sidebar", 0xf114},
    {"signature", "gesture", 0xe155},
    {"slider.horizontal.2.square", "toggle_on", 0xe9f6},
    {"slider.horizontal.3", "tune", 0xe429},
    // The font's sparkles are its nearest to one four-pointed star.
    {"sparkle", "auto_awesome", 0xe65f},
    {"sparkles", "auto_awesome", 0xe65f},
    {"sparkles.rectangle.stack", "auto_awesome_motion", 0xe661},
    {"speedometer", "speed", 0xe9e4},
    {"square.grid.2x2", "view_module", 0xe8f0},
    {"square.stack.3d.forward.dottedline", "layers_clear", 0xe53c},
    {"square.stack.3d.up.fill", "layers", 0xe53b},
    {"stop.fill", "stop", 0xe047},
    {"terminal", "terminal", 0xeb8e},
    {"terminal.fill", "terminal", 0xeb8e},
    {"text.bubble", "chat_bubble_outline", 0xe0cb},
    {"thermometer.high", "device_thermostat", 0xe1ff},
    {"thermometer.medium", "thermostat", 0xf076},
    {"thermometer.sun", "device_thermostat", 0xe1ff},
    {"thermometer.sun.fill", "device_thermostat", 0xe1ff},
    {"timeline.selection", "timeline", 0xe922},
    {"trash", "delete", 0xe872},
    {"tray", "inbox", 0xe156},
    {"tray.full", "inventory_2", 0xe1a1},
    {"wand.and.stars", "auto_fix_high", 0xe663},
    {"waveform.path.ecg", "monitor_heart", 0xeaa2},
    {"waveform.path.ecg.rectangle", "monitor_heart", 0xeaa2},
    {"wrench.and.screwdriver", "build", 0xe869},
    {"xmark", "close", 0xe5cd},
    {"xmark.circle", "cancel", 0xe5c9},
    {"xmark.circle.fill", "cancel", 0xe5c9},
    {"xmark.octagon.fill", "dangerous", 0xe99a},
}};

}  // namespace

// Binary search by plain character order, in which a dot sorts before digits and letters and a
// prefix before its longer forms ("tray", then "tray.full"). A row added out of order can make
// itself or others unfindable. The array size must equal the number of rows, as spare slots would
// be empty names at the end and break the order.
std::optional<SymbolGlyph> symbolGlyph(std::string_view symbol) {
  const auto it = std::lower_bound(kSymbolGlyphs.begin(), kSymbolGlyphs.end(), symbol,
                                   [](const SymbolGlyph& g, std::string_view s) { return g.symbol < s; });
  // lower_bound gives the first name not less than the one sought, which need not be equal:
  // "circles" lands on "clock", so the name is compared again. The end test comes first because
  // the end iterator must not be read.
  if (it == kSymbolGlyphs.end() || it->symbol != symbol) return std::nullopt;
  return *it;
}

// A view of the static table in symbol order, valid for the whole run. Several symbols share a
// glyph, so font names and code points repeat.
std::span<const SymbolGlyph> symbolGlyphTable() { return kSymbolGlyphs; }

}  // namespace halvern_ui
