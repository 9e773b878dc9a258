// halvern/bridge/keychain/testing/secret_service_session.h
//
// A Secret Service of the test's own: gnome-keyring-daemon on a private bus, with a fresh
// home, data and runtime folder, its login keyring created and unlocked with a fixed
// password. While the session lives, the process's session bus is that bus (the
// environment variables are set, and restored afterwards), so libsecret talks to it.
//
//   static void SetUpTestSuite() {
//     if (!SecretServiceSession::available()) return;   // the test skips with the reason
//     session = SecretServiceSession::start().value();
//   }
//
// One session at a time per process: libsecret keeps one connection to the session bus.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "halvern/platform/testing/child_group.h"

namespace halvern_platform::testing {
class PrivateBus;
class FakeService;
}  // namespace halvern_platform::testing

namespace halvern_bridge::testing {

class SecretServiceSession {
 public:
  // Whether gnome-keyring-daemon is installed (on PATH).
  [[nodiscard]] static bool available();
  // The reason a test gives when it skips for want of the daemon.
  static constexpr const char* kUnavailableReason = "gnome-keyring-daemon is not installed";

  // Starts the bus and the daemon and waits (bounded) until the login collection is the
  // default one and unlocked.
  [[nodiscard]] static std::expected<std::unique_ptr<SecretServiceSession>, std::string> start();
  ~SecretServiceSession();
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  // Ends the daemon. Its bus name stays held by a service that fails every call: left
  // free, the bus would start a new daemon on the next call, with its keyring locked.
  [[nodiscard]] std::expected<void, std::string> stopDaemon();
  // Starts the daemon again over the same keyring files (after stopDaemon).
  [[nodiscard]] std::expected<void, std::string> startDaemon();

  // Locks the default collection, as the user can from the keyring's manager; starting
  // the daemon again unlocks it.
  [[nodiscard]] std::expected<void, std::string> lockDefaultCollection();

  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

 private:
  SecretServiceSession() = default;
  [[nodiscard]] std::expected<void, std::string> spawnDaemon();
  [[nodiscard]] std::expected<void, std::string> waitUntilReady();
  [[nodiscard]] std::expected<void, std::string> waitUntilNameFree();
  void endDaemon();

  std::filesystem::path folder_;
  std::map<std::string, std::optional<std::string>> savedEnvironment_;
  std::unique_ptr<halvern_platform::testing::PrivateBus> bus_;
  std::unique_ptr<halvern_platform::testing::FakeService> placeholder_;
  void* connection_ = nullptr;  // GDBusConnection*: the process's session-bus connection
  std::unique_ptr<halvern_platform::testing::ChildGroup> daemon_;
};

}  // namespace halvern_bridge::testing
