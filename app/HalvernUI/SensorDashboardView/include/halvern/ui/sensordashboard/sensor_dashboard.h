// halvern/ui/sensordashboard/sensor_dashboard.h
//
// The hardware page's content from one snapshot and the three energy settings: whether
// the host reports any sensor family, the six at-a-glance cards, and the sections it
// supports in page order with their rows and tiles. Pure: the same inputs give the same
// value. Numbers are written in the C locale; energy texts come from EnergyTranslation.
// Colours leave as ColourToken values. Names from the engine (sensor labels, fan names,
// disk models, device names, the top contributor) are kept as they are: the view shows
// them as plain text.
//
//   const SensorDashboard page = buildSensorDashboard(state.snapshot(), 0.15, 480, "$");
//   page.glance[2].value;                       // "~3.0 W"
//   sensorEnumLabel(DiskHealthStatus::NotSupported);   // "Not supported"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui::sensors {

// A lower camel case name in words: "notSupported" gives "Not supported".
[[nodiscard]] std::string caseNameInWords(std::string_view name);

// "Nominal", "Not supported", "Service battery", "Watts".
template <class E>
  requires std::is_enum_v<E>
[[nodiscard]] std::string sensorEnumLabel(E value) {
  return caseNameInWords(halvern_bindings::caseName(value));
}

// Failing is error, warning is warning, every other status success.
[[nodiscard]] ColourToken diskStatusTone(halvern_bindings::DiskHealthStatus status);

// Watts summed over the entities whose energy is positive and finite.
[[nodiscard]] double totalAttributedWatts(const halvern_bindings::SystemSnapshot& snapshot);

// Any of per-core load, fans, CPU temperatures, power rails, disks, a battery record or
// Bluetooth devices (a GPU temperature, a forecast or energy alone do not count).
[[nodiscard]] bool hasAnySensor(const halvern_bindings::HostSnapshot& host);

// A speed as a whole number of rpm, cut toward zero; NaN counts 0 and a speed beyond the
// signed 64-bit range takes its nearest end.
[[nodiscard]] std::int64_t wholeRpm(float rpm);

// The estimate of what the battery has left at totalWatts: "~3.0 h", "~34 min", "on AC
// power" off battery, "—" when it cannot be told.
[[nodiscard]] std::string batteryLeftLabel(const halvern_bindings::HostSnapshot& host, double totalWatts);

// 90 °C and more error, 75 and more warning, otherwise (NaN too) success.
[[nodiscard]] ColourToken temperatureTone(float celsius);

struct GlanceCard {
  std::string title;
  std::string value;
  std::string detail;
  std::string symbol;
  ColourToken tone;
};

struct SensorTile {
  std::string title;
  std::string value;
  ColourToken tone;
};

struct MetricPair {
  std::string label;
  std::string value;
};

enum class SensorSectionKind : std::uint8_t {
  thermalForecast,
  energyCost,
  cores,
  fans,
  temperatures,
  power,
  storage,
  battery,
  bluetooth,
};

struct SensorSectionHeading {
  SensorSectionKind kind;
  std::string title;
};

struct ThermalForecastContent {
  std::string headline;  // "Throttle likely in ~12 min" or "Throttling now"
  ColourToken tone = ColourToken::secondary;
  std::optional<std::string> contributorLine;
  // The CPU temperature graph, from two samples on.
  bool showsGraph = false;
  std::string graphSubtitle;  // "trend +0.4 °C/min"
  std::vector<double> graphSamples;
};

struct CoreRow {
  std::uint32_t index = 0;
  std::string letter;  // "P", "E" or "—"
  ColourToken tone = ColourToken::secondary;
  std::string label;      // "Core 3"
  double barValue = 0;    // the load within 0 to 100
  std::string loadText;   // the load as it came, "130%"
};

struct FanRow {
  std::uint8_t id = 0;
  std::string name;
  std::string speedText;  // "1200 rpm"
  double barValue = 0;    // within 0 to barTotal
  double barTotal = 1;
  std::string rangeText;  // "min 1000 · max 6000 rpm"
};

struct DiskRow {
  std::string deviceIdentifier;
  std::string name;  // the model, else the device identifier
  std::string statusText;
  ColourToken statusTone = ColourToken::secondary;
  std::vector<MetricPair> metrics;  // only the counters the disk reports
};

struct BluetoothRow {
  std::string address;
  std::string name;
  std::string batteryText;  // "64%", or "—" without a level
  bool hasBattery = false;
  bool low = false;  // 19 % and below
};

struct SensorDashboard {
  bool hasAnySensor = false;
  double totalAttributedWatts = 0;
  std::string thermalDetail;
  std::optional<float> peakTemperatureCelsius;
  std::string fanSummaryLabel;
  ColourToken fanSummaryTone = ColourToken::secondary;
  std::string storageSummaryLabel;
  std::string batterySummaryLabel;
  ColourToken batterySummaryTone = ColourToken::secondary;

  // Empty while hasAnySensor is false.
  std::vector<GlanceCard> glance;  // Thermal, Temperature, Power, Fans, Storage, Battery
  std::vector<SensorSectionHeading> sections;

  std::optional<ThermalForecastContent> forecast;
  std::vector<SensorTile> energyTiles;
  std::string energyNote;
  std::vector<CoreRow> cores;
  std::vector<FanRow> fans;
  std::vector<SensorTile> temperatures;
  std::vector<SensorTile> power;
  std::vector<DiskRow> disks;
  std::vector<SensorTile> battery;
  std::vector<BluetoothRow> bluetooth;
};

// pricePerKwh in the user's currency, gramsPerKwh of CO₂, currency put before amounts.
[[nodiscard]] SensorDashboard buildSensorDashboard(const halvern_bindings::SystemSnapshot& snapshot,
                                                   double pricePerKwh, double gramsPerKwh,
                                                   std::string_view currency);

}  // namespace halvern_ui::sensors
