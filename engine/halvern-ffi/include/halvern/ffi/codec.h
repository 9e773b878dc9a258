// halvern/ffi/codec.h
//
// The byte form of every value that crosses the engine interface: big-endian numbers,
// floats as their bit patterns, a boolean as one byte, a text as an i32 length and its
// bytes, an optional as a tag byte 0 or 1, a sequence as an i32 count, an enumeration
// as its i32 position counted from 1, a record as its fields in declared order. Nothing
// is aligned, padded, named or tagged with a type; the reader must know what it expects.
// It walks the same HALVERN_RECORD / HALVERN_ENUM declarations as the model's binary and
// JSON encoders.
//
//   auto bytes = halvern_ffi::lower(core_load);          // one exact reservation
//   auto back = halvern_ffi::lift<CoreLoad>(*bytes, halvern_ffi::BoolPolicy::Strict);
//
// To lower is to encode one value into a fresh buffer; to lift is to decode one value
// from a whole buffer that must then be used up exactly. A whole text is its raw bytes;
// every other top-level value is exactly one encoded value. Reading stops at the first
// fault with the text the other side of the interface expects, and no part of the
// value is used. A type without an interface kind (a map, a JSON document, a signed or
// 16-bit integer) is refused at compile time. read_detailed and lift_detailed give the
// fault's kind beside its text, for callers that map faults onto errors of their own.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "halvern/model/record.h"
#include "halvern/platform/utf8.h"

namespace halvern_ffi {

// How a reader takes a boolean byte other than 0 and 1. The engine refuses it; the
// application's bindings take any non-zero byte as true.
enum class BoolPolicy : std::uint8_t { Strict, Lenient };

// The largest text length and sequence count the signed 32-bit fields can carry.
inline constexpr std::size_t kMaxInterfaceLength = 0x7FFF'FFFF;

// What kind of fault ended a read or a size pass; each has one text form (below).
enum class CodecErrorKind : std::uint8_t {
  NotEnoughBytes,  // "not enough bytes remaining in buffer (r < n)"
  LeftoverBytes,   // "junk data left in buffer after lifting (count: n)"
  BadTag,          // "unexpected tag byte for Option"
  BadEnumIndex,    // "Invalid {Type} enum value: n"
  BadBoolean,      // "unexpected byte for Boolean"; strict reads only
  NegativeLength,  // "out of range integral type conversion attempted"
  InvalidUtf8,     // the UTF-8 validator's text
  TooLong,         // "{text|sequence} too long for the interface encoding (n)"; writes only
};

// A fault's kind and the text the string-reporting functions give for it.
struct CodecError {
  CodecErrorKind kind;
  std::string text;
  friend bool operator==(const CodecError&, const CodecError&) = default;
};

// "CoreKind" for halvern_model::CoreKind: the name enumeration errors carry.
template <class E>
constexpr std::string_view enum_type_name() {
  constexpr std::string_view signature = __PRETTY_FUNCTION__;
  constexpr std::size_t start = signature.find("E = ") + 4;
  constexpr std::size_t stop = signature.find_first_of(";]", start);
  constexpr std::string_view full = signature.substr(start, stop - start);
  constexpr std::size_t colon = full.rfind("::");
  return colon == std::string_view::npos ? full : full.substr(colon + 2);
}

namespace detail {

using halvern_model::ModelEnum;
using halvern_model::ModelList;
using halvern_model::ModelOptional;
using halvern_model::ModelRecord;

template <class T>
concept Number = std::same_as<T, std::uint8_t> || std::same_as<T, std::uint32_t> ||
    std::same_as<T, std::uint64_t> || std::same_as<T, float> || std::same_as<T, double>;

template <class T>
concept FixedSize = Number<T> || std::same_as<T, bool> || ModelEnum<T>;

// Whether T has an interface kind; Seen guards records that nest themselves.
template <class T, class... Seen>
constexpr bool has_interface_kind() {
  if constexpr ((std::same_as<T, Seen> || ...)) {
    return true;
  } else if constexpr (FixedSize<T> || std::same_as<T, std::string>) {
    return true;
  } else if constexpr (ModelOptional<T> || ModelList<T>) {
    return has_interface_kind<typename T::value_type, Seen...>();
  } else if constexpr (ModelRecord<T>) {
    using Fields = std::remove_cvref_t<decltype(halvern_model::record_fields<T>())>;
    return []<class... F>(std::type_identity<std::tuple<F...>>) {
      return (has_interface_kind<typename F::member_type, T, Seen...>() && ...);
    }(std::type_identity<Fields>{});
  } else {
    return false;
  }
}

}  // namespace detail

template <class T>
concept InterfaceValue = detail::has_interface_kind<T>();

// The interface type of T as the interface description writes it: "u32", "f64",
// "bool", "string", "optional string", "sequence of CoreLoad", "ThermalState".
template <InterfaceValue T>
std::string interface_type_name() {
  if constexpr (std::same_as<T, bool>) {
    return "bool";
  } else if constexpr (std::same_as<T, std::uint8_t>) {
    return "u8";
  } else if constexpr (std::same_as<T, std::uint32_t>) {
    return "u32";
  } else if constexpr (std::same_as<T, std::uint64_t>) {
    return "u64";
  } else if constexpr (std::same_as<T, float>) {
    return "f32";
  } else if constexpr (std::same_as<T, double>) {
    return "f64";
  } else if constexpr (std::same_as<T, std::string>) {
    return "string";
  } else if constexpr (halvern_model::ModelEnum<T>) {
    return std::string(enum_type_name<T>());
  } else if constexpr (halvern_model::ModelOptional<T>) {
    return "optional " + interface_type_name<typename T::value_type>();
  } else if constexpr (halvern_model::ModelList<T>) {
    return "sequence of " + interface_type_name<typename T::value_type>();
  } else {
    return std::string(halvern_model::record_name<T>());
  }
}

namespace detail {

template <FixedSize T>
constexpr std::size_t fixed_size() {
  if constexpr (std::same_as<T, bool>) {
    return 1;
  } else if constexpr (ModelEnum<T>) {
    return 4;
  } else {
    return sizeof(T);
  }
}

// Fewest bytes one encoded T can take: what a sequence count is checked against
// before anything is reserved for its items.
template <class T, class... Seen>
constexpr std::size_t smallest_size() {
  if constexpr ((std::same_as<T, Seen> || ...)) {
    return 1;
  } else if constexpr (FixedSize<T>) {
    return fixed_size<T>();
  } else if constexpr (std::same_as<T, std::string> || ModelList<T>) {
    return 4;
  } else if constexpr (ModelOptional<T>) {
    return 1;
  } else {
    using Fields = std::remove_cvref_t<decltype(halvern_model::record_fields<T>())>;
    const std::size_t total = []<class... F>(std::type_identity<std::tuple<F...>>) {
      return (std::size_t{0} + ... + smallest_size<typename F::member_type, T, Seen...>());
    }(std::type_identity<Fields>{});
    return total > 0 ? total : 1;
  }
}

// The size pass: the exact byte count, and the first text or sequence too long for
// its length field.
struct SizePass {
  std::size_t total = 0;
  std::optional<CodecErrorKind> fault;  // TooLong once a length does not fit
  std::size_t too_long = 0;             // that length
  std::string_view too_long_kind;
  std::size_t limit = kMaxInterfaceLength;

  void check(std::size_t n, std::string_view kind) {
    if (n > limit && !fault) {
      fault = CodecErrorKind::TooLong;
      too_long = n;
      too_long_kind = kind;
    }
  }
};

template <class T>
void size_pass(SizePass& s, const T& value);
template <class T>
void write_value(std::uint8_t*& p, const T& value);
struct Reader;
template <class T>
[[nodiscard]] bool read_value(Reader& r, T& out);

// The walks over a record's fields. Records that cross the interface have them compiled
// once, in the codec (see the end of records.h).
template <ModelRecord R>
void record_size_pass(SizePass& s, const R& value) {
  halvern_model::detail::for_each_field<R>(
      [&](const auto& field) { size_pass(s, value.*(field.member)); });
}

template <ModelRecord R>
void record_write_value(std::uint8_t*& p, const R& value) {
  halvern_model::detail::for_each_field<R>(
      [&](const auto& field) { write_value(p, value.*(field.member)); });
}

template <ModelRecord R>
[[nodiscard]] bool record_read_value(Reader& r, R& out) {
  bool ok = true;
  std::apply([&](const auto&... field) { ((ok = ok && read_value(r, out.*(field.member))), ...); },
             halvern_model::record_fields<R>());
  return ok;
}

template <class T>
void size_pass(SizePass& s, const T& value) {
  if constexpr (FixedSize<T>) {
    s.total += fixed_size<T>();
  } else if constexpr (std::same_as<T, std::string>) {
    s.check(value.size(), "text");
    s.total += 4 + value.size();
  } else if constexpr (ModelOptional<T>) {
    s.total += 1;
    if (value) size_pass(s, *value);
  } else if constexpr (ModelList<T>) {
    using E = typename T::value_type;
    s.check(value.size(), "sequence");
    s.total += 4;
    if constexpr (FixedSize<E>) {
      s.total += value.size() * fixed_size<E>();
    } else {
      for (const auto& item : value) size_pass(s, item);
    }
  } else {
    record_size_pass(s, value);
  }
}

inline void put_u32(std::uint8_t*& p, std::uint32_t v) {
  v = std::byteswap(v);
  std::memcpy(p, &v, 4);
  p += 4;
}

inline void put_u64(std::uint8_t*& p, std::uint64_t v) {
  v = std::byteswap(v);
  std::memcpy(p, &v, 8);
  p += 8;
}

// Lengths, counts and positions were checked against the 32-bit range by the size pass.
inline void put_i32(std::uint8_t*& p, std::size_t v) {
  put_u32(p, static_cast<std::uint32_t>(v));
}

template <class T>
void write_value(std::uint8_t*& p, const T& value) {
  if constexpr (std::same_as<T, bool>) {
    *p++ = value ? 1 : 0;
  } else if constexpr (std::same_as<T, std::uint8_t>) {
    *p++ = value;
  } else if constexpr (std::same_as<T, std::uint32_t>) {
    put_u32(p, value);
  } else if constexpr (std::same_as<T, std::uint64_t>) {
    put_u64(p, value);
  } else if constexpr (std::same_as<T, float>) {
    put_u32(p, std::bit_cast<std::uint32_t>(value));
  } else if constexpr (std::same_as<T, double>) {
    put_u64(p, std::bit_cast<std::uint64_t>(value));
  } else if constexpr (ModelEnum<T>) {
    put_i32(p, static_cast<std::size_t>(halvern_model::enum_index(value)) + 1);
  } else if constexpr (std::same_as<T, std::string>) {
    put_i32(p, value.size());
    if (!value.empty()) std::memcpy(p, value.data(), value.size());
    p += value.size();
  } else if constexpr (ModelOptional<T>) {
    *p++ = value ? 1 : 0;
    if (value) write_value(p, *value);
  } else if constexpr (ModelList<T>) {
    put_i32(p, value.size());
    for (const auto& item : value) write_value(p, item);
  } else {
    record_write_value(p, value);
  }
}

[[nodiscard]] std::string too_long_message(std::string_view kind, std::size_t n);
[[nodiscard]] std::string not_enough_message(std::size_t remaining, std::size_t needed);
[[nodiscard]] std::string invalid_enum_message(std::string_view type, std::int32_t value);
[[nodiscard]] std::string leftover_message(std::size_t leftover);
inline constexpr std::string_view kBadBoolean = "unexpected byte for Boolean";
inline constexpr std::string_view kBadTag = "unexpected tag byte for Option";
inline constexpr std::string_view kNegativeLength =
    "out of range integral type conversion attempted";

// Appends value after one size pass and one reservation.
template <class T>
[[nodiscard]] std::expected<void, std::string> append(const T& value,
                                                      std::vector<std::uint8_t>& out,
                                                      std::size_t limit) {
  SizePass s;
  s.limit = limit;
  size_pass(s, value);
  if (s.fault) return std::unexpected(too_long_message(s.too_long_kind, s.too_long));
  const std::size_t start = out.size();
  if (out.capacity() < start + s.total) out.reserve(start + s.total);
  out.resize(start + s.total);
  std::uint8_t* p = out.data() + start;
  write_value(p, value);
  return {};
}

// A cursor over received bytes; the first fault ends the read and keeps its kind and
// text.
struct Reader {
  const std::uint8_t* p;
  const std::uint8_t* end;
  BoolPolicy policy;
  std::string error;
  CodecErrorKind kind = CodecErrorKind::NotEnoughBytes;

  [[nodiscard]] std::size_t remaining() const { return static_cast<std::size_t>(end - p); }
  [[nodiscard]] bool fail(CodecErrorKind fault, std::string message) {
    kind = fault;
    error = std::move(message);
    return false;
  }
  [[nodiscard]] bool need(std::size_t n) {
    return remaining() >= n ||
           fail(CodecErrorKind::NotEnoughBytes, not_enough_message(remaining(), n));
  }
  [[nodiscard]] bool u8(std::uint8_t& out) {
    if (!need(1)) return false;
    out = *p++;
    return true;
  }
  [[nodiscard]] bool u32(std::uint32_t& out) {
    if (!need(4)) return false;
    std::memcpy(&out, p, 4);
    out = std::byteswap(out);
    p += 4;
    return true;
  }
  [[nodiscard]] bool u64(std::uint64_t& out) {
    if (!need(8)) return false;
    std::memcpy(&out, p, 8);
    out = std::byteswap(out);
    p += 8;
    return true;
  }
  [[nodiscard]] bool i32(std::int32_t& out) {
    std::uint32_t bits;
    if (!u32(bits)) return false;
    out = std::bit_cast<std::int32_t>(bits);
    return true;
  }
  // A text length or sequence count.
  [[nodiscard]] bool length(std::size_t& out) {
    std::int32_t n;
    if (!i32(n)) return false;
    if (n < 0) return fail(CodecErrorKind::NegativeLength, std::string(kNegativeLength));
    out = static_cast<std::size_t>(n);
    return true;
  }
};

template <class T>
[[nodiscard]] bool read_value(Reader& r, T& out) {
  if constexpr (std::same_as<T, bool>) {
    std::uint8_t b;
    if (!r.u8(b)) return false;
    if (b > 1 && r.policy == BoolPolicy::Strict) {
      return r.fail(CodecErrorKind::BadBoolean, std::string(kBadBoolean));
    }
    out = b != 0;
    return true;
  } else if constexpr (std::same_as<T, std::uint8_t>) {
    return r.u8(out);
  } else if constexpr (std::same_as<T, std::uint32_t>) {
    return r.u32(out);
  } else if constexpr (std::same_as<T, std::uint64_t>) {
    return r.u64(out);
  } else if constexpr (std::same_as<T, float>) {
    std::uint32_t bits;
    if (!r.u32(bits)) return false;
    out = std::bit_cast<float>(bits);
    return true;
  } else if constexpr (std::same_as<T, double>) {
    std::uint64_t bits;
    if (!r.u64(bits)) return false;
    out = std::bit_cast<double>(bits);
    return true;
  } else if constexpr (ModelEnum<T>) {
    std::int32_t position;
    if (!r.i32(position)) return false;
    constexpr auto count = static_cast<std::int32_t>(halvern_model::enum_variant_count<T>());
    if (position < 1 || position > count) {
      return r.fail(CodecErrorKind::BadEnumIndex,
                    invalid_enum_message(enum_type_name<T>(), position));
    }
    out = static_cast<T>(position - 1);
    return true;
  } else if constexpr (std::same_as<T, std::string>) {
    std::size_t n;
    if (!r.length(n) || !r.need(n)) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(r.p), n);
    if (auto bad = halvern_platform::validate_utf8(bytes)) {
      return r.fail(CodecErrorKind::InvalidUtf8, halvern_platform::describe_utf8_error(*bad));
    }
    out.assign(bytes);
    r.p += n;
    return true;
  } else if constexpr (ModelOptional<T>) {
    std::uint8_t tag;
    if (!r.u8(tag)) return false;
    if (tag == 0) {
      out.reset();
      return true;
    }
    if (tag != 1) return r.fail(CodecErrorKind::BadTag, std::string(kBadTag));
    return read_value(r, out.emplace());
  } else if constexpr (ModelList<T>) {
    using E = typename T::value_type;
    std::size_t n;
    if (!r.length(n)) return false;
    out.clear();
    // Never more items than the remaining bytes could hold: a damaged count fails when
    // the bytes run out, not in the allocator.
    constexpr std::size_t smallest = smallest_size<E>();
    const std::size_t fits = r.remaining() / smallest;
    out.reserve(n < fits ? n : fits);
    for (std::size_t i = 0; i < n; ++i) {
      if (!read_value(r, out.emplace_back())) return false;
    }
    return true;
  } else {
    return record_read_value(r, out);
  }
}

}  // namespace detail

// Exact number of bytes write appends for value, or the too-long error of write.
template <InterfaceValue T>
[[nodiscard]] std::expected<std::size_t, std::string> encoded_size(const T& value) {
  detail::SizePass s;
  detail::size_pass(s, value);
  if (s.fault) {
    return std::unexpected(detail::too_long_message(s.too_long_kind, s.too_long));
  }
  return s.total;
}

// Appends the encoding of value (a text with its length field) to out. A text or a
// sequence longer than kMaxInterfaceLength fails with
// "{text|sequence} too long for the interface encoding ({n})" and leaves out unchanged.
template <InterfaceValue T>
[[nodiscard]] std::expected<void, std::string> write(const T& value,
                                                     std::vector<std::uint8_t>& out) {
  return detail::append(value, out, kMaxInterfaceLength);
}

// One top-level value in a fresh buffer: a text as its raw bytes, anything else as
// exactly one encoded value.
template <InterfaceValue T>
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> lower(const T& value) {
  if constexpr (std::same_as<T, std::string>) {
    return std::vector<std::uint8_t>(value.begin(), value.end());
  } else {
    std::vector<std::uint8_t> out;
    if (auto written = write(value, out); !written) return std::unexpected(written.error());
    return out;
  }
}

// Reads one encoded value from the front of cursor and moves the cursor past it; bytes
// after it stay for the caller. On failure the cursor is unchanged and the error holds
// the fault's kind and text.
template <InterfaceValue T>
[[nodiscard]] std::expected<T, CodecError> read_detailed(std::span<const std::uint8_t>& cursor,
                                                         BoolPolicy policy) {
  detail::Reader r{cursor.data(), cursor.data() + cursor.size(), policy, {}};
  T value{};
  if (!detail::read_value(r, value)) return std::unexpected(CodecError{r.kind, std::move(r.error)});
  cursor = cursor.subspan(static_cast<std::size_t>(r.p - cursor.data()));
  return value;
}

// read_detailed with the fault's text only.
template <InterfaceValue T>
[[nodiscard]] std::expected<T, std::string> read(std::span<const std::uint8_t>& cursor,
                                                 BoolPolicy policy) {
  auto value = read_detailed<T>(cursor, policy);
  if (!value) return std::unexpected(std::move(value.error().text));
  return std::move(*value);
}

// One top-level value from a whole buffer. A text is the raw bytes, which must be
// valid UTF-8; anything else is one encoded value that must use the buffer up, or
// "junk data left in buffer after lifting (count: {leftover})". The value is read, and
// so validated, before the leftover bytes are counted.
template <InterfaceValue T>
[[nodiscard]] std::expected<T, CodecError> lift_detailed(std::span<const std::uint8_t> buffer,
                                                         BoolPolicy policy) {
  if constexpr (std::same_as<T, std::string>) {
    const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    if (auto bad = halvern_platform::validate_utf8(bytes)) {
      return std::unexpected(
          CodecError{CodecErrorKind::InvalidUtf8, halvern_platform::describe_utf8_error(*bad)});
    }
    return std::string(bytes);
  } else {
    auto value = read_detailed<T>(buffer, policy);
    if (!value) return value;
    if (!buffer.empty()) {
      return std::unexpected(
          CodecError{CodecErrorKind::LeftoverBytes, detail::leftover_message(buffer.size())});
    }
    return value;
  }
}

// lift_detailed with the fault's text only.
template <InterfaceValue T>
[[nodiscard]] std::expected<T, std::string> lift(std::span<const std::uint8_t> buffer,
                                                 BoolPolicy policy) {
  auto value = lift_detailed<T>(buffer, policy);
  if (!value) return std::unexpected(std::move(value.error().text));
  return std::move(*value);
}

}  // namespace halvern_ffi

// Declares (EXTERN) or compiles (INSTANTIATE, in one source file) the interface walks of
// record Type, at global scope.
#define HALVERN_INTERFACE_RECORD_EXTERN(Type)                                               \
  extern template void ::halvern_ffi::detail::record_size_pass<Type>(                       \
      ::halvern_ffi::detail::SizePass&, const Type&);                                      \
  extern template void ::halvern_ffi::detail::record_write_value<Type>(std::uint8_t*&,      \
                                                                       const Type&);       \
  extern template bool ::halvern_ffi::detail::record_read_value<Type>(                      \
      ::halvern_ffi::detail::Reader&, Type&)
#define HALVERN_INTERFACE_RECORD_INSTANTIATE(Type)                                          \
  static_assert(::halvern_ffi::InterfaceValue<Type>);                                       \
  template void ::halvern_ffi::detail::record_size_pass<Type>(::halvern_ffi::detail::SizePass&, \
                                                              const Type&);                \
  template void ::halvern_ffi::detail::record_write_value<Type>(std::uint8_t*&, const Type&); \
  template bool ::halvern_ffi::detail::record_read_value<Type>(::halvern_ffi::detail::Reader&, \
                                                               Type&)
