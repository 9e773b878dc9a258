// halvern/model/json_value_text.h
//
// The value form written straight to text: byte for byte what
// print_json(to_json_value(v), layout) writes (keys of every record in ascending byte
// order, f32 widened to f64, non-finite floats as null, omitted keys left out), without
// building the document in between. Every value-form output goes through here; a
// document is built only where a caller edits it before printing.
//
//   std::string text = halvern_model::to_json_value_text(report);   // compact
//   halvern_model::append_json_value_text(out, report, JsonLayout::Indented);
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "halvern/model/json_document.h"
#include "halvern/model/json_text.h"
#include "halvern/model/record.h"

namespace halvern_model {

namespace detail {

template <class T>
void write_value_text(TextWriter& w, const T& value);

// A record's fields in the order the value form writes them, built once per type.
template <ModelRecord R>
struct SortedFields {
  struct Entry {
    std::string_view name;
    std::string key;     // the name as a JSON string
    std::size_t index;  // declaration position, for the stable order of equal names
    void (*write)(TextWriter&, const R&);
    bool (*omitted)(const R&);
  };
  std::array<Entry, record_field_count<R>()> entries{};
  std::size_t count = 0;
};

template <ModelRecord R, std::size_t I>
void write_field_value(TextWriter& w, const R& record) {
  write_value_text(w, record.*(std::get<I>(record_fields<R>()).member));
}

template <ModelRecord R, std::size_t I>
bool field_omitted_at(const R& record) {
  return field_omitted(std::get<I>(record_fields<R>()), record);
}

template <ModelRecord R>
const SortedFields<R>& sorted_fields() {
  static const SortedFields<R> table = [] {
    SortedFields<R> t;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((t.entries[I] = {std::get<I>(record_fields<R>()).name, {}, I, &write_field_value<R, I>,
                        &field_omitted_at<R, I>}),
       ...);
    }(std::make_index_sequence<record_field_count<R>()>{});
    std::stable_sort(t.entries.begin(), t.entries.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });
    // A repeated name keeps its last declaration, as the document's insert does.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < t.entries.size(); ++i) {
      if (i + 1 < t.entries.size() && t.entries[i + 1].name == t.entries[i].name) continue;
      if (kept != i) t.entries[kept] = std::move(t.entries[i]);
      append_json_string(t.entries[kept].key, t.entries[kept].name);
      ++kept;
    }
    t.count = kept;
    return t;
  }();
  return table;
}

template <ModelRecord R>
void record_write_value_text(TextWriter& w, const R& value) {
  const auto& table = sorted_fields<R>();
  w.open('{');
  bool first = true;
  for (std::size_t i = 0; i < table.count; ++i) {
    const auto& entry = table.entries[i];
    if (entry.omitted(value)) continue;
    w.begin_item(first);
    w.out += entry.key;
    w.out += w.indented ? ": " : ":";
    entry.write(w, value);
    first = false;
  }
  w.close('}', !first);
}

template <class T>
void write_value_text(TextWriter& w, const T& value) {
  if constexpr (std::same_as<T, bool>) {
    w.out += value ? "true" : "false";
  } else if constexpr (ModelFloat<T>) {
    append_f64(w.out, static_cast<double>(value));  // f64 prints non-finite as null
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
      write_value_text(w, *value);
    } else {
      w.out += "null";
    }
  } else if constexpr (ModelList<T>) {
    w.open('[');
    bool first = true;
    for (const auto& element : value) {
      w.begin_item(first);
      write_value_text(w, element);
      first = false;
    }
    w.close(']', !first);
  } else if constexpr (ModelMap<T>) {
    w.open('{');
    bool first = true;
    for (const auto& [key, element] : value) {
      w.begin_item(first);
      write_key(w, key);
      write_value_text(w, element);
      first = false;
    }
    w.close('}', !first);
  } else if constexpr (ModelJson<T>) {
    write_document(w, value);
  } else if constexpr (ModelRecord<T>) {
    if constexpr (OutOfLineRecord<T>) {
      halvern_write_value_text(w, value);
    } else {
      record_write_value_text(w, value);
    }
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON value form");
  }
}

}  // namespace detail

// Appends the value form of value as text to out.
template <class T>
void append_json_value_text(std::string& out, const T& value,
                            JsonLayout layout = JsonLayout::Compact) {
  detail::TextWriter w{out, layout == JsonLayout::Indented};
  detail::write_value_text(w, value);
}

template <class T>
std::string to_json_value_text(const T& value, JsonLayout layout = JsonLayout::Compact) {
  std::string out;
  // f64 digits of widened f32 fields run longer than the declaration-order text.
  if constexpr (ModelRecord<T> || ModelList<T> || ModelMap<T>) {
    out.reserve(detail::json_size_estimate(value) * 3 + 64);
  }
  append_json_value_text(out, value, layout);
  return out;
}

}  // namespace halvern_model
