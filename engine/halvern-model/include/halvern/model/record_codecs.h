// halvern/model/record_codecs.h
//
// Defines the encoders of records declared with HALVERN_RECORD. Each record's encoders
// are compiled in one source file of the component that declares it, in the record's
// namespace:
//
//   #include "halvern/model/record_codecs.h"
//   namespace halvern_model {
//   HALVERN_RECORD_CODECS(CoreLoad);
//   }
//
// Every other unit calls them, so a unit that writes a snapshot compiles the snapshot's
// own walk and nothing of the records nested in it. A record without a binary form or
// without a JSON reader gets stand-ins for those encoders that nothing can reach: every
// caller checks the form at compile time.
#pragma once

#include <cstdlib>

#include "halvern/model/binary.h"
#include "halvern/model/json_reader.h"
#include "halvern/model/json_text.h"
#include "halvern/model/json_value.h"
#include "halvern/model/json_value_reader.h"
#include "halvern/model/json_value_text.h"
#include "halvern/model/record.h"

namespace halvern_model::detail {

template <ModelRecord R>
std::size_t codec_bin_size(const R& value) {
  if constexpr (has_binary_form<R>()) {
    return record_bin_size(value);
  } else {
    std::abort();
  }
}

template <ModelRecord R>
void codec_bin_write(std::uint8_t*& p, const R& value) {
  if constexpr (has_binary_form<R>()) {
    record_bin_write(p, value);
  } else {
    std::abort();
  }
}

template <ModelRecord R>
bool codec_bin_read(BinReader& r, R& out) {
  if constexpr (has_binary_form<R>()) {
    return record_bin_read(r, out);
  } else {
    std::abort();
  }
}

template <ModelRecord R>
bool codec_read_json(JsonParser& p, R& out) {
  if constexpr (has_reader_form<R>()) {
    return read_record(p, out);
  } else {
    std::abort();
  }
}

template <ModelRecord R>
bool codec_read_value(ValueReader& r, const nlohmann::json& value, R& out) {
  if constexpr (has_reader_form<R>()) {
    return read_value_record(r, value, out);
  } else {
    std::abort();
  }
}

}  // namespace halvern_model::detail

// Defines the encoders HALVERN_RECORD declared for Type; in Type's namespace, once.
#define HALVERN_RECORD_CODECS(Type)                                                   \
  [[maybe_unused]] std::size_t halvern_bin_size(const Type& v) {                                       \
    return ::halvern_model::detail::codec_bin_size(v);                                \
  }                                                                                   \
  [[maybe_unused]] void halvern_bin_write(std::uint8_t*& p, const Type& v) {                           \
    ::halvern_model::detail::codec_bin_write(p, v);                                   \
  }                                                                                   \
  [[maybe_unused]] bool halvern_bin_read(::halvern_model::detail::BinReader& r, Type& v) {             \
    return ::halvern_model::detail::codec_bin_read(r, v);                             \
  }                                                                                   \
  [[maybe_unused]] void halvern_write_text(::halvern_model::detail::TextWriter& w, const Type& v) {    \
    ::halvern_model::detail::record_write_text(w, v);                                 \
  }                                                                                   \
  [[maybe_unused]] std::size_t halvern_json_size_estimate(const Type& v) {                             \
    return ::halvern_model::detail::record_json_size_estimate(v);                     \
  }                                                                                   \
  [[maybe_unused]] void halvern_write_value_text(::halvern_model::detail::TextWriter& w,               \
                                const Type& v) {                                      \
    ::halvern_model::detail::record_write_value_text(w, v);                           \
  }                                                                                   \
  [[maybe_unused]] ::nlohmann::json halvern_to_json_value(const Type& v) {                             \
    return ::halvern_model::detail::record_to_json_value(v);                          \
  }                                                                                   \
  [[maybe_unused]] bool halvern_read_json(::halvern_model::detail::JsonParser& p, Type& v) {           \
    return ::halvern_model::detail::codec_read_json(p, v);                            \
  }                                                                                   \
  [[maybe_unused]] bool halvern_read_value(::halvern_model::detail::ValueReader& r,                    \
                          const ::nlohmann::json& j, Type& v) {                       \
    return ::halvern_model::detail::codec_read_value(r, j, v);                        \
  }                                                                                   \
  static_assert(true)
