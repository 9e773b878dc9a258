// halvern/ui/compacthud/compact_hud_panel.h
//
// The compact HUD: a small frameless window that floats above other windows and never
// takes the focus, with the machine friction, the CPU load, the top five entities and the
// AI agents of the application state's snapshot. CompactHudModel is its content's view
// model; CompactHUDPanel makes the window on the first show and keeps it for the run.
// Main thread only; the HUD only reads the state.
//
//   CompactHUDPanel hud(state, engine);
//   hud.toggle();             // shown at the primary screen's top right, 20 px in
//   hud.toggle();             // hidden; the next show keeps the place the user left it
//
// Under Wayland the compositor places the window and may not keep it above the others.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QQuickView;
class QScreen;

namespace halvern_ui {

class AppState;

class CompactHudModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appState READ stateObject WRITE setStateObject NOTIFY stateChanged)
  Q_PROPERTY(double friction READ friction NOTIFY contentChanged)
  Q_PROPERTY(QString frictionText READ frictionText NOTIFY contentChanged)
  Q_PROPERTY(int frictionTone READ frictionTone NOTIFY contentChanged)
  Q_PROPERTY(QString cpuText READ cpuText NOTIFY contentChanged)
  // [{name, fillWidth, tone, scoreText, showsDot}]; tone is a ColourToken.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY contentChanged)
  // Empty while there is no AI agent.
  Q_PROPERTY(QString footerText READ footerText NOTIFY contentChanged)

 public:
  explicit CompactHudModel(QObject* parent = nullptr);

  [[nodiscard]] QObject* stateObject() const;
  void setStateObject(QObject* state);
  [[nodiscard]] double friction() const { return friction_; }
  [[nodiscard]] QString frictionText() const { return frictionText_; }
  [[nodiscard]] int frictionTone() const { return frictionTone_; }
  [[nodiscard]] QString cpuText() const { return cpuText_; }
  [[nodiscard]] QVariantList rows() const { return rows_; }
  [[nodiscard]] QString footerText() const { return footerText_; }

 Q_SIGNALS:
  void stateChanged();
  void contentChanged();

 private:
  void rebuild();

  QPointer<AppState> state_;
  QMetaObject::Connection snapshotConnection_;
  double friction_ = 0;
  QString frictionText_;
  int frictionTone_ = 0;
  QString cpuText_;
  QVariantList rows_;
  QString footerText_;
};

class CompactHUDPanel : public QObject {
  Q_OBJECT

 public:
  static constexpr int kWidth = 220;
  static constexpr int kInset = 20;

  // The screen the first show places the window on; tests hand one in (or none).
  using ScreenProvider = std::function<QScreen*()>;

  // Makes no window yet. engine must outlive the panel.
  CompactHUDPanel(AppState& state, QQmlEngine& engine, QObject* parent = nullptr);
  ~CompactHUDPanel() override;

  void setScreenProvider(ScreenProvider provider) { screen_ = std::move(provider); }

  // Hides a visible window, else shows.
  void toggle();
  // Makes the window on the first call, then shows it without asking for activation.
  void show();
  [[nodiscard]] bool isVisible() const;
  [[nodiscard]] QQuickView* window() const { return window_; }

 Q_SIGNALS:
  void visibilityChanged();

 private:
  bool create();

  AppState& state_;
  QQmlEngine& engine_;
  ScreenProvider screen_;
  QQuickView* window_ = nullptr;  // made on the first show, kept for the run
};

}  // namespace halvern_ui
