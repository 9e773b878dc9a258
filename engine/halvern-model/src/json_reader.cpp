/*
 * Reads JSON text piece by piece through one shared cursor, pos_, without building a document.
 * Inside a container the order is open_level, advance, then next_element or next_key until has
 * comes back false, then the matching end call. A failing read stores a message with line and
 * column in error_ and returns false, so callers must stop at the first false. skip_value walks
 * the same steps for values nobody wants. The free functions near the end build error texts that
 * carry no position.
 */
#include "halvern/model/json_reader.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "halvern/model/json_format.h"
#include "halvern/model/utf8.h"

namespace halvern_model::detail {
namespace {

// Takes an int so that the -1 standing for end of input can be passed straight in; it counts as no
// digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits the code point into six-bit groups behind a lead byte that tells the length: 0x20AC gives
// E2 82 AC. Surrogates are not checked here; parse_string has already paired or rejected them.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

float narrow_to_f32(double value) {
  // Values past the binary32 range must not reach static_cast (undefined behaviour):
  // at or beyond the midpoint between FLT_MAX and 2^128 they round to infinity,
  // below it to FLT_MAX.
  constexpr double kMax = std::numeric_limits<float>::max();
  constexpr double kMidpoint = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  // NaN compares false with everything, so it is answered before the range test; its sign and
  // payload are dropped.
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  const double magnitude = std::fabs(value);
  if (magnitude > kMax) {
    // FLT_MAX is about 3.40282347e38, so 3.4028235e38 stays at FLT_MAX while 3.4028236e38 becomes
    // infinity.
    const float r =
        magnitude >= kMidpoint ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
    return value < 0 ? -r : r;
  }
  return static_cast<float>(value);
}

// Moves pos_ past whitespace but leaves the byte it returns unread, so repeated calls give the
// same answer. The cast to unsigned char keeps bytes from 0x80 up from being negative and mistaken
// for the -1 that means end of input.
int JsonParser::peek() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++pos_;
      continue;
    }
    return static_cast<unsigned char>(c);
  }
  return -1;
}

bool JsonParser::fail_at(std::size_t consumed, std::string_view message) {
  if (consumed > text_.size()) consumed = text_.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  error_ = fmt::format("{} at line {} column {}", message, line, consumed - line_start);
  return false;
}

// Blames the last byte already read; use it when the input ended or a whole token was at fault.
bool JsonParser::fail(std::string_view message) { return fail_at(pos_, message); }

// Blames the byte at pos_, which has been looked at but not read. At the end of the input fail_at
// clamps the count.
bool JsonParser::fail_peek(std::string_view message) { return fail_at(pos_ + 1, message); }

// Must run before the bracket is read, so that an error points at it. The test follows the
// decrement, so a remaining count of 3 admits two nested containers and refuses the third.
bool JsonParser::open_level() {
  if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
  return true;
}

// Does not look at what follows the word: `nullx` succeeds here, and the x is left for the next
// read to judge.
bool JsonParser::parse_ident(std::string_view word) {
  // The first byte was peeked and matched by the caller.
  ++pos_;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    if (text_[pos_] != word[i]) return fail_peek("expected ident");
    ++pos_;
  }
  return true;
}

// Expects pos_ on the opening quote and leaves it just after the closing one. Earlier contents of
// out are dropped, so one buffer can serve many calls; after a failure it may hold part of the
// string.
bool JsonParser::parse_string(std::string& out) {
  out.clear();
  ++pos_;  // opening quote
  for (;;) {
    // Copy the run of plain bytes, then handle what stopped it.
    const std::size_t run = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      // These stop bytes are all ASCII, so they cannot occur inside a multi-byte UTF-8 sequence,
      // and each run can be validated on its own.
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    const std::string_view plain = text_.substr(run, pos_ - run);
    if (auto bad = validate_utf8(plain)) {
      // Raw bytes of a string must be UTF-8; a sequence cut by the end of the input
      // reads as the end of the string.
      if (!bad->error_length && pos_ >= text_.size()) return fail("EOF while parsing a string");
      // Moves back to the first bad byte so the error points there rather than at the end of the
      // run.
      pos_ = run + bad->valid_up_to;
      return fail_peek("invalid unicode code point");
    }
    out.append(plain);
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) {
      return fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // Backslash escape.
    ++pos_;
    if (pos_ >= text_.size()) return fail("EOF while parsing a string");
    const char e = text_[pos_];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // Starts with pos_ on the `u` and ends on the last hex digit, not after it; the shared
        // step at the bottom of the loop passes that digit.
        auto read_hex4 = [&](std::uint32_t& v) {
          v = 0;
          for (int i = 0; i < 4; ++i) {
            ++pos_;
            if (pos_ >= text_.size()) return fail("EOF while parsing a string");
            const int h = hex_value(text_[pos_]);
            if (h < 0) return fail_peek("unexpected end of hex escape");
            v = v * 16 + static_cast<std::uint32_t>(h);
          }
          return true;
        };
        std::uint32_t cp = 0;
        if (!read_hex4(cp)) return false;
        // A low surrogate is valid only as the second half of a pair, which is read further down.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_peek("invalid unicode code point");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate must be followed by the escape of its low half.
          if (pos_ + 1 >= text_.size()) {
            pos_ = text_.size();
            return fail("EOF while parsing a string");
          }
          if (text_[pos_ + 1] != '\\') {
            ++pos_;
            return fail_peek("lone leading surrogate in hex escape");
          }
          ++pos_;
          if (pos_ + 1 >= text_.size()) {
            pos_ = text_.size();
            return fail("EOF while parsing a string");
          }
          if (text_[pos_ + 1] != 'u') {
            ++pos_;
            return fail_peek("lone leading surrogate in hex escape");
          }
          ++pos_;
          std::uint32_t low = 0;
          if (!read_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail_peek("lone leading surrogate in hex escape");
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail_peek("invalid escape");
    }
    ++pos_;
  }
}

bool JsonParser::parse_number(JsonNumber& out) { return parse_number_token(&out); }

// Reads the number token at pos_. With out == nullptr only the syntax is checked
// (values skipped under unknown keys are not converted).
bool JsonParser::parse_number_token(JsonNumber* out) {
  const std::size_t start = pos_;
  // Unlike peek, this does not skip whitespace, so a number token ends at the first space.
  auto at = [&](std::size_t i) -> int {
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : -1;
  };
  bool negative = false;
  if (at(pos_) == '-') {
    negative = true;
    ++pos_;
  }
  const std::size_t int_start = pos_;
  // A leading zero must stand alone: `0` and `0.5` pass, `01` is an error at the 1.
  if (at(pos_) == '0') {
    ++pos_;
    if (is_digit(at(pos_))) return fail_peek("invalid number");
  } else if (is_digit(at(pos_))) {
    while (is_digit(at(pos_))) ++pos_;
  } else {
    if (at(pos_) < 0) return fail("EOF while parsing a value");
    return fail_peek("invalid number");
  }
  const std::size_t int_end = pos_;
  bool is_float = false;
  if (at(pos_) == '.') {
    is_float = true;
    ++pos_;
    if (!is_digit(at(pos_))) {
      if (at(pos_) < 0) return fail("EOF while parsing a value");
      return fail_peek("invalid number");
    }
    while (is_digit(at(pos_))) ++pos_;
  }
  int exp_value_sign = 1;
  long long exp_value = 0;
  if (at(pos_) == 'e' || at(pos_) == 'E') {
    is_float = true;
    ++pos_;
    if (at(pos_) == '+' || at(pos_) == '-') {
      if (at(pos_) == '-') exp_value_sign = -1;
      ++pos_;
    }
    if (!is_digit(at(pos_))) {
      if (at(pos_) < 0) return fail("EOF while parsing a value");
      return fail_peek("invalid number");
    }
    while (is_digit(at(pos_))) {
      // Stops adding digits once the value reaches 100000, so a very long exponent cannot
      // overflow; the remaining digits are still read.
      if (exp_value < 100000) exp_value = exp_value * 10 + (at(pos_) - '0');
      ++pos_;
    }
  }
  // Stopping here means a skipped `1e999` passes, although the same number would fail if it were
  // converted.
  if (out == nullptr) return true;

  if (!is_float) {
    std::uint64_t magnitude = 0;
    // The sign is left out, so the whole unsigned range is available: 18446744073709551615 stays
    // an integer, and one more falls through to the floating-point path.
    const auto res = std::from_chars(text_.data() + int_start, text_.data() + int_end, magnitude);
    if (res.ec == std::errc{}) {
      if (!negative) {
        out->kind = JsonNumber::Kind::Unsigned;
        out->u = magnitude;
        return true;
      }
      // The negative range reaches one further than the positive one, so a magnitude of exactly
      // 2^63 is still accepted.
      if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        out->kind = JsonNumber::Kind::Negative;
        // The subtraction wraps in unsigned arithmetic: a magnitude of 5 becomes 2^64 - 5, which
        // casts to -5. Negating a signed value instead would overflow at 2^63.
        out->i = static_cast<std::int64_t>(0 - magnitude);
        return true;
      }
    }
    // Too large for 64 bits: read as a floating-point number.
  }
  double value = 0;
  const auto res = std::from_chars(text_.data() + start, text_.data() + pos_, value);
  // from_chars reports both directions with this one code and leaves value unchanged.
  if (res.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal exponent of the first significant
    // digit: underflow reads as zero, only overflow is an error.
    long long lead = -1;  // position of the first non-zero digit relative to the point
    long long int_digits = 0;
    bool found = false;
    for (std::size_t i = int_start; i < int_end; ++i) {
      ++int_digits;
      if (!found && text_[i] != '0') {
        found = true;
        lead = static_cast<long long>(int_end - i) - 1;
      }
    }
    if (!found) {
      // Starts just past the decimal point, where the first digit has exponent -1. In `0.001e-400`
      // the 1 gives a lead of -3.
      std::size_t i = int_end + 1;
      long long k = -1;
      for (; i < text_.size() && is_digit(at(i)); ++i, --k) {
        if (text_[i] != '0') {
          found = true;
          lead = k;
          break;
        }
      }
    }
    // `123e400` has a lead of 2 and so an exponent of 402, an error; `0.001e-400` gives -403 and
    // reads as zero.
    const long long decimal_exponent = lead + exp_value_sign * exp_value;
    if (found && decimal_exponent > 0) {
      // Puts the error on the first byte of the number, not its end.
      pos_ = start;
      return fail_at(start + 1, "number out of range");
    }
    // Keeps the sign, so `-1e-400` reads as -0.0.
    value = negative ? -0.0 : 0.0;
  }
  out->kind = JsonNumber::Kind::Float;
  out->f = value;
  return true;
}

// Start with first set to true; the call clears it, and from then on a comma is required before
// each element. When has is true, pos_ rests on the element's first byte; when false, the bracket
// is still unread and end_array must consume it.
bool JsonParser::next_element(bool& first, bool& has) {
  const int c = peek();
  if (c < 0) return fail("EOF while parsing a list");
  if (c == ']') {
    has = false;
    return true;
  }
  if (first) {
    first = false;
    has = true;
    return true;
  }
  if (c != ',') return fail_peek("expected `,` or `]`");
  advance();
  const int n = peek();
  if (n == ']') return fail_peek("trailing comma");
  if (n < 0) return fail("EOF while parsing a value");
  has = true;
  return true;
}

bool JsonParser::end_array() {
  advance();  // "]", peeked by next_element
  close_level();
  return true;
}

// Closes an array whose expected items have all been read. `]` ends it, a comma and then `]` is a
// trailing comma, and a further item is reported as trailing characters at its first byte.
bool JsonParser::end_record_array() {
  const int c = peek();
  if (c == ']') return end_array();
  if (c < 0) return fail("EOF while parsing a list");
  if (c == ',') {
    advance();
    if (peek() == ']') return fail_peek("trailing comma");
  }
  return fail_peek("trailing characters");
}

// Follows the same protocol as next_element but also reads the key, replacing what key held. The
// caller must then call expect_colon before reading the value. Repeated keys are not noticed here.
bool JsonParser::next_key(bool& first, bool& has, std::string& key) {
  int c = peek();
  if (c < 0) return fail("EOF while parsing an object");
  if (c == '}') {
    has = false;
    return true;
  }
  if (first) {
    first = false;
    if (c != '"') return fail_peek("key must be a string");
  } else {
    if (c != ',') return fail_peek("expected `,` or `}`");
    advance();
    c = peek();
    if (c == '}') return fail_peek("trailing comma");
    if (c < 0) return fail("EOF while parsing a value");
    if (c != '"') return fail_peek("key must be a string");
  }
  has = true;
  return parse_string(key);
}

bool JsonParser::expect_colon() {
  const int c = peek();
  if (c < 0) return fail("EOF while parsing an object");
  if (c != ':') return fail_peek("expected `:`");
  advance();
  return true;
}

// Checks syntax without keeping anything, using an explicit stack instead of recursion. For
// `[1,{"a":2}]` it opens the array, passes 1, opens the object, passes 2, then closes both in the
// inner loop and returns.
bool JsonParser::skip_value() {
  // Open containers, innermost last; the depth limit bounds it.
  std::vector<char> open;
  std::string scratch;
  for (;;) {
    // A value starts here.
    const int c = peek();
    if (c < 0) return fail("EOF while parsing a value");
    bool has = false;
    bool first = true;
    switch (c) {
      case '"':
        if (!parse_string(scratch)) return false;
        break;
      case 't':
        if (!parse_ident("true")) return false;
        break;
      case 'f':
        if (!parse_ident("false")) return false;
        break;
      case 'n':
        if (!parse_ident("null")) return false;
        break;
      case '[':
        if (!open_level()) return false;
        advance();
        if (!next_element(first, has)) return false;
        if (!has) {
          end_array();
          // An empty container is already a complete value, so it is never pushed and goes
          // straight to the step after the switch.
          break;
        }
        open.push_back('[');
        // Returns to the top of the outer loop, where the first element is read as a value of its
        // own.
        continue;
      case '{':
        if (!open_level()) return false;
        advance();
        if (!next_key(first, has, scratch)) return false;
        if (!has) {
          end_object();
          break;
        }
        if (!expect_colon()) return false;
        open.push_back('{');
        continue;
      default:
        if (c != '-' && !is_digit(c)) return fail_peek("expected value");
        if (!parse_number_token(nullptr)) return false;
    }
    // After a complete value: close containers or move to the next member.
    bool next_value = false;
    while (!open.empty() && !next_value) {
      bool more = false;
      // Passed as `first`, so a comma is demanded before another member: a value has just been
      // read in this container.
      bool not_first = false;
      if (open.back() == '[') {
        if (!next_element(not_first, more)) return false;
        if (!more) end_array();
      } else {
        if (!next_key(not_first, more, scratch)) return false;
        if (!more) end_object();
        if (more && !expect_colon()) return false;
      }
      if (more) {
        next_value = true;
      } else {
        open.pop_back();
      }
    }
    // No container is open any more, so the value that was asked for has ended; pos_ rests just
    // after it.
    if (!next_value) return true;
  }
}

bool JsonParser::invalid_type(std::string_view expected) {
  const int c = peek();
  if (c < 0) return fail("EOF while parsing a value");
  std::string found;
  bool at_peek = false;
  switch (c) {
    case 'n':
      if (!parse_ident("null")) return false;
      found = "null";
      break;
    case 't':
      if (!parse_ident("true")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      if (!parse_ident("false")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      std::string s;
      if (!parse_string(s)) return false;
      found = "string ";
      append_json_string(found, s);
      break;
    }
    case '[':
      found = "sequence";
      at_peek = true;
      break;
    case '{':
      found = "map";
      at_peek = true;
      break;
    default: {
      if (c != '-' && !is_digit(c)) return fail_peek("expected value");
      JsonNumber n;
      if (!parse_number(n)) return false;
      switch (n.kind) {
        case JsonNumber::Kind::Unsigned: found = fmt::format("integer `{}`", n.u); break;
        case JsonNumber::Kind::Negative: found = fmt::format("integer `{}`", n.i); break;
        case JsonNumber::Kind::Float: {
          found = "floating point `";
          append_f64(found, n.f);
          found += '`';
          break;
        }
      }
    }
  }
  const std::string message = fmt::format("invalid type: {}, expected {}", found, expected);
  return at_peek ? fail_peek(message) : fail(message);
}

// An integer here has the right type but an unacceptable value, so 300 gives "invalid value:
// integer `300`", while 1.5 is an "invalid type". The text parser and ValueReader share this
// wording.
std::string integer_mismatch_text(const JsonNumber& n, std::string_view expected) {
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      return fmt::format("invalid value: integer `{}`, expected {}", n.u, expected);
    case JsonNumber::Kind::Negative:
      return fmt::format("invalid value: integer `{}`, expected {}", n.i, expected);
    case JsonNumber::Kind::Float:
      break;
  }
  std::string found;
  append_f64(found, n.f);
  return fmt::format("invalid type: floating point `{}`, expected {}", found, expected);
}

// Names `a` and `b` read "expected `a` or `b`"; with three the list becomes "expected one of `a`,
// `b`, `c`". The names array must hold at least count entries.
std::string unknown_variant_text(std::string_view value, const std::string_view* names,
                                 std::size_t count) {
  std::string expected;
  if (count == 1) {
    expected = fmt::format("`{}`", names[0]);
  } else if (count == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
      if (i) expected += ", ";
      expected += fmt::format("`{}`", names[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", value, expected);
}

std::string invalid_length_text(std::size_t index, std::string_view record, std::size_t fields) {
  return fmt::format("invalid length {}, expected struct {} with {} elements", index, record,
                     fields);
}

// Call it right after the number is read: the reported position is wherever pos_ stands.
bool JsonParser::integer_mismatch(const JsonNumber& n, std::string_view expected) {
  return fail(integer_mismatch_text(n, expected));
}

bool JsonParser::unknown_variant(std::string_view value, const std::string_view* names,
                                 std::size_t count) {
  return fail(unknown_variant_text(value, names, count));
}

bool JsonParser::invalid_length(std::size_t index, std::string_view record, std::size_t fields) {
  return fail(invalid_length_text(index, record, fields));
}

bool JsonParser::missing_field(std::string_view name) {
  return fail(fmt::format("missing field `{}`", name));
}

bool JsonParser::duplicate_field(std::string_view name) {
  return fail(fmt::format("duplicate field `{}`", name));
}

}  // namespace halvern_model::detail
