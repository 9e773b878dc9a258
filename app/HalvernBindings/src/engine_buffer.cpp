/*
 * Makes and frees engine buffers through makeEngineCall and gives checked access to their bytes.
 * The returned view borrows the buffer's memory, so it must not be used after freeEngineBuffer.
 */
#include "halvern/bindings/engine_buffer.h"

#include <fmt/format.h>

#include <limits>

#include "halvern/bindings/engine_call.h"

namespace halvern_bindings {

std::expected<EngineBuffer, EngineInterfaceError> engineBufferFromBytes(
    std::span<const std::uint8_t> bytes) {
  // Checked before the length narrows to the call's int32_t.
  constexpr std::size_t kLargest = std::numeric_limits<std::int32_t>::max();
  // A size of 2147483647 still passes; one byte more is refused before the library is called.
  if (bytes.size() > kLargest) {
    return std::unexpected(EngineInterfaceError(
        EngineInterfaceError::Case::bufferOverflow,
        fmt::format("{} bytes, more than a buffer can be made from ({})", bytes.size(), kLargest)));
  }
  const EngineBytes view{static_cast<std::int32_t>(bytes.size()),
                         bytes.empty() ? nullptr : bytes.data()};
  return makeEngineCall(
      [&](EngineCallStatus* status) { return halvern_ffi_enginebuffer_from_bytes(view, status); });
}

// The handle is passed by value, so the caller's copy keeps its old pointer and must not be read
// or freed again.
void freeEngineBuffer(EngineBuffer buffer) {
  makeEngineCall([&](EngineCallStatus* status) { halvern_ffi_enginebuffer_free(buffer, status); });
}

std::expected<std::span<const std::uint8_t>, EngineInterfaceError> engineBufferBytes(
    const EngineBuffer& buffer) {
  // Tested first, so an empty buffer is valid even when its data pointer is null.
  if (buffer.len == 0) return std::span<const std::uint8_t>();
  if (buffer.data == nullptr || buffer.len > buffer.capacity) {
    return std::unexpected(EngineInterfaceError(
        EngineInterfaceError::Case::bufferOverflow,
        fmt::format("inconsistent buffer (len {}, capacity {}, data {})", buffer.len,
                    buffer.capacity, buffer.data == nullptr ? "null" : "set")));
  }
  return std::span<const std::uint8_t>(buffer.data, static_cast<std::size_t>(buffer.len));
}

}  // namespace halvern_bindings
