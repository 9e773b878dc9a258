// Per-core load, fan, temperature and power readings and the thermal state: byte
// vectors, JSON forms, reader bounds and the thermal state's order and text forms.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "halvern/model/model.h"
#include "halvern/model/testing/bytes.h"
#include "halvern/model/testing/read_errors.h"

namespace halvern_model {
namespace {

using testing::hex;
using testing::read_error;
using testing::to_hex;

// Gives the error text of a failed binary read, or an empty string when the bytes decode. An empty
// result therefore stands for success in the tables below. The vector is taken by value, so the
// span over it stays valid for the whole read.
template <class T>
std::string read_binary_error(std::vector<std::uint8_t> bytes) {
  std::span<const std::uint8_t> cursor = bytes;
  const auto r = read_binary<T>(cursor);
  return r ? "" : r.error();
}

// Each row pairs encoded bytes with a pattern in which x20:00 stands for twenty zero bytes.
// Numbers are little-endian: 50.0f is 0x42480000 and appears as 00 00 48 42. A string is an 8-byte
// length followed by its text, so a fan with an empty name takes 1 + 8 + 3 * 4 = 21 bytes, and the
// name "ab" makes it 23.
TEST(HostReadingsBinary, GoldenVectors) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::size_t size;
    std::string_view expected;
  } cases[] = {
      {"core load 50%", to_binary(CoreLoad{3, 50.0f, CoreKind::Efficiency}),
       binary_size(CoreLoad{}), "03 00 00 00 00 00 48 42 02 00 00 00"},
      {"fan, empty name", to_binary(FanReading{1, "", 0, 0, 0}), 21, "01 x20:00"},
      {"fan, named", to_binary(FanReading{255, "ab", 1.0f, 0, -2.0f}), 23,
       "ff 02 x7:00 61 62 00 00 80 3f 00 00 00 00 00 00 00 c0"},
      {"power reading", to_binary(PowerReading{"", 1.5f, PowerUnit::Volts}), 16,
       "x8:00 00 00 c0 3f 01 00 00 00"},
      {"temperature", to_binary(TemperatureReading{"SSD", 0.1f}), 15,
       "03 x7:00 53 53 44 cd cc cc 3d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both sides go through to_hex so that a mismatch prints as readable hex and not as a list of
    // numbers.
    EXPECT_EQ(to_hex(c.bytes), to_hex(hex(c.expected)));
    EXPECT_EQ(c.bytes.size(), c.size);
  }
  // The size depends on the content: a fixed part that includes the 8-byte length, plus one byte
  // per character. "Left fan" adds 8 and "System Total" adds 12.
  EXPECT_EQ(binary_size(FanReading{0, "Left fan", 0, 0, 0}), 21u + 8);
  EXPECT_EQ(binary_size(PowerReading{"System Total", 0, PowerUnit::Watts}), 16u + 12);
}

// The binary form must carry float bits unchanged, including a NaN with its own payload bits,
// 0x7fc01234. JSON can't do this, because it writes such values as null.
TEST(HostReadingsBinary, NonFiniteReadingsKeepTheirBits) {
  const FanReading fan{2, "f", std::numeric_limits<float>::quiet_NaN(),
                       -std::numeric_limits<float>::infinity(), std::bit_cast<float>(0x7fc01234u)};
  const auto bytes = to_binary(fan);
  std::span<const std::uint8_t> cursor = bytes;
  const auto back = read_binary<FanReading>(cursor);
  ASSERT_TRUE(back.has_value()) << back.error();
  // The record is encoded again and compared as bytes, because a NaN never equals itself and
  // comparing the two structs would fail even after a perfect round trip.
  EXPECT_EQ(to_binary(*back), bytes);
}

// An enumeration is stored as a 4-byte index. For each type the highest valid index must decode
// and the next one must be refused, so adding an enumerator means changing both indices and the
// range in the message.
TEST(HostReadingsBinary, EnumerationIndexBounds) {
  // Encodes a valid record and then overwrites the 4 index bytes at the given offset, so the index
  // is the only thing that can make the read fail. The offsets follow from the layout: CoreLoad
  // has 4 + 4 bytes before its kind, and PowerReading has an 8-byte label length and a 4-byte
  // value before its unit, which gives 12.
  auto patched = [](auto value, std::size_t offset, std::uint32_t index) {
    auto bytes = to_binary(value);
    std::memcpy(bytes.data() + offset, &index, 4);
    return bytes;
  };
  const struct {
    const char* what;
    std::string last_valid;
    std::string first_invalid;
    std::string_view message;
  } cases[] = {
      {"CoreKind", read_binary_error<CoreLoad>(patched(CoreLoad{}, 8, 2)),
       read_binary_error<CoreLoad>(patched(CoreLoad{}, 8, 3)),
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"PowerUnit", read_binary_error<PowerReading>(patched(PowerReading{}, 12, 2)),
       read_binary_error<PowerReading>(patched(PowerReading{}, 12, 3)),
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      // A forecast without minutes: tag 1 byte, trend 4 bytes, then the state.
      {"ThermalState", read_binary_error<ThermalForecast>(patched(ThermalForecast{}, 5, 3)),
       read_binary_error<ThermalForecast>(patched(ThermalForecast{}, 5, 4)),
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.last_valid, "");
    EXPECT_EQ(c.first_invalid, c.message);
  }
}

// The arrays are parallel and run from the mildest state to the worst, so the position in them is
// the expected rank. The display form is lower case and is also what JSON carries, while the debug
// form is capitalised.
TEST(ThermalStateOrder, ComparesByLevelWithBothTextForms) {
  const ThermalState levels[] = {ThermalState::Nominal, ThermalState::Fair, ThermalState::Serious,
                                 ThermalState::Critical};
  const std::string_view display[] = {"nominal", "fair", "serious", "critical"};
  const std::string_view debug[] = {"Nominal", "Fair", "Serious", "Critical"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(display_text(levels[i]), display[i]);
    EXPECT_EQ(debug_text(levels[i]), debug[i]);
    // Only the state varies between rounds; the trend is zero and the optional fields are empty.
    const std::string text = to_json_text(
        ThermalForecast{std::nullopt, 0, levels[i], std::nullopt, std::nullopt, std::nullopt},
        JsonLayout::Compact);
    EXPECT_NE(text.find("\"state\":\"" + std::string(display[i]) + "\""), std::string::npos);
    // Goes through all 16 ordered pairs. The pairs with i == j make sure that a state isn't less
    // than itself.
    for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(levels[i] < levels[j], i < j);
  }
  EXPECT_TRUE(ThermalState::Serious >= ThermalState::Serious);
  EXPECT_FALSE(ThermalState::Fair >= ThermalState::Serious);
}

// The two JSON routes differ in key order and in float text. Direct text keeps the declaration
// order, while a printed value document sorts its keys, so "percent" comes after "kind".
TEST(HostReadingsJson, TextAndValueForms) {
  EXPECT_EQ(to_json_text(FanReading{1, "Left", 2400.0f, 1200.0f, 6000.5f}, JsonLayout::Compact),
            R"({"id":1,"name":"Left","current_rpm":2400.0,"min_rpm":1200.0,"max_rpm":6000.5})");
  EXPECT_EQ(to_json_text(PowerReading{"CPU Package", 4.25f, PowerUnit::Amps}),
            "{\n  \"label\": \"CPU Package\",\n  \"value\": 4.25,\n  \"unit\": \"amps\"\n}");
  EXPECT_EQ(print_json(to_json_value(CoreLoad{3, 50.0f, CoreKind::Efficiency})),
            R"({"index":3,"kind":"Efficiency","percent":50.0})");
  // In a value document the float is widened to double before printing, so 0.1f shows the digits
  // of the nearest float, 0.10000000149011612, where direct text would write 0.1.
  EXPECT_EQ(print_json(to_json_value(FanReading{1, "L", 0.1f, 0, 0})),
            R"({"current_rpm":0.10000000149011612,"id":1,"max_rpm":0.0,"min_rpm":0.0,"name":"L"})");
}

// Writing succeeds but loses the reading: infinity becomes null, and celsius is a plain float that
// doesn't accept null, so the reader reports a type error.
TEST(HostReadingsJson, NonFiniteTemperatureIsNullAndDoesNotReadBack) {
  const TemperatureReading hot{"CPU Die", std::numeric_limits<float>::infinity()};
  const std::string text = to_json_text(hot, JsonLayout::Compact);
  EXPECT_EQ(text, R"({"label":"CPU Die","celsius":null})");
  EXPECT_TRUE(to_json_value(hot)["celsius"].is_null());
  EXPECT_EQ(read_error<TemperatureReading>(text), "invalid type: null, expected f32");
}

// The values sit on limits on purpose: the largest u32 index, the largest u8 id, a name with a
// two-byte UTF-8 character and a float written with an exponent.
TEST(HostReadingsReader, RoundTripsAndAccepts) {
  const CoreLoad core{4'294'967'295u, 99.5f, CoreKind::Performance};
  EXPECT_EQ(from_json_text<CoreLoad>(to_json_text(core)), core);
  const FanReading fan{255, "Fan \xc3\xa9", 1.5e-7f, 0, 6000.0f};
  EXPECT_EQ(from_json_text<FanReading>(to_json_text(fan)), fan);
  const PowerReading power{"DC In", 20.25f, PowerUnit::Volts};
  EXPECT_EQ(from_json_text<PowerReading>(to_json_text(power, JsonLayout::Compact)), power);
  // A record may also be a JSON array, whose elements are matched to the fields by position.
  EXPECT_EQ(from_json_text<PowerReading>(R"(["DC In",20.25,"volts"])"), power);
  // f32 fields take integers too; unknown keys are skipped.
  EXPECT_EQ(from_json_text<TemperatureReading>(R"({"celsius":40,"sensor_id":[1,2],"label":"SSD"})"),
            (TemperatureReading{"SSD", 40.0f}));
  EXPECT_EQ(
      from_json_text<FanReading>(R"({"id":255,"name":"","current_rpm":0,"min_rpm":0,"max_rpm":0})")
          .value()
          .id,
      255);
}

// Each row gives the exact message for one bad input, so rewording an error in the reader breaks
// this table. Where several keys are absent, the first declared one is named: with id, name and
// min_rpm all missing, the message is about id. An array that is too long fails differently from a
// short one, with "trailing characters" and not a length.
TEST(HostReadingsReader, Errors) {
  const struct {
    std::string message;
    std::string_view expected;
  } cases[] = {
      // Names are exact, case included.
      {read_error<CoreLoad>(R"({"index":0,"percent":1,"kind":"performance"})"),
       "unknown variant `performance`, expected one of `Unknown`, `Performance`, `Efficiency`"},
      {read_error<ThermalForecast>(R"({"trend_celsius_per_min":0,"state":"Nominal"})"),
       "unknown variant `Nominal`, expected one of `nominal`, `fair`, `serious`, `critical`"},
      {read_error<PowerReading>(R"({"label":"x","value":1,"unit":"Watts"})"),
       "unknown variant `Watts`, expected one of `watts`, `volts`, `amps`"},
      // Integer ranges.
      {read_error<FanReading>(R"({"id":256,"name":"","current_rpm":0,"min_rpm":0,"max_rpm":0})"),
       "invalid value: integer `256`, expected u8"},
      {read_error<FanReading>(R"({"id":-1,"name":"","current_rpm":0,"min_rpm":0,"max_rpm":0})"),
       "invalid value: integer `-1`, expected u8"},
      {read_error<FanReading>(R"({"id":1.5,"name":"","current_rpm":0,"min_rpm":0,"max_rpm":0})"),
       "invalid type: floating point `1.5`, expected u8"},
      {read_error<CoreLoad>(R"({"index":4294967296,"percent":1,"kind":"Unknown"})"),
       "invalid value: integer `4294967296`, expected u32"},
      // Absent keys, first in declaration order.
      {read_error<TemperatureReading>(R"({"label":"SSD"})"), "missing field `celsius`"},
      {read_error<FanReading>(R"({"current_rpm":0,"max_rpm":0})"), "missing field `id`"},
      {read_error<FanReading>(R"({"id":0,"name":"","current_rpm":0,"max_rpm":0})"),
       "missing field `min_rpm`"},
      {read_error<PowerReading>(R"({"label":"x","value":1})"), "missing field `unit`"},
      {read_error<CoreLoad>(R"({"index":0,"percent":1,"kind":"Unknown","index":1})"),
       "duplicate field `index`"},
      // Short arrays: no field has a default.
      {read_error<CoreLoad>("[]"), "invalid length 0, expected struct CoreLoad with 3 elements"},
      {read_error<CoreLoad>("[1,2]"), "invalid length 2, expected struct CoreLoad with 3 elements"},
      {read_error<FanReading>(R"([1,"a",0,0])"),
       "invalid length 4, expected struct FanReading with 5 elements"},
      {read_error<TemperatureReading>(R"(["a"])"),
       "invalid length 1, expected struct TemperatureReading with 2 elements"},
      {read_error<PowerReading>(R"(["a",1])"),
       "invalid length 2, expected struct PowerReading with 3 elements"},
      {read_error<CoreLoad>(R"([1,2,"Unknown",4])"), "trailing characters"},
      // Wrong kinds.
      {read_error<FanReading>("true"), "invalid type: boolean `true`, expected struct FanReading"},
      {read_error<TemperatureReading>(R"({"label":null,"celsius":1})"),
       "invalid type: null, expected a string"},
      {read_error<CoreLoad>(R"({"index":0,"percent":1,"kind":null})"), "expected value"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

}  // namespace
}  // namespace halvern_model
