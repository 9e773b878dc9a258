// Checks shared by the model's tests: a value's binary form against golden bytes, the
// JSON reader's messages and the array form cut short.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "halvern/model/binary.h"
#include "halvern/model/json_reader.h"
#include "halvern/model/json_text.h"
#include "halvern/model/testing/bytes.h"

namespace halvern_model::testing {

// The value's binary form is exactly bytes_hex, its size pass agrees, and it reads back
// whole.
template <class T>
void expect_binary(const T& value, std::string_view bytes_hex) {
  const auto bytes = to_binary(value);
  EXPECT_EQ(to_hex(bytes), to_hex(hex(bytes_hex)));
  EXPECT_EQ(binary_size(value), bytes.size());
  std::span<const std::uint8_t> cursor = bytes;
  const auto back = read_binary<T>(cursor);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_TRUE(*back == value);
  EXPECT_TRUE(cursor.empty());
}

// The reader's message without its position (" at line L column C"), or "ok".
template <class T>
std::string read_message(std::string_view json) {
  const auto r = from_json_text<T>(json);
  if (r) return "ok";
  const std::string& e = r.error();
  const auto at = e.rfind(" at line ");
  return at == std::string::npos ? e : e.substr(0, at);
}

// The first n fields of value as a compact JSON array: the array form cut short.
template <ModelRecord T>
std::string json_array_prefix(const T& value, std::size_t n) {
  std::string out = "[";
  std::size_t i = 0;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          if (i < n) {
            if (i > 0) out += ',';
            append_json_text(out, value.*(f.member), JsonLayout::Compact);
          }
          ++i;
        };
        (one(field), ...);
      },
      record_fields<T>());
  return out + "]";
}

// value with the fields from position n on at the values the reader gives when absent.
template <ModelRecord T>
T with_absent_from(T value, std::size_t n) {
  std::size_t i = 0;
  std::apply(
      [&](const auto&... field) {
        auto one = [&](const auto& f) {
          if (i++ >= n) value.*(f.member) = f.default_value;
        };
        (one(field), ...);
      },
      record_fields<T>());
  return value;
}

// Reads the array form of full cut to every length 0..N. expected[n] is -1 when the
// array of n elements must read (as full with the missing fields at their defaults),
// otherwise the number the invalid-length error must carry.
template <ModelRecord T>
void expect_array_lengths(const T& full, const std::vector<int>& expected) {
  constexpr std::size_t count = record_field_count<T>();
  ASSERT_EQ(expected.size(), count + 1);
  for (std::size_t n = 0; n <= count; ++n) {
    const std::string json = json_array_prefix(full, n);
    const auto r = from_json_text<T>(json);
    if (expected[n] < 0) {
      ASSERT_TRUE(r.has_value()) << n << " elements: " << r.error();
      EXPECT_TRUE(*r == with_absent_from(full, n)) << n << " elements";
    } else {
      EXPECT_EQ(read_message<T>(json), "invalid length " + std::to_string(expected[n]) +
                                           ", expected struct " + std::string(record_name<T>()) +
                                           " with " + std::to_string(count) + " elements")
          << n << " elements";
    }
  }
}

}  // namespace halvern_model::testing
