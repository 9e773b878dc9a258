// Records whose encoders are compiled once, out of line, encode and decode exactly as
// the same record walked inline in the calling unit, errors included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "halvern/model/model.h"
#include "halvern/model/record_codecs.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace halvern_model {
namespace {

// Twins: one walked out of line, one inline, over the same fields. Each nests another
// out-of-line record (CoreLoad) and an optional self-made record, so a walk crosses
// both kinds in both directions.
#define HALVERN_TWIN_FIELDS                                 \
  required("name", &Self::name),                            \
      omitted_if_none("note", &Self::note),                 \
      defaulted("loads", &Self::loads),                     \
      none_if_absent("first", &Self::first),                \
      defaulted("level", &Self::level, ThermalState::Fair), \
      defaulted("ratio", &Self::ratio)

// Holds two records with the same fields against each other: OutOfLine, which has
// HALVERN_RECORD_CODECS, and Inline, which has not. cases supplies OutOfLine values, twin copies
// one into an Inline, and the tests require equal text, bytes, sizes and error messages from both.
// The inline walk is thus the expected result, and few literals are needed. WithDocument and the
// full SystemSnapshot are checked apart, the first for writing alone and the second for round
// trips.
struct Leaf {
  std::string label;
  friend bool operator==(const Leaf&, const Leaf&) = default;
};
HALVERN_RECORD(Leaf, required("label", &Self::label));
HALVERN_RECORD_CODECS(Leaf);

struct OutOfLine {
  std::string name;
  std::optional<std::string> note;
  std::vector<CoreLoad> loads;
  std::optional<Leaf> first;
  // A new record starts at Nominal, but the shared field list makes an absent key read as Fair, so
  // the two defaults can be told apart.
  ThermalState level = ThermalState::Nominal;
  float ratio = 0;
  friend bool operator==(const OutOfLine&, const OutOfLine&) = default;
};
// Self in the shared list stands for the record being declared, so one text gives both twins the
// same keys, order and defaults.
HALVERN_RECORD(OutOfLine, HALVERN_TWIN_FIELDS);
HALVERN_RECORD_CODECS(OutOfLine);

// Members keep the order and types of OutOfLine, because twin fills them by position.
struct Inline {
  std::string name;
  std::optional<std::string> note;
  std::vector<CoreLoad> loads;
  std::optional<Leaf> first;
  ThermalState level = ThermalState::Nominal;
  float ratio = 0;
  friend bool operator==(const Inline&, const Inline&) = default;
};
HALVERN_LOCAL_RECORD(Inline, HALVERN_TWIN_FIELDS);
#undef HALVERN_TWIN_FIELDS

// A record with a free-form document field: written by every writer, read by none.
struct WithDocument {
  std::uint32_t n = 0;
  Json values;
  std::map<std::string, std::uint32_t> counts;
};
HALVERN_RECORD(WithDocument,
               required("n", &Self::n),
               required("values", &Self::values),
               required("counts", &Self::counts));
HALVERN_RECORD_CODECS(WithDocument);

// Guards the premise of the comparisons: if Inline also gained compiled codecs, the tests would
// hold one route against itself and still pass.
static_assert(OutOfLineRecord<OutOfLine> && OutOfLineRecord<CoreLoad> && OutOfLineRecord<SystemSnapshot>);
static_assert(!OutOfLineRecord<Inline>);
// A record with a document field has neither a binary nor a reader form, which is why its test
// below only writes.
static_assert(!detail::has_binary_form<WithDocument>() && !detail::has_reader_form<WithDocument>());

// Aggregate initialisation by position. A field added to both structs but not here would stay at
// its default in the copy.
Inline twin(const OutOfLine& o) {
  return {o.name, o.note, o.loads, o.first, o.level, o.ratio};
}

// Three values: one with defaults throughout, one with each field filled, and one with text that
// needs escaping and an infinite ratio. ErrorsMatchTheInlineWalk takes the filled one by its index
// 1, so the order matters.
std::vector<OutOfLine> cases() {
  OutOfLine empty;
  OutOfLine full{"cc", "with note", {{0, 1.5f, CoreKind::Performance}, {7, 99.25f, CoreKind::Efficiency}},
                 Leaf{"leaf"}, ThermalState::Critical, 0.1f};
  OutOfLine odd{"\u00e9\"\\\n", std::nullopt, {}, std::nullopt, ThermalState::Serious,
                std::numeric_limits<float>::infinity()};
  return {empty, full, odd};
}

TEST(OutOfLineCodecs, EveryEncodingMatchesTheInlineWalk) {
  for (const auto& o : cases()) {
    const Inline i = twin(o);
    EXPECT_EQ(to_json_text(o), to_json_text(i));
    EXPECT_EQ(to_json_text(o, JsonLayout::Compact), to_json_text(i, JsonLayout::Compact));
    EXPECT_EQ(to_json_value_text(o), to_json_value_text(i));
    EXPECT_EQ(to_json_value_text(o, JsonLayout::Indented), to_json_value_text(i, JsonLayout::Indented));
    EXPECT_EQ(print_json(to_json_value(o)), print_json(to_json_value(i)));
    EXPECT_EQ(to_binary(o), to_binary(i));
    EXPECT_EQ(binary_size(o), binary_size(i));

    const auto bytes = to_binary(o);
    std::span<const std::uint8_t> cursor = bytes;
    // Comparing the result directly with the record also fails when the read returned an error.
    EXPECT_EQ(read_binary<OutOfLine>(cursor), o);
    // An empty cursor shows that the read used up exactly the bytes the writer produced.
    EXPECT_TRUE(cursor.empty());
    const auto text = to_json_text(o, JsonLayout::Compact);
    // JSON text holds infinity as null, so the odd case cannot come back equal from it. Its binary
    // round trip above still runs, as bytes keep the value.
    if (std::isfinite(o.ratio)) {
      EXPECT_EQ(from_json_text<OutOfLine>(text), o);
      EXPECT_EQ(from_json_value<OutOfLine>(to_json_value(o)), o);
    }
  }
}

TEST(OutOfLineCodecs, ErrorsMatchTheInlineWalk) {
  const std::vector<std::string> texts = {
      R"({"note":"x"})",                                   // missing field
      R"({"name":"a","loads":[{"index":1}]})",             // missing field in a nested record
      R"({"name":"a","first":{"label":3}})",               // wrong type in a nested record
      R"({"name":"a","level":"boiling"})",                 // unknown variant
      R"(["a",null,[],null,"fair",1.5,"extra"])",          // array form, too long
      R"({"name":"a","name":"b"})",                        // repeated key
      R"([)",                                              // truncated
  };
  for (const auto& text : texts) {
    const auto o = from_json_text<OutOfLine>(text);
    const auto i = from_json_text<Inline>(text);
    // Both reads must fail before their messages are compared.
    ASSERT_FALSE(o.has_value()) << text;
    ASSERT_FALSE(i.has_value()) << text;
    EXPECT_EQ(o.error(), i.error()) << text;
    // With exceptions turned off, malformed text gives a discarded value instead of a throw. The
    // lone "[" is such a text.
    const auto doc = Json::parse(text, nullptr, false);
    if (!doc.is_discarded()) {
      EXPECT_EQ(from_json_value<OutOfLine>(doc).error(), from_json_value<Inline>(doc).error())
          << text;
    }
  }
  // The filled case puts both optionals and a two-element list in the bytes, so the cuts fall
  // inside different kinds of field. Cuts go 0, 5, 10 and so on, below the full size, so each must
  // fail.
  const auto bytes = to_binary(cases()[1]);
  for (std::size_t cut = 0; cut < bytes.size(); cut += 5) {
    // Two views of the same bytes, since each read moves its own cursor.
    std::span<const std::uint8_t> a(bytes.data(), cut), b(bytes.data(), cut);
    const auto o = read_binary<OutOfLine>(a);
    const auto i = read_binary<Inline>(b);
    ASSERT_FALSE(o.has_value());
    EXPECT_EQ(o.error(), i.error()) << cut;
  }
}

TEST(OutOfLineCodecs, DocumentFieldsAreWrittenByBothWriters) {
  // The nested braces make an object with keys b and a. Both writers sort those, but only the
  // value form also sorts the record's own fields: counts, n, values.
  WithDocument d{4, Json{{"b", 1}, {"a", "x"}}, {{"k", 2}}};
  EXPECT_EQ(to_json_text(d, JsonLayout::Compact), R"({"n":4,"values":{"a":"x","b":1},"counts":{"k":2}})");
  EXPECT_EQ(to_json_value_text(d), R"({"counts":{"k":2},"n":4,"values":{"a":"x","b":1}})");
}

TEST(OutOfLineCodecs, WholeSnapshotRoundTripsThroughEveryForm) {
  const SystemSnapshot snapshot = testing::make_snapshot(3, 2);
  std::vector<std::uint8_t> bytes;
  write_binary(snapshot, bytes);
  std::span<const std::uint8_t> cursor = bytes;
  EXPECT_EQ(read_binary<SystemSnapshot>(cursor), snapshot);
  EXPECT_EQ(from_json_text<SystemSnapshot>(to_json_text(snapshot)), snapshot);
  // Ties the two value routes together for a whole snapshot, whose nested records are walked as
  // well.
  EXPECT_EQ(print_json(to_json_value(snapshot)), to_json_value_text(snapshot));
}

}  // namespace
}  // namespace halvern_model
