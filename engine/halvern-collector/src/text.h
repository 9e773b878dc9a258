// Small text helpers shared by the readers; private to the component.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

#include "halvern/platform/text.h"

namespace halvern_collector::detail {

using halvern_platform::for_each_line;
using halvern_platform::is_space;
using halvern_platform::parse_number;
using halvern_platform::saturating_add;
using halvern_platform::saturating_mul;
using halvern_platform::trim;

}  // namespace halvern_collector::detail
