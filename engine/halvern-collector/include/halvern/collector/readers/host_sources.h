// halvern/collector/readers/host_sources.h
//
// Where the host probes read the machine from. Production code uses the defaults
// (the real "/", real processes, the system clock and the system bus); a test points
// each source at its own fixture:
//
//   halvern_platform::testing::TempTree tree;          // proc/ and sys/ files
//   auto runner = std::make_shared<halvern_platform::testing::ReplayCommandRunner>();
//   halvern_collector::readers::HostSources sources{
//       .files = halvern_platform::FileReader(tree.path()),
//       .commands = runner,
//       .system_bus_address = bus->address(),
//       .smartctl_path = "/usr/sbin/smartctl"};
//   auto disks = halvern_collector::readers::sample_disks(sources);
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "halvern/platform/clock.h"
#include "halvern/platform/command_runner.h"
#include "halvern/platform/dbus.h"
#include "halvern/platform/file_reader.h"

namespace halvern_collector::readers {

struct HostSources {
  // Root of the proc/ and sys/ trees.
  halvern_platform::FileReader files{};
  // Runs smartctl.
  std::shared_ptr<halvern_platform::CommandRunner> commands =
      std::make_shared<halvern_platform::SystemCommandRunner>();
  // Never null; outlives the sources.
  const halvern_platform::Clock* clock = &halvern_platform::system_clock();
  // D-Bus address of the bus that stands for the system bus; empty: the real one.
  std::string system_bus_address = {};
  // Limit of connecting and of each D-Bus call.
  std::chrono::milliseconds bus_timeout{500};
  // Limit of one smartctl run.
  std::chrono::milliseconds smartctl_timeout{5000};
  // None: look smartctl up on PATH and in the sbin directories; an empty text: treat
  // it as not installed.
  std::optional<std::string> smartctl_path = std::nullopt;

  // A connection to the system bus (or the configured stand-in).
  [[nodiscard]] std::expected<halvern_platform::dbus::Connection, halvern_platform::dbus::Error>
  connect_system_bus() const;
};

}  // namespace halvern_collector::readers
