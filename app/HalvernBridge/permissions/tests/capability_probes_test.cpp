// Capability answers from fixture roots, a fixture home, a private session bus and this
// machine.
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fake_window_system.h"
#include "halvern/bridge/permissions/permission_coordinator.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/private_bus.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_bridge {
namespace {

using halvern_model::CapabilityKind;
using halvern_model::CapabilityState;
using halvern_platform::dbus::Connection;
using halvern_platform::dbus::Value;
using halvern_platform::testing::FakeService;
using halvern_platform::testing::PrivateBus;
using halvern_platform::testing::TempTree;

constexpr std::string_view kMachineId = "0123456789abcdef0123456789abcdef";

const PermissionResult kNoProbePath{
    CapabilityState::Requested, "No protected system path was available for a non-prompting access probe."};
const PermissionResult kReadable{
    CapabilityState::Granted,
    "Protected system data is readable; full process and journal access appears available."};
// Half of the access is no grant: a machine without a system journal cannot give that
// half, nor can anything but root or the helper give other users' process files; a
// journal kept from a user who reads the rest is refused.
const PermissionResult kProcessesWithoutJournal{
    CapabilityState::Unavailable, "Other users' process files are readable; the system journal was not found."};
const PermissionResult kProcessesOnly{
    CapabilityState::Denied, "Other users' process files are readable; the system journal is not."};
const PermissionResult kJournalOnly{
    CapabilityState::Unavailable,
    "The system journal is readable; reading other users' process files requires root or the privileged helper."};
const PermissionResult kNotReadable{
    CapabilityState::Denied, "Protected system data is not readable. Use Request to see how to grant access."};

PermissionCoordinatorOptions optionsAt(const std::string& root, std::optional<std::string> home = {}) {
  PermissionCoordinatorOptions options;
  options.files = halvern_platform::FileReader(root);
  options.environment = [home](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home.value_or("/nonexistent-home");
    return std::nullopt;
  };
  options.windowSystem = std::make_shared<testing::CountingWindowSystem>();
  return options;
}

// A listening Unix socket at path, as a daemon would leave it.
void bindSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  ::close(fd);
}

// Whether check() holds for a process without privileges: this one, or, when this test
// runs as root (who reads every file), a child that has become "nobody".
bool holdsUnprivileged(TempTree& tree, const std::function<bool()>& check) {
  if (::geteuid() != 0) return check();
  ::chmod(tree.path().c_str(), 0755);  // mkdtemp made it private to root
  const pid_t child = ::fork();
  if (child == 0) {
    halvern_platform::testing::prepare_group_leader();
    constexpr uid_t kNobody = 65534;
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
                         ::setresuid(kNobody, kNobody, kNobody) == 0;
    ::_exit(dropped ? (check() ? 0 : 1) : 2);
  }
  if (child < 0) return false;
  ::setpgid(child, child);
  halvern_platform::testing::watch_group(child);
  int status = 0;
  const bool waited = ::waitpid(child, &status, 0) == child;
  halvern_platform::testing::forget_group(child);
  return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FullDiskAccessProbe, FixtureRoots) {
  struct Case {
    const char* name;
    void (*fill)(const TempTree&);
    PermissionResult expected;
  };
  const Case cases[] = {
      {"nothing", [](const TempTree&) {}, kNoProbePath},
      {"machine id without a journal",
       [](const TempTree& t) { t.write("etc/machine-id", std::string(kMachineId) + "\n"); }, kNoProbePath},
      {"listable fd folder of pid 1",
       [](const TempTree& t) { t.symlink("proc/1/fd/0", "/dev/null"); }, kProcessesWithoutJournal},
      {"fd folder and journal",
       [](const TempTree& t) {
         t.symlink("proc/1/fd/0", "/dev/null");
         t.write("etc/machine-id", std::string(kMachineId) + "\n");
         t.write("var/log/journal/" + std::string(kMachineId) + "/system.journal", "LPKSHHRH");
       },
       kReadable},
      {"persistent journal",
       [](const TempTree& t) {
         t.write("etc/machine-id", std::string(kMachineId) + "\n");
         t.write("var/log/journal/" + std::string(kMachineId) + "/system.journal", "LPKSHHRH");
       },
       kJournalOnly},
      {"volatile journal",
       [](const TempTree& t) {
         t.write("etc/machine-id", std::string(kMachineId) + "\n");
         t.write("run/log/journal/" + std::string(kMachineId) + "/system.journal", "LPKSHHRH");
       },
       kJournalOnly},
      {"malformed machine id",
       [](const TempTree& t) {
         t.write("etc/machine-id", "../../etc\n");
         t.write("var/log/journal/x/system.journal", "LPKSHHRH");
       },
       kNoProbePath},
  };
  for (const Case& c : cases) {
    TempTree tree;
    c.fill(tree);
    PermissionCoordinator coordinator(optionsAt(tree.path()));
    EXPECT_EQ(coordinator.currentStatus(CapabilityKind::FullDiskAccess), c.expected) << c.name;
  }
}

TEST(FullDiskAccessProbe, UnreadableFixtureIsDenied) {
  TempTree tree;
  tree.make_directory("proc/1/fd");
  tree.write("etc/machine-id", std::string(kMachineId) + "\n");
  const std::string journal = "var/log/journal/" + std::string(kMachineId) + "/system.journal";
  tree.write(journal, "LPKSHHRH");
  ASSERT_EQ(::chmod(tree.at("proc/1/fd").c_str(), 0), 0);
  ASSERT_EQ(::chmod(tree.at(journal).c_str(), 0), 0);
  PermissionCoordinator coordinator(optionsAt(tree.path()));
  EXPECT_TRUE(holdsUnprivileged(tree, [&] {
    return coordinator.currentStatus(CapabilityKind::FullDiskAccess) == kNotReadable;
  }));
  ASSERT_EQ(::chmod(tree.at("proc/1/fd").c_str(), 0700), 0);
}

TEST(FullDiskAccessProbe, OneReadableHalfIsNoGrant) {
  TempTree tree;
  tree.symlink("proc/1/fd/0", "/dev/null");
  tree.write("etc/machine-id", std::string(kMachineId) + "\n");
  const std::string journal = "var/log/journal/" + std::string(kMachineId) + "/system.journal";
  tree.write(journal, "LPKSHHRH");
  ASSERT_EQ(::chmod(tree.at(journal).c_str(), 0), 0);
  PermissionCoordinator coordinator(optionsAt(tree.path()));
  if (::geteuid() == 0) {
    EXPECT_EQ(coordinator.currentStatus(CapabilityKind::FullDiskAccess), kReadable);  // root reads it anyway
  }
  EXPECT_TRUE(holdsUnprivileged(tree, [&] {
    return coordinator.currentStatus(CapabilityKind::FullDiskAccess) == kProcessesOnly;
  }));
}

TEST(FullDiskAccessProbe, SaneOnTheRealMachine) {
  PermissionCoordinator coordinator(optionsAt("/"));
  const PermissionResult result = coordinator.currentStatus(CapabilityKind::FullDiskAccess);
  // /proc/1/fd always exists; only root (or CAP_SYS_PTRACE) lists it.
  // The journal may be absent (volatile, or not in the group).
  if (::geteuid() == 0) {
    EXPECT_TRUE(result == kReadable || result == kProcessesWithoutJournal) << result.detail;
  } else {
    EXPECT_TRUE(result == kReadable || result == kProcessesWithoutJournal || result == kProcessesOnly ||
                result == kJournalOnly || result == kNotReadable)
        << result.detail;
  }
  // Granted only beside a journal this user reads, the one the Journal row reads too.
  if (result.state == CapabilityState::Granted) {
    const auto id = halvern_platform::FileReader("/").read_value("/etc/machine-id");
    ASSERT_TRUE(id.has_value());
    EXPECT_TRUE(::access(("/var/log/journal/" + *id + "/system.journal").c_str(), R_OK) == 0 ||
                ::access(("/run/log/journal/" + *id + "/system.journal").c_str(), R_OK) == 0)
        << result.detail;
  }
  EXPECT_EQ(coordinator.request(CapabilityKind::FullDiskAccess),
            (PermissionResult{CapabilityState::Requested,
                              "Add your user to the systemd-journal group to read the system journal, or "
                              "configure the privileged helper for other users' processes."}));
}

TEST(SocketCapabilities, DockerPresentRefusedAndMissing) {
  TempTree tree;
  PermissionCoordinator coordinator(optionsAt(tree.path()));
  EXPECT_EQ(coordinator.request(CapabilityKind::DockerSocket),
            (PermissionResult{CapabilityState::Unavailable, "Docker socket not found."}));

  tree.make_directory("var/run");
  bindSocket(tree.at("var/run/docker.sock"));
  ASSERT_EQ(::chmod(tree.at("var/run/docker.sock").c_str(), 0666), 0);
  EXPECT_EQ(coordinator.request(CapabilityKind::DockerSocket),
            (PermissionResult{CapabilityState::Granted, "Docker socket detected."}));

  ASSERT_EQ(::chmod(tree.at("var/run/docker.sock").c_str(), 0600), 0);
  const PermissionResult refused{CapabilityState::Denied,
                                 "Docker socket found but not accessible; add your user to the docker group."};
  EXPECT_TRUE(holdsUnprivileged(tree, [&] { return coordinator.request(CapabilityKind::DockerSocket) == refused; }));
}

TEST(SocketCapabilities, TarnelUnderTheHomeFolder) {
  TempTree tree;
  PermissionCoordinator coordinator(optionsAt(tree.path(), "/home/ada"));
  const PermissionResult missing{CapabilityState::Unavailable,
                                 "Tarnel MCP socket not found. Ensure Tarnel is running."};
  EXPECT_EQ(coordinator.request(CapabilityKind::Tarnel), missing);

  tree.make_directory("home/ada/.tarnel");
  bindSocket(tree.at("home/ada/.tarnel/mcp.sock"));
  EXPECT_EQ(coordinator.request(CapabilityKind::Tarnel),
            (PermissionResult{CapabilityState::Granted,
                              "Tarnel MCP socket detected at /home/ada/.tarnel/mcp.sock."}));

  // The configured socket paths of the settings play no part: only this one counts.
  PermissionCoordinator elsewhere(optionsAt(tree.path(), "/home/bob"));
  EXPECT_EQ(elsewhere.request(CapabilityKind::Tarnel), missing);
}

TEST(FixedCapabilityTexts, StatusAndRequestWithoutProbes) {
  TempTree tree;
  PermissionCoordinator coordinator(optionsAt(tree.path()));
  const PermissionResult managed{CapabilityState::Requested,
                                 "Capability status is managed by the runtime adapter."};
  struct Case {
    CapabilityKind kind;
    PermissionResult status;
    std::optional<PermissionResult> request;  // none: by a probe, tested above or below
  };
  const Case cases[] = {
      {CapabilityKind::AppleAutomation,
       {CapabilityState::Unavailable,
        "Automation is not probed automatically. Use Request to run an explicit probe."},
       std::nullopt},
      {CapabilityKind::ChromiumDebug, managed,
       PermissionResult{CapabilityState::Requested,
                        "Enable a Chromium remote debugging endpoint and restart the app."}},
      {CapabilityKind::DockerSocket, managed, std::nullopt},
      {CapabilityKind::PrivilegedHelper, managed,
       PermissionResult{CapabilityState::Requested,
                        "Configure a helper path and run the helper with elevated privileges when "
                        "deeper attribution is required."}},
      {CapabilityKind::Tarnel, managed, std::nullopt},
      {CapabilityKind::EndpointSecurity, managed,
       PermissionResult{CapabilityState::Requested,
                        "The process-event helper requires the privileged helper's process-event monitor with "
                        "elevated privileges."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(coordinator.currentStatus(c.kind), c.status) << static_cast<int>(c.kind);
    if (c.request) {
      EXPECT_EQ(coordinator.request(c.kind), *c.request) << static_cast<int>(c.kind);
    }
  }
}

class AutomationProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = PrivateBus::start();
    ASSERT_TRUE(started) << started.error();
    bus = std::move(*started);
  }

  PermissionResult probe(std::string address) {
    TempTree tree;
    PermissionCoordinatorOptions options = optionsAt(tree.path());
    options.sessionBus = [address] { return Connection::at_address(address, std::chrono::seconds(2)); };
    PermissionCoordinator coordinator(std::move(options));
    return coordinator.request(CapabilityKind::AppleAutomation);
  }

  std::unique_ptr<PrivateBus> bus;
};

TEST_F(AutomationProbe, PlayerOwnedUnownedAndNoBus) {
  EXPECT_EQ(probe(bus->address()), (PermissionResult{CapabilityState::Granted, "Spotify not running"}));

  auto player = FakeService::start(bus->address(), {"org.mpris.MediaPlayer2.spotify"});
  ASSERT_TRUE(player) << player.error();
  (*player)->set_object("/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2",
                        {{"Identity", Value::string("Spotify")}});
  EXPECT_EQ(probe(bus->address()), (PermissionResult{CapabilityState::Granted, "Spotify"}));
  (*player)->set_object("/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2",
                        {{"Identity", Value::string("")}});
  EXPECT_EQ(probe(bus->address()), (PermissionResult{CapabilityState::Granted, "Automation probe executed."}));

  EXPECT_EQ(probe("unix:path=/nonexistent/halvern-bus"),
            (PermissionResult{CapabilityState::Denied, "Failed to build D-Bus automation probe."}));
}

TEST_F(AutomationProbe, AnErrorReplyIsAnAttempt) {
  // The name is owned but the player object is missing: the bus answers with an error.
  auto player = FakeService::start(bus->address(), {"org.mpris.MediaPlayer2.spotify"});
  ASSERT_TRUE(player) << player.error();
  const PermissionResult result = probe(bus->address());
  EXPECT_EQ(result.state, CapabilityState::Requested);
  EXPECT_TRUE(result.detail.starts_with("Automation prompt attempted. Result: org.freedesktop.DBus.Error."))
      << result.detail;
}

}  // namespace
}  // namespace halvern_bridge
