// The application state over libhalvern_ffi.so in a home of its own (and an MCP socket
// there), for the suites that drive the real engine through a state.
#pragma once

#include <memory>
#include <string>

#include "halvern/platform/testing/scoped_environment.h"
#include "test_support.h"

namespace halvern_ui::testing {

struct RealEngineStateRig {
  RealEngineStateRig() { state = std::make_unique<AppState>(bridge, permissions, realEngineEnvironment(defaults)); }

  halvern_platform::testing::TemporaryHome home;
  halvern_platform::testing::ScopedVariable socket{"HALVERN_MCP_SOCKET_PATH", home.tree.at("mcp.sock")};
  halvern_bridge::EngineBridge bridge;
  UserDefaults defaults{home.tree.at("defaults"), [](const std::string&) {}};
  FakePermissions permissions;
  std::unique_ptr<AppState> state;
};

}  // namespace halvern_ui::testing
