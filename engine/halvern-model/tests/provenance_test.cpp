// Launch provenance: byte vectors, JSON forms, the two field defaults and the
// enumeration names and bounds.
#include <gtest/gtest.h>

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
using testing::hex;
using testing::read_message;
using testing::to_hex;

// Pins the outside forms of ProvenanceSnapshot to literals: enumeration names, bytes, JSON text
// and reader messages. In binary a record is a four-byte kind index, two strings each led by an
// eight-byte length, and a four-byte confidence index. In JSON, kind and label must be given,
// while rule and confidence fall back to an empty string and Low. The tests mostly run tables of
// cases through a writer or reader, and the reader's failures come back as message text, which the
// tables spell out.
TEST(Provenance, EnumerationNamesInIndexOrder) {
  std::vector<std::string_view> kinds;
  for (const auto& v : enum_variants<ProvenanceKind>()) kinds.push_back(v.json_name);
  // The position in this list is the index written in the binary form: "unknown" is number 10 and
  // appears as 0a in the vectors below. A name put in the middle would shift the ones after it and
  // change the meaning of stored bytes.
  EXPECT_EQ(kinds, (std::vector<std::string_view>{
                       "user-launch", "app-bundle", "helper-tree", "shell-session", "login-item",
                       "service-manager", "xpc-service", "browser-context", "container-workload",
                       "parent-process", "unknown"}));
  EXPECT_EQ(json_name(AttributionConfidence::High), "high");
  EXPECT_EQ(json_name(AttributionConfidence::Medium), "medium");
  EXPECT_EQ(json_name(AttributionConfidence::Low), "low");
}

TEST(Provenance, NewRecordHasLowConfidence) {
  // Low has index 2, so a zero-initialised enumeration would give High. The default has to be set
  // on the field itself.
  EXPECT_EQ(ProvenanceSnapshot{}.confidence, AttributionConfidence::Low);
}

TEST(Provenance, BinaryVectors) {
  // In the byte notation xN:BB stands for N copies of BB, so x16:00 is the two zero lengths of
  // empty strings. The last row reads: kind 3 in four bytes, length 2 in eight, 61 62 for "ab",
  // length 1 in eight, 72 for "r", confidence 1 in four. Numbers are stored low byte first.
  const struct {
    ProvenanceSnapshot value;
    std::string_view bytes;
  } cases[] = {
      {{ProvenanceKind::AppBundle, "", "", AttributionConfidence::High},
       "01 00 00 00 x16:00 00 00 00 00"},
      {{ProvenanceKind::Unknown, "", "", AttributionConfidence::Low},
       "0a 00 00 00 x16:00 02 00 00 00"},
      {{ProvenanceKind::ShellSession, "ab", "r", AttributionConfidence::Medium},
       "03 00 00 00 02 x7:00 61 62 01 x7:00 72 01 00 00 00"},
  };
  for (const auto& c : cases) {
    const auto bytes = to_binary(c.value);
    // Both sides pass through to_hex, so the shorthand is expanded before the comparison and a
    // mismatch prints as readable text.
    EXPECT_EQ(to_hex(bytes), to_hex(hex(c.bytes)));
    // 24 is the fixed part: 4 for kind, 8 and 8 for the string lengths, 4 for confidence. The row
    // with "ab" and "r" gives 24 + 2 + 1 = 27.
    EXPECT_EQ(binary_size(c.value), 24 + c.value.label.size() + c.value.rule.size());
    // The cursor is a view that the read moves forward, so it has to be a named variable, and
    // bytes must outlive it.
    std::span<const std::uint8_t> cursor = bytes;
    const auto back = read_binary<ProvenanceSnapshot>(cursor);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, c.value);
  }
}

TEST(Provenance, BinaryEnumerationBounds) {
  // 0a is the last kind and 0b the first number past it. The third row has a valid kind and a
  // confidence of 3, so its error arises at the last field, after both strings have been read.
  const struct {
    std::string_view bytes;
    std::string_view result;
  } cases[] = {
      {"0a 00 00 00 x16:00 02 00 00 00", "ok"},
      {"0b 00 00 00 x16:00 02 00 00 00",
       "invalid value: integer `11`, expected variant index 0 <= i < 11"},
      {"00 00 00 00 x16:00 03 00 00 00",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
  };
  for (const auto& c : cases) {
    const auto bytes = hex(c.bytes);
    std::span<const std::uint8_t> cursor = bytes;
    const auto r = read_binary<ProvenanceSnapshot>(cursor);
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.result);
  }
}

TEST(Provenance, JsonTextAndValue) {
  const ProvenanceSnapshot p{ProvenanceKind::LoginItem, "Login item", "",
                             AttributionConfidence::Low};
  // The text keeps the listed field order and the document sorts its keys. An empty rule is
  // written as "" rather than left out.
  EXPECT_EQ(to_json_text(p),
            "{\n  \"kind\": \"login-item\",\n  \"label\": \"Login item\",\n  \"rule\": \"\",\n"
            "  \"confidence\": \"low\"\n}");
  EXPECT_EQ(print_json(to_json_value(p)),
            R"({"confidence":"low","kind":"login-item","label":"Login item","rule":""})");
}

TEST(Provenance, ReaderFillsRuleAndConfidence) {
  const auto r = from_json_text<ProvenanceSnapshot>(
      R"({"kind": "app-bundle", "label": "Application bundle"})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (ProvenanceSnapshot{ProvenanceKind::AppBundle, "Application bundle", "",
                                    AttributionConfidence::Low}));
  // Defaults filled in by the reader are written out in full, so the text after a round trip is
  // longer than the input.
  EXPECT_EQ(to_json_text(*r, JsonLayout::Compact),
            R"({"kind":"app-bundle","label":"Application bundle","rule":"","confidence":"low"})");

  // The array form goes by position and may stop after label, since the two fields that follow
  // have defaults.
  const auto a = from_json_text<ProvenanceSnapshot>(R"(["login-item", "Login item"])");
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(*a, (ProvenanceSnapshot{ProvenanceKind::LoginItem, "Login item", "",
                                    AttributionConfidence::Low}));
}

TEST(Provenance, ArrayLengths) {
  // Entry n is for an array of n elements. Lengths 0 and 1 lack a needed field and must fail with
  // that number; 2, 3 and 4 must read. The rule and confidence used here differ from their
  // defaults, so a field wrongly dropped or kept would show.
  expect_array_lengths(ProvenanceSnapshot{ProvenanceKind::XpcService, "XPC", "xpc lineage",
                                          AttributionConfidence::Medium},
                       {0, 1, -1, -1, -1});
}

TEST(Provenance, ReaderErrors) {
  // Several rules meet here. With both needed keys missing, kind is reported first. Variant names
  // match exactly, so "Low" and "AppBundle" are refused. A null rule is an error, although an
  // absent one is fine. A fifth array element gives "trailing characters", not an invalid length.
  const struct {
    std::string_view json;
    std::string_view message;
  } cases[] = {
      {R"({})", "missing field `kind`"},
      {R"({"rule": "x"})", "missing field `kind`"},
      {R"({"kind": "unknown"})", "missing field `label`"},
      {R"({"kind": "Low", "label": ""})",
       "unknown variant `Low`, expected one of `user-launch`, `app-bundle`, `helper-tree`, "
       "`shell-session`, `login-item`, `service-manager`, `xpc-service`, `browser-context`, "
       "`container-workload`, `parent-process`, `unknown`"},
      {R"({"kind": "AppBundle", "label": ""})",
       "unknown variant `AppBundle`, expected one of `user-launch`, `app-bundle`, "
       "`helper-tree`, `shell-session`, `login-item`, `service-manager`, `xpc-service`, "
       "`browser-context`, `container-workload`, `parent-process`, `unknown`"},
      {R"({"kind": "unknown", "label": "", "confidence": "Low"})",
       "unknown variant `Low`, expected one of `high`, `medium`, `low`"},
      {R"({"kind": "unknown", "label": "", "confidence": "LOW"})",
       "unknown variant `LOW`, expected one of `high`, `medium`, `low`"},
      {R"({"kind": "unknown", "label": "", "label": ""})", "duplicate field `label`"},
      {R"({"kind": "unknown", "label": "", "rule": null})",
       "invalid type: null, expected a string"},
      {R"("app-bundle")",
       "invalid type: string \"app-bundle\", expected struct ProvenanceSnapshot"},
      {R"(["unknown", "", "", "low", "extra"])", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_message<ProvenanceSnapshot>(c.json), c.message);
}

TEST(Provenance, ReaderSkipsUnknownKeysAndAcceptsUnitObjectVariant) {
  // The unknown key comes first and holds nested objects, so its value must be skipped as a whole
  // before kind can be found. A variant may also be written as an object with its name as key and
  // null as value.
  const auto r = from_json_text<ProvenanceSnapshot>(
      R"({"later": {"nested": [1, {"x": null}]}, "kind": {"helper-tree": null}, "label": "h",)"
      R"( "confidence": "high"})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r,
            (ProvenanceSnapshot{ProvenanceKind::HelperTree, "h", "", AttributionConfidence::High}));
}

}  // namespace
}  // namespace halvern_model
