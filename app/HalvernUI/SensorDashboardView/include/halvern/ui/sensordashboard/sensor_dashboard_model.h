// halvern/ui/sensordashboard/sensor_dashboard_model.h
//
// The hardware page's view model over the application state and the settings store: it
// builds the page's value once per published snapshot and once per change of the
// electricity price, the carbon intensity or the currency symbol, and hands it to QML as
// plain lists and maps. Without a settings store the energy figures use the settings'
// defaults. Main thread only.
//
//   SensorDashboardViewModel model;            // or SensorDashboardViewModel { … } in QML
//   model.setAppStateObject(&state);
//   model.setSettingsObject(&settings);
//   model.dashboard().glance[0].value;         // "Nominal"
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "halvern/ui/design/refresh_gate.h"
#include "halvern/ui/sensordashboard/sensor_dashboard.h"

namespace halvern_ui {
class AppState;
class SettingsStore;
}  // namespace halvern_ui

namespace halvern_ui::sensors {

class SensorDashboardViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  // Set while its view is off screen: new snapshots then wait until it shows again.
  Q_PROPERTY(bool resting READ resting WRITE setResting NOTIFY restingChanged)
  Q_PROPERTY(QObject* settings READ settingsObject WRITE setSettingsObject NOTIFY settingsChanged)
  // The strip and the sections, or else the placeholder.
  Q_PROPERTY(bool hasAnySensor READ hasAnySensor NOTIFY dashboardChanged)
  // [{title, value, detail, symbol, tone}]; every tone is a ColourToken.
  Q_PROPERTY(QVariantList glanceCards READ glanceCards NOTIFY dashboardChanged)
  // [{kind, title}] in page order; kind is "thermalForecast", "energyCost", "cores", "fans",
  // "temperatures", "power", "storage", "battery" or "bluetooth".
  Q_PROPERTY(QVariantList sections READ sections NOTIFY dashboardChanged)
  // {headline, tone, hasContributor, contributorLine, showsGraph, graphSubtitle, graphSamples}
  Q_PROPERTY(QVariantMap forecast READ forecast NOTIFY dashboardChanged)
  // Tiles are [{title, value, tone}].
  Q_PROPERTY(QVariantList energyTiles READ energyTiles NOTIFY dashboardChanged)
  Q_PROPERTY(QString energyNote READ energyNote NOTIFY dashboardChanged)
  // [{index, letter, tone, label, barValue, loadText}]
  Q_PROPERTY(QVariantList cores READ cores NOTIFY dashboardChanged)
  // [{id, name, speedText, barValue, barTotal, rangeText}]
  Q_PROPERTY(QVariantList fans READ fans NOTIFY dashboardChanged)
  Q_PROPERTY(QVariantList temperatures READ temperatures NOTIFY dashboardChanged)
  Q_PROPERTY(QVariantList powerTiles READ powerTiles NOTIFY dashboardChanged)
  // [{id, name, statusText, statusTone, metrics: [{label, value}]}]
  Q_PROPERTY(QVariantList disks READ disks NOTIFY dashboardChanged)
  Q_PROPERTY(QVariantList batteryTiles READ batteryTiles NOTIFY dashboardChanged)
  // [{address, name, batteryText, hasBattery, low}]
  Q_PROPERTY(QVariantList bluetooth READ bluetooth NOTIFY dashboardChanged)

 public:
  explicit SensorDashboardViewModel(QObject* parent = nullptr);

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);
  [[nodiscard]] QObject* settingsObject() const;
  void setSettingsObject(QObject* settings);

  // The value the lists are made from, as of the last change.
  [[nodiscard]] const SensorDashboard& dashboard() const { return dashboard_; }

  [[nodiscard]] bool hasAnySensor() const { return dashboard_.hasAnySensor; }
  [[nodiscard]] QVariantList glanceCards() const { return glanceCards_; }
  [[nodiscard]] QVariantList sections() const { return sections_; }
  [[nodiscard]] QVariantMap forecast() const { return forecast_; }
  [[nodiscard]] QVariantList energyTiles() const { return energyTiles_; }
  [[nodiscard]] QString energyNote() const { return energyNote_; }
  [[nodiscard]] QVariantList cores() const { return cores_; }
  [[nodiscard]] QVariantList fans() const { return fans_; }
  [[nodiscard]] QVariantList temperatures() const { return temperatures_; }
  [[nodiscard]] QVariantList powerTiles() const { return powerTiles_; }
  [[nodiscard]] QVariantList disks() const { return disks_; }
  [[nodiscard]] QVariantList batteryTiles() const { return batteryTiles_; }
  [[nodiscard]] QVariantList bluetooth() const { return bluetooth_; }

  // A graph sample as "72 °C", in the C locale.
  Q_INVOKABLE QString formatCelsius(double value) const;

  [[nodiscard]] bool resting() const { return gate_.resting(); }
  void setResting(bool resting);

 Q_SIGNALS:
  void appStateChanged();
  void restingChanged();
  void settingsChanged();
  void dashboardChanged();

 private:
  void rebuild();

  QPointer<AppState> state_;
  QPointer<SettingsStore> settings_;
  SensorDashboard dashboard_;
  QVariantList glanceCards_;
  QVariantList sections_;
  QVariantMap forecast_;
  QVariantList energyTiles_;
  QString energyNote_;
  QVariantList cores_;
  QVariantList fans_;
  QVariantList temperatures_;
  QVariantList powerTiles_;
  QVariantList disks_;
  QVariantList batteryTiles_;
  QVariantList bluetooth_;
  RefreshGate gate_;
};

}  // namespace halvern_ui::sensors
