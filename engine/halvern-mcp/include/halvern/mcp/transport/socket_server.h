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

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/transport/connection.h"
#include "halvern/platform/environment.h"
#include "halvern/platform/unique_fd.h"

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

// One accept on the listening socket: the accepted stream or the errno.
using AcceptFunction = std::function<std::expected<halvern_platform::UniqueFd, int>(int listener_fd)>;

// Connections served at once; each holds a thread.
inline constexpr std::size_t kMaxConnections = 64;
// A client past the limit gets one line, a JSON-RPC error with id null and this code,
// before its connection is closed.
inline constexpr std::int64_t kConnectionLimitErrorCode = -32000;

// "Halvern's MCP server is at its limit of {limit} connections; close another client and retry"
[[nodiscard]] std::string connection_limit_message(std::size_t limit);

// What tests replace; a default value is the server the engine runs.
struct LocalSocketServerOptions {
  // Empty: accept4 on the listener.
  AcceptFunction accept;
  // The one user whose peers are served; none: the process's effective uid.
  std::optional<std::uint32_t> allowed_uid;
  // The pause after an accept that failed for want of descriptors or memory.
  std::chrono::milliseconds accept_backoff{100};
  // One connection more is accepted, told of the limit and closed at once, with an
  // "mcp-connection-limit" event for the first of a run of such.
  std::size_t max_connections = kMaxConnections;
  // How long a message may take from its first byte to its last.
  std::chrono::milliseconds message_deadline = kMessageDeadline;
  // The bytes the partial messages of all connections may hold together.
  std::size_t buffered_bytes_limit = kMaxBufferedBytes;
};

// Prepares the path, binds, and starts the accept thread. The error texts:
//   "create MCP socket directory {dir}: {error}"
//   "refused: {dir} is a symbolic link"                 (also a dangling one)
//   "refused: {dir} is owned by uid {uid}"               (not the process's effective uid)
//   "refused: {dir} is writable by group or others"      (a folder the start did not create)
//   "refused: {dir} was replaced while the socket was bound"
//   "set MCP socket directory permissions {dir}: {error}"
//   "MCP socket {path} is in use"                       (a live listener; nothing touched)
//   "remove stale MCP socket {path}: {error}"
//   "refusing to replace non-socket MCP path {path}"    (files, folders, symbolic links)
//   "bind MCP socket {path}: {error}"                   (also an empty or too long path)
//   "set MCP socket permissions {path}: {error}"
//   "spawn MCP accept thread: {error}"
// The socket's folder is opened without following a link in its last component and
// every later step acts on that descriptor; the bind, which can only go by path, is
// checked afterwards to have landed in the same folder. Folders the start creates get
// mode 0700, as does an existing folder named ".halvern" (the default path's); any other
// existing folder keeps its mode. The socket is 0600.
[[nodiscard]] std::expected<LocalMcpServerHandle, std::string> start_local_socket_server(
    std::shared_ptr<const HalvernMcpDataSource> data_source, const std::filesystem::path& path);
[[nodiscard]] std::expected<LocalMcpServerHandle, std::string> start_local_socket_server(
    std::shared_ptr<const HalvernMcpDataSource> data_source, const std::filesystem::path& path,
    LocalSocketServerOptions options);

// True when a listener accepts a connection on the path. Never waits: a listener
// whose backlog is full answers false.
[[nodiscard]] bool is_socket_listener_reachable(const std::filesystem::path& path);

// HALVERN_MCP_SOCKET_PATH as it is (also empty), else ~/.halvern/mcp.sock, else the same
// under the temporary folder.
[[nodiscard]] std::filesystem::path default_socket_path(const halvern_platform::EnvironmentLookup& environment);

}  // namespace halvern_mcp::transport
