// halvern_engine_host SOCKET_PATH
//
// One engine object over this process's environment, serving MCP at SOCKET_PATH. The
// path is printed on its own line once the server listens; the host stops the server
// and the engine when its standard input ends. Exit status 1 when the server cannot
// start, 2 for a usage error or an engine that cannot start.
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "halvern/ffi/monitor_engine.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: halvern_engine_host SOCKET_PATH\n";
    return 2;
  }
  auto engine = halvern_ffi::MonitorEngine::create();
  if (!engine) {
    std::cerr << "halvern_engine_host: " << engine.error() << '\n';
    return 2;
  }
  if (const std::string error = (*engine)->start_local_mcp_server(argv[1]); !error.empty()) {
    std::cerr << "halvern_engine_host: " << error << '\n';
    return 1;
  }
  std::cout << argv[1] << std::endl;

  char buffer[256];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0 || (got < 0 && errno == EINTR)) continue;
    break;
  }
  (*engine)->stop_local_mcp_server();
  engine->reset();
  return 0;
}
