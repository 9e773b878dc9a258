// report_codec.h (private to the reports library)
//
// What a model family's source file needs to write its tables: the field declarators,
// the value operations of every value type a model holds, and the macro that compiles a
// model's decoder and encoder entry points once, there.
//
//   template <>
//   const ModelTable& modelTable<DegradedSourceModel>() {
//     using M = DegradedSourceModel;
//     static constexpr FieldEntry fields[] = {
//         required<&M::source>("source"),
//         required<&M::reason>("reason"),
//     };
//     static constexpr ModelTable table = makeTable("DegradedSourceModel", fields);
//     return table;
//   }
//   HALVERN_UI_REPORT_CODECS(DegradedSourceModel);   // in namespace halvern_ui
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "halvern/ui/reports/report_decoding.h"
#include "halvern/ui/reports/report_descriptor.h"

namespace halvern_ui::report_codec {

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsList : std::false_type {};
template <class T, class A>
struct IsList<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsTextMap : std::false_type {};
template <class V, class A>
struct IsTextMap<std::map<std::string, V, std::less<std::string>, A>> : std::true_type {};

template <class>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Class = C;
  using Type = M;
};

template <auto Member>
void* memberSlot(void* model) {
  using Class = typename MemberOf<decltype(Member)>::Class;
  return &(static_cast<Class*>(model)->*Member);
}

template <auto Member>
const void* memberConstSlot(const void* model) {
  using Class = typename MemberOf<decltype(Member)>::Class;
  return &(static_cast<const Class*>(model)->*Member);
}

}  // namespace detail

// The operations of value type T: a scalar, a wrapper around another value type, or a
// model (any other class, which must have a table).
template <class T>
const ValueOps& valueOps() {
  if constexpr (std::is_same_v<T, std::string>) {
    static constexpr ValueOps ops{.kind = ValueKind::text};
    return ops;
  } else if constexpr (std::is_same_v<T, bool>) {
    static constexpr ValueOps ops{.kind = ValueKind::flag};
    return ops;
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    static constexpr ValueOps ops{.kind = ValueKind::u32};
    return ops;
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    static constexpr ValueOps ops{.kind = ValueKind::u64};
    return ops;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    static constexpr ValueOps ops{.kind = ValueKind::i64};
    return ops;
  } else if constexpr (std::is_same_v<T, float>) {
    static constexpr ValueOps ops{.kind = ValueKind::f32};
    return ops;
  } else if constexpr (std::is_same_v<T, double>) {
    static constexpr ValueOps ops{.kind = ValueKind::f64};
    return ops;
  } else if constexpr (detail::IsOptional<T>::value) {
    static constexpr ValueOps ops{
        .kind = ValueKind::optional,
        .inner = &valueOps<typename T::value_type>,
        .emplace = [](void* target) -> void* { return &static_cast<T*>(target)->emplace(); },
        .reset = [](void* target) { static_cast<T*>(target)->reset(); },
        .get = [](const void* target) -> const void* {
          const auto& value = *static_cast<const T*>(target);
          return value ? &*value : nullptr;
        }};
    return ops;
  } else if constexpr (detail::IsList<T>::value) {
    static constexpr ValueOps ops{
        .kind = ValueKind::list,
        .inner = &valueOps<typename T::value_type>,
        .emplace = [](void* target) -> void* { return &static_cast<T*>(target)->emplace_back(); },
        .size = [](const void* target) { return static_cast<const T*>(target)->size(); },
        .at = [](const void* target, std::size_t index) -> const void* {
          return &(*static_cast<const T*>(target))[index];
        }};
    return ops;
  } else if constexpr (detail::IsTextMap<T>::value) {
    static constexpr ValueOps ops{
        .kind = ValueKind::map,
        .inner = &valueOps<typename T::mapped_type>,
        .insert = [](void* target, std::string_view key) -> void* {
          auto [position, inserted] = static_cast<T*>(target)->try_emplace(std::string(key));
          return inserted ? &position->second : nullptr;
        },
        .forEach = [](const void* target, void* context,
                      bool (*visit)(void*, std::string_view, const void*)) {
          for (const auto& [key, value] : *static_cast<const T*>(target)) {
            if (!visit(context, key, &value)) return false;
          }
          return true;
        }};
    return ops;
  } else {
    static_assert(std::is_class_v<T> && std::is_default_constructible_v<T>,
                  "a report value is a text, flag, number, optional, list, text map or model");
    static constexpr ValueOps ops{.kind = ValueKind::model, .table = &modelTable<T>};
    return ops;
  }
}

// A field that the document must carry (never an optional member).
template <auto Member>
constexpr FieldEntry required(std::string_view name) {
  using Type = typename detail::MemberOf<decltype(Member)>::Type;
  static_assert(!detail::IsOptional<Type>::value, "an optional member is declared with optional<>");
  static_assert(!detail::IsTextMap<Type>::value, "a map member is declared with mapField<>");
  return {name, true, false, &valueOps<Type>, &detail::memberSlot<Member>,
          &detail::memberConstSlot<Member>};
}

// A field that is absent when its key is missing or null (an optional member).
template <auto Member>
constexpr FieldEntry optional(std::string_view name) {
  using Type = typename detail::MemberOf<decltype(Member)>::Type;
  static_assert(detail::IsOptional<Type>::value, "an optional field needs an optional member");
  return {name, false, false, &valueOps<Type>, &detail::memberSlot<Member>,
          &detail::memberConstSlot<Member>};
}

// A required map from text to values whose keys are data, not field names.
template <auto Member>
constexpr FieldEntry mapField(std::string_view name) {
  using Type = typename detail::MemberOf<decltype(Member)>::Type;
  static_assert(detail::IsTextMap<Type>::value, "a map field needs a std::map keyed by text");
  return {name, true, true, &valueOps<Type>, &detail::memberSlot<Member>,
          &detail::memberConstSlot<Member>};
}

template <std::size_t N>
constexpr ModelTable makeTable(std::string_view name, const FieldEntry (&fields)[N]) {
  static_assert(N <= 64, "a model's seen-field set is one 64-bit word");
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required) mask |= std::uint64_t{1} << i;
  }
  return {name, std::span<const FieldEntry>(fields, N), mask};
}

// The one decoder and encoder, over any value's operations (report_decoding.cpp). A
// failed decoding leaves its cause in *cause when one is given.
[[nodiscard]] bool decodeInto(std::string_view json, void* target, const ValueOps& ops,
                              std::string* cause = nullptr);
[[nodiscard]] std::optional<std::string> encodeFrom(const void* value, const ValueOps& ops);

}  // namespace halvern_ui::report_codec

namespace halvern_ui {

template <class T>
std::optional<T> decodeReportJson(std::string_view json) {
  std::optional<T> value(std::in_place);
  if (!report_codec::decodeInto(json, &*value, report_codec::valueOps<T>())) return std::nullopt;
  return value;
}

template <class T>
std::expected<T, std::string> decodeReportJsonWithCause(std::string_view json) {
  std::expected<T, std::string> value(std::in_place);
  std::string cause;
  if (!report_codec::decodeInto(json, &*value, report_codec::valueOps<T>(), &cause)) {
    return std::unexpected(std::move(cause));
  }
  return value;
}

template <class T>
std::optional<std::string> encodeReport(const T& value) {
  return report_codec::encodeFrom(&value, report_codec::valueOps<T>());
}

}  // namespace halvern_ui

// Compiles the decoder and encoder entry points of Type; once, in namespace halvern_ui.
#define HALVERN_UI_REPORT_CODECS(Type)                                    \
  template std::optional<Type> decodeReportJson<Type>(std::string_view); \
  template std::expected<Type, std::string> decodeReportJsonWithCause<Type>(std::string_view); \
  template std::optional<std::string> encodeReport<Type>(const Type&)
