// The command line of halvern-mcp: argument table, usage, exit statuses and the panic
// road (an exception that escapes the relay, or std::terminate, ends with 101).
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/bridge/proxy.h"

namespace halvern_mcp {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 64;
constexpr int kExitUnavailable = 69;
constexpr int kExitPanic = 101;

constexpr std::string_view kUsage =
    "usage: halvern-mcp <socket-path>\n"
    "\n"
    "Bridges JSON-RPC over stdio to the Unix socket served by a running Halvern.\n"
    "The socket path is typically ~/.halvern/mcp.sock and is owned by the app's\n"
    "in-process MCP server; when Halvern exits, this helper's connection closes\n"
    "and the process terminates naturally.\n";

// Messages go to standard error with write(2): nothing is buffered, and the terminate
// handler may use it too.
void write_error(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void write_panic(std::string_view what) {
  write_error("halvern-mcp: proxy panicked: " + std::string(what) + "\n");
}

std::string exception_text(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& caught) {
    return caught.what();
  } catch (...) {
    return "unknown exception";
  }
}

[[noreturn]] void on_terminate() {
  const std::exception_ptr exception = std::current_exception();
  write_panic(exception ? exception_text(exception) : "terminate called without an active exception");
  ::_exit(kExitPanic);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned int low = 0x80;
    unsigned int high = 0xBF;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      const unsigned int lower = i == 1 ? low : 0x80;
      const unsigned int upper = i == 1 ? high : 0xBF;
      if (next < lower || next > upper) return false;
    }
    at += length;
  }
  return true;
}

// The arguments after the program name; one that is not UTF-8 is a panic.
std::vector<std::string> collect_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::string argument(argv[i]);
    if (!valid_utf8(argument)) {
      throw std::runtime_error("argument " + std::to_string(i) + " is not valid UTF-8");
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

int run(int argc, char** argv) {
  const std::vector<std::string> arguments = collect_arguments(argc, argv);
  if (arguments.size() != 1) {
    write_error(kUsage);
    return kExitUsage;
  }
  if (arguments[0] == "-h" || arguments[0] == "--help") {
    write_error(kUsage);
    return kExitOk;
  }
  const std::string& path = arguments[0];
  const auto relayed =
      transport::proxy_stdio_to_socket_polling(path, STDIN_FILENO, STDOUT_FILENO, {});
  if (relayed) return kExitOk;
  write_error("halvern-mcp: " + relayed.error() + "\n");
  if (relayed.error().starts_with("connect MCP socket")) {
    write_error("halvern-mcp: the Halvern MCP socket at " + path +
                " is not reachable.\nStart Halvern to enable these tools.\n");
  }
  return kExitUnavailable;
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(on_terminate);
  // A closed pipe or socket then fails the write instead of killing the process.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const std::exception& caught) {
    write_panic(caught.what());
  } catch (...) {
    write_panic("unknown exception");
  }
  return kExitPanic;
}

}  // namespace halvern_mcp
