// halvern/bindings/engine_buffer.h
//
// The two buffer services the bindings use, each through a call frame of its own:
// copying the application's bytes into a new library buffer, and handing a buffer back
// to the library. Only the library allocates or frees an EngineBuffer's memory.
//
//   auto buffer = demandSuccess(engineBufferFromBytes(bytes));  // the library's now
//   freeEngineBuffer(result);                                   // exactly as received
//
// The empty buffer is {0, 0, null}; its data is never read.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "halvern/bindings/engine_interface_error.h"
#include "halvern/ffi/halvern_ffi.h"

namespace halvern_bindings {

// A new buffer holding a copy of bytes (halvern_ffi_enginebuffer_from_bytes); no bytes
// is a call of length 0. More than 2147483647 bytes do not fit the call's signed 32-bit
// length: bufferOverflow, and the library is not called.
[[nodiscard]] std::expected<EngineBuffer, EngineInterfaceError> engineBufferFromBytes(
    std::span<const std::uint8_t> bytes);

// Hands buffer back to the library (halvern_ffi_enginebuffer_free) with its three fields
// as received; a failure stops the program.
void freeEngineBuffer(EngineBuffer buffer);

// The bytes of a buffer the library returned, viewed in place: none when len is 0
// (data is not looked at); bufferOverflow when the buffer breaks its own rules (a null
// data with a length, a length above the capacity), so nothing outside it is read.
[[nodiscard]] std::expected<std::span<const std::uint8_t>, EngineInterfaceError> engineBufferBytes(
    const EngineBuffer& buffer);

}  // namespace halvern_bindings
