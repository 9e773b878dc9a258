/*
 * Turns diagnostics events, numbers and paths into text, and reads events and queries back from
 * JSON. Both directions go through the model's JSON functions; the code here adds the number
 * layout, the line feed that ends a log entry and the refusal of records written as arrays. The
 * functions share no state, and the readers report bad input as an error text in the returned
 * expected.
 */
#include "halvern/diagnostics/event.h"

#include <charconv>
#include <cmath>

#include "halvern/model/json_format.h"
#include "halvern/model/json_reader.h"
#include "halvern/model/json_text.h"
#include "halvern/model/json_value_reader.h"
#include "halvern/model/utf8.h"
#include "halvern/platform/utf8.h"

namespace halvern_diagnostics {

using halvern_model::JsonLayout;

std::string valid_utf8(std::string_view text) {
  return halvern_platform::repair_utf8(text);
}

// Linux file names are arbitrary bytes, while JSON needs valid UTF-8. A repaired path is therefore
// for display and may no longer name the file on disk.
std::string path_text(const std::filesystem::path& path) {
  return valid_utf8(path.native());
}

namespace {

// Lays out the shortest round-trip digits positionally, as a plain decimal.
template <class F>
std::string plain_float_text(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0) return std::signbit(value) ? "-0" : "0";

  // The shortest scientific form of a double takes at most 24 characters, so the buffer always
  // suffices and res.ec needs no check.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t pos = 0;
  std::string out;
  if (sci[pos] == '-') {
    out += '-';
    ++pos;
  }
  std::string digits;
  for (; pos < sci.size() && sci[pos] != 'e'; ++pos) {
    if (sci[pos] != '.') digits += sci[pos];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  // from_chars rejects a leading plus sign, so the one in "1.5e+03" is skipped by hand; a minus
  // sign is left for it to parse.
  std::from_chars(sci.data() + pos + 1 + (sci[pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  // The exponent places the point among the n digits. 1.5e-07 gives "0.", six zeros and "15";
  // 1.5e+03 has exponent 3 >= 1, so "15" gets 3 - 2 + 1 = 2 zeros and becomes "1500"; 1.25e+01 is
  // split after two digits into "12.5".
  const int n = static_cast<int>(digits.size());
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (exponent >= n - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - n + 1), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out += '.';
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  }
  return out;
}

// The readers take an object only, although the model's reader also accepts a record
// written as an array.
template <class T>
std::expected<T, std::string> read_object(std::string_view text, std::string_view what) {
  std::size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
    ++i;
  }
  if (i < text.size() && text[i] == '[') {
    std::size_t line = 1;
    std::size_t column = 0;
    for (std::size_t k = 0; k <= i; ++k) {
      if (text[k] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    return std::unexpected("invalid type: sequence, expected struct " + std::string(what) +
                           " at line " + std::to_string(line) + " column " +
                           std::to_string(column));
  }
  return halvern_model::from_json_text<T>(text);
}

}  // namespace

// Float and double stay separate because the shortest digits depend on the type: 0.1f gives "0.1",
// but widened to double first it would give "0.10000000149011612".
std::string float_text(float value) {
  return plain_float_text(value);
}
std::string float_text(double value) {
  return plain_float_text(value);
}

// Fills the buffer from its end, lowest digit first. The largest 128-bit value has 39 digits, and
// the do loop makes zero come out as "0" instead of empty.
std::string unsigned_text(unsigned __int128 value) {
  char buf[40];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return std::string(p, end);
}

std::string compact_json(const DiagnosticsEvent& event) {
  return halvern_model::to_json_text(event, JsonLayout::Compact);
}

// Appends to out without clearing it, so a caller can gather several entries into one write.
void append_log_line(std::string& out, const DiagnosticsEvent& event) {
  halvern_model::append_json_text(out, event, JsonLayout::Compact);
  out += '\n';
}

std::string indented_json(std::span<const DiagnosticsEvent> events) {
  // The model's list writer gives exactly the export layout: "[]" when empty, one
  // element per line, two spaces per level, no final line feed.
  const std::vector<DiagnosticsEvent> list(events.begin(), events.end());
  return halvern_model::to_json_text(list, JsonLayout::Indented);
}

std::expected<DiagnosticsEvent, std::string> read_event(std::string_view text) {
  return read_object<DiagnosticsEvent>(text, "DiagnosticsEvent");
}

std::expected<DiagnosticsQuery, std::string> read_query(std::string_view text) {
  return read_object<DiagnosticsQuery>(text, "DiagnosticsQuery");
}

// An already parsed value has no text position to report, so arrays are refused through the
// reader's own option here instead of read_object.
std::expected<DiagnosticsQuery, std::string> read_query(const halvern_model::Json& value) {
  return halvern_model::from_json_value<DiagnosticsQuery>(value,
                                                          halvern_model::RecordForms::ObjectsOnly);
}

std::expected<DiagnosticsLevel, std::string> read_level(const halvern_model::Json& value) {
  return halvern_model::from_json_value<DiagnosticsLevel>(value);
}

std::expected<DiagnosticsSubsystem, std::string> read_subsystem(const halvern_model::Json& value) {
  return halvern_model::from_json_value<DiagnosticsSubsystem>(value);
}

}  // namespace halvern_diagnostics
