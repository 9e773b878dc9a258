/*
 * Starts a dbus-daemon for a test and puts a scripted service on it. PrivateBus::start runs the
 * daemon as a ChildGroup and reads the bus address from its output; FakeService::start connects to
 * that address, claims its names and starts a thread that runs loop(). From there sd-bus passes
 * method calls through on_message to handle, which answers from the objects_ and methods_ tables.
 * The test changes these tables from its own thread under mutex_, while bus_ is left to the loop
 * thread until the destructor has joined it.
 */
#include "halvern/platform/testing/private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>


namespace halvern_platform::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Takes a positive errno value; sd-bus returns negative ones, so callers pass -r.
std::string errno_text(int code) {
  return std::strerror(code);
}

int reply_error(sd_bus_message* m, const char* name, const std::string& message) {
  // The text goes through "%s" because it holds names sent by the caller, in which a '%' would
  // otherwise be read as a format.
  return sd_bus_reply_method_errorf(m, name, "%s", message.c_str());
}

// A variant carries its content's type, so the signature must be known before the container is
// opened.
int append_variant(sd_bus_message* m, const dbus::Value& value) {
  const std::string signature = dbus::signature_of(value);
  int r = sd_bus_message_open_container(m, 'v', signature.c_str());
  if (r < 0) return r;
  r = dbus::append_value(m, value);
  if (r < 0) return r;
  return sd_bus_message_close_container(m);
}

// Writes a{sv}, an array of name and variant pairs. With no properties it is an empty array, still
// a valid reply.
int append_properties(sd_bus_message* m, const dbus::Properties& properties) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r < 0) return r;
  for (const auto& [name, value] : properties) {
    if ((r = sd_bus_message_open_container(m, 'e', "sv")) < 0) return r;
    if ((r = sd_bus_message_append_basic(m, 's', name.c_str())) < 0) return r;
    if ((r = append_variant(m, value)) < 0) return r;
    if ((r = sd_bus_message_close_container(m)) < 0) return r;
  }
  return sd_bus_message_close_container(m);
}

}  // namespace

std::expected<std::unique_ptr<PrivateBus>, std::string> PrivateBus::start() {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::unexpected("pipe: " + errno_text(errno));
  std::unique_ptr<ChildGroup> daemon;
  try {
    // --nofork keeps the daemon in the process that ChildGroup started, so ending that group ends
    // the bus. If the program cannot be executed the constructor throws, which becomes the error
    // returned below.
    daemon = std::make_unique<ChildGroup>(ChildSpawn{
        .argv = {"dbus-daemon", "--session", "--print-address", "--nofork"}, .output = out[1]});
  } catch (const std::exception& error) {
    close(out[0]);
    close(out[1]);
    return std::unexpected(std::string("dbus-daemon: ") + error.what());
  }
  // The daemon now holds the write end; with this copy left open, a daemon that exits early would
  // not show up as end of file, and the loop would wait out its 10 seconds.
  close(out[1]);
  std::string address;
  const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
  // The address may arrive in several pieces and is complete only at the newline. Each turn waits
  // just for what is left of the common deadline.
  while (address.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[512];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    address.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  const std::size_t newline = address.find('\n');
  // Returning here destroys daemon, whose destructor ends the process group.
  if (newline == std::string::npos) return std::unexpected("dbus-daemon printed no address");
  address.resize(newline);
  return std::unique_ptr<PrivateBus>(new PrivateBus(std::move(daemon), std::move(address)));
}

PrivateBus::~PrivateBus() = default;

std::expected<std::unique_ptr<FakeService>, std::string> FakeService::start(
    const std::string& address, const std::vector<std::string>& names) {
  std::unique_ptr<FakeService> service(new FakeService());
  auto connection = dbus::Connection::at_address(address, std::chrono::seconds(5));
  if (!connection) return std::unexpected(connection.error().message);
  service->bus_ = connection->release();
  for (const auto& name : names) {
    // Without flags the request does not queue: a name that already has an owner is an error.
    const int r = sd_bus_request_name(service->bus_, name.c_str(), 0);
    if (r < 0) return std::unexpected("request name " + name + ": " + errno_text(-r));
  }
  sd_bus_slot* slot = nullptr;
  // A fallback on "/" receives calls for every path below it, so objects can come and go in
  // objects_ without being registered. The service is passed as a raw pointer and must keep its
  // address while the slot exists.
  const int r = sd_bus_add_fallback(
      service->bus_, &slot, "/",
      [](sd_bus_message* m, void* userdata, sd_bus_error* error) {
        return on_message(m, userdata, error);
      },
      service.get());
  if (r < 0) return std::unexpected("add fallback: " + errno_text(-r));
  service->slot_ = slot;
  service->stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (service->stop_fd_ < 0) return std::unexpected("eventfd: " + errno_text(errno));
  // Started last: an sd-bus connection must not be used from two threads at once, and the setup
  // above still uses it on this one.
  service->thread_ = std::thread([s = service.get()] { s->loop(); });
  return service;
}

FakeService::~FakeService() {
  // Not joinable when start() failed part way; then there is no loop to stop.
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  // The loop thread has ended, so the messages need no lock; they and the slot are released before
  // the connection.
  for (sd_bus_message* m : unanswered_) sd_bus_message_unref(m);
  sd_bus_slot_unref(static_cast<sd_bus_slot*>(slot_));
  sd_bus_flush_close_unref(bus_);
  if (stop_fd_ >= 0) close(stop_fd_);
}

void FakeService::set_object(const std::string& path, const std::string& interface,
                             dbus::Properties properties) {
  std::lock_guard lock(mutex_);
  // Replaces all properties of this one interface and keeps the path's others. No signal is sent;
  // clients see the change at their next read.
  objects_[path][interface] = std::move(properties);
}

void FakeService::remove_object(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Replies set with set_method_reply for this path stay in place.
  objects_.erase(path);
}

void FakeService::set_method_reply(const std::string& path, const std::string& interface,
                                   const std::string& method, std::vector<dbus::Value> reply) {
  std::lock_guard lock(mutex_);
  // '|' cannot occur in a D-Bus path, interface or member name, so two different triples never
  // share a key. The path need not be in objects_.
  methods_[path + "|" + interface + "|" + method] = std::move(reply);
}

void FakeService::loop() {
  for (;;) {
    int r;
    // Runs until nothing is left to do: messages sd-bus has already read into its own queue would
    // not make the descriptor readable, and poll would sleep on them.
    while ((r = sd_bus_process(bus_, nullptr)) > 0) {
    }
    if (r < 0) return;
    pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                     {stop_fd_, POLLIN, 0}};
    std::uint64_t usec = 0;
    int timeout = -1;
    if (sd_bus_get_timeout(bus_, &usec) > 0 && usec != UINT64_MAX) {
      timeout = 100;  // sd-bus has a timer pending; look again soon
    }
    poll(fds, 2, timeout);
    if (fds[1].revents) return;
  }
}

int FakeService::on_message(sd_bus_message* m, void* userdata, void*) {
  return static_cast<FakeService*>(userdata)->handle(m);
}

int FakeService::handle(sd_bus_message* m) {
  // Counted before anything is decided, so silent and unknown calls are included.
  calls_.fetch_add(1);
  if (silent_.load()) {
    // The reference keeps the message after the callback returns. Returning 1 marks it as handled,
    // so sd-bus sends no error either and the caller waits until its own timeout.
    unanswered_.push_back(sd_bus_message_ref(m));
    return 1;
  }
  const std::string path = sd_bus_message_get_path(m) ? sd_bus_message_get_path(m) : "";
  // The interface is optional in a D-Bus method call and may be null, which std::string cannot be
  // built from.
  const std::string interface =
      sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
  const std::string member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
  // Held until the reply is built and sent, since the iterators below point into the tables the
  // test may change.
  std::lock_guard lock(mutex_);
  const auto object = objects_.find(path);

  if (interface == "org.freedesktop.DBus.Properties" && (member == "Get" || member == "GetAll")) {
    const char* wanted_interface = nullptr;
    const char* wanted_property = nullptr;
    const int r = member == "Get"
                      ? sd_bus_message_read(m, "ss", &wanted_interface, &wanted_property)
                      : sd_bus_message_read(m, "s", &wanted_interface);
    if (r < 0) return r;
    if (object == objects_.end()) {
      return reply_error(m, "org.freedesktop.DBus.Error.UnknownObject", "Unknown object " + path);
    }
    const auto properties = object->second.find(wanted_interface);
    if (properties == object->second.end()) {
      return reply_error(m, "org.freedesktop.DBus.Error.UnknownInterface",
                         std::string("Unknown interface ") + wanted_interface);
    }
    sd_bus_message* reply = nullptr;
    int w = sd_bus_message_new_method_return(m, &reply);
    if (w < 0) return w;
    if (member == "Get") {
      const auto value = properties->second.find(wanted_property);
      if (value == properties->second.end()) {
        // The unsent reply must be released here, as this path skips the unref below.
        sd_bus_message_unref(reply);
        return reply_error(m, "org.freedesktop.DBus.Error.UnknownProperty",
                           std::string("Unknown property ") + wanted_property);
      }
      w = append_variant(reply, value->second);
    } else {
      w = append_properties(reply, properties->second);
    }
    // With a null bus sd-bus uses the one the reply belongs to. Sending takes its own reference,
    // so ours is dropped either way.
    if (w >= 0) w = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return w < 0 ? w : 1;
  }

  if (interface == "org.freedesktop.DBus.ObjectManager" && member == "GetManagedObjects") {
    sd_bus_message* reply = nullptr;
    int w = sd_bus_message_new_method_return(m, &reply);
    if (w >= 0) w = sd_bus_message_open_container(reply, 'a', "{oa{sa{sv}}}");
    // The closing slash keeps siblings out: for "/org/a" the prefix "/org/a/" matches "/org/a/b"
    // but not "/org/ab". The root is an exception, as "//" would match nothing.
    const std::string prefix = path == "/" ? "/" : path + "/";
    for (const auto& [object_path, interfaces] : objects_) {
      // From the first failure on w stays negative and the remaining steps are skipped; the code
      // is returned, and sd-bus answers the caller with an error.
      if (w < 0) break;
      if (object_path == path || !object_path.starts_with(prefix)) continue;
      w = sd_bus_message_open_container(reply, 'e', "oa{sa{sv}}");
      if (w >= 0) w = sd_bus_message_append_basic(reply, 'o', object_path.c_str());
      if (w >= 0) w = sd_bus_message_open_container(reply, 'a', "{sa{sv}}");
      for (const auto& [name, properties] : interfaces) {
        if (w < 0) break;
        w = sd_bus_message_open_container(reply, 'e', "sa{sv}");
        if (w >= 0) w = sd_bus_message_append_basic(reply, 's', name.c_str());
        if (w >= 0) w = append_properties(reply, properties);
        if (w >= 0) w = sd_bus_message_close_container(reply);
      }
      // Closes the array of interfaces, then the entry for this object, in reverse order of
      // opening.
      if (w >= 0) w = sd_bus_message_close_container(reply);
      if (w >= 0) w = sd_bus_message_close_container(reply);
    }
    if (w >= 0) w = sd_bus_message_close_container(reply);
    if (w >= 0) w = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return w < 0 ? w : 1;
  }

  const auto method = methods_.find(path + "|" + interface + "|" + member);
  if (method != methods_.end()) {
    sd_bus_message* reply = nullptr;
    int w = sd_bus_message_new_method_return(m, &reply);
    // Each value becomes one argument of the reply; an empty list gives a reply without arguments.
    for (const auto& value : method->second) {
      if (w >= 0) w = dbus::append_value(reply, value);
    }
    if (w >= 0) w = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return w < 0 ? w : 1;
  }
  return 0;  // sd-bus answers with UnknownObject or UnknownMethod
}

}  // namespace halvern_platform::testing
