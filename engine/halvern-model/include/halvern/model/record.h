// halvern/model/record.h
//
// The one place where a record or an enumeration is declared for encoding. A record
// lists its fields once, in declaration order, each with the rule the JSON reader
// applies when the key is absent (omitted_if_none also has both writers leave the key
// out while the value is none); an enumeration lists its variants once with their
// interface name and JSON name (the binary index is the position). Every encoding
// (JSON text, JSON value, JSON reader, binary form) is generated from these lists.
//
//   struct CoreLoad { std::uint32_t index; float percent; CoreKind kind; };
//   HALVERN_RECORD(CoreLoad,
//       required("index", &Self::index),
//       required("percent", &Self::percent),
//       required("kind", &Self::kind));
//
//   enum class PowerUnit : std::uint32_t { Watts, Volts, Amps };
//   HALVERN_ENUM(PowerUnit,
//       HALVERN_VARIANT(Watts, "watts"),
//       HALVERN_VARIANT(Volts, "volts"),
//       HALVERN_VARIANT(Amps, "amps"));
//
// Both macros go in the namespace of the type: the encoders find the declarations
// by argument-dependent lookup, so records of any component can use them.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace halvern_model {

namespace detail {
// The encoders' cursors, for the codec declarations HALVERN_RECORD makes.
struct TextWriter;
struct BinReader;
class JsonParser;
class ValueReader;
}  // namespace detail

// What the JSON reader does when a field's key is absent from an object, or when a
// record given as an array ends before the field.
enum class Absent : std::uint8_t {
  Required,  // object: "missing field"; array: "invalid length"
  None,      // object: none; array: "invalid length" (optional fields only)
  Default,   // object and array: the field's default value
};

// Update group of a field that belongs to none.
inline constexpr std::uint32_t kNoFieldGroup = 0xFFFF'FFFF;

template <class R, class M>
struct Field {
  using record_type = R;
  using member_type = M;
  std::string_view name;
  M R::*member;
  Absent absent;
  M default_value;
  // Records updated in parts name each field's part here; copy_field_group copies
  // one part whole, so a field declared in a group is never left out of its update.
  std::uint32_t group;

  // The same field, declared in update group `g` (an enumerator of the record's own
  // group enumeration).
  template <class G>
  Field in_group(G g) const {
    static_assert(std::is_enum_v<G>, "a field group is an enumerator");
    Field f = *this;
    f.group = static_cast<std::uint32_t>(g);
    return f;
  }

  // Both JSON writers leave the key out while the optional member has no value.
  bool omit_if_none = false;
};

namespace declare {

template <class R, class M>
Field<R, M> required(std::string_view name, M R::*member) {
  return {name, member, Absent::Required, M{}, kNoFieldGroup};
}

template <class R, class M>
Field<R, M> none_if_absent(std::string_view name, M R::*member) {
  static_assert(requires(M m) { m.has_value(); }, "none_if_absent needs an optional field");
  return {name, member, Absent::None, M{}, kNoFieldGroup};
}

// An optional field whose key both JSON writers leave out when it has no value (instead
// of writing null); the reader takes the absent key as none.
template <class R, class M>
Field<R, M> omitted_if_none(std::string_view name, M R::*member) {
  static_assert(requires(M m) { m.has_value(); }, "omitted_if_none needs an optional field");
  return {name, member, Absent::None, M{}, kNoFieldGroup, true};
}

// Default of a value-initialised M (0, false, empty text or list, none) unless given.
template <class R, class M>
Field<R, M> defaulted(std::string_view name, M R::*member, M value = M{}) {
  return {name, member, Absent::Default, std::move(value), kNoFieldGroup};
}

template <class E>
struct EnumVariant {
  E value;
  std::string_view variant_name;  // interface name, also the name text
  std::string_view json_name;
};

}  // namespace declare

using declare::EnumVariant;

template <class T>
concept ModelRecord = requires(const T* p) {
  { halvern_record_name(p) } -> std::convertible_to<std::string_view>;
};

template <class T>
concept ModelEnum = std::is_enum_v<T> && requires(const T* p) { halvern_enum_variants(p); };

template <ModelRecord R>
std::string_view record_name() {
  return halvern_record_name(static_cast<const R*>(nullptr));
}

template <ModelRecord R>
const auto& record_fields() {
  return halvern_record_fields(static_cast<const R*>(nullptr));
}

template <ModelRecord R>
constexpr std::size_t record_field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(record_fields<R>())>>;
}

template <ModelEnum E>
constexpr auto enum_variants() {
  return halvern_enum_variants(static_cast<const E*>(nullptr));
}

template <ModelEnum E>
constexpr std::size_t enum_variant_count() {
  return enum_variants<E>().size();
}

// Binary index: the variant's 0-based position in declaration order.
template <ModelEnum E>
constexpr std::uint32_t enum_index(E value) {
  return static_cast<std::uint32_t>(value);
}

// JSON name, the text both JSON writers write.
template <ModelEnum E>
constexpr std::string_view json_name(E value) {
  const auto variants = enum_variants<E>();
  const auto i = enum_index(value);
  return i < variants.size() ? variants[i].json_name : std::string_view{};
}

// Name text: the variant's interface name, used in engine messages and reports.
template <ModelEnum E>
constexpr std::string_view variant_name(E value) {
  const auto variants = enum_variants<E>();
  const auto i = enum_index(value);
  return i < variants.size() ? variants[i].variant_name : std::string_view{};
}

template <ModelEnum E>
constexpr std::optional<E> enum_from_json_name(std::string_view name) {
  for (const auto& v : enum_variants<E>()) {
    if (v.json_name == name) return v.value;
  }
  return std::nullopt;
}

namespace detail {

template <class E, std::size_t N>
constexpr bool variants_in_index_order(const std::array<EnumVariant<E>, N>& variants) {
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(variants[i].value) != i) return false;
  }
  return N > 0;
}

// Calls f(field) for every field of record R, in declaration order.
template <ModelRecord R, class F>
void for_each_field(F&& f) {
  std::apply([&](const auto&... field) { (f(field), ...); }, record_fields<R>());
}

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

// Maps keyed by text are JSON objects; std::less<std::string> is byte order.
template <class T>
struct is_text_map : std::false_type {};
template <class V, class C, class A>
struct is_text_map<std::map<std::string, V, C, A>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace detail

// Copies every field of update group `group` from `from` into `to`; the others stay.
template <ModelRecord R, class G>
void copy_field_group(R& to, const R& from, G group) {
  static_assert(std::is_enum_v<G>, "a field group is an enumerator");
  detail::for_each_field<R>([&](const auto& field) {
    if (field.group == static_cast<std::uint32_t>(group)) to.*(field.member) = from.*(field.member);
  });
}

template <class T>
concept ModelList = detail::is_vector<T>::value;

template <class T>
concept ModelOptional = detail::is_optional<T>::value;

template <class T>
concept ModelMap = detail::is_text_map<T>::value;

// Whether writing this field leaves its key out for the record's current value.
template <class R, class M>
bool field_omitted(const Field<R, M>& field, const R& record) {
  if constexpr (ModelOptional<M>) {
    return field.omit_if_none && !(record.*(field.member)).has_value();
  } else {
    return false;
  }
}

template <class T>
concept ModelInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

template <class T>
concept ModelFloat = std::same_as<T, float> || std::same_as<T, double>;

// A record declared with HALVERN_RECORD has its encoders compiled once, in the one
// source file of its component that says HALVERN_RECORD_CODECS(Type) (see
// record_codecs.h); every other unit calls them. Walking a record inline in every unit
// that writes or reads it made each such unit compile the whole nested tree again.
template <class R>
struct OutOfLineCodecs {};

// Whether R's encoders are compiled out of line (HALVERN_RECORD) rather than in every
// unit that uses them (HALVERN_LOCAL_RECORD).
template <class R>
concept OutOfLineRecord = requires(const R* p) {
  { halvern_record_codecs(p) } -> std::same_as<OutOfLineCodecs<R>>;
};

}  // namespace halvern_model

// Declares record Type (in the current namespace) with its fields in declaration
// order. Inside the list, Self names Type and required / none_if_absent / defaulted /
// omitted_if_none build the fields; `.in_group(g)` after a field puts it in update group g.
// Its encoders are defined by HALVERN_RECORD_CODECS(Type) in one source file.
#define HALVERN_RECORD(Type, ...)                                                     \
  HALVERN_LOCAL_RECORD(Type, __VA_ARGS__);                                            \
  [[maybe_unused]] constexpr ::halvern_model::OutOfLineCodecs<Type>                   \
  halvern_record_codecs(const Type*) {                                                \
    return {};                                                                        \
  }                                                                                   \
  std::size_t halvern_bin_size(const Type&);                                          \
  void halvern_bin_write(std::uint8_t*&, const Type&);                                \
  bool halvern_bin_read(::halvern_model::detail::BinReader&, Type&);                  \
  void halvern_write_text(::halvern_model::detail::TextWriter&, const Type&);         \
  std::size_t halvern_json_size_estimate(const Type&);                                \
  void halvern_write_value_text(::halvern_model::detail::TextWriter&, const Type&);   \
  ::nlohmann::json halvern_to_json_value(const Type&);                                \
  bool halvern_read_json(::halvern_model::detail::JsonParser&, Type&);                \
  bool halvern_read_value(::halvern_model::detail::ValueReader&,                      \
                          const ::nlohmann::json&, Type&);                            \
  static_assert(true)

// A record whose encoders every unit that uses them compiles for itself: for records
// private to one source file. The field list is a template (of the one type Type) so that
// only a unit that walks the record builds its tuple of fields: building it in every unit
// that merely names the record took a third of their compile time.
#define HALVERN_LOCAL_RECORD(Type, ...)                                               \
  [[maybe_unused]] constexpr std::string_view halvern_record_name(const Type*) {      \
    return #Type;                                                                     \
  }                                                                                   \
  template <::std::same_as<Type> HalvernRecordSelf>                                  \
  [[maybe_unused]] inline const auto& halvern_record_fields(const HalvernRecordSelf*) { \
    using namespace ::halvern_model::declare;                                         \
    using Self = HalvernRecordSelf;                                                   \
    static const auto fields = std::make_tuple(__VA_ARGS__);                          \
    return fields;                                                                    \
  }                                                                                   \
  static_assert(true)

// Declares enumeration Type (in the current namespace). List every variant with
// HALVERN_VARIANT in declaration order; the enumerators must be 0, 1, 2, ...
#define HALVERN_ENUM(Type, ...)                                                       \
  [[maybe_unused]] constexpr auto halvern_enum_variants(const Type*) {                \
    using Self = Type;                                                                \
    return std::array{__VA_ARGS__};                                                   \
  }                                                                                   \
  static_assert(::halvern_model::detail::variants_in_index_order(                     \
                    halvern_enum_variants(static_cast<const Type*>(nullptr))),        \
                #Type " variants must be listed in index order")

#define HALVERN_VARIANT(Name, JsonName) \
  ::halvern_model::EnumVariant<Self> { Self::Name, #Name, JsonName }
