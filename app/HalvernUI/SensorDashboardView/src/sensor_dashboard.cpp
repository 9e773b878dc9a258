/*
 * Turns one system snapshot and the price, carbon and currency settings into the finished value
 * the hardware page shows. buildSensorDashboard first fills the summary fields, because
 * glanceCards reads them back from the page when it makes the six cards. It then returns early if
 * the host reports no sensor family, and otherwise adds sections in page order, each heading under
 * the same condition as its rows so that the two stay in step. The helpers share no state: they
 * read the host or snapshot by reference and return new values. Absent readings arrive as empty
 * optionals or lists and become fallback texts, neutral tones or left-out tiles.
 */
#include "halvern/ui/sensordashboard/sensor_dashboard.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "halvern/bindings/host_readings.h"
#include "halvern/ui/appstate/energy_translation.h"
#include "halvern/ui/format/fixed_number.h"

namespace halvern_ui::sensors {

using halvern_bindings::BatteryHealthSnapshot;
using halvern_bindings::CoreKind;
using halvern_bindings::DiskHealthStatus;
using halvern_bindings::HostSnapshot;
using halvern_bindings::SystemSnapshot;
using halvern_bindings::ThermalState;

namespace {

// kDot carries a space on both sides and kCelsius a leading one, so callers append them without
// adding their own.
constexpr const char* kDot = " \u00B7 ";
constexpr const char* kDash = "\u2014";
constexpr const char* kCelsius = " \u00B0C";
// A nominal pack voltage: the battery reports its capacity in mAh only.
constexpr double kNominalPackVolts = 11.4;

ColourToken success() { return statusColour(Status::success); }
ColourToken warning() { return statusColour(Status::warning); }
ColourToken error() { return statusColour(Status::error); }
ColourToken neutral() { return statusColour(Status::neutral); }

std::string celsius(float value) { return formatFixed(value, 1) + kCelsius; }

// A fan speed for comparing and drawing: NaN counts 0.
float speed(float rpm) { return std::isnan(rpm) ? 0.0f : rpm; }

// Goes through wholeRpm, so the speed is cut, not rounded: 1199.9 gives "1199", and NaN gives "0".
std::string rpmText(float rpm) { return std::to_string(wholeRpm(rpm)); }

ColourToken thermalStateTone(ThermalState state) {
  switch (state) {
    case ThermalState::Nominal: return success();
    case ThermalState::Fair: return warning();
    case ThermalState::Serious:
    case ThermalState::Critical: return error();
  }
  // Reached only by a value outside the listed states; it is shown as the worst case, not as
  // nominal.
  return error();
}

// A forecast with a time to throttle wins over the low power mode text. A forecast without minutes
// falls through to the mode, although forecastContent words that same case as "Throttling now".
std::string thermalDetailOf(const SystemSnapshot& snapshot) {
  if (snapshot.thermal_forecast && snapshot.thermal_forecast->minutes_to_throttle) {
    return "throttle risk in ~" + formatFixed(*snapshot.thermal_forecast->minutes_to_throttle, 0) + " min";
  }
  return snapshot.host.low_power_mode ? "low power mode enabled" : "current system pressure";
}

// The highest of all CPU readings and the GPU reading. Empty when the host has neither, and NaN
// only when every reading is NaN.
std::optional<float> peakTemperature(const HostSnapshot& host) {
  std::optional<float> peak;
  // The isnan test is needed because no number compares greater than NaN: with readings NaN, 61
  // and 72 the peak moves from NaN to 61 to 72. A NaN that comes after a number fails all three
  // tests and is ignored.
  const auto consider = [&](float value) {
    // A NaN loses to any number.
    if (!peak || value > *peak || std::isnan(*peak)) peak = value;
  };
  for (const auto& reading : host.cpu_temperatures) consider(reading.celsius);
  if (host.gpu_temperature_celsius) consider(*host.gpu_temperature_celsius);
  return peak;
}

// The number of fans, then the fastest speed: fans at 1200 and 1800 rpm give "2 · 1800 rpm". The
// empty check must come first, since front() needs at least one fan.
std::string fanLabel(const HostSnapshot& host) {
  if (host.fans.empty()) return "Passive";
  float fastest = speed(host.fans.front().current_rpm);
  for (const auto& fan : host.fans) fastest = std::max(fastest, speed(fan.current_rpm));
  return std::to_string(host.fans.size()) + kDot + rpmText(fastest) + " rpm";
}

// Judges the fastest fan alone, by where it runs between its own minimum and maximum. A slower fan
// close to its own maximum does not change the tone.
ColourToken fanTone(const HostSnapshot& host) {
  if (host.fans.empty()) return neutral();
  const auto* fastest = &host.fans.front();
  // The strict comparison keeps the first of several equally fast fans, so its limits are the ones
  // used.
  for (const auto& fan : host.fans) {
    if (speed(fan.current_rpm) > speed(fastest->current_rpm)) fastest = &fan;
  }
  const float current = speed(fastest->current_rpm);
  const float minimum = speed(fastest->min_rpm);
  const float maximum = speed(fastest->max_rpm);
  // At 4300 rpm within 1000 to 6000 the ratio is 3300 / 5000 = 0.66, a warning; at 5300 it is
  // 0.86, an error. The divisor is at least 1, so equal limits never divide by zero.
  const float ratio = (current - minimum) / std::max(maximum - minimum, 1.0f);
  if (ratio >= 0.85f) return error();
  if (ratio >= 0.6f) return warning();
  return success();
}

// Only a status that reports trouble flags a disk. One that could not be read is not flagged, and
// healthyDisks does not count it either, so it falls between the two counts.
bool flagged(DiskHealthStatus status) {
  switch (status) {
    case DiskHealthStatus::Warning:
    case DiskHealthStatus::Failing:
      return true;
    case DiskHealthStatus::Unknown:
    case DiskHealthStatus::Healthy:
    case DiskHealthStatus::NotSupported:
      return false;
  }
  return false;
}

// The count is signed, as count_if returns it, which is why callers cast the disk list's size
// before comparing.
std::ptrdiff_t flaggedDisks(const HostSnapshot& host) {
  return std::ranges::count_if(host.disks, [](const auto& disk) { return flagged(disk.status); });
}

std::ptrdiff_t healthyDisks(const HostSnapshot& host) {
  return std::ranges::count_if(host.disks, [](const auto& disk) { return disk.status == DiskHealthStatus::Healthy; });
}

// "Healthy" only when every disk's SMART or kernel reading said so: a disk that was not
// read is not known to be healthy.
std::string storageLabel(const HostSnapshot& host) {
  if (host.disks.empty()) return "No data";
  // Flagged disks are looked at first and hide everything else: one failing disk among three gives
  // "1 flagged", even if the other two are healthy.
  const auto count = flaggedDisks(host);
  if (count != 0) return std::to_string(count) + " flagged";
  const auto total = static_cast<std::ptrdiff_t>(host.disks.size());
  const auto healthy = healthyDisks(host);
  if (healthy == total) return "Healthy";
  // Reached when some disks are healthy and the rest were not read, for example "2 of 3 healthy".
  if (healthy != 0) return std::to_string(healthy) + " of " + std::to_string(total) + " healthy";
  // No disk is flagged or healthy by now, so each is Unknown or NotSupported. A mix of the two
  // gives "Unknown".
  const bool unsupported = std::ranges::all_of(
      host.disks, [](const auto& disk) { return disk.status == DiskHealthStatus::NotSupported; });
  return unsupported ? "Not supported" : "Unknown";
}

// The disks counted as SMART devices are those a SMART or kernel reading answered for:
// beside "Not supported" or "Unknown" a count of SMART devices would say the opposite.
std::string storageDetail(const HostSnapshot& host) {
  if (host.disks.empty()) return "no SMART channel yet";
  // Healthy, Warning and Failing all count as read: two healthy disks, one failing and one unknown
  // give "3 SMART device(s)".
  const auto read = std::ranges::count_if(host.disks, [](const auto& disk) {
    return disk.status != DiskHealthStatus::Unknown && disk.status != DiskHealthStatus::NotSupported;
  });
  if (read == 0) return std::to_string(host.disks.size()) + " disk(s), no SMART reading";
  return std::to_string(read) + " SMART device(s)";
}

// The charge is shown only while running on battery. On AC power, or when the charge is missing,
// the health figure comes next, and the plain power source is the last resort.
std::string batteryLabel(const HostSnapshot& host) {
  if (host.on_battery && host.battery_charge_percent) {
    return std::to_string(static_cast<unsigned>(*host.battery_charge_percent)) + "%";
  }
  if (host.battery_health && host.battery_health->health_percent) {
    return formatFixed(*host.battery_health->health_percent, 0) + "% health";
  }
  return host.on_battery ? "Battery" : "AC power";
}

// A charge of 20 or less warns only on battery, while health under 80 warns on AC power too. The
// same health limit colours the Health tile in batteryTiles. A host without any battery reading
// gets success.
ColourToken batteryTone(const HostSnapshot& host) {
  if (host.on_battery && host.battery_charge_percent && *host.battery_charge_percent <= 20) return warning();
  if (host.battery_health && host.battery_health->health_percent && *host.battery_health->health_percent < 80) {
    return warning();
  }
  return success();
}

// Needs the summary fields of page to be filled already; it copies them and works out only the
// details and the remaining tones from host.
std::vector<GlanceCard> glanceCards(const SensorDashboard& page, const HostSnapshot& host) {
  const double watts = page.totalAttributedWatts;
  const auto& peak = page.peakTemperatureCelsius;
  const ColourToken temperature = peak ? temperatureTone(*peak) : neutral();
  // Stays neutral with no disks, or when none is flagged but at least one was not read. Success
  // takes every disk healthy, matching the "Healthy" label from storageLabel.
  ColourToken storage = neutral();
  if (flaggedDisks(host) != 0) {
    storage = warning();
  } else if (!host.disks.empty() && healthyDisks(host) == static_cast<std::ptrdiff_t>(host.disks.size())) {
    storage = success();
  }
  // The order is part of the result: callers pick cards by position, such as index 2 for Power, so
  // a new card in the middle would shift them.
  return {
      // Beside "No sensor" a nominal state would be a reading nothing took.
      halvern_bindings::thermalStateRead(host)
          ? GlanceCard{"Thermal", sensorEnumLabel(host.thermal_state), page.thermalDetail, "thermometer.medium",
                       thermalStateTone(host.thermal_state)}
          : GlanceCard{"Thermal", "Not checked", "no thermal sensor on this machine", "thermometer.medium", neutral()},
      {"Temperature", peak ? celsius(*peak) : "No sensor", "highest reported package or GPU sensor", "thermometer.sun",
       temperature},
      // Without a kernel energy counter nothing measured a draw, not even a zero one.
      {"Power", watts > 0 ? "~" + EnergyTranslation::formatPower(watts) : "Not measured",
       watts > 0 ? "attributed to observed processes" : "no per-process power source", "bolt.fill",
       toneColour(Tone::energy)},
      {"Fans", page.fanSummaryLabel, host.fans.empty() ? "not reported on this machine" : "current hardware cooling", "fan",
       page.fanSummaryTone},
      {"Storage", page.storageSummaryLabel, storageDetail(host), "internaldrive", storage},
      {"Battery", page.batterySummaryLabel, host.on_battery ? "running from battery" : "connected to AC power",
       host.on_battery ? "battery.75percent" : "powerplug", page.batterySummaryTone},
  };
}

// The snapshot must hold a thermal forecast, since it is dereferenced unchecked;
// buildSensorDashboard tests it before the call.
ThermalForecastContent forecastContent(const SystemSnapshot& snapshot) {
  const auto& forecast = *snapshot.thermal_forecast;
  ThermalForecastContent out;
  out.headline = forecast.minutes_to_throttle
                     ? "Throttle likely in ~" + formatFixed(*forecast.minutes_to_throttle, 0) + " min"
                     : "Throttling now";
  // The comparison relies on ThermalState listing its states from mild to severe. A milder state
  // still gets a warning, because the section appears only when there is a forecast.
  out.tone = forecast.state >= ThermalState::Serious ? error() : warning();
  if (forecast.top_contributor_label) {
    out.contributorLine =
        "Top contributor: " + *forecast.top_contributor_label + " \u2014 open it to suspend or lower its priority.";
  }
  const auto& series = snapshot.host_trend.max_cpu_temperature;
  // With fewer than two samples there is no line to draw, and the subtitle and samples stay empty.
  out.showsGraph = series.size() >= 2;
  if (out.showsGraph) {
    out.graphSubtitle = "trend " + formatSignedFixed(forecast.trend_celsius_per_min, 1) + kCelsius + "/min";
    out.graphSamples.assign(series.begin(), series.end());
  }
  return out;
}

std::vector<SensorTile> energyTiles(const HostSnapshot& host, double watts, double pricePerKwh, double gramsPerKwh,
                                    std::string_view currency) {
  // Price and carbon are given per kilowatt-hour, so watts become kilowatts first. 500 W is 0.5
  // kW: at a price of 0.15 that is 0.075 per hour, and at 480 grams it is 240 grams per hour.
  const double kilowatts = watts / 1000;
  const ColourToken energy = toneColour(Tone::energy);
  return {
      {"Attributed draw", "~" + EnergyTranslation::formatPower(watts), energy},
      {"Cost", "~" + EnergyTranslation::formatCostPerHour(kilowatts * pricePerKwh, currency), energy},
      {"Carbon", "~" + EnergyTranslation::formatCarbonPerHour(kilowatts * gramsPerKwh), energy},
      {"Battery left", batteryLeftLabel(host, watts), energy},
  };
}

// Four performance and four efficiency cores give "CPU cores · 4P · 4E". If no core has a known
// kind the title gives the plain total; otherwise cores of unknown kind are left out of it.
std::string coresTitle(const HostSnapshot& host) {
  const auto performance = std::ranges::count(host.per_core_cpu, CoreKind::Performance, &halvern_bindings::CoreLoad::kind);
  const auto efficiency = std::ranges::count(host.per_core_cpu, CoreKind::Efficiency, &halvern_bindings::CoreLoad::kind);
  std::string title = "CPU cores";
  title += kDot;
  if (performance + efficiency == 0) return title + std::to_string(host.per_core_cpu.size()) + " cores";
  return title + std::to_string(performance) + "P" + kDot + std::to_string(efficiency) + "E";
}

std::vector<CoreRow> coreRows(const HostSnapshot& host) {
  std::vector<CoreRow> rows;
  rows.reserve(host.per_core_cpu.size());
  for (const auto& core : host.per_core_cpu) {
    CoreRow row;
    row.index = core.index;
    switch (core.kind) {
      case CoreKind::Performance:
        row.letter = "P";
        row.tone = toneColour(Tone::cpu);
        break;
      case CoreKind::Efficiency:
        row.letter = "E";
        row.tone = toneColour(Tone::memory);
        break;
      case CoreKind::Unknown:
        row.letter = kDash;
        row.tone = neutral();
        break;
    }
    row.label = "Core " + std::to_string(core.index);
    // NaN must be caught before the clamp, which would pass it through because every comparison
    // with NaN is false.
    row.barValue = std::isnan(core.percent) ? 0.0 : std::clamp(static_cast<double>(core.percent), 0.0, 100.0);
    row.loadText = formatFixed(core.percent, 0) + "%";
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<FanRow> fanRows(const HostSnapshot& host) {
  std::vector<FanRow> rows;
  rows.reserve(host.fans.size());
  for (const auto& fan : host.fans) {
    // The speeds are widened to double before subtracting, so the difference of two finite floats
    // cannot overflow.
    const double current = speed(fan.current_rpm);
    const double minimum = speed(fan.min_rpm);
    const double maximum = speed(fan.max_rpm);
    FanRow row;
    row.id = fan.id;
    row.name = fan.name;
    row.speedText = rpmText(fan.current_rpm) + " rpm";
    // Both ends finite, so a bar can always be drawn; above the total it is full.
    row.barTotal = std::max(maximum - minimum, 1.0);
    // An infinite limit makes the span infinite or NaN; std::max lets NaN through when it is the
    // first argument, so this test catches both.
    if (!std::isfinite(row.barTotal)) row.barTotal = std::numeric_limits<double>::max();
    // A fan within 1000 to 6000 rpm running at 2250 has a value of 1250 out of 5000, a quarter of
    // the bar. One at 800, below its minimum, gets 0.
    const double value = std::max(current - minimum, 0.0);
    // Infinite speeds can subtract to NaN, which the std::max above keeps, so it is turned into an
    // empty bar here.
    row.barValue = std::isnan(value) ? 0.0 : std::min(value, row.barTotal);
    row.rangeText = "min " + rpmText(fan.min_rpm) + kDot + "max " + rpmText(fan.max_rpm) + " rpm";
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<SensorTile> temperatureTiles(const HostSnapshot& host) {
  std::vector<SensorTile> tiles;
  for (const auto& reading : host.cpu_temperatures) {
    tiles.push_back({reading.label, celsius(reading.celsius), temperatureTone(reading.celsius)});
  }
  if (host.gpu_temperature_celsius) {
    tiles.push_back({"GPU", celsius(*host.gpu_temperature_celsius), temperatureTone(*host.gpu_temperature_celsius)});
  }
  return tiles;
}

std::vector<SensorTile> powerTiles(const HostSnapshot& host) {
  std::vector<SensorTile> tiles;
  for (const auto& reading : host.power_readings) {
    // The unit text is the enum's case name put into words, so a new unit needs no change here but
    // shows up under its name in code.
    tiles.push_back({reading.label, formatFixed(reading.value, 2) + " " + sensorEnumLabel(reading.unit),
                     toneColour(Tone::energy)});
  }
  return tiles;
}

std::vector<DiskRow> diskRows(const HostSnapshot& host) {
  std::vector<DiskRow> rows;
  for (const auto& disk : host.disks) {
    DiskRow row;
    row.deviceIdentifier = disk.device_identifier;
    // The model is only the display name and may be empty or shared by two disks; deviceIdentifier
    // stays in the row beside it.
    row.name = disk.model.empty() ? disk.device_identifier : disk.model;
    row.statusText = sensorEnumLabel(disk.status);
    row.statusTone = diskStatusTone(disk.status);
    // Presence decides, not the value, so a counter that reports 0 is still listed. The braces
    // accept only a conversion that cannot lose a value: a signed or wider counter type would fail
    // to compile here.
    if (disk.percentage_used) row.metrics.push_back({"Used", std::to_string(unsigned{*disk.percentage_used}) + "%"});
    if (disk.available_spare_percent) {
      row.metrics.push_back({"Spare", std::to_string(unsigned{*disk.available_spare_percent}) + "%"});
    }
    // The escape takes exactly four hex digits, so the C after it is plain text.
    if (disk.temperature_celsius) row.metrics.push_back({"Temp", formatFixed(*disk.temperature_celsius, 0) + "\u00B0C"});
    if (disk.power_on_hours) row.metrics.push_back({"On", std::to_string(*disk.power_on_hours) + "h"});
    if (disk.media_errors) row.metrics.push_back({"Errors", std::to_string(*disk.media_errors)});
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<SensorTile> batteryTiles(const BatteryHealthSnapshot& battery) {
  std::vector<SensorTile> tiles;
  if (battery.health_percent) {
    tiles.push_back({"Health", formatFixed(*battery.health_percent, 0) + "%",
                     *battery.health_percent < 80 ? warning() : success()});
  }
  if (battery.cycle_count) tiles.push_back({"Cycles", std::to_string(*battery.cycle_count), toneColour(Tone::cpu)});
  // The only tile added without a test, so a battery section always has at least one tile.
  tiles.push_back({"Condition", sensorEnumLabel(battery.condition), neutral()});
  if (battery.max_capacity_mah) {
    tiles.push_back({"Capacity", std::to_string(*battery.max_capacity_mah) + " mAh", toneColour(Tone::memory)});
  }
  return tiles;
}

std::vector<BluetoothRow> bluetoothRows(const HostSnapshot& host) {
  std::vector<BluetoothRow> rows;
  for (const auto& device : host.bluetooth_devices) {
    BluetoothRow row;
    row.address = device.address;
    row.name = device.name;
    row.hasBattery = device.battery_percent.has_value();
    row.batteryText = row.hasBattery ? std::to_string(unsigned{*device.battery_percent}) + "%" : kDash;
    // The level is read only after hasBattery holds. 19 is low and 20 is not, while batteryTone
    // warns for the host's own battery at 20 as well.
    row.low = row.hasBattery && *device.battery_percent <= 19;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

// Puts a space before each capital after the first character and lowers it: "ServiceBattery" gives
// "Service battery". A run of capitals is split letter by letter, so "GPUTemp" would give "G p u
// temp". Only ASCII letters are changed, whatever the locale.
std::string caseNameInWords(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 4);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool upper = c >= 'A' && c <= 'Z';
    if (i == 0) {
      out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    } else if (upper) {
      out += ' ';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// Colours the status in a disk's own row. The Storage card chooses its tone separately in
// glanceCards, where a failing disk shows as a warning.
ColourToken diskStatusTone(DiskHealthStatus status) {
  switch (status) {
    case DiskHealthStatus::Failing: return error();
    case DiskHealthStatus::Warning: return warning();
    case DiskHealthStatus::Healthy: return success();
    // Not read: not shown as good.
    case DiskHealthStatus::Unknown:
    case DiskHealthStatus::NotSupported: return neutral();
  }
  return success();
}

// A result of 0 means that no entity reported usable energy. It turns the Power card to "Not
// measured" and leaves out the energy section.
double totalAttributedWatts(const SystemSnapshot& snapshot) {
  double watts = 0;
  for (const auto& entity : snapshot.entities) {
    const double energy = entity.metrics.energy_nj_per_s;
    // The comparison already drops NaN, and isfinite drops infinity; a single such entry would
    // otherwise spoil the whole sum. The division turns nanojoules per second into watts, so
    // 3,000,000,000 becomes 3.0.
    if (energy > 0 && std::isfinite(energy)) watts += energy / 1'000'000'000.0;
  }
  return watts;
}

// Decides whether the page gets any cards or sections at all. A new sensor family must be added
// here too, or a host that has only that family would get an empty page.
bool hasAnySensor(const HostSnapshot& host) {
  return !host.per_core_cpu.empty() || !host.fans.empty() || !host.cpu_temperatures.empty() ||
         !host.power_readings.empty() || !host.disks.empty() || host.battery_health.has_value() ||
         !host.bluetooth_devices.empty();
}

std::int64_t wholeRpm(float rpm) {
  if (std::isnan(rpm)) return 0;
  // 2^63 is a float exactly; -2^63 is the smallest value that fits.
  constexpr float limit = 9223372036854775808.0f;
  // The two bounds differ on purpose: 2^63 itself is one too large for the type, while -2^63 just
  // fits. Converting a float outside the range would be undefined behaviour, so both tests must
  // come before the cast.
  if (rpm >= limit) return std::numeric_limits<std::int64_t>::max();
  if (rpm < -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rpm);
}

std::string batteryLeftLabel(const HostSnapshot& host, double totalWatts) {
  if (!host.on_battery) return "on AC power";
  const auto& battery = host.battery_health;
  // Capacity, charge and a positive draw are all needed; totalWatts is the divisor below, so 0
  // must not get past this test.
  if (battery && battery->max_capacity_mah && *battery->max_capacity_mah != 0 && host.battery_charge_percent &&
      totalWatts > 0) {
    const double charge = std::min(static_cast<double>(*host.battery_charge_percent), 100.0);
    // At 50 percent of 5000 mAh this is 0.5 * 5000 * 11.4 / 1000 = 28.5 Wh. With a draw of 9.5 W
    // that lasts 3 hours, passed on as 180 minutes. The charge is a double and comes first, so no
    // step is done in whole numbers.
    const double wattHours = charge / 100 * *battery->max_capacity_mah * kNominalPackVolts / 1000;
    // An empty battery gives 0 Wh and falls through to the dash instead of showing a time of zero.
    if (wattHours > 0) return "~" + EnergyTranslation::formatMinutes(wattHours / totalWatts * 60);
  }
  return kDash;
}

ColourToken temperatureTone(float celsius) {
  // The higher limit is tested first; the other way round, 95 would stop at the warning.
  if (celsius >= 90) return error();
  if (celsius >= 75) return warning();
  return success();
}

// The page owns copies of all its texts and numbers, so it stays valid after the snapshot and the
// currency view are gone.
SensorDashboard buildSensorDashboard(const SystemSnapshot& snapshot, double pricePerKwh, double gramsPerKwh,
                                     std::string_view currency) {
  const HostSnapshot& host = snapshot.host;
  SensorDashboard page;
  page.hasAnySensor = hasAnySensor(host);
  page.totalAttributedWatts = totalAttributedWatts(snapshot);
  page.thermalDetail = thermalDetailOf(snapshot);
  page.peakTemperatureCelsius = peakTemperature(host);
  page.fanSummaryLabel = fanLabel(host);
  page.fanSummaryTone = fanTone(host);
  page.storageSummaryLabel = storageLabel(host);
  page.batterySummaryLabel = batteryLabel(host);
  page.batterySummaryTone = batteryTone(host);
  // The summary labels and tones above are filled even on this path; only the cards, sections and
  // rows stay empty.
  if (!page.hasAnySensor) return page;

  page.glance = glanceCards(page, host);
  using Kind = SensorSectionKind;
  if (snapshot.thermal_forecast) {
    page.sections.push_back({Kind::thermalForecast, "Thermal forecast"});
    page.forecast = forecastContent(snapshot);
  }
  // The same test as on the Power card, so the section and a measured draw appear together, and
  // energyTiles gets a positive draw for its battery estimate.
  if (page.totalAttributedWatts > 0) {
    page.sections.push_back({Kind::energyCost, "Energy & cost"});
    page.energyTiles = energyTiles(host, page.totalAttributedWatts, pricePerKwh, gramsPerKwh, currency);
    page.energyNote =
        "Sum of per-process attributed energy across observed apps \u2014 an estimate that understates total system "
        "draw (display, idle, other users aren't attributed).";
  }
  if (!host.per_core_cpu.empty()) {
    page.sections.push_back({Kind::cores, coresTitle(host)});
    page.cores = coreRows(host);
  }
  if (!host.fans.empty()) {
    page.sections.push_back({Kind::fans, "Fans"});
    page.fans = fanRows(host);
  }
  // A GPU reading is enough for this section, though it does not count in hasAnySensor: a host
  // with nothing else has already returned above.
  if (!host.cpu_temperatures.empty() || host.gpu_temperature_celsius) {
    page.sections.push_back({Kind::temperatures, "Temperatures"});
    page.temperatures = temperatureTiles(host);
  }
  if (!host.power_readings.empty()) {
    page.sections.push_back({Kind::power, "Power"});
    page.power = powerTiles(host);
  }
  if (!host.disks.empty()) {
    page.sections.push_back({Kind::storage, "Storage health (SMART)"});
    page.disks = diskRows(host);
  }
  if (host.battery_health) {
    page.sections.push_back({Kind::battery, "Battery health"});
    page.battery = batteryTiles(*host.battery_health);
  }
  if (!host.bluetooth_devices.empty()) {
    page.sections.push_back({Kind::bluetooth, "Bluetooth devices"});
    page.bluetooth = bluetoothRows(host);
  }
  return page;
}

}  // namespace halvern_ui::sensors
