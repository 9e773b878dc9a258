// halvern/app/halvern_application.h
//
// Where the shell's documents are.
inline constexpr const char* kShellQmlFolder = "qrc:/qt/qml/Halvern/App/";

// The program's central object: it makes the engine bridge, the permission coordinator,
// the application state, the settings store and the update controller, keeps the tray's
// title with its throttle, opens the main window (Main.qml, a new one each time, so it
// starts on "Monitor") and runs the start-up sequence at each show:
//
//   1 the tray icon shown as the setting asks      6 the integration settings to the engine
//   2 a forced title refresh                       7 aboutToQuit stops the MCP server (once
//   3 the local MCP server started                   per process)
//   4 the notification settings                    8 a 1 s pause on the state's scheduler
//   5 the collection settings to the engine        9 the refresh loop started
//
// Step 9 runs also when the window closes in the pause. While the window shows, twelve
// observers push setting changes to the state; the title follows every new snapshot for
// the life of the process. Closing the window leaves the refresh loop running (at the
// inactive rate) while the tray icon shows, so its score stays live; with no icon shown,
// closing the window quits. The loop stops at termination.
//
//   HalvernApplication app;      // the real engine, the standard user defaults
//   app.openMainWindow();
//   return QApplication::exec();
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "halvern/app/menu_bar_title.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/appstate/permission_source.h"

class QQmlEngine;

namespace halvern_bridge {
class PermissionCoordinator;
}  // namespace halvern_bridge

namespace halvern_ui {
class MenuBarSummaryModel;
class CompactHUDPanel;
class SavePanel;
class SettingsStore;
class UpdaterController;
class UserDefaults;
}  // namespace halvern_ui

namespace halvern_app {

class ColorSchemeController;
class TrayController;

// What the application runs on; empty members take the real ones.
struct HalvernApplicationServices {
  std::unique_ptr<halvern_bridge::EngineBridge> bridge;
  std::unique_ptr<halvern_ui::PermissionSource> permissions;
  // Default: UserDefaults::standard().
  halvern_ui::UserDefaults* defaults = nullptr;
  // The state's clock and scheduler (the start-up pause uses the same scheduler).
  halvern_ui::AppStateEnvironment stateEnvironment;
  // No tray icon at all (tests of the window alone).
  bool withoutTray = false;
  // No settings portal (tests without a session bus).
  bool withoutColorSchemePortal = false;
};

class HalvernApplication : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString menuBarDisplayTitle READ menuBarDisplayTitle NOTIFY menuBarDisplayTitleChanged)
  Q_PROPERTY(bool menuBarExtraInserted READ menuBarExtraInserted NOTIFY menuBarExtraInsertedChanged)
  Q_PROPERTY(bool updatesConfigured READ updatesConfigured CONSTANT)
  Q_PROPERTY(bool hudCreated READ hudCreated NOTIFY hudChanged)
  Q_PROPERTY(bool hudVisible READ hudVisible NOTIFY hudChanged)
  Q_PROPERTY(QObject* state READ stateObject CONSTANT)
  // The settings store, for the views that read it (the Monitor tab's card placement).
  Q_PROPERTY(QObject* settings READ settingsObject CONSTANT)
  // The update controller (UpdaterController), for the Settings tab.
  Q_PROPERTY(QObject* updater READ updaterObject CONSTANT)
  // The tray popup's summary (MenuBarSummaryModel).
  Q_PROPERTY(QObject* menuBarSummary READ menuBarSummaryObject CONSTANT)

 public:
  explicit HalvernApplication(HalvernApplicationServices services = {}, QObject* parent = nullptr);
  ~HalvernApplication() override;

  [[nodiscard]] halvern_ui::AppState& state() { return *state_; }
  [[nodiscard]] halvern_ui::SettingsStore& settings() { return *settings_; }
  [[nodiscard]] halvern_ui::UpdaterController& updater() { return *updater_; }
  [[nodiscard]] QQmlEngine& qmlEngine() { return *engine_; }
  [[nodiscard]] QQuickWindow* mainWindow() const { return window_; }
  [[nodiscard]] TrayController* tray() const { return tray_.get(); }
  [[nodiscard]] halvern_ui::CompactHUDPanel* hudPanel() const { return hudPanel_.get(); }

  [[nodiscard]] QString menuBarDisplayTitle() const { return QString::fromStdString(title_.displayTitle); }
  [[nodiscard]] Date lastMenuBarTitleUpdate() const { return title_.lastUpdate; }
  [[nodiscard]] bool menuBarExtraInserted() const { return menuBarExtraInserted_; }
  [[nodiscard]] bool updatesConfigured() const;
  [[nodiscard]] bool hudCreated() const { return hudPanel_ != nullptr; }
  [[nodiscard]] bool hudVisible() const;
  [[nodiscard]] QObject* stateObject() const;
  [[nodiscard]] QObject* settingsObject() const;
  [[nodiscard]] QObject* menuBarSummaryObject() const;
  [[nodiscard]] QObject* updaterObject() const;

  // Recomputes the tray's title (see menu_bar_title.h); unforced, nothing while the
  // icon is not inserted.
  void refreshMenuBarTitle(bool force);
  // Shows the icon as asked; inserted is whether it shows (false without a tray host).
  void setMenuBarExtraInserted(bool inserted);

  // The main window: a new one when none is open (running the start-up sequence), else
  // the open one raised.
  Q_INVOKABLE void openMainWindow();
  Q_INVOKABLE void toggleCompactHud();
  Q_INVOKABLE void checkForUpdates();
  Q_INVOKABLE void quit();
  Q_INVOKABLE void closeMenuBarPopup();
  // The tray's "Open Settings": the popup closed, the main window shown (made anew when
  // closed) on its Settings tab and asked to be active (a Wayland compositor may still
  // withhold the focus).
  Q_INVOKABLE void openSettings();

  // The start-up sequence's steps that hand the settings to the state and the engine.
  void startLocalMcpServerStep();
  void applyNotificationSettingsStep();
  void applyRuntimeCollectionSettingsStep();
  void applyIntegrationSettingsStep();
  void applyLocalMcpClientRegistrationStep();
  void stopLocalMcpServerStep();

 Q_SIGNALS:
  void menuBarDisplayTitleChanged();
  void menuBarExtraInsertedChanged();
  void hudChanged();
  // The main window was made and shown (after start-up steps 1 to 7).
  void mainWindowShown();
  void mainWindowClosed();
  // A start-up step or an observer's action ran: "showMenuBarExtra", "refreshMenuBarTitle",
  // "startLocalMcpServer", "applyNotificationSettings", "applyRuntimeCollectionSettings",
  // "applyIntegrationSettings", "registerTermination", "pause", "start",
  // "applyLocalMcpClientRegistrationSettings", "stopLocalMcpServer".
  void stepRan(const QString& step);
  // quit() was asked for (the menu, Ctrl+Q, the tray, a closed window without a tray).
  void quitRequested();

 private:
  void runStartupSequence();
  void connectWindowObservers();
  void disconnectWindowObservers();
  void handleWindowClosed();
  void handleAboutToQuit();
  [[nodiscard]] Date now() const;

  HalvernApplicationServices services_;
  std::unique_ptr<halvern_bridge::PermissionCoordinator> coordinator_;
  std::unique_ptr<halvern_ui::AppState> state_;
  std::unique_ptr<halvern_ui::SettingsStore> settings_;
  std::unique_ptr<halvern_ui::UpdaterController> updater_;
  std::unique_ptr<halvern_ui::MenuBarSummaryModel> summary_;
  std::unique_ptr<halvern_ui::SavePanel> savePanel_;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<ColorSchemeController> colorScheme_;
  std::unique_ptr<TrayController> tray_;
  std::unique_ptr<halvern_ui::CompactHUDPanel> hudPanel_;
  QPointer<QQuickWindow> window_;
  bool menuBarExtraInserted_ = false;
  MenuBarTitle title_;
  bool terminationHandlerRegistered_ = false;
  bool terminated_ = false;
  std::vector<QMetaObject::Connection> windowObservers_;
};

}  // namespace halvern_app
