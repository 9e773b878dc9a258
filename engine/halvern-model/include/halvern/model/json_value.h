// halvern/model/json_value.h
//
// JSON value documents: the in-memory form that reports, exports and MCP answers are
// built from. Objects keep their keys in ascending byte order (nlohmann::json's
// std::map), f32 fields are widened exactly to f64, non-finite floats become null,
// omitted_if_none fields without a value have no key, text-keyed maps become objects
// and document fields are copied in as they stand.
// Documents are printed by print_json with the model's number forms and escaping;
// nlohmann's own dump() is never used for output.
//
//   halvern_model::Json doc = halvern_model::to_json_value(core_load);
//   std::string text = halvern_model::print_json(doc);  // {"index":3,"kind":...}
#pragma once

#include <cmath>
#include <string>

#include "halvern/model/json_document.h"
#include "halvern/model/json_text.h"
#include "halvern/model/record.h"

namespace halvern_model {

template <class T>
Json to_json_value(const T& value);

namespace detail {

template <ModelRecord R>
Json record_to_json_value(const R& value) {
  Json object = Json::object();
  auto& map = object.get_ref<Json::object_t&>();
  for_each_field<R>([&](const auto& field) {
    if (field_omitted(field, value)) return;
    map.insert_or_assign(std::string(field.name), to_json_value(value.*(field.member)));
  });
  return object;
}

}  // namespace detail

template <class T>
Json to_json_value(const T& value) {
  if constexpr (std::same_as<T, bool>) {
    return Json(value);
  } else if constexpr (ModelFloat<T>) {
    if (!std::isfinite(value)) return Json(nullptr);
    return Json(static_cast<double>(value));
  } else if constexpr (ModelInteger<T>) {
    if constexpr (std::is_signed_v<T>) {
      if (value < 0) return Json(static_cast<std::int64_t>(value));
      return Json(static_cast<std::uint64_t>(value));
    } else {
      return Json(static_cast<std::uint64_t>(value));
    }
  } else if constexpr (std::same_as<T, std::string>) {
    return Json(value);
  } else if constexpr (ModelEnum<T>) {
    return Json(std::string(json_name(value)));
  } else if constexpr (ModelOptional<T>) {
    return value ? to_json_value(*value) : Json(nullptr);
  } else if constexpr (ModelList<T>) {
    Json array = Json::array();
    array.get_ref<Json::array_t&>().reserve(value.size());
    for (const auto& element : value) array.push_back(to_json_value(element));
    return array;
  } else if constexpr (ModelMap<T>) {
    Json object = Json::object();
    auto& map = object.get_ref<Json::object_t&>();
    for (const auto& [key, element] : value) map.insert_or_assign(key, to_json_value(element));
    return object;
  } else if constexpr (ModelJson<T>) {
    return value;
  } else if constexpr (ModelRecord<T>) {
    if constexpr (OutOfLineRecord<T>) {
      return halvern_to_json_value(value);
    } else {
      return detail::record_to_json_value(value);
    }
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON value form");
  }
}

// Prints a document with the model's number forms and escaping; keys come out in the
// object's byte order. Compact by default; Indented follows the text writer's layout.
std::string print_json(const Json& document, JsonLayout layout = JsonLayout::Compact);
void append_printed_json(std::string& out, const Json& document,
                         JsonLayout layout = JsonLayout::Compact);

}  // namespace halvern_model
