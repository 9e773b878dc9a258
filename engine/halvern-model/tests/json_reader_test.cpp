// The JSON reader: syntax errors, record and value rules, positions, hostile input.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "halvern/model/model.h"
#include "support/test_records.h"

namespace halvern_model {
namespace {

using namespace test_records;

// Reads the text as T and folds the outcome into one string: the full error with its position, or
// <ok>. Fixing T at instantiation gives functions of one signature, so a single table can mix
// record types and leave the comparing to run. The value that was read is dropped, so <ok> proves
// only that the text was accepted; tests that care about the contents call from_json_text
// themselves.
template <class T>
std::string error_of(std::string_view text) {
  const auto r = from_json_text<T>(text);
  return r ? std::string("<ok>") : r.error();
}

using Reader = std::string (*)(std::string_view);

// One table row. The views own nothing, so the text behind them has to live until run returns;
// string literals do.
struct Case {
  // A plain function pointer. Both error_of<T> and peer_error_of<T> fit it because each takes a
  // single string_view.
  Reader read;
  std::string_view text;
  // The whole expected message, line and column included, or <ok>. It is compared for equality, so
  // a change of wording or position in the reader shows up here.
  std::string_view error;
};

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the later rows run after a mismatch. The input is printed
    // because all rows fail on this same source line.
    EXPECT_EQ(c.read(c.text), c.error) << "input: " << c.text;
  }
}

TEST(JsonReader, SyntaxErrors) {
  run({
      {error_of<U32Box>, "", "EOF while parsing a value at line 1 column 0"},
      {error_of<U32Box>, "   \n ", "EOF while parsing a value at line 2 column 1"},
      {error_of<ListBox>, R"({"v":[1,2)", "EOF while parsing a list at line 1 column 9"},
      {error_of<U32Box>, R"({"v":1)", "EOF while parsing an object at line 1 column 6"},
      {error_of<TextBox>, R"({"v":"ab)", "EOF while parsing a string at line 1 column 8"},
      {error_of<U32Box>, R"({"v":)", "EOF while parsing a value at line 1 column 5"},
      {error_of<U32Box>, R"({"v" 1})", "expected `:` at line 1 column 6"},
      {error_of<ListBox>, R"({"v":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {error_of<U32Box>, R"({"v":1 "w":2})", "expected `,` or `}` at line 1 column 8"},
      {error_of<BoolBox>, R"({"v":tru})", "expected ident at line 1 column 9"},
      {error_of<OptBox>, R"({"v":nul)", "EOF while parsing a value at line 1 column 8"},
      {error_of<TextBox>, R"({"v":@})", "expected value at line 1 column 6"},
      {error_of<U32Box>, R"({1:2})", "key must be a string at line 1 column 2"},
      {error_of<U32Box>, R"({"v":1,2:3})", "key must be a string at line 1 column 8"},
      {error_of<TextBox>, R"({"v":"a\x"})", "invalid escape at line 1 column 9"},
      {error_of<U32Box>, R"({"v":01})", "invalid number at line 1 column 7"},
      {error_of<F64Box>, R"({"v":1.})", "invalid number at line 1 column 8"},
      {error_of<F64Box>, R"({"v":1e+})", "invalid number at line 1 column 9"},
      {error_of<F64Box>, R"({"v":-})", "invalid number at line 1 column 7"},
      {error_of<F64Box>, R"({"v":1e400})", "number out of range at line 1 column 6"},
      {error_of<U32Box>, R"({"v":-1e999})", "number out of range at line 1 column 6"},
      {error_of<TextBox>, R"({"v":"\uZZZZ"})", "unexpected end of hex escape at line 1 column 9"},
      {error_of<TextBox>, R"({"v":"\u12"})", "unexpected end of hex escape at line 1 column 11"},
      {error_of<TextBox>, R"({"v":"\uD800x"})",
       "lone leading surrogate in hex escape at line 1 column 13"},
      {error_of<TextBox>, R"({"v":"\uD800\u0041"})",
       "lone leading surrogate in hex escape at line 1 column 18"},
      {error_of<TextBox>, R"({"v":"\uDC00"})", "invalid unicode code point at line 1 column 12"},
      {error_of<TextBox>, "{\"v\":\"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {error_of<TextBox>, "{\"v\":\"a\xff\"}", "invalid unicode code point at line 1 column 8"},
      {error_of<TextBox>, "{\"v\":\"a\xc3", "EOF while parsing a string at line 1 column 8"},
      {error_of<ListBox>, R"({"v":[1,]})", "trailing comma at line 1 column 9"},
      {error_of<U32Box>, R"({"v":1,})", "trailing comma at line 1 column 8"},
      {error_of<ListBox>, R"({"v":[1,)", "EOF while parsing a value at line 1 column 8"},
      {error_of<U32Box>, R"({"v":1,)", "EOF while parsing a value at line 1 column 7"},
      {error_of<U32Box>, R"({"v":1} x)", "trailing characters at line 1 column 9"},
      {error_of<U32Box>, R"({"v":1}{})", "trailing characters at line 1 column 8"},
      {error_of<U32Box>, "{\"v\":1}\n \t\r\n", "<ok>"},
      {error_of<U32Box>, "{\n  \"v\": 1,\n  \"v\": 2\n}", "duplicate field `v` at line 3 column 5"},
  });
}

// A missing field can be known only when the object closes, so its column is that of the closing
// brace, 7 for {"V":1}. A repeated field is reported at the closing quote of the second key,
// before its value is read. The row with 1e999 under an unknown key passes because a skipped
// number is checked for its form but not for its range; the same kind of number under v is an
// error in SyntaxErrors.
TEST(JsonReader, RecordRules) {
  // In array form the reported length is the index of the first field that could not be filled,
  // not the number of items. For Mixed, [1] lets b fall back to its default and stops at c, index
  // 2, so it gives the same length as [1,2]. An optional field that may be absent from an object
  // must therefore still be present here, if only as null. The column is that of the last byte
  // before the closing bracket.
  run({
      // Unknown keys are skipped, whatever their value, but must be well formed.
      {error_of<U32Box>, R"({"x":{"a":[1,{"b":null}],"c":"d"},"v":4})", "<ok>"},
      {error_of<U32Box>, R"({"x":{"a":[1,}],"v":4})", "expected value at line 1 column 14"},
      {error_of<U32Box>, R"({"x":[1 2],"v":4})", "expected `,` or `]` at line 1 column 9"},
      {error_of<U32Box>, R"({"x":{"a" 1},"v":4})", "expected `:` at line 1 column 11"},
      {error_of<U32Box>, R"({"x":1e999,"v":4})", "<ok>"},
      {error_of<U32Box>, R"({"V":1})", "missing field `v` at line 1 column 7"},
      {error_of<U32Box>, R"({})", "missing field `v` at line 1 column 2"},
      {error_of<Mixed>, R"({"b":1})", "missing field `a` at line 1 column 7"},
      {error_of<Mixed>, R"({"a":1})", "<ok>"},
      {error_of<Mixed>, R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 10"},
      {error_of<U32Box>, R"("v")", "invalid type: string \"v\", expected struct U32Box at line 1 column 3"},
      {error_of<U32Box>, R"(3)", "invalid type: integer `3`, expected struct U32Box at line 1 column 1"},
      {error_of<U32Box>, R"(null)", "invalid type: null, expected struct U32Box at line 1 column 4"},
      // Array form.
      {error_of<U32Box>, R"([4])", "<ok>"},
      {error_of<U32Box>, R"([])", "invalid length 0, expected struct U32Box with 1 elements at line 1 column 1"},
      {error_of<U32Box>, R"([4,5])", "trailing characters at line 1 column 4"},
      {error_of<U32Box>, R"([4,])", "trailing comma at line 1 column 4"},
      {error_of<U32Box>, R"([4)", "EOF while parsing a list at line 1 column 2"},
      {error_of<Mixed>, R"([1])", "invalid length 2, expected struct Mixed with 5 elements at line 1 column 2"},
      {error_of<Mixed>, R"([1,2])", "invalid length 2, expected struct Mixed with 5 elements at line 1 column 4"},
      {error_of<Mixed>, R"([1,2,null])", "<ok>"},
      {error_of<Mixed>, R"([1,2,3,4,"e"])", "<ok>"},
      {error_of<Mixed>, R"([1,2,3,4,"e",6])", "trailing characters at line 1 column 14"},
      {error_of<AllDefaults>, R"([])", "<ok>"},
      {error_of<AllDefaults>, R"([1])", "<ok>"},
      // Defaults apply to absent keys only: null is a type error.
      {error_of<Mixed>, R"({"a":1,"b":null})", "invalid type: null, expected u32 at line 1 column 15"},
      {error_of<Mixed>, R"({"a":1,"c":null,"e":null})", "<ok>"},
  });
}

// Checks the values behind the <ok> rows of RecordRules: what a field holds when its key or its
// array item is absent.
TEST(JsonReader, AbsentKeysTakeTheirRule) {
  auto m = from_json_text<Mixed>(R"({"a":1})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->b, 7u);
  EXPECT_EQ(m->c, std::nullopt);
  EXPECT_EQ(m->d, 9u);
  EXPECT_EQ(m->e, std::nullopt);
  auto a = from_json_text<AllDefaults>("[]");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->x, 5u);
  EXPECT_EQ(a->y, "unknown");
  // Three items fill a, b and c in order; the fields after them take their defaults, as absent
  // keys do.
  auto array = from_json_text<Mixed>(R"([1,2,3])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->c, 3u);
  EXPECT_EQ(array->d, 9u);
}

// An integer that fits 64 bits but not the field is an invalid value, while one too large for 64
// bits has already become a floating point number and is an invalid type. So 256 for a u8 is named
// as an integer, and 18446744073709551616, one past the u64 maximum, as 1.8446744073709552e+19. A
// number written with a fraction or exponent is never accepted for an integer field here, even
// when whole: 1e2 is refused as 100.0.
TEST(JsonReader, ValueRules) {
  // The unknown variant text changes with the number of names: one name stands alone, two are
  // joined by "or", and three follow "one of". A variant may also be written as an object with one
  // key whose value is null. In {"red":null,"green":null} the reader wants the closing brace after
  // the first null, so the comma at column 17 is the error.
  run({
      {error_of<U8Box>, R"({"v":255})", "<ok>"},
      {error_of<U8Box>, R"({"v":256})", "invalid value: integer `256`, expected u8 at line 1 column 8"},
      {error_of<U16Box>, R"({"v":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 10"},
      {error_of<U32Box>, R"({"v":-5})", "invalid value: integer `-5`, expected u32 at line 1 column 7"},
      {error_of<U32Box>, R"({"v":-0})", "<ok>"},
      {error_of<U32Box>, R"({"v":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 8"},
      {error_of<U32Box>, R"({"v":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 8"},
      {error_of<U64Box>, R"({"v":18446744073709551615})", "<ok>"},
      {error_of<U64Box>, R"({"v":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 25"},
      {error_of<I32Box>, R"({"v":-2147483648})", "<ok>"},
      {error_of<I32Box>, R"({"v":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 16"},
      {error_of<I32Box>, R"({"v":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 15"},
      {error_of<I64Box>, R"({"v":-9223372036854775808})", "<ok>"},
      {error_of<I64Box>, R"({"v":-9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e+18`, expected i64 at line 1 column 25"},
      {error_of<U32Box>, R"({"v":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 8"},
      {error_of<U32Box>, R"({"v":true})", "invalid type: boolean `true`, expected u32 at line 1 column 9"},
      {error_of<F32Box>, R"({"v":null})", "invalid type: null, expected f32 at line 1 column 9"},
      {error_of<F64Box>, R"({"v":[1]})", "invalid type: sequence, expected f64 at line 1 column 6"},
      {error_of<F32Box>, R"({"v":1e-400})", "<ok>"},
      {error_of<BoolBox>, R"({"v":1})", "invalid type: integer `1`, expected a boolean at line 1 column 6"},
      {error_of<TextBox>, R"({"v":{}})", "invalid type: map, expected a string at line 1 column 6"},
      {error_of<TextBox>, R"({"v":"a\"b\\"})", "<ok>"},
      {error_of<ListBox>, R"({"v":null})", "invalid type: null, expected a sequence at line 1 column 9"},
      {error_of<ListBox>, R"({"v":[1,"x"]})", "invalid type: string \"x\", expected u32 at line 1 column 11"},
      {error_of<OptBox>, R"({"v":null})", "<ok>"},
      {error_of<OptBox>, R"({"v":"x"})", "invalid type: string \"x\", expected u32 at line 1 column 8"},
      // Enumerations.
      {error_of<ColourBox>, R"({"v":"deep-blue"})", "<ok>"},
      {error_of<ColourBox>, R"({"v":{"green":null}})", "<ok>"},
      {error_of<ColourBox>, R"({"v":"Red"})",
       "unknown variant `Red`, expected one of `red`, `green`, `deep-blue` at line 1 column 10"},
      {error_of<PairBox>, R"({"v":"gamma"})", "unknown variant `gamma`, expected `alpha` or `beta` at line 1 column 12"},
      {error_of<LoneBox>, R"({"v":"x"})", "unknown variant `x`, expected `only` at line 1 column 8"},
      {error_of<ColourBox>, R"({"v":null})", "expected value at line 1 column 6"},
      {error_of<ColourBox>, R"({"v":2})", "expected value at line 1 column 6"},
      {error_of<ColourBox>, R"({"v":{"red":1}})", "invalid type: integer `1`, expected unit at line 1 column 13"},
      {error_of<ColourBox>, R"({"v":{"red":null,"green":null}})", "expected value at line 1 column 17"},
      {error_of<ColourBox>, R"({"v":{"blue":null}})",
       "unknown variant `blue`, expected one of `red`, `green`, `deep-blue` at line 1 column 12"},
      // Nested records in object and array form.
      {error_of<InnerBox>, R"({"v":["x","red"]})", "<ok>"},
      {error_of<InnerBox>, R"({"v":["x"]})", "<ok>"},
      {error_of<InnerBox>, R"({"v":[]})", "invalid length 0, expected struct Inner with 2 elements at line 1 column 6"},
      {error_of<InnerBox>, R"({"v":{"colour":"red"}})", "missing field `label` at line 1 column 21"},
  });
}

TEST(JsonReader, DecodedValues) {
  const auto t = from_json_text<TextBox>(R"({"v":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000z"})");
  ASSERT_TRUE(t) << t.error();
  // The length has to be given, since a string built from the bare literal would stop at the
  // embedded zero. The 17 bytes are 9 single characters, 2 for U+00E9, 4 for the surrogate pair
  // joined into U+1F600, the zero and the z.
  EXPECT_EQ(t->v, std::string("a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\0z", 17));
  EXPECT_EQ(from_json_text<F32Box>(R"({"v":0.1})")->v, 0.1f);
  // 1e39 is within double range, so it passes the number check and becomes infinity only when
  // narrowed to float. 1e400 would fail earlier as out of range.
  EXPECT_EQ(from_json_text<F32Box>(R"({"v":1e39})")->v, std::numeric_limits<float>::infinity());
  EXPECT_EQ(from_json_text<F32Box>(R"({"v":-1e39})")->v, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(from_json_text<F32Box>(R"({"v":3.4028235e38})")->v, std::numeric_limits<float>::max());
  // Slightly above the largest float but less than half a step away, so it rounds down to the
  // maximum and not up to infinity.
  EXPECT_EQ(from_json_text<F32Box>(R"({"v":3.40282356e38})")->v, std::numeric_limits<float>::max());
  EXPECT_EQ(from_json_text<F64Box>(R"({"v":1e-400})")->v, 0.0);
  // Negative zero compares equal to 0.0, so only the sign bit can show that the minus survived the
  // underflow.
  EXPECT_TRUE(std::signbit(from_json_text<F64Box>(R"({"v":-1e-400})")->v));
  EXPECT_EQ(from_json_text<F64Box>(R"({"v":5})")->v, 5.0);
  EXPECT_EQ(from_json_text<F64Box>(R"({"v":1.7976931348623157e308})")->v,
            std::numeric_limits<double>::max());
  EXPECT_EQ(from_json_text<Colour>(R"("green")"), Colour::Green);
  EXPECT_EQ(from_json_text<std::vector<Colour>>(R"([])")->size(), 0u);
}

// Reads one of the model's own records, where the other tests mostly use made-up ones. Variant
// names are matched by case: Efficiency reads and efficiency does not.
TEST(JsonReader, CoreLoad) {
  const auto load = from_json_text<CoreLoad>(
      "{\n  \"index\": 3,\n  \"percent\": 12.5,\n  \"kind\": \"Efficiency\"\n}");
  ASSERT_TRUE(load) << load.error();
  // 12.5 has an exact float form, so comparing the whole record with == is sound.
  EXPECT_EQ(*load, (CoreLoad{3, 12.5f, CoreKind::Efficiency}));
  EXPECT_EQ(error_of<CoreLoad>(R"({"index":3,"percent":1,"kind":"efficiency"})"),
            "unknown variant `efficiency`, expected one of `Unknown`, `Performance`, "
            "`Efficiency` at line 1 column 42");
  EXPECT_EQ(error_of<CoreLoad>(R"({"index":3,"kind":"Unknown"})"),
            "missing field `percent` at line 1 column 28");
  EXPECT_EQ(error_of<CoreLoad>(R"([3,1])"),
            "invalid length 2, expected struct CoreLoad with 3 elements at line 1 column 4");
}

TEST(JsonReader, GeneratedRoundTrip) {
  // The fixed seed makes a failure repeatable. Only finite floats are generated because NaN is
  // written as null, which a float field refuses; NonFiniteFloatCannotBeReadBack pins that down.
  Generator gen(31, /*finite_only=*/true);
  for (int i = 0; i < 1000; ++i) {
    const Everything e = gen.everything();
    // Both layouts must give back the same record, so the whitespace of the indented form is read
    // as well.
    for (auto layout : {JsonLayout::Indented, JsonLayout::Compact}) {
      const std::string text = to_json_text(e, layout);
      const auto back = from_json_text<Everything>(text);
      // ASSERT, because the next line dereferences the result.
      ASSERT_TRUE(back) << back.error() << "\n" << text;
      EXPECT_TRUE(same_bits(e, *back)) << text;
    }
  }
}

TEST(JsonReader, NonFiniteFloatCannotBeReadBack) {
  F32Box box{std::numeric_limits<float>::quiet_NaN()};
  // The writer turns NaN into null, giving {"v":null}. The write succeeds and the loss appears
  // only on reading, at the last letter of null, column 9.
  EXPECT_EQ(error_of<F32Box>(to_json_text(box, JsonLayout::Compact)),
            "invalid type: null, expected f32 at line 1 column 9");
}

TEST(JsonReader, RecursionLimit) {
  // 127 nested lists read as far as depth goes; the 128th level fails.
  auto nested = [](int depth) {
    // The enclosing object is itself one level, so depth - 1 brackets make depth levels in total.
    // The depth must be at least 1: a negative count cast to size_t would ask for an enormous
    // string.
    return std::string("{\"x\":") + std::string(static_cast<std::size_t>(depth - 1), '[') +
           std::string(static_cast<std::size_t>(depth - 1), ']') + ",\"v\":1}";
  };
  EXPECT_EQ(error_of<U32Box>(nested(127)), "<ok>");
  // The column follows from the text: 5 bytes of {"x": and then 127 brackets, the last of which
  // opens level 128 at column 132.
  EXPECT_EQ(error_of<U32Box>(nested(128)), "recursion limit exceeded at line 1 column 132");
  // 100 000 levels under an unknown key, and as the value itself: an error, not a crash.
  const std::string deep = "{\"x\":" + std::string(100000, '[');
  // Same column as above, since reading stops at the first bracket past the limit however many
  // follow.
  EXPECT_EQ(error_of<U32Box>(deep), "recursion limit exceeded at line 1 column 132");
  // The type ends this one long before the depth limit does: two brackets open the two vectors,
  // and the third stands where a u32 is expected.
  EXPECT_EQ(error_of<std::vector<std::vector<std::uint32_t>>>(std::string(100000, '[')),
            "invalid type: sequence, expected u32 at line 1 column 3");
  // The second brace stands where a key must be, so the nesting never gets past one object.
  EXPECT_EQ(error_of<U32Box>(std::string(100000, '{')),
            "key must be a string at line 1 column 2");
}

TEST(JsonReader, HostileInputFailsCleanly) {
  // A string that claims to run on for a gigabyte is just an unterminated string.
  std::string claim = "{\"v\":\"";
  // 65536 letters and no closing quote. The comparison below takes the first 25 characters of the
  // message, which leaves out the position.
  claim.append(1 << 16, 'a');
  EXPECT_EQ(error_of<TextBox>(claim).substr(0, 25), "EOF while parsing a strin");
  // Random bytes and random mutations of a valid document never crash.
  std::mt19937 rng(7);
  // A default record gives a valid starting text, so a few changed bytes can reach deep into the
  // reader before anything fails.
  const std::string valid = to_json_text(Everything{});
  for (int i = 0; i < 3000; ++i) {
    std::string text = valid;
    // One to four edits. Two may hit the same byte, and an edit may write the byte that was
    // already there.
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      text[rng() % text.size()] = static_cast<char>(rng() % 256);
    }
    const auto r = from_json_text<Everything>(text);
    // A mutated text can still be valid, for example when a letter inside a string changes, so
    // success is allowed. What is required is that a failure carries a position.
    if (!r) {
      EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
    }
    // Between 0 and 63 bytes, so empty input comes up too. The result is thrown away below; the
    // call only has to return.
    std::string noise(rng() % 64, '\0');
    for (auto& ch : noise) ch = static_cast<char>(rng() % 256);
    (void)from_json_text<Everything>(noise);
  }
}

// A record with a map member, read the way peer documents are read.
struct Counter {
  std::uint64_t n = 0;
  // Needed by the map comparison in MapMembers, which compares the Counter values as well as the
  // keys.
  friend bool operator==(const Counter&, const Counter&) = default;
};
// The key is required, so an empty object as a map value fails with a missing field n.
HALVERN_LOCAL_RECORD(Counter, required("n", &Self::n));

struct Counters {
  std::map<std::string, Counter> by_name;
  std::uint32_t total = 0;
  friend bool operator==(const Counters&, const Counters&) = default;
};
// by_name may be left out and then stays empty, but a null in its place is still a type error.
// total must be present.
HALVERN_LOCAL_RECORD(Counters,
               defaulted("by_name", &Self::by_name),
               required("total", &Self::total));

TEST(JsonReader, MapMembers) {
  // The key b appears twice on purpose. Map keys are data, so the later entry replaces the earlier
  // one and b ends as 3, whereas a repeated record field is an error.
  const auto read = from_json_text<Counters>(
      R"({"by_name":{"b":{"n":2},"a":{"n":1},"b":{"n":3}},"total":7})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->by_name, (std::map<std::string, Counter>{{"a", {1}}, {"b", {3}}}));
  EXPECT_EQ(read->total, 7u);

  const auto absent = from_json_text<Counters>(R"({"total":1})");
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->by_name.empty());

  // An error inside a map value comes out with the text and position it would have in any nested
  // record; the message does not name the map key.
  run({
      {error_of<Counters>, R"({"by_name":null,"total":1})",
       "invalid type: null, expected a map at line 1 column 15"},
      {error_of<Counters>, R"({"by_name":[],"total":1})",
       "invalid type: sequence, expected a map at line 1 column 12"},
      {error_of<Counters>, R"({"by_name":{"a":{}},"total":1})",
       "missing field `n` at line 1 column 18"},
      {error_of<Counters>, R"({"by_name":{"a":{"n":1},},"total":1})",
       "trailing comma at line 1 column 25"},
  });
}

// Like error_of, but a record written as an array is refused. The form is fixed inside the
// function because the table's pointer type has room for the text alone.
template <class T>
std::string peer_error_of(std::string_view text) {
  const auto r = from_json_text<T>(text, RecordForms::ObjectsOnly);
  return r ? std::string("<ok>") : r.error();
}

TEST(JsonReader, ObjectsOnlyRefusesArrayRecords) {
  // Shows that the same text reads under the default forms, so the refusal in the first row below
  // comes from ObjectsOnly.
  EXPECT_EQ(error_of<U32Box>("[5]"), "<ok>");
  // The restriction reaches records nested in maps: the array under key a is refused at column 17.
  // A second document after the first is refused in this mode too, at its opening brace.
  run({
      {peer_error_of<U32Box>, "[5]", "invalid type: sequence, expected struct U32Box at line 1 column 1"},
      {peer_error_of<Counters>, R"({"by_name":{"a":[1]},"total":1})",
       "invalid type: sequence, expected struct Counter at line 1 column 17"},
      {peer_error_of<U32Box>, R"({"v":5})", "<ok>"},
      {peer_error_of<U32Box>, R"({"v":5} {"v":6})", "trailing characters at line 1 column 9"},
  });
}

}  // namespace
}  // namespace halvern_model
