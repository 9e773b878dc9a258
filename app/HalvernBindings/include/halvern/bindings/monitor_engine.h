// halvern/bindings/monitor_engine.h
//
// The application's proxy of the library's engine object: its handle, how it is made,
// cloned for every call and given back. The proxy owns exactly one reference to the
// engine object while it holds a handle; every method hands the export a clone, which
// the export takes over; destroying the proxy gives its reference back, and the last
// reference stops the engine on the thread that releases it.
//
//   MonitorEngine engine;  // creates and starts the engine
//   std::uint64_t sequence = makeEngineCall([&](EngineCallStatus* status) {
//     return halvern_ffi_fn_method_monitorengine_latest_sequence(engine.clonePointer(), status);
//   });
//
// A test double derives from MonitorEngine, is made with NoPointer and holds no handle;
// releasing it calls nothing in the library.
#pragma once

#include <expected>
#include <memory>

#include "halvern/bindings/engine_interface_error.h"

namespace halvern_bindings {

class MonitorEngine {
 public:
  struct UnsafeFromRawPointer {
    explicit UnsafeFromRawPointer() = default;
  };
  static constexpr UnsafeFromRawPointer unsafeFromRawPointer{};

  // Creates the engine object through the constructor's frame and adopts its handle.
  // A failed construction, or a null handle, stops the program.
  MonitorEngine();

  // Adopts handle and the one reference it carries; no clone is made.
  MonitorEngine(UnsafeFromRawPointer, void* handle) noexcept : pointer_(handle) {}

  MonitorEngine(const MonitorEngine&) = delete;
  MonitorEngine& operator=(const MonitorEngine&) = delete;

  // Gives the proxy's reference back through a frame, if it holds a handle.
  virtual ~MonitorEngine();

  // The handle with one more reference, for one export to take over. An empty proxy
  // has none to clone: unexpectedNullPointer stops the program.
  [[nodiscard]] virtual void* clonePointer() const;

 protected:
  struct NoPointer {
    explicit NoPointer() = default;
  };

  // An empty proxy, for a subclass that overrides what it needs.
  explicit MonitorEngine(NoPointer) noexcept : pointer_(nullptr) {}

 private:
  void* const pointer_;
};

class EngineByteReader;
class EngineByteWriter;
template <class T>
struct EngineValueConverter;

// The engine object as a value: a handle crosses by value, or as an unsigned 64-bit
// big-endian number inside other bytes. No engine method passes one; it exists for
// completeness of the interface's types.
template <>
struct EngineValueConverter<MonitorEngine> {
  // A proxy adopting handle (no clone).
  [[nodiscard]] static std::unique_ptr<MonitorEngine> lift(void* handle);
  // The proxy's clone.
  [[nodiscard]] static void* lower(const MonitorEngine& engine);
  // Reads a handle; 0 is unexpectedNullPointer.
  [[nodiscard]] static std::expected<std::unique_ptr<MonitorEngine>, EngineInterfaceError> read(
      EngineByteReader& reader);
  // Writes the proxy's clone.
  static void write(const MonitorEngine& engine, EngineByteWriter& writer);
};

}  // namespace halvern_bindings
