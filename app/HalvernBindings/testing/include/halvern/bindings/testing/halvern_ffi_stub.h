/* halvern/bindings/testing/halvern_ffi_stub.h
 *
 * libhalvern_ffi_stub.so: the engine library's C interface without an engine, for the
 * bindings' tests. It exports the same functions as libhalvern_ffi.so, expanded from the
 * same description (so halvern_ffi.h's prototypes check them), and these controls:
 *
 *   halvern_ffi_stub_reset();
 *   halvern_ffi_stub_set_next_status("clear_history", 2, (const uint8_t*)"boom", 4);
 *   ... call through the bindings ...
 *   assert(halvern_ffi_stub_live_buffers() == 0);
 *
 * Every buffer the stub hands out comes from one tracking allocator: a freed block is
 * kept (not reused) until the next reset, so a second free of it is told from an unknown
 * one. The engine object counts its references; the release of the last one is its
 * teardown, which records the releasing thread.
 *
 * When HALVERN_FFI_STUB_LOG names a file, every exported call appends one line to it
 * with a single write, so the log of a process that died is complete up to its last
 * call: the exported name, then details ("halvern_ffi_enginebuffer_free
 * error_buf:clear_history", "halvern_ffi_fn_method_monitorengine_clear_history code=2").
 */
#ifndef HALVERN_BINDINGS_TESTING_HALVERN_FFI_STUB_H
#define HALVERN_BINDINGS_TESTING_HALVERN_FFI_STUB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef HALVERN_FFI_STUB_API
#define HALVERN_FFI_STUB_API
#endif

/* Back to a library built from the description: contract version 29, the described
 * checksums, no scripted answers, counters and log lines at zero, every tracked buffer
 * released. Live engine objects and their references are kept. */
HALVERN_FFI_STUB_API void halvern_ffi_stub_reset(void);

/* What halvern_ffi_contract_version answers, and how long it takes first (so that
 * threads starting together overlap the interface check). */
HALVERN_FFI_STUB_API void halvern_ffi_stub_set_contract_version(uint32_t version);
HALVERN_FFI_STUB_API void halvern_ffi_stub_set_version_delay_ms(uint32_t milliseconds);

/* What one checksum function answers: "new" for the constructor, else a method name. */
HALVERN_FFI_STUB_API void halvern_ffi_stub_set_checksum(const char* name, uint16_t value);

/* The status of the next call of one export ("new" or a method name): the code, and
 * error bytes copied into a tracked error buffer (none: the empty buffer). A failing
 * call still returns the scripted result, which a caller must never look at. */
HALVERN_FFI_STUB_API void halvern_ffi_stub_set_next_status(const char* name, int8_t code,
                                                           const uint8_t* error_bytes,
                                                           int32_t error_len);

/* The result of every later call of a method: a buffer result gets a tracked copy of
 * the bytes; a u64 result is their first 8 bytes, big-endian. None: the zero value. */
HALVERN_FFI_STUB_API void halvern_ffi_stub_set_result(const char* method, const uint8_t* bytes,
                                                      int32_t len);

/* The arguments the last call of a method received, one at a time after the handle:
 * a buffer's bytes, a scalar in its width big-endian, a boolean as its byte. Copies at
 * most capacity bytes to out and returns the argument's length, or -1 when there is no
 * such argument or call. */
HALVERN_FFI_STUB_API int32_t halvern_ffi_stub_argument(const char* method, int32_t index,
                                                       uint8_t* out, int32_t capacity);

/* Calls of one exported function by its full name since the last reset. */
HALVERN_FFI_STUB_API int64_t halvern_ffi_stub_calls(const char* function);

/* References held on live engine objects, over all of them. */
HALVERN_FFI_STUB_API int64_t halvern_ffi_stub_live_references(void);
/* Engine objects torn down since the last reset, and the thread id (gettid) of the
 * latest teardown, 0 before any. */
HALVERN_FFI_STUB_API int64_t halvern_ffi_stub_teardowns(void);
HALVERN_FFI_STUB_API int64_t halvern_ffi_stub_teardown_thread(void);
/* Handles given to clone, free or a method that name no live object. */
HALVERN_FFI_STUB_API int64_t halvern_ffi_stub_bad_handles(void);

/* Tracked buffers not freed yet; frees of a block already freed; frees of data the
 * stub never handed out; buffers refused as inconsistent. */
HALVERN_FFI_STUB_API int64_t halvern_ffi_stub_live_buffers(void);
HALVERN_FFI_STUB_API int64_t halvern_ffi_stub_double_frees(void);
HALVERN_FFI_STUB_API int64_t halvern_ffi_stub_unknown_frees(void);
HALVERN_FFI_STUB_API int64_t halvern_ffi_stub_invalid_buffers(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* HALVERN_BINDINGS_TESTING_HALVERN_FFI_STUB_H */
