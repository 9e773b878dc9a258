// The encoding framework over CoreLoad and a test record that holds every type of
// the notation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "halvern/model/model.h"
#include "halvern/model/testing/bytes.h"
#include "support/test_records.h"

namespace halvern_model {
namespace {

using namespace test_records;
using testing::hex;
using testing::to_hex;

// 12.5 has an exact float value, so its text is short and its bytes, 00 00 48 41, are easy to
// check by hand.
const CoreLoad kLoad{3, 12.5f, CoreKind::Efficiency};

TEST(JsonText, CoreLoadIndentedIs59Bytes) {
  const std::string text = to_json_text(kLoad);
  EXPECT_EQ(text, "{\n  \"index\": 3,\n  \"percent\": 12.5,\n  \"kind\": \"Efficiency\"\n}");
  // The lines take 2, 14, 19, 23 and 1 bytes with their line breaks, and there is no break after
  // the closing brace.
  EXPECT_EQ(text.size(), 59u);
}

TEST(JsonText, CoreLoadCompact) {
  EXPECT_EQ(to_json_text(kLoad, JsonLayout::Compact),
            R"({"index":3,"percent":12.5,"kind":"Efficiency"})");
}

TEST(JsonText, NestedListLayout) {
  Everything e;
  e.cores = {kLoad, kLoad};
  const std::string text = to_json_text(e);
  // The core as it looks two levels down, with four spaces for its braces and six for its fields.
  // The search string below also ends with the brace of the whole record, so cores must be the
  // last key.
  const std::string core =
      "    {\n      \"index\": 3,\n      \"percent\": 12.5,\n      \"kind\": \"Efficiency\"\n    }";
  EXPECT_NE(text.find("\"cores\": [\n" + core + ",\n" + core + "\n  ]\n}"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\"numbers\": [],"), std::string::npos);
  EXPECT_NE(text.find("\"maybe\": null,"), std::string::npos);
  EXPECT_NE(text.find("\"inners\": [],"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
}

TEST(JsonText, ScalarsAndEdgeValues) {
  Everything e;
  // The largest u64 does not fit a signed integer or a double, so it shows that the digits are
  // written from the unsigned value itself. The smallest i64 tests the same for the sign.
  e.u64 = std::numeric_limits<std::uint64_t>::max();
  e.i64 = std::numeric_limits<std::int64_t>::min();
  // Neither NaN nor infinity can be written in JSON, and both come out as null in the text below.
  e.f32 = std::numeric_limits<float>::quiet_NaN();
  e.f64 = -std::numeric_limits<double>::infinity();
  e.text = "a\"b";
  e.inner = Inner{"x", Colour::DeepBlue};
  EXPECT_EQ(to_json_text(e, JsonLayout::Compact),
            R"({"u8":0,"u16":0,"u32":0,"u64":18446744073709551615,"i32":0,)"
            R"("i64":-9223372036854775808,"f32":null,"f64":null,"flag":false,"text":"a\"b",)"
            R"("numbers":[],"maybe":null,"inners":[],"inner":{"label":"x","colour":"deep-blue"},)"
            R"("colour":"red","cores":[]})");
}

TEST(JsonValue, KeysInByteOrderAndF32Widened) {
  // A Json number with a fraction is a double, so 0.1f is widened and prints the digits of the
  // nearest float and not 0.1.
  const Json doc = to_json_value(CoreLoad{3, 0.1f, CoreKind::Efficiency});
  EXPECT_EQ(print_json(doc), R"({"index":3,"kind":"Efficiency","percent":0.10000000149011612})");
}

TEST(JsonValue, NumberKindsAndNull) {
  Everything e;
  e.u64 = std::numeric_limits<std::uint64_t>::max();
  e.i32 = -5;
  e.i64 = 7;
  e.f32 = std::numeric_limits<float>::infinity();
  const Json doc = to_json_value(e);
  EXPECT_TRUE(doc["u64"].is_number_unsigned());
  EXPECT_EQ(doc["u64"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  // is_number_integer() is true for unsigned numbers too, so the second check is needed to show
  // that -5 is held as signed. A positive i64 such as 7 is held as unsigned.
  EXPECT_TRUE(doc["i32"].is_number_integer() && !doc["i32"].is_number_unsigned());
  EXPECT_TRUE(doc["i64"].is_number_unsigned());
  EXPECT_TRUE(doc["f32"].is_null());
  EXPECT_TRUE(doc["f64"].is_number_float());
  EXPECT_TRUE(doc["maybe"].is_null());
  EXPECT_TRUE(doc["numbers"].is_array() && doc["numbers"].empty());
  const std::string printed = print_json(doc);
  EXPECT_EQ(printed.substr(0, 60), R"({"colour":"red","cores":[],"f32":null,"f64":0.0,"flag":false)");
  EXPECT_NE(printed.find(R"("u64":18446744073709551615)"), std::string::npos);
}

TEST(JsonValue, PrinterEscapesAndPrefixKeysSortFirst) {
  Json doc = Json::object();
  doc["ab"] = 1;
  doc["a"] = "x/\x01";
  doc["B"] = Json::array();
  doc["\xc3\xa9"] = Json::object();
  // Keys sort by byte value: "B" is 0x42, "a" 0x61 and the accented letter starts with 0xc3. A key
  // that is the beginning of another comes first, so "a" precedes "ab". The control byte is
  // escaped, but the slash and the UTF-8 letter are not.
  EXPECT_EQ(print_json(doc), "{\"B\":[],\"a\":\"x/\\u0001\",\"ab\":1,\"\xc3\xa9\":{}}");
  EXPECT_EQ(print_json(doc, JsonLayout::Indented),
            "{\n  \"B\": [],\n  \"a\": \"x/\\u0001\",\n  \"ab\": 1,\n  \"\xc3\xa9\": {}\n}");
}

TEST(JsonValue, DeepDocumentPrintsWithoutRecursion) {
  Json doc = Json::array();
  Json* cur = &doc;
  for (int i = 0; i < 10000; ++i) {
    cur->push_back(Json::array());
    // The pointer stays valid because the next push_back goes into the child and not into the
    // array that holds it.
    cur = &(*cur)[0];
  }
  const std::string printed = print_json(doc);
  // There are 10001 arrays, the outer one and 10000 inside it, with two brackets each.
  EXPECT_EQ(printed.size(), 20002u);
  // Dropping a deep nlohmann document recurses; flatten it before it goes out of scope.
  while (!doc.empty()) {
    // The child is moved to a local first, because assigning to doc frees the array that contains
    // it. Each pass thus destroys one level, until the innermost empty array is left.
    Json inner = std::move(doc[0]);
    doc = std::move(inner);
  }
}

TEST(Binary, GoldenVectors) {
  // The expected bytes can be worked out by hand. 50.0f is 0x42480000 and is written low byte
  // first as 00 00 48 42, -2 is in two's complement, a list starts with an 8-byte count, and an
  // absent optional is a single 00.
  const struct {
    std::vector<std::uint8_t> bytes;
    std::string_view expected;
  } cases[] = {
      {to_binary(kLoad), "03 00 00 00 00 00 48 41 02 00 00 00"},
      {to_binary(CoreLoad{3, 50.0f, CoreKind::Efficiency}), "03 00 00 00 00 00 48 42 02 00 00 00"},
      {to_binary(std::vector<CoreLoad>{kLoad}),
       "01 00 00 00 00 00 00 00 03 00 00 00 00 00 48 41 02 00 00 00"},
      {to_binary(std::vector<CoreLoad>{}), "00 00 00 00 00 00 00 00"},
      {to_binary(std::optional<std::string>("ab")), "01 02 00 00 00 00 00 00 00 61 62"},
      {to_binary(std::optional<std::string>()), "00"},
      {to_binary(0.1f), "cd cc cc 3d"},
      {to_binary(true), "01"},
      {to_binary(std::int32_t{-2}), "fe ff ff ff"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_hex(c.bytes), to_hex(hex(c.expected)));
}

TEST(Binary, SizeMatchesAndWriteAppends) {
  std::vector<std::uint8_t> out = {0x02, 0x00};
  write_binary(kLoad, out);
  // The two bytes already there are kept and the 12 of the record follow, four each for index,
  // percent and kind. The record thus starts at out[2].
  EXPECT_EQ(out.size(), 14u);
  EXPECT_EQ(binary_size(kLoad), 12u);
  EXPECT_EQ(out[0], 0x02);
  EXPECT_EQ(out[2], 0x03);
}

TEST(Binary, ReaderErrors) {
  const struct {
    std::string_view bytes;
    std::string_view error;
  } cases[] = {
      // u8..i64, f32, f64, flag=2
      {"00 x2:00 x4:00 x8:00 x4:00 x8:00 x4:00 x8:00 02",
       "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      // text cut short after its length
      {"00 x2:00 x4:00 x8:00 x4:00 x8:00 x4:00 x8:00 00 05 x7:00 61 62", "io error: "},
      // text with a bad byte
      {"00 x2:00 x4:00 x8:00 x4:00 x8:00 x4:00 x8:00 00 03 x7:00 61 ff 62",
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
      {"00 x2:00 x4:00 x8:00 x4:00 x8:00 x4:00 x8:00 00 02 x7:00 61 e2",
       "string is not valid utf8: incomplete utf-8 byte sequence from index 1"},
      // optional tag 2
      {"00 x2:00 x4:00 x8:00 x4:00 x8:00 x4:00 x8:00 00 x8:00 x8:00 02",
       "tag for enum is not valid, found 2"},
      // colour index 3 of 3 variants
      {"00 x2:00 x4:00 x8:00 x4:00 x8:00 x4:00 x8:00 00 x8:00 x8:00 00 x8:00 00 03 00 00 00",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      // input cut inside a number
      {"00 x2:00 x4:00 x8:00 x4:00 x8:00 x4:00 00 00", "io error: unexpected end of file"},
      {"", "io error: unexpected end of file"},
  };
  for (const auto& c : cases) {
    const auto bytes = hex(c.bytes);
    std::span<const std::uint8_t> cursor = bytes;
    const auto r = read_binary<Everything>(cursor);
    ASSERT_FALSE(r.has_value()) << c.error;
    EXPECT_EQ(r.error(), c.error);
    // A failed read must leave the caller's cursor where it was, even when many fields were read
    // before the error.
    EXPECT_EQ(cursor.size(), bytes.size()) << "cursor unchanged on failure";
  }
}

TEST(Binary, CoreKindIndexBound) {
  const auto bytes = hex("03 00 00 00 00 00 48 41 03 00 00 00");
  std::span<const std::uint8_t> cursor = bytes;
  EXPECT_EQ(read_binary<CoreLoad>(cursor).error(),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
}

TEST(Binary, HugeListCountFailsFast) {
  // 2^60 CoreLoads claimed, a few bytes given: must fail on EOF, not on allocation.
  const auto bytes = hex("00 00 00 00 00 00 00 10 03 00 00 00 00 00");
  std::span<const std::uint8_t> cursor = bytes;
  const auto r = read_binary<std::vector<CoreLoad>>(cursor);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "io error: unexpected end of file");
  // A text claiming 2^62 bytes fails before copying anything.
  const auto text = hex("00 00 00 00 00 00 00 40 61");
  std::span<const std::uint8_t> tc = text;
  EXPECT_EQ(read_binary<std::string>(tc).error(), "io error: ");
}

TEST(Binary, TrailingBytesAreLeftOnTheCursor) {
  auto bytes = to_binary(kLoad);
  // The extra byte belongs to whatever comes next, so the reader must neither use it nor treat it
  // as an error. This lets records be read one after another from the same cursor.
  bytes.push_back(0xAA);
  std::span<const std::uint8_t> cursor = bytes;
  const auto r = read_binary<CoreLoad>(cursor);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, kLoad);
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(cursor[0], 0xAA);
}

TEST(Binary, GeneratedRoundTripKeepsBits) {
  Generator gen(20261215);
  for (int i = 0; i < 2000; ++i) {
    const Everything e = gen.everything();
    const auto bytes = to_binary(e);
    ASSERT_EQ(bytes.size(), binary_size(e));
    std::span<const std::uint8_t> cursor = bytes;
    const auto back = read_binary<Everything>(cursor);
    ASSERT_TRUE(back.has_value()) << back.error();
    // Bits are compared because == is wrong for floats here: a NaN is not equal to itself, and
    // -0.0 equals 0.0 although the bytes differ.
    EXPECT_TRUE(same_bits(e, *back)) << "case " << i;
    EXPECT_TRUE(cursor.empty());
  }
}

TEST(Enumerations, NamesAndOrder) {
  EXPECT_EQ(json_name(CoreKind::Performance), "Performance");
  // display_text and debug_text give different spellings of one value, here "serious" and
  // "Serious".
  EXPECT_EQ(display_text(ThermalState::Serious), "serious");
  EXPECT_EQ(debug_text(ThermalState::Serious), "Serious");
  EXPECT_TRUE(ThermalState::Fair < ThermalState::Serious && ThermalState::Serious < ThermalState::Critical);
  EXPECT_EQ(enum_variant_count<ThermalState>(), 4u);
  EXPECT_EQ(variant_name(Colour::DeepBlue), "DeepBlue");
  // The lookup by JSON name is exact about case and gives nullopt for an unknown name. CoreKind
  // keeps its capital letter in JSON, unlike Colour, which writes "deep-blue".
  EXPECT_EQ(enum_from_json_name<CoreKind>("performance"), std::nullopt);
}

}  // namespace
}  // namespace halvern_model
