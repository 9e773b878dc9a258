#include "halvern/ui/design/halvern_design.h"

#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>

#include <array>

#include "halvern/ui/design/adaptive_grid.h"

namespace halvern_ui {

namespace {

struct Rgb {
  int light;
  int dark;
};

// The named colours of each table, in ColourToken order up to brown.
constexpr std::array<Rgb, 12> kNamedColours{{
    {0xFF3B30, 0xFF453A},  // red
    {0xFF9500, 0xFF9F0A},  // orange
    {0xE6B800, 0xFFD60A},  // yellow (darker in light mode so it reads on white)
    {0x34C759, 0x30D158},  // green
    {0x00C7BE, 0x63E6E2},  // mint
    {0x30B0C7, 0x40C8E0},  // teal
    {0x32ADE6, 0x64D2FF},  // cyan
    {0x007AFF, 0x0A84FF},  // blue
    {0x5856D6, 0x5E5CE6},  // indigo
    {0xAF52DE, 0xBF5AF2},  // purple
    {0xFF2D55, 0xFF375F},  // pink
    {0xA2845E, 0xAC8E68},  // brown
}};
constexpr int kTextLight = 0x1D1D1F;
constexpr int kTextDark = 0xF2F2F7;
constexpr int kWindowLight = 0xF5F5F7;
constexpr int kWindowDark = 0x1E1E20;
constexpr int kBaseLight = 0xFFFFFF;
constexpr int kBaseDark = 0x2A2A2D;
constexpr double kSecondaryAlpha = 0.62;
constexpr double kTertiaryAlpha = 0.38;

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
  return colour;
}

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
  if (qGuiApp != nullptr) QGuiApplication::setPalette(palette(dark));
  if (dark == dark_) return;
  dark_ = dark;
  Q_EMIT schemeChanged();
}

bool HalvernDesign::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qGuiApp && event->type() == QEvent::ApplicationFontChange) Q_EMIT fontsChanged();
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
  // The accent is the palette's highlight; the table's blue without an application.
  if (qGuiApp != nullptr) return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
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
  const QColor highlight = colourIn(ColourToken::blue, dark);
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
  p.setColor(QPalette::HighlightedText, QColor(Qt::white));
  p.setColor(QPalette::Link, highlight);
  p.setColor(QPalette::Disabled, QPalette::WindowText, withAlpha(text, kTertiaryAlpha));
  p.setColor(QPalette::Disabled, QPalette::Text, withAlpha(text, kTertiaryAlpha));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(text, kTertiaryAlpha));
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
