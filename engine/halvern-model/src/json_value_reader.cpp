/*
 * Supplies number conversion and error texts for reading records from a nlohmann document already
 * in memory. The failure helpers build a message, store it through fail and return false, so a
 * caller can return their result directly. Messages carry no line or column, since there is no
 * text to point into. Several wordings come from the functions the text parser uses, and the
 * request_errors_ flag switches a few to a different phrasing.
 */
#include "halvern/model/json_value_reader.h"

#include <fmt/format.h>

#include "halvern/model/json_format.h"
#include "halvern/model/utf8.h"

namespace halvern_model::detail {

// Returns false for anything but a number and then leaves out untouched. A signed 5 comes back as
// Unsigned 5, so Negative is used only for values below zero.
bool value_number(const nlohmann::json& value, JsonNumber& out) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_unsigned:
      out.kind = JsonNumber::Kind::Unsigned;
      out.u = value.get<std::uint64_t>();
      return true;
    case nlohmann::json::value_t::number_integer: {
      // A document built in code may hold a non-negative number as signed; the text of
      // either reads as the same unsigned number.
      const auto i = value.get<std::int64_t>();
      if (i >= 0) {
        out.kind = JsonNumber::Kind::Unsigned;
        out.u = static_cast<std::uint64_t>(i);
      } else {
        out.kind = JsonNumber::Kind::Negative;
        out.i = i;
      }
      return true;
    }
    case nlohmann::json::value_t::number_float:
      out.kind = JsonNumber::Kind::Float;
      out.f = value.get<double>();
      return true;
    default:
      return false;
  }
}

// A later failure replaces the earlier message.
bool ValueReader::fail(std::string message) {
  error_ = std::move(message);
  return false;
}

// Nothing is consumed here, so nested contents are neither visited nor quoted: an array is just
// "sequence" and an object just "map". Binary values, which JSON text cannot produce, get a name
// of their own.
bool ValueReader::invalid_type(const nlohmann::json& found, std::string_view expected) {
  std::string what;
  switch (found.type()) {
    case nlohmann::json::value_t::null:
      what = "null";
      break;
    case nlohmann::json::value_t::boolean:
      what = found.get<bool>() ? "boolean `true`" : "boolean `false`";
      break;
    case nlohmann::json::value_t::string:
      what = "string ";
      append_json_string(what, found.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::array:
      what = "sequence";
      break;
    case nlohmann::json::value_t::object:
      what = "map";
      break;
    case nlohmann::json::value_t::binary:
      what = "byte array";
      break;
    case nlohmann::json::value_t::discarded:
      return fail("expected value");
    // The number kinds land here and go through value_number, so a non-negative signed value is
    // quoted as the same integer as an unsigned one.
    default: {
      JsonNumber n;
      if (!value_number(found, n)) return fail("expected value");
      switch (n.kind) {
        case JsonNumber::Kind::Unsigned:
          what = fmt::format("integer `{}`", n.u);
          break;
        case JsonNumber::Kind::Negative:
          what = fmt::format("integer `{}`", n.i);
          break;
        case JsonNumber::Kind::Float:
          what = "floating point `";
          append_f64(what, n.f);
          what += '`';
          break;
      }
    }
  }
  return fail(fmt::format("invalid type: {}, expected {}", what, expected));
}

bool ValueReader::integer_mismatch(const JsonNumber& n, std::string_view expected) {
  return fail(integer_mismatch_text(n, expected));
}

bool ValueReader::unknown_variant(std::string_view value, const std::string_view* names,
                                  std::size_t count) {
  return fail(unknown_variant_text(value, names, count));
}

bool ValueReader::invalid_length(std::size_t index, std::string_view record, std::size_t fields) {
  // The shared text says "elements" whatever the count; for request errors a one-field record
  // reads "with 1 element" instead.
  if (request_errors_ && fields == 1) {
    return fail(fmt::format("invalid length {}, expected struct {} with 1 element", index, record));
  }
  return fail(invalid_length_text(index, record, fields));
}

bool ValueReader::surplus_items(std::size_t count) {
  // The plain wording matches what the text parser says about extra array items and leaves count
  // out.
  if (!request_errors_) return fail("trailing characters");
  return fail(fmt::format("invalid length {}, expected fewer elements in array", count));
}

bool ValueReader::missing_field(std::string_view name) {
  return fail(fmt::format("missing field `{}`", name));
}

bool ValueReader::check_utf8(std::string_view text) {
  // Documents parsed by nlohmann are valid already; one built in code may not be.
  if (validate_utf8(text)) return fail("invalid unicode code point");
  return true;
}

}  // namespace halvern_model::detail
