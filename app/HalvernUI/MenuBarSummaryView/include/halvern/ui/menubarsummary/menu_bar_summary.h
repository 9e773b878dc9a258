// halvern/ui/menubarsummary/menu_bar_summary.h
//
// The tray summary's texts and the model its view reads: the host's CPU, memory and
// network cards (samples, value, tone), the Host CPU, Frontmost, Power, Thermal and GPU
// rows, the AI agents row and the top friction block, recomputed from the application
// state's snapshot whenever it publishes one (changed fires only when a text, a colour or
// a card differs); and the popup's four actions. Numbers are
// written in the C locale. Names and reasons from the engine are plain text to the view.
//
//   MenuBarSummaryModel summary(state);          // the standard user defaults
//   summary.cpuText();                           // "12.5%"
//   summary.exportSnapshot();                    // closes the popup first (dismissRequested)
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <string>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui {

class AppState;
class UserDefaults;

// "AC Power", "Battery", "Battery 80%", each with " · Low Power" in low-power mode.
[[nodiscard]] std::string menuBarPowerSummary(const halvern_bindings::HostSnapshot& host);
// Red from 70, orange from 30, else green.
[[nodiscard]] ColourToken menuBarCpuColour(double cpuPercent);

struct MenuBarThermalLook {
  std::string symbol;
  ColourToken colour;
  std::string word;
};
[[nodiscard]] MenuBarThermalLook menuBarThermalLook(halvern_bindings::ThermalState state);

// "<gpu %.1f%%> · <memory>" while the GPU shows any use, else "idle".
[[nodiscard]] std::string menuBarGpuText(const halvern_bindings::HostSnapshot& host);
// "n (m active)" or "n idle" over the AI-agent entities (m carry the badge "running");
// none without one.
[[nodiscard]] std::optional<std::string> menuBarAgentsText(const std::vector<halvern_bindings::EntitySnapshot>& entities);

struct MenuBarTopFriction {
  std::string name;
  std::string reason;  // the first reason, or "No dominant reason"
};
// The first entity's; none without entities.
[[nodiscard]] std::optional<MenuBarTopFriction> menuBarTopFriction(
    const std::vector<halvern_bindings::EntitySnapshot>& entities);

class MenuBarSummaryModel : public QObject {
  Q_OBJECT
  // [{title, samples, value, tone}] for CPU, Memory and Network; tone is a ColourToken name
  // of HalvernDesign ("cpu", "memory", "network").
  Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
  Q_PROPERTY(QString cpuText READ cpuText NOTIFY changed)
  Q_PROPERTY(int cpuColour READ cpuColour NOTIFY changed)
  Q_PROPERTY(QString frontmostText READ frontmostText NOTIFY changed)
  Q_PROPERTY(QString powerText READ powerText NOTIFY changed)
  Q_PROPERTY(QString thermalSymbol READ thermalSymbol NOTIFY changed)
  Q_PROPERTY(int thermalColour READ thermalColour NOTIFY changed)
  Q_PROPERTY(QString thermalWord READ thermalWord NOTIFY changed)
  Q_PROPERTY(QString gpuText READ gpuText NOTIFY changed)
  Q_PROPERTY(bool agentsShown READ agentsShown NOTIFY changed)
  Q_PROPERTY(QString agentsText READ agentsText NOTIFY changed)
  Q_PROPERTY(bool topFrictionShown READ topFrictionShown NOTIFY changed)
  Q_PROPERTY(QString topFrictionName READ topFrictionName NOTIFY changed)
  Q_PROPERTY(QString topFrictionReason READ topFrictionReason NOTIFY changed)

 public:
  // defaults: where the export tier is read at each click (null: the standard defaults).
  explicit MenuBarSummaryModel(AppState& state, UserDefaults* defaults = nullptr, QObject* parent = nullptr);

  [[nodiscard]] QVariantList cards() const { return cards_; }
  [[nodiscard]] QString cpuText() const { return cpuText_; }
  [[nodiscard]] int cpuColour() const { return cpuColour_; }
  [[nodiscard]] QString frontmostText() const { return frontmostText_; }
  [[nodiscard]] QString powerText() const { return powerText_; }
  [[nodiscard]] QString thermalSymbol() const { return thermalSymbol_; }
  [[nodiscard]] int thermalColour() const { return thermalColour_; }
  [[nodiscard]] QString thermalWord() const { return thermalWord_; }
  [[nodiscard]] QString gpuText() const { return gpuText_; }
  [[nodiscard]] bool agentsShown() const { return agentsShown_; }
  [[nodiscard]] QString agentsText() const { return agentsText_; }
  [[nodiscard]] bool topFrictionShown() const { return topFrictionShown_; }
  [[nodiscard]] QString topFrictionName() const { return topFrictionName_; }
  [[nodiscard]] QString topFrictionReason() const { return topFrictionReason_; }

  // The state's refresh, unforced: nothing changes when the engine has nothing newer.
  Q_INVOKABLE void refreshNow();
  // Each closes the popup first (a dialog would go with it on the focus change), then
  // opens the export's save panel.
  Q_INVOKABLE void exportSnapshot();
  Q_INVOKABLE void exportProcessesCsv();
  // Asks the shell for the main window on its Settings tab (openSettingsRequested).
  Q_INVOKABLE void openSettings();

 Q_SIGNALS:
  void changed();
  void dismissRequested();
  void openSettingsRequested();

 private:
  void recompute();

  AppState& state_;
  UserDefaults* defaults_;
  QVariantList cards_;
  QString cpuText_;
  int cpuColour_ = 0;
  QString frontmostText_;
  QString powerText_;
  QString thermalSymbol_;
  int thermalColour_ = 0;
  QString thermalWord_;
  QString gpuText_;
  bool agentsShown_ = false;
  QString agentsText_;
  bool topFrictionShown_ = false;
  QString topFrictionName_;
  QString topFrictionReason_;
};

}  // namespace halvern_ui
