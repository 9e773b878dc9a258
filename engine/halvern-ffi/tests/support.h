// Test helpers: hex bytes, and records filled in every field.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "halvern/ffi/records.h"
#include "halvern/model/testing/bytes.h"

namespace halvern_ffi::testing {

using halvern_model::testing::hex;
using halvern_model::testing::to_hex;

// A value with every field set away from its default: numbers from seed, texts
// non-empty, optionals present, sequences of two items, enumerations at their last case.
template <class T>
T filled(std::uint32_t seed) {
  if constexpr (std::same_as<T, bool>) {
    return true;
  } else if constexpr (std::same_as<T, std::uint8_t>) {
    return static_cast<std::uint8_t>(seed % 200 + 1);
  } else if constexpr (std::same_as<T, std::uint32_t>) {
    return 0x0100'0000u + seed;
  } else if constexpr (std::same_as<T, std::uint64_t>) {
    return 0x0102'0304'0506'0000ull + seed;
  } else if constexpr (std::same_as<T, float>) {
    return 0.25f + static_cast<float>(seed);
  } else if constexpr (std::same_as<T, double>) {
    return 1e10 + seed;
  } else if constexpr (std::same_as<T, std::string>) {
    return "t\xC3\xA9xt " + std::to_string(seed);
  } else if constexpr (halvern_model::ModelEnum<T>) {
    return static_cast<T>(halvern_model::enum_variant_count<T>() - 1);
  } else if constexpr (halvern_model::ModelOptional<T>) {
    return T(filled<typename T::value_type>(seed + 1));
  } else if constexpr (halvern_model::ModelList<T>) {
    return T{filled<typename T::value_type>(seed + 1), filled<typename T::value_type>(seed + 2)};
  } else {
    T value{};
    std::uint32_t next = seed;
    halvern_model::detail::for_each_field<T>([&](const auto& field) {
      using M = typename std::remove_cvref_t<decltype(field)>::member_type;
      value.*(field.member) = filled<M>(next++ * 7);
    });
    return value;
  }
}

// Calls f.template operator()<T>() for every type of the list.
template <class... T, class F>
void for_each_type(TypeList<T...>, F&& f) {
  (f.template operator()<T>(), ...);
}

inline std::span<const std::uint8_t> view(const std::vector<std::uint8_t>& bytes) {
  return bytes;
}

}  // namespace halvern_ffi::testing
