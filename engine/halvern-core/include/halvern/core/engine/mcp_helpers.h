// halvern/core/engine/mcp_helpers.h
//
// The bridge processes ("halvern-mcp") that AI clients start: counted on every tick,
// and the stale orphaned ones terminated. A bridge counts only when it runs as this
// process's user. It is orphaned when its parent is gone, is pid 0 or 1, was not
// sampled, or is a service manager (systemd re-parents orphans to the user's
// `systemd --user`, which is itself a sampled process); stale when orphaned and at
// least 15 minutes old.
//
//   const std::string user = current_user_name().value_or("");
//   auto summary = summarize_mcp_helpers(raw.processes, now, user);
//   auto reaped = reap_stale_mcp_helpers(raw.processes, now, reaped_helpers, user, signaller);
//   ...
//   emit_mcp_helper_lifecycle(store, now, sequence, summary.helper_count,
//                             summary.stale_count, summary.oldest_age_millis, lifecycle);
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "halvern/collector/raw.h"
#include "halvern/diagnostics/store.h"

namespace halvern_core::engine {

inline constexpr std::string_view kBridgeProcessName = "halvern-mcp";
inline constexpr std::uint64_t kStaleBridgeAgeMillis = 900'000;
inline constexpr std::uint64_t kBridgeResignalMillis = 60'000;
inline constexpr std::uint64_t kBridgeAgeBucketMillis = 900'000;

// The service manager that adopts orphans of a session.
struct ServiceManagerVocabulary {
  std::string_view name;
  std::array<std::string_view, 2> executables;
};
inline constexpr ServiceManagerVocabulary kServiceManager{
    "systemd", {"/usr/lib/systemd/systemd", "/lib/systemd/systemd"}};

// Named "halvern-mcp", or an executable path of at least 12 bytes ending in
// "/halvern-mcp".
[[nodiscard]] bool is_bridge_process(const halvern_collector::RawProcessSample& process);
// Named like the service manager or running one of its executables.
[[nodiscard]] bool is_service_manager(const halvern_collector::RawProcessSample& process);

// This process's real user's name; none when the user database has no entry.
[[nodiscard]] std::optional<std::string> current_user_name();

struct McpHelperSummary {
  std::uint32_t helper_count = 0;  // saturating
  std::uint32_t stale_count = 0;   // saturating
  std::uint64_t oldest_age_millis = 0;
  friend bool operator==(const McpHelperSummary&, const McpHelperSummary&) = default;
};

// Bridges of own_user among processes (none when own_user is empty).
[[nodiscard]] McpHelperSummary summarize_mcp_helpers(
    std::span<const halvern_collector::RawProcessSample> processes, std::uint64_t now_millis,
    std::string_view own_user);

// Delivers the termination signal to one sampled process, or fails.
class ProcessSignaller {
 public:
  virtual ~ProcessSignaller() = default;
  // True when the signal was delivered to the process the sample describes.
  [[nodiscard]] virtual bool terminate(const halvern_collector::RawProcessSample& process) = 0;
};

// SIGTERM through a pidfd, only to the process with the sample's start time and this
// process's real user (halvern_collector::signal_sampled_process).
class PidfdProcessSignaller final : public ProcessSignaller {
 public:
  [[nodiscard]] bool terminate(const halvern_collector::RawProcessSample& process) override;
};

// pid to the time its termination was attempted; owned by the tick.
using ReapedHelpers = std::map<std::uint32_t, std::uint64_t>;

// Forgets attempts a minute old or older, then tries once per stale bridge not
// attempted yet (never pids 0 and 1); gives the number delivered. A failed attempt is
// not repeated until it expires.
[[nodiscard]] std::uint32_t reap_stale_mcp_helpers(
    std::span<const halvern_collector::RawProcessSample> processes, std::uint64_t now_millis,
    ReapedHelpers& reaped, std::string_view own_user, ProcessSignaller& signaller);

// "mcp-helper-reaped" (warn): reaped_count and stale_mcp_helper_count.
void emit_mcp_helper_reaped(const halvern_diagnostics::DiagnosticsStore& store,
                            std::uint64_t timestamp_millis, std::uint32_t reaped_count,
                            std::uint32_t stale_count);

// What the last lifecycle report saw; owned by the tick.
struct McpHelperLifecycleState {
  std::uint64_t age_bucket = 0;
  std::uint32_t helper_count = 0;
  std::uint32_t stale_count = 0;
  bool observed = false;
  friend bool operator==(const McpHelperLifecycleState&, const McpHelperLifecycleState&) = default;
};

// "mcp-helper-lifecycle" when the counts change (also to zero), when the oldest
// bridge's age enters another 15-minute bucket, and at the first tick with bridges.
void emit_mcp_helper_lifecycle(const halvern_diagnostics::DiagnosticsStore& store,
                               std::uint64_t timestamp_millis, std::uint64_t sequence,
                               std::uint32_t helper_count, std::uint32_t stale_count,
                               std::uint64_t oldest_age_millis, McpHelperLifecycleState& state);

}  // namespace halvern_core::engine
