// The engine object's exports: the handle's constructor, clone and free, and one
// export per method of the interface description. A method with a <name>_shared twin
// lends its result, which is encoded without a copy.
#include <utility>

// Set before the includes, since a header sees a macro only if it is defined ahead of its use.
// Default visibility keeps a symbol exported even when the library is built with hidden
// visibility.
#define HALVERN_FFI_API __attribute__((visibility("default")))
#include "exports_template.h"
#include "halvern/ffi/halvern_ffi.h"
#include "halvern/ffi/interface_types.h"
#include "halvern/ffi/monitor_engine.h"

namespace {

using halvern_ffi::MonitorEngine;
namespace exports = halvern_ffi::exports;

}  // namespace

extern "C" {

// An exception that left this noexcept function would end the process, so both handlers turn it
// into a failed status and a null handle. make_handle sits inside the try for the same reason.
void* halvern_ffi_fn_constructor_monitorengine_new(EngineCallStatus* status) noexcept {
  try {
    auto engine = MonitorEngine::create();
    if (!engine) {
      exports::fail(status, engine.error());
      return nullptr;
    }
    return exports::make_handle(std::move(*engine));
  } catch (const std::exception& error) {
    exports::fail(status, error.what());
  } catch (...) {
    exports::fail(status, exports::kUnknownPanic);
  }
  return nullptr;
}

// Returns the same pointer with one more reference, so each clone needs its own free: one new and
// two clones take three frees. A null handle comes back as null, with no error set.
void* halvern_ffi_fn_clone_monitorengine(void* handle, EngineCallStatus*) noexcept {
  if (handle != nullptr) exports::retain<MonitorEngine>(handle);
  return handle;
}

// Gives back one reference, not necessarily the last. Unlike clone, it reports a null handle as an
// error.
void halvern_ffi_fn_free_monitorengine(void* handle, EngineCallStatus* status) noexcept {
  if (handle == nullptr) {
    exports::fail(status, "free_monitorengine: null handle");
    return;
  }
  exports::release<MonitorEngine>(handle);
}

// The comma trails because the status parameter always follows, so a method without parameters
// still gets a valid list.
#define HALVERN_FFI_EXPORT_PARAM(name, type) HALVERN_FFI_C_##type name,
// Here the comma leads: the list starts with a void that TypesAfterFirst drops, so no parameters
// leaves just void and two give void, A, B.
#define HALVERN_FFI_EXPORT_TYPE(name, type) , HALVERN_FFI_CXX_##type
#define HALVERN_FFI_EXPORT_NAME(name, type) #name,
#define HALVERN_FFI_EXPORT_FORWARD(name, type) , name
// Defines one C function per table row. The lambda calls name_shared when the engine has a twin
// that accepts these arguments, and name otherwise. Its decltype(auto) return type passes a lent
// reference on as a reference; plain auto would copy the result.
#define HALVERN_FFI_EXPORT_METHOD(name, result, count, params, doc)                                          \
  HALVERN_FFI_C_##result halvern_ffi_fn_method_monitorengine_##name(                                         \
      void* handle, HALVERN_FFI_EACH(HALVERN_FFI_EXPORT_PARAM, count, params) EngineCallStatus* status) noexcept { \
    return exports::MethodCall<MonitorEngine, HALVERN_FFI_CXX_##result,                                      \
                               exports::TypesAfterFirst<void HALVERN_FFI_EACH(HALVERN_FFI_EXPORT_TYPE, count,  \
                                                                              params)>>::                     \
        run(                                                                                                 \
            #name, handle, status,                                                                           \
            [](auto& engine, auto&&... args) -> decltype(auto) {                                             \
              if constexpr (requires { engine.name##_shared(args...); }) {                                   \
                return engine.name##_shared(std::forward<decltype(args)>(args)...);                          \
              } else {                                                                                       \
                return engine.name(std::forward<decltype(args)>(args)...);                                   \
              }                                                                                              \
            },                                                                                               \
            {HALVERN_FFI_EACH(HALVERN_FFI_EXPORT_NAME, count, params)}                                       \
                HALVERN_FFI_EACH(HALVERN_FFI_EXPORT_FORWARD, count, params));                                \
  }
// engine_interface expands this same table, so a new row adds both the export and its description.
HALVERN_FFI_METHODS(HALVERN_FFI_EXPORT_METHOD)

}  // extern "C"
