// halvern/model/json_reader.h
//
// The JSON reader: JSON text back into a model value, for every record and
// enumeration, driven by the same declarations as the writers.
//
//   auto load = halvern_model::from_json_text<CoreLoad>(R"({"index":3,...})");
//   if (!load) log(load.error());  // "missing field `kind` at line 1 column 31"
//
// Records are read from an object (unknown keys skipped, repeated keys rejected,
// absent keys settled by each field's rule) or from an array in declaration order.
// The reader streams: the first error in document order wins, nesting is limited to
// 127 levels (also inside skipped values, without recursion), and nothing is
// allocated beyond what the text itself holds.
//
// Members of type std::map<std::string, T> read from a JSON object whose every value
// reads as T; when a key repeats, the later value wins. Documents from outside
// parties (container engines, browsers, helpers) are read with RecordForms::ObjectsOnly,
// which refuses the array form of a record:
//
//   auto stats = from_json_text<ContainerStats>(body, RecordForms::ObjectsOnly);
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "halvern/model/record.h"

namespace halvern_model {

// Which JSON forms a record may take.
enum class RecordForms {
  ObjectsAndArrays,  // an object, or an array of the fields in declaration order
  ObjectsOnly,       // an object only; an array is an invalid type
};

namespace detail {

// A number as the tokenizer saw it: integers without fraction or exponent that fit
// in 64 bits keep their exact value; everything else is an f64.
struct JsonNumber {
  enum class Kind { Unsigned, Negative, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// The reader's error texts, shared by the text and the value reader.
[[nodiscard]] std::string integer_mismatch_text(const JsonNumber& n, std::string_view expected);
[[nodiscard]] std::string unknown_variant_text(std::string_view value, const std::string_view* names,
                                               std::size_t count);
[[nodiscard]] std::string invalid_length_text(std::size_t index, std::string_view record,
                                              std::size_t fields);

class JsonParser {
 public:
  explicit JsonParser(std::string_view text, RecordForms forms = RecordForms::ObjectsAndArrays)
      : text_(text), forms_(forms) {}

  [[nodiscard]] bool records_from_arrays() const { return forms_ == RecordForms::ObjectsAndArrays; }

  // Next byte after whitespace, or -1 at the end of the input. Does not consume it.
  int peek();
  void advance() { ++pos_; }
  bool at_end_after_whitespace() { return peek() < 0; }

  // Errors. fail() reports the bytes consumed so far; fail_peek() also counts the byte
  // just peeked, the one that caused the error. Both return false.
  bool fail(std::string_view message);
  bool fail_peek(std::string_view message);
  const std::string& error() const { return error_; }

  // Opening and closing a nesting level (array or object); at most 127 are open.
  bool open_level();
  void close_level() { ++remaining_depth_; }

  // Token readers; each expects the token to start at the peeked byte.
  bool parse_string(std::string& out);
  bool parse_number(JsonNumber& out);
  bool parse_ident(std::string_view word);  // "true", "false", "null"

  // Separators of arrays and objects, with their exact errors. next_element returns
  // through `has` whether another element follows (the closing bracket is consumed
  // only by end_array).
  bool next_element(bool& first, bool& has);
  bool end_array();  // consumes "]"
  bool next_key(bool& first, bool& has, std::string& key);
  bool expect_colon();
  bool end_object() {  // consumes "}"
    advance();
    close_level();
    return true;
  }
  // After the last field of a record read as an array: "]", or the trailing errors.
  bool end_record_array();

  // Skips any well-formed value, iteratively.
  bool skip_value();

  // "invalid type: U, expected X" for the value at the peeked byte.
  bool invalid_type(std::string_view expected);
  bool integer_mismatch(const JsonNumber& n, std::string_view expected);
  bool unknown_variant(std::string_view value, const std::string_view* names, std::size_t count);
  bool invalid_length(std::size_t index, std::string_view record, std::size_t fields);
  bool missing_field(std::string_view name);
  bool duplicate_field(std::string_view name);

 private:
  bool fail_at(std::size_t consumed, std::string_view message);
  bool parse_number_token(JsonNumber* out);

  std::string_view text_;
  RecordForms forms_;
  std::size_t pos_ = 0;
  int remaining_depth_ = 128;
  std::string error_;
};

float narrow_to_f32(double value);

template <class T>
constexpr std::string_view integer_type_name() {
  if constexpr (std::same_as<T, std::uint8_t>) return "u8";
  else if constexpr (std::same_as<T, std::uint16_t>) return "u16";
  else if constexpr (std::same_as<T, std::uint32_t>) return "u32";
  else if constexpr (std::same_as<T, std::uint64_t>) return "u64";
  else if constexpr (std::same_as<T, std::int8_t>) return "i8";
  else if constexpr (std::same_as<T, std::int16_t>) return "i16";
  else if constexpr (std::same_as<T, std::int32_t>) return "i32";
  else if constexpr (std::same_as<T, std::int64_t>) return "i64";
  else static_assert(sizeof(T) == 0, "unsupported integer width");
}

template <class T>
bool read_json(JsonParser& p, T& out);

// Whether both JSON readers can read T: a free-form document field has no reader, nor
// has a record that holds one. Seen guards records that nest themselves.
template <class T, class... Seen>
constexpr bool has_reader_form() {
  if constexpr ((std::same_as<T, Seen> || ...)) {
    return true;
  } else if constexpr (std::same_as<T, bool> || ModelInteger<T> || ModelFloat<T> ||
                       std::same_as<T, std::string> || ModelEnum<T>) {
    return true;
  } else if constexpr (ModelOptional<T> || ModelList<T>) {
    return has_reader_form<typename T::value_type, Seen...>();
  } else if constexpr (ModelMap<T>) {
    return has_reader_form<typename T::mapped_type, Seen...>();
  } else if constexpr (ModelRecord<T>) {
    using Fields = std::remove_cvref_t<decltype(record_fields<T>())>;
    return []<class... F>(std::type_identity<std::tuple<F...>>) {
      return (has_reader_form<typename F::member_type, T, Seen...>() && ...);
    }(std::type_identity<Fields>{});
  } else {
    return false;
  }
}

template <ModelInteger T>
bool read_integer(JsonParser& p, T& out) {
  const int c = p.peek();
  if (c < 0) return p.fail("EOF while parsing a value");
  if (c != '-' && (c < '0' || c > '9')) return p.invalid_type(integer_type_name<T>());
  JsonNumber n;
  if (!p.parse_number(n)) return false;
  using L = std::numeric_limits<T>;
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      if (n.u > static_cast<std::uint64_t>(L::max())) {
        return p.integer_mismatch(n, integer_type_name<T>());
      }
      out = static_cast<T>(n.u);
      return true;
    case JsonNumber::Kind::Negative:
      if constexpr (std::is_unsigned_v<T>) {
        if (n.i != 0) return p.integer_mismatch(n, integer_type_name<T>());
        out = 0;
        return true;
      } else {
        if (n.i < static_cast<std::int64_t>(L::min())) {
          return p.integer_mismatch(n, integer_type_name<T>());
        }
        out = static_cast<T>(n.i);
        return true;
      }
    case JsonNumber::Kind::Float:
      break;
  }
  return p.integer_mismatch(n, integer_type_name<T>());  // a float: invalid type
}

template <ModelFloat T>
bool read_float(JsonParser& p, T& out) {
  const int c = p.peek();
  if (c < 0) return p.fail("EOF while parsing a value");
  if (c != '-' && (c < '0' || c > '9')) {
    return p.invalid_type(std::same_as<T, float> ? "f32" : "f64");
  }
  JsonNumber n;
  if (!p.parse_number(n)) return false;
  double d = n.f;
  if (n.kind == JsonNumber::Kind::Unsigned) d = static_cast<double>(n.u);
  if (n.kind == JsonNumber::Kind::Negative) d = n.i == 0 ? -0.0 : static_cast<double>(n.i);
  if constexpr (std::same_as<T, float>) {
    out = narrow_to_f32(d);
  } else {
    out = d;
  }
  return true;
}

template <ModelEnum E>
bool read_enum(JsonParser& p, E& out) {
  static constexpr auto variants = enum_variants<E>();
  static constexpr auto names = [] {
    std::array<std::string_view, enum_variant_count<E>()> a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = enum_variants<E>()[i].json_name;
    return a;
  }();
  auto match = [&](const std::string& name) {
    for (const auto& v : variants) {
      if (v.json_name == name) {
        out = v.value;
        return true;
      }
    }
    return p.unknown_variant(name, names.data(), names.size());
  };
  const int c = p.peek();
  if (c < 0) return p.fail("EOF while parsing a value");
  std::string name;
  if (c == '"') {
    if (!p.parse_string(name)) return false;
    return match(name);
  }
  if (c != '{') return p.fail_peek("expected value");
  // One-key object form: {"name": null}.
  if (!p.open_level()) return false;
  p.advance();
  const int k = p.peek();
  if (k < 0) return p.fail("EOF while parsing an object");
  if (k != '"') return p.fail_peek("key must be a string");
  if (!p.parse_string(name) || !match(name) || !p.expect_colon()) return false;
  const int v = p.peek();
  if (v < 0) return p.fail("EOF while parsing a value");
  if (v != 'n') return p.invalid_type("unit");
  if (!p.parse_ident("null")) return false;
  const int e = p.peek();
  if (e < 0) return p.fail("EOF while parsing an object");
  if (e != '}') return p.fail_peek("expected value");
  return p.end_object();
}

template <ModelRecord R>
bool read_record(JsonParser& p, R& out) {
  constexpr std::size_t N = record_field_count<R>();
  const int c = p.peek();
  if (c < 0) return p.fail("EOF while parsing a value");
  if (c == '{') {
    if (!p.open_level()) return false;
    p.advance();
    bool seen[N] = {};
    bool first = true;
    std::string key;
    for (;;) {
      bool has = false;
      if (!p.next_key(first, has, key)) return false;
      if (!has) break;
      bool matched = false;
      bool ok = true;
      std::size_t index = 0;
      for_each_field<R>([&](const auto& field) {
        if (!matched && field.name == key) {
          matched = true;
          if (seen[index]) {
            ok = p.duplicate_field(field.name);
          } else {
            seen[index] = true;
            ok = p.expect_colon() && read_json(p, out.*(field.member));
          }
        }
        ++index;
      });
      if (!matched) ok = p.expect_colon() && p.skip_value();
      if (!ok) return false;
    }
    p.end_object();
    bool ok = true;
    std::size_t index = 0;
    for_each_field<R>([&](const auto& field) {
      if (ok && !seen[index]) {
        switch (field.absent) {
          case Absent::Required: ok = p.missing_field(field.name); break;
          case Absent::None: out.*(field.member) = {}; break;
          case Absent::Default: out.*(field.member) = field.default_value; break;
        }
      }
      ++index;
    });
    return ok;
  }
  if (c == '[' && p.records_from_arrays()) {
    if (!p.open_level()) return false;
    p.advance();
    bool first = true;
    bool ended = false;
    bool ok = true;
    std::size_t index = 0;
    for_each_field<R>([&](const auto& field) {
      if (!ok) return;
      if (!ended) {
        bool has = false;
        ok = p.next_element(first, has);
        if (!ok) return;
        ended = !has;
      }
      if (ended) {
        if (field.absent == Absent::Default) {
          out.*(field.member) = field.default_value;
        } else {
          ok = p.invalid_length(index, record_name<R>(), N);
        }
      } else {
        ok = read_json(p, out.*(field.member));
      }
      ++index;
    });
    if (!ok) return false;
    return ended ? p.end_array() : p.end_record_array();
  }
  std::string expected = "struct ";
  expected += record_name<R>();
  return p.invalid_type(expected);
}

template <class T>
bool read_json(JsonParser& p, T& out) {
  if constexpr (std::same_as<T, bool>) {
    const int c = p.peek();
    if (c < 0) return p.fail("EOF while parsing a value");
    if (c == 't') {
      out = true;
      return p.parse_ident("true");
    }
    if (c == 'f') {
      out = false;
      return p.parse_ident("false");
    }
    return p.invalid_type("a boolean");
  } else if constexpr (ModelInteger<T>) {
    return read_integer(p, out);
  } else if constexpr (ModelFloat<T>) {
    return read_float(p, out);
  } else if constexpr (std::same_as<T, std::string>) {
    const int c = p.peek();
    if (c < 0) return p.fail("EOF while parsing a value");
    if (c != '"') return p.invalid_type("a string");
    return p.parse_string(out);
  } else if constexpr (ModelEnum<T>) {
    return read_enum(p, out);
  } else if constexpr (ModelOptional<T>) {
    const int c = p.peek();
    if (c == 'n') {
      out.reset();
      return p.parse_ident("null");
    }
    return read_json(p, out.emplace());
  } else if constexpr (ModelList<T>) {
    const int c = p.peek();
    if (c < 0) return p.fail("EOF while parsing a value");
    if (c != '[') return p.invalid_type("a sequence");
    if (!p.open_level()) return false;
    p.advance();
    out.clear();
    bool first = true;
    for (;;) {
      bool has = false;
      if (!p.next_element(first, has)) return false;
      if (!has) break;
      if (!read_json(p, out.emplace_back())) return false;
    }
    return p.end_array();
  } else if constexpr (ModelMap<T>) {
    const int c = p.peek();
    if (c < 0) return p.fail("EOF while parsing a value");
    if (c != '{') return p.invalid_type("a map");
    if (!p.open_level()) return false;
    p.advance();
    out.clear();
    bool first = true;
    std::string key;
    for (;;) {
      bool has = false;
      if (!p.next_key(first, has, key)) return false;
      if (!has) break;
      typename T::mapped_type value{};
      if (!p.expect_colon() || !read_json(p, value)) return false;
      out.insert_or_assign(key, std::move(value));
    }
    return p.end_object();
  } else if constexpr (ModelRecord<T>) {
    static_assert(has_reader_form<T>(), "type has no JSON reader");
    if constexpr (OutOfLineRecord<T>) {
      return halvern_read_json(p, out);
    } else {
      return read_record(p, out);
    }
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON reader");
  }
}

}  // namespace detail

// Reads one complete JSON text as a value of T. Errors carry the position:
// "<message> at line L column C". Only JSON white space may follow the value.
template <class T>
[[nodiscard]] std::expected<T, std::string> from_json_text(
    std::string_view text, RecordForms forms = RecordForms::ObjectsAndArrays) {
  detail::JsonParser p(text, forms);
  T value{};
  if (!detail::read_json(p, value)) return std::unexpected(p.error());
  if (!p.at_end_after_whitespace()) {
    p.fail_peek("trailing characters");
    return std::unexpected(p.error());
  }
  return value;
}

}  // namespace halvern_model
