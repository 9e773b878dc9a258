/*
 * Pins the writer's exact text for a nested snippet, for single values and for key order, then
 * checks what the writer and the reader refuse. A round trip at the end ties the two together.
 * Tests that expect a successful write go through one helper, which reports a failed write with
 * its reason.
 */
#include "halvern/ui/format/platform_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace halvern_ui {
namespace {

using Json = nlohmann::json;

// The message, and with it text.error(), is evaluated only when the expectation fails, so error()
// is not called on a result that holds a value.
std::string written(const Json& value) {
  auto text = writePlatformJson(value);
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
}

// The registration snippet, byte for byte: sorted keys, " : ", one element per line,
// escaped slashes, no final newline.
TEST(PlatformJson, WritesTheRegistrationSnippetForm) {
  // "command" is listed before "args" here, while the expected text has them sorted.
  Json root = {{"mcpServers",
                {{"halvern",
                  {{"command", "/usr/lib/halvern/halvern-mcp"},
                   {"args", Json::array({"/home/ann/.halvern/mcp.sock"})}}}}}};
  EXPECT_EQ(written(root),
            "{\n"
            "  \"mcpServers\" : {\n"
            "    \"halvern\" : {\n"
            "      \"args\" : [\n"
            "        \"\\/home\\/ann\\/.halvern\\/mcp.sock\"\n"
            "      ],\n"
            "      \"command\" : \"\\/usr\\/lib\\/halvern\\/halvern-mcp\"\n"
            "    }\n"
            "  }\n"
            "}");
}

TEST(PlatformJson, ScalarsContainersAndEscapes) {
  struct Case {
    Json value;
    std::string text;
  };
  // The less obvious rows: 3.0 loses its fraction, -0.0 keeps its sign, and 16.7f prints long when
  // cast but short through platformJsonFloat. The control-character string is given its length of
  // 5; its last byte, 0x7f, is not below 0x20 and so stays unescaped.
  const Case cases[] = {
      {Json::array(), "[]"},
      {Json::object(), "{}"},
      {Json{{"a", Json::array()}, {"b", Json::object()}}, "{\n  \"a\" : [],\n  \"b\" : {}\n}"},
      {Json::array({1, Json::array({2})}), "[\n  1,\n  [\n    2\n  ]\n]"},
      {Json(nullptr), "null"},
      {Json(true), "true"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Json(0.1), "0.1"},
      {Json(3.0), "3"},
      {Json(-0.0), "-0"},
      {Json(1e300), "1e+300"},
      {Json(static_cast<double>(16.7f)), "16.700000762939453"},
      {Json(platformJsonFloat(16.7f)), "16.7"},
      {Json(platformJsonFloat(0.1f)), "0.1"},
      {Json("a\"b\\c/d"), "\"a\\\"b\\\\c\\/d\""},
      {Json(std::string("\n\t\x01\x1f\x7f", 5)), "\"\\u000a\\u0009\\u0001\\u001f\x7f\""},
      {Json("é€😀"), "\"é€😀\""},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.value), c.text) << c.value.dump();
}

// Keys sort by UTF-16 code units: a character beyond U+FFFF (a surrogate pair) comes before
// U+FF01, though its UTF-8 bytes are greater.
TEST(PlatformJson, KeysSortByUtf16CodeUnits) {
  // The second key is U+1F600, whose first unit 0xD83D is below 0xFF01, although its UTF-8 lead
  // byte 0xF0 is above 0xEF.
  Json object = {{"\xEF\xBC\x81", 1}, {"\xF0\x9F\x98\x80", 2}, {"B", 3}, {"a", 4}};
  EXPECT_EQ(written(object),
            "{\n  \"B\" : 3,\n  \"a\" : 4,\n  \"\xF0\x9F\x98\x80\" : 2,\n  \"\xEF\xBC\x81\" : 1\n}");
}

// Infinity sits inside an array to show that a nested failure reaches the caller. "\xC3" is a lead
// byte with nothing after it, and "\xFF" occurs nowhere in UTF-8; the latter is used as a key,
// because keys pass the same check as texts.
TEST(PlatformJson, RefusesWhatHasNoTextForm) {
  EXPECT_FALSE(writePlatformJson(Json(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_FALSE(writePlatformJson(Json::array({std::numeric_limits<double>::infinity()})));
  EXPECT_FALSE(writePlatformJson(Json(std::string("\xC3"))));
  EXPECT_FALSE(writePlatformJson(Json{{std::string("\xFF"), 1}}));
  EXPECT_FALSE(writePlatformJson(Json::binary({1, 2})));
}

TEST(PlatformJson, ReaderTakesObjectsAndArraysOnly) {
  EXPECT_TRUE(readPlatformJson("{\"a\":[1]}"));
  EXPECT_TRUE(readPlatformJson(" [] "));
  // Covers empty and blank input, scalars at the root, trailing text, a cut-off object and a key
  // with invalid UTF-8.
  for (std::string_view bad : {"", "   ", "1", "\"text\"", "null", "{} x", "{\"a\":", "{\"\xC3\":1}"}) {
    EXPECT_FALSE(readPlatformJson(bad)) << bad;
  }
  // What the writer writes reads back equal.
  Json value = {{"k/", Json::array({1.5, -2, "x\ny"})}, {"e", Json::object()}};
  // The value holds a slash in a key and a line break in a text, so both escapes have to be undone
  // for the comparison to hold.
  auto back = readPlatformJson(written(value));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, value);
}

}  // namespace
}  // namespace halvern_ui
