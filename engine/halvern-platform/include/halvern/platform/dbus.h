// halvern/platform/dbus.h
//
// A small D-Bus client over sd-bus for reading properties of system services
// (BlueZ, UPower, power-profiles-daemon). Every call carries its own timeout, and
// so does connecting, so a missing bus, a missing service or a service that does not
// answer gives an error value in bounded time, never a hang.
//
//   auto bus = halvern_platform::dbus::Connection::system(std::chrono::milliseconds(500));
//   if (!bus) return;                                  // no system bus: unavailable
//   auto on_battery = bus->get_property({"org.freedesktop.UPower", "/org/freedesktop/UPower",
//                                        "org.freedesktop.UPower"},
//                                       "OnBattery", std::chrono::milliseconds(500));
//   if (on_battery && on_battery->boolean()) ...
//
// A Connection is used from one thread at a time (sd-bus objects are not
// thread-safe); it may be moved to another thread between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sd_bus;
struct sd_bus_message;

namespace halvern_platform::dbus {

// One D-Bus value of a basic type or an array of strings, with its D-Bus type code.
// Values of other types read as unsupported (type 0) and are skipped by readers.
class Value {
 public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double,
                               std::string, std::vector<std::string>>;

  Value() = default;

  [[nodiscard]] static Value byte(std::uint8_t v) { return Value('y', std::uint64_t{v}); }
  [[nodiscard]] static Value boolean(bool v) { return Value('b', v); }
  [[nodiscard]] static Value int16(std::int16_t v) { return Value('n', std::int64_t{v}); }
  [[nodiscard]] static Value uint16(std::uint16_t v) { return Value('q', std::uint64_t{v}); }
  [[nodiscard]] static Value int32(std::int32_t v) { return Value('i', std::int64_t{v}); }
  [[nodiscard]] static Value uint32(std::uint32_t v) { return Value('u', std::uint64_t{v}); }
  [[nodiscard]] static Value int64(std::int64_t v) { return Value('x', v); }
  [[nodiscard]] static Value uint64(std::uint64_t v) { return Value('t', v); }
  [[nodiscard]] static Value dbl(double v) { return Value('d', v); }
  [[nodiscard]] static Value string(std::string v) { return Value('s', std::move(v)); }
  [[nodiscard]] static Value object_path(std::string v) { return Value('o', std::move(v)); }
  [[nodiscard]] static Value strings(std::vector<std::string> v) {
    return Value('a', std::move(v));
  }

  // 'y', 'b', 'n', 'q', 'i', 'u', 'x', 't', 'd', 's', 'o', 'g'; 'a' for an array of
  // strings or object paths; 0 when unsupported.
  [[nodiscard]] char type() const { return type_; }
  [[nodiscard]] const Storage& storage() const { return storage_; }

  [[nodiscard]] std::optional<bool> as_bool() const;
  // Any integer type whose value fits.
  [[nodiscard]] std::optional<std::int64_t> as_int() const;
  // A double, or any integer type.
  [[nodiscard]] std::optional<double> as_double() const;
  // A string, object path or signature.
  [[nodiscard]] std::optional<std::string> as_string() const;
  [[nodiscard]] std::optional<std::vector<std::string>> as_strings() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Value(char type, Storage storage) : type_(type), storage_(std::move(storage)) {}
  char type_ = 0;
  Storage storage_;
};

using Properties = std::map<std::string, Value, std::less<>>;           // name → value
using Interfaces = std::map<std::string, Properties, std::less<>>;      // interface → properties
using ManagedObjects = std::map<std::string, Interfaces, std::less<>>;  // object path → ...

// Which object of which service a call addresses.
struct Target {
  std::string service;    // "org.bluez"
  std::string path;       // "/org/bluez/hci0"
  std::string interface;  // "org.bluez.Adapter1"
};

enum class ErrorKind {
  // No bus, the service is not running, the object, interface or member does not
  // exist, access was refused, or no answer came in time: the source is absent.
  Unavailable,
  // Anything else: a malformed reply, an error the service raised.
  Failed,
};

struct Error {
  ErrorKind kind = ErrorKind::Unavailable;
  std::string name;        // D-Bus error name, or "" for local failures
  std::string message;     // "org.freedesktop.DBus.Error.ServiceUnknown: The name ... "
  bool timed_out = false;  // no answer within the call's (or the connect's) timeout

  [[nodiscard]] bool unavailable() const { return kind == ErrorKind::Unavailable; }
};

// "unix:path=" with the D-Bus address escaping of the path.
[[nodiscard]] std::string unix_path_address(std::string_view path);

class Connection {
 public:
  // The system bus: $DBUS_SYSTEM_BUS_ADDRESS, else unix:path=/run/dbus/system_bus_socket.
  [[nodiscard]] static std::expected<Connection, Error> system(std::chrono::milliseconds timeout);
  // The session bus: $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus.
  [[nodiscard]] static std::expected<Connection, Error> session(std::chrono::milliseconds timeout);
  // A bus at a D-Bus address ("unix:path=/tmp/x"), as a bus client (Hello done).
  [[nodiscard]] static std::expected<Connection, Error> at_address(
      const std::string& address, std::chrono::milliseconds timeout);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // org.freedesktop.DBus.Properties.Get.
  [[nodiscard]] std::expected<Value, Error> get_property(const Target& target,
                                                         std::string_view property,
                                                         std::chrono::milliseconds timeout);
  // org.freedesktop.DBus.Properties.GetAll; properties of unsupported types are left out.
  [[nodiscard]] std::expected<Properties, Error> get_all_properties(
      const Target& target, std::chrono::milliseconds timeout);
  // org.freedesktop.DBus.ObjectManager.GetManagedObjects at path of service.
  [[nodiscard]] std::expected<ManagedObjects, Error> get_managed_objects(
      std::string_view service, std::string_view path, std::chrono::milliseconds timeout);
  // A method without arguments; the reply's top-level values in order (unsupported
  // ones as Value()).
  [[nodiscard]] std::expected<std::vector<Value>, Error> call(const Target& target,
                                                              std::string_view method,
                                                              std::chrono::milliseconds timeout);

  // The underlying sd-bus object, for code that needs more than the calls above.
  [[nodiscard]] sd_bus* raw() const { return bus_; }
  // Gives the sd-bus object (and the duty to close it) to the caller.
  [[nodiscard]] sd_bus* release() {
    sd_bus* bus = bus_;
    bus_ = nullptr;
    return bus;
  }

 private:
  explicit Connection(sd_bus* bus) : bus_(bus) {}
  sd_bus* bus_ = nullptr;
};

// Reads the value at the message's read position (a basic type, a variant holding
// one, or an array of strings) and moves past it; other types are skipped and give
// Value(). Negative errno when the message cannot be read.
[[nodiscard]] int read_value(sd_bus_message* message, Value* out);

// Appends value to message as its own type ('a' as "as"); negative errno on failure.
[[nodiscard]] int append_value(sd_bus_message* message, const Value& value);

// The D-Bus signature of value's type ("s", "as", ...); "" when unsupported.
[[nodiscard]] std::string signature_of(const Value& value);

}  // namespace halvern_platform::dbus
