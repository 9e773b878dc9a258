// halvern/model/binary.h
//
// The compact binary form: little-endian fixed-width numbers, texts and lists with a
// u64 length, optionals with a tag byte, enumerations as a u32 index, records as their
// fields in declaration order. Not self-describing; the reader must know the type.
//
//   std::vector<std::uint8_t> bytes;
//   halvern_model::write_binary(core_load, bytes);   // sizes exactly, reserves once
//   std::span<const std::uint8_t> cursor = bytes;
//   auto back = halvern_model::read_binary<CoreLoad>(cursor);  // advances cursor
//
// The reader fails with a single text and never allocates more than 1 MiB up front
// for a list whose count it has just read, so damaged input fails fast.
#pragma once

#include <bit>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "halvern/model/record.h"
#include "halvern/model/utf8.h"

static_assert(std::endian::native == std::endian::little,
              "the binary codec copies numbers in host order");

namespace halvern_model {

namespace detail {

inline constexpr std::size_t kListReserveCap = 1u << 20;

// Whether T has a binary form: text-keyed maps and JSON documents have none, and
// neither has a record that holds one. Seen guards records that nest themselves.
template <class T, class... Seen>
constexpr bool has_binary_form() {
  if constexpr ((std::same_as<T, Seen> || ...)) {
    return true;
  } else if constexpr (std::same_as<T, bool> || ModelInteger<T> || ModelFloat<T> ||
                       std::same_as<T, std::string> || ModelEnum<T>) {
    return true;
  } else if constexpr (ModelOptional<T> || ModelList<T>) {
    return has_binary_form<typename T::value_type, Seen...>();
  } else if constexpr (ModelRecord<T>) {
    using Fields = std::remove_cvref_t<decltype(record_fields<T>())>;
    return []<class... F>(std::type_identity<std::tuple<F...>>) {
      return (has_binary_form<typename F::member_type, T, Seen...>() && ...);
    }(std::type_identity<Fields>{});
  } else {
    return false;
  }
}

template <class T>
std::size_t bin_size(const T& value);
template <class T>
void bin_write(std::uint8_t*& p, const T& value);
struct BinReader;
template <class T>
[[nodiscard]] bool bin_read(BinReader& r, T& out);

// The walks over a record's fields; out-of-line records run them in their codec unit.
template <ModelRecord R>
std::size_t record_bin_size(const R& value) {
  std::size_t total = 0;
  for_each_field<R>([&](const auto& field) { total += bin_size(value.*(field.member)); });
  return total;
}

template <ModelRecord R>
void record_bin_write(std::uint8_t*& p, const R& value) {
  for_each_field<R>([&](const auto& field) { bin_write(p, value.*(field.member)); });
}

template <ModelRecord R>
[[nodiscard]] bool record_bin_read(BinReader& r, R& out) {
  bool ok = true;
  std::apply([&](const auto&... field) { ((ok = ok && bin_read(r, out.*(field.member))), ...); },
             record_fields<R>());
  return ok;
}

template <class T>
std::size_t bin_size(const T& value) {
  if constexpr (std::same_as<T, bool>) {
    return 1;
  } else if constexpr (ModelInteger<T> || ModelFloat<T>) {
    return sizeof(T);
  } else if constexpr (std::same_as<T, std::string>) {
    return 8 + value.size();
  } else if constexpr (ModelEnum<T>) {
    return 4;
  } else if constexpr (ModelOptional<T>) {
    return value ? 1 + bin_size(*value) : 1;
  } else if constexpr (ModelList<T>) {
    using E = typename T::value_type;
    if constexpr (std::same_as<E, bool> || ModelInteger<E> || ModelFloat<E> || ModelEnum<E>) {
      return 8 + value.size() * bin_size(E{});
    } else {
      std::size_t total = 8;
      for (const auto& element : value) total += bin_size(element);
      return total;
    }
  } else if constexpr (ModelRecord<T>) {
    static_assert(has_binary_form<T>(), "type has no binary form");
    if constexpr (OutOfLineRecord<T>) {
      return halvern_bin_size(value);
    } else {
      return record_bin_size(value);
    }
  } else {
    static_assert(sizeof(T) == 0, "type has no binary form");
  }
}

inline void put_raw(std::uint8_t*& p, const void* src, std::size_t n) {
  std::memcpy(p, src, n);
  p += n;
}

template <class T>
void bin_write(std::uint8_t*& p, const T& value) {
  if constexpr (std::same_as<T, bool>) {
    *p++ = value ? 1 : 0;
  } else if constexpr (ModelInteger<T> || ModelFloat<T>) {
    put_raw(p, &value, sizeof(T));
  } else if constexpr (std::same_as<T, std::string>) {
    const std::uint64_t n = value.size();
    put_raw(p, &n, 8);
    put_raw(p, value.data(), value.size());
  } else if constexpr (ModelEnum<T>) {
    const std::uint32_t index = enum_index(value);
    put_raw(p, &index, 4);
  } else if constexpr (ModelOptional<T>) {
    *p++ = value ? 1 : 0;
    if (value) bin_write(p, *value);
  } else if constexpr (ModelList<T>) {
    const std::uint64_t n = value.size();
    put_raw(p, &n, 8);
    for (const auto& element : value) bin_write(p, element);
  } else if constexpr (ModelRecord<T>) {
    if constexpr (OutOfLineRecord<T>) {
      halvern_bin_write(p, value);
    } else {
      record_bin_write(p, value);
    }
  } else {
    static_assert(sizeof(T) == 0, "type has no binary form");
  }
}

struct BinReader {
  const std::uint8_t* p;
  const std::uint8_t* end;
  std::string error;

  std::size_t remaining() const { return static_cast<std::size_t>(end - p); }
  [[nodiscard]] bool fail(std::string message) {
    error = std::move(message);
    return false;
  }
  [[nodiscard]] bool take(void* dst, std::size_t n) {
    if (remaining() < n) return fail("io error: unexpected end of file");
    std::memcpy(dst, p, n);
    p += n;
    return true;
  }
};

std::string invalid_bool_message(unsigned value);
std::string invalid_tag_message(unsigned value);
std::string invalid_variant_message(std::uint32_t value, std::size_t count);

template <class T>
[[nodiscard]] bool bin_read(BinReader& r, T& out) {
  if constexpr (std::same_as<T, bool>) {
    std::uint8_t b;
    if (!r.take(&b, 1)) return false;
    if (b > 1) return r.fail(invalid_bool_message(b));
    out = b == 1;
    return true;
  } else if constexpr (ModelInteger<T> || ModelFloat<T>) {
    return r.take(&out, sizeof(T));
  } else if constexpr (std::same_as<T, std::string>) {
    std::uint64_t n;
    if (!r.take(&n, 8)) return false;
    if (n > r.remaining()) return r.fail("io error: ");
    const std::string_view bytes(reinterpret_cast<const char*>(r.p), static_cast<std::size_t>(n));
    if (auto bad = validate_utf8(bytes)) {
      return r.fail("string is not valid utf8: " + describe_utf8_error(*bad));
    }
    out.assign(bytes);
    r.p += n;
    return true;
  } else if constexpr (ModelEnum<T>) {
    std::uint32_t index;
    if (!r.take(&index, 4)) return false;
    constexpr auto count = enum_variant_count<T>();
    if (index >= count) return r.fail(invalid_variant_message(index, count));
    out = static_cast<T>(index);
    return true;
  } else if constexpr (ModelOptional<T>) {
    std::uint8_t tag;
    if (!r.take(&tag, 1)) return false;
    if (tag == 0) {
      out.reset();
      return true;
    }
    if (tag != 1) return r.fail(invalid_tag_message(tag));
    return bin_read(r, out.emplace());
  } else if constexpr (ModelList<T>) {
    using E = typename T::value_type;
    std::uint64_t n;
    if (!r.take(&n, 8)) return false;
    out.clear();
    constexpr std::size_t cap = kListReserveCap / sizeof(E) > 0 ? kListReserveCap / sizeof(E) : 1;
    out.reserve(static_cast<std::size_t>(n < cap ? n : cap));
    for (std::uint64_t i = 0; i < n; ++i) {
      if (!bin_read(r, out.emplace_back())) return false;
    }
    return true;
  } else if constexpr (ModelRecord<T>) {
    static_assert(has_binary_form<T>(), "type has no binary form");
    if constexpr (OutOfLineRecord<T>) {
      return halvern_bin_read(r, out);
    } else {
      return record_bin_read(r, out);
    }
  } else {
    static_assert(sizeof(T) == 0, "type has no binary form");
  }
}

}  // namespace detail

// Exact number of bytes write_binary appends for value.
template <class T>
std::size_t binary_size(const T& value) {
  return detail::bin_size(value);
}

// Appends the binary form of value to out, after sizing it and reserving once.
template <class T>
void write_binary(const T& value, std::vector<std::uint8_t>& out) {
  const std::size_t size = detail::bin_size(value);
  const std::size_t start = out.size();
  if (out.capacity() < start + size) out.reserve(start + size);
  out.resize(start + size);
  std::uint8_t* p = out.data() + start;
  detail::bin_write(p, value);
}

template <class T>
std::vector<std::uint8_t> to_binary(const T& value) {
  std::vector<std::uint8_t> out;
  write_binary(value, out);
  return out;
}

// Reads one value of T from the front of cursor and moves the cursor past it. Bytes
// after the value are left for the caller; on failure the cursor is unchanged.
template <class T>
[[nodiscard]] std::expected<T, std::string> read_binary(std::span<const std::uint8_t>& cursor) {
  detail::BinReader r{cursor.data(), cursor.data() + cursor.size(), {}};
  T value{};
  if (!detail::bin_read(r, value)) return std::unexpected(std::move(r.error));
  cursor = cursor.subspan(static_cast<std::size_t>(r.p - cursor.data()));
  return value;
}

}  // namespace halvern_model
