/*
 * Runs a throwaway Secret Service for tests by pointing the process's environment at a fresh
 * folder and a private bus, then starting gnome-keyring-daemon there. Starting saves the old
 * environment, opens the shared bus connection and hands over to the same spawn-and-wait path that
 * a later restart uses. Readiness, and the release of the bus name, are found by polling over that
 * one connection, so it has to exist before a daemon is started or stopped. Stopping and
 * restarting pass the bus name between the daemon and a placeholder, waiting for it to be free in
 * between. Destruction undoes the steps in an order that keeps the bus until its clients are gone.
 */
#include "halvern/bridge/keychain/testing/secret_service_session.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "halvern/platform/testing/private_bus.h"


// libsecret leaves a few GLib allocations behind when the service refuses a call (a locked
// keyring, a stopped daemon), depending on when its replies arrive; every test that runs
// the Secret Service links this file, so the sanitizer tree's leak checker is told here.
extern "C" const char* __lsan_default_suppressions() {
  // One pattern per line. A leak whose stack passes through one of these three libraries goes
  // unreported, also when a test's own use of them caused it.
  return "leak:libglib-2.0.so\nleak:libgio-2.0.so\nleak:libsecret-1.so\n";
}

namespace halvern_bridge::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSecretsName = "org.freedesktop.secrets";
// The same for each start: a daemon started again finds the login keyring already made with this
// password, and a different one would not unlock it.
constexpr const char* kPassword = "halvern-test-keyring";
// Bounds each wait on its own, not a whole start or stop. It is checked between rounds, so calls
// under way can carry a wait somewhat past it.
constexpr auto kDeadline = std::chrono::seconds(15);

std::unexpected<std::string> failure(std::string text) {
  return std::unexpected(std::move(text));
}

// Takes over the error and frees it, so the caller must not touch it afterwards. Null is accepted.
std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// One call of a method on the bus's connection, or none with the error.
GVariant* call(GDBusConnection* connection, const char* destination, const char* path,
               const char* interface, const char* method, GVariant* arguments,
               const char* reply_type, std::string* error_out) {
  // The caller owns the reply and must unref it. error_out is written only on failure and never
  // cleared on success, which waitUntilNameFree relies on.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, destination, path, interface, method, arguments,
      reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
      // Never let this call start a daemon by activation.
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
  if (!reply && error_out) *error_out = error_text(error);
  else if (error) g_error_free(error);
  return reply;
}

// False has two meanings: nobody owns the name, or the call failed. Only in the second case is the
// error text set.
bool name_has_owner(GDBusConnection* connection, std::string* error) {
  GVariant* reply = call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kSecretsName),
                         "(b)", error);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned == TRUE;
}

// The default collection, once the daemon has one and it is unlocked.
bool default_collection_unlocked(GDBusConnection* connection, std::string* error) {
  GVariant* alias = call(connection, kSecretsName, "/org/freedesktop/secrets",
                         "org.freedesktop.Secret.Service", "ReadAlias",
                         g_variant_new("(s)", "default"), "(o)", error);
  if (!alias) return false;
  const gchar* path = nullptr;
  g_variant_get(alias, "(&o)", &path);
  // The "&o" format lends a pointer into the reply, so the path is copied before the reply is
  // released.
  const std::string collection = path ? path : "/";
  g_variant_unref(alias);
  // The service answers "/" when the alias points to no collection. While the daemon is still
  // setting up its keyring this is a reason to ask again.
  if (collection == "/") {
    *error = "no default collection yet";
    return false;
  }
  GVariant* locked = call(connection, kSecretsName, collection.c_str(),
                          "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                          "(v)", error);
  if (!locked) return false;
  GVariant* value = nullptr;
  g_variant_get(locked, "(v)", &value);
  // The type is checked first because reading a boolean from a variant of another type is an error
  // in GLib.
  const bool unlocked = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                        g_variant_get_boolean(value) == FALSE;
  g_variant_unref(value);
  g_variant_unref(locked);
  if (!unlocked) *error = "the default collection is locked";
  return unlocked;
}

// Keeps an unset variable (nullopt) apart from one set to empty text, so that restoring can unset
// the first again.
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

bool SecretServiceSession::available() {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t begin = 0;
  // With "/usr/bin:/bin" the first round takes 0 to 8 and moves begin to 9. The second finds no
  // colon, so end is the size, 13, and begin becomes 14, which ends the loop. Empty entries are
  // skipped.
  while (begin <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', begin), folders.size());
    const std::string folder = folders.substr(begin, end - begin);
    if (!folder.empty() && ::access((folder + "/gnome-keyring-daemon").c_str(), X_OK) == 0) {
      return true;
    }
    begin = end + 1;
  }
  return false;
}

std::expected<std::unique_ptr<SecretServiceSession>, std::string> SecretServiceSession::start() {
  // Owned from the first line on, so each early return below runs the destructor, which takes back
  // whatever was set up by then.
  std::unique_ptr<SecretServiceSession> session(new SecretServiceSession());
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/halvern-keyring-XXXXXX";
  // mkdtemp writes the chosen name over the six X's in place, so pattern holds the real path
  // afterwards.
  if (!::mkdtemp(pattern.data())) return failure("mkdtemp: " + std::string(std::strerror(errno)));
  session->folder_ = pattern;
  const auto& folder = session->folder_;
  for (const char* sub : {"home", "data", "config", "run"}) {
    std::error_code error;
    std::filesystem::create_directories(folder / sub, error);
    if (error) return failure("create " + (folder / sub).string() + ": " + error.message());
  }
  ::chmod((folder / "run").c_str(), 0700);  // the daemon refuses a runtime folder others can read

  // nullopt marks a variable to be unset for the session's life.
  const std::map<std::string, std::optional<std::string>> environment = {
      {"HOME", (folder / "home").string()},
      {"XDG_DATA_HOME", (folder / "data").string()},
      {"XDG_CONFIG_HOME", (folder / "config").string()},
      {"XDG_RUNTIME_DIR", (folder / "run").string()},
      {"GNOME_KEYRING_CONTROL", std::nullopt},
  };
  for (const auto& [name, value] : environment) {
    session->savedEnvironment_[name] = environment_value(name.c_str());
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  // Saved before the bus starts, so a failed start also restores the right value.
  session->savedEnvironment_["DBUS_SESSION_BUS_ADDRESS"] = environment_value("DBUS_SESSION_BUS_ADDRESS");

  auto bus = halvern_platform::testing::PrivateBus::start();
  if (!bus) return failure(bus.error());
  session->bus_ = std::move(*bus);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", session->bus_->address().c_str(), 1);

  // The process's session-bus connection, the one libsecret shares. Held here so it stays
  // the same object, and kept from ending the process when the bus goes away at the end.
  GError* error = nullptr;
  // The address variable must be set by now, since GIO reads it when it makes this connection.
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) return failure("session bus: " + error_text(error));
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  session->connection_ = connection;

  if (auto started = session->startDaemon(); !started) return std::unexpected(started.error());
  return session;
}

// Also runs for a session that failed halfway, hence the checks for a null connection and an empty
// folder.
SecretServiceSession::~SecretServiceSession() {
  endDaemon();
  placeholder_.reset();
  // libsecret's proxy of the service goes first, then the connection it used.
  secret_service_disconnect();
  if (connection_) {
    auto* connection = static_cast<GDBusConnection*>(connection_);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  bus_.reset();
  for (const auto& [name, value] : savedEnvironment_) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::error_code ignored;
  // Comes last because the daemon's log and keyring files lie in this folder.
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::expected<void, std::string> SecretServiceSession::spawnDaemon() {
  int input[2];
  // Close-on-exec keeps the write end out of the daemon. If it inherited that end, its own input
  // would never come to an end.
  if (::pipe2(input, O_CLOEXEC) != 0) return failure("pipe: " + std::string(std::strerror(errno)));
  try {
    daemon_ = std::make_unique<halvern_platform::testing::ChildGroup>(halvern_platform::testing::ChildSpawn{
        .argv = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
        .log = (folder_ / "gnome-keyring.log").string(),
        .input = input[0]});
  } catch (const std::exception& error) {
    ::close(input[0]);
    ::close(input[1]);
    return failure(std::string("gnome-keyring-daemon: ") + error.what());
  }
  ::close(input[0]);
  // The password of the login keyring, read up to the end of its input.
  const std::string password = kPassword;
  // No line break is sent, as it would count as part of the password. These 20 bytes fit the
  // pipe's buffer, so the write does not wait for the daemon to read.
  const ssize_t written = ::write(input[1], password.data(), password.size());
  ::close(input[1]);
  if (written != static_cast<ssize_t>(password.size())) return failure("could not hand over the password");
  return {};
}

std::expected<void, std::string> SecretServiceSession::waitUntilReady() {
  auto* connection = static_cast<GDBusConnection*>(connection_);
  const auto until = Clock::now() + kDeadline;
  std::string last;
  while (Clock::now() < until) {
    // A zero timeout only polls. Without this check a daemon that quit at once would cost the full
    // deadline and hide the hint to its log.
    if (daemon_ && daemon_->wait_for(std::chrono::milliseconds(0))) {
      daemon_.reset();
      return failure("gnome-keyring-daemon ended at start; see " + (folder_ / "gnome-keyring.log").string());
    }
    // The name is asked for first, as the collection can only be read from a running owner. The
    // latest error text stays in last for the timeout message.
    if (name_has_owner(connection, &last) && default_collection_unlocked(connection, &last)) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return failure("the Secret Service did not become ready: " + last);
}

std::expected<void, std::string> SecretServiceSession::waitUntilNameFree() {
  auto* connection = static_cast<GDBusConnection*>(connection_);
  const auto until = Clock::now() + kDeadline;
  std::string last;
  while (Clock::now() < until) {
    // Empty text is what tells a free name from a failed call.
    if (!name_has_owner(connection, &last) && last.empty()) return {};
    // Without this, one failed call would make every later round look failed too.
    last.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return failure("org.freedesktop.secrets stayed owned");
}

// Does nothing when no daemon is held, so the destructor can call it after stopDaemon.
void SecretServiceSession::endDaemon() {
  daemon_.reset();
}

std::expected<void, std::string> SecretServiceSession::stopDaemon() {
  endDaemon();
  // The placeholder is started only once the old owner has let go of the name.
  if (auto free = waitUntilNameFree(); !free) return free;
  auto placeholder =
      halvern_platform::testing::FakeService::start(bus_->address(), {kSecretsName});
  if (!placeholder) return failure("placeholder: " + placeholder.error());
  placeholder_ = std::move(*placeholder);
  return {};
}

std::expected<void, std::string> SecretServiceSession::lockDefaultCollection() {
  auto* connection = static_cast<GDBusConnection*>(connection_);
  std::string error;
  GVariant* alias = call(connection, kSecretsName, "/org/freedesktop/secrets",
                         "org.freedesktop.Secret.Service", "ReadAlias",
                         g_variant_new("(s)", "default"), "(o)", &error);
  if (!alias) return failure("ReadAlias: " + error);
  const gchar* path = nullptr;
  // path points into alias, which is therefore released only after the path has been used.
  g_variant_get(alias, "(&o)", &path);
  GVariantBuilder paths;
  g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&paths, "o", path);
  GVariant* locked = call(connection, kSecretsName, "/org/freedesktop/secrets",
                          "org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &paths),
                          "(aoo)", &error);
  g_variant_unref(alias);
  if (!locked) return failure("Lock: " + error);
  g_variant_unref(locked);
  return {};
}

std::expected<void, std::string> SecretServiceSession::startDaemon() {
  if (placeholder_) {
    // The placeholder has to give up the name before the daemon can claim it. On the first start
    // there is none, and the daemon is spawned directly.
    placeholder_.reset();
    if (auto free = waitUntilNameFree(); !free) return free;
  }
  if (auto spawned = spawnDaemon(); !spawned) return spawned;
  return waitUntilReady();
}

}  // namespace halvern_bridge::testing
