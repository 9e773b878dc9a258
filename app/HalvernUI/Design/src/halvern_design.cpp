#include "halvern/ui/design/halvern_design.h"

#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQuickWindow>
#include <QWindow>

#include <array>
#include <utility>

#include "halvern/ui/design/adaptive_grid.h"

namespace halvern_ui {

namespace {

struct Rgb {
  int light;
  int dark;
};

// The named colours of each table, in ColourToken order up to brown. Each is also a text
// colour: it reads at 4.5:1 or more on the window, the cards and the tinted fills (so the
// light table's are deep and the dark table's bright), and the window's colour reads on it.
constexpr std::array<Rgb, 12> kNamedColours{{
    {0xA3261F, 0xFF7F77},  // red
    {0x7F4A00, 0xFF9F0A},  // orange
    {0x675300, 0xFFD60A},  // yellow
    {0x1A632C, 0x30D158},  // green
    {0x00605B, 0x63E6E2},  // mint
    {0x1A5F6B, 0x40C8E0},  // teal
    {0x1A5C7A, 0x64D2FF},  // cyan
    {0x0054B0, 0x54A9FF},  // blue
    {0x4A48B4, 0x9D9CF0},  // indigo
    {0x7A399B, 0xD087F6},  // purple
    {0xA61D37, 0xFF7B95},  // pink
    {0x66533B, 0xBAA182},  // brown
}};
constexpr int kTextLight = 0x1D1D1F;
constexpr int kTextDark = 0xF2F2F7;
constexpr int kWindowLight = 0xF5F5F7;
constexpr int kWindowDark = 0x1E1E20;
constexpr int kBaseLight = 0xFFFFFF;
constexpr int kBaseDark = 0x2A2A2D;
// The fill of selections and highlighted buttons, under the text colour: light enough for
// the light table's dark text, dark enough for the dark table's light text (also where
// the style lightens it for a highlighted button).
constexpr int kHighlightLight = 0x5AA0F0;
constexpr int kHighlightDark = 0x174A8A;
// Secondary and tertiary texts still read at 4.5:1 on the window, the cards, the tinted
// fills and the tab bar; only disabled texts fade further.
constexpr double kSecondaryAlpha = 0.76;
constexpr double kTertiaryAlpha = 0.68;
constexpr double kDisabledAlpha = 0.38;

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
  return colour;
}

// A window's palette as QML has it: three colour groups, each with one property a role.
constexpr std::array<std::pair<QPalette::ColorGroup, const char*>, 3> kPaletteGroups{{
    {QPalette::Active, "active"}, {QPalette::Inactive, "inactive"}, {QPalette::Disabled, "disabled"}}};
constexpr std::array<std::pair<QPalette::ColorRole, const char*>, 20> kPaletteRoles{{
    {QPalette::Window, "window"},
    {QPalette::WindowText, "windowText"},
    {QPalette::Base, "base"},
    {QPalette::AlternateBase, "alternateBase"},
    {QPalette::Text, "text"},
    {QPalette::PlaceholderText, "placeholderText"},
    {QPalette::Button, "button"},
    {QPalette::ButtonText, "buttonText"},
    {QPalette::BrightText, "brightText"},
    {QPalette::Highlight, "highlight"},
    {QPalette::HighlightedText, "highlightedText"},
    {QPalette::ToolTipBase, "toolTipBase"},
    {QPalette::ToolTipText, "toolTipText"},
    {QPalette::Link, "link"},
    {QPalette::LinkVisited, "linkVisited"},
    {QPalette::Light, "light"},
    {QPalette::Midlight, "midlight"},
    {QPalette::Mid, "mid"},
    {QPalette::Dark, "dark"},
    {QPalette::Shadow, "shadow"},
}};

}  // namespace

HalvernDesign::HalvernDesign() {
  if (qGuiApp != nullptr) qGuiApp->installEventFilter(this);
}

HalvernDesign& HalvernDesign::shared() {
  static auto* design = new HalvernDesign();  // lives as long as the process
  return *design;
}

HalvernDesign* HalvernDesign::create(QQmlEngine*, QJSEngine*) {
  auto* design = &shared();
  QJSEngine::setObjectOwnership(design, QJSEngine::CppOwnership);
  return design;
}

void HalvernDesign::setDark(bool dark) {
  const bool changed = dark != dark_;
  dark_ = dark;
  if (qGuiApp != nullptr) {
    // The widgets (the tray's menu) draw from the application palette.
    QGuiApplication::setPalette(palette(dark));
    for (QWindow* window : QGuiApplication::allWindows()) {
      if (auto* quick = qobject_cast<QQuickWindow*>(window)) applyPalette(*quick);
    }
  }
  if (changed) Q_EMIT schemeChanged();
}

void HalvernDesign::applyPalette(QQuickWindow& window) const {
  // The Quick Controls style starts every window on its own light palette, whatever the
  // application palette says: the window's palette, which its items, controls and popups
  // inherit, is set role by role (setting a role to the colour it has changes nothing).
  auto* quickPalette = window.property("palette").value<QObject*>();
  if (quickPalette == nullptr) return;
  const QPalette tokens = palette(dark_);
  for (const auto& [group, groupName] : kPaletteGroups) {
    auto* colours = quickPalette->property(groupName).value<QObject*>();
    if (colours == nullptr) continue;
    for (const auto& [role, roleName] : kPaletteRoles) colours->setProperty(roleName, tokens.color(group, role));
  }
}

bool HalvernDesign::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qGuiApp && event->type() == QEvent::ApplicationFontChange) Q_EMIT fontsChanged();
  // Sent before the window maps, so its first frame has the scheme's colours.
  if (event->type() == QEvent::Show) {
    if (auto* window = qobject_cast<QQuickWindow*>(watched)) applyPalette(*window);
  }
  return false;
}

QColor HalvernDesign::colourIn(ColourToken token, bool dark) {
  const auto index = static_cast<std::size_t>(token);
  if (index < kNamedColours.size()) {
    return QColor::fromRgb(static_cast<QRgb>(dark ? kNamedColours[index].dark : kNamedColours[index].light));
  }
  if (token == ColourToken::secondary) {
    return withAlpha(QColor::fromRgb(static_cast<QRgb>(dark ? kTextDark : kTextLight)), kSecondaryAlpha);
  }
  // The accent is the table's blue, a text colour; the palette's highlight is a fill.
  return colourIn(ColourToken::blue, dark);
}

QColor HalvernDesign::colour(ColourToken token) const { return colourIn(token, dark_); }

QColor HalvernDesign::colour(ColourToken token, double opacity) const {
  return withAlpha(colour(token), opacity);
}

QColor HalvernDesign::fill(Surface surface) const {
  const SurfaceFill f = surfaceFill(surface);
  // Fills of the secondary colour take its opacity on top of the text colour's.
  if (f.colour == ColourToken::secondary) return colour(ColourToken::secondary, f.opacity / kSecondaryAlpha);
  return colour(f.colour, f.opacity);
}

QColor HalvernDesign::textPrimary() const {
  return QColor::fromRgb(static_cast<QRgb>(dark_ ? kTextDark : kTextLight));
}
QColor HalvernDesign::textTertiary() const { return withAlpha(textPrimary(), kTertiaryAlpha); }
QColor HalvernDesign::windowBackground() const {
  return QColor::fromRgb(static_cast<QRgb>(dark_ ? kWindowDark : kWindowLight));
}
QColor HalvernDesign::separator() const { return withAlpha(textPrimary(), 0.12); }

QPalette HalvernDesign::palette(bool dark) {
  const QColor text = QColor::fromRgb(static_cast<QRgb>(dark ? kTextDark : kTextLight));
  const QColor window = QColor::fromRgb(static_cast<QRgb>(dark ? kWindowDark : kWindowLight));
  const QColor base = QColor::fromRgb(static_cast<QRgb>(dark ? kBaseDark : kBaseLight));
  const QColor button = dark ? QColor::fromRgb(0x3A3A3D) : QColor::fromRgb(0xECECEE);
  const QColor highlight = QColor::fromRgb(static_cast<QRgb>(dark ? kHighlightDark : kHighlightLight));
  QPalette p(button, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, dark ? QColor::fromRgb(0x252528) : QColor::fromRgb(0xF0F0F2));
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, withAlpha(text, kTertiaryAlpha));
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, text);
  p.setColor(QPalette::Link, colourIn(ColourToken::blue, dark));
  p.setColor(QPalette::LinkVisited, colourIn(ColourToken::purple, dark));
  p.setColor(QPalette::Disabled, QPalette::WindowText, withAlpha(text, kDisabledAlpha));
  p.setColor(QPalette::Disabled, QPalette::Text, withAlpha(text, kDisabledAlpha));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(text, kDisabledAlpha));
  return p;
}

QFont HalvernDesign::scaled(double factor, int weight) const {
  QFont font = qGuiApp != nullptr ? QGuiApplication::font() : QFont();
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * factor);
  } else if (font.pixelSize() > 0) {
    font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
  }
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

QFont HalvernDesign::body() const { return scaled(1.0, QFont::Normal); }
QFont HalvernDesign::headline() const { return scaled(1.0, QFont::DemiBold); }
QFont HalvernDesign::title() const { return scaled(1.45, QFont::DemiBold); }
QFont HalvernDesign::caption() const { return scaled(0.88, QFont::Normal); }
QFont HalvernDesign::caption2() const { return scaled(0.8, QFont::Normal); }

QString HalvernDesign::agentLabel(const QString& key) const { return halvern_ui::agentLabel(key); }
QColor HalvernDesign::agentColor(const QString& key) const { return colour(halvern_ui::agentColor(key)); }

QVariantMap HalvernDesign::trendArrow(const QList<qreal>& series) const {
  // Only the last value and the third from the end count.
  std::array<float, 3> tail{};
  std::span<const float> view;
  if (series.size() >= 3) {
    for (int i = 0; i < 3; ++i) tail[static_cast<std::size_t>(i)] = static_cast<float>(series[series.size() - 3 + i]);
    view = tail;
  }
  const TrendArrow arrow = halvern_ui::trendArrow(view);
  return {{QStringLiteral("symbol"), QString::fromUtf8(arrow.symbol.data(), static_cast<qsizetype>(arrow.symbol.size()))},
          {QStringLiteral("color"), colour(arrow.colour)}};
}

QVariantMap HalvernDesign::frictionBand(double score) const {
  const FrictionBand band = halvern_ui::frictionBand(score);
  return {{QStringLiteral("text"), QString::fromUtf8(band.text.data(), static_cast<qsizetype>(band.text.size()))},
          {QStringLiteral("color"), colour(band.colour)}};
}

QString HalvernDesign::symbolGlyph(const QString& symbol) const {
  const auto glyph = halvern_ui::symbolGlyph(symbol.toStdString());
  if (!glyph) return {};
  return QString(QChar(glyph->codePoint));
}

QColor HalvernDesign::tokenColour(int token, double opacity) const {
  if (token < 0 || token >= static_cast<int>(kColourTokenCount)) return colour(ColourToken::secondary, opacity);
  return colour(static_cast<ColourToken>(token), opacity);
}

int HalvernDesign::adaptiveColumnCount(double width, double minimum, double spacing) const {
  return halvern_ui::adaptiveColumnCount(width, minimum, spacing);
}

}  // namespace halvern_ui
