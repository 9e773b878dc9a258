/* halvern/ffi/halvern_ffi.h
 *
 * The C interface of libhalvern_ffi.so: one engine object behind a reference-counted
 * handle, its constructor and 53 methods, the interface checks, and the buffer
 * functions every non-scalar value travels through.
 *
 *   if (halvern_ffi_contract_version() != HALVERN_FFI_CONTRACT_VERSION) abort();
 *   EngineCallStatus status = {0};
 *   void* engine = halvern_ffi_fn_constructor_monitorengine_new(&status);
 *   uint64_t seq = halvern_ffi_fn_method_monitorengine_latest_sequence(
 *       halvern_ffi_fn_clone_monitorengine(engine, &status), &status);
 *   halvern_ffi_fn_free_monitorengine(engine, &status);
 *
 * Every call consumes the handle reference and the argument buffers it is given,
 * whether it succeeds or not. The status is written only on failure, always with
 * code 2 and the message as raw UTF-8 in error_buf (possibly empty); the result is then
 * the zero value. Result and error buffers belong to the caller, who releases them
 * with halvern_ffi_enginebuffer_free. Booleans are int8_t 0 or 1.
 */
#ifndef HALVERN_FFI_HALVERN_FFI_H
#define HALVERN_FFI_HALVERN_FFI_H

#include <stdint.h>

#include "halvern/ffi/halvern_ffi_checksums.h"
#include "halvern/ffi/interface_description.h"

#ifdef __cplusplus
#define HALVERN_FFI_NOEXCEPT noexcept
extern "C" {
#else
#define HALVERN_FFI_NOEXCEPT
#endif

#ifndef HALVERN_FFI_API
#define HALVERN_FFI_API
#endif

/* Bytes owned by the library's allocator. The empty buffer is {0, 0, NULL}; data is
 * never read when len is 0, and capacity 0 means no allocation. Valid when data is
 * NULL with capacity and len 0, or data is set and len <= capacity. */
typedef struct EngineBuffer {
  uint64_t capacity;
  uint64_t len;
  uint8_t* data;
} EngineBuffer;

/* Bytes owned by the caller, copied by halvern_ffi_enginebuffer_from_bytes. */
typedef struct EngineBytes {
  int32_t len;
  const uint8_t* data;
} EngineBytes;

/* Zeroed by the caller before each call; code 2 and a message on failure. */
typedef struct EngineCallStatus {
  int8_t code;
  EngineBuffer error_buf;
} EngineCallStatus;

/* The C form of each interface type of the description. */
#define HALVERN_FFI_C_void void
#define HALVERN_FFI_C_u8 uint8_t
#define HALVERN_FFI_C_u32 uint32_t
#define HALVERN_FFI_C_u64 uint64_t
#define HALVERN_FFI_C_f32 float
#define HALVERN_FFI_C_boolean int8_t
#define HALVERN_FFI_C_string EngineBuffer
#define HALVERN_FFI_C_optional_string EngineBuffer
#define HALVERN_FFI_C_optional_u64 EngineBuffer
#define HALVERN_FFI_C_sequence_of_string EngineBuffer
#define HALVERN_FFI_C_RuntimeCollectionSettingsInput EngineBuffer
#define HALVERN_FFI_C_DiagnosticsQuery EngineBuffer
#define HALVERN_FFI_C_DiagnosticsEvent EngineBuffer
#define HALVERN_FFI_C_FrontmostAppState EngineBuffer
#define HALVERN_FFI_C_UiLagMetrics EngineBuffer
#define HALVERN_FFI_C_CapabilityKind EngineBuffer
#define HALVERN_FFI_C_CapabilityState EngineBuffer
#define HALVERN_FFI_C_DiagnosticsOverview EngineBuffer
#define HALVERN_FFI_C_JsonQueryResult EngineBuffer
#define HALVERN_FFI_C_optional_HistoryRangeSummary EngineBuffer
#define HALVERN_FFI_C_HistoryRangeSummaryResult EngineBuffer
#define HALVERN_FFI_C_sequence_of_DiagnosticsEvent EngineBuffer
#define HALVERN_FFI_C_RuntimeLagMetrics EngineBuffer
#define HALVERN_FFI_C_SystemSnapshot EngineBuffer
#define HALVERN_FFI_C_optional_SystemSnapshot EngineBuffer
#define HALVERN_FFI_C_sequence_of_SystemSnapshot EngineBuffer
#define HALVERN_FFI_C_HistoryPageLoadResult EngineBuffer
#define HALVERN_FFI_C_optional_HistoryMaintenanceReport EngineBuffer

#define HALVERN_FFI_C_PARAM(name, type) HALVERN_FFI_C_##type name,

/* Always 29: the calling protocol of this header. Needs no object. */
HALVERN_FFI_API uint32_t halvern_ffi_contract_version(void) HALVERN_FFI_NOEXCEPT;

/* The checksum of each signature, as the library was built; equal to the
 * HALVERN_FFI_CHECKSUM_* constants exactly when caller and library agree. */
HALVERN_FFI_API uint16_t halvern_ffi_checksum_constructor_monitorengine_new(void) HALVERN_FFI_NOEXCEPT;
#define HALVERN_FFI_C_CHECKSUM_PROTOTYPE(name, result, count, params, doc) \
  HALVERN_FFI_API uint16_t halvern_ffi_checksum_method_monitorengine_##name(void) HALVERN_FFI_NOEXCEPT;
HALVERN_FFI_METHODS(HALVERN_FFI_C_CHECKSUM_PROTOTYPE)

/* A handle with one reference; NULL with code 2 when the engine cannot start. */
HALVERN_FFI_API void* halvern_ffi_fn_constructor_monitorengine_new(EngineCallStatus* status) HALVERN_FFI_NOEXCEPT;
/* One more reference on the same object; never writes the status. */
HALVERN_FFI_API void* halvern_ffi_fn_clone_monitorengine(void* handle, EngineCallStatus* status) HALVERN_FFI_NOEXCEPT;
/* Gives back one reference; the last one stops the MCP server, then the engine. */
HALVERN_FFI_API void halvern_ffi_fn_free_monitorengine(void* handle, EngineCallStatus* status) HALVERN_FFI_NOEXCEPT;

#define HALVERN_FFI_C_METHOD_PROTOTYPE(name, result, count, params, doc)                         \
  HALVERN_FFI_API HALVERN_FFI_C_##result halvern_ffi_fn_method_monitorengine_##name(             \
      void* handle, HALVERN_FFI_EACH(HALVERN_FFI_C_PARAM, count, params) EngineCallStatus* status) \
      HALVERN_FFI_NOEXCEPT;
HALVERN_FFI_METHODS(HALVERN_FFI_C_METHOD_PROTOTYPE)

/* A copy of the caller's bytes; the empty buffer for len 0. */
HALVERN_FFI_API EngineBuffer halvern_ffi_enginebuffer_from_bytes(EngineBytes bytes, EngineCallStatus* status) HALVERN_FFI_NOEXCEPT;
/* Releases a valid buffer; an inconsistent one is refused and left alone. */
HALVERN_FFI_API void halvern_ffi_enginebuffer_free(EngineBuffer buffer, EngineCallStatus* status) HALVERN_FFI_NOEXCEPT;
/* size zero bytes, capacity and len equal to size; refused from 2^63 on. */
HALVERN_FFI_API EngineBuffer halvern_ffi_enginebuffer_alloc(uint64_t size, EngineCallStatus* status) HALVERN_FFI_NOEXCEPT;
/* The same content with room for additional more bytes; consumes the buffer passed in. */
HALVERN_FFI_API EngineBuffer halvern_ffi_enginebuffer_reserve(EngineBuffer buffer, uint64_t additional,
                                                              EngineCallStatus* status) HALVERN_FFI_NOEXCEPT;

#ifdef __cplusplus
} /* extern "C" */

#include <cstddef>

static_assert(sizeof(EngineBuffer) == 24 && offsetof(EngineBuffer, capacity) == 0 &&
              offsetof(EngineBuffer, len) == 8 && offsetof(EngineBuffer, data) == 16);
static_assert(sizeof(EngineBytes) == 16 && offsetof(EngineBytes, len) == 0 &&
              offsetof(EngineBytes, data) == 8);
static_assert(sizeof(EngineCallStatus) == 32 && offsetof(EngineCallStatus, code) == 0 &&
              offsetof(EngineCallStatus, error_buf) == 8);
static_assert(sizeof(void*) == 8);
#endif

#endif /* HALVERN_FFI_HALVERN_FFI_H */
