// The encoding framework over CoreLoad and a test record that holds every type of
// the notation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "halvern/model/model.h"
#include "support/bytes.h"

namespace halvern_model {
namespace {

using testing::hex;
using testing::to_hex;

// A record with every kind of field, for the framework's own tests.
enum class Colour : std::uint32_t { Red, Green, DeepBlue };
HALVERN_ENUM(Colour,
             HALVERN_VARIANT(Red, "red"),
             HALVERN_VARIANT(Green, "green"),
             HALVERN_VARIANT(DeepBlue, "deep-blue"));

struct Inner {
  std::string label;
  std::optional<Colour> colour;
  friend bool operator==(const Inner&, const Inner&) = default;
};
HALVERN_RECORD(Inner,
               required("label", &Self::label),
               defaulted("colour", &Self::colour));

struct Everything {
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  float f32 = 0;
  double f64 = 0;
  bool flag = false;
  std::string text;
  std::vector<std::uint32_t> numbers;
  std::optional<std::string> maybe;
  std::vector<Inner> inners;
  std::optional<Inner> inner;
  Colour colour = Colour::Red;
  std::vector<CoreLoad> cores;
};
HALVERN_RECORD(Everything,
               required("u8", &Self::u8),
               required("u16", &Self::u16),
               required("u32", &Self::u32),
               required("u64", &Self::u64),
               required("i32", &Self::i32),
               required("i64", &Self::i64),
               required("f32", &Self::f32),
               required("f64", &Self::f64),
               required("flag", &Self::flag),
               required("text", &Self::text),
               required("numbers", &Self::numbers),
               none_if_absent("maybe", &Self::maybe),
               defaulted("inners", &Self::inners),
               defaulted("inner", &Self::inner),
               defaulted("colour", &Self::colour, Colour::Green),
               defaulted("cores", &Self::cores));

// Equality that tells NaN payloads apart: the binary form keeps bit patterns.
bool same_bits(const Everything& a, const Everything& b) {
  return a.u8 == b.u8 && a.u16 == b.u16 && a.u32 == b.u32 && a.u64 == b.u64 && a.i32 == b.i32 &&
         a.i64 == b.i64 && std::bit_cast<std::uint32_t>(a.f32) == std::bit_cast<std::uint32_t>(b.f32) &&
         std::bit_cast<std::uint64_t>(a.f64) == std::bit_cast<std::uint64_t>(b.f64) &&
         a.flag == b.flag && a.text == b.text && a.numbers == b.numbers && a.maybe == b.maybe &&
         a.inners == b.inners && a.inner == b.inner && a.colour == b.colour &&
         a.cores.size() == b.cores.size() &&
         std::equal(a.cores.begin(), a.cores.end(), b.cores.begin(), [](auto& x, auto& y) {
           return x.index == y.index && x.kind == y.kind &&
                  std::bit_cast<std::uint32_t>(x.percent) == std::bit_cast<std::uint32_t>(y.percent);
         });
}

const CoreLoad kLoad{3, 12.5f, CoreKind::Efficiency};

TEST(JsonText, CoreLoadIndentedIs59Bytes) {
  const std::string text = to_json_text(kLoad);
  EXPECT_EQ(text, "{\n  \"index\": 3,\n  \"percent\": 12.5,\n  \"kind\": \"Efficiency\"\n}");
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
  e.u64 = std::numeric_limits<std::uint64_t>::max();
  e.i64 = std::numeric_limits<std::int64_t>::min();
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
  EXPECT_EQ(print_json(doc), "{\"B\":[],\"a\":\"x/\\u0001\",\"ab\":1,\"\xc3\xa9\":{}}");
  EXPECT_EQ(print_json(doc, JsonLayout::Indented),
            "{\n  \"B\": [],\n  \"a\": \"x/\\u0001\",\n  \"ab\": 1,\n  \"\xc3\xa9\": {}\n}");
}

TEST(JsonValue, DeepDocumentPrintsWithoutRecursion) {
  Json doc = Json::array();
  Json* cur = &doc;
  for (int i = 0; i < 10000; ++i) {
    cur->push_back(Json::array());
    cur = &(*cur)[0];
  }
  const std::string printed = print_json(doc);
  EXPECT_EQ(printed.size(), 20002u);
  // Dropping a deep nlohmann document recurses; flatten it before it goes out of scope.
  while (!doc.empty()) {
    Json inner = std::move(doc[0]);
    doc = std::move(inner);
  }
}

TEST(Binary, GoldenVectors) {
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
  bytes.push_back(0xAA);
  std::span<const std::uint8_t> cursor = bytes;
  const auto r = read_binary<CoreLoad>(cursor);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, kLoad);
  ASSERT_EQ(cursor.size(), 1u);
  EXPECT_EQ(cursor[0], 0xAA);
}

// Generated values: binary round trip keeps every bit, NaN payloads included.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::string text() {
    static const char* pieces[] = {"", "a", "\xc3\xa9", "\"", "\\", "\n", "\x01", "/", "\xf0\x9f\x98\x80", "z"};
    std::string s;
    const int n = pick(6);
    for (int i = 0; i < n; ++i) s += pieces[pick(10)];
    return s;
  }
  float f32() {
    switch (pick(5)) {
      case 0: return std::bit_cast<float>(0x7fc01234u | (pick(2) ? 0x80000000u : 0));  // NaN payload
      case 1: return pick(2) ? std::numeric_limits<float>::infinity() : -0.0f;
      default: return std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
    }
  }
  double f64() {
    if (pick(4) == 0) return std::bit_cast<double>(0x7ff8000000000abcull);
    return std::bit_cast<double>((static_cast<std::uint64_t>(rng_()) << 32) | rng_());
  }
  Everything everything() {
    Everything e;
    e.u8 = static_cast<std::uint8_t>(rng_());
    e.u16 = static_cast<std::uint16_t>(rng_());
    e.u32 = static_cast<std::uint32_t>(rng_());
    e.u64 = (static_cast<std::uint64_t>(rng_()) << 32) | rng_();
    e.i32 = static_cast<std::int32_t>(rng_());
    e.i64 = static_cast<std::int64_t>((static_cast<std::uint64_t>(rng_()) << 32) | rng_());
    e.f32 = f32();
    e.f64 = f64();
    e.flag = pick(2);
    e.text = text();
    for (int i = pick(4); i > 0; --i) e.numbers.push_back(static_cast<std::uint32_t>(rng_()));
    if (pick(2)) e.maybe = text();
    for (int i = pick(3); i > 0; --i) e.inners.push_back(inner());
    if (pick(2)) e.inner = inner();
    e.colour = static_cast<Colour>(pick(3));
    for (int i = pick(4); i > 0; --i)
      e.cores.push_back({static_cast<std::uint32_t>(rng_()), f32(), static_cast<CoreKind>(pick(3))});
    return e;
  }

 private:
  Inner inner() {
    Inner in{text(), std::nullopt};
    if (pick(2)) in.colour = static_cast<Colour>(pick(3));
    return in;
  }
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
  std::mt19937 rng_;
};

TEST(Binary, GeneratedRoundTripKeepsBits) {
  Generator gen(20261215);
  for (int i = 0; i < 2000; ++i) {
    const Everything e = gen.everything();
    const auto bytes = to_binary(e);
    ASSERT_EQ(bytes.size(), binary_size(e));
    std::span<const std::uint8_t> cursor = bytes;
    const auto back = read_binary<Everything>(cursor);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(same_bits(e, *back)) << "case " << i;
    EXPECT_TRUE(cursor.empty());
  }
}

TEST(Enumerations, NamesAndOrder) {
  EXPECT_EQ(json_name(CoreKind::Performance), "Performance");
  EXPECT_EQ(display_text(ThermalState::Serious), "serious");
  EXPECT_EQ(debug_text(ThermalState::Serious), "Serious");
  EXPECT_TRUE(ThermalState::Fair < ThermalState::Serious && ThermalState::Serious < ThermalState::Critical);
  EXPECT_EQ(enum_variant_count<ThermalState>(), 4u);
  EXPECT_EQ(variant_name(Colour::DeepBlue), "DeepBlue");
  EXPECT_EQ(enum_from_json_name<CoreKind>("performance"), std::nullopt);
}

}  // namespace
}  // namespace halvern_model
