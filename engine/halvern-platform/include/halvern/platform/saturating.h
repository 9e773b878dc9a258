// halvern/platform/saturating.h
//
// Unsigned arithmetic held at the type's bounds instead of wrapping: counters and byte
// sums from the kernel and from peers may be anything.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace halvern_platform {

template <std::unsigned_integral T>
[[nodiscard]] constexpr T saturating_add(T a, std::type_identity_t<T> b) noexcept {
  return a > std::numeric_limits<T>::max() - b ? std::numeric_limits<T>::max() : T(a + b);
}

template <std::unsigned_integral T>
[[nodiscard]] constexpr T saturating_sub(T a, std::type_identity_t<T> b) noexcept {
  return a > b ? T(a - b) : T(0);
}

template <std::unsigned_integral T>
[[nodiscard]] constexpr T saturating_mul(T a, std::type_identity_t<T> b) noexcept {
  if (a != 0 && b > std::numeric_limits<T>::max() / a) return std::numeric_limits<T>::max();
  return T(a * b);
}

// v held at To's largest value.
template <std::unsigned_integral To, std::unsigned_integral From>
[[nodiscard]] constexpr To saturating_cast(From v) noexcept {
  return v > std::numeric_limits<To>::max() ? std::numeric_limits<To>::max() : static_cast<To>(v);
}

template <std::unsigned_integral T>
[[nodiscard]] constexpr T saturating_increment(T v) noexcept {
  return v == std::numeric_limits<T>::max() ? v : T(v + 1);
}

}  // namespace halvern_platform
