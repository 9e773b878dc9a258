// halvern/bindings/engine_call.h
//
// The call frame every call into libhalvern_ffi goes through. The first frame of the
// process checks, once, that the library was built from the same interface description
// as the application (its contract version, then one checksum per exported function);
// each frame then runs one exported function with a zeroed status as its last argument
// and reads the status when it returns. Any outcome but success stops the program: no
// engine method declares an error, so an interface failure never reaches the code
// above the bindings.
//
//   std::uint64_t sequence = makeEngineCall([&](EngineCallStatus* status) {
//     return halvern_ffi_fn_method_monitorengine_latest_sequence(engine.clonePointer(), status);
//   });
//
// The body prepares what the export needs (the handle clone, argument buffers: frames of
// their own) and calls it. Status codes: 0 returns the result; 1 frees the error buffer
// and stops (unexpectedCallError); 2 reads the panic message, frees the buffer and stops
// (enginePanic); 3 stops with "Cancellation not supported yet"; any other code stops
// (unexpectedCallStatusCode). With 3 and the other codes nothing is freed. The result of
// a failed call is never looked at.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "halvern/ffi/halvern_ffi.h"

namespace halvern_bindings {

// The kept outcome of the interface check.
enum class InitializationResult : std::uint8_t { ok, contractVersionMismatch, apiChecksumMismatch };

// Runs the interface check the first time it is asked, once per process (threads that
// ask meanwhile wait), and returns its outcome. The 55 functions it calls take no status
// and are called directly, not through a frame.
[[nodiscard]] InitializationResult initializationResult();

// Stops the program, naming the function whose answer differed and ending "try
// cleaning and rebuilding your project", unless the check's outcome is ok.
void ensureEngineInterfaceReady();

// The raw results an export returns: nothing, an unsigned 64-bit value, an engine
// handle, or a buffer.
template <class R>
concept EngineRawResult = std::same_as<R, void> || std::same_as<R, std::uint64_t> ||
    std::same_as<R, void*> || std::same_as<R, EngineBuffer>;

namespace detail {
// Frees what the code says to free and stops the program. Never returns.
[[noreturn]] void failEngineCall(EngineCallStatus& status);
}  // namespace detail

// Runs body with a fresh, zeroed status on this thread's stack and returns its raw
// result when the status still says success.
template <class Body>
requires EngineRawResult<std::invoke_result_t<Body&, EngineCallStatus*>>
auto makeEngineCall(Body&& body) -> std::invoke_result_t<Body&, EngineCallStatus*> {
  using R = std::invoke_result_t<Body&, EngineCallStatus*>;
  ensureEngineInterfaceReady();
  EngineCallStatus status{};
  if constexpr (std::is_void_v<R>) {
    body(&status);
    if (status.code != 0) [[unlikely]] {
      detail::failEngineCall(status);
    }
  } else {
    R result = body(&status);
    if (status.code != 0) [[unlikely]] {
      detail::failEngineCall(status);
    }
    return result;
  }
}

}  // namespace halvern_bindings
