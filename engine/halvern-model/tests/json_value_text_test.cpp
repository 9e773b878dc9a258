// Omitted keys, text-keyed maps and document fields in both writers, and the value form
// written without a document, checked against the document route.
#include "halvern/model/json_value_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>

#include "halvern/model/json_reader.h"
#include "halvern/model/json_value.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "support/test_records.h"

namespace halvern_model {
namespace {

// Sets three routes from a record to JSON side by side: to_json_text writes straight from the
// record in its listed field order, to_json_value with print_json builds a document whose keys
// come out sorted, and to_json_value_text must give the document's text without building one. The
// early tests pin literal output with Tagged and read text back with Identity. The later ones have
// no literals: they take the document route, wrapped in tree, as the reference for a full snapshot
// and for 200 generated records, in both layouts.
struct Tagged {
  std::uint32_t id = 0;
  std::optional<std::string> label;  // omitted when none
  std::optional<std::int32_t> nice;  // null when none
  std::map<std::string, float> weights;
  Json extra = Json::object();
  std::map<std::string, std::vector<test_records::Inner>> groups;
  friend bool operator==(const Tagged&, const Tagged&) = default;
};
HALVERN_LOCAL_RECORD(Tagged,
               required("id", &Self::id),
               omitted_if_none("label", &Self::label),
               none_if_absent("nice", &Self::nice),
               required("weights", &Self::weights),
               required("extra", &Self::extra),
               required("groups", &Self::groups));

// Only readable fields: the reader has no maps or documents.
struct Identity {
  std::uint32_t pid = 0;
  std::optional<std::uint64_t> start;
  std::optional<std::string> path;
  friend bool operator==(const Identity&, const Identity&) = default;
};
HALVERN_LOCAL_RECORD(Identity,
               required("pid", &Self::pid),
               omitted_if_none("start", &Self::start),
               omitted_if_none("path", &Self::path));

// Goes through a real document, so the result carries the document's key order and its widening of
// floats to double, which to_json_value_text has to reproduce.
std::string tree(const auto& v, JsonLayout layout = JsonLayout::Compact) {
  return print_json(to_json_value(v), layout);
}

TEST(OmittedAndMaps, BothWritersTable) {
  Tagged none;
  none.id = 7;
  Tagged full;
  full.id = 8;
  full.label = "x";
  full.nice = -5;
  // 0.1f is not exact in binary. The direct writer prints the shortest float form, 0.1, while the
  // document holds a double and prints 0.10000000149011612. 12.5f is exact, so both columns show
  // it alike.
  full.weights = {{"zeta", 0.1f}, {"alpha", 12.5f}};  // key order whatever the insert order
  full.extra = Json::object({{"swap", 1}, {"mem", nullptr}});
  full.groups["b"] = {test_records::Inner{"i", std::nullopt}};
  // Added after "b" and left empty: the key must still be written, as "a":[], and come first.
  full.groups["a"] = {};
  const struct {
    const Tagged* value;
    const char* direct;
    const char* sorted;
  } cases[] = {
      {&none, R"({"id":7,"nice":null,"weights":{},"extra":{},"groups":{}})",
       R"({"extra":{},"groups":{},"id":7,"nice":null,"weights":{}})"},
      {&full,
       R"({"id":8,"label":"x","nice":-5,"weights":{"alpha":12.5,"zeta":0.1},)"
       R"("extra":{"mem":null,"swap":1},"groups":{"a":[],"b":[{"label":"i","colour":null}]}})",
       R"({"extra":{"mem":null,"swap":1},"groups":{"a":[],"b":[{"colour":null,"label":"i"}]},)"
       R"("id":8,"label":"x","nice":-5,"weights":{"alpha":12.5,"zeta":0.10000000149011612}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json_text(*c.value, JsonLayout::Compact), c.direct);
    EXPECT_EQ(tree(*c.value), c.sorted);
    EXPECT_EQ(to_json_value_text(*c.value), c.sorted);
    EXPECT_EQ(to_json_value_text(*c.value, JsonLayout::Indented),
              tree(*c.value, JsonLayout::Indented));
  }
}

TEST(OmittedAndMaps, IndentedLayoutNestsDocumentsAndMaps) {
  Tagged t;
  t.weights = {{"w", 1.0f}};
  t.extra = Json::object({{"k", Json::array({1, 2})}});
  // The default layout is the indented one, two spaces a level. An empty map stays {} on one line,
  // 1.0f keeps its decimal point, and the label without a value leaves no line at all.
  EXPECT_EQ(to_json_text(t),
            "{\n  \"id\": 0,\n  \"nice\": null,\n  \"weights\": {\n    \"w\": 1.0\n  },\n"
            "  \"extra\": {\n    \"k\": [\n      1,\n      2\n    ]\n  },\n  \"groups\": {}\n}");
}

TEST(OmittedAndMaps, ReaderTakesAnAbsentOmittedKeyAsNone) {
  auto back = from_json_text<Identity>(R"({"pid":123})");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (Identity{123, std::nullopt, std::nullopt}));
  Identity full{1, 2, "/bin/x"};
  EXPECT_EQ(from_json_text<Identity>(to_json_text(full)).value(), full);
  EXPECT_FALSE(from_json_text<Identity>(R"({"start":5})"));  // pid stays required
}

TEST(ValueText, SnapshotMatchesTheDocumentInBothLayouts) {
  const auto snapshot = testing::make_snapshot(12, 3);
  EXPECT_EQ(to_json_value_text(snapshot), tree(snapshot));
  EXPECT_EQ(to_json_value_text(snapshot, JsonLayout::Indented),
            tree(snapshot, JsonLayout::Indented));
}

TEST(ValueText, EdgeNumbersAndTextsMatchTheDocument) {
  // A fixed seed gives the same records on each run, so the round number printed on failure is
  // enough to find the record again.
  std::mt19937_64 rng(30);
  // NaN and infinity have no JSON number form, and -0.0f and the smallest subnormal are easy to
  // print in two ways. Both routes must treat them alike.
  const float floats[] = {0.1f, 12.5f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), -0.0f,
                          std::numeric_limits<float>::denorm_min()};
  // The texts differ in what they need: a quote, a backslash and \x01 must be escaped in JSON,
  // \x7f and / need not be, and \xc3\xa9 is one character of two bytes.
  const char* texts[] = {"", "q\"b\\", "\x01\x7f", "\xc3\xa9", "\n\t/"};
  for (int round = 0; round < 200; ++round) {
    test_records::Everything e;
    e.u64 = rng();
    e.i64 = static_cast<std::int64_t>(rng());
    // Random draws would hardly hit the two extremes, so the first two rounds set them. The draw
    // is made first and then overwritten, which keeps the later draws in step.
    if (round == 0) e.i64 = std::numeric_limits<std::int64_t>::min();
    if (round == 1) e.u64 = std::numeric_limits<std::uint64_t>::max();
    e.i32 = static_cast<std::int32_t>(rng());
    e.f32 = floats[rng() % std::size(floats)];
    e.f64 = rng() % 2 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(rng()) / 7;
    e.text = texts[rng() % std::size(texts)];
    if (rng() % 2) e.maybe = texts[rng() % std::size(texts)];
    // The count is drawn once, in the loop's initialiser, and is 0 to 2, so empty lists occur too.
    for (std::uint64_t i = rng() % 3; i > 0; --i) e.inners.push_back({e.text, test_records::Colour::DeepBlue});
    e.colour = static_cast<test_records::Colour>(rng() % 3);
    // The arguments are a count and a value: 0 to 3 copies of 9.
    e.numbers.assign(rng() % 4, 9);
    // Text is compared with text, so a NaN field, unequal to itself as a number, needs no special
    // case here.
    ASSERT_EQ(to_json_value_text(e), tree(e)) << round;
    ASSERT_EQ(to_json_value_text(e, JsonLayout::Indented), tree(e, JsonLayout::Indented)) << round;
  }
}

}  // namespace
}  // namespace halvern_model
