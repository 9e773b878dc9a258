/*
 * Talks to D-Bus through sd-bus with a time limit on connecting and on calls, and turns replies
 * into Value objects. A Connection comes from system, session or at_address, which returns it only
 * once the bus handshake is done. Its query methods then share one path: build a message, send it
 * with sd_bus_call, and decode the reply through read_value, directly or by way of
 * read_properties. Failures come back as an Error whose kind tells an absent source from a bad
 * answer. Replies are read with a cursor, so containers must be entered and left in strict order.
 */
#include "halvern/platform/dbus.h"
#include "halvern/platform/os_error.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace halvern_platform::dbus {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";

// Error names that mean the source is not there (or not for us), as opposed to a
// source that answered badly.
constexpr std::array<std::string_view, 14> kUnavailableNames = {
    "org.freedesktop.DBus.Error.ServiceUnknown",   "org.freedesktop.DBus.Error.NameHasNoOwner",
    "org.freedesktop.DBus.Error.NoReply",          "org.freedesktop.DBus.Error.Timeout",
    "org.freedesktop.DBus.Error.TimedOut",         "org.freedesktop.DBus.Error.UnknownObject",
    "org.freedesktop.DBus.Error.UnknownInterface", "org.freedesktop.DBus.Error.UnknownMethod",
    "org.freedesktop.DBus.Error.UnknownProperty",  "org.freedesktop.DBus.Error.Disconnected",
    "org.freedesktop.DBus.Error.NoServer",         "org.freedesktop.DBus.Error.AccessDenied",
    "org.freedesktop.DBus.Error.AuthFailed",       "org.freedesktop.DBus.Error.NotSupported",
};

// The errno counterpart of kUnavailableNames, for failures that carry no D-Bus error name. A code
// outside the list, such as EINVAL, counts as Failed.
bool unavailable_errno(int code) {
  switch (code) {
    case ETIMEDOUT:
    case ENOTCONN:
    case ECONNRESET:
    case ECONNREFUSED:
    case ENOENT:
    case EACCES:
    case EPERM:
    case ENXIO:
    case ESRCH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case EPIPE:
    case ENOMEDIUM:
    case EBADR:
    case EOPNOTSUPP:
      return true;
    default:
      return false;
  }
}

// Takes the negative errno that sd-bus functions return: -ECONNREFUSED becomes ECONNREFUSED and
// gives Unavailable. The D-Bus name stays empty, and what says which step failed.
Error local_error(int negative_errno, std::string_view what) {
  const int code = -negative_errno;
  return Error{unavailable_errno(code) ? ErrorKind::Unavailable : ErrorKind::Failed, "",
               fmt::format("{}: {}", what, os_error_text(code)), code == ETIMEDOUT};
}

// Prefers the error name in the reply, since it says more than the errno; without a name it falls
// back to local_error. The whole Spawn family counts as unavailable, so Spawn.ChildExited gives
// Unavailable while InvalidArgs gives Failed. The name is copied into the Error because BusError
// frees the sd-bus strings when the caller returns.
Error call_error(const sd_bus_error* error, int negative_errno) {
  if (error && error->name) {
    const std::string_view name = error->name;
    const bool gone = std::find(kUnavailableNames.begin(), kUnavailableNames.end(), name) !=
                          kUnavailableNames.end() ||
                      name.starts_with("org.freedesktop.DBus.Error.Spawn.");
    const bool timed_out = negative_errno == -ETIMEDOUT ||
                           name == "org.freedesktop.DBus.Error.NoReply" ||
                           name == "org.freedesktop.DBus.Error.Timeout" ||
                           name == "org.freedesktop.DBus.Error.TimedOut";
    return Error{gone ? ErrorKind::Unavailable : ErrorKind::Failed, std::string(name),
                 fmt::format("{}: {}", name, error->message ? error->message : ""), timed_out};
  }
  return local_error(negative_errno, "D-Bus call");
}

// 250 ms gives 250000; 0 and negative timeouts both give 1000.
std::uint64_t to_usec(std::chrono::milliseconds timeout) {
  // sd-bus reads 0 as "the default timeout"; the shortest call we make is 1 ms.
  const auto ms = std::max<std::int64_t>(timeout.count(), 1);
  return static_cast<std::uint64_t>(ms) * 1000;
}


// Drops the message reference on each way out of a method, including early error returns; unref
// accepts null, so an unfilled holder is fine. Keep it as a local: a copy would drop the same
// reference twice.
struct MessagePtr {
  sd_bus_message* m = nullptr;
  ~MessagePtr() { sd_bus_message_unref(m); }
};

struct BusError {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&e); }
};

// Expects the cursor at an a{sv} and leaves it just after. Entering a container returns a positive
// number when there is an entry and 0 at the end of the array, which is what ends the loop. On an
// error the cursor stays inside the container and out may be partly filled, so callers give up the
// whole reply. If a name occurs twice, the last value wins.
int read_properties(sd_bus_message* m, Properties* out) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* name = nullptr;
    r = sd_bus_message_read_basic(m, 's', &name);
    if (r < 0) return r;
    Value value;
    r = read_value(m, &value);
    if (r < 0) return r;
    // Type 0 means read_value skipped a type it does not support; such a property is left out
    // instead of stored empty.
    if (value.type() != 0) out->insert_or_assign(name, std::move(value));
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

}  // namespace

// Percent-escapes the bytes that a D-Bus address cannot hold plainly, such as the comma and
// semicolon that separate its parts. The path /tmp/my bus becomes unix:path=/tmp/my%20bus.
std::string unix_path_address(std::string_view path) {
  std::string out = "unix:path=";
  for (const char c : path) {
    // isalnum is undefined for negative values, and a signed char would hold bytes from 0x80 up as
    // negative.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') {
      out.push_back(c);
    } else {
      out += fmt::format("%{:02x}", u);
    }
  }
  return out;
}

// Gives a value for a stored bool only; an integer 1 is not taken as true.
std::optional<bool> Value::as_bool() const {
  if (const bool* b = std::get_if<bool>(&storage_)) return *b;
  return std::nullopt;
}

// Unsigned values are accepted up to 9223372036854775807; one more gives none instead of turning
// negative. Doubles are not converted.
std::optional<std::int64_t> Value::as_int() const {
  if (const auto* i = std::get_if<std::int64_t>(&storage_)) return *i;
  if (const auto* u = std::get_if<std::uint64_t>(&storage_)) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(*u);
    }
  }
  return std::nullopt;
}

// Accepts integers as well, but above 2^53 the result may be rounded: 9007199254740993 becomes
// 9007199254740992.
std::optional<double> Value::as_double() const {
  if (const auto* d = std::get_if<double>(&storage_)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*i);
  if (const auto* u = std::get_if<std::uint64_t>(&storage_)) return static_cast<double>(*u);
  return std::nullopt;
}

std::optional<std::string> Value::as_string() const {
  if (const auto* s = std::get_if<std::string>(&storage_)) return *s;
  return std::nullopt;
}

// Returns a copy of the list. An empty array gives an empty list, which differs from none for a
// value of another type.
std::optional<std::vector<std::string>> Value::as_strings() const {
  if (const auto* v = std::get_if<std::vector<std::string>>(&storage_)) return *v;
  return std::nullopt;
}

// Consumes exactly one complete value at the cursor and returns a negative errno on failure. An
// unsupported type is not a failure: it is skipped, out stays empty and the result is not
// negative, so callers must check type() if they care. Reading past the last value gives -ENXIO.
int read_value(sd_bus_message* m, Value* out) {
  char type = 0;
  const char* contents = nullptr;
  int r = sd_bus_message_peek_type(m, &type, &contents);
  if (r < 0) return r;
  if (r == 0) return -ENXIO;  // nothing left to read
  *out = Value();
  switch (type) {
    case 'y': {
      std::uint8_t v;
      r = sd_bus_message_read_basic(m, type, &v);
      if (r >= 0) *out = Value::byte(v);
      return r;
    }
    case 'b': {
      // sd-bus writes a D-Bus boolean as an int, so a C++ bool would be too small for it.
      int v;
      r = sd_bus_message_read_basic(m, type, &v);
      if (r >= 0) *out = Value::boolean(v != 0);
      return r;
    }
    case 'n': {
      std::int16_t v;
      r = sd_bus_message_read_basic(m, type, &v);
      if (r >= 0) *out = Value::int16(v);
      return r;
    }
    case 'q': {
      std::uint16_t v;
      r = sd_bus_message_read_basic(m, type, &v);
      if (r >= 0) *out = Value::uint16(v);
      return r;
    }
    case 'i': {
      std::int32_t v;
      r = sd_bus_message_read_basic(m, type, &v);
      if (r >= 0) *out = Value::int32(v);
      return r;
    }
    case 'u': {
      std::uint32_t v;
      r = sd_bus_message_read_basic(m, type, &v);
      if (r >= 0) *out = Value::uint32(v);
      return r;
    }
    case 'x': {
      std::int64_t v;
      r = sd_bus_message_read_basic(m, type, &v);
      if (r >= 0) *out = Value::int64(v);
      return r;
    }
    case 't': {
      std::uint64_t v;
      r = sd_bus_message_read_basic(m, type, &v);
      if (r >= 0) *out = Value::uint64(v);
      return r;
    }
    case 'd': {
      double v;
      r = sd_bus_message_read_basic(m, type, &v);
      if (r >= 0) *out = Value::dbl(v);
      return r;
    }
    case 's':
    case 'o':
    case 'g': {
      // The pointer refers to memory owned by the message, so it must not be used after the
      // message is released.
      const char* v = nullptr;
      r = sd_bus_message_read_basic(m, type, &v);
      if (r >= 0) {
        *out = type == 'o' ? Value::object_path(v ? v : "") : Value::string(v ? v : "");
      }
      return r;
    }
    // Unwraps the variant, so a v holding a u yields the plain u value, and nested variants unwrap
    // in the same way. The inner read has to consume the whole content, even of an unsupported
    // type, because exit_container fails while something is left unread.
    case 'v': {
      r = sd_bus_message_enter_container(m, 'v', contents);
      if (r < 0) return r;
      r = read_value(m, out);
      if (r < 0) return r;
      return sd_bus_message_exit_container(m);
    }
    case 'a':
      // Arrays of strings and of object paths both end up as one string list, so the distinction
      // is lost: signature_of answers as for either. Other arrays, such as ay or a{sv}, go to the
      // skip below.
      if (contents && (std::strcmp(contents, "s") == 0 || std::strcmp(contents, "o") == 0)) {
        r = sd_bus_message_enter_container(m, 'a', contents);
        if (r < 0) return r;
        std::vector<std::string> items;
        const char* item = nullptr;
        while ((r = sd_bus_message_read_basic(m, contents[0], &item)) > 0) items.emplace_back(item);
        if (r < 0) return r;
        r = sd_bus_message_exit_container(m);
        if (r >= 0) *out = Value::strings(std::move(items));
        return r;
      }
      break;
    default:
      break;
  }
  // Unsupported: skip one complete type.
  std::string signature;
  // peek_type gives a container's type and contents apart, and the skip needs them joined: r with
  // si becomes (si), e with sv becomes {sv}, and a with {sv} becomes a{sv}. A skip of the bare
  // type letter would not describe a complete type.
  if (type == 'r') {
    signature = fmt::format("({})", contents ? contents : "");
  } else if (type == 'e') {
    signature = fmt::format("{{{}}}", contents ? contents : "");
  } else {
    signature.push_back(type);
    if (type == 'a' && contents) signature += contents;
  }
  return sd_bus_message_skip(m, signature.c_str());
}

// Gives the signature under which append_value writes the value. It is empty for an empty Value,
// which append_value refuses with -EINVAL.
std::string signature_of(const Value& value) {
  switch (value.type()) {
    case 0:
      return "";
    case 'a':
      return "as";
    default:
      return std::string(1, value.type());
  }
}

// The inverse of read_value for the types it supports. Storage keeps integers in 64 bits and
// type() remembers the wire width, so each case narrows to a local of the exact size: sd-bus reads
// through the pointer as many bytes as the type letter implies. type() and the stored alternative
// must agree, or std::get throws.
int append_value(sd_bus_message* m, const Value& value) {
  const char type = value.type();
  const auto& s = value.storage();
  switch (type) {
    case 'y': {
      const auto v = static_cast<std::uint8_t>(std::get<std::uint64_t>(s));
      return sd_bus_message_append_basic(m, type, &v);
    }
    case 'b': {
      // As in reading, sd-bus takes a boolean through a pointer to int.
      const int v = std::get<bool>(s) ? 1 : 0;
      return sd_bus_message_append_basic(m, type, &v);
    }
    case 'n': {
      const auto v = static_cast<std::int16_t>(std::get<std::int64_t>(s));
      return sd_bus_message_append_basic(m, type, &v);
    }
    case 'q': {
      const auto v = static_cast<std::uint16_t>(std::get<std::uint64_t>(s));
      return sd_bus_message_append_basic(m, type, &v);
    }
    case 'i': {
      const auto v = static_cast<std::int32_t>(std::get<std::int64_t>(s));
      return sd_bus_message_append_basic(m, type, &v);
    }
    case 'u': {
      const auto v = static_cast<std::uint32_t>(std::get<std::uint64_t>(s));
      return sd_bus_message_append_basic(m, type, &v);
    }
    case 'x': {
      const auto v = std::get<std::int64_t>(s);
      return sd_bus_message_append_basic(m, type, &v);
    }
    case 't': {
      const auto v = std::get<std::uint64_t>(s);
      return sd_bus_message_append_basic(m, type, &v);
    }
    case 'd': {
      const double v = std::get<double>(s);
      return sd_bus_message_append_basic(m, type, &v);
    }
    case 's':
    case 'o':
    case 'g':
      return sd_bus_message_append_basic(m, type, std::get<std::string>(s).c_str());
    case 'a': {
      // The list borrows the strings of value and needs the closing null, which is how sd-bus
      // finds its end. With no items it holds just that null and an empty array is written.
      const auto& items = std::get<std::vector<std::string>>(s);
      std::vector<char*> list;
      for (const auto& item : items) list.push_back(const_cast<char*>(item.c_str()));
      list.push_back(nullptr);
      return sd_bus_message_append_strv(m, list.data());
    }
    default:
      return -EINVAL;
  }
}

// Returns a connection only after authentication and Hello have completed. timeout bounds the wait
// for that and also becomes the connection's default for method calls, though the query methods
// here pass their own.
std::expected<Connection, Error> Connection::at_address(const std::string& address,
                                                        std::chrono::milliseconds timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  sd_bus* raw = nullptr;
  int r = sd_bus_new(&raw);
  if (r < 0) return std::unexpected(local_error(r, "D-Bus connection"));
  // Takes ownership of raw at once, so the error returns below close the bus through the
  // destructor.
  Connection connection(raw);
  // The chain stops at the first failing step with its code in r. Being a bus client is what makes
  // sd-bus send Hello, without which a message bus does not serve the connection.
  if ((r = sd_bus_set_address(raw, address.c_str())) < 0 ||
      (r = sd_bus_set_bus_client(raw, 1)) < 0 ||
      (r = sd_bus_set_method_call_timeout(raw, to_usec(timeout))) < 0) {
    return std::unexpected(local_error(r, fmt::format("D-Bus address {}", address)));
  }
  if ((r = sd_bus_start(raw)) < 0) {
    return std::unexpected(local_error(r, fmt::format("connecting to {}", address)));
  }
  // Authentication and Hello run through the event loop; drive it ourselves so a
  // peer that accepts but never answers cannot hold us past the deadline.
  while ((r = sd_bus_is_ready(raw)) == 0) {
    // The peer has dropped the connection during the handshake. ECONNRESET makes local_error
    // report it as Unavailable.
    if (sd_bus_is_open(raw) <= 0) {
      return std::unexpected(local_error(-ECONNRESET, fmt::format("connecting to {}", address)));
    }
    r = sd_bus_process(raw, nullptr);
    if (r < 0) return std::unexpected(local_error(r, fmt::format("connecting to {}", address)));
    // A positive result means progress was made and more may be queued, so process again before
    // waiting.
    if (r > 0) continue;
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) {
      return std::unexpected(local_error(-ETIMEDOUT, fmt::format("connecting to {}", address)));
    }
    // Waits at most for the time left. An interrupted wait is no error: the loop checks the state
    // again and works out a new remainder.
    r = sd_bus_wait(raw, static_cast<std::uint64_t>(left.count()));
    if (r < 0 && r != -EINTR) {
      return std::unexpected(local_error(r, fmt::format("connecting to {}", address)));
    }
  }
  // A negative result from sd_bus_is_ready also ends the loop, so r has to be checked before the
  // connection is handed out.
  if (r < 0) return std::unexpected(local_error(r, fmt::format("connecting to {}", address)));
  return connection;
}

// An address variable that is set but empty counts as unset and gives the standard socket path.
std::expected<Connection, Error> Connection::system(std::chrono::milliseconds timeout) {
  const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  return at_address(env && *env ? std::string(env) : "unix:path=/run/dbus/system_bus_socket",
                    timeout);
}

// The variable already holds a full D-Bus address and is passed on unchanged, while the runtime
// directory is a plain path and has to be escaped: /run/user/1000 gives
// unix:path=/run/user/1000/bus. With neither, the error is Unavailable, as no connection can be
// tried.
std::expected<Connection, Error> Connection::session(std::chrono::milliseconds timeout) {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) {
    return at_address(env, timeout);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) {
    return std::unexpected(
        Error{ErrorKind::Unavailable, "", "no session bus: DBUS_SESSION_BUS_ADDRESS is not set"});
  }
  return at_address(unix_path_address(std::string(runtime) + "/bus"), timeout);
}

// The source is left with a null bus, which its destructor can pass to sd_bus_close_unref without
// effect. Without this both objects would close the same bus.
Connection::Connection(Connection&& other) noexcept : bus_(other.bus_) {
  other.bus_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  // Assigning an object to itself would otherwise close the bus it is meant to keep.
  if (this != &other) {
    sd_bus_close_unref(bus_);
    bus_ = other.bus_;
    other.bus_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  // Close without flushing: flushing could wait on a peer that reads nothing.
  sd_bus_close_unref(bus_);
}

// The reply to Get is a variant, which read_value unwraps, so the result is the property's own
// type. A property of an unsupported type succeeds with an empty Value.
std::expected<Value, Error> Connection::get_property(const Target& target,
                                                     std::string_view property,
                                                     std::chrono::milliseconds timeout) {
  MessagePtr call, reply;
  BusError error;
  // sd-bus needs a null-terminated string, which a string_view does not promise.
  const std::string name(property);
  int r = sd_bus_message_new_method_call(bus_, &call.m, target.service.c_str(), target.path.c_str(),
                                         kProperties, "Get");
  if (r >= 0) r = sd_bus_message_append(call.m, "ss", target.interface.c_str(), name.c_str());
  // Failures up to here come from building the message, before anything is sent; a malformed
  // object path, for example, gives EINVAL and so Failed.
  if (r < 0) return std::unexpected(local_error(r, "D-Bus call"));
  r = sd_bus_call(bus_, call.m, to_usec(timeout), &error.e, &reply.m);
  if (r < 0) return std::unexpected(call_error(&error.e, r));
  Value value;
  r = read_value(reply.m, &value);
  if (r < 0) return std::unexpected(local_error(r, "reading D-Bus reply"));
  return value;
}

// Fetches the properties of one interface in a single round trip. Those of unsupported types are
// missing from the result, so an absent name does not prove that the service lacks the property.
std::expected<Properties, Error> Connection::get_all_properties(const Target& target,
                                                                std::chrono::milliseconds timeout) {
  MessagePtr call, reply;
  BusError error;
  int r = sd_bus_message_new_method_call(bus_, &call.m, target.service.c_str(), target.path.c_str(),
                                         kProperties, "GetAll");
  if (r >= 0) r = sd_bus_message_append(call.m, "s", target.interface.c_str());
  if (r < 0) return std::unexpected(local_error(r, "D-Bus call"));
  r = sd_bus_call(bus_, call.m, to_usec(timeout), &error.e, &reply.m);
  if (r < 0) return std::unexpected(call_error(&error.e, r));
  Properties properties;
  r = read_properties(reply.m, &properties);
  if (r < 0) return std::unexpected(local_error(r, "reading D-Bus reply"));
  return properties;
}

// Walks a three-level reply: object paths, each with interfaces, each with properties. Any
// decoding error discards everything read so far. objects[object] and interfaces[interface] create
// their entries before the contents are read, so an object without interfaces, or an interface
// without properties, still appears in the result.
std::expected<ManagedObjects, Error> Connection::get_managed_objects(
    std::string_view service, std::string_view path, std::chrono::milliseconds timeout) {
  MessagePtr call, reply;
  BusError error;
  const std::string service_text(service), path_text(path);
  int r = sd_bus_message_new_method_call(bus_, &call.m, service_text.c_str(), path_text.c_str(),
                                         kObjectManager, "GetManagedObjects");
  if (r < 0) return std::unexpected(local_error(r, "D-Bus call"));
  r = sd_bus_call(bus_, call.m, to_usec(timeout), &error.e, &reply.m);
  if (r < 0) return std::unexpected(call_error(&error.e, r));

  ManagedObjects objects;
  sd_bus_message* m = reply.m;
  auto bad = [](int code) { return std::unexpected(local_error(code, "reading D-Bus reply")); };
  if ((r = sd_bus_message_enter_container(m, 'a', "{oa{sa{sv}}}")) < 0) return bad(r);
  while ((r = sd_bus_message_enter_container(m, 'e', "oa{sa{sv}}")) > 0) {
    const char* object = nullptr;
    if ((r = sd_bus_message_read_basic(m, 'o', &object)) < 0) return bad(r);
    Interfaces& interfaces = objects[object];
    if ((r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}")) < 0) return bad(r);
    while ((r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
      const char* interface = nullptr;
      if ((r = sd_bus_message_read_basic(m, 's', &interface)) < 0) return bad(r);
      if ((r = read_properties(m, &interfaces[interface])) < 0) return bad(r);
      // Closes the interface's entry, so the inner loop can enter the next one.
      if ((r = sd_bus_message_exit_container(m)) < 0) return bad(r);
    }
    if (r < 0) return bad(r);
    // Leaves the interface array, then the object's entry; both must be closed before the outer
    // loop can move to the next object.
    if ((r = sd_bus_message_exit_container(m)) < 0) return bad(r);
    if ((r = sd_bus_message_exit_container(m)) < 0) return bad(r);
  }
  if (r < 0) return bad(r);
  if ((r = sd_bus_message_exit_container(m)) < 0) return bad(r);
  return objects;
}

// Calls a method without arguments and returns its results in order; a method that returns nothing
// gives an empty vector. Unlike read_properties, this keeps empty values for unsupported types, so
// positions still match the reply: u, a{sv}, s gives three values with the middle one empty.
std::expected<std::vector<Value>, Error> Connection::call(const Target& target,
                                                          std::string_view method,
                                                          std::chrono::milliseconds timeout) {
  MessagePtr call, reply;
  BusError error;
  const std::string member(method);
  int r = sd_bus_message_new_method_call(bus_, &call.m, target.service.c_str(), target.path.c_str(),
                                         target.interface.c_str(), member.c_str());
  if (r < 0) return std::unexpected(local_error(r, "D-Bus call"));
  r = sd_bus_call(bus_, call.m, to_usec(timeout), &error.e, &reply.m);
  if (r < 0) return std::unexpected(call_error(&error.e, r));
  std::vector<Value> values;
  for (;;) {
    // Returns a positive number once the values are used up. Asking first keeps the normal end of
    // a reply apart from read_value's -ENXIO, which would be reported as an error.
    r = sd_bus_message_at_end(reply.m, 0);
    if (r < 0) return std::unexpected(local_error(r, "reading D-Bus reply"));
    if (r > 0) break;
    Value value;
    r = read_value(reply.m, &value);
    if (r < 0) return std::unexpected(local_error(r, "reading D-Bus reply"));
    values.push_back(std::move(value));
  }
  return values;
}

}  // namespace halvern_platform::dbus
