// halvern_engine_host SOCKET_PATH [TICK_MILLIS]
//
// One engine object over this process's environment, serving MCP at SOCKET_PATH. The
// path is printed on its own line once the server listens; the host stops the server
// and the engine when its standard input ends. With TICK_MILLIS the engine ticks at that
// fixed cadence (raised to the engine's floor), so a test sees history written sooner.
// Exit status 1 when the server cannot start, 2 for a usage error or an engine that
// cannot start.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <optional>

#include "halvern/ffi/monitor_engine.h"
#include "halvern/platform/text.h"

int main(int argc, char** argv) {
  std::optional<std::uint64_t> tick_millis;
  if (argc == 3) tick_millis = halvern_platform::parse_number<std::uint64_t>(argv[2]);
  if ((argc != 2 && argc != 3) || (argc == 3 && !tick_millis)) {
    std::cerr << "usage: halvern_engine_host SOCKET_PATH [TICK_MILLIS]\n";
    return 2;
  }
  auto engine = halvern_ffi::MonitorEngine::create();
  if (!engine) {
    std::cerr << "halvern_engine_host: " << engine.error() << '\n';
    return 2;
  }
  if (tick_millis) {
    (*engine)->configure_runtime_collection(halvern_ffi::RuntimeCollectionSettingsInput{
        .full_collection = false,
        .adaptive_cadence = false,
        .active_tick_millis = *tick_millis,
        .idle_tick_millis = *tick_millis,
        .low_power_tick_millis = *tick_millis,
        .gpu_sample_interval_millis = 30000,
        .gpu_sample_low_power_interval_millis = 60000,
    });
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
