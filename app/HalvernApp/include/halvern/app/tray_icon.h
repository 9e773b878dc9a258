// halvern/app/tray_icon.h
//
// The menu-bar extra on Linux: a QSystemTrayIcon (StatusNotifierItem, else XEmbed). Trays
// show no text, so the title is drawn into the icon: a score's digits on its friction
// band's colour, the bolt symbol for "Halvern". The tooltip reads "Halvern · friction 42".
// Activation opens the summary popup near the icon (or the cursor), kept on screen.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QString>

#include <memory>

class QMenu;
class QQmlEngine;
class QSystemTrayIcon;

namespace halvern_app {

// The icon of a title, size × size pixels.
[[nodiscard]] QImage trayIconImage(const QString& title, int size);
// "Halvern" for the default title, else "Halvern · friction <title>".
[[nodiscard]] QString trayToolTip(const QString& title);
// Where a popup of size goes: below (or above) the icon's rectangle, else at the cursor,
// inside the screen's available area.
[[nodiscard]] QRect popupGeometry(QSize size, const QRect& iconGeometry, QPoint cursor, const QRect& available);

class HalvernApplication;

class TrayController : public QObject {
  Q_OBJECT

 public:
  TrayController(HalvernApplication& app, QQmlEngine& engine, QObject* parent = nullptr);
  ~TrayController() override;

  // Shows or hides the icon; whether it shows now (false without a tray host).
  bool setInserted(bool inserted);
  [[nodiscard]] bool isVisible() const;
  // Redraws the icon and the tooltip when the title changed.
  void setTitle(const QString& title);
  [[nodiscard]] int redrawCount() const { return redraws_; }

  void openPopup();
  void closePopup();
  [[nodiscard]] QQuickWindow* popup() const { return popup_; }
  // The icon's context menu (tests trigger its entries).
  [[nodiscard]] QMenu* menu() const { return menu_.get(); }

 private:
  HalvernApplication& app_;
  QQmlEngine& engine_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;
  QPointer<QQuickWindow> popup_;
  QString title_;
  int redraws_ = 0;
};

}  // namespace halvern_app
