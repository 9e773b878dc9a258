// halvern/model/host_readings.h
//
// Per-core CPU load and the sensor readings of one host sample, and the machine's
// thermal level.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "halvern/model/record.h"

namespace halvern_model {

// Performance level of a CPU core. The only enumeration whose JSON names keep the
// capitalisation of the variant names.
enum class CoreKind : std::uint32_t { Unknown, Performance, Efficiency };
HALVERN_ENUM(CoreKind,
             HALVERN_VARIANT(Unknown, "Unknown"),
             HALVERN_VARIANT(Performance, "Performance"),
             HALVERN_VARIANT(Efficiency, "Efficiency"));

enum class PowerUnit : std::uint32_t { Watts, Volts, Amps };
HALVERN_ENUM(PowerUnit,
             HALVERN_VARIANT(Watts, "watts"),
             HALVERN_VARIANT(Volts, "volts"),
             HALVERN_VARIANT(Amps, "amps"));

// Thermal level, lowest first; compare with the built-in operators (Serious or higher
// counts as thermal pressure).
enum class ThermalState : std::uint32_t { Nominal, Fair, Serious, Critical };
HALVERN_ENUM(ThermalState,
             HALVERN_VARIANT(Nominal, "nominal"),
             HALVERN_VARIANT(Fair, "fair"),
             HALVERN_VARIANT(Serious, "serious"),
             HALVERN_VARIANT(Critical, "critical"));

// "nominal", "fair", ...: the metrics export's label.
constexpr std::string_view display_text(ThermalState state) { return json_name(state); }
// "Nominal", "Fair", ...: the form host-incident messages quote.
constexpr std::string_view debug_text(ThermalState state) { return variant_name(state); }

// Load of one logical core over the last sampling interval.
struct CoreLoad {
  std::uint32_t index = 0;  // platform numbering, from 0
  float percent = 0;        // busy share, 0 to 100
  CoreKind kind = CoreKind::Unknown;
  friend bool operator==(const CoreLoad&, const CoreLoad&) = default;
};
HALVERN_RECORD(CoreLoad,
               required("index", &Self::index),
               required("percent", &Self::percent),
               required("kind", &Self::kind));

struct FanReading {
  std::uint8_t id = 0;
  std::string name;
  float current_rpm = 0;
  float min_rpm = 0;
  float max_rpm = 0;
  friend bool operator==(const FanReading&, const FanReading&) = default;
};
HALVERN_RECORD(FanReading,
               required("id", &Self::id),
               required("name", &Self::name),
               required("current_rpm", &Self::current_rpm),
               required("min_rpm", &Self::min_rpm),
               required("max_rpm", &Self::max_rpm));

struct TemperatureReading {
  std::string label;
  float celsius = 0;
  friend bool operator==(const TemperatureReading&, const TemperatureReading&) = default;
};
HALVERN_RECORD(TemperatureReading,
               required("label", &Self::label),
               required("celsius", &Self::celsius));

struct PowerReading {
  std::string label;
  float value = 0;
  PowerUnit unit = PowerUnit::Watts;
  friend bool operator==(const PowerReading&, const PowerReading&) = default;
};
HALVERN_RECORD(PowerReading,
               required("label", &Self::label),
               required("value", &Self::value),
               required("unit", &Self::unit));

}  // namespace halvern_model
