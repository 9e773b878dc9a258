// The one shape of every export: the handle's reference and the argument buffers are
// adopted first, so each is given back on every path; the arguments are converted in
// declared order; the method runs and its result is lowered; and nothing thrown ever
// leaves, it becomes code 2 and a message. Generic over the object so tests can run it
// over objects of their own.
//
//   return call_method<Engine, std::string, Types<std::optional<std::string>>>(
//       "start_local_mcp_server", handle, status,
//       [](Engine& e, auto&&... a) -> decltype(auto) { return e.start_local_mcp_server(std::move(a)...); },
//       {"socket_path"}, socket_path);
#pragma once

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "halvern/ffi/codec.h"
#include "halvern/ffi/halvern_ffi.h"
#include "halvern/ffi/records.h"

namespace halvern_ffi::exports {

inline constexpr std::string_view kUnknownPanic = "Unknown panic!";
inline constexpr std::uint64_t kLargestBuffer = 0x7FFF'FFFF'FFFF'FFFFull;

// The object behind a handle with its reference count. The object is held by the
// only owning pointer there is, so the last release destroys it on that thread.
template <class Object>
struct Inner {
  std::atomic<std::uint64_t> strong;
  std::shared_ptr<Object> obj;
};

template <class Object>
[[nodiscard]] void* make_handle(std::shared_ptr<Object> object) {
  return new Inner<Object>{{1}, std::move(object)};
}

template <class Object>
void retain(void* handle) noexcept {
  static_cast<Inner<Object>*>(handle)->strong.fetch_add(1, std::memory_order_relaxed);
}

// Earlier writes of this thread are published by the decrement; the thread that takes
// the count to zero sees every other thread's before it destroys the object.
template <class Object>
void release(void* handle) noexcept {
  auto* inner = static_cast<Inner<Object>*>(handle);
  if (inner->strong.fetch_sub(1, std::memory_order_release) == 1) {
    std::atomic_thread_fence(std::memory_order_acquire);
    delete inner;
  }
}

// One adopted reference, given back when the call ends.
template <class Object>
class HandleRef {
 public:
  explicit HandleRef(void* handle) noexcept : handle_(handle) {}
  HandleRef(const HandleRef&) = delete;
  HandleRef& operator=(const HandleRef&) = delete;
  ~HandleRef() {
    if (handle_) release<Object>(handle_);
  }
  [[nodiscard]] explicit operator bool() const { return handle_ != nullptr; }
  [[nodiscard]] Object& object() const { return *static_cast<Inner<Object>*>(handle_)->obj; }

 private:
  void* handle_;
};

// Why a buffer breaks the validity rule, or nothing when it is valid.
[[nodiscard]] inline std::optional<std::string> buffer_inconsistency(const EngineBuffer& buffer) {
  if (buffer.data == nullptr && buffer.capacity != 0) {
    return fmt::format("buffer data is null but capacity is {}", buffer.capacity);
  }
  if (buffer.data == nullptr && buffer.len != 0) {
    return fmt::format("buffer data is null but len is {}", buffer.len);
  }
  if (buffer.len > buffer.capacity) {
    return fmt::format("buffer len {} exceeds its capacity {}", buffer.len, buffer.capacity);
  }
  return std::nullopt;
}

[[nodiscard]] inline bool buffer_valid(const EngineBuffer& buffer) noexcept {
  return buffer.len <= buffer.capacity && (buffer.data != nullptr || (buffer.capacity == 0 && buffer.len == 0));
}

// Buffers come from and go back to the library's allocator; capacity 0 owns nothing.
[[nodiscard]] inline std::uint8_t* allocate(std::uint64_t size) noexcept {
  return static_cast<std::uint8_t*>(::operator new(static_cast<std::size_t>(size), std::nothrow));
}

inline void deallocate(const EngineBuffer& buffer) noexcept {
  if (buffer.capacity != 0) ::operator delete(buffer.data);
}

// A copy of bytes in a new buffer, or nothing when the allocator refuses.
[[nodiscard]] inline std::optional<EngineBuffer> copy_to_buffer(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.empty()) return EngineBuffer{0, 0, nullptr};
  std::uint8_t* data = allocate(bytes.size());
  if (data == nullptr) return std::nullopt;
  std::memcpy(data, bytes.data(), bytes.size());
  return EngineBuffer{bytes.size(), bytes.size(), data};
}

// Code 2 with message; when even the message cannot be allocated, code 2 with the
// empty buffer.
inline void fail(EngineCallStatus* status, std::string_view message) noexcept {
  if (status == nullptr) return;
  status->code = 2;
  status->error_buf =
      copy_to_buffer(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()))
          .value_or(EngineBuffer{0, 0, nullptr});
}

// The same with a message that itself may fail to build.
template <class Build>
void fail_with(EngineCallStatus* status, Build&& build) noexcept {
  if (status == nullptr) return;
  status->code = 2;
  status->error_buf = EngineBuffer{0, 0, nullptr};
  try {
    const std::string message = build();
    fail(status, message);
  } catch (...) {
    // code 2 stands; the message is lost.
  }
}

// An argument buffer owned by the call: released when it is no longer needed, on every
// path. An inconsistent buffer is never released.
class OwnedBuffer {
 public:
  explicit OwnedBuffer(EngineBuffer buffer) noexcept : buffer_(buffer) {}
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  ~OwnedBuffer() { reset(); }
  void reset() noexcept {
    if (buffer_valid(buffer_)) deallocate(buffer_);
    buffer_ = EngineBuffer{0, 0, nullptr};
  }
  [[nodiscard]] const EngineBuffer& get() const { return buffer_; }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const {
    return buffer_.len == 0 ? std::span<const std::uint8_t>() : std::span(buffer_.data, buffer_.len);
  }

 private:
  EngineBuffer buffer_;
};

// A scalar argument, held the same way so every argument is adopted alike.
template <class C>
struct OwnedScalar {
  explicit OwnedScalar(C v) noexcept : value(v) {}
  C value;
};

template <class C>
using Owned = std::conditional_t<std::is_same_v<C, EngineBuffer>, OwnedBuffer, OwnedScalar<C>>;

// The C form of an interface type: scalars as themselves, booleans as int8_t, no result
// as void and everything else as a buffer.
template <class T>
struct CFormOf {
  using type = EngineBuffer;
};
template <>
struct CFormOf<void> {
  using type = void;
};
template <>
struct CFormOf<bool> {
  using type = std::int8_t;
};
template <>
struct CFormOf<std::uint8_t> {
  using type = std::uint8_t;
};
template <>
struct CFormOf<std::uint32_t> {
  using type = std::uint32_t;
};
template <>
struct CFormOf<std::uint64_t> {
  using type = std::uint64_t;
};
template <>
struct CFormOf<float> {
  using type = float;
};
template <class T>
using CForm = typename CFormOf<T>::type;

// Why an argument failed: a fixed text, or one the reader built.
struct ConversionFailure {
  std::string_view fixed;
  std::string built;
  [[nodiscard]] std::string_view text() const { return built.empty() ? fixed : std::string_view(built); }
};

template <class T, class Held>
[[nodiscard]] bool convert(Held& held, T& out, ConversionFailure& failure) {
  if constexpr (std::is_same_v<T, bool>) {
    if (held.value != 0 && held.value != 1) {
      failure.fixed = detail::kBadBoolean;
      return false;
    }
    out = held.value == 1;
    return true;
  } else if constexpr (std::is_same_v<CForm<T>, EngineBuffer>) {
    if (auto broken = buffer_inconsistency(held.get())) {
      failure.built = std::move(*broken);
      return false;
    }
    if constexpr (std::is_same_v<T, std::string>) {
      // A whole text is its bytes as they are; the caller sends valid UTF-8.
      const auto bytes = held.bytes();
      out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
      auto lifted = lift<T>(held.bytes(), BoolPolicy::Strict);
      if (!lifted) {
        failure.built = std::move(lifted.error());
        return false;
      }
      out = std::move(*lifted);
    }
    held.reset();
    return true;
  } else {
    out = held.value;
    return true;
  }
}

// A result in its C form: a text as its raw bytes, any other buffer value encoded.
template <class T>
[[nodiscard]] CForm<T> lower_result(const T& value) {
  if constexpr (!std::is_same_v<CForm<T>, EngineBuffer>) {
    return value;
  } else if constexpr (std::is_same_v<T, std::string>) {
    auto buffer = copy_to_buffer(std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
    if (!buffer) throw std::bad_alloc();
    return *buffer;
  } else {
    // Sized first, then written once straight into the buffer that crosses.
    const auto size = encoded_size(value);
    if (!size) throw std::length_error(size.error());
    std::uint8_t* data = allocate(*size);
    if (data == nullptr) throw std::bad_alloc();
    std::uint8_t* cursor = data;
    detail::write_value(cursor, value);
    return EngineBuffer{*size, *size, data};
  }
}

// A result an object lends out instead of copying, encoded in place as T: a
// shared_ptr<const T>, or for an optional T one that is null when there is none.
template <class Returned, class Result>
inline constexpr bool kLentResult = false;
template <class T>
inline constexpr bool kLentResult<std::shared_ptr<const T>, T> = true;
template <class T>
inline constexpr bool kLentResult<std::shared_ptr<const T>, std::optional<T>> = true;

template <class Result, class T>
[[nodiscard]] EngineBuffer lower_lent(const std::shared_ptr<const T>& value) {
  constexpr bool optional = std::is_same_v<Result, std::optional<T>>;
  if (!value) {
    if constexpr (optional) return lower_result(Result{});
    throw std::logic_error("a lent result is missing");
  }
  const auto size = encoded_size(*value);
  if (!size) throw std::length_error(size.error());
  const std::uint64_t total = *size + (optional ? 1 : 0);
  std::uint8_t* data = allocate(total);
  if (data == nullptr) throw std::bad_alloc();
  std::uint8_t* cursor = data;
  if constexpr (optional) *cursor++ = 1;
  detail::write_value(cursor, *value);
  return EngineBuffer{total, total, data};
}

template <class T>
[[nodiscard]] constexpr CForm<T> zero_value() {
  if constexpr (std::is_same_v<CForm<T>, EngineBuffer>) {
    return EngineBuffer{0, 0, nullptr};
  } else if constexpr (!std::is_void_v<T>) {
    return CForm<T>{};
  }
}

template <class... T>
struct Types {};

// Types<B, C> of <A, B, C>: the expanded parameter lists open with a placeholder.
template <class First, class... Rest>
struct TypesAfterFirstOf {
  using type = Types<Rest...>;
};
template <class... T>
using TypesAfterFirst = typename TypesAfterFirstOf<T...>::type;

template <class Object, class Result, class ParamTypes>
struct MethodCall;

template <class Object, class Result, class... Params>
struct MethodCall<Object, Result, Types<Params...>> {
  template <class Invoke, class... CArgs>
  static CForm<Result> run(std::string_view method, void* handle, EngineCallStatus* status, Invoke&& invoke,
                           const std::array<std::string_view, sizeof...(Params)>& names, CArgs... cargs) noexcept {
    static_assert(sizeof...(Params) == sizeof...(CArgs));
    static_assert((std::is_same_v<CForm<Params>, CArgs> && ...), "C parameter kinds follow the description");
    using Returned = std::remove_cvref_t<std::invoke_result_t<Invoke, Object&, Params&&...>>;
    static_assert(std::is_same_v<Returned, Result> || kLentResult<Returned, Result>,
                  "the method's result type differs from the interface description");
    HandleRef<Object> ref(handle);
    std::tuple<Owned<CArgs>...> held(cargs...);
    try {
      if (!ref) {
        fail_with(status, [&] { return fmt::format("{}: null handle", method); });
        return zero_value<Result>();
      }
      std::tuple<Params...> values;
      const bool converted = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (convert_one<I>(held, values, names, status) && ...);
      }(std::index_sequence_for<Params...>{});
      if (!converted) return zero_value<Result>();
      if constexpr (std::is_void_v<Result>) {
        std::apply([&](auto&... v) { invoke(ref.object(), std::move(v)...); }, values);
        return;
      } else {
        auto result = std::apply([&](auto&... v) -> Returned { return invoke(ref.object(), std::move(v)...); }, values);
        if constexpr (kLentResult<Returned, Result>) {
          return lower_lent<Result>(result);
        } else {
          return lower_result(result);
        }
      }
    } catch (const std::exception& error) {
      fail(status, error.what());
    } catch (...) {
      fail(status, kUnknownPanic);
    }
    return zero_value<Result>();
  }

 private:
  template <std::size_t I, class Held, class Values>
  static bool convert_one(Held& held, Values& values, const std::array<std::string_view, sizeof...(Params)>& names,
                          EngineCallStatus* status) {
    ConversionFailure failure;
    if (convert(std::get<I>(held), std::get<I>(values), failure)) return true;
    fail_with(status, [&] { return fmt::format("Failed to convert arg '{}': {}", names[I], failure.text()); });
    return false;
  }
};

}  // namespace halvern_ffi::exports
