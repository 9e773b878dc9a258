// The hardware page's view model over the state and the settings: one change per
// published snapshot and per changed energy setting, none for a refresh without news or
// a setting written with its current value, and the lists QML reads.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "halvern/ui/sensordashboard/sensor_dashboard_model.h"
#include "halvern/ui/settings/settings_store.h"
#include "test_support.h"

// Fixtures name only the fields they are about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace halvern_ui::sensors {
namespace {

using halvern_ui::testing::kNowMillis;
using halvern_ui::testing::snapshotOf;
using halvern_ui::testing::StateRig;

// One core makes the page show at all, and one entity drawing 12 W gives the energy section its
// figures. The sequence lets a test publish something newer than before.
halvern_bindings::SystemSnapshot drawingSnapshot(std::uint64_t sequence) {
  auto snapshot = snapshotOf(sequence, kNowMillis, 1);
  snapshot.host.per_core_cpu = {{.index = 0, .percent = 30, .kind = halvern_bindings::CoreKind::Unknown}};
  // Nanojoules per second are nanowatts, so 12e9 is 12 W. The entity has to be there already,
  // because front() on an empty list is undefined.
  snapshot.entities.front().metrics.energy_nj_per_s = 12e9;
  return snapshot;
}

// The member order matters: settings is built from the rig's defaults, and the model, declared
// last, is destroyed first, while both of its sources still live.
struct DashboardRig {
  DashboardRig() {
    model.setAppStateObject(rig.state.get());
    model.setSettingsObject(&settings);
  }
  QString energyTile(int i) const { return model.energyTiles().at(i).toMap().value("value").toString(); }

  StateRig<> rig;
  SettingsStore settings{*rig.defaults};
  SensorDashboardViewModel model;
};

TEST(SensorDashboardViewModel, OneChangePerPublishedSnapshotAndPerChangedSetting) {
  DashboardRig d;
  // The spy starts after the rig has attached both sources, so the rebuilds made by attaching are
  // not in the count.
  QSignalSpy changed(&d.model, &SensorDashboardViewModel::dashboardChanged);

  d.rig.engine->publish(drawingSnapshot(6));
  d.rig.state->refresh(false);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(d.model.hasAnySensor());
  // 12 W is 0.012 kWh in an hour, and at 0.15 per kWh that costs 0.0018.
  EXPECT_EQ(d.energyTile(1), "~$0.0018/hr");
  d.rig.state->refresh(false);
  EXPECT_EQ(changed.count(), 1) << "nothing newer was published";
  d.rig.engine->publish(drawingSnapshot(7));
  d.rig.state->refresh(false);
  EXPECT_EQ(changed.count(), 2);

  d.settings.setElectricityPricePerKwh(0.30);
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(d.energyTile(1), "~$0.0036/hr");
  d.settings.setElectricityPricePerKwh(0.30);
  d.settings.setGridCarbonIntensityGramsPerKwh(480);
  d.settings.setEnergyCurrencySymbol(QStringLiteral("$"));
  EXPECT_EQ(changed.count(), 3) << "each written with its current value";
  // 0.012 kWh times 125000 g is 1500 g an hour, enough for the label to change to kilograms: 1.50.
  d.settings.setGridCarbonIntensityGramsPerKwh(125000);
  EXPECT_EQ(d.energyTile(2), "~1.50 kgCO\u2082/hr");
  d.settings.setEnergyCurrencySymbol(QStringLiteral("\u20AC"));
  // Two more than the 3 before: one for the carbon intensity and one for the currency symbol.
  EXPECT_EQ(changed.count(), 5);
  EXPECT_EQ(d.energyTile(1), "~\u20AC0.0036/hr");
  d.settings.setRefreshIntervalSeconds(7);
  EXPECT_EQ(changed.count(), 5) << "a setting the page does not read";

  // Once let go, neither source reaches the model.
  d.model.setSettingsObject(nullptr);
  d.model.setAppStateObject(nullptr);
  // Letting go of a source rebuilds the page too, so the count is cleared after both calls and
  // before the writes that must go unheard.
  changed.clear();
  d.settings.setElectricityPricePerKwh(1);
  d.rig.state->setSnapshot(drawingSnapshot(9));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(d.model.hasAnySensor());
}

TEST(SensorDashboardViewModel, HandsTheValueToQmlAsListsAndMaps) {
  DashboardRig d;
  auto snapshot = drawingSnapshot(6);
  snapshot.thermal_forecast = halvern_bindings::ThermalForecast{.minutes_to_throttle = 3.0f,
                                                                 .state = halvern_bindings::ThermalState::Critical};
  // Two samples, the fewest that make the forecast show its graph. This trend is no temperature
  // reading, so no temperatures section appears among the kinds below.
  snapshot.host_trend.max_cpu_temperature = {70.0f, 72.5f};
  snapshot.host.fans = {{.id = 4, .name = "<b>fan</b>", .current_rpm = 2000, .min_rpm = 1000, .max_rpm = 5000}};
  snapshot.host.disks = {{.device_identifier = "sda", .model = "", .status = halvern_bindings::DiskHealthStatus::Failing,
                          .power_on_hours = 12}};
  snapshot.host.bluetooth_devices = {{.name = "Keys", .address = "a1", .battery_percent = 12}};
  d.rig.state->setSnapshot(snapshot);

  QStringList kinds;
  for (const auto& section : d.model.sections()) kinds << section.toMap().value("kind").toString();
  EXPECT_EQ(kinds, (QStringList{"thermalForecast", "energyCost", "cores", "fans", "storage", "bluetooth"}));
  ASSERT_EQ(d.model.glanceCards().size(), 6);
  const auto power = d.model.glanceCards()[2].toMap();
  EXPECT_EQ(power.value("value").toString(), "~12.0 W");
  EXPECT_EQ(power.value("tone").toInt(), static_cast<int>(toneColour(Tone::energy)));

  const auto forecast = d.model.forecast();
  EXPECT_EQ(forecast.value("headline").toString(), "Throttle likely in ~3 min");
  EXPECT_EQ(forecast.value("tone").toInt(), static_cast<int>(statusColour(Status::error)));
  EXPECT_TRUE(forecast.value("showsGraph").toBool());
  EXPECT_EQ(forecast.value("graphSamples").toList().size(), 2);
  EXPECT_EQ(d.model.formatCelsius(72.6), QString::fromUtf8("73 \u00B0C"));

  const auto fan = d.model.fans().front().toMap();
  EXPECT_EQ(fan.value("name").toString(), "<b>fan</b>");
  // The bar starts at the fan's minimum: 2000 - 1000 gives 1000, out of a total of 5000 - 1000 =
  // 4000.
  EXPECT_DOUBLE_EQ(fan.value("barValue").toDouble(), 1000);
  EXPECT_DOUBLE_EQ(fan.value("barTotal").toDouble(), 4000);
  const auto disk = d.model.disks().front().toMap();
  EXPECT_EQ(disk.value("name").toString(), "sda");
  EXPECT_EQ(disk.value("statusTone").toInt(), static_cast<int>(statusColour(Status::error)));
  EXPECT_EQ(disk.value("metrics").toList().front().toMap().value("value").toString(), "12h");
  // 12 percent lies under the limit of 20 at which a device stops counting as low.
  EXPECT_TRUE(d.model.bluetooth().front().toMap().value("low").toBool());
  EXPECT_EQ(d.model.cores().front().toMap().value("letter").toString(), QString::fromUtf8("\u2014"));

  // The forecast's keys stay when it goes, so a binding never reads a missing one.
  snapshot.thermal_forecast.reset();
  // Goes from a forecast to none on the same model, which shows that the old headline is cleared
  // and not left over.
  d.rig.state->setSnapshot(snapshot);
  EXPECT_EQ(d.model.forecast().value("headline").toString(), "");
  EXPECT_TRUE(d.model.forecast().contains("tone"));
  EXPECT_FALSE(d.model.forecast().value("showsGraph").toBool());
}

TEST(SensorDashboardViewModel, WithoutSettingsTheEnergyFiguresUseTheDefaults) {
  StateRig<> rig;
  // The snapshot is in the state before the model exists, so the figures below come from the
  // rebuild that attaching does and not from a signal.
  rig.state->setSnapshot(drawingSnapshot(6));
  SensorDashboardViewModel model;
  model.setAppStateObject(rig.state.get());
  // The model file holds its own copies of these defaults. Checking a fresh store against the same
  // numbers makes the test fail when the two drift apart.
  const SettingsStore fresh(*rig.defaults);
  ASSERT_DOUBLE_EQ(fresh.electricityPricePerKwh(), 0.15);
  ASSERT_DOUBLE_EQ(fresh.gridCarbonIntensityGramsPerKwh(), 480);
  ASSERT_EQ(fresh.energyCurrencySymbol(), "$");
  EXPECT_EQ(model.energyTiles()[1].toMap().value("value").toString(), "~$0.0018/hr");
  // 0.012 kWh times 480 g is 5.76 g, shown with one decimal as 5.8.
  EXPECT_EQ(model.energyTiles()[2].toMap().value("value").toString(), QString::fromUtf8("~5.8 gCO\u2082/hr"));
}

}  // namespace
}  // namespace halvern_ui::sensors

#pragma GCC diagnostic pop
