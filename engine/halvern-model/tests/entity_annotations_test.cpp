// Entity annotations (sockets, binary reputation, agent cost, session markers): byte
// vectors, JSON forms, the one field default and the enumeration bounds.
#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <string>
#include <vector>

#include "halvern/model/model.h"
#include "halvern/model/testing/bytes.h"
#include "halvern/model/testing/entity_fixtures.h"
#include "support/checks.h"

namespace halvern_model {
namespace {

using testing::expect_array_lengths;
using testing::expect_binary;
using testing::hex;
using testing::read_message;
using testing::to_hex;


// Pins the stored and exchanged forms of four small records that hang off an entity, by comparing
// them with literal bytes, literal JSON text and literal error messages. The binary cases fix the
// field order, the widths and the enumeration indexes. The JSON cases cover two writers, one that
// keeps the declared key order and one that goes through a value document with sorted keys, and
// then a reader that takes either an object or a positional array. Changing a field's position,
// width, name or default in the model shows up here as a mismatch against a literal.
TEST(EntityAnnotations, BinaryVectors) {
  expect_binary(AgentCostSummary{1000, 250, 1.5f, 3, 0},
                "e8 03 00 00 00 00 00 00 fa 00 00 00 00 00 00 00 00 00 c0 3f 03 00 00 00 x8:00");
  // 258 is 0x0102, so the leading 02 01 proves little-endian order. The kind takes four bytes, and
  // the empty label is still written as an eight-byte zero length.
  expect_binary(SessionMarker{258, SessionMarkerKind::RunEnd, ""},
                "02 01 00 00 00 00 00 00 01 00 00 00 x8:00");
  expect_binary(NetworkConnection{"", "", std::nullopt, ""}, "x25:00");
  // An absent remote is a single zero tag, while a present but empty one is tag 01 plus a zero
  // length. That gives 8 + 8 + 1 + 8 = 25 bytes above and 33 here, so the two states stay
  // distinct.
  expect_binary(NetworkConnection{"", "", std::string(), ""}, "x16:00 01 x16:00");
  expect_binary(NetworkConnection{"TCP", "a", "b", "listen"},
                "03 x7:00 54 43 50 01 x7:00 61 01 01 x7:00 62 06 x7:00 6c 69 73 74 65 6e");
  // The counts 1, 2, 3, 4 and 10 all differ, so swapping two of these same-width fields would
  // change the bytes.
  expect_binary(BinaryReputation{"ab", 1, 2, 3, 4, 10, ReputationVerdict::Malicious, "p", 258},
                "02 x7:00 61 62 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 0a 00 00 00 "
                "02 00 00 00 01 x7:00 70 02 01 00 00 00 00 00 00");
}

TEST(EntityAnnotations, EncodedSizes) {
  const BinaryReputation rep{std::string(64, 'f'),     0,           0, 0, 0, 0,
                             ReputationVerdict::Clean, "https://x", 0};
  // The fixed part is 8 + 20 + 4 + 8 + 8 = 48 bytes: two text lengths, five 32-bit counts, the
  // verdict and the time. The 64-character hash raises it to 112, and the permalink adds its 9
  // characters.
  EXPECT_EQ(binary_size(rep), 112u + 9);
  EXPECT_EQ(binary_size(BinaryReputation{}), 48u);
  // Integers are written at fixed width, so the largest values take the same 8 + 8 + 4 + 4 + 8 =
  // 32 bytes as zeros would.
  EXPECT_EQ(binary_size(AgentCostSummary{~0ull, ~0ull, -1.0f, ~0u, ~0ull}), 32u);
  EXPECT_EQ(binary_size(SessionMarker{0, SessionMarkerKind::RunStart, "run 1"}), 25u);
  EXPECT_EQ(binary_size(NetworkConnection{"UDP", "0.0.0.0:53", "1.1.1.1:53", "established"}),
            33u + 3 + 10 + 10 + 11);
}

TEST(EntityAnnotations, BinaryEnumerationBounds) {
  // Each row is a whole marker: eight bytes of time, the kind index, then an empty label. Index 1
  // is the last valid kind and index 2 the first rejected one.
  const struct {
    std::string_view bytes;
    std::string_view result;
  } markers[] = {
      {"x8:00 01 00 00 00 x8:00", "ok"},
      {"x8:00 02 00 00 00 x8:00", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
  };
  for (const auto& c : markers) {
    const auto bytes = hex(c.bytes);
    // The span does not own its data, so the decoded bytes need a named variable that outlives the
    // cursor.
    std::span<const std::uint8_t> cursor = bytes;
    const auto r = read_binary<SessionMarker>(cursor);
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.result);
  }
  // Eight zero bytes stand for an empty hash and twenty for the five counts, which puts the
  // verdict index at offset 28. The last row has a valid verdict but one byte too few for the
  // closing time field, so it runs out of input.
  const struct {
    std::string_view bytes;
    std::string_view result;
  } verdicts[] = {
      {"x8:00 x20:00 03 00 00 00 x8:00 x8:00", "ok"},
      {"x8:00 x20:00 04 00 00 00 x8:00 x8:00",
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"x8:00 x20:00 00 00 00 00 x8:00 x7:00", "io error: unexpected end of file"},
  };
  for (const auto& c : verdicts) {
    const auto bytes = hex(c.bytes);
    std::span<const std::uint8_t> cursor = bytes;
    const auto r = read_binary<BinaryReputation>(cursor);
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.result);
  }
  // Two empty texts fill the first 16 bytes, which makes 02 the presence tag of the remote. Only 0
  // and 1 are valid there.
  const auto bad_tag = hex("x16:00 02 x8:00");
  std::span<const std::uint8_t> cursor = bad_tag;
  EXPECT_EQ(read_binary<NetworkConnection>(cursor).error(), "tag for enum is not valid, found 2");
}

TEST(EntityAnnotations, CostIsFourByteFloat) {
  const AgentCostSummary cost{1, 2, 0.1f, 3, 4};
  // The direct writer prints the shortest decimal that identifies the float, 0.1. The value
  // document below holds the same number widened to a double, so its printed form shows the extra
  // digits.
  EXPECT_EQ(to_json_text(cost, JsonLayout::Compact),
            R"({"total_input_tokens":1,"total_output_tokens":2,"cost_usd":0.1,"total_runs":3,)"
            R"("session_energy_nj":4})");
  EXPECT_EQ(print_json(to_json_value(cost)),
            R"({"cost_usd":0.10000000149011612,"session_energy_nj":4,"total_input_tokens":1,)"
            R"("total_output_tokens":2,"total_runs":3})");
  // Each byte takes three characters in the dump, two digits and a space. The cost follows two
  // 8-byte counters, so it starts at character 16 * 3, and its four bytes span 11 characters.
  EXPECT_EQ(to_hex(to_binary(cost)).substr(16 * 3, 11), "cd cc cc 3d");
}

TEST(EntityAnnotations, JsonTextKeysAndNulls) {
  EXPECT_EQ(to_json_text(SessionMarker{258, SessionMarkerKind::RunEnd, ""}, JsonLayout::Compact),
            R"({"timestamp_millis":258,"kind":"run-end","label":""})");
  // An absent remote keeps its key and is written as null. With no layout argument the writer
  // indents by two spaces.
  EXPECT_EQ(to_json_text(NetworkConnection{"UDP", "0.0.0.0:5353", std::nullopt, "listen"}),
            "{\n  \"protocol\": \"UDP\",\n  \"local\": \"0.0.0.0:5353\",\n  \"remote\": null,\n"
            "  \"state\": \"listen\"\n}");
  EXPECT_EQ(print_json(to_json_value(
                BinaryReputation{"d", 1, 2, 3, 4, 10, ReputationVerdict::Suspicious, "p", 5})),
            R"({"checked_at_millis":5,"harmless":3,"malicious":1,"permalink":"p","sha256":"d",)"
            R"("suspicious":2,"total_engines":10,"undetected":4,"verdict":"suspicious"})");
}

TEST(EntityAnnotations, AgentCostEnergyDefault) {
  // The energy is zero because both inputs leave it out. It is the last field, so the array form
  // can simply stop one element early.
  const AgentCostSummary expected{1000, 250, 1.5f, 3, 0};
  for (std::string_view json :
       {R"({"total_input_tokens": 1000, "total_output_tokens": 250, "cost_usd": 1.5,)"
        R"( "total_runs": 3})",
        R"([1000, 250, 1.5, 3])"}) {
    const auto r = from_json_text<AgentCostSummary>(json);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, expected);
    // The key missing from the input is written out on the way back, as the closing entry of the
    // object.
    EXPECT_NE(to_json_text(*r).find("\"session_energy_nj\": 0\n}"), std::string::npos);
  }
}

TEST(EntityAnnotations, ArrayLengths) {
  // Entry n of the table is the outcome for an array cut to n elements: -1 means accepted, another
  // number is the length reported in the error. Here 4 elements pass because only the last field
  // has a default.
  expect_array_lengths(AgentCostSummary{1, 2, 0.5f, 3, 4}, {0, 1, 2, 3, -1, -1});
  // The optional remote at position 2 does not shorten the array form: with two elements the
  // reader still reports length 2.
  expect_array_lengths(NetworkConnection{"TCP", "a", "b", "established"}, {0, 1, 2, 3, -1});
  expect_array_lengths(SessionMarker{1, SessionMarkerKind::RunStart, "x"}, {0, 1, 2, -1});
  expect_array_lengths(BinaryReputation{"d", 1, 2, 3, 4, 10, ReputationVerdict::Unknown, "p", 5},
                       {0, 1, 2, 3, 4, 5, 6, 7, 8, -1});
}

TEST(EntityAnnotations, ReaderRemoteNone) {
  const auto r =
      from_json_text<NetworkConnection>(R"({"protocol": "TCP", "local": "a", "state": "listen"})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->remote, std::nullopt);
  // An object may leave the remote out, but an array needs an explicit null to hold its place
  // before the state.
  const auto a = from_json_text<NetworkConnection>(R"(["TCP", "a", null, "listen"])");
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(*a, *r);
}

TEST(EntityAnnotations, ReaderErrors) {
  const std::string verdicts = "`clean`, `suspicious`, `malicious`, `unknown`";
  // This prefix is left unclosed so that each row can add its own ending.
  const std::string rep_head = R"({"sha256": "d", "malicious": 0, "suspicious": 0, "harmless": 0,)"
                               R"( "undetected": 0, "total_engines": 0)";
  // Rows with a bad count also lack later fields, yet the value error is the one reported, because
  // values are checked while reading and missing fields afterwards.
  const struct {
    std::string json;
    std::string message;
  } reputation[] = {
      {rep_head + R"(, "verdict": "clean", "checked_at_millis": 1})", "missing field `permalink`"},
      {rep_head + R"(, "verdict": "clean", "permalink": "p"})",
       "missing field `checked_at_millis`"},
      {rep_head + R"(, "verdict": "Clean", "permalink": "p", "checked_at_millis": 1})",
       "unknown variant `Clean`, expected one of " + verdicts},
      {R"({"sha256": "d", "malicious": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"sha256": "d", "malicious": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"sha256": "d", "malicious": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"([])", "invalid length 0, expected struct BinaryReputation with 9 elements"},
      {R"(true)", "invalid type: boolean `true`, expected struct BinaryReputation"},
  };
  for (const auto& c : reputation) EXPECT_EQ(read_message<BinaryReputation>(c.json), c.message);

  // With both local and state absent, the error names local, the earlier field. A repeated key is
  // an error and does not replace the first value.
  const struct {
    std::string_view json;
    std::string_view message;
  } others[] = {
      {R"({"protocol": "TCP", "local": "a"})", "missing field `state`"},
      {R"({"protocol": "TCP"})", "missing field `local`"},
      {R"({"protocol": "TCP", "local": "a", "state": "x", "local": "b"})",
       "duplicate field `local`"},
      {R"({"protocol": null, "local": "a", "state": "x"})",
       "invalid type: null, expected a string"},
      {R"(["TCP", "a", null])",
       "invalid length 3, expected struct NetworkConnection with 4 elements"},
  };
  for (const auto& c : others) EXPECT_EQ(read_message<NetworkConnection>(c.json), c.message);

  // The default covers an absent key only; an explicit null is still read as a u64 and refused.
  EXPECT_EQ(read_message<AgentCostSummary>(R"({"total_input_tokens": 1, "total_output_tokens": 2,)"
                                           R"( "cost_usd": 0.5, "total_runs": 3,)"
                                           R"( "session_energy_nj": null})"),
            "invalid type: null, expected u64");
  EXPECT_EQ(read_message<AgentCostSummary>(R"({"total_input_tokens": 1, "total_output_tokens": 2,)"
                                           R"( "cost_usd": null, "total_runs": 3})"),
            "invalid type: null, expected f32");
  EXPECT_EQ(read_message<AgentCostSummary>(R"({"total_output_tokens": 2, "total_runs": 3})"),
            "missing field `total_input_tokens`");
  EXPECT_EQ(read_message<AgentCostSummary>(R"({"total_input_tokens": 1, "total_output_tokens": 2,)"
                                           R"( "total_runs": 3})"),
            "missing field `cost_usd`");
  // The reader takes the hyphenated JSON name, not the C++ enumerator name.
  EXPECT_EQ(read_message<SessionMarker>(R"({"timestamp_millis": 1, "kind": "RunStart",)"
                                        R"( "label": ""})"),
            "unknown variant `RunStart`, expected `run-start` or `run-end`");
  EXPECT_EQ(read_message<SessionMarker>(R"({"timestamp_millis": 1, "label": ""})"),
            "missing field `kind`");
}

TEST(EntityAnnotations, NonFiniteCostCannotBeReadBack) {
  // JSON has no infinity, so both writers emit null, which the float reader then refuses. A change
  // that made the reader accept null here would also alter the null cost case above.
  const AgentCostSummary cost{1, 2, std::numeric_limits<float>::infinity(), 3, 4};
  const std::string text = to_json_text(cost);
  EXPECT_NE(text.find("\"cost_usd\": null"), std::string::npos);
  EXPECT_TRUE(to_json_value(cost)["cost_usd"].is_null());
  EXPECT_EQ(read_message<AgentCostSummary>(text), "invalid type: null, expected f32");
}

TEST(EntityAnnotations, ReaderSkipsUnknownKeys) {
  // The unknown key holds nested lists and objects, so skipping it has to consume a whole value.
  // The time is the largest 64-bit unsigned integer, which a detour through a double would round.
  const auto r = from_json_text<SessionMarker>(
      R"({"added_later": [1, 2, {"a": []}], "timestamp_millis": 18446744073709551615,)"
      R"( "kind": "run-start", "label": "caf\u00e9"})");
  ASSERT_TRUE(r.has_value()) << r.error();
  // The escape in the raw string reaches the JSON reader undecoded and must come back as the two
  // UTF-8 bytes c3 a9.
  EXPECT_EQ(*r,
            (SessionMarker{18446744073709551615ull, SessionMarkerKind::RunStart, "caf\xc3\xa9"}));
}

}  // namespace
}  // namespace halvern_model
