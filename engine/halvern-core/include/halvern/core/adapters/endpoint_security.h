// halvern/core/adapters/endpoint_security.h
//
// The process-event monitor, read through the privileged helper's "esf-sample": a
// readiness report of the event stream and a batch of recent exec, fork and exit
// events. On Linux the helper takes them from the kernel's process-events connector
// (netlink NETLINK_CONNECTOR, CN_IDX_PROC, which needs CAP_NET_ADMIN); the engine has no
// monitor of its own, so without a helper there are no events.
//
//   refresh_endpoint_security_cache(manager);   // at most once per 30 s
//
// The helper path and enabled flag are the privileged helper's (privileged_helper.h),
// and so are the run's rules: trust check, clean environment, a 10 s deadline.
#pragma once

#include <cstdint>
#include <string>

#include "halvern/core/adapters/helper_records.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/state.h"

namespace halvern_core::adapters {

inline constexpr std::uint64_t kEndpointSecurityRefreshWindowMillis = 30000;

inline constexpr RefreshEventNames kEndpointSecurityRefreshEvents{
    halvern_diagnostics::DiagnosticsSubsystem::AdapterHelper, "endpoint-security",
    "Starting process-event helper refresh.", "Process-event helper refresh succeeded.",
    "Process-event helper refresh failed."};
inline constexpr std::string_view kEndpointSecurityDegradedMessage =
    "Process-event helper is configured but not yet able to stream events.";

// One "esf-sample" refresh. Nothing happens and nothing is recorded while the helper is
// disabled or has no path, while the last attempt is under 30 s old (one in the future
// counts as now), or while no file is at the path. A success stores status and sample
// together and takes the helper's own last_error as the adapter's; its event is
// "adapter-refresh-succeeded" when the helper can stream events, else
// "adapter-refresh-degraded" (warn), both with "item_count" and "live". A failure keeps
// the previous status and sample.
void refresh_endpoint_security_cache(AdapterStateCell& state);
void refresh_endpoint_security_cache(const AdapterManager& manager);

// "<health> · tooling present|unavailable · helper entitled|not entitled[ · running as
// root][ · source <last path component>][ · <n> sampled lifecycle events][ · last probe
// <s>s ago] · <detail>[ · last error: <error>]". Called with the state lock held.
[[nodiscard]] std::string endpoint_security_runtime_detail(const AdapterState& state,
                                                           const EndpointSecurityStatusSnapshot& status,
                                                           std::uint64_t now_millis);

}  // namespace halvern_core::adapters
