// Small helpers shared by the readers; private to the component.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "halvern/platform/text.h"

namespace halvern_sensors::detail {

using halvern_platform::for_each_line;
using halvern_platform::is_space;
using halvern_platform::numbered;
using halvern_platform::parse_number;
using halvern_platform::trim;

// Appends " 2", " 3"... to the second and later readings of a label, so that every
// label of a list names one sensor.
template <class Reading>
void make_labels_unique(std::vector<Reading>& readings) {
  std::unordered_map<std::string, unsigned> seen;
  for (auto& reading : readings) {
    const unsigned count = ++seen[reading.label];
    if (count > 1) reading.label += " " + std::to_string(count);
  }
}

}  // namespace halvern_sensors::detail
