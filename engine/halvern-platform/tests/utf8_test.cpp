/*
 * Checks UTF-8 repair, validation and code point access against hand-written byte sequences and
 * random bytes. Table cases fix the exact output, while the random test checks only properties
 * that must hold for any input. Repair and validation are checked against each other: text counts
 * as valid exactly when repairing it changes nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "halvern/platform/utf8.h"

namespace halvern_platform {
namespace {

// The UTF-8 encoding of U+FFFD, the replacement character. Three bytes long, so repaired text can
// be longer than its input.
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
    // No separate validity column is needed: a bad sequence is always replaced by different bytes,
    // so input equal to the expected output means valid input.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.why;
    std::string in_place = c.input;
    repair_utf8_in_place(in_place);
    EXPECT_EQ(in_place, c.expected) << c.why;
  }
}

TEST(Utf8Repair, AnyBytesComeOutValidAndValidTextUnchanged) {
  // The fixed seed gives the same byte strings on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 40);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int n = length(random);
    for (int i = 0; i < n; ++i) {
      // Bias towards the interesting lead and continuation ranges.
      const int b = byte(random);
      // Odd rounds use the byte as drawn. Even rounds set the top bit, so 0x41 becomes 0xC1 and
      // the string holds no ASCII at all.
      bytes.push_back(static_cast<char>(round % 2 ? b : 0x80 | (b & 0x7F)));
    }
    const std::string repaired = repair_utf8(bytes);
    ASSERT_TRUE(is_valid_utf8(repaired));
    // The first repair produced valid text, so a second one must leave it alone.
    ASSERT_EQ(repair_utf8(repaired), repaired);
  }
}

// Where and why text is bad, as the binary and JSON readers report it.
TEST(Utf8Validate, FirstBadSequenceItsLengthOrTheEndOfInput) {
  // An error holds the index of the bad sequence and its length. No length means the input ended
  // inside a sequence that more bytes could still complete: E2 82 at the end is incomplete, while
  // F0 9F 98 followed by x is invalid with length 3.
  const struct {
    std::string input;
    std::optional<Utf8Error> error;
    const char* text;
  } cases[] = {
      {"caf\xC3\xA9", std::nullopt, ""},
      {"ab\xFF", Utf8Error{2, 1}, "invalid utf-8 sequence of 1 bytes from index 2"},
      {"0123456789\xE2\x28\xA1", Utf8Error{10, 1}, "invalid utf-8 sequence of 1 bytes from index 10"},
      {"\xF0\x9F\x98x", Utf8Error{0, 3}, "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xED\xA0\x80", Utf8Error{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"a\xE2\x82", Utf8Error{1, std::nullopt}, "incomplete utf-8 byte sequence from index 1"},
      {"\xF4", Utf8Error{0, std::nullopt}, "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& c : cases) {
    const auto error = validate_utf8(c.input);
    EXPECT_EQ(error, c.error) << c.text;
    if (error) {
      EXPECT_EQ(describe_utf8_error(*error), c.text);
    }
  }
}

TEST(Utf8CodePoints, FirstAndLast) {
  // A three-byte character opens the text and a four-byte one closes it, so finding the last code
  // point means going back over three continuation bytes to the lead byte F0.
  const std::string text = "\xE2\x80\x83mid\xF0\x9F\x98\x80";
  EXPECT_EQ(first_code_point(text).value, U'\u2003');
  EXPECT_EQ(first_code_point(text).length, 3u);
  EXPECT_EQ(last_code_point(text).value, U'\U0001F600');
  EXPECT_EQ(last_code_point(text).length, 4u);
  EXPECT_EQ(first_code_point("a").value, U'a');
  EXPECT_EQ(last_code_point("\xC3\xA9").value, U'\u00E9');
}

}  // namespace
}  // namespace halvern_platform
