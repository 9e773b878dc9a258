/*
 * Fixes the exact JSON text that the number and string writers append to a caller's string. The
 * float tables go through two small helpers that start from an empty string, while integers and
 * strings call the writers directly. Finite floats use few digits and keep a ".0" when whole, and
 * non-finite ones become null.
 */
#include "halvern/model/json_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace halvern_model {
namespace {

std::string f32(float v) {
  std::string s;
  append_f32(s, v);
  return s;
}
std::string f64(double v) {
  std::string s;
  append_f64(s, v);
  return s;
}

// Whole floats stay in plain notation up to 1e12 and switch to an exponent at 1e13. Digits a float
// can't hold become zeros: 123456789.0f is written as 123456790.0.
TEST(NumberFormat, F32Table) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.1"},
      {2.0f / 3.0f, "0.6666667"},
      {123456789.0f, "123456790.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {0.000001f, "0.000001"},
      {1.5e-7f, "1.5e-7"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {100.0f, "100.0"},
      {65.0f, "65.0"},
      {0.001f, "0.001"},
      {12.5f, "12.5"},
      {-12.5f, "-12.5"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
  };
  for (const auto& c : cases) EXPECT_EQ(f32(c.value), c.text) << c.text;
}

// The limits differ from those for float: 1e15 is still plain, and 0.000001 already becomes 1e-6.
TEST(NumberFormat, F64Table) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.2345678901234567e19, "1.2345678901234567e+19"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.1, "0.1"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {5e-324, "5e-324"},
      {-1.5e300, "-1.5e+300"},
  };
  for (const auto& c : cases) EXPECT_EQ(f64(c.value), c.text) << c.text;
}

TEST(NumberFormat, NonFiniteIsNull) {
  EXPECT_EQ(f32(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(f32(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(f64(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(f64(std::numeric_limits<double>::quiet_NaN()), "null");
}

TEST(NumberFormat, IntegersExact) {
  std::string s;
  append_u64(s, std::numeric_limits<std::uint64_t>::max());
  s += ' ';
  append_i64(s, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(s, "18446744073709551615 -9223372036854775808");
}

// The NUL row passes its length, because a plain literal would end at the zero byte. The slash,
// 0x7f and UTF-8 bytes pass through unescaped.
TEST(StringEscaping, Table) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"\"\\\n\t\x01\xc3\xa9", "\"\\\"\\\\\\n\\t\\u0001\xc3\xa9\""},
      {"a/b\x7f", "\"a/b\x7f\""},
      {"\x1b", "\"\\u001b\""},
      {"\b\f\r", "\"\\b\\f\\r\""},
      {std::string_view("\0x", 2), "\"\\u0000x\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    std::string s;
    append_json_string(s, c.in);
    EXPECT_EQ(s, c.out);
  }
}

}  // namespace
}  // namespace halvern_model
