/*
 * Pins the text helpers to exact UTF-8 bytes, written as hex escapes so the expected values don't
 * depend on how the source is encoded. Each test calls one or two pure functions on literals and
 * shares no state with the others.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "halvern/identity/text.h"

namespace halvern_identity {
namespace {

TEST(UnicodeLowercase, FullMappingWithoutLocale) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Applications/Google Chrome.app", "/applications/google chrome.app"},
      {"\xC3\x84PFEL", "\xC3\xA4pfel"},                                          // ÄPFEL
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final ς
      {"\xC4\xB0", "i\xCC\x87"},       // İ lengthens to i + combining dot
      {"I", "i"},                      // no Turkish dotless ı
      {"\xE1\xBA\x9E", "\xC3\x9F"},    // ẞ
      {"caf\xE9", "caf\xEF\xBF\xBD"},  // a bad byte becomes U+FFFD
      {"", ""},
  };
  for (const auto& [text, lowered] : cases) EXPECT_EQ(unicode_lowercase(text), lowered) << text;
}

TEST(TrimUnicodeWhitespace, BothEndsOnly) {
  EXPECT_EQ(trim_unicode_whitespace("  a b \t\n"), "a b");
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0x\xE3\x80\x80"), "x");  // NBSP and ideographic space
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space stays
  EXPECT_EQ(trim_unicode_whitespace(" \xC3\xA9 "), "\xC3\xA9");
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  EXPECT_EQ(trim_unicode_whitespace(""), "");
}

TEST(CutChars, CountsCharactersNotBytes) {
  EXPECT_EQ(cut_chars("abcdef", 6, 3, "..."), "abcdef");
  // Seven characters exceed the limit of 6, so the first 3 stay and the suffix follows.
  EXPECT_EQ(cut_chars("abcdefg", 6, 3, "..."), "abc...");
  EXPECT_EQ(cut_chars("\xC3\xA9\xC3\xA9\xC3\xA9", 3, 1, "..."), "\xC3\xA9\xC3\xA9\xC3\xA9");
  // Four characters in ten bytes: over the limit of 3, so 2 are kept. The result has five
  // characters, so the limit decides whether to cut, not how long the cut text is.
  EXPECT_EQ(cut_chars("\xC3\xA9\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80", 3, 2, "..."),
            "\xC3\xA9\xC3\xA9...");
  EXPECT_EQ(char_count("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}

TEST(LastPathComponent, TextAfterTheLastSlash) {
  EXPECT_EQ(last_path_component("/usr/bin/rg"), "rg");
  EXPECT_EQ(last_path_component("rg"), "rg");
  // A trailing slash leaves nothing after it; the component before it is not returned.
  EXPECT_EQ(last_path_component("/usr/bin/"), "");
}

}  // namespace
}  // namespace halvern_identity
