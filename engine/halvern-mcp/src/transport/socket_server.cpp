#include "halvern/mcp/transport/socket_server.h"

namespace halvern_mcp::transport {

// Placeholder until the listener lands: every start fails, so no caller believes a
// server runs.
struct LocalMcpServerHandle::State {
  std::filesystem::path path;
  std::shared_ptr<McpRuntimeStats> counters;
};

LocalMcpServerHandle::LocalMcpServerHandle() = default;
LocalMcpServerHandle::LocalMcpServerHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
LocalMcpServerHandle::~LocalMcpServerHandle() { stop(); }
LocalMcpServerHandle::LocalMcpServerHandle(LocalMcpServerHandle&&) noexcept = default;
LocalMcpServerHandle& LocalMcpServerHandle::operator=(LocalMcpServerHandle&& other) noexcept {
  if (this != &other) {
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

const std::filesystem::path& LocalMcpServerHandle::socket_path() const {
  static const std::filesystem::path empty;
  return state_ ? state_->path : empty;
}

std::shared_ptr<McpRuntimeStats> LocalMcpServerHandle::counters() const { return state_ ? state_->counters : nullptr; }

void LocalMcpServerHandle::stop() { state_.reset(); }

std::expected<LocalMcpServerHandle, std::string> start_local_socket_server(std::shared_ptr<const HalvernMcpDataSource>,
                                                                          const std::filesystem::path& path) {
  return std::unexpected("bind MCP socket " + path.string() + ": not available");
}

bool is_socket_listener_reachable(const std::filesystem::path&) { return false; }

std::filesystem::path default_socket_path(const halvern_platform::EnvironmentLookup& environment) {
  if (auto value = environment("HALVERN_MCP_SOCKET_PATH")) return *value;
  return std::filesystem::temp_directory_path() / ".halvern" / "mcp.sock";
}

}  // namespace halvern_mcp::transport
