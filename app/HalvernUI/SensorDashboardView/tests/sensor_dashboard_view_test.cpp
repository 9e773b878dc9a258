// The hardware page offscreen over the state and the settings: the placeholder, per-core
// load alone, and every section at the normal and the smallest width, with engine names
// read literally and the page's scrolling keys. Light and dark screenshots of each.
#include <gtest/gtest.h>

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/page_hosts.h"
#include "halvern/ui/testing/view_harness.h"
#include "test_support.h"
#include "view_items.h"

// Fixtures name only the fields they are about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace halvern_ui::testing {
namespace {

using halvern_bindings::SystemSnapshot;

// Counts by name prefix, so any item named "section-..." enters the totals the tests compare
// exactly (0, 1, 9 and 8). A section under a hidden ancestor is not counted.
int sensorSectionsShown(QQuickItem* item) {
  return countNamed(item, QStringLiteral("section-"), Match::Prefix, Visibility::WithAncestors);
}

// Member order matters: members are destroyed in reverse, so the harness goes before the settings
// and the state, to which the page holds plain pointers. settings also reads rig.defaults while it
// is being built, so rig has to come first.
struct SensorPage {
  StateRig<> rig;
  SettingsStore settings{*rig.defaults};
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* view = nullptr;

  // The snapshot goes into the state before the page receives that state, so the first layout
  // already sees the data. A constructor cannot stop a test with ASSERT, so a failed load leaves
  // window null, and each test has to check it before calling the helpers, which dereference it.
  explicit SensorPage(const SystemSnapshot& snapshot, QSize size = {900, 720}) {
    rig.state->setSnapshot(snapshot);
    window = harness.loadItem(pageHost("Halvern.SensorDashboardView", "SensorDashboardView", {.focus = true}), size);
    if (window == nullptr) return;
    QQuickItem* root = window->contentItem()->childItems().front();
    root->setProperty("prefs", QVariant::fromValue<QObject*>(&settings));
    root->setProperty("st", QVariant::fromValue<QObject*>(rig.state.get()));
    view = root->property("view").value<QQuickItem*>();
    harness.settle(window);
    harness.settle(window);  // the grids' columns follow the width, then the layout
  }
  bool shows(const char* text) { return showsText(window->contentItem(), QString::fromUtf8(text)); }
  QQuickItem* named(const QString& name) { return findNamed(window->contentItem(), name); }
  bool visible(const QString& name) {
    QQuickItem* item = named(name);
    return isShown(item);
  }
  // The value item is searched for inside its own card because "glanceValue" is a name shared
  // between cards. A card or value that is not found returns "<missing>", so the comparison fails
  // with readable text and no null is dereferenced.
  QString glanceValue(const char* title) {
    QQuickItem* card = named(QStringLiteral("glance-") + QString::fromLatin1(title));
    QQuickItem* value = card ? findNamed(card, QStringLiteral("glanceValue")) : nullptr;
    return value ? value->property("text").toString() : QStringLiteral("<missing>");
  }
  // Settles twice for the same reason as the constructor: the new width changes the grids' columns
  // first, and the layout follows.
  void resize(QSize size) {
    ViewHarness::resize(window, size);
    harness.settle(window);
    harness.settle(window);
  }
};

// everySensorSnapshot writes to entities.front(), so the snapshot built here must hold at least
// one entity.
SystemSnapshot sensorViewSnapshot() { return snapshotOf(11, kNowMillis, 1); }

// Fills the data behind all nine sections, with many values set on an edge: out of range, just
// under a rounding step, empty, or containing markup. The expected texts in the full-page test
// derive from these numbers, so change both together.
SystemSnapshot everySensorSnapshot() {
  using namespace halvern_bindings;
  auto s = sensorViewSnapshot();
  s.host.thermal_state = ThermalState::Fair;
  s.host.on_battery = true;
  s.host.battery_charge_percent = 64;
  s.thermal_forecast = ThermalForecast{.minutes_to_throttle = 12.4f,
                                       .trend_celsius_per_min = 0.8f,
                                       .state = ThermalState::Serious,
                                       .top_contributor_label = "<b>cc1plus</b>"};
  // (i * 7) % 11 runs through 0 to 10 in a scattered order, so the 30 samples move between 64 and
  // 74 degrees and the graph has a line with some shape.
  for (int i = 0; i < 30; ++i) s.host_trend.max_cpu_temperature.push_back(64.0f + static_cast<float>((i * 7) % 11));
  // 12e9 nJ/s is 12 W, hence "~12.0 W". That is 0.012 kWh in an hour, so the expected ~$0.0018
  // corresponds to about 0.15 per kWh and 5.8 g to about 480 g per kWh.
  s.entities.front().metrics.energy_nj_per_s = 12e9;
  for (std::uint32_t i = 0; i < 12; ++i) {
    // Cores 0 and 1 lie outside 0 to 100, and the test expects their labels unclamped, as "130%"
    // and "-5%". The others run from 16 to 88. Indexes 0 to 7 are performance cores and 8 to 11
    // efficiency cores, which gives "8P · 4E".
    s.host.per_core_cpu.push_back({.index = i,
                                   .percent = i == 0 ? 130.0f : i == 1 ? -5.0f : static_cast<float>(i * 8),
                                   .kind = i < 8 ? CoreKind::Performance : CoreKind::Efficiency});
  }
  // The second fan has equal minimum and maximum, so its speed range has zero width and its
  // reading lies just above it.
  s.host.fans = {{.id = 0, .name = "<b>fan</b>", .current_rpm = 5000, .min_rpm = 1000, .max_rpm = 6000},
                 {.id = 1, .name = "Exhaust", .current_rpm = 1200.7f, .min_rpm = 1200, .max_rpm = 1200}};
  // 89.96 is below 90 but prints as "90.0" with one decimal, the same text as Core 1.
  s.host.cpu_temperatures = {{"Package id 0", 74.9f}, {"Core 0", 89.96f}, {"Core 1", 90.0f}};
  s.host.gpu_temperature_celsius = 61.0f;
  s.host.power_readings = {{"package-0", 12.345f, PowerUnit::Watts}, {"in0", 12.1f, PowerUnit::Volts}};
  // The second disk has an empty model and leaves its readings unset; the test looks for it by its
  // identifier, "sda".
  s.host.disks = {{.device_identifier = "nvme0n1", .model = "<i>Fast</i> SSD", .status = DiskHealthStatus::Healthy,
                   .temperature_celsius = 41.0f, .percentage_used = 7, .available_spare_percent = 100,
                   .power_on_hours = 12345, .media_errors = 0},
                  {.device_identifier = "sda", .model = "", .status = DiskHealthStatus::Failing}};
  s.host.battery_health = BatteryHealthSnapshot{.cycle_count = 312, .max_capacity_mah = 4500, .health_percent = 79.4f,
                                                .condition = BatteryCondition::Fair};
  // The third device leaves its charge unset, which differs from a charge of zero.
  s.host.bluetooth_devices = {{.name = "Keyboard", .address = "a1", .battery_percent = 19},
                              {.name = "Mouse", .address = "a2", .battery_percent = 20},
                              {.name = "Headset", .address = "a3"}};
  return s;
}

TEST(SensorDashboardView, ThePlaceholderWithoutASensorFamily) {
  auto snapshot = sensorViewSnapshot();
  // A GPU temperature and a forecast are present, yet the page is expected to keep the
  // placeholder: these two alone do not count as a sensor family.
  snapshot.host.gpu_temperature_celsius = 71.0f;
  snapshot.thermal_forecast = halvern_bindings::ThermalForecast{.minutes_to_throttle = 5.0f};
  SensorPage page(snapshot);
  ASSERT_NE(page.window, nullptr);
  for (const char* text : {"Sensors", "No sensor data",
                           "This machine is not reporting sensor readings, or collection has not sampled them yet.",
                           "Live hardware telemetry \u2014 fans, temperatures, power, storage health, and batteries."}) {
    EXPECT_TRUE(page.shows(text)) << text;
  }
  EXPECT_TRUE(page.visible("noSensorData"));
  EXPECT_FALSE(page.visible("glanceStrip"));
  EXPECT_EQ(sensorSectionsShown(page.window->contentItem()), 0);
  page.harness.screenshot(page.window, "sensor-dashboard-placeholder");
}

TEST(SensorDashboardView, PerCoreLoadAloneShowsTheFallbackFacesAndTheCores) {
  auto snapshot = sensorViewSnapshot();
  // Loads are 20, 35, 50 and 65, so Core 3 reads "65%". No core kind is given, and the heading is
  // expected to show a plain count instead of a P and E split.
  for (std::uint32_t i = 0; i < 4; ++i) snapshot.host.per_core_cpu.push_back({.index = i, .percent = 20.0f + 15 * i});
  SensorPage page(snapshot);
  ASSERT_NE(page.window, nullptr);
  EXPECT_FALSE(page.visible("noSensorData"));
  EXPECT_TRUE(page.visible("glanceStrip"));
  EXPECT_EQ(page.glanceValue("Temperature"), "No sensor");
  EXPECT_EQ(page.glanceValue("Power"), "Not measured");
  EXPECT_EQ(page.glanceValue("Fans"), "Passive");
  EXPECT_EQ(page.glanceValue("Storage"), "No data");
  EXPECT_EQ(page.glanceValue("Battery"), "AC power");
  for (const char* text : {"THERMAL", "no per-process power source", "not reported on this machine",
                           "no SMART channel yet", "CPU cores \u00B7 4 cores", "Core 3", "65%"}) {
    EXPECT_TRUE(page.shows(text)) << text;
  }
  EXPECT_EQ(sensorSectionsShown(page.window->contentItem()), 1);
  EXPECT_TRUE(page.visible("section-cores"));
  page.harness.screenshot(page.window, "sensor-dashboard-cores-only");
}

TEST(SensorDashboardView, EverySectionWithEngineNamesReadLiterally) {
  SensorPage page(everySensorSnapshot());
  ASSERT_NE(page.window, nullptr);
  EXPECT_EQ(sensorSectionsShown(page.window->contentItem()), 9);
  for (const char* text :
       {"Thermal forecast", "Energy & cost", "CPU cores \u00B7 8P \u00B7 4E", "Fans", "Temperatures", "Power",
        "Storage health (SMART)", "Battery health", "Bluetooth devices", "Throttle likely in ~12 min",
        "Top contributor: <b>cc1plus</b> \u2014 open it to suspend or lower its priority.", "CPU temperature",
        "trend +0.8 \u00B0C/min", "~12.0 W", "~$0.0018/hr", "~5.8 gCO\u2082/hr", "<b>fan</b>", "5000 rpm",
        "min 1000 \u00B7 max 6000 rpm", "130%", "-5%", "90.0 \u00B0C", "GPU", "12.35 Watts", "<i>Fast</i> SSD", "sda",
        "Failing", "12345h", "41\u00B0C", "Cycles", "4500 mAh", "19%", "\u2014", "64%"}) {
    EXPECT_TRUE(page.shows(text)) << text;
  }
  EXPECT_TRUE(page.visible("cpuTemperatureGraph"));
  // This figure comes from the entity's energy rate, not from the 12.345 W package reading, which
  // appears as "12.35 Watts" in its own section.
  EXPECT_EQ(page.glanceValue("Power"), "~12.0 W");
  // Core 8 also reads 64%, so the lookup inside the card is what ties this figure to the battery.
  EXPECT_EQ(page.glanceValue("Battery"), "64%");
  QTest::qWait(600);  // the graph's line draws in over half a second
  page.harness.screenshot(page.window, "sensor-dashboard-full");

  // PageDown, End, PageUp and Home scroll the page once it has the focus.
  auto* flick = page.view;
  ASSERT_NE(flick, nullptr);
  // Key events sent to the window go to the item with active focus, so the view must hold it
  // before the first key.
  flick->forceActiveFocus();
  // The largest contentY is the content height less the visible height: content of 2000 in a view
  // of 720 would stop at 1280.
  const double bottom = flick->property("contentHeight").toDouble() - flick->height();
  ASSERT_GT(bottom, 0) << "the page is taller than its view";
  EXPECT_TRUE(page.named("sensorScrollBar")->isVisible());
  // The keys form a chain, each starting where the last one stopped; PageUp proves something only
  // because End reached the bottom. contentY is read right after each key with no settling, so the
  // scroll has to take effect at once.
  QTest::keyClick(page.window, Qt::Key_PageDown);
  EXPECT_GT(flick->property("contentY").toDouble(), 0);
  QTest::keyClick(page.window, Qt::Key_End);
  EXPECT_DOUBLE_EQ(flick->property("contentY").toDouble(), bottom);
  page.harness.screenshot(page.window, "sensor-dashboard-full-end");
  QTest::keyClick(page.window, Qt::Key_PageUp);
  EXPECT_LT(flick->property("contentY").toDouble(), bottom);
  QTest::keyClick(page.window, Qt::Key_Home);
  EXPECT_DOUBLE_EQ(flick->property("contentY").toDouble(), 0);

  // The window's smallest size leaves the page about this much.
  page.resize({880, 560});
  EXPECT_LE(page.named("glanceStrip")->width(), 920);
  page.harness.screenshot(page.window, "sensor-dashboard-smallest");

  // A new sample of the same families keeps the sections (the graph is not drawn in anew
  // on every tick) and shows the new readings.
  QPointer<QQuickItem> forecast = page.named(QStringLiteral("section-thermalForecast"));
  ASSERT_FALSE(forecast.isNull());
  auto next = everySensorSnapshot();
  next.sequence = 12;
  next.host.fans[0].current_rpm = 5400;
  page.rig.state->setSnapshot(next);
  page.harness.settle(page.window);
  EXPECT_EQ(page.named(QStringLiteral("section-thermalForecast")), forecast.data());
  EXPECT_TRUE(page.shows("5400 rpm"));

  // A later snapshot without the forecast drops its section and keeps the rest.
  auto later = everySensorSnapshot();
  later.sequence = 13;
  // Dropping the forecast alone takes the count from nine to eight.
  later.thermal_forecast.reset();
  page.rig.state->setSnapshot(later);
  page.harness.settle(page.window);
  EXPECT_EQ(sensorSectionsShown(page.window->contentItem()), 8);
  EXPECT_FALSE(page.shows("Thermal forecast"));
}

}  // namespace
}  // namespace halvern_ui::testing

#pragma GCC diagnostic pop
