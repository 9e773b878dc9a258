// halvern/platform/testing/private_bus.h
//
// A private D-Bus bus for tests and small fake services on it, so that code which
// talks to BlueZ, UPower or power-profiles-daemon can be tested without them.
//
//   auto bus = halvern_platform::testing::PrivateBus::start();   // dbus-daemon --session
//   ASSERT_TRUE(bus) << bus.error();
//   auto upower = FakeService::start((*bus)->address(), {"org.freedesktop.UPower"});
//   (*upower)->set_object("/org/freedesktop/UPower", "org.freedesktop.UPower",
//                         {{"OnBattery", Value::boolean(true)}});
//
// A fake service answers Properties.Get, Properties.GetAll and
// ObjectManager.GetManagedObjects from the objects it was given, and the methods
// set with set_method_reply; everything else gets the bus's "unknown" errors.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "halvern/platform/dbus.h"
#include "halvern/platform/testing/child_group.h"

namespace halvern_platform::testing {

class PrivateBus {
 public:
  // Starts `dbus-daemon --session --print-address --nofork` and waits (bounded) for
  // its address.
  [[nodiscard]] static std::expected<std::unique_ptr<PrivateBus>, std::string> start();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  PrivateBus(std::unique_ptr<ChildGroup> daemon, std::string address)
      : daemon_(std::move(daemon)), address_(std::move(address)) {}
  std::unique_ptr<ChildGroup> daemon_;
  std::string address_;
};

class FakeService {
 public:
  // Connects to the bus at address and owns every name in names.
  [[nodiscard]] static std::expected<std::unique_ptr<FakeService>, std::string> start(
      const std::string& address, const std::vector<std::string>& names);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Adds an object's interface with its properties, or replaces them.
  void set_object(const std::string& path, const std::string& interface,
                  dbus::Properties properties);
  void remove_object(const std::string& path);
  // The reply of a method without arguments.
  void set_method_reply(const std::string& path, const std::string& interface,
                        const std::string& method, std::vector<dbus::Value> reply);
  // While silent, method calls are received and never answered (a hung service).
  void set_silent(bool silent) { silent_.store(silent); }
  // Method calls received so far.
  [[nodiscard]] int calls() const { return calls_.load(); }

 private:
  FakeService() = default;
  static int on_message(sd_bus_message* m, void* userdata, void* error);
  int handle(sd_bus_message* m);
  void loop();

  sd_bus* bus_ = nullptr;
  void* slot_ = nullptr;
  int stop_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> silent_{false};
  std::atomic<int> calls_{0};
  std::mutex mutex_;
  dbus::ManagedObjects objects_;
  std::map<std::string, std::vector<dbus::Value>> methods_;  // "path|interface|method"
  std::vector<sd_bus_message*> unanswered_;
};

}  // namespace halvern_platform::testing
