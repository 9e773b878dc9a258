// The hardware page's content as tables over snapshot fixtures: when the placeholder
// shows, the strip's six faces, energy, thermal, temperature, fan, storage and battery
// labels and tones, the sections' rows, and fan speeds that are no whole number.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "halvern/ui/sensordashboard/sensor_dashboard.h"

// Fixtures name only the fields they are about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace halvern_ui::sensors {
namespace {

using halvern_bindings::BatteryCondition;
using halvern_bindings::BatteryHealthSnapshot;
using halvern_bindings::BluetoothDeviceBattery;
using halvern_bindings::CoreKind;
using halvern_bindings::CoreLoad;
using halvern_bindings::DiskHealthSnapshot;
using halvern_bindings::DiskHealthStatus;
using halvern_bindings::FanReading;
using halvern_bindings::PowerReading;
using halvern_bindings::PowerUnit;
using halvern_bindings::SystemSnapshot;
using halvern_bindings::TemperatureReading;
using halvern_bindings::ThermalForecast;
using halvern_bindings::ThermalState;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Taken from the status and tone lookups instead of being written as tokens, so the tables below
// check which status a reading has and keep working when a status gets another colour.
const ColourToken kSuccess = statusColour(Status::success);
const ColourToken kWarning = statusColour(Status::warning);
const ColourToken kError = statusColour(Status::error);
const ColourToken kNeutral = statusColour(Status::neutral);
const ColourToken kEnergy = toneColour(Tone::energy);

// A snapshot with the given host families; adjust fills in the rest.
SystemSnapshot sensorSnapshot(const std::function<void(SystemSnapshot&)>& adjust = {}) {
  SystemSnapshot snapshot;
  snapshot.sequence = 3;
  // The default argument is an empty function, and calling one throws std::bad_function_call.
  if (adjust) adjust(snapshot);
  return snapshot;
}

// The index continues from the cores already there, so two calls can build a mixed processor: 8
// performance cores get 0 to 7, and 4 efficiency cores added after them get 8 to 11.
void addCores(SystemSnapshot& s, std::size_t count, CoreKind kind = CoreKind::Unknown) {
  for (std::size_t i = 0; i < count; ++i) {
    s.host.per_core_cpu.push_back({.index = static_cast<std::uint32_t>(s.host.per_core_cpu.size()), .percent = 25, .kind = kind});
  }
}

// The unit is nanojoules per second, so 1e9 is one watt. The id is taken from the list's size,
// which keeps the ids apart when several entities are added.
void addEnergy(SystemSnapshot& s, double nanojoulesPerSecond) {
  halvern_bindings::EntitySnapshot entity;
  entity.entity_id = "e" + std::to_string(s.entities.size());
  entity.metrics.energy_nj_per_s = nanojoulesPerSecond;
  s.entities.push_back(entity);
}

// The default range of 0 to 6000 makes the load ratio simply the speed divided by 6000.
FanReading fan(std::uint8_t id, float current, float minimum = 0, float maximum = 6000) {
  return {.id = id, .name = "Fan " + std::to_string(id), .current_rpm = current, .min_rpm = minimum, .max_rpm = maximum};
}

// Price and carbon have the values the settings start with, so a test names them only when its
// figures depend on them. The currency is fixed here; a test of another symbol calls
// buildSensorDashboard itself.
SensorDashboard build(const SystemSnapshot& snapshot, double price = 0.15, double carbon = 480) {
  return buildSensorDashboard(snapshot, price, carbon, "$");
}

// Returns a reference into the page, so a card taken from a temporary page may be used only within
// the same expression. A title that is not found fails the test but still gives a valid card, so
// the checks that follow can run on.
const GlanceCard& card(const SensorDashboard& page, const std::string& title) {
  for (const auto& c : page.glance) {
    if (c.title == title) return c;
  }
  static const GlanceCard missing{"missing", "", "", "", ColourToken::secondary};
  ADD_FAILURE() << "no card " << title;
  return missing;
}

std::vector<SensorSectionKind> kinds(const SensorDashboard& page) {
  std::vector<SensorSectionKind> out;
  for (const auto& section : page.sections) out.push_back(section.kind);
  return out;
}

// A GPU temperature, a forecast or entity energy does not open the page on its own. Each can add
// content once something else has opened it, as the later tests show with a core beside them.
TEST(SensorDashboardContent, ReadingsOutsideTheSensorFamiliesAloneGiveThePlaceholder) {
  const std::vector<std::pair<const char*, std::function<void(SystemSnapshot&)>>> cases{
      {"nothing", [](SystemSnapshot&) {}},
      {"a GPU temperature", [](SystemSnapshot& s) { s.host.gpu_temperature_celsius = 71.0f; }},
      {"a forecast", [](SystemSnapshot& s) { s.thermal_forecast = ThermalForecast{.minutes_to_throttle = 4.0f}; }},
      {"entity energy", [](SystemSnapshot& s) { addEnergy(s, 5e9); }},
  };
  for (const auto& [name, adjust] : cases) {
    const auto page = build(sensorSnapshot(adjust));
    EXPECT_FALSE(page.hasAnySensor) << name;
    EXPECT_TRUE(page.glance.empty()) << name;
    EXPECT_TRUE(page.sections.empty()) << name;
  }
  // Each of these opens the page by itself. The strip then has its six cards whatever is missing,
  // while the sections hold just the one family that was read.
  const std::vector<std::pair<const char*, std::function<void(SystemSnapshot&)>>> families{
      {"fans", [](SystemSnapshot& s) { s.host.fans.push_back(fan(0, 1000)); }},
      {"temperatures", [](SystemSnapshot& s) { s.host.cpu_temperatures.push_back({"CPU", 50}); }},
      {"power", [](SystemSnapshot& s) { s.host.power_readings.push_back({"Package", 3, PowerUnit::Watts}); }},
      {"disks", [](SystemSnapshot& s) { s.host.disks.push_back({.device_identifier = "sda"}); }},
      {"a battery", [](SystemSnapshot& s) { s.host.battery_health = BatteryHealthSnapshot{}; }},
      {"Bluetooth", [](SystemSnapshot& s) { s.host.bluetooth_devices.push_back({.name = "Mouse", .address = "aa"}); }},
  };
  for (const auto& [name, adjust] : families) {
    const auto page = build(sensorSnapshot(adjust));
    EXPECT_TRUE(page.hasAnySensor) << name;
    EXPECT_EQ(page.glance.size(), 6u) << name;
    EXPECT_EQ(page.sections.size(), 1u) << name;
  }
}

// Cores open the page but feed none of the six cards, so this snapshot brings out the text each
// card falls back to when its own reading is missing.
TEST(SensorDashboardContent, PerCoreLoadAloneGivesTheStripsFallbackFacesAndTheCoresOnly) {
  const auto page = build(sensorSnapshot([](SystemSnapshot& s) { addCores(s, 4); }));
  ASSERT_TRUE(page.hasAnySensor);
  EXPECT_EQ(kinds(page), std::vector<SensorSectionKind>{SensorSectionKind::cores});
  struct Face {
    const char* title;
    const char* value;
    const char* detail;
    const char* symbol;
    ColourToken tone;
  };
  const std::vector<Face> faces{
      // No temperature sensor and nothing that raised the state: nothing read it.
      {"Thermal", "Not checked", "no thermal sensor on this machine", "thermometer.medium", kNeutral},
      {"Temperature", "No sensor", "highest reported package or GPU sensor", "thermometer.sun", kNeutral},
      {"Power", "Not measured", "no per-process power source", "bolt.fill", kEnergy},
      {"Fans", "Passive", "not reported on this machine", "fan", kNeutral},
      {"Storage", "No data", "no SMART channel yet", "internaldrive", kNeutral},
      {"Battery", "AC power", "connected to AC power", "powerplug", kSuccess},
  };
  ASSERT_EQ(page.glance.size(), faces.size());
  // Compared by position, so the order of the strip is checked together with its text.
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const auto& c = page.glance[i];
    EXPECT_EQ(c.title, faces[i].title);
    EXPECT_EQ(c.value, faces[i].value) << c.title;
    EXPECT_EQ(c.detail, faces[i].detail) << c.title;
    EXPECT_EQ(c.symbol, faces[i].symbol) << c.title;
    EXPECT_EQ(c.tone, faces[i].tone) << c.title;
    // A card carries its symbol as a name, and a name without a glyph would leave the card without
    // its icon. The names after the loop do not occur in this snapshot, so they are looked up
    // directly.
    EXPECT_TRUE(symbolGlyph(c.symbol).has_value()) << c.symbol;
  }
  EXPECT_TRUE(symbolGlyph("battery.75percent").has_value());
  EXPECT_TRUE(symbolGlyph("thermometer.sun.fill").has_value());
  EXPECT_TRUE(symbolGlyph("sensor").has_value());
}

TEST(SensorDashboardContent, EnergyCountsOnlyPositiveFiniteDrawAndFormatsItsTiles) {
  auto mixed = sensorSnapshot([](SystemSnapshot& s) {
    addCores(s, 2);
    // Only 2.5e9 and 5e8 count, which makes 3.0 W. A NaN or an infinity let into the sum would
    // spoil the total, and the negative draw would lower it.
    for (const double e : {2.5e9, 0.0, -1.0, std::nan(""), 5e8, static_cast<double>(kInf)}) addEnergy(s, e);
  });
  auto page = build(mixed);
  EXPECT_DOUBLE_EQ(page.totalAttributedWatts, 3.0);
  EXPECT_EQ(card(page, "Power").value, "~3.0 W");
  EXPECT_EQ(card(page, "Power").detail, "attributed to observed processes");
  EXPECT_EQ(kinds(page), (std::vector<SensorSectionKind>{SensorSectionKind::energyCost, SensorSectionKind::cores}));
  EXPECT_EQ(page.sections.front().title, "Energy & cost");
  EXPECT_NE(page.energyNote.find("attributed energy"), std::string::npos);
  EXPECT_EQ(page.energyNote.find("kernel"), std::string::npos);

  // 4e5 nJ/s is 0.0004 W, which would round to 0.0 W; the label changes to milliwatts and shows
  // 0.40. The card comes from a temporary page, so its value is compared within this one
  // expression.
  EXPECT_EQ(card(build(sensorSnapshot([](SystemSnapshot& s) {
                       addCores(s, 1);
                       addEnergy(s, 4e5);
                     })),
                 "Power")
                .value,
            "~0.40 mW");

  // The tiles are listed in page order: draw, cost, carbon and battery left.
  struct Case {
    double watts;
    double price;
    double carbon;
    std::vector<std::string> tiles;
  };
  // Cost is watts / 1000 times the price, with fewer decimals as it grows: 12 W at 0.15 gives
  // 0.0018, 10 W at 1 gives 0.010 and 1000 W at 1 gives 1.00. Carbon is worked out the same way:
  // 0.012 kWh times 480 g is 5.76, shown as 5.8, and times 125000 g it is 1500 g, shown as 1.50
  // kg. A price or an intensity of zero still gives a figure, not a dash.
  const std::vector<Case> cases{
      {12, 0.15, 480, {"~12.0 W", "~$0.0018/hr", "~5.8 gCO\u2082/hr", "on AC power"}},
      {12, 0, 480, {"~12.0 W", "~$0.0000/hr", "~5.8 gCO\u2082/hr", "on AC power"}},
      {12, 0.15, 125000, {"~12.0 W", "~$0.0018/hr", "~1.50 kgCO\u2082/hr", "on AC power"}},
      {10, 1, 0, {"~10.0 W", "~$0.010/hr", "~0.00 gCO\u2082/hr", "on AC power"}},
      {1000, 1, 480, {"~1000.0 W", "~$1.00/hr", "~480.0 gCO\u2082/hr", "on AC power"}},
  };
  for (const auto& c : cases) {
    const auto energy = build(sensorSnapshot([&](SystemSnapshot& s) {
                                addCores(s, 1);
                                // Turns the table's watts back into the nanojoules per second that
                                // a snapshot carries.
                                addEnergy(s, c.watts * 1e9);
                              }),
                              c.price, c.carbon);
    ASSERT_EQ(energy.energyTiles.size(), 4u);
    const std::vector<std::string> titles{"Attributed draw", "Cost", "Carbon", "Battery left"};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(energy.energyTiles[i].title, titles[i]);
      EXPECT_EQ(energy.energyTiles[i].value, c.tiles[i]) << c.watts << " W, " << c.price << ", " << c.carbon;
      EXPECT_EQ(energy.energyTiles[i].tone, kEnergy);
    }
  }
  const auto euro = buildSensorDashboard(sensorSnapshot([](SystemSnapshot& s) {
                                           addCores(s, 1);
                                           addEnergy(s, 12e9);
                                         }),
                                         0.15, 480, "\u20AC");
  EXPECT_EQ(euro.energyTiles[1].value, "~\u20AC0.0018/hr");
}

TEST(SensorDashboardContent, ThermalDetailForecastHeaderContributorAndGraph) {
  // A null headline stands for a snapshot without a forecast, where the section must be missing.
  // The detail is checked in all the cases, because the Thermal card has one either way.
  struct Case {
    const char* name;
    std::optional<ThermalForecast> forecast;
    bool lowPower;
    const char* detail;
    const char* headline;
    ColourToken tone;
  };
  // The detail takes the minutes first, then low power mode, then the general text. Minutes are
  // rounded to the nearest whole: 12.4 gives 12 and 12.6 gives 13. Without minutes the headline
  // says that throttling is under way, and the tone follows the forecast's state: a warning for
  // Fair, an error for Serious and Critical.
  const std::vector<Case> cases{
      {"minutes", ThermalForecast{.minutes_to_throttle = 12.4f, .state = ThermalState::Fair}, false,
       "throttle risk in ~12 min", "Throttle likely in ~12 min", kWarning},
      {"minutes beat low power", ThermalForecast{.minutes_to_throttle = 12.6f}, true, "throttle risk in ~13 min",
       "Throttle likely in ~13 min", kWarning},
      {"no minutes, low power", ThermalForecast{.state = ThermalState::Fair}, true, "low power mode enabled",
       "Throttling now", kWarning},
      {"no minutes, serious", ThermalForecast{.state = ThermalState::Serious}, false, "current system pressure",
       "Throttling now", kError},
      {"no minutes, critical", ThermalForecast{.state = ThermalState::Critical}, false, "current system pressure",
       "Throttling now", kError},
      {"no forecast, low power", std::nullopt, true, "low power mode enabled", nullptr, kWarning},
      {"nothing", std::nullopt, false, "current system pressure", nullptr, kWarning},
  };
  for (const auto& c : cases) {
    const auto page = build(sensorSnapshot([&](SystemSnapshot& s) {
      addCores(s, 1);
      // A forecast comes of temperature readings.
      s.host.cpu_temperatures.push_back({"Package", 60});
      s.thermal_forecast = c.forecast;
      s.host.low_power_mode = c.lowPower;
    }));
    EXPECT_EQ(page.thermalDetail, c.detail) << c.name;
    EXPECT_EQ(card(page, "Thermal").detail, c.detail) << c.name;
    ASSERT_EQ(page.forecast.has_value(), c.headline != nullptr) << c.name;
    // Without a forecast there is nothing more to compare, and reading through the empty optional
    // below would be undefined.
    if (!c.headline) continue;
    EXPECT_EQ(page.sections.front().kind, SensorSectionKind::thermalForecast);
    EXPECT_EQ(page.sections.front().title, "Thermal forecast");
    EXPECT_EQ(page.forecast->headline, c.headline) << c.name;
    EXPECT_EQ(page.forecast->tone, c.tone) << c.name;
    EXPECT_FALSE(page.forecast->contributorLine.has_value());
  }

  // The card reads the host's state, not the forecast's.
  const std::vector<std::pair<ThermalState, ColourToken>> states{{ThermalState::Nominal, kSuccess},
                                                                 {ThermalState::Fair, kWarning},
                                                                 {ThermalState::Serious, kError},
                                                                 {ThermalState::Critical, kError}};
  for (const auto& [state, tone] : states) {
    const auto page = build(sensorSnapshot([&](SystemSnapshot& s) {
      addCores(s, 1);
      s.host.cpu_temperatures.push_back({"Package", 48});
      s.host.thermal_state = state;
      // The forecast stays Critical while the host's state changes, so a card that read the
      // forecast would show the error tone in all four rounds and fail on Nominal and Fair.
      s.thermal_forecast = ThermalForecast{.state = ThermalState::Critical};
    }));
    EXPECT_EQ(card(page, "Thermal").value, sensorEnumLabel(state));
    EXPECT_EQ(card(page, "Thermal").tone, tone) << sensorEnumLabel(state);
  }
  // Without a temperature sensor only a state something raised was read; a GPU sensor
  // reads too.
  const struct {
    ThermalState state;
    std::optional<float> gpu;
    const char* value;
    ColourToken tone;
  } unsensed[] = {
      {ThermalState::Nominal, std::nullopt, "Not checked", kNeutral},
      {ThermalState::Nominal, 41.0f, "Nominal", kSuccess},
      {ThermalState::Serious, std::nullopt, "Serious", kError},
  };
  // Nominal is also what the state says when nothing has set it, so it needs a sensor behind it:
  // alone it gives "Not checked", and beside a GPU reading of 41 degrees it gives "Nominal".
  // Serious can't come from silence, so it is shown without a sensor.
  for (const auto& c : unsensed) {
    const auto page = build(sensorSnapshot([&](SystemSnapshot& s) {
      addCores(s, 1);
      s.host.thermal_state = c.state;
      s.host.gpu_temperature_celsius = c.gpu;
    }));
    EXPECT_EQ(card(page, "Thermal").value, c.value);
    EXPECT_EQ(card(page, "Thermal").tone, c.tone) << c.value;
  }

  // Kept in a variable and changed step by step, so each build below differs from the one before
  // in a single value.
  auto graphed = sensorSnapshot([](SystemSnapshot& s) {
    addCores(s, 1);
    s.thermal_forecast = ThermalForecast{.trend_celsius_per_min = 0.44f, .top_contributor_label = "<b>make</b>"};
    s.host_trend.max_cpu_temperature = {71.5f};
  });
  auto page = build(graphed);
  // The label goes through with its angle brackets unchanged, so whatever draws this line has to
  // treat it as plain text. Comparing the optional itself makes a missing line a failed check
  // instead of an undefined read.
  EXPECT_EQ(page.forecast->contributorLine,
            "Top contributor: <b>make</b> \u2014 open it to suspend or lower its priority.");
  EXPECT_FALSE(page.forecast->showsGraph) << "one sample";
  graphed.host_trend.max_cpu_temperature.push_back(73.25f);
  page = build(graphed);
  EXPECT_TRUE(page.forecast->showsGraph);
  EXPECT_EQ(page.forecast->graphSubtitle, "trend +0.4 \u00B0C/min");
  // Both samples are exact in binary, so the step from float to double changes nothing and they
  // can be compared for equality.
  EXPECT_EQ(page.forecast->graphSamples, (std::vector<double>{71.5, 73.25}));
  graphed.thermal_forecast->trend_celsius_per_min = -1.46f;
  // The minus sign comes with the number, while zero and rising trends get a plus. -1.46 rounds to
  // -1.5.
  EXPECT_EQ(build(graphed).forecast->graphSubtitle, "trend -1.5 \u00B0C/min");
  graphed.thermal_forecast->trend_celsius_per_min = 0;
  EXPECT_EQ(build(graphed).forecast->graphSubtitle, "trend +0.0 \u00B0C/min");
}

TEST(SensorDashboardContent, TemperaturesAreTonedOnTheUnroundedValue) {
  struct Case {
    std::vector<float> cpu;
    std::optional<float> gpu;
    const char* card;
    ColourToken cardTone;
  };
  // The card shows the highest reading over CPU and GPU together: 60 beside a GPU at 91 gives 91
  // and an error, while 82 beside a GPU at 40 stays at 82. A NaN is passed over even when it comes
  // first, where a plain running maximum could get stuck on it.
  const std::vector<Case> cases{
      {{74.9f}, std::nullopt, "74.9 \u00B0C", kSuccess},
      {{75.0f}, std::nullopt, "75.0 \u00B0C", kWarning},
      {{89.96f}, std::nullopt, "90.0 \u00B0C", kWarning},
      {{90.0f}, std::nullopt, "90.0 \u00B0C", kError},
      {{60.0f}, 91.0f, "91.0 \u00B0C", kError},
      {{82.0f, 45.0f}, 40.0f, "82.0 \u00B0C", kWarning},
      {{kNaN, 50.0f}, std::nullopt, "50.0 \u00B0C", kSuccess},
      {{}, 66.0f, "66.0 \u00B0C", kSuccess},
  };
  for (const auto& c : cases) {
    const auto page = build(sensorSnapshot([&](SystemSnapshot& s) {
      addCores(s, 1);
      for (std::size_t i = 0; i < c.cpu.size(); ++i) s.host.cpu_temperatures.push_back({"Core " + std::to_string(i), c.cpu[i]});
      s.host.gpu_temperature_celsius = c.gpu;
    }));
    EXPECT_EQ(card(page, "Temperature").value, c.card);
    EXPECT_EQ(card(page, "Temperature").tone, c.cardTone) << c.card;
    // Each CPU reading keeps its tile, the NaN one included, and the GPU adds one more at the end.
    // The highest-reading card is the place where NaN is left out, not this list.
    ASSERT_EQ(page.temperatures.size(), c.cpu.size() + (c.gpu ? 1 : 0)) << c.card;
    for (std::size_t i = 0; i < c.cpu.size(); ++i) {
      EXPECT_EQ(page.temperatures[i].title, "Core " + std::to_string(i));
      EXPECT_EQ(page.temperatures[i].tone, temperatureTone(c.cpu[i]));
    }
    if (c.gpu) {
      EXPECT_EQ(page.temperatures.back().title, "GPU");
    }
  }
  // NaN compares false with both limits and so falls through to the success tone, as does a
  // reading below zero.
  const std::vector<std::pair<float, ColourToken>> tones{
      {74.9f, kSuccess}, {75.0f, kWarning}, {89.96f, kWarning}, {90.0f, kError}, {kNaN, kSuccess}, {-10.0f, kSuccess}};
  for (const auto& [celsius, tone] : tones) EXPECT_EQ(temperatureTone(celsius), tone) << celsius;

  // The same GPU reading that gives the placeholder when it stands alone gets a section here,
  // because the core has opened the page.
  const auto gpuOnly = build(sensorSnapshot([](SystemSnapshot& s) {
    addCores(s, 1);
    s.host.gpu_temperature_celsius = 91.0f;
  }));
  EXPECT_EQ(kinds(gpuOnly), (std::vector<SensorSectionKind>{SensorSectionKind::cores, SensorSectionKind::temperatures}));
  ASSERT_EQ(gpuOnly.temperatures.size(), 1u);
  EXPECT_EQ(gpuOnly.temperatures[0].title, "GPU");
  EXPECT_EQ(gpuOnly.temperatures[0].value, "91.0 \u00B0C");
  EXPECT_EQ(gpuOnly.temperatures[0].tone, kError);
}

// The summary gives the number of fans and the speed of the fastest, and its tone comes from how
// far that one fan is between its own minimum and maximum.
TEST(SensorDashboardContent, FanLabelToneAndRows) {
  struct Case {
    const char* name;
    std::vector<FanReading> fans;
    const char* label;
    ColourToken tone;
  };
  // The ratio is (speed - min) / (max - min). 5000 in 1000 to 6000 is 4000 / 5000 = 0.8, a
  // warning, and 5500 is 0.9, an error; 0.6 already counts as a warning. A fan below its minimum
  // has a ratio under zero and passes as success. NaN counts as a fan but as speed 0. A speed too
  // large for 64 bits is held at the largest integer in the label, while 3e19 of 4e19 still gives
  // the ratio 0.75.
  const std::vector<Case> cases{
      {"two", {fan(0, 1200.7f), fan(1, 0)}, "2 \u00B7 1200 rpm", kSuccess},
      {"ratio 0.8", {fan(0, 5000, 1000, 6000)}, "1 \u00B7 5000 rpm", kWarning},
      {"ratio 0.6", {fan(0, 3600, 0, 6000)}, "1 \u00B7 3600 rpm", kWarning},
      {"ratio 0.9", {fan(0, 5500, 1000, 6000)}, "1 \u00B7 5500 rpm", kError},
      {"below its minimum", {fan(0, 500, 1000, 6000)}, "1 \u00B7 500 rpm", kSuccess},
      // max − min is 0: the ratio divides by 1.
      {"max equals min", {fan(0, 1001, 1000, 1000)}, "1 \u00B7 1001 rpm", kError},
      {"max equals min, at it", {fan(0, 1000, 1000, 1000)}, "1 \u00B7 1000 rpm", kSuccess},
      // Equal speeds: the first fan's limits decide.
      {"equal speeds", {fan(0, 3000, 0, 10000), fan(1, 3000, 0, 3000)}, "2 \u00B7 3000 rpm", kSuccess},
      {"the faster fan decides", {fan(0, 3000, 0, 10000), fan(1, 3001, 0, 3000)}, "2 \u00B7 3001 rpm", kError},
      {"NaN speed", {fan(0, kNaN)}, "1 \u00B7 0 rpm", kSuccess},
      {"NaN beside a speed", {fan(0, kNaN), fan(1, 2000)}, "2 \u00B7 2000 rpm", kSuccess},
      {"infinite speed", {fan(0, kInf)}, "1 \u00B7 9223372036854775807 rpm", kError},
      {"beyond 64 bits", {fan(0, 3e19f, 0, 4e19f)}, "1 \u00B7 9223372036854775807 rpm", kWarning},
  };
  for (const auto& c : cases) {
    // Fans alone open the page, so no cores are added here.
    const auto page = build(sensorSnapshot([&](SystemSnapshot& s) { s.host.fans = c.fans; }));
    EXPECT_EQ(page.fanSummaryLabel, c.label) << c.name;
    EXPECT_EQ(page.fanSummaryTone, c.tone) << c.name;
    EXPECT_EQ(card(page, "Fans").value, c.label) << c.name;
    EXPECT_EQ(card(page, "Fans").tone, c.tone) << c.name;
    EXPECT_EQ(card(page, "Fans").detail, "current hardware cooling");
    EXPECT_EQ(page.fans.size(), c.fans.size());
  }

  // The bar is drawn from zero, so value is the speed above the minimum and total is the width of
  // the range. value stays within 0 and total, and total is at least 1 in these rows, which keeps
  // the bar from dividing by zero.
  struct Row {
    FanReading reading;
    const char* speed;
    double value;
    double total;
    const char* range;
  };
  // 5000.9 has no exact float, so the expected bar starts from the same float widened to double;
  // the literal 4000.9 would miss it. The speed text keeps the true reading while the bar is
  // limited: 7000 is still written as 7000 rpm over a full bar of 5000, and 500 is written out
  // over an empty one. A NaN minimum counts as 0, which makes the total 6000.
  const std::vector<Row> rows{
      {fan(3, 5000.9f, 1000, 6000), "5000 rpm", static_cast<double>(5000.9f) - 1000, 5000, "min 1000 \u00B7 max 6000 rpm"},
      {fan(3, 500, 1000, 6000), "500 rpm", 0, 5000, "min 1000 \u00B7 max 6000 rpm"},
      {fan(3, 1001, 1000, 1000), "1001 rpm", 1, 1, "min 1000 \u00B7 max 1000 rpm"},
      {fan(3, 7000, 1000, 6000), "7000 rpm", 5000, 5000, "min 1000 \u00B7 max 6000 rpm"},
      {fan(3, kNaN, kNaN, 6000), "0 rpm", 0, 6000, "min 0 \u00B7 max 6000 rpm"},
      {fan(3, kInf, 0, 6000), "9223372036854775807 rpm", 6000, 6000, "min 0 \u00B7 max 6000 rpm"},
      {fan(3, -kInf, 0, 6000), "-9223372036854775808 rpm", 0, 6000, "min 0 \u00B7 max 6000 rpm"},
  };
  for (const auto& r : rows) {
    const auto page = build(sensorSnapshot([&](SystemSnapshot& s) { s.host.fans = {r.reading}; }));
    ASSERT_EQ(page.fans.size(), 1u);
    const auto& row = page.fans[0];
    EXPECT_EQ(row.id, 3);
    EXPECT_EQ(row.name, "Fan 3");
    EXPECT_EQ(row.speedText, r.speed);
    EXPECT_DOUBLE_EQ(row.barValue, r.value) << r.speed;
    EXPECT_DOUBLE_EQ(row.barTotal, r.total) << r.speed;
    EXPECT_EQ(row.rangeText, r.range);
  }
  // With no upper limit on either side, max - min would be infinite and value / total would be
  // NaN. The total therefore has to come out finite, with the value equal to it.
  const auto unbounded = build(sensorSnapshot([](SystemSnapshot& s) { s.host.fans = {fan(0, kInf, 0, kInf)}; }));
  EXPECT_TRUE(std::isfinite(unbounded.fans[0].barTotal));
  EXPECT_DOUBLE_EQ(unbounded.fans[0].barValue, unbounded.fans[0].barTotal) << "a full bar";

  // Fractions are cut toward zero, so 1200.7 gives 1200 and -3.9 gives -3. Converting a float
  // outside the 64-bit range to an integer is undefined in C++, hence the held ends. -2^63 fits
  // exactly; 2^63 does not, and the last row is the largest float below it, 2^63 - 2^39, which
  // must come through unchanged.
  const std::vector<std::pair<float, std::int64_t>> whole{
      {1200.7f, 1200},
      {-3.9f, -3},
      {kNaN, 0},
      {kInf, std::numeric_limits<std::int64_t>::max()},
      {-kInf, std::numeric_limits<std::int64_t>::min()},
      {1e19f, std::numeric_limits<std::int64_t>::max()},
      {-1e19f, std::numeric_limits<std::int64_t>::min()},
      {-9223372036854775808.0f, std::numeric_limits<std::int64_t>::min()},
      {9.2233715e18f, 9223371487098961920},
  };
  for (const auto& [rpm, expected] : whole) EXPECT_EQ(wholeRpm(rpm), expected) << rpm;
}

TEST(SensorDashboardContent, StorageLabelsTonesAndDiskRows) {
  // The inner function holds statuses by reference. That works because sensorSnapshot calls it
  // before returning, while the argument is still alive.
  const auto disks = [](std::vector<DiskHealthStatus> statuses) {
    return sensorSnapshot([&](SystemSnapshot& s) {
      for (std::size_t i = 0; i < statuses.size(); ++i) {
        s.host.disks.push_back({.device_identifier = "nvme" + std::to_string(i), .model = "Disk " + std::to_string(i),
                                .status = statuses[i]});
      }
    });
  };
  // Warning and Failing both count as flagged, which makes 2 of the 3. The card shows a warning
  // even with a failing disk among them; the error tone appears on that disk's own row.
  auto page = build(disks({DiskHealthStatus::Healthy, DiskHealthStatus::Warning, DiskHealthStatus::Failing}));
  EXPECT_EQ(page.storageSummaryLabel, "2 flagged");
  EXPECT_EQ(card(page, "Storage").value, "2 flagged");
  EXPECT_EQ(card(page, "Storage").tone, kWarning);
  EXPECT_EQ(card(page, "Storage").detail, "3 SMART device(s)");
  ASSERT_EQ(page.disks.size(), 3u);
  EXPECT_EQ(page.disks[0].statusTone, kSuccess);
  EXPECT_EQ(page.disks[1].statusText, "Warning");
  EXPECT_EQ(page.disks[1].statusTone, kWarning);
  EXPECT_EQ(page.disks[2].statusText, "Failing");
  EXPECT_EQ(page.disks[2].statusTone, kError);

  // One healthy disk among unread ones is reported as a share, 1 of 3, and in the neutral tone.
  // The caption counts just the disk that gave a reading.
  page = build(disks({DiskHealthStatus::Healthy, DiskHealthStatus::NotSupported, DiskHealthStatus::Unknown}));
  EXPECT_EQ(page.storageSummaryLabel, "1 of 3 healthy");
  EXPECT_EQ(card(page, "Storage").detail, "1 SMART device(s)");
  EXPECT_EQ(card(page, "Storage").tone, kNeutral);
  EXPECT_EQ(page.disks[0].statusTone, kSuccess);
  EXPECT_EQ(page.disks[1].statusText, "Not supported");

  // Healthy only when a reading said so: a disk not read is never shown as good.
  const struct {
    std::vector<DiskHealthStatus> statuses;
    const char* label;
    ColourToken tone;
  } unread[] = {
      {{DiskHealthStatus::NotSupported}, "Not supported", kNeutral},
      {{DiskHealthStatus::NotSupported, DiskHealthStatus::NotSupported}, "Not supported", kNeutral},
      {{DiskHealthStatus::Unknown, DiskHealthStatus::NotSupported}, "Unknown", kNeutral},
      {{DiskHealthStatus::Healthy, DiskHealthStatus::Healthy}, "Healthy", kSuccess},
  };
  // One unknown disk is enough to turn the common label from "Not supported" to "Unknown". The
  // table's tone also picks the expected caption below: success stands for disks that were read,
  // neutral for disks that were not.
  for (const auto& c : unread) {
    page = build(disks(c.statuses));
    EXPECT_EQ(page.storageSummaryLabel, c.label);
    // The caption counts no SMART device that gave no reading.
    EXPECT_EQ(card(page, "Storage").detail, c.tone == kSuccess ? std::to_string(c.statuses.size()) + " SMART device(s)"
                                                               : std::to_string(c.statuses.size()) +
                                                                     " disk(s), no SMART reading")
        << c.label;
    EXPECT_EQ(card(page, "Storage").tone, c.tone) << c.label;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      // The rows are judged one by one, so an unread disk has the neutral tone here as well as in
      // the summary.
      EXPECT_EQ(page.disks[i].statusTone, c.statuses[i] == DiskHealthStatus::Healthy ? kSuccess : kNeutral) << c.label;
    }
  }

  EXPECT_EQ(build(disks({DiskHealthStatus::Warning})).storageSummaryLabel, "1 flagged");

  // A disk with no counters shows its name and status over no metric pairs; without a
  // model, its device name.
  auto bare = sensorSnapshot([](SystemSnapshot& s) {
    s.host.disks.push_back({.device_identifier = "sda", .model = "", .status = DiskHealthStatus::NotSupported});
    // Sets the counters behind the five metric pairs, including a zero for the errors: a zero that
    // was read is shown, while a value that is not set gets no pair.
    s.host.disks.push_back({.device_identifier = "nvme0n1",
                            .model = "<i>Fast</i> SSD",
                            .status = DiskHealthStatus::Healthy,
                            .temperature_celsius = 41.5f,
                            .percentage_used = 7,
                            .available_spare_percent = 100,
                            .power_on_hours = 12345,
                            .media_errors = 0});
  });
  page = build(bare);
  EXPECT_EQ(page.sections.back().title, "Storage health (SMART)");
  EXPECT_EQ(page.disks[0].name, "sda");
  EXPECT_TRUE(page.disks[0].metrics.empty());
  EXPECT_EQ(page.disks[1].name, "<i>Fast</i> SSD");
  // Flattened into plain pairs so that one comparison covers labels, values, their order and their
  // number.
  std::vector<std::pair<std::string, std::string>> metrics;
  for (const auto& pair : page.disks[1].metrics) metrics.emplace_back(pair.label, pair.value);
  // The temperature is rounded to a whole degree, 41.5 to 42, with no space before the sign,
  // unlike in the temperature tiles.
  EXPECT_EQ(metrics, (std::vector<std::pair<std::string, std::string>>{
                         {"Used", "7%"}, {"Spare", "100%"}, {"Temp", "42\u00B0C"}, {"On", "12345h"}, {"Errors", "0"}}));
}

// A label is made from the enumerator's own name, so renaming one changes what the page shows.
// Each later capital starts a new word in lower case: ServiceBattery becomes "Service battery",
// and "aBC" becomes "A b c".
TEST(SensorDashboardContent, EnumerationLabelsComeFromTheCaseNames) {
  EXPECT_EQ(sensorEnumLabel(ThermalState::Nominal), "Nominal");
  EXPECT_EQ(sensorEnumLabel(ThermalState::Critical), "Critical");
  const std::vector<std::pair<DiskHealthStatus, const char*>> disks{{DiskHealthStatus::Unknown, "Unknown"},
                                                                    {DiskHealthStatus::Healthy, "Healthy"},
                                                                    {DiskHealthStatus::Warning, "Warning"},
                                                                    {DiskHealthStatus::Failing, "Failing"},
                                                                    {DiskHealthStatus::NotSupported, "Not supported"}};
  for (const auto& [status, label] : disks) EXPECT_EQ(sensorEnumLabel(status), label);
  EXPECT_EQ(sensorEnumLabel(BatteryCondition::ServiceBattery), "Service battery");
  EXPECT_EQ(sensorEnumLabel(BatteryCondition::Good), "Good");
  EXPECT_EQ(sensorEnumLabel(PowerUnit::Amps), "Amps");
  EXPECT_EQ(caseNameInWords(""), "");
  EXPECT_EQ(caseNameInWords("aBC"), "A b c");
  EXPECT_EQ(sensorEnumLabel(static_cast<DiskHealthStatus>(99)), "") << "a value that names no case";
  EXPECT_EQ(diskStatusTone(static_cast<DiskHealthStatus>(99)), kSuccess);
}

TEST(SensorDashboardContent, BatteryLabelsTonesAndTimeLeft) {
  // record tells whether the snapshot has a battery record at all; health goes inside it and is
  // left out of the snapshot when record is false.
  struct Case {
    bool onBattery;
    std::optional<std::uint8_t> charge;
    std::optional<float> health;
    bool record;
    const char* label;
    ColourToken tone;
  };
  // On battery the label is the charge, or "Battery" when that is unknown. On AC power the health
  // comes first, so a charge of 40 is not shown beside a health of 92.4. The tone warns at a
  // charge of 20 and at a health below 80, which is why 21% with a health of 79 still warns. 79.5
  // is written as 80% but warns, since the tone reads the unrounded value. A NaN health is not
  // below 80 and gives success.
  const std::vector<Case> cases{
      {true, 20, std::nullopt, false, "20%", kWarning},
      {true, 21, 79.0f, true, "21%", kWarning},
      {true, 57, std::nullopt, false, "57%", kSuccess},
      {false, std::nullopt, 92.4f, true, "92% health", kSuccess},
      {false, 40, 92.4f, true, "92% health", kSuccess},
      {false, std::nullopt, std::nullopt, false, "AC power", kSuccess},
      {true, std::nullopt, std::nullopt, false, "Battery", kSuccess},
      {true, std::nullopt, std::nullopt, true, "Battery", kSuccess},
      {false, std::nullopt, 79.5f, true, "80% health", kWarning},
      {false, std::nullopt, kNaN, true, "nan% health", kSuccess},
  };
  for (const auto& c : cases) {
    const auto page = build(sensorSnapshot([&](SystemSnapshot& s) {
      s.host.on_battery = c.onBattery;
      s.host.battery_charge_percent = c.charge;
      if (c.record) s.host.battery_health = BatteryHealthSnapshot{.health_percent = c.health};
      addCores(s, 1);
    }));
    EXPECT_EQ(page.batterySummaryLabel, c.label);
    EXPECT_EQ(page.batterySummaryTone, c.tone) << c.label;
    EXPECT_EQ(card(page, "Battery").value, c.label);
    EXPECT_EQ(card(page, "Battery").symbol, c.onBattery ? "battery.75percent" : "powerplug");
    EXPECT_EQ(card(page, "Battery").detail, c.onBattery ? "running from battery" : "connected to AC power");
  }

  struct Left {
    const char* name;
    bool onBattery;
    std::optional<std::uint8_t> charge;
    std::optional<std::uint32_t> mah;
    bool record;
    double watts;
    const char* label;
  };
  // The estimate is the charge left in watt-hours over the draw, and the expected times fit a pack
  // of 11.4 V. Half of 5000 mAh is 2.5 Ah or 28.5 Wh, which lasts 3.0 h at 9.5 W; a tenth is 5.7
  // Wh, which at 10 W is 0.57 h, or 34 minutes. A charge of 150 is held at 100 and gives 6.0 h.
  // Any missing or zero part gives a dash, which also avoids dividing by a zero draw, and AC power
  // is answered before the rest is looked at.
  const std::vector<Left> left{
      {"hours", true, 50, 5000, true, 9.5, "~3.0 h"},
      {"minutes", true, 10, 5000, true, 10, "~34 min"},
      {"a charge over 100 counts 100", true, 150, 5000, true, 9.5, "~6.0 h"},
      {"no capacity", true, 50, 0, true, 9.5, "\u2014"},
      {"capacity unknown", true, 50, std::nullopt, true, 9.5, "\u2014"},
      {"no charge", true, std::nullopt, 5000, true, 9.5, "\u2014"},
      {"no draw", true, 50, 5000, true, 0, "\u2014"},
      {"empty", true, 0, 5000, true, 9.5, "\u2014"},
      {"no battery record", true, 50, std::nullopt, false, 9.5, "\u2014"},
      {"on AC", false, 50, 5000, true, 9.5, "on AC power"},
  };
  for (const auto& c : left) {
    // Calls the label function directly with the draw as an argument, so no core or entity is
    // needed to open a page.
    SystemSnapshot s;
    s.host.on_battery = c.onBattery;
    s.host.battery_charge_percent = c.charge;
    if (c.record) s.host.battery_health = BatteryHealthSnapshot{.max_capacity_mah = c.mah};
    EXPECT_EQ(batteryLeftLabel(s.host, c.watts), c.label) << c.name;
  }
  // The energy section's last tile is the same estimate at the attributed draw.
  const auto page = build(sensorSnapshot([](SystemSnapshot& s) {
    s.host.on_battery = true;
    s.host.battery_charge_percent = 50;
    s.host.battery_health = BatteryHealthSnapshot{.max_capacity_mah = 5000};
    addEnergy(s, 9.5e9);
  }));
  // 9.5e9 nJ/s is 9.5 W, so this repeats the first row of the table by way of the whole page.
  EXPECT_EQ(page.energyTiles.back().value, "~3.0 h");
}

// The section's title sums up the cores: counts by kind when the kinds are known, 8P and 4E, and a
// plain count when they are not.
TEST(SensorDashboardContent, CoreSummaryAndRows) {
  auto mixed = sensorSnapshot([](SystemSnapshot& s) {
    addCores(s, 8, CoreKind::Performance);
    addCores(s, 4, CoreKind::Efficiency);
  });
  auto page = build(mixed);
  EXPECT_EQ(page.sections.front().title, "CPU cores \u00B7 8P \u00B7 4E");
  EXPECT_EQ(page.cores.front().letter, "P");
  EXPECT_EQ(page.cores.front().tone, toneColour(Tone::cpu));
  EXPECT_EQ(page.cores.back().letter, "E");
  EXPECT_EQ(page.cores.back().tone, toneColour(Tone::memory));
  // The label uses the core's index over both kinds, so the last of 8 + 4 cores is 11.
  EXPECT_EQ(page.cores.back().label, "Core 11");

  auto unknown = sensorSnapshot([](SystemSnapshot& s) { addCores(s, 10); });
  page = build(unknown);
  EXPECT_EQ(page.sections.front().title, "CPU cores \u00B7 10 cores");
  ASSERT_EQ(page.cores.size(), 10u);
  for (const auto& row : page.cores) {
    EXPECT_EQ(row.letter, "\u2014");
    EXPECT_EQ(row.tone, kNeutral);
  }

  // The bar is held within 0 and 100, while the text shows what was read: 130 fills the bar and is
  // still written as 130%. NaN has to become 0 for the bar, since comparing it with the two ends
  // would not catch it. 42.4 is written out as its float widened to double, because the bar keeps
  // the fraction that the text drops.
  const std::vector<std::tuple<float, double, const char*>> loads{
      {130.0f, 100, "130%"}, {-5.0f, 0, "-5%"}, {42.4f, 42.400001525878906, "42%"}, {kNaN, 0, "nan%"}, {kInf, 100, "inf%"}};
  for (const auto& [percent, bar, text] : loads) {
    SystemSnapshot s;
    // The only core has index 7, which shows that a row keeps the core's own index and not its
    // place in the list.
    s.host.per_core_cpu = {CoreLoad{.index = 7, .percent = percent, .kind = CoreKind::Performance}};
    page = build(s);
    ASSERT_EQ(page.cores.size(), 1u);
    EXPECT_EQ(page.cores[0].index, 7u);
    EXPECT_DOUBLE_EQ(page.cores[0].barValue, bar) << text;
    EXPECT_EQ(page.cores[0].loadText, text);
  }
}

TEST(SensorDashboardContent, PowerBatteryAndBluetoothTiles) {
  auto page = build(sensorSnapshot([](SystemSnapshot& s) {
    // Values get two decimals and the unit's name in words. 0.125 is exact in binary and lies
    // midway between two results; it goes to the even digit, 0.12.
    s.host.power_readings = {{"Package", 12.345f, PowerUnit::Watts}, {"Rail", 4.5f, PowerUnit::Volts}, {"In", 0.125f, PowerUnit::Amps}};
  }));
  ASSERT_EQ(page.power.size(), 3u);
  EXPECT_EQ(page.power[0].value, "12.35 Watts");
  EXPECT_EQ(page.power[1].value, "4.50 Volts");
  EXPECT_EQ(page.power[2].title, "In");
  EXPECT_EQ(page.power[2].value, "0.12 Amps");
  for (const auto& tile : page.power) EXPECT_EQ(tile.tone, kEnergy);

  // A record with nothing filled in still gives one tile, because the condition has a value of its
  // own, Unknown, while the other three figures are optional and drop out.
  page = build(sensorSnapshot([](SystemSnapshot& s) { s.host.battery_health = BatteryHealthSnapshot{}; }));
  ASSERT_EQ(page.battery.size(), 1u) << "a battery with only a condition";
  EXPECT_EQ(page.battery[0].title, "Condition");
  EXPECT_EQ(page.battery[0].value, "Unknown");
  EXPECT_EQ(page.battery[0].tone, kNeutral);

  page = build(sensorSnapshot([](SystemSnapshot& s) {
    s.host.battery_health = BatteryHealthSnapshot{.cycle_count = 312,
                                                  .max_capacity_mah = 4500,
                                                  .health_percent = 79.4f,
                                                  .condition = BatteryCondition::ServiceBattery};
  }));
  std::vector<std::tuple<std::string, std::string, ColourToken>> tiles;
  for (const auto& tile : page.battery) tiles.emplace_back(tile.title, tile.value, tile.tone);
  // The four tiles come in a fixed order. 79.4 lies under 80 and warns; the next snapshot has
  // exactly 80, which is already good.
  EXPECT_EQ(tiles, (std::vector<std::tuple<std::string, std::string, ColourToken>>{
                       {"Health", "79%", kWarning},
                       {"Cycles", "312", toneColour(Tone::cpu)},
                       {"Condition", "Service battery", kNeutral},
                       {"Capacity", "4500 mAh", toneColour(Tone::memory)}}));
  page = build(sensorSnapshot([](SystemSnapshot& s) { s.host.battery_health = BatteryHealthSnapshot{.health_percent = 80.0f}; }));
  EXPECT_EQ(page.battery[0].tone, kSuccess);

  page = build(sensorSnapshot([](SystemSnapshot& s) {
    // 19 and 20 stand on the two sides of the limit: a device is low below 20, not at it. The
    // third gives no percentage, so it shows a dash, and hasBattery tells that apart from an empty
    // battery.
    s.host.bluetooth_devices = {BluetoothDeviceBattery{.name = "Keys", .address = "a1", .battery_percent = 19},
                                BluetoothDeviceBattery{.name = "Mouse", .address = "a2", .battery_percent = 20},
                                BluetoothDeviceBattery{.name = "Buds", .address = "a3"}};
  }));
  ASSERT_EQ(page.bluetooth.size(), 3u);
  EXPECT_EQ(page.bluetooth[0].batteryText, "19%");
  EXPECT_TRUE(page.bluetooth[0].low);
  EXPECT_EQ(page.bluetooth[1].batteryText, "20%");
  EXPECT_FALSE(page.bluetooth[1].low);
  EXPECT_EQ(page.bluetooth[2].batteryText, "\u2014");
  EXPECT_FALSE(page.bluetooth[2].hasBattery);
  EXPECT_EQ(page.bluetooth[2].address, "a3");
}

// Fills all nine sections at once, since the order can be seen only when they stand together. The
// order must not depend on which reading was set first, and the fixture sets the energy before the
// cores and the forecast before both.
TEST(SensorDashboardContent, EverySectionInPageOrder) {
  const auto page = build(sensorSnapshot([](SystemSnapshot& s) {
    s.thermal_forecast = ThermalForecast{};
    addEnergy(s, 1e9);
    addCores(s, 2);
    s.host.fans = {fan(0, 1000)};
    s.host.cpu_temperatures = {{"CPU", 50}};
    s.host.power_readings = {{"Package", 3, PowerUnit::Watts}};
    s.host.disks = {{.device_identifier = "sda"}};
    s.host.battery_health = BatteryHealthSnapshot{};
    s.host.bluetooth_devices = {{.name = "Mouse", .address = "aa"}};
  }));
  std::vector<std::string> titles;
  for (const auto& section : page.sections) titles.push_back(section.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Thermal forecast", "Energy & cost", "CPU cores \u00B7 2 cores", "Fans",
                                              "Temperatures", "Power", "Storage health (SMART)", "Battery health",
                                              "Bluetooth devices"}));
  EXPECT_EQ(kinds(page).back(), SensorSectionKind::bluetooth);
  // The strip has its own order, which differs from that of the sections: Temperature and Power
  // come before Fans here.
  std::vector<std::string> cards;
  for (const auto& c : page.glance) cards.push_back(c.title);
  EXPECT_EQ(cards, (std::vector<std::string>{"Thermal", "Temperature", "Power", "Fans", "Storage", "Battery"}));
}

}  // namespace
}  // namespace halvern_ui::sensors

#pragma GCC diagnostic pop
