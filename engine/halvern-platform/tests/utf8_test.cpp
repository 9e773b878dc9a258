#include <gtest/gtest.h>

#include <random>
#include <string>

#include "halvern/platform/utf8.h"

namespace halvern_platform {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct RepairCase {
  const char* why;
  std::string input;
  std::string expected;
};

TEST(Utf8Repair, ReplacesEachMaximalInvalidSubpartOnce) {
  const RepairCase cases[] = {
      {"plain ASCII stays", "kworker/0:1", "kworker/0:1"},
      {"valid multibyte stays", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"truncated euro sign at the end is one subpart", "a\xE2\x82", "a" + kFffd},
      {"truncated sequence followed by ASCII",
       "\xE2\x82"
       "A",
       kFffd + "A"},
      {"lone continuation bytes are one each", "\x80\x80", kFffd + kFffd},
      {"overlong two-byte form: invalid lead, then a lone continuation", "\xC0\xAF", kFffd + kFffd},
      {"overlong three-byte form", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
      {"surrogate half", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"bytes that never occur", "\xFF\xFE", kFffd + kFffd},
      {"three of four bytes, then ASCII", "\xF0\x9F\x98x", kFffd + "x"},
      // Past the eight-byte ASCII stride, so the slow path takes over mid-text.
      {"bad byte after a long ASCII run", "0123456789abcdef\xFFtail",
       "0123456789abcdef" + kFffd + "tail"},
      {"NUL is valid", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair_utf8(c.input), c.expected) << c.why;
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.why;
    std::string in_place = c.input;
    repair_utf8_in_place(in_place);
    EXPECT_EQ(in_place, c.expected) << c.why;
  }
}

TEST(Utf8Repair, AnyBytesComeOutValidAndValidTextUnchanged) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 40);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int n = length(random);
    for (int i = 0; i < n; ++i) {
      // Bias towards the interesting lead and continuation ranges.
      const int b = byte(random);
      bytes.push_back(static_cast<char>(round % 2 ? b : 0x80 | (b & 0x7F)));
    }
    const std::string repaired = repair_utf8(bytes);
    ASSERT_TRUE(is_valid_utf8(repaired));
    ASSERT_EQ(repair_utf8(repaired), repaired);
  }
}

}  // namespace
}  // namespace halvern_platform
