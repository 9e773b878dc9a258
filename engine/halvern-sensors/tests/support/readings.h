// Test helpers: fixture trees and readings as short texts that compare whole lists.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "halvern/model/host_readings.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_sensors::testing {

// Without the environment variable the path is relative, so the tests then have to run from the
// directory that holds "fixtures".
inline std::string fixture_path(const std::string& name) {
  const char* root = std::getenv("HALVERN_FIXTURES");
  return std::string(root ? root : "fixtures") + "/" + name;
}

// Copies a fixture tree into a temporary tree, links included, so a test can change
// files between two samples.
inline void copy_fixture(const std::string& name, const halvern_platform::testing::TempTree& tree) {
  // Links are copied as links, which keeps the shape of a sysfs tree. This overload throws on
  // failure, so a missing fixture ends the test at once instead of leaving an empty tree.
  std::filesystem::copy(
      fixture_path(name), tree.path(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
}

// The {:g} format drops trailing zeros and keeps six significant digits: 1054.0 becomes "1054".
// Expected texts stay short, but differences beyond the sixth digit are not seen.
inline std::vector<std::string> texts(const std::vector<halvern_model::FanReading>& fans) {
  std::vector<std::string> out;
  for (const auto& f : fans) {
    out.push_back(fmt::format("{} {} {:g} rpm ({:g}..{:g})", f.id, f.name, f.current_rpm, f.min_rpm,
                              f.max_rpm));
  }
  return out;
}

inline std::vector<std::string> texts(
    const std::vector<halvern_model::TemperatureReading>& readings) {
  std::vector<std::string> out;
  for (const auto& r : readings) out.push_back(fmt::format("{} {:g} C", r.label, r.celsius));
  return out;
}

// The unit is part of the text, so a right value under the wrong unit still fails the comparison.
inline std::vector<std::string> texts(const std::vector<halvern_model::PowerReading>& readings) {
  std::vector<std::string> out;
  for (const auto& r : readings) {
    // Any unit other than watts or volts is shown as amperes, so a new PowerUnit value needs a
    // branch here.
    const char* unit = r.unit == halvern_model::PowerUnit::Watts   ? "W"
                       : r.unit == halvern_model::PowerUnit::Volts ? "V"
                                                                   : "A";
    out.push_back(fmt::format("{} {:g} {}", r.label, r.value, unit));
  }
  return out;
}

}  // namespace halvern_sensors::testing
