/*
 * Appends numbers and strings to a buffer as JSON text. Floats take their shortest round-trip
 * digits from std::to_chars, which are then laid out again as plain decimals or with an exponent,
 * depending on limits that differ between the two widths. Integers and strings are appended
 * directly.
 */
#include "halvern/model/json_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace halvern_model {
namespace {

// Lays out the shortest scientific digits that std::to_chars produced ("d.ddde+XX")
// in the writer's number format.
template <class F>
void append_float(std::string& out, F value, int min_exponent, int max_exponent) {
  // JSON has no infinity or NaN.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

  std::size_t pos = 0;
  bool negative = false;
  if (sci[pos] == '-') {
    negative = true;
    ++pos;
  }
  char digits[40];
  int n = 0;
  for (; pos < sci.size() && sci[pos] != 'e'; ++pos) {
    // The point is dropped, so the value is digits[0].digits[1..] times ten to the exponent: 1500
    // gives "15" and 3.
    if (sci[pos] != '.') digits[n++] = sci[pos];
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  int exponent = 0;
  {
    ++pos;  // 'e'
    const bool neg_exp = sci[pos] == '-';
    ++pos;
    // Reading the exponent as a number also loses its zero padding: "e-07" is written back as
    // "e-7".
    for (; pos < sci.size(); ++pos) exponent = exponent * 10 + (sci[pos] - '0');
    if (neg_exp) exponent = -exponent;
  }

  if (negative) out += '-';
  if (exponent < min_exponent || exponent > max_exponent) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    char ebuf[8];
    const auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, std::abs(exponent));
    out.append(ebuf, er.ptr);
  } else if (exponent < 0) {
    // 0.0015 has digits "15" and exponent -3: two zeros follow the point, then the digits.
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, static_cast<std::size_t>(n));
  } else if (exponent < n - 1) {
    // The point falls inside the digits: "125" with exponent 1 gives "12.5".
    out.append(digits, static_cast<std::size_t>(exponent + 1));
    out += '.';
    out.append(digits + exponent + 1, static_cast<std::size_t>(n - exponent - 1));
  } else {
    out.append(digits, static_cast<std::size_t>(n));
    // 1500 has two digits and exponent 3, so two zeros are added; the ".0" keeps a whole number
    // recognisable as a float.
    out.append(static_cast<std::size_t>(exponent - n + 1), '0');
    out += ".0";
  }
}

}  // namespace

// Stays a float down to std::to_chars, so 0.1f prints as "0.1" and not with the extra digits of
// its double value. 1e12 is still written out; 1e13 becomes "1e+13".
void append_f32(std::string& out, float value) { append_float(out, value, -6, 12); }

void append_f64(std::string& out, double value) { append_float(out, value, -5, 15); }

void append_u64(std::string& out, std::uint64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void append_i64(std::string& out, std::int64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

// Copies unescaped stretches in one piece and breaks them only at quotes, backslashes and bytes
// below 0x20. Bytes from 0x80 up pass through unchanged, so the output is valid UTF-8 only if text
// is.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending unescaped run
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

}  // namespace halvern_model
