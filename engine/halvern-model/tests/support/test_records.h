// Records used by the framework's own tests: every kind of field and absent-key rule.
#pragma once

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "halvern/model/model.h"

namespace halvern_model::test_records {

// A record with every kind of field, for the framework's own tests.
enum class Colour : std::uint32_t { Red, Green, DeepBlue };
// The enumerators have values 0 to 2. Generators here and in the value text test cast a number
// below 3 to Colour, so a change in the number of colours has to be carried there too.
HALVERN_ENUM(Colour,
             HALVERN_VARIANT(Red, "red"),
             HALVERN_VARIANT(Green, "green"),
             HALVERN_VARIANT(DeepBlue, "deep-blue"));

struct Inner {
  std::string label;
  std::optional<Colour> colour;
  friend bool operator==(const Inner&, const Inner&) = default;
};
// defaulted lets the key be absent on reading but does not drop it on writing: an Inner without a
// colour still prints "colour":null.
HALVERN_LOCAL_RECORD(Inner,
               required("label", &Self::label),
               defaulted("colour", &Self::colour));

// Has no operator== of its own; same_bits compares two of these. A new field needs a line in the
// field list, in same_bits and in Generator::everything, or round trips will not notice when it is
// lost.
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
  // A new record holds Red, while an absent key reads as Green, so a test can see whether the
  // reader applied the listed default or left the member alone.
  Colour colour = Colour::Red;
  std::vector<CoreLoad> cores;
};
HALVERN_LOCAL_RECORD(Everything,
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

// Two- and one-variant enumerations, for the forms of the unknown-variant message.
enum class Pair : std::uint32_t { Alpha, Beta };
HALVERN_ENUM(Pair, HALVERN_VARIANT(Alpha, "alpha"), HALVERN_VARIANT(Beta, "beta"));
enum class Lone : std::uint32_t { Only };
HALVERN_ENUM(Lone, HALVERN_VARIANT(Only, "only"));

// One required field "v" of each type, for value rules.
#define HALVERN_TEST_BOX(Name, Type) \
  struct Name {                      \
    Type v{};                        \
  };                                 \
  HALVERN_LOCAL_RECORD(Name, required("v", &Self::v))
// Each use makes a struct and its field list. v{} starts at zero, false, none or empty, and for an
// enumeration at the enumerator with value 0.
HALVERN_TEST_BOX(U8Box, std::uint8_t);
HALVERN_TEST_BOX(U16Box, std::uint16_t);
HALVERN_TEST_BOX(U32Box, std::uint32_t);
HALVERN_TEST_BOX(U64Box, std::uint64_t);
HALVERN_TEST_BOX(I32Box, std::int32_t);
HALVERN_TEST_BOX(I64Box, std::int64_t);
HALVERN_TEST_BOX(F32Box, float);
HALVERN_TEST_BOX(F64Box, double);
HALVERN_TEST_BOX(BoolBox, bool);
HALVERN_TEST_BOX(TextBox, std::string);
HALVERN_TEST_BOX(ListBox, std::vector<std::uint32_t>);
HALVERN_TEST_BOX(OptBox, std::optional<std::uint32_t>);
HALVERN_TEST_BOX(ColourBox, Colour);
HALVERN_TEST_BOX(PairBox, Pair);
HALVERN_TEST_BOX(LoneBox, Lone);
HALVERN_TEST_BOX(InnerBox, Inner);
#undef HALVERN_TEST_BOX

// A default between required fields: an array cannot end at the default.
struct Mixed {
  std::uint32_t a = 0;
  std::uint32_t b = 7;
  std::optional<std::uint32_t> c;
  std::uint32_t d = 0;
  std::optional<std::string> e;
};
// b is 7 both in a new record and when its key is absent, but d starts at 0 and reads as 9 when
// absent.
HALVERN_LOCAL_RECORD(Mixed,
               required("a", &Self::a),
               defaulted("b", &Self::b, 7u),
               none_if_absent("c", &Self::c),
               defaulted("d", &Self::d, 9u),
               defaulted("e", &Self::e));

// Every field defaulted: any shorter array reads.
struct AllDefaults {
  std::uint32_t x = 0;
  std::string y;
};
// Reading {} gives x = 5 and y = "unknown", whereas a plain AllDefaults{} holds 0 and an empty
// string.
HALVERN_LOCAL_RECORD(AllDefaults,
               defaulted("x", &Self::x, 5u),
               defaulted("y", &Self::y, std::string("unknown")));

// Equality that tells NaN payloads apart: the binary form keeps bit patterns.
inline bool same_bits(const Everything& a, const Everything& b) {
  // With == a NaN differs from itself and 0.0 equals -0.0; comparing bit patterns reverses both.
  // The float inside a CoreLoad needs the same care, while the remaining fields hold no floats and
  // use ==.
  return a.u8 == b.u8 && a.u16 == b.u16 && a.u32 == b.u32 && a.u64 == b.u64 && a.i32 == b.i32 &&
         a.i64 == b.i64 && std::bit_cast<std::uint32_t>(a.f32) == std::bit_cast<std::uint32_t>(b.f32) &&
         std::bit_cast<std::uint64_t>(a.f64) == std::bit_cast<std::uint64_t>(b.f64) &&
         a.flag == b.flag && a.text == b.text && a.numbers == b.numbers && a.maybe == b.maybe &&
         a.inners == b.inners && a.inner == b.inner && a.colour == b.colour &&
         a.cores.size() == b.cores.size() &&
         std::equal(a.cores.begin(), a.cores.end(), b.cores.begin(), [](auto& x, auto& y) {
           // The size test before std::equal is needed: with three iterators it reads as many
           // elements of b.cores as a.cores has, and && keeps it from running when the sizes
           // differ.
           return x.index == y.index && x.kind == y.kind &&
                  std::bit_cast<std::uint32_t>(x.percent) == std::bit_cast<std::uint32_t>(y.percent);
         });
}

// Generated values for round trips. With finite_only, floats are finite so that JSON
// text (which writes non-finite values as null) reads back equal.
class Generator {
 public:
  // All values come from one engine, so a draw added or removed anywhere shifts the values
  // generated after it for the same seed.
  explicit Generator(std::uint32_t seed, bool finite_only = false)
      : rng_(seed), finite_only_(finite_only) {}

  std::string text() {
    // Joins 0 to 5 pieces, at most 20 bytes. Each piece is complete UTF-8, so the joined text is
    // valid too. The table has ten entries, the number given to pick below; the two must change
    // together.
    static const char* pieces[] = {"", "a", "\xc3\xa9", "\"", "\\", "\n", "\x01", "/", "\xf0\x9f\x98\x80", "z"};
    std::string s;
    const int n = pick(6);
    for (int i = 0; i < n; ++i) s += pieces[pick(10)];
    return s;
  }
  float f32() {
    if (finite_only_) {
      // Any 32 bits form some float, so this reaches subnormals and very large values. Patterns
      // with all exponent bits set, about 1 in 256, are NaN or infinity and become 1.5f.
      const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
      return std::isfinite(f) ? f : 1.5f;
    }
    // One time in five a NaN with a payload and either sign, one in five infinity or negative
    // zero, otherwise raw bits, which may again be non-finite.
    switch (pick(5)) {
      case 0: return std::bit_cast<float>(0x7fc01234u | (pick(2) ? 0x80000000u : 0));  // NaN payload
      case 1: return pick(2) ? std::numeric_limits<float>::infinity() : -0.0f;
      default: return std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
    }
  }
  double f64() {
    if (finite_only_) {
      // The engine yields 32 bits a draw, so two draws make a double. The cast must come before
      // the shift, as shifting a 32-bit value by 32 is undefined.
      const double d = std::bit_cast<double>((static_cast<std::uint64_t>(rng_()) << 32) | rng_());
      return std::isfinite(d) ? d : -2.25;
    }
    // One time in four a NaN with low payload bits set; a codec that replaced it with a standard
    // NaN would fail same_bits.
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
    // The count is drawn once, when the loop starts, and is 0 to 3, so empty lists turn up as
    // well.
    for (int i = pick(4); i > 0; --i) e.numbers.push_back(static_cast<std::uint32_t>(rng_()));
    // Half of the records have no value here, and the others may hold an empty string, which must
    // stay distinct from none.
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
  // Gives 0 to n - 1, so pick(2) serves as a coin toss. n must be above zero, since the remainder
  // by zero is undefined.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
  std::mt19937 rng_;
  bool finite_only_;
};

}  // namespace halvern_model::test_records
