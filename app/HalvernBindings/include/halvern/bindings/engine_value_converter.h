// halvern/bindings/engine_value_converter.h
//
// Values across the engine interface, the application's side: one converter per type
// with read (from a reader), write (to a writer), lift (a whole EngineBuffer to a value,
// then the buffer goes back to the library) and lower (a value to a new EngineBuffer).
// The bytes are the engine codec's (halvern/ffi/codec.h): big-endian numbers, an i32
// length before a text, a tag byte before an optional, an i32 count before a list, an
// enumeration as its i32 position from 1, a record as its fields in order. A truth value
// reads as true for any byte but 0. A whole text argument or result is its raw UTF-8
// bytes.
//
//   EngineBuffer buffer = demandSuccess(EngineValueConverter<DiagnosticsQuery>::lower(query));
//   auto events = demandSuccess(
//       EngineValueConverter<std::vector<DiagnosticsEvent>>::lift(result));
//
// Include halvern/ffi/records.h for the interface records; their walks are compiled
// once, in the codec library.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "halvern/bindings/engine_buffer.h"
#include "halvern/bindings/engine_interface_error.h"
#include "halvern/ffi/codec.h"

namespace halvern_bindings {

// The bytes of one buffer, viewed in place, and the position of the next read.
class EngineByteReader {
 public:
  explicit EngineByteReader(std::span<const std::uint8_t> bytes) : rest_(bytes) {}

  // The bytes not read yet.
  [[nodiscard]] std::span<const std::uint8_t>& rest() { return rest_; }
  [[nodiscard]] bool atEnd() const { return rest_.empty(); }

 private:
  std::span<const std::uint8_t> rest_;
};

// The application's growable bytes; every write appends.
class EngineByteWriter {
 public:
  [[nodiscard]] std::vector<std::uint8_t>& bytes() { return bytes_; }
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

template <class T>
struct EngineValueConverter {
  static_assert(halvern_ffi::InterfaceValue<T>, "the type has no interface encoding");

  // Decodes one value at the reader's position and moves past it; on an error the
  // position stays.
  [[nodiscard]] static std::expected<T, EngineInterfaceError> read(EngineByteReader& reader) {
    auto value = halvern_ffi::read_detailed<T>(reader.rest(), halvern_ffi::BoolPolicy::Lenient);
    if (!value) return std::unexpected(EngineInterfaceError::fromCodec(value.error()));
    return std::move(*value);
  }

  // Appends the value's encoding; a text or list longer than 2147483647 is
  // bufferOverflow and appends nothing.
  [[nodiscard]] static std::expected<void, EngineInterfaceError> write(const T& value,
                                                                       EngineByteWriter& writer) {
    if (auto written = halvern_ffi::write(value, writer.bytes()); !written) {
      return std::unexpected(EngineInterfaceError(EngineInterfaceError::Case::bufferOverflow,
                                                  std::move(written.error())));
    }
    return {};
  }

  // Decodes the one value buffer holds, which must use every byte, then frees buffer.
  // On an error the buffer is not freed.
  [[nodiscard]] static std::expected<T, EngineInterfaceError> lift(EngineBuffer buffer) {
    auto bytes = engineBufferBytes(buffer);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto value = halvern_ffi::lift_detailed<T>(*bytes, halvern_ffi::BoolPolicy::Lenient);
    if (!value) return std::unexpected(EngineInterfaceError::fromCodec(value.error()));
    freeEngineBuffer(buffer);
    return std::move(*value);
  }

  // A new library buffer with the value's encoding, copied once from the writer.
  [[nodiscard]] static std::expected<EngineBuffer, EngineInterfaceError> lower(const T& value) {
    if constexpr (std::same_as<T, std::string>) {
      return engineBufferFromBytes(
          std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
    } else {
      EngineByteWriter writer;
      if (auto written = write(value, writer); !written) {
        return std::unexpected(std::move(written.error()));
      }
      return engineBufferFromBytes(writer.bytes());
    }
  }
};

}  // namespace halvern_bindings
