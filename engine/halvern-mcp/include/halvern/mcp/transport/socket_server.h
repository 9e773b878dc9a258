// halvern/mcp/transport/socket_server.h
//
// The engine's one private MCP socket: it replaces a stale socket file but never a live
// one, serves only this user, and stops at once when its handle is released.
//
//   auto server = start_local_socket_server(data_source, default_socket_path(environment));
//   if (!server) record(server.error());
//   ...
//   server = {};  // or let the handle go: stops the accept and client threads
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/server/server.h"
#include "halvern/platform/environment.h"

namespace halvern_mcp::transport {

// A running socket server. Move-only; releasing it (destruction or move-assignment over
// it) is the only stop, and returns when every thread of the server has ended.
class LocalMcpServerHandle {
 public:
  struct State;

  LocalMcpServerHandle();
  explicit LocalMcpServerHandle(std::unique_ptr<State> state);
  ~LocalMcpServerHandle();
  LocalMcpServerHandle(LocalMcpServerHandle&&) noexcept;
  LocalMcpServerHandle& operator=(LocalMcpServerHandle&&) noexcept;
  LocalMcpServerHandle(const LocalMcpServerHandle&) = delete;
  LocalMcpServerHandle& operator=(const LocalMcpServerHandle&) = delete;

  // The bound path; empty for a handle that holds no server.
  [[nodiscard]] const std::filesystem::path& socket_path() const;
  [[nodiscard]] std::shared_ptr<McpRuntimeStats> counters() const;
  [[nodiscard]] bool holds_server() const { return state_ != nullptr; }

 private:
  void stop();
  std::unique_ptr<State> state_;
};

[[nodiscard]] std::expected<LocalMcpServerHandle, std::string> start_local_socket_server(
    std::shared_ptr<const HalvernMcpDataSource> data_source, const std::filesystem::path& path);

// True when a listener accepts a connection on the path.
[[nodiscard]] bool is_socket_listener_reachable(const std::filesystem::path& path);

// HALVERN_MCP_SOCKET_PATH as it is (also empty), else ~/.halvern/mcp.sock, else the same
// under the temporary folder.
[[nodiscard]] std::filesystem::path default_socket_path(const halvern_platform::EnvironmentLookup& environment);

}  // namespace halvern_mcp::transport
