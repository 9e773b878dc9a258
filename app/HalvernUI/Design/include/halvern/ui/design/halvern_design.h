// halvern/ui/design/halvern_design.h
//
// HalvernDesign, the QML singleton of module Halvern.Design: the design tokens as colours
// of the light or the dark table, the text styles and the presentation functions. One
// object for the process; the shell chooses the scheme (Qt 6.4 cannot force one on the
// platform, so the tables and the application palette swap instead).
//
//   import Halvern.Design
//   Text { color: HalvernDesign.toneCpu; font: HalvernDesign.caption }
//   Behavior on opacity { NumberAnimation { duration: HalvernDesign.motionQuick; easing.type: HalvernDesign.motionEasing } }
//   property var band: HalvernDesign.dark, HalvernDesign.frictionBand(score)   // {text, color}
//
// QML cannot see what a function reads: a binding over a function that returns a colour
// reads HalvernDesign.dark first (as above) so that it follows the scheme.
#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "halvern/ui/design/design_tokens.h"

class QQmlEngine;
class QJSEngine;
class QQuickWindow;

namespace halvern_ui {

class HalvernDesign : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool dark READ dark NOTIFY schemeChanged)
  Q_PROPERTY(int motionQuick READ motionQuick CONSTANT)
  Q_PROPERTY(int motionStandard READ motionStandard CONSTANT)
  Q_PROPERTY(int motionSlow READ motionSlow CONSTANT)
  // Easing.InOutQuad, the curve of all three.
  Q_PROPERTY(int motionEasing READ motionEasing CONSTANT)
  Q_PROPERTY(QColor toneFriction READ toneFriction NOTIFY schemeChanged)
  Q_PROPERTY(QColor toneCpu READ toneCpu NOTIFY schemeChanged)
  Q_PROPERTY(QColor toneMemory READ toneMemory NOTIFY schemeChanged)
  Q_PROPERTY(QColor toneDisk READ toneDisk NOTIFY schemeChanged)
  Q_PROPERTY(QColor toneNetwork READ toneNetwork NOTIFY schemeChanged)
  Q_PROPERTY(QColor toneEnergy READ toneEnergy NOTIFY schemeChanged)
  Q_PROPERTY(QColor toneGpu READ toneGpu NOTIFY schemeChanged)
  Q_PROPERTY(QColor statusSuccess READ statusSuccess NOTIFY schemeChanged)
  Q_PROPERTY(QColor statusReady READ statusReady NOTIFY schemeChanged)
  Q_PROPERTY(QColor statusWarning READ statusWarning NOTIFY schemeChanged)
  Q_PROPERTY(QColor statusError READ statusError NOTIFY schemeChanged)
  Q_PROPERTY(QColor statusNeutral READ statusNeutral NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceRowIdle READ surfaceRowIdle NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceRowSelected READ surfaceRowSelected NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceCard READ surfaceCard NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceBadge READ surfaceBadge NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceAlertWarning READ surfaceAlertWarning NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceAlertCritical READ surfaceAlertCritical NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceAlertInfo READ surfaceAlertInfo NOTIFY schemeChanged)
  Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY schemeChanged)
  Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY schemeChanged)
  Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY schemeChanged)
  Q_PROPERTY(QColor accent READ accent NOTIFY schemeChanged)
  Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY schemeChanged)
  Q_PROPERTY(QColor separator READ separator NOTIFY schemeChanged)
  Q_PROPERTY(QFont body READ body NOTIFY fontsChanged)
  Q_PROPERTY(QFont headline READ headline NOTIFY fontsChanged)
  Q_PROPERTY(QFont title READ title NOTIFY fontsChanged)
  Q_PROPERTY(QFont caption READ caption NOTIFY fontsChanged)
  Q_PROPERTY(QFont caption2 READ caption2 NOTIFY fontsChanged)
  Q_PROPERTY(QString monospacedFamily READ monospacedFamily CONSTANT)
  Q_PROPERTY(QString symbolFamily READ symbolFamily CONSTANT)

 public:
  // The process's one design object (made on first use, on the main thread).
  [[nodiscard]] static HalvernDesign& shared();
  // QML's factory: the shared object, kept by C++.
  static HalvernDesign* create(QQmlEngine*, QJSEngine*);

  [[nodiscard]] bool dark() const { return dark_; }
  // Selects the table; also sets the application palette (the widgets draw from it) and
  // the palette of every Quick window (the controls draw from that), as each window also
  // gets when it is shown.
  void setDark(bool dark);
  // The current table's palette on window, for its items, controls and popups.
  void applyPalette(QQuickWindow& window) const;

  // The colour of a token in the current table.
  [[nodiscard]] QColor colour(ColourToken token) const;
  [[nodiscard]] QColor colour(ColourToken token, double opacity) const;
  // The two tables' colours, for the tray icon and the palettes.
  [[nodiscard]] static QColor colourIn(ColourToken token, bool dark);
  [[nodiscard]] static QPalette palette(bool dark);

  static int motionQuick() { return Motion::quick; }
  static int motionStandard() { return Motion::standard; }
  static int motionSlow() { return Motion::slow; }
  static int motionEasing() { return QEasingCurve::InOutQuad; }
  QColor toneFriction() const { return colour(toneColour(Tone::friction)); }
  QColor toneCpu() const { return colour(toneColour(Tone::cpu)); }
  QColor toneMemory() const { return colour(toneColour(Tone::memory)); }
  QColor toneDisk() const { return colour(toneColour(Tone::disk)); }
  QColor toneNetwork() const { return colour(toneColour(Tone::network)); }
  QColor toneEnergy() const { return colour(toneColour(Tone::energy)); }
  QColor toneGpu() const { return colour(toneColour(Tone::gpu)); }
  QColor statusSuccess() const { return colour(statusColour(Status::success)); }
  QColor statusReady() const { return colour(statusColour(Status::ready)); }
  QColor statusWarning() const { return colour(statusColour(Status::warning)); }
  QColor statusError() const { return colour(statusColour(Status::error)); }
  QColor statusNeutral() const { return colour(statusColour(Status::neutral)); }
  QColor surfaceRowIdle() const { return fill(Surface::rowIdle); }
  QColor surfaceRowSelected() const { return fill(Surface::rowSelected); }
  QColor surfaceCard() const { return fill(Surface::card); }
  QColor surfaceBadge() const { return fill(Surface::badge); }
  QColor surfaceAlertWarning() const { return fill(Surface::alertWarning); }
  QColor surfaceAlertCritical() const { return fill(Surface::alertCritical); }
  QColor surfaceAlertInfo() const { return fill(Surface::alertInfo); }
  QColor textPrimary() const;
  QColor textSecondary() const { return colour(ColourToken::secondary); }
  QColor textTertiary() const;
  QColor accent() const { return colour(ColourToken::accent); }
  QColor windowBackground() const;
  QColor separator() const;
  // Text styles scale the application's font.
  QFont body() const;
  QFont headline() const;
  QFont title() const;
  QFont caption() const;
  QFont caption2() const;
  static QString monospacedFamily() { return QStringLiteral("DejaVu Sans Mono"); }
  static QString symbolFamily() { return QStringLiteral("Material Icons"); }

  Q_INVOKABLE QString agentLabel(const QString& key) const;
  Q_INVOKABLE QColor agentColor(const QString& key) const;
  // {symbol, color}
  Q_INVOKABLE QVariantMap trendArrow(const QList<qreal>& series) const;
  // {text, color}
  Q_INVOKABLE QVariantMap frictionBand(double score) const;
  // The icon font's character for a symbol name; "" when the table lacks it.
  Q_INVOKABLE QString symbolGlyph(const QString& symbol) const;
  // A ColourToken's colour at an opacity, for colours a model hands over as tokens.
  Q_INVOKABLE QColor tokenColour(int token, double opacity = 1.0) const;
  // AdaptiveGrid's column count (adaptive_grid.h).
  Q_INVOKABLE int adaptiveColumnCount(double width, double minimum, double spacing) const;

 Q_SIGNALS:
  void schemeChanged();
  void fontsChanged();

 private:
  HalvernDesign();
  [[nodiscard]] QColor fill(Surface surface) const;
  [[nodiscard]] QFont scaled(double factor, int weight) const;
  bool eventFilter(QObject* watched, QEvent* event) override;

  bool dark_ = false;
};

}  // namespace halvern_ui
