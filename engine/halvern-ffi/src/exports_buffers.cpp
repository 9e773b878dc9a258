// The exports that need no engine object: the contract version, the checksums and the
// buffer functions. With the engine object's exports these are the 115 C functions of
// libhalvern_ffi.so; no other name leaves the library.
#include <cstring>

#define HALVERN_FFI_API __attribute__((visibility("default")))
#include "exports_template.h"
#include "halvern/ffi/halvern_ffi.h"

namespace {

namespace exports = halvern_ffi::exports;

// Returned on every failure below, but also for a successful allocation of size 0, so a caller has
// to read the status to tell them apart. The fields are capacity, len and data, in that order.
constexpr EngineBuffer kEmpty{0, 0, nullptr};

}  // namespace

extern "C" {

uint32_t halvern_ffi_contract_version(void) noexcept { return HALVERN_FFI_CONTRACT_VERSION; }

uint16_t halvern_ffi_checksum_constructor_monitorengine_new(void) noexcept {
  return HALVERN_FFI_CHECKSUM_CONSTRUCTOR_MONITORENGINE_NEW;
}

#define HALVERN_FFI_CHECKSUM_EXPORT(kind, name, value) \
  uint16_t halvern_ffi_checksum_##kind##_monitorengine_##name(void) noexcept { return value; }
#define HALVERN_FFI_METHOD_CHECKSUM_ONLY(kind, name, value) HALVERN_FFI_CHECKSUM_EXPORT_##kind(name, value)
// Expands to nothing because the constructor's checksum function is written out above; a second
// definition would not compile.
#define HALVERN_FFI_CHECKSUM_EXPORT_constructor(name, value)
#define HALVERN_FFI_CHECKSUM_EXPORT_method(name, value) HALVERN_FFI_CHECKSUM_EXPORT(method, name, value)
HALVERN_FFI_CHECKSUMS(HALVERN_FFI_METHOD_CHECKSUM_ONLY)

EngineBuffer halvern_ffi_enginebuffer_from_bytes(EngineBytes bytes, EngineCallStatus* status) noexcept {
  if (bytes.len < 0) {
    exports::fail(status, "bytes length negative or overflowed");
    return kEmpty;
  }
  // Null data is accepted when the length is 0, which is how an empty input may arrive.
  if (bytes.data == nullptr && bytes.len != 0) {
    exports::fail_with(status, [&] { return fmt::format("bytes data is null but length is {}", bytes.len); });
    return kEmpty;
  }
  const auto size = static_cast<std::size_t>(bytes.len);
  // The bytes are copied, so the caller keeps its own memory. For size 0 an empty span is passed
  // and the data pointer is not used.
  auto copy = exports::copy_to_buffer(size == 0 ? std::span<const std::uint8_t>() : std::span(bytes.data, size));
  if (!copy) {
    exports::fail_with(status, [&] { return fmt::format("cannot allocate a buffer of {} bytes", size); });
    return kEmpty;
  }
  return *copy;
}

// An inconsistent buffer is reported and not deallocated. The message is dereferenced unchecked,
// which relies on buffer_inconsistency having a text whenever buffer_valid is false.
void halvern_ffi_enginebuffer_free(EngineBuffer buffer, EngineCallStatus* status) noexcept {
  if (!exports::buffer_valid(buffer)) {
    exports::fail_with(status, [&] { return *exports::buffer_inconsistency(buffer); });
    return;
  }
  exports::deallocate(buffer);
}

EngineBuffer halvern_ffi_enginebuffer_alloc(uint64_t size, EngineCallStatus* status) noexcept {
  if (size > exports::kLargestBuffer) {
    exports::fail_with(status, [&] {
      return fmt::format("buffer size {} exceeds the largest buffer ({})", size, exports::kLargestBuffer);
    });
    return kEmpty;
  }
  if (size == 0) return kEmpty;
  std::uint8_t* data = exports::allocate(size);
  if (data == nullptr) {
    exports::fail_with(status, [&] { return fmt::format("cannot allocate a buffer of {} bytes", size); });
    return kEmpty;
  }
  // len is set to the full size, so all these bytes count as content and must hold defined values.
  std::memset(data, 0, static_cast<std::size_t>(size));
  return EngineBuffer{size, size, data};
}

// On success the caller must go on with the returned buffer only, since the one passed in may have
// been deallocated. On failure the old one is untouched and still the caller's.
EngineBuffer halvern_ffi_enginebuffer_reserve(EngineBuffer buffer, uint64_t additional,
                                              EngineCallStatus* status) noexcept {
  if (!exports::buffer_valid(buffer)) {
    exports::fail_with(status, [&] { return *exports::buffer_inconsistency(buffer); });
    return kEmpty;
  }
  // With capacity 16 and len 10, a request for 6 returns the same buffer and a request for 7 goes
  // on to grow it. The subtraction depends on len not exceeding capacity.
  if (buffer.capacity - buffer.len >= additional) return buffer;
  // Checked before any arithmetic that could wrap, so no wrapped size reaches the
  // allocator; the buffer stays the caller's when refused.
  if (additional > exports::kLargestBuffer - buffer.len) {
    exports::fail_with(status, [&] {
      return fmt::format("buffer len {} and {} more bytes exceed the largest buffer ({})", buffer.len, additional,
                         exports::kLargestBuffer);
    });
    return kEmpty;
  }
  const std::uint64_t needed = buffer.len + additional;
  // Doubling keeps repeated small requests from reallocating each time. A full buffer of 16 asked
  // for 4 more needs 20 and gets 32; asked for 40 more it needs 56 and gets 56. Where doubling
  // would pass the limit, the exact need is used.
  const std::uint64_t doubled = buffer.capacity <= exports::kLargestBuffer / 2 ? buffer.capacity * 2 : needed;
  const std::uint64_t capacity = doubled > needed ? doubled : needed;
  std::uint8_t* data = exports::allocate(capacity);
  if (data == nullptr) {
    exports::fail_with(status, [&] { return fmt::format("cannot allocate a buffer of {} bytes", capacity); });
    return kEmpty;
  }
  // The copy must come before the old memory is released. An empty buffer may have null data,
  // which memcpy does not allow even for zero bytes.
  if (buffer.len != 0) std::memcpy(data, buffer.data, static_cast<std::size_t>(buffer.len));
  exports::deallocate(buffer);
  return EngineBuffer{capacity, buffer.len, data};
}

}  // extern "C"
