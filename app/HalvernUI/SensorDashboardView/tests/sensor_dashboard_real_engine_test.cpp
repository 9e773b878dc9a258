// The hardware page over libhalvern_ffi.so in a home of its own: this machine's cores as
// /proc/stat lists them, and a section only for a family the engine found here.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>

#include "halvern/bindings/host_readings.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/page_hosts.h"
#include "halvern/ui/testing/view_harness.h"
#include "real_engine_rig.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

std::size_t procStatCpuLines() {
  std::ifstream stat("/proc/stat");
  static const std::regex cpuLine("^cpu[0-9]+ .*");
  std::size_t count = 0;
  for (std::string line; std::getline(stat, line);) count += std::regex_match(line, cpuLine) ? 1 : 0;
  return count;
}

std::size_t realCoreRows(QQuickItem* item) {
  return static_cast<std::size_t>(countNamed(item, QStringLiteral("core-"), Match::Prefix, Visibility::WithAncestors));
}

bool realSectionShown(QQuickWindow* window, const char* kind) {
  return isShown(findNamed(window->contentItem(), QStringLiteral("section-") + QString::fromLatin1(kind)));
}

TEST(SensorDashboardRealEngine, ShowsThisMachinesCoresAndOnlyTheFamiliesItHas) {
  RealEngineStateRig rig;
  // Per-core load needs two samples of /proc/stat.
  ASSERT_TRUE(waitFor([&] {
    const auto snapshot = rig.bridge.latestSnapshot();
    return snapshot && snapshot->sequence > 0 && !snapshot->host.per_core_cpu.empty();
  })) << "no per-core load from the engine";
  rig.state->refresh(true);
  ASSERT_FALSE(rig.state->snapshot().host.per_core_cpu.empty());
  SettingsStore settings(rig.defaults);

  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(pageHost("Halvern.SensorDashboardView", "SensorDashboardView"), {900, 720});
  ASSERT_NE(window, nullptr);
  QQuickItem* root = window->contentItem()->childItems().front();
  root->setProperty("prefs", QVariant::fromValue<QObject*>(&settings));
  root->setProperty("st", QVariant::fromValue<QObject*>(rig.state.get()));
  harness.settle(window);
  harness.settle(window);

  const auto host = rig.state->snapshot().host;
  QQuickItem* strip = findNamed(window->contentItem(), QStringLiteral("glanceStrip"));
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(isShown(strip));
  EXPECT_EQ(host.per_core_cpu.size(), procStatCpuLines());
  EXPECT_EQ(realCoreRows(window->contentItem()), procStatCpuLines());
  QQuickItem* cores = findNamed(window->contentItem(), QStringLiteral("section-cores"));
  ASSERT_NE(cores, nullptr);
  EXPECT_TRUE(cores->property("title").toString().startsWith(QString::fromUtf8("CPU cores \u00B7 ")));

  EXPECT_EQ(realSectionShown(window, "fans"), !host.fans.empty());
  EXPECT_EQ(realSectionShown(window, "temperatures"),
            !host.cpu_temperatures.empty() || host.gpu_temperature_celsius.has_value());
  EXPECT_EQ(realSectionShown(window, "power"), !host.power_readings.empty());
  EXPECT_EQ(realSectionShown(window, "storage"), !host.disks.empty());
  EXPECT_EQ(realSectionShown(window, "battery"), host.battery_health.has_value());
  EXPECT_EQ(realSectionShown(window, "bluetooth"), !host.bluetooth_devices.empty());
  EXPECT_EQ(realSectionShown(window, "thermalForecast"), rig.state->snapshot().thermal_forecast.has_value());
  // Linux bills no energy to processes: the Power card waits and the energy section stays away.
  EXPECT_FALSE(realSectionShown(window, "energyCost"));
  // A card and its caption read one value, and what nothing read is not shown as good:
  // without a thermal sensor no "Nominal" beside "No sensor", and without a SMART reading
  // no SMART device counted.
  QQuickItem* content = window->contentItem();
  if (!halvern_bindings::thermalStateRead(host)) {
    EXPECT_FALSE(showsText(content, QStringLiteral("Nominal")));
    EXPECT_TRUE(showsText(content, QStringLiteral("Not checked")));
  }
  const bool smartRead = std::ranges::any_of(host.disks, [](const auto& disk) {
    return disk.status != halvern_bindings::DiskHealthStatus::Unknown &&
           disk.status != halvern_bindings::DiskHealthStatus::NotSupported;
  });
  if (!smartRead) {
    EXPECT_FALSE(showsText(content, QString::number(host.disks.size()) + QStringLiteral(" SMART device(s)")));
  }
  harness.screenshot(window, "sensor-dashboard-this-machine");
}

}  // namespace
}  // namespace halvern_ui::testing
