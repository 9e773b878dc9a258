/*
 * Owns one engine handle per proxy and moves such handles across the library boundary.
 * Construction obtains a handle and destruction frees it, while a call or a conversion to the C
 * side works on a clone, so the proxy's own handle stays valid. Handles travel in byte streams as
 * 64-bit numbers.
 */
#include "halvern/bindings/monitor_engine.h"

#include <cstdint>

#include "halvern/bindings/engine_call.h"
#include "halvern/bindings/engine_value_converter.h"

namespace halvern_bindings {

namespace {

// The library answers a null handle only with a failure status; a null one that claims
// success would leave a proxy that silently owns nothing.
void* demandHandle(void* handle) {
  if (handle == nullptr) {
    stopOnInterfaceFailure(EngineInterfaceError(EngineInterfaceError::Case::unexpectedNullPointer));
  }
  return handle;
}

}  // namespace

MonitorEngine::MonitorEngine()
    : MonitorEngine(unsafeFromRawPointer, demandHandle(makeEngineCall([](EngineCallStatus* status) {
                      return halvern_ffi_fn_constructor_monitorengine_new(status);
                    }))) {}

MonitorEngine::~MonitorEngine() {
  // A proxy without a handle has nothing to free.
  if (pointer_ == nullptr) return;
  makeEngineCall(
      [this](EngineCallStatus* status) { halvern_ffi_fn_free_monitorengine(pointer_, status); });
}

void* MonitorEngine::clonePointer() const {
  demandHandle(pointer_);
  return demandHandle(makeEngineCall([this](EngineCallStatus* status) {
    return halvern_ffi_fn_clone_monitorengine(pointer_, status);
  }));
}

std::unique_ptr<MonitorEngine> EngineValueConverter<MonitorEngine>::lift(void* handle) {
  // The new proxy takes over the handle and frees it in its destructor, so the caller must not
  // free it too.
  return std::make_unique<MonitorEngine>(MonitorEngine::unsafeFromRawPointer, handle);
}

void* EngineValueConverter<MonitorEngine>::lower(const MonitorEngine& engine) {
  return engine.clonePointer();
}

std::expected<std::unique_ptr<MonitorEngine>, EngineInterfaceError>
EngineValueConverter<MonitorEngine>::read(EngineByteReader& reader) {
  auto raw = EngineValueConverter<std::uint64_t>::read(reader);
  if (!raw) return std::unexpected(std::move(raw.error()));
  // Zero in a stream is returned as an error, unlike the null handles above, which end the
  // program.
  if (*raw == 0) {
    return std::unexpected(EngineInterfaceError(EngineInterfaceError::Case::unexpectedNullPointer));
  }
  return lift(reinterpret_cast<void*>(static_cast<std::uintptr_t>(*raw)));
}

void EngineValueConverter<MonitorEngine>::write(const MonitorEngine& engine,
                                                EngineByteWriter& writer) {
  // The number written stands for a fresh clone, not pointer_, so the reader gets a handle of its
  // own.
  const auto raw = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(lower(engine)));
  // Eight bytes never exceed a length field.
  demandSuccess(EngineValueConverter<std::uint64_t>::write(raw, writer));
}

}  // namespace halvern_bindings
