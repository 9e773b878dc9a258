// The value reader: the text reader's rules and texts for the same documents, and what
// only a value document can hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <type_traits>

#include "halvern/model/model.h"
#include "support/test_records.h"

namespace halvern_model {
namespace {

using namespace test_records;

// A record with two maps, one of plain numbers and one of nested records, so StringMaps can check
// both kinds of map value. Leaving out inners gives an empty map; leaving out v is an error.
struct MapBox {
  std::map<std::string, std::uint32_t> v;
  std::map<std::string, Inner> inners;
};
HALVERN_LOCAL_RECORD(MapBox, required("v", &Self::v), defaulted("inners", &Self::inners));

// Wraps one record in another, so ObjectsOnly can show that the restriction on array form is
// passed down to nested records.
struct OuterBox {
  Inner inner;
};
HALVERN_LOCAL_RECORD(OuterBox, required("inner", &Self::inner));

// The value reader's outcome as one string, <ok> or the error. A value has no lines or columns, so
// the message carries no position. The default for forms serves direct calls only: it is not part
// of the function's type, so a call through ValueCase has to pass it.
template <class T>
std::string value_error(const Json& document, RecordForms forms = RecordForms::ObjectsAndArrays) {
  const auto r = from_json_value<T>(document, forms);
  return r ? std::string("<ok>") : r.error();
}

// The text reader's message for the printed document, without its position.
template <class T>
std::string text_error(const Json& document) {
  // Printing the document again gives the text reader the same content the value reader saw, which
  // makes the two messages comparable.
  const auto r = from_json_text<T>(print_json(document));
  if (r) return "<ok>";
  // The last occurrence is the one to cut at, because the message can quote input that itself
  // contains these words.
  const auto at = r.error().rfind(" at line ");
  return at == std::string::npos ? r.error() : r.error().substr(0, at);
}

// One document and the one message both readers must give for it. The two pointers have to be made
// for the same record type, which is why rows are built with agree.
struct ValueCase {
  std::string (*value)(const Json&, RecordForms);
  std::string (*text)(const Json&);
  std::string_view document;
  std::string_view error;
};

// Takes the record type once and fills both pointers from it, so a row cannot compare readers of
// different types.
template <class T>
constexpr ValueCase agree(std::string_view document, std::string_view error) {
  return {value_error<T>, text_error<T>, document, error};
}

// The expected texts are those of the text reader's own tests with the position removed. Some are
// worded for text though no text is read here: an empty object for an enumeration says that a key
// must be a string, which is what the text reader meets when it finds the closing brace in place
// of a key.
TEST(JsonValueReader, MatchesTheTextReader) {
  const ValueCase cases[] = {
      // Records.
      agree<U32Box>(R"({"x":{"a":[1,{"b":null}]},"v":4})", "<ok>"),
      agree<U32Box>(R"({"V":1})", "missing field `v`"),
      agree<U32Box>(R"({})", "missing field `v`"),
      agree<Mixed>(R"({"b":1})", "missing field `a`"),
      agree<Mixed>(R"({"a":1,"c":null,"e":null})", "<ok>"),
      agree<Mixed>(R"({"a":1,"b":null})", "invalid type: null, expected u32"),
      agree<U32Box>(R"("v")", "invalid type: string \"v\", expected struct U32Box"),
      agree<U32Box>(R"(3)", "invalid type: integer `3`, expected struct U32Box"),
      agree<U32Box>(R"(null)", "invalid type: null, expected struct U32Box"),
      agree<U32Box>(R"([4])", "<ok>"),
      agree<U32Box>(R"([])", "invalid length 0, expected struct U32Box with 1 elements"),
      agree<U32Box>(R"([4,5])", "trailing characters"),
      agree<Mixed>(R"([1])", "invalid length 2, expected struct Mixed with 5 elements"),
      agree<Mixed>(R"([1,2,null])", "<ok>"),
      agree<Mixed>(R"([1,2,3,4,"e",6])", "trailing characters"),
      agree<AllDefaults>(R"([])", "<ok>"),
      // Several wrong members: the first in key order is reported.
      agree<Mixed>(R"({"d":"x","a":"y"})", "invalid type: string \"y\", expected u32"),
      // Numbers.
      agree<U8Box>(R"({"v":255})", "<ok>"),
      agree<U8Box>(R"({"v":256})", "invalid value: integer `256`, expected u8"),
      agree<U32Box>(R"({"v":-5})", "invalid value: integer `-5`, expected u32"),
      agree<U32Box>(R"({"v":-0})", "<ok>"),
      agree<U32Box>(R"({"v":1.5})", "invalid type: floating point `1.5`, expected u32"),
      agree<U32Box>(R"({"v":1e2})", "invalid type: floating point `100.0`, expected u32"),
      agree<U32Box>(R"({"v":3.0})", "invalid type: floating point `3.0`, expected u32"),
      agree<U64Box>(R"({"v":18446744073709551615})", "<ok>"),
      agree<U64Box>(R"({"v":18446744073709551616})",
                    "invalid type: floating point `1.8446744073709552e+19`, expected u64"),
      agree<I32Box>(R"({"v":-2147483649})", "invalid value: integer `-2147483649`, expected i32"),
      agree<I32Box>(R"({"v":2147483648})", "invalid value: integer `2147483648`, expected i32"),
      agree<I64Box>(R"({"v":-9223372036854775808})", "<ok>"),
      agree<I64Box>(R"({"v":-9223372036854775809})",
                    "invalid type: floating point `-9.223372036854776e+18`, expected i64"),
      agree<U32Box>(R"({"v":"1"})", "invalid type: string \"1\", expected u32"),
      agree<U32Box>(R"({"v":true})", "invalid type: boolean `true`, expected u32"),
      agree<F32Box>(R"({"v":null})", "invalid type: null, expected f32"),
      agree<F32Box>(R"({"v":7})", "<ok>"),
      agree<F32Box>(R"({"v":1e300})", "<ok>"),
      agree<F64Box>(R"({"v":[1]})", "invalid type: sequence, expected f64"),
      // Other values.
      agree<BoolBox>(R"({"v":1})", "invalid type: integer `1`, expected a boolean"),
      agree<BoolBox>(R"({"v":false})", "<ok>"),
      agree<TextBox>(R"({"v":{}})", "invalid type: map, expected a string"),
      agree<TextBox>(R"({"v":"a\"b\u0001"})", "<ok>"),
      agree<ListBox>(R"({"v":null})", "invalid type: null, expected a sequence"),
      agree<ListBox>(R"({"v":[1,"x"]})", "invalid type: string \"x\", expected u32"),
      agree<OptBox>(R"({"v":null})", "<ok>"),
      agree<OptBox>(R"({"v":"x"})", "invalid type: string \"x\", expected u32"),
      // Enumerations.
      agree<ColourBox>(R"({"v":"deep-blue"})", "<ok>"),
      agree<ColourBox>(R"({"v":{"green":null}})", "<ok>"),
      agree<ColourBox>(R"({"v":"Red"})",
                       "unknown variant `Red`, expected one of `red`, `green`, `deep-blue`"),
      agree<PairBox>(R"({"v":"gamma"})", "unknown variant `gamma`, expected `alpha` or `beta`"),
      agree<LoneBox>(R"({"v":"x"})", "unknown variant `x`, expected `only`"),
      agree<ColourBox>(R"({"v":null})", "expected value"),
      agree<ColourBox>(R"({"v":2})", "expected value"),
      agree<ColourBox>(R"({"v":{}})", "key must be a string"),
      agree<ColourBox>(R"({"v":{"red":1}})", "invalid type: integer `1`, expected unit"),
      agree<ColourBox>(R"({"v":{"green":null,"red":null}})", "expected value"),
      agree<ColourBox>(R"({"v":{"blue":null}})",
                       "unknown variant `blue`, expected one of `red`, `green`, `deep-blue`"),
      // Nested records.
      agree<InnerBox>(R"({"v":["x","red"]})", "<ok>"),
      agree<InnerBox>(R"({"v":[]})", "invalid length 0, expected struct Inner with 2 elements"),
      agree<InnerBox>(R"({"v":{"colour":"red"}})", "missing field `label`"),
      agree<Everything>(
          R"({"u8":1,"u16":2,"u32":3,"u64":4,"i32":-5,"i64":-6,"f32":0.5,"f64":0.25,"flag":true,)"
          R"("text":"t","numbers":[1],"cores":[{"index":1,"percent":2,"kind":"Performance"}]})",
          "<ok>"),
  };
  for (const auto& c : cases) {
    // Rows must hold well-formed JSON, since they pass through the parser before either reader
    // sees them. Syntax errors therefore belong in the text reader's tests.
    const Json document = Json::parse(c.document);
    EXPECT_EQ(c.value(document, RecordForms::ObjectsAndArrays), c.error) << c.document;
    // Checked separately against the same literal, so a failure shows which of the two readers
    // moved away from the agreed text.
    EXPECT_EQ(c.text(document), c.error) << "text reader: " << c.document;
  }
}

TEST(JsonValueReader, ReadsEveryKindOfField) {
  // The document mixes both record forms: the second entry of inners and the single entry of cores
  // are arrays, filled in field order. The key colour is left out so that its default can be
  // checked below.
  const auto e = from_json_value<Everything>(Json::parse(
      R"({"u8":1,"u16":2,"u32":3,"u64":18446744073709551615,"i32":-5,"i64":-6,"f32":1e39,)"
      R"("f64":0.25,"flag":true,"text":"\u00e9","numbers":[1,2],"maybe":"m",)"
      R"("inners":[{"label":"a"},["b","green"]],"inner":{"label":"c","colour":null},)"
      R"("cores":[[7,12.5,"Efficiency"]]})"));
  // ASSERT, since everything below dereferences the result.
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->u64, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(e->i64, -6);
  EXPECT_EQ(e->f32, std::numeric_limits<float>::infinity());  // checked narrowing
  EXPECT_EQ(e->text, "\xc3\xa9");
  EXPECT_EQ(e->maybe, "m");
  EXPECT_EQ(e->inners, (std::vector<Inner>{{"a", std::nullopt}, {"b", Colour::Green}}));
  EXPECT_EQ(e->inner, (Inner{"c", std::nullopt}));
  EXPECT_EQ(e->colour, Colour::Green);  // the declared default
  // Has to stop the test on a wrong size, because the next lines index the first element.
  ASSERT_EQ(e->cores.size(), 1u);
  EXPECT_EQ(e->cores[0].kind, CoreKind::Efficiency);
  EXPECT_EQ(e->cores[0].percent, 12.5f);

  // The model's own value writer reads back unchanged.
  Generator gen(7, /*finite_only=*/true);
  for (int i = 0; i < 50; ++i) {
    const Everything original = gen.everything();
    const auto back = from_json_value<Everything>(to_json_value(original));
    ASSERT_TRUE(back) << back.error();
    Everything expected = original;
    // Widening a finite float to double and narrowing it again gives the same float, so the
    // expectation stays equal to the original.
    expected.f32 = static_cast<float>(static_cast<double>(original.f32));
    EXPECT_TRUE(same_bits(*back, expected)) << print_json(to_json_value(original));
  }
}

TEST(JsonValueReader, DocumentsBuiltInCode) {
  // Non-negative numbers held as signed read as the same unsigned numbers.
  EXPECT_EQ(from_json_value<U8Box>(Json{{"v", std::int64_t{200}}})->v, 200u);
  // Gives the text a parsed 300 would give, so the message does not reveal that the number was
  // held as signed.
  EXPECT_EQ(value_error<U8Box>(Json{{"v", std::int64_t{300}}}),
            "invalid value: integer `300`, expected u8");
  EXPECT_EQ(value_error<U32Box>(Json{{"v", std::int64_t{-1}}}),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(from_json_value<F64Box>(Json{{"v", std::int64_t{-3}}})->v, -3.0);
  // Strings must be valid UTF-8, keys too.
  EXPECT_EQ(value_error<TextBox>(Json{{"v", "a\xff"}}), "invalid unicode code point");
  // The string is checked for UTF-8 before its name is looked up, so the result is not an unknown
  // variant.
  EXPECT_EQ(value_error<ColourBox>(Json{{"v", "re\xc3"}}), "invalid unicode code point");
  // The bad key is not a field of the record and its value would be skipped, yet the key is still
  // checked. The valid v beside it does not save the document.
  EXPECT_EQ(value_error<U32Box>(Json{{"v", 1}, {"\xfe", 2}}), "invalid unicode code point");
  // Byte arrays have no form in JSON text, so this kind of value can come only from a document
  // built in code.
  EXPECT_EQ(value_error<U32Box>(Json::binary({1, 2})),
            "invalid type: byte array, expected struct U32Box");
}

TEST(JsonValueReader, ObjectsOnly) {
  constexpr auto only = RecordForms::ObjectsOnly;
  EXPECT_EQ(value_error<U32Box>(Json::parse("[4]"), only),
            "invalid type: sequence, expected struct U32Box");
  // The outer record is an object and passes; the refusal comes from the array inside it and names
  // Inner.
  EXPECT_EQ(value_error<OuterBox>(Json::parse(R"({"inner":["x"]})"), only),
            "invalid type: sequence, expected struct Inner");
  EXPECT_EQ(value_error<OuterBox>(Json::parse(R"({"inner":{"label":"x"}})"), only), "<ok>");
  // Lists stay lists.
  EXPECT_EQ(value_error<ListBox>(Json::parse(R"({"v":[1,2]})"), only), "<ok>");
}

// A request's wording differs from the text reader's in four texts only; everything
// else reads as before.
TEST(JsonValueReader, RequestWording) {
  // The tag argument carries the record type, so the lambda can deduce T from an ordinary call.
  // Only the error wording is set, and the forms keep their default, which is why the array
  // documents below are still read as records.
  const auto request = [](auto tag, const char* document) {
    using T = typename decltype(tag)::type;
    const auto r = from_json_value<T>(Json::parse(document), ValueReadOptions{.errors = ValueErrors::Request});
    return r ? std::string("<ok>") : r.error();
  };
  const auto u32box = std::type_identity<U32Box>{};
  const auto mixed = std::type_identity<Mixed>{};
  const auto colour = std::type_identity<ColourBox>{};
  // The singular is used for a count of one; the text reader's message says "1 elements" for the
  // same document.
  EXPECT_EQ(request(u32box, "[]"), "invalid length 0, expected struct U32Box with 1 element");
  EXPECT_EQ(request(mixed, "[1]"), "invalid length 2, expected struct Mixed with 5 elements");
  EXPECT_EQ(request(u32box, "[4,5]"), "invalid length 2, expected fewer elements in array");
  // The length is that of the whole array: seven items for five fields gives 7, not the surplus of
  // 2.
  EXPECT_EQ(request(mixed, R"([1,2,3,4,"e",6,7])"), "invalid length 7, expected fewer elements in array");
  // Surplus items are counted only once every field has read.
  EXPECT_EQ(request(u32box, R"(["x",5])"), "invalid type: string \"x\", expected u32");
  EXPECT_EQ(request(colour, R"({"v":null})"), "invalid type: null, expected string or map");
  EXPECT_EQ(request(colour, R"({"v":2})"), "invalid type: integer `2`, expected string or map");
  // Zero keys and two keys get the same message here, while the ordinary wording gives a different
  // text for each.
  EXPECT_EQ(request(colour, R"({"v":{}})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(request(colour, R"({"v":{"green":null,"red":null}})"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(request(colour, R"({"v":{"green":null}})"), "<ok>");
  EXPECT_EQ(request(colour, R"({"v":{"red":1}})"), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(request(colour, R"({"v":"Red"})"), "unknown variant `Red`, expected one of `red`, `green`, `deep-blue`");
  EXPECT_EQ(request(u32box, "null"), "invalid type: null, expected struct U32Box");
  // The forms still apply.
  const auto objects_only = from_json_value<U32Box>(
      Json::parse("[4]"), ValueReadOptions{.forms = RecordForms::ObjectsOnly, .errors = ValueErrors::Request});
  // error() may be called only on a failed result, so the test has to stop here if the read
  // succeeded.
  ASSERT_FALSE(objects_only);
  EXPECT_EQ(objects_only.error(), "invalid type: sequence, expected struct U32Box");
}

TEST(JsonValueReader, StringMaps) {
  // The entries of inners use both record forms, x as an object and y as an array, so map values
  // follow the same rules as any nested record.
  const auto m = from_json_value<MapBox>(
      Json::parse(R"({"v":{"b":2,"a":1},"inners":{"x":{"label":"l"},"y":["m","red"]}})"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->v, (std::map<std::string, std::uint32_t>{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(m->inners.at("y"), (Inner{"m", Colour::Red}));
  // Without the key inners the read succeeds and leaves that map empty.
  EXPECT_EQ(from_json_value<MapBox>(Json::parse(R"({"v":{}})"))->inners.size(), 0u);

  // These rows go to the value reader alone, so each needs just a document and a message.
  const struct {
    std::string_view document;
    std::string_view error;
  } cases[] = {
      {R"({"v":[1]})", "invalid type: sequence, expected a map"},
      {R"({"v":null})", "invalid type: null, expected a map"},
      {R"({"v":{"a":1,"b":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"v":{},"inners":{"x":{}}})", "missing field `label`"},
  };
  // One bad entry fails the whole map: in the third document a reads as 1, but -1 under b ends the
  // read. The error from the entry comes out unchanged, without the key it was found under.
  for (const auto& c : cases) {
    EXPECT_EQ(value_error<MapBox>(Json::parse(c.document)), c.error) << c.document;
  }
}

}  // namespace
}  // namespace halvern_model
