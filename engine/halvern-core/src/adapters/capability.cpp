#include "halvern/core/adapters/capability.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>

#include "halvern/core/adapters/endpoint_security.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/privileged_helper.h"
#include "halvern/platform/trusted_path.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {

using halvern_model::CapabilityHealth;
using halvern_model::CapabilityKind;
using halvern_model::CapabilitySnapshot;
using halvern_model::CapabilityState;

bool entry_exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

namespace {

constexpr std::uint64_t kChromiumWindowMillis = 10000;
constexpr std::uint64_t kDockerWindowMillis = 10000;
constexpr std::uint64_t kTarnelWindowMillis = 30000;

// Why the helper at path may not be run; none when it may.
std::optional<std::string> untrusted_reason(const std::string& path) {
  auto trusted = halvern_platform::trusted_executable_path(path);
  if (trusted) return std::nullopt;
  return std::move(trusted.error().reason);
}

// The configured Tarnel socket when it sanitises to a path, else the default one.
std::optional<std::string> resolved_tarnel_socket(const AdapterState& s) {
  if (auto configured = sanitize_tarnel_socket_path(s.tarnel_socket_path)) return configured;
  return tarnel_socket_path();
}

CapabilityHealth common_health(std::uint64_t attempt, std::uint64_t success,
                               const std::optional<std::string>& error, std::uint64_t window,
                               std::uint64_t now) {
  if (success == 0) return error ? CapabilityHealth::Degraded : CapabilityHealth::Configured;
  if (error) return CapabilityHealth::Degraded;
  const std::uint64_t age = now > success ? now - success : 0;
  if (age > window) return CapabilityHealth::Cached;
  return attempt != 0 ? CapabilityHealth::Live : CapabilityHealth::Configured;
}

struct Row {
  CapabilityState state;
  std::string detail;
};

Row chromium_row(const AdapterState& s, std::uint64_t now) {
  if (!s.chromium_endpoint) {
    return {CapabilityState::Unavailable, "Set a local Chromium /json or /json/list endpoint in settings."};
  }
  const std::string& endpoint = *s.chromium_endpoint;
  const auto parsed = parse_http_endpoint(endpoint);
  if (!parsed) return {CapabilityState::Denied, "Chromium endpoint is invalid: " + endpoint + "."};
  if (!local_endpoint_address(parsed->host)) {
    return {CapabilityState::Denied, "Chromium endpoint must be on this machine: " + endpoint + "."};
  }
  return {CapabilityState::Granted,
          "Chromium target discovery configured at " + endpoint + ". " +
              adapter_runtime_detail("tabs", chromium_target_count(s), s.chromium_last_success_millis,
                                     s.chromium_last_attempt_millis, s.chromium_last_error,
                                     kChromiumWindowMillis, now)};
}

Row docker_row(const AdapterState& s, std::uint64_t now) {
  const std::string& path = s.docker_socket_path;
  if (!entry_exists(path)) return {CapabilityState::Unavailable, "Docker socket not detected at " + path + "."};
  return {CapabilityState::Granted,
          "Docker socket detected at " + path + ". " +
              adapter_runtime_detail("containers", s.docker_containers.size(), s.docker_last_success_millis,
                                     s.docker_last_attempt_millis, s.docker_last_error, kDockerWindowMillis,
                                     now)};
}

Row helper_row(const AdapterState& s, std::uint64_t now) {
  if (!s.privileged_helper_enabled) {
    return {CapabilityState::Unavailable,
            "Privileged helper is disabled. Enable it and provide a helper path for deeper attribution."};
  }
  if (!s.privileged_helper_path) {
    return {CapabilityState::Unavailable, "Privileged helper is enabled but no helper path is configured."};
  }
  const std::string& path = *s.privileged_helper_path;
  if (!entry_exists(path)) {
    return {CapabilityState::Unavailable, "Privileged helper is enabled but missing at " + path + "."};
  }
  if (auto reason = untrusted_reason(path)) {
    return {CapabilityState::Denied, "Privileged helper at " + path + " is not trusted: " + *reason + "."};
  }
  return {CapabilityState::Granted,
          "Privileged helper configured at " + path + ". " + privileged_helper_runtime_detail(s, now)};
}

Row tarnel_row(const AdapterState& s, std::uint64_t now) {
  const auto socket = resolved_tarnel_socket(s);
  if (!socket) {
    return {CapabilityState::Unavailable,
            "No Tarnel socket configured. Set a path or ensure ~/.tarnel/mcp.sock exists."};
  }
  if (!entry_exists(*socket)) {
    return {CapabilityState::Unavailable, "Tarnel socket not found at " + *socket + ". Is Tarnel running?"};
  }
  return {CapabilityState::Granted,
          "Tarnel MCP socket detected at " + *socket + ". " +
              adapter_runtime_detail("tabs", tarnel_tab_count(s), s.tarnel_last_success_millis,
                                     s.tarnel_last_attempt_millis, s.tarnel_last_error, kTarnelWindowMillis,
                                     now)};
}

Row endpoint_security_row(const AdapterState& s, std::uint64_t now) {
  if (!s.privileged_helper_path) {
    return {CapabilityState::Unavailable,
            "The process-event helper requires the optional enterprise helper path to be configured."};
  }
  if (!s.privileged_helper_enabled) {
    return {CapabilityState::Unavailable,
            "The process-event helper is disabled because the enterprise helper is disabled."};
  }
  const std::string& path = *s.privileged_helper_path;
  if (!entry_exists(path)) {
    return {CapabilityState::Unavailable, "Process-event helper path is missing at " + path + "."};
  }
  if (auto reason = untrusted_reason(path)) {
    return {CapabilityState::Denied,
            "Process-event helper at " + path + " is not trusted: " + *reason + "."};
  }
  if (!s.endpoint_security_status) {
    return {CapabilityState::Requested,
            "Process-event helper is configured. Halvern is waiting for the first readiness probe."};
  }
  const auto& status = *s.endpoint_security_status;
  const CapabilityState state = status.can_stream_events ? CapabilityState::Granted
                                : status.supported       ? CapabilityState::Denied
                                                         : CapabilityState::Unavailable;
  return {state, endpoint_security_runtime_detail(s, status, now)};
}

// The adapter's attempt and success times; none for the permission kinds.
std::optional<std::pair<std::uint64_t, std::uint64_t>> refresh_times(const AdapterState& s,
                                                                     CapabilityKind kind) {
  switch (kind) {
    case CapabilityKind::ChromiumDebug:
      return std::pair{s.chromium_last_attempt_millis, s.chromium_last_success_millis};
    case CapabilityKind::DockerSocket:
      return std::pair{s.docker_last_attempt_millis, s.docker_last_success_millis};
    case CapabilityKind::PrivilegedHelper:
      return std::pair{s.helper_last_attempt_millis, s.helper_last_success_millis};
    case CapabilityKind::Tarnel:
      return std::pair{s.tarnel_last_attempt_millis, s.tarnel_last_success_millis};
    case CapabilityKind::EndpointSecurity:
      return std::pair{s.endpoint_security_last_attempt_millis, s.endpoint_security_last_success_millis};
    case CapabilityKind::Accessibility:
    case CapabilityKind::FullDiskAccess:
    case CapabilityKind::AppleAutomation:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t chromium_target_count(const AdapterState& state) { return state.chromium_targets.size(); }

std::uint64_t tarnel_tab_count(const AdapterState& state) {
  return state.tarnel_snapshot ? state.tarnel_snapshot->tabs.size() : 0;
}

CapabilitySnapshot adapter_capability_snapshot(AdapterStateCell& state, CapabilityKind kind,
                                               std::uint64_t timestamp_millis) {
  return state.with([&](const AdapterState& s) {
    const std::uint64_t now = halvern_time::now_millis();
    Row row{CapabilityState::Unknown, ""};
    switch (kind) {
      case CapabilityKind::ChromiumDebug: row = chromium_row(s, now); break;
      case CapabilityKind::DockerSocket: row = docker_row(s, now); break;
      case CapabilityKind::PrivilegedHelper: row = helper_row(s, now); break;
      case CapabilityKind::Tarnel: row = tarnel_row(s, now); break;
      case CapabilityKind::EndpointSecurity: row = endpoint_security_row(s, now); break;
      case CapabilityKind::Accessibility:
      case CapabilityKind::FullDiskAccess:
      case CapabilityKind::AppleAutomation:
        break;
    }
    std::uint64_t updated = timestamp_millis;
    if (const auto times = refresh_times(s, kind)) {
      const std::uint64_t latest = std::max(times->first, times->second);
      if (latest != 0) updated = latest;
    }
    return CapabilitySnapshot{kind, row.state, capability_health(s, kind, now), std::move(row.detail),
                              updated};
  });
}

CapabilityHealth capability_health(const AdapterState& s, CapabilityKind kind, std::uint64_t now) {
  // Twice each adapter's refresh interval.
  constexpr std::uint64_t kShortWindow = 20000;
  constexpr std::uint64_t kLongWindow = 60000;
  // Configured and present, but refused by the trust check: degraded.
  const auto helper_unusable = [&] {
    return !s.privileged_helper_path || !entry_exists(*s.privileged_helper_path) ||
           untrusted_reason(*s.privileged_helper_path).has_value();
  };
  switch (kind) {
    case CapabilityKind::ChromiumDebug:
      return common_health(s.chromium_last_attempt_millis, s.chromium_last_success_millis,
                           s.chromium_last_error, kShortWindow, now);
    case CapabilityKind::DockerSocket:
      if (!entry_exists(s.docker_socket_path)) return CapabilityHealth::Configured;
      return common_health(s.docker_last_attempt_millis, s.docker_last_success_millis, s.docker_last_error,
                           kShortWindow, now);
    case CapabilityKind::PrivilegedHelper:
      if (!s.privileged_helper_enabled) return CapabilityHealth::Configured;
      if (helper_unusable()) return CapabilityHealth::Degraded;
      return common_health(s.helper_last_attempt_millis, s.helper_last_success_millis, s.helper_last_error,
                           kShortWindow, now);
    case CapabilityKind::Tarnel: {
      const auto socket = resolved_tarnel_socket(s);
      if (!socket || !entry_exists(*socket)) return CapabilityHealth::Configured;
      return common_health(s.tarnel_last_attempt_millis, s.tarnel_last_success_millis, s.tarnel_last_error,
                           kLongWindow, now);
    }
    case CapabilityKind::EndpointSecurity:
      if (!s.privileged_helper_enabled) return CapabilityHealth::Configured;
      if (helper_unusable()) return CapabilityHealth::Degraded;
      return common_health(s.endpoint_security_last_attempt_millis, s.endpoint_security_last_success_millis,
                           s.endpoint_security_last_error, kLongWindow, now);
    case CapabilityKind::Accessibility:
    case CapabilityKind::FullDiskAccess:
    case CapabilityKind::AppleAutomation:
      break;
  }
  return CapabilityHealth::Configured;
}

}  // namespace halvern_core::adapters
