// The probes behind the capability answers: readable system data for full process and
// journal access, the media player on the session bus for automation, and the fixed
// Docker and Tarnel sockets. None of them prompts.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bounded_text.h"
#include "halvern/bridge/permissions/permission_coordinator.h"
#include "halvern/platform/os_error.h"
#include "process_identity.h"

namespace halvern_bridge {

using halvern_model::CapabilityState;

namespace {

constexpr std::string_view kSpotifyBusName = "org.mpris.MediaPlayer2.spotify";
constexpr std::string_view kDockerSocket = "/var/run/docker.sock";

// A path that stat finds, or that it may not look at: either way something is there.
bool present(const halvern_platform::FileReader& files, std::string_view path) {
  const auto metadata = files.metadata(path);
  return metadata || !metadata.error().not_found();
}

std::optional<std::string> machineId(const halvern_platform::FileReader& files) {
  const auto id = files.read_value("/etc/machine-id");
  if (!id || id->size() != 32) return std::nullopt;
  for (const char c : *id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return *id;
}

struct BusMessage {
  sd_bus_message* m = nullptr;
  ~BusMessage() { sd_bus_message_unref(m); }
};

struct BusError {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&e); }
};

// org.freedesktop.DBus.NameHasOwner: asks the bus, never starts the owner.
std::expected<bool, std::string> nameHasOwner(halvern_platform::dbus::Connection& bus,
                                              std::string_view name,
                                              std::chrono::milliseconds timeout) {
  BusMessage call, reply;
  BusError error;
  const std::string nameText(name);
  int r = sd_bus_message_new_method_call(bus.raw(), &call.m, "org.freedesktop.DBus",
                                         "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "NameHasOwner");
  if (r >= 0) r = sd_bus_message_append(call.m, "s", nameText.c_str());
  if (r >= 0) {
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    r = sd_bus_call(bus.raw(), call.m, static_cast<std::uint64_t>(usec), &error.e, &reply.m);
  }
  if (r < 0) {
    if (error.e.name) {
      return std::unexpected(fmt::format("{}: {}", error.e.name, error.e.message ? error.e.message : ""));
    }
    return std::unexpected("D-Bus call: " + halvern_platform::os_error_text(-r));
  }
  int owned = 0;
  r = sd_bus_message_read(reply.m, "b", &owned);
  if (r < 0) return std::unexpected("reading D-Bus reply: " + halvern_platform::os_error_text(-r));
  return owned != 0;
}

}  // namespace

std::string PermissionCoordinator::hostPath(std::string_view path) const {
  const std::string& root = options_.files.root();
  if (root.empty() || root == "/") return std::string(path);
  std::string full = root;
  if (full.ends_with('/')) full.pop_back();
  if (!path.starts_with('/')) full.push_back('/');
  full.append(path);
  return full;
}

PermissionResult PermissionCoordinator::fullDiskAccessStatus() const {
  const halvern_platform::FileReader& files = options_.files;
  struct Candidate {
    std::string path;
    bool directory;
  };
  std::vector<Candidate> candidates;
  // Another user's open files: root or CAP_SYS_PTRACE.
  if (present(files, "/proc/1/fd")) candidates.push_back({"/proc/1/fd", true});
  // The system journal: the systemd-journal or adm group.
  bool journalFound = false;
  if (const auto id = machineId(files)) {
    for (const std::string_view base : {"/var/log/journal", "/run/log/journal"}) {
      std::string journal = fmt::format("{}/{}/system.journal", base, *id);
      if (present(files, journal)) {
        candidates.push_back({std::move(journal), false});
        journalFound = true;
        break;
      }
    }
  }
  if (candidates.empty()) {
    return {CapabilityState::Requested,
            "No protected system path was available for a non-prompting access probe."};
  }
  bool processes = false;
  bool journal = false;
  for (const Candidate& candidate : candidates) {
    const bool readable = candidate.directory ? files.list_directory(candidate.path).has_value()
                                              : files.open_read(candidate.path, O_NONBLOCK).has_value();
    (candidate.directory ? processes : journal) = readable;
  }
  // Granted only when both halves are readable: the capability promises the journal the
  // Journal row reads. A machine keeping no system journal cannot give that half, nor
  // can anything but root or the privileged helper give other users' process files; a
  // journal kept from a user who reads the rest is refused.
  if (processes && journal) {
    return {CapabilityState::Granted,
            "Protected system data is readable; full process and journal access appears available."};
  }
  if (processes && !journalFound) {
    return {CapabilityState::Unavailable,
            "Other users' process files are readable; the system journal was not found."};
  }
  if (processes) {
    return {CapabilityState::Denied, "Other users' process files are readable; the system journal is not."};
  }
  if (journal) {
    return {CapabilityState::Unavailable,
            "The system journal is readable; reading other users' process files requires root "
            "or the privileged helper."};
  }
  return {CapabilityState::Denied,
          "Protected system data is not readable. Use Request to see how to grant access."};
}

PermissionResult PermissionCoordinator::automationProbe() const {
  const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kAutomationCallTimeout);
  auto bus = options_.sessionBus ? options_.sessionBus()
                                 : halvern_platform::dbus::Connection::session(timeout);
  if (!bus) return {CapabilityState::Denied, "Failed to build D-Bus automation probe."};
  const auto attempted = [](std::string_view message) {
    return PermissionResult{CapabilityState::Requested,
                            "Automation prompt attempted. Result: " +
                                detail::boundedText(message, detail::kNameLimit)};
  };
  const auto owned = nameHasOwner(*bus, kSpotifyBusName, timeout);
  if (!owned) return attempted(owned.error());
  if (!*owned) return {CapabilityState::Granted, "Spotify not running"};
  const auto identity = bus->get_property(
      {std::string(kSpotifyBusName), "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2"}, "Identity",
      timeout);
  if (!identity) return attempted(identity.error().message);
  const std::string name = detail::boundedText(identity->as_string().value_or(""), detail::kNameLimit);
  if (name.empty()) return {CapabilityState::Granted, "Automation probe executed."};
  return {CapabilityState::Granted, name};
}

PermissionResult PermissionCoordinator::dockerSocketStatus() const {
  if (!present(options_.files, kDockerSocket)) {
    return {CapabilityState::Unavailable, "Docker socket not found."};
  }
  if (::access(hostPath(kDockerSocket).c_str(), R_OK | W_OK) != 0) {
    return {CapabilityState::Denied,
            "Docker socket found but not accessible; add your user to the docker group."};
  }
  return {CapabilityState::Granted, "Docker socket detected."};
}

PermissionResult PermissionCoordinator::tarnelStatus() const {
  const auto home = halvern_platform::home_folder(options_.environment);
  if (home && !home->empty()) {
    const std::string socket = (*home / ".tarnel/mcp.sock").lexically_normal().string();
    if (present(options_.files, socket)) {
      return {CapabilityState::Granted,
              fmt::format("Tarnel MCP socket detected at {}.", detail::boundedText(socket, detail::kPathLimit))};
    }
  }
  return {CapabilityState::Unavailable, "Tarnel MCP socket not found. Ensure Tarnel is running."};
}

}  // namespace halvern_bridge
