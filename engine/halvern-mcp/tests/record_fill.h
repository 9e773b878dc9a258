// Fills any declared record from a seeded generator: every optional set, none set, or
// each chosen at random, with edge numbers (NaN, infinities, -0, denormals, bounds) and
// texts that need escaping or run long. Containers stop growing a few levels down so
// recursive records end.
#pragma once

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "halvern/model/json_document.h"
#include "halvern/model/record.h"

namespace halvern_mcp::testing {

enum class Fill { AllSet, NoneSet, Random };

class RecordFiller {
 public:
  // signed_counts: unsigned 64-bit numbers stay below 2^63, for readers that take them
  // as signed.
  RecordFiller(std::uint64_t seed, Fill mode, bool signed_counts = false)
      : rng_(seed), mode_(mode), signed_counts_(signed_counts) {}

  template <class T>
  void fill(T& value) {
    using namespace halvern_model;
    if constexpr (std::same_as<T, bool>) {
      value = coin();
    } else if constexpr (ModelInteger<T>) {
      using L = std::numeric_limits<T>;
      const bool halved = signed_counts_ && std::is_unsigned_v<T> && sizeof(T) == 8;
      const T top = halved ? static_cast<T>(std::numeric_limits<std::int64_t>::max()) : L::max();
      const T picks[] = {0, 1, top, L::min(), static_cast<T>(halved ? rng_() >> 1 : rng_())};
      value = picks[rng_() % std::size(picks)];
    } else if constexpr (ModelFloat<T>) {
      const T picks[] = {T(0.1), T(12.5), T(-0.0), std::numeric_limits<T>::quiet_NaN(),
                         std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity(),
                         std::numeric_limits<T>::denorm_min(), T(1e-7), T(123456789.25),
                         static_cast<T>(static_cast<double>(rng_() % 100000) / 7)};
      value = picks[rng_() % std::size(picks)];
    } else if constexpr (std::same_as<T, std::string>) {
      // The last pick: a long text, as a command line or an environment can be.
      static const std::string long_text = std::string(6000, 'L') + "\xc3\xa9\"\\\n";
      const char* picks[] = {"", "plain", "q\"b\\", "\x01", "\xc3\xa9", "\x7f", "tab\tline\n",
                             "/usr/lib/libz.so.1", "zz", "a", long_text.c_str()};
      value = picks[rng_() % std::size(picks)];
    } else if constexpr (ModelEnum<T>) {
      value = static_cast<T>(rng_() % enum_variant_count<T>());
    } else if constexpr (ModelOptional<T>) {
      const bool set = mode_ == Fill::AllSet || (mode_ == Fill::Random && coin());
      if (set) {
        fill(value.emplace());
      } else {
        value.reset();
      }
    } else if constexpr (ModelList<T>) {
      value.clear();
      const std::size_t n = elements();
      for (std::size_t i = 0; i < n; ++i) nested([&] { fill(value.emplace_back()); });
    } else if constexpr (ModelMap<T>) {
      value.clear();
      const std::size_t n = elements();
      for (std::size_t i = 0; i < n; ++i) {
        std::string key;
        fill(key);
        nested([&] { fill(value[key]); });
      }
    } else if constexpr (ModelJson<T>) {
      value = Json::object();
      for (std::size_t i = elements(); i > 0; --i) {
        std::string key;
        fill(key);
        double number = 0;
        fill(number);
        value[key] = coin() ? Json(number) : Json::array({std::uint64_t{7}, nullptr, key});
      }
    } else if constexpr (ModelRecord<T>) {
      halvern_model::detail::for_each_field<T>([&](const auto& field) { fill(value.*(field.member)); });
    } else {
      static_assert(sizeof(T) == 0, "no filler for this type");
    }
  }

 private:
  bool coin() { return rng_() % 2 == 0; }
  std::size_t elements() {
    if (depth_ >= 3 || mode_ == Fill::NoneSet) return 0;
    return mode_ == Fill::AllSet ? 2 : rng_() % 3;
  }
  template <class F>
  void nested(F&& f) {
    ++depth_;
    f();
    --depth_;
  }

  std::mt19937_64 rng_;
  Fill mode_;
  bool signed_counts_;
  int depth_ = 0;
};

template <class T>
T filled(std::uint64_t seed, Fill mode, bool signed_counts = false) {
  T value{};
  RecordFiller(seed, mode, signed_counts).fill(value);
  return value;
}

}  // namespace halvern_mcp::testing
