// The engine object: its construction and release, and the local MCP server's slot.
#include "halvern/ffi/monitor_engine.h"

#include <utility>
#include <vector>

#include "halvern/core/engine/worker_loops.h"
#include "halvern/diagnostics/event.h"
#include "halvern/platform/command_stop.h"

namespace halvern_ffi {

namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_mcp::transport::LocalMcpServerHandle;

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  if (path.starts_with('/')) components.emplace_back("/");
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(begin, end - begin);
    // Only a "." that opens a relative path says something ("./x" names the working
    // folder on purpose); anywhere else it is a no-op.
    if (!component.empty() && !(component == "." && !components.empty())) components.push_back(component);
    begin = end + 1;
  }
  return components;
}

DiagnosticsEvent started_event(const std::filesystem::path& path) {
  return DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Ffi, "mcp-server-started",
                                   "Started local MCP server")
      .field("path", path.string())
      .build();
}

DiagnosticsEvent start_failed_event(const std::filesystem::path& path, std::string_view error) {
  return DiagnosticsEvent::builder(DiagnosticsLevel::Error, DiagnosticsSubsystem::Ffi, "mcp-server-start-failed",
                                   "Failed to start local MCP server")
      .field("path", path.string())
      .field("error", std::string(error))
      .build();
}

}  // namespace

bool socket_paths_equal(std::string_view left, std::string_view right) {
  if (left == right) return true;
  return path_components(left) == path_components(right);
}

std::expected<std::shared_ptr<MonitorEngine>, std::string> MonitorEngine::create() {
  return create(halvern_platform::process_environment());
}

std::expected<std::shared_ptr<MonitorEngine>, std::string> MonitorEngine::create(
    halvern_platform::EnvironmentLookup environment) {
  halvern_core::engine::EngineOptions options;
  options.environment = std::move(environment);
  options.bodies = halvern_core::engine::default_worker_bodies();
  return create(std::move(options));
}

std::expected<std::shared_ptr<MonitorEngine>, std::string> MonitorEngine::create(
    halvern_core::engine::EngineOptions options) {
  halvern_platform::EnvironmentLookup environment =
      options.environment ? options.environment : halvern_platform::process_environment();
  auto engine = std::make_shared<EngineMutex>(std::move(options));
  // Started while this function holds the only reference: no caller ever sees an engine
  // whose threads are not running.
  {
    auto guard = engine->lock();
    if (!guard) return std::unexpected(std::move(guard.error()));
    if (auto started = (*guard)->start(); !started) return std::unexpected(std::move(started.error()));
  }
  return std::make_shared<MonitorEngine>(Token{}, std::move(engine), std::move(environment));
}

MonitorEngine::MonitorEngine(Token, SharedEngineMutex engine, halvern_platform::EnvironmentLookup environment)
    : engine_(std::move(engine)), environment_(std::move(environment)) {}

MonitorEngine::~MonitorEngine() {
  // The server first: its client threads may be waiting for the engine mutex.
  if (auto slot = server_slot_.lock()) (*slot)->reset();
  // A poisoned engine is left to its own destructor, which still joins its threads
  // once the last data source lets it go.
  if (auto engine = engine_->lock()) (*engine)->stop();
}

std::string MonitorEngine::start_local_mcp_server(std::optional<std::string> socket_path) {
  const std::filesystem::path path = socket_path ? std::filesystem::path(std::move(*socket_path))
                                                 : default_socket_path();
  if (auto slot = server_slot_.lock()) {
    std::optional<LocalMcpServerHandle>& held = **slot;
    // The probe runs under the slot mutex, so no other start can replace the server
    // between the answer and the decision.
    if (held && socket_paths_equal(held->socket_path().native(), path.native()) &&
        halvern_mcp::transport::is_socket_listener_reachable(path)) {
      return {};
    }
    // Stopped before the new start, which would otherwise find this server's live
    // socket on an equal path.
    held.reset();
  }

  auto started = halvern_mcp::transport::start_local_socket_server(make_data_source(), path);
  if (!started) {
    record_event(start_failed_event(path, started.error()));
    return std::move(started.error());
  }

  std::optional<LocalMcpServerHandle> unowned;
  if (auto slot = server_slot_.lock()) {
    // A concurrent start may have stored a server meanwhile; the latest start wins.
    (*slot)->reset();
    (*slot)->emplace(std::move(*started));
  } else {
    unowned.emplace(std::move(*started));
  }
  if (unowned) {
    // A server nobody could stop later must not run: stop it now and say so.
    unowned.reset();
    record_event(start_failed_event(path, kServerSlotPoisoned));
    return std::string(kServerSlotPoisoned);
  }
  record_event(started_event(path));
  return {};
}

void MonitorEngine::stop_local_mcp_server() {
  // A tool call may be waiting on a tool (lsof, smartctl) for many seconds: those runs end
  // now, so the server's threads can finish; runs started after the stop go on as before.
  halvern_platform::stop_all_commands();
  if (auto slot = server_slot_.lock()) (*slot)->reset();
  halvern_platform::resume_commands();
}

std::shared_ptr<const MonitorEngineDataSource> MonitorEngine::make_data_source() const {
  return std::make_shared<const MonitorEngineDataSource>(engine_);
}

std::filesystem::path MonitorEngine::default_socket_path() const {
  return halvern_mcp::transport::default_socket_path(environment_);
}

void MonitorEngine::record_event(halvern_diagnostics::DiagnosticsEvent event) const {
  if (auto engine = engine_->lock()) (*engine)->record_diagnostics_event(std::move(event));
}

}  // namespace halvern_ffi
