// halvern/mcp/bridge/proxy.h
//
// The relay of the halvern-mcp executable: it connects to the engine's MCP socket and
// copies raw bytes between a client's standard input and output and that socket until
// one side ends, the client goes away or the link stays silent for the idle limit. It
// neither parses nor frames JSON-RPC. Single-threaded; libc and libstdc++ only.
//
//   const auto relayed = halvern_mcp::transport::proxy_stdio_to_socket_polling(
//       socket_path, STDIN_FILENO, STDOUT_FILENO, {});
//   if (!relayed) report(relayed.error());  // "connect MCP socket ...: ... (os error 2)"
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace halvern_mcp::transport {

// The parent's process id as the system reports it now.
[[nodiscard]] pid_t current_parent_pid();

// True once the process has been adopted (a parent id below 2) or re-parented (an id
// other than the one read at start, as with a subreaper such as systemd --user).
[[nodiscard]] bool parent_exited(pid_t parent_at_start, pid_t parent_now);

// Connection reset and broken pipe: the other side closed, not a failure.
[[nodiscard]] bool is_graceful_peer_close(int error_number);

// Knobs for tests only; the executable always runs with the defaults.
struct ProxyOptions {
  // Ends the relay once this many whole seconds pass with no byte in either direction.
  std::chrono::seconds idle_limit{300};
  // How long one poll waits before the parent and idle checks run again.
  std::chrono::milliseconds poll_slice{250};
  // Reads the parent's process id; called once at start and on every pass.
  std::function<pid_t()> parent_pid = current_parent_pid;
  // Sends bytes to the socket; returns what send(2) returns, with errno set on failure.
  std::function<ssize_t(int socket, const void* data, std::size_t size)> socket_write;
};

// Relays until a normal end (server close, a graceful error, the parent gone, the idle
// limit); an error is the step's text with the system's, e.g.
// "read MCP socket: Connection timed out (os error 110)". input and output stay open.
// A server that ends the connection before any reply (it sent nothing, or only
// JSON-RPC messages with id null, such as the refusal at its connection limit) is an
// error too: what it sent, trimmed, or "the server closed the connection". Only a
// server that hangs up without a word after input ended is still a normal end.
[[nodiscard]] std::expected<void, std::string> proxy_stdio_to_socket_polling(
    std::string_view socket_path, int input, int output, const ProxyOptions& options = {});

}  // namespace halvern_mcp::transport

namespace halvern_mcp {

// The command line of halvern-mcp: "halvern-mcp <socket-path>". Returns the exit status:
// 0 after a normal end or the usage asked for, 64 for a wrong number of arguments, 69
// after a relay error, 101 after an exception escaped the relay.
[[nodiscard]] int main(int argc, char** argv);

}  // namespace halvern_mcp
