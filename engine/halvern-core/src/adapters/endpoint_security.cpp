#include "halvern/core/adapters/endpoint_security.h"

#include <fmt/format.h>

#include "halvern/core/adapters/capability.h"
#include "halvern/core/adapters/privileged_helper.h"
#include "halvern/diagnostics/event.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;

void refresh_endpoint_security_cache(const AdapterManager& manager) {
  refresh_endpoint_security_cache(*manager.state());
}

void refresh_endpoint_security_cache(AdapterStateCell& state) {
  const std::uint64_t now = halvern_time::now_millis();
  struct Inputs {
    std::optional<std::string> path;
    std::optional<halvern_diagnostics::DiagnosticsStore> diagnostics;
  };
  const Inputs inputs = state.with([&](const AdapterState& s) {
    if (!s.privileged_helper_enabled || !s.privileged_helper_path) return Inputs{};
    const std::uint64_t last = s.endpoint_security_last_attempt_millis;
    if (now < last || now - last < kEndpointSecurityRefreshWindowMillis) return Inputs{};
    if (!entry_exists(*s.privileged_helper_path)) return Inputs{};
    return Inputs{s.privileged_helper_path, s.diagnostics};
  });
  if (!inputs.path) return;

  const auto& names = kEndpointSecurityRefreshEvents;
  record_refresh_started(inputs.diagnostics, names, now);
  const auto run = run_privileged_helper(*inputs.path, {"esf-sample"}, kHelperEsfTimeout);
  auto sample = read_helper_run(run, kEndpointSecurityRun, read_endpoint_security_sample);
  if (!sample) {
    state.with([&](AdapterState& s) {
      s.endpoint_security_last_attempt_millis = now;
      s.endpoint_security_last_error = sample.error();
    });
    record_refresh_failed(inputs.diagnostics, names, now, sample.error());
    return;
  }
  const bool live = sample->status.can_stream_events;
  const std::size_t count = sample->events.size();
  state.with([&](AdapterState& s) {
    s.endpoint_security_status = sample->status;
    s.endpoint_security_last_error = sample->status.last_error;
    s.endpoint_security_sample = std::move(*sample);
    s.endpoint_security_last_attempt_millis = now;
    s.endpoint_security_last_success_millis = now;
  });
  if (live) {
    record_refresh_succeeded(inputs.diagnostics, names, now, count,
                             [](halvern_diagnostics::DiagnosticsEventBuilder b) {
                               return std::move(b).field("live", "true");
                             });
  } else if (inputs.diagnostics) {
    inputs.diagnostics->emit(DiagnosticsEvent::builder(DiagnosticsLevel::Warn, names.subsystem,
                                                       "adapter-refresh-degraded",
                                                       kEndpointSecurityDegradedMessage)
                                 .timestamp_millis(now)
                                 .adapter(names.adapter)
                                 .field("item_count", count)
                                 .field("live", "false")
                                 .build());
  }
}

std::string endpoint_security_runtime_detail(const AdapterState& state,
                                             const EndpointSecurityStatusSnapshot& status,
                                             std::uint64_t now_millis) {
  std::vector<std::string> parts;
  parts.push_back(adapter_health_label(state.endpoint_security_last_success_millis,
                                       state.endpoint_security_last_attempt_millis != 0,
                                       state.endpoint_security_last_error.has_value(),
                                       kEndpointSecurityRefreshWindowMillis, now_millis));
  parts.emplace_back(status.supported ? "tooling present" : "tooling unavailable");
  parts.emplace_back(status.helper_entitled ? "helper entitled" : "helper not entitled");
  if (status.running_as_root) parts.emplace_back("running as root");
  if (status.eslogger_path) {
    const std::string& path = *status.eslogger_path;
    const auto slash = path.rfind('/');
    parts.push_back("source " + (slash == std::string::npos ? path : path.substr(slash + 1)));
  }
  if (state.endpoint_security_sample) {
    parts.push_back(fmt::format("{} sampled lifecycle events", state.endpoint_security_sample->events.size()));
  }
  if (const std::uint64_t success = state.endpoint_security_last_success_millis; success != 0) {
    const std::uint64_t age = now_millis > success ? now_millis - success : 0;
    parts.push_back(fmt::format("last probe {}s ago", age / 1000));
  }
  parts.push_back(status.detail);
  if (status.last_error) parts.push_back("last error: " + *status.last_error);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " \u00B7 ";
    out += parts[i];
  }
  return out;
}

}  // namespace halvern_core::adapters
