/*
 * Draws the tray icon from the menu bar title and runs the tray's menu and summary popup. A title
 * passes through setTitle, which paints it at several sizes and derives the tooltip from the same
 * text. Clicks on the icon toggle one popup window, built from QML at the first opening and from
 * then on only hidden and shown. Its place comes from a free function that works on plain
 * rectangles, so it needs no screen or tray.
 */
#include "halvern/app/tray_icon.h"

#include <QCursor>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include "halvern/app/halvern_application.h"
#include "halvern/app/menu_bar_title.h"
#include "halvern/ui/design/halvern_design.h"

namespace halvern_app {

QImage trayIconImage(const QString& title, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const auto number = titleNumber(title.toStdString());
  // A title without a number, such as a placeholder, gets the bolt instead of a band colour.
  if (!number) {
    // "bolt.fill" in the friction tone.
    QFont font(halvern_ui::HalvernDesign::symbolFamily());
    font.setPixelSize(size);
    painter.setFont(font);
    painter.setPen(halvern_ui::HalvernDesign::colourIn(halvern_ui::ColourToken::orange, false));
    const auto glyph = halvern_ui::symbolGlyph("bolt.fill");
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString(QChar(glyph ? glyph->codePoint : u'?')));
    return image;
  }
  const auto band = halvern_ui::frictionBand(*number);
  QPainterPath capsule;
  // Inset by half a pixel so the antialiased edge stays inside the image: at size 22 the box runs
  // from 0.5 to 21.5.
  capsule.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size * 0.28, size * 0.28);
  painter.fillPath(capsule, halvern_ui::HalvernDesign::colourIn(band.colour, false));
  // As large as fits: three digits still read at 22 pixels.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  double pixels = size * 0.72;
  font.setPixelSize(static_cast<int>(pixels));
  // At size 22 the font starts at 15 pixels (15.84 cut down) and shrinks until the title fits 19.8
  // pixels. The floor ends the loop for a title that never fits, which is then drawn at 5 pixels.
  while (pixels > 6 && QFontMetricsF(font).horizontalAdvance(title) > size * 0.9) {
    pixels -= 1;
    font.setPixelSize(static_cast<int>(pixels));
  }
  painter.setFont(font);
  // Dark digits on the light bands (yellow), white on the others.
  painter.setPen(band.colour == halvern_ui::ColourToken::yellow ? QColor(0x1D, 0x1D, 0x1F) : QColor(Qt::white));
  painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, title);
  return image;
}

QString trayToolTip(const QString& title) {
  if (title == QLatin1String(kDefaultMenuBarTitle.data(), static_cast<qsizetype>(kDefaultMenuBarTitle.size()))) {
    return title;
  }
  return QStringLiteral("Halvern \u00B7 friction ") + title;
}

// Centres the popup under the icon, then pushes it into the available area. With a 300 wide popup,
// an icon at x 1000 that is 22 wide and an area ending at x 1023, left starts at 860 and is moved
// to 724.
QRect popupGeometry(QSize size, const QRect& iconGeometry, QPoint cursor, const QRect& available) {
  QRect rect(QPoint(0, 0), size);
  if (iconGeometry.isValid() && !iconGeometry.isEmpty()) {
    rect.moveTopLeft(QPoint(iconGeometry.center().x() - size.width() / 2, iconGeometry.bottom() + 4));
    // A panel at the bottom: open above the icon.
    if (rect.bottom() > available.bottom()) rect.moveBottom(iconGeometry.top() - 4);
  } else {
    // Without a usable icon rectangle the pointer stands in for the icon.
    rect.moveTopLeft(cursor + QPoint(-size.width() / 2, 8));
  }
  if (available.isValid()) {
    if (rect.right() > available.right()) rect.moveRight(available.right());
    // Left is settled after right, and top after bottom, so a popup larger than the area keeps its
    // top left corner in view.
    if (rect.left() < available.left()) rect.moveLeft(available.left());
    if (rect.bottom() > available.bottom()) rect.moveBottom(available.bottom());
    if (rect.top() < available.top()) rect.moveTop(available.top());
  }
  return rect;
}

TrayController::TrayController(HalvernApplication& app, QQmlEngine& engine, QObject* parent)
    : QObject(parent), app_(app), engine_(engine), icon_(std::make_unique<QSystemTrayIcon>()),
      menu_(std::make_unique<QMenu>()) {
  menu_->addAction(QStringLiteral("Open Halvern"), &app_, &HalvernApplication::openMainWindow);
  menu_->addAction(QStringLiteral("Toggle Compact HUD"), &app_, &HalvernApplication::toggleCompactHud);
  menu_->addSeparator();
  menu_->addAction(QStringLiteral("Quit"), &app_, &HalvernApplication::quit);
  // The tray icon does not take ownership of the menu, so menu_ keeps it alive.
  icon_->setContextMenu(menu_.get());
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
      if (popup_ && popup_->isVisible()) {
        closePopup();
      } else {
        openPopup();
      }
    }
  });
  setTitle(QString::fromUtf8(kDefaultMenuBarTitle.data(), static_cast<qsizetype>(kDefaultMenuBarTitle.size())));
}

TrayController::~TrayController() {
  // The popup was created without a parent, so it is deleted here.
  delete popup_;
  icon_->hide();
}

bool TrayController::setInserted(bool inserted) {
  if (inserted && QSystemTrayIcon::isSystemTrayAvailable()) {
    icon_->show();
  } else {
    icon_->hide();
    closePopup();
  }
  // The icon's real state, which is false when no system tray is available even if inserted is
  // true.
  return icon_->isVisible();
}

bool TrayController::isVisible() const { return icon_->isVisible(); }

void TrayController::setTitle(const QString& title) {
  // The redraw count lets the first call through even when its title equals the initial title_, so
  // the icon is never left unset.
  if (title == title_ && redraws_ > 0) return;
  title_ = title;
  ++redraws_;
  QIcon icon;
  for (const int size : {22, 32, 44, 64}) icon.addPixmap(QPixmap::fromImage(trayIconImage(title, size)));
  icon_->setIcon(icon);
  icon_->setToolTip(trayToolTip(title));
}

void TrayController::openPopup() {
  if (!popup_) {
    QQmlComponent component(&engine_, QUrl(QString::fromLatin1(kShellQmlFolder) + QStringLiteral("MenuBarSummaryPopup.qml")));
    QObject* created = !component.isReady() ? nullptr : component.createWithInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&app_)}});
    popup_ = qobject_cast<QQuickWindow*>(created);
    if (!popup_) {
      // A root object that is not a window is discarded. popup_ stays null, so the next opening
      // tries again.
      delete created;
      return;
    }
    connect(popup_, &QQuickWindow::activeChanged, this, [this] {
      // Focus lost: the popup goes, as a menu would.
      if (popup_ && popup_->isVisible() && !popup_->isActive() && popup_->property("hadFocus").toBool()) closePopup();
      // Remembered only once the window has been active, so an inactive change before that does
      // not close it.
      if (popup_ && popup_->isActive()) popup_->setProperty("hadFocus", true);
    });
  }
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
  popup_->setGeometry(popupGeometry(popup_->size(), icon_->geometry(), QCursor::pos(), available));
  // Cleared before showing, because the previous opening left it true.
  popup_->setProperty("hadFocus", false);
  popup_->show();
  popup_->raise();
  popup_->requestActivate();
}

void TrayController::closePopup() {
  if (popup_) popup_->hide();
}

}  // namespace halvern_app
