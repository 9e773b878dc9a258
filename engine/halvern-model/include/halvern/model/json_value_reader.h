// halvern/model/json_value_reader.h
//
// Reads a parsed JSON value document (nlohmann::json) into a model value, driven by the
// same record and enumeration declarations as the text reader, with the same rules
// and the same error texts, minus the position: a value has no line or column.
//
//   auto args = halvern_model::from_json_value<DiagnosticsQuery>(
//       request["arguments"], halvern_model::RecordForms::ObjectsOnly);
//   if (!args) reply_error(args.error());  // "invalid type: null, expected a boolean"
//
// A value that arrives as a request (an MCP tool's arguments) is read with
// ValueErrors::Request, which words four cases as a request's reader does, not as the
// text reader: "with 1 element" for a record of one field; surplus array items as
// "invalid length {count}, expected fewer elements in array"; an enumeration given as
// neither a string nor an object as "invalid type: {found}, expected string or map";
// an enumeration object of other than one member as "invalid value: map, expected map
// with a single key".
//
//   auto args = from_json_value<Args>(arguments, ValueReadOptions{.errors = ValueErrors::Request});
//
// Object members are visited in the document's own key order (byte order for
// halvern_model::Json), so when several members are wrong the first of them in that
// order is reported, exactly as the text reader reports the same document printed by
// print_json. std::map<std::string, T> members are read from objects, key by key.
// Strings must be valid UTF-8 ("invalid unicode code point" otherwise); integers keep
// their exact 64-bit values; f32 members take any number through the checked narrowing.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "halvern/model/json_reader.h"
#include "halvern/model/record.h"

namespace halvern_model {

// Which texts a value reader's errors use (see above).
enum class ValueErrors {
  Text,     // the text reader's
  Request,  // a request's
};

struct ValueReadOptions {
  RecordForms forms = RecordForms::ObjectsAndArrays;
  ValueErrors errors = ValueErrors::Text;
};

namespace detail {

// The error state of one read, and the texts it reports.
class ValueReader {
 public:
  explicit ValueReader(RecordForms forms) : objects_only_(forms == RecordForms::ObjectsOnly) {}
  explicit ValueReader(ValueReadOptions options)
      : objects_only_(options.forms == RecordForms::ObjectsOnly),
        request_errors_(options.errors == ValueErrors::Request) {}

  [[nodiscard]] bool objects_only() const { return objects_only_; }
  [[nodiscard]] bool request_errors() const { return request_errors_; }
  [[nodiscard]] const std::string& error() const { return error_; }

  // Each returns false, so a reader can `return fail(...)`.
  [[nodiscard]] bool fail(std::string message);
  // "invalid type: <what the value is>, expected <expected>".
  [[nodiscard]] bool invalid_type(const nlohmann::json& found, std::string_view expected);
  [[nodiscard]] bool integer_mismatch(const JsonNumber& n, std::string_view expected);
  [[nodiscard]] bool unknown_variant(std::string_view value, const std::string_view* names, std::size_t count);
  [[nodiscard]] bool invalid_length(std::size_t index, std::string_view record, std::size_t fields);
  // A record read from an array of `count` items, more than it has fields.
  [[nodiscard]] bool surplus_items(std::size_t count);
  [[nodiscard]] bool missing_field(std::string_view name);
  // "invalid unicode code point" unless text is valid UTF-8.
  [[nodiscard]] bool check_utf8(std::string_view text);

 private:
  bool objects_only_;
  bool request_errors_ = false;
  std::string error_;
};

// The value's number as the text reader's tokenizer would have seen it; false when
// the value is not a number.
[[nodiscard]] bool value_number(const nlohmann::json& value, JsonNumber& out);

template <class T>
[[nodiscard]] bool read_value(ValueReader& r, const nlohmann::json& value, T& out);

template <ModelInteger T>
[[nodiscard]] bool read_value_integer(ValueReader& r, const nlohmann::json& value, T& out) {
  JsonNumber n;
  if (!value_number(value, n)) return r.invalid_type(value, integer_type_name<T>());
  using L = std::numeric_limits<T>;
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      if (n.u > static_cast<std::uint64_t>(L::max())) {
        return r.integer_mismatch(n, integer_type_name<T>());
      }
      out = static_cast<T>(n.u);
      return true;
    case JsonNumber::Kind::Negative:
      if constexpr (std::is_unsigned_v<T>) {
        return r.integer_mismatch(n, integer_type_name<T>());
      } else {
        if (n.i < static_cast<std::int64_t>(L::min())) {
          return r.integer_mismatch(n, integer_type_name<T>());
        }
        out = static_cast<T>(n.i);
        return true;
      }
    case JsonNumber::Kind::Float:
      break;
  }
  return r.integer_mismatch(n, integer_type_name<T>());  // a float: invalid type
}

template <ModelFloat T>
[[nodiscard]] bool read_value_float(ValueReader& r, const nlohmann::json& value, T& out) {
  JsonNumber n;
  if (!value_number(value, n)) return r.invalid_type(value, std::same_as<T, float> ? "f32" : "f64");
  double d = n.f;
  if (n.kind == JsonNumber::Kind::Unsigned) d = static_cast<double>(n.u);
  if (n.kind == JsonNumber::Kind::Negative) d = static_cast<double>(n.i);
  if constexpr (std::same_as<T, float>) {
    out = narrow_to_f32(d);
  } else {
    out = d;
  }
  return true;
}

template <ModelEnum E>
[[nodiscard]] bool read_value_enum(ValueReader& r, const nlohmann::json& value, E& out) {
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
    return r.unknown_variant(name, names.data(), names.size());
  };
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    return r.check_utf8(name) && match(name);
  }
  if (!value.is_object()) {
    if (r.request_errors()) return r.invalid_type(value, "string or map");
    return r.fail("expected value");
  }
  // One-key object form: {"name": null}.
  const auto& members = value.get_ref<const nlohmann::json::object_t&>();
  if (r.request_errors() && members.size() != 1) {
    return r.fail("invalid value: map, expected map with a single key");
  }
  if (members.empty()) return r.fail("key must be a string");
  const auto& [name, unit] = *members.begin();
  if (!r.check_utf8(name) || !match(name)) return false;
  if (!unit.is_null()) return r.invalid_type(unit, "unit");
  if (members.size() > 1) return r.fail("expected value");
  return true;
}

template <ModelRecord R>
[[nodiscard]] bool read_value_record(ValueReader& r, const nlohmann::json& value, R& out) {
  constexpr std::size_t N = record_field_count<R>();
  if (value.is_object()) {
    bool seen[N] = {};
    for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
      if (!r.check_utf8(key)) return false;
      bool ok = true;
      bool matched = false;
      std::size_t index = 0;
      for_each_field<R>([&](const auto& field) {
        if (!matched && field.name == key) {
          matched = true;
          seen[index] = true;
          ok = read_value(r, member, out.*(field.member));
        }
        ++index;
      });
      if (!ok) return false;
    }
    bool ok = true;
    std::size_t index = 0;
    for_each_field<R>([&](const auto& field) {
      if (ok && !seen[index]) {
        switch (field.absent) {
          case Absent::Required:
            ok = r.missing_field(field.name);
            break;
          case Absent::None:
            out.*(field.member) = {};
            break;
          case Absent::Default:
            out.*(field.member) = field.default_value;
            break;
        }
      }
      ++index;
    });
    return ok;
  }
  if (value.is_array() && !r.objects_only()) {
    const auto& elements = value.get_ref<const nlohmann::json::array_t&>();
    bool ok = true;
    std::size_t index = 0;
    for_each_field<R>([&](const auto& field) {
      if (!ok) return;
      if (index < elements.size()) {
        ok = read_value(r, elements[index], out.*(field.member));
      } else if (field.absent == Absent::Default) {
        out.*(field.member) = field.default_value;
      } else {
        ok = r.invalid_length(index, record_name<R>(), N);
      }
      ++index;
    });
    if (!ok) return false;
    if (elements.size() > N) return r.surplus_items(elements.size());
    return true;
  }
  std::string expected = "struct ";
  expected += record_name<R>();
  return r.invalid_type(value, expected);
}

template <class T>
[[nodiscard]] bool read_value(ValueReader& r, const nlohmann::json& value, T& out) {
  if constexpr (std::same_as<T, bool>) {
    if (!value.is_boolean()) return r.invalid_type(value, "a boolean");
    out = value.get<bool>();
    return true;
  } else if constexpr (ModelInteger<T>) {
    return read_value_integer(r, value, out);
  } else if constexpr (ModelFloat<T>) {
    return read_value_float(r, value, out);
  } else if constexpr (std::same_as<T, std::string>) {
    if (!value.is_string()) return r.invalid_type(value, "a string");
    const auto& text = value.get_ref<const std::string&>();
    if (!r.check_utf8(text)) return false;
    out = text;
    return true;
  } else if constexpr (ModelEnum<T>) {
    return read_value_enum(r, value, out);
  } else if constexpr (ModelOptional<T>) {
    if (value.is_null()) {
      out.reset();
      return true;
    }
    return read_value(r, value, out.emplace());
  } else if constexpr (ModelList<T>) {
    if (!value.is_array()) return r.invalid_type(value, "a sequence");
    const auto& elements = value.get_ref<const nlohmann::json::array_t&>();
    out.clear();
    out.reserve(elements.size());
    for (const auto& element : elements) {
      if (!read_value(r, element, out.emplace_back())) return false;
    }
    return true;
  } else if constexpr (ModelMap<T>) {
    if (!value.is_object()) return r.invalid_type(value, "a map");
    out.clear();
    for (const auto& [key, member] : value.get_ref<const nlohmann::json::object_t&>()) {
      if (!r.check_utf8(key)) return false;
      typename T::mapped_type element{};
      if (!read_value(r, member, element)) return false;
      out.insert_or_assign(key, std::move(element));
    }
    return true;
  } else if constexpr (ModelRecord<T>) {
    static_assert(has_reader_form<T>(), "type has no JSON value reader");
    if constexpr (OutOfLineRecord<T>) {
      return halvern_read_value(r, value, out);
    } else {
      return read_value_record(r, value, out);
    }
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON value reader");
  }
}

}  // namespace detail

// Reads a value document as a value of T. Errors are the text reader's messages for the
// same document, without " at line L column C".
template <class T>
[[nodiscard]] std::expected<T, std::string> from_json_value(
    const nlohmann::json& value, RecordForms forms = RecordForms::ObjectsAndArrays) {
  detail::ValueReader r(forms);
  T out{};
  if (!detail::read_value(r, value, out)) return std::unexpected(r.error());
  return out;
}

template <class T>
[[nodiscard]] std::expected<T, std::string> from_json_value(const nlohmann::json& value,
                                                            ValueReadOptions options) {
  detail::ValueReader r(options);
  T out{};
  if (!detail::read_value(r, value, out)) return std::unexpected(r.error());
  return out;
}

}  // namespace halvern_model
