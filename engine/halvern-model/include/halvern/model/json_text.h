// halvern/model/json_text.h
//
// JSON text writer for every model type: records in declaration order, enumerations
// by their JSON names, none as null (or no key at all for an omitted_if_none field),
// non-finite floats as null, text-keyed maps as objects in key order, document fields
// as they stand. Two layouts: indented (two spaces per level, "{}" and "[]" when empty,
// no final line feed) and compact.
//
//   std::string text = halvern_model::to_json_text(core_load);
//   std::string line = halvern_model::to_json_text(core_load, JsonLayout::Compact);
#pragma once

#include <string>

#include "halvern/model/binary.h"
#include "halvern/model/json_document.h"
#include "halvern/model/json_format.h"
#include "halvern/model/record.h"

namespace halvern_model {

enum class JsonLayout { Indented, Compact };

namespace detail {

struct TextWriter {
  std::string& out;
  bool indented;
  int level = 0;

  void newline_and_indent() {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  }
  // Starts a member or element: "\n" or ",\n" then indentation (indented layout),
  // "," before all but the first (compact layout).
  void begin_item(bool first) {
    if (indented) {
      if (!first) out += ',';
      newline_and_indent();
    } else if (!first) {
      out += ',';
    }
  }
  void open(char c) {
    out += c;
    ++level;
  }
  void close(char c, bool had_items) {
    --level;
    if (indented && had_items) newline_and_indent();
    out += c;
  }
};

// Writes a document at the writer's current nesting level (json_value.cpp).
void write_document(TextWriter& w, const Json& document);

template <class T>
void write_text(TextWriter& w, const T& value);
template <class T>
std::size_t json_size_estimate(const T& value);

// "key":, or "key": in the indented layout.
inline void write_key(TextWriter& w, std::string_view key) {
  append_json_string(w.out, key);
  w.out += w.indented ? ": " : ":";
}

template <ModelRecord R>
void record_write_text(TextWriter& w, const R& value) {
  w.open('{');
  bool first = true;
  for_each_field<R>([&](const auto& field) {
    if (field_omitted(field, value)) return;
    w.begin_item(first);
    write_key(w, field.name);
    write_text(w, value.*(field.member));
    first = false;
  });
  w.close('}', !first);
}

template <ModelRecord R>
std::size_t record_json_size_estimate(const R& value) {
  std::size_t total = 0;
  for_each_field<R>([&](const auto& field) { total += json_size_estimate(value.*(field.member)); });
  return total;
}

template <class T>
void write_text(TextWriter& w, const T& value) {
  if constexpr (std::same_as<T, bool>) {
    w.out += value ? "true" : "false";
  } else if constexpr (std::same_as<T, float>) {
    append_f32(w.out, value);
  } else if constexpr (std::same_as<T, double>) {
    append_f64(w.out, value);
  } else if constexpr (ModelInteger<T>) {
    if constexpr (std::is_signed_v<T>) {
      append_i64(w.out, value);
    } else {
      append_u64(w.out, value);
    }
  } else if constexpr (std::same_as<T, std::string>) {
    append_json_string(w.out, value);
  } else if constexpr (ModelEnum<T>) {
    append_json_string(w.out, json_name(value));
  } else if constexpr (ModelOptional<T>) {
    if (value) {
      write_text(w, *value);
    } else {
      w.out += "null";
    }
  } else if constexpr (ModelList<T>) {
    w.open('[');
    bool first = true;
    for (const auto& element : value) {
      w.begin_item(first);
      write_text(w, element);
      first = false;
    }
    w.close(']', !first);
  } else if constexpr (ModelMap<T>) {
    w.open('{');
    bool first = true;
    for (const auto& [key, element] : value) {
      w.begin_item(first);
      write_key(w, key);
      write_text(w, element);
      first = false;
    }
    w.close('}', !first);
  } else if constexpr (ModelJson<T>) {
    write_document(w, value);
  } else if constexpr (ModelRecord<T>) {
    if constexpr (OutOfLineRecord<T>) {
      halvern_write_text(w, value);
    } else {
      record_write_text(w, value);
    }
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON text form");
  }
}

// Bytes to reserve before writing: the binary size where the type has a binary form,
// else the same walk with a small allowance for documents and map keys.
template <class T>
std::size_t json_size_estimate(const T& value) {
  if constexpr (has_binary_form<T>()) {
    return bin_size(value);
  } else if constexpr (ModelJson<T>) {
    return 64;
  } else if constexpr (ModelOptional<T>) {
    return value ? 1 + json_size_estimate(*value) : 1;
  } else if constexpr (ModelList<T>) {
    std::size_t total = 8;
    for (const auto& element : value) total += json_size_estimate(element);
    return total;
  } else if constexpr (ModelMap<T>) {
    std::size_t total = 8;
    for (const auto& [key, element] : value) total += 8 + key.size() + json_size_estimate(element);
    return total;
  } else if constexpr (ModelRecord<T>) {
    if constexpr (OutOfLineRecord<T>) {
      return halvern_json_size_estimate(value);
    } else {
      return record_json_size_estimate(value);
    }
  } else {
    return 8;
  }
}

}  // namespace detail

// Appends the JSON text of value to out.
template <class T>
void append_json_text(std::string& out, const T& value, JsonLayout layout = JsonLayout::Indented) {
  detail::TextWriter w{out, layout == JsonLayout::Indented};
  detail::write_text(w, value);
}

template <class T>
std::string to_json_text(const T& value, JsonLayout layout = JsonLayout::Indented) {
  std::string out;
  // The text is usually two to four times the binary size; reserving up front saves
  // the repeated copies of a growing buffer on large snapshots.
  if constexpr (ModelRecord<T> || ModelList<T> || ModelMap<T>) {
    out.reserve(detail::json_size_estimate(value) * 3 + 64);
  }
  append_json_text(out, value, layout);
  return out;
}

}  // namespace halvern_model
