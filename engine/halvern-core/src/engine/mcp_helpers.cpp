// Counting and reaping of bridge processes, and their lifecycle events.
#include "halvern/core/engine/mcp_helpers.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "halvern/platform/saturating.h"

namespace halvern_core::engine {

using halvern_collector::RawProcessSample;
using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_platform::saturating_increment;

namespace {

// The leading slash makes the suffix cover the whole file name: "/opt/a/halvern-mcp" matches,
// "/opt/a/my-halvern-mcp" does not.
constexpr std::string_view kBridgePathSuffix = "/halvern-mcp";

using ProcessIndex = std::unordered_map<std::uint32_t, const RawProcessSample*>;

// The tick's processes by pid, built the first time a bridge's parent is looked up:
// most ticks see no bridge at all.
class LazyIndex {
 public:
  // Keeps a view, not a copy, and the index stores pointers into it, so the caller's processes
  // must outlive this object and stay unmoved.
  explicit LazyIndex(std::span<const RawProcessSample> processes) : processes_(processes) {}
  const ProcessIndex& get() {
    if (!index_) {
      index_.emplace();
      index_->reserve(processes_.size());
      // If a pid occurs twice in the sample, the later entry wins.
      for (const RawProcessSample& process : processes_) index_->insert_or_assign(process.pid, &process);
    }
    return *index_;
  }

 private:
  std::span<const RawProcessSample> processes_;
  std::optional<ProcessIndex> index_;
};

// A start time later than now gives age 0. Plain unsigned subtraction would wrap to a huge age and
// make a new process look stale.
std::uint64_t age_of(const RawProcessSample& process, std::uint64_t now_millis) {
  return halvern_platform::saturating_sub(now_millis, process.start_time_millis);
}

// An empty own_user matches nothing, so when the user name is unknown no bridge is counted or
// signalled. A process whose user could not be read is left alone too.
bool is_own_bridge(const RawProcessSample& process, std::string_view own_user) {
  return !own_user.empty() && process.user && *process.user == own_user && is_bridge_process(process);
}

// Settles the cheap cases first: no parent, or parent pid 0 or 1, needs no index. Otherwise the
// bridge is orphaned when its parent is absent from this sample or is a service manager; one whose
// parent is a sampled shell is not.
bool is_orphaned(const RawProcessSample& process, LazyIndex& lazy) {
  if (!process.parent_pid || *process.parent_pid <= 1) return true;
  const ProcessIndex& index = lazy.get();
  const auto parent = index.find(*process.parent_pid);
  return parent == index.end() || is_service_manager(*parent->second);
}

// Age is tested first, so a young bridge never causes the index to be built.
bool is_stale(const RawProcessSample& process, LazyIndex& index, std::uint64_t now_millis) {
  return age_of(process, now_millis) >= kStaleBridgeAgeMillis && is_orphaned(process, index);
}

}  // namespace

bool is_bridge_process(const RawProcessSample& process) {
  if (process.name == kBridgeProcessName) return true;
  const auto& path = process.executable_path;
  return path && path->size() >= kBridgePathSuffix.size() && path->ends_with(kBridgePathSuffix);
}

// Unlike the bridge test, a path has to equal one of the listed executables in full.
bool is_service_manager(const RawProcessSample& process) {
  if (process.name == kServiceManager.name) return true;
  const auto& path = process.executable_path;
  return path && std::ranges::find(kServiceManager.executables, *path) != kServiceManager.executables.end();
}

// Stale helpers are included in helper_count, and the oldest age stays 0 when there are no
// helpers.
McpHelperSummary summarize_mcp_helpers(std::span<const RawProcessSample> processes, std::uint64_t now_millis,
                                       std::string_view own_user) {
  McpHelperSummary summary;
  LazyIndex index(processes);
  for (const RawProcessSample& process : processes) {
    if (!is_own_bridge(process, own_user)) continue;
    summary.helper_count = saturating_increment(summary.helper_count);
    summary.oldest_age_millis = std::max(summary.oldest_age_millis, age_of(process, now_millis));
    if (is_stale(process, index, now_millis)) summary.stale_count = saturating_increment(summary.stale_count);
  }
  return summary;
}

// Returns how many signals were delivered, not how many were tried. The reaped map must persist
// between calls, because it stops the same pid from being signalled on every tick.
std::uint32_t reap_stale_mcp_helpers(std::span<const RawProcessSample> processes, std::uint64_t now_millis,
                                     ReapedHelpers& reaped, std::string_view own_user,
                                     ProcessSignaller& signaller) {
  // Drops entries old enough for another signal. The first comparison keeps an entry dated after
  // now, as when the clock steps back, and stops the subtraction from wrapping.
  std::erase_if(reaped, [&](const auto& entry) {
    return now_millis >= entry.second && now_millis - entry.second >= kBridgeResignalMillis;
  });
  LazyIndex index(processes);
  std::uint32_t delivered = 0;
  for (const RawProcessSample& process : processes) {
    if (!is_own_bridge(process, own_user) || !is_stale(process, index, now_millis)) continue;
    // The pid is recorded before the signal is tried, so a failed attempt also waits for its entry
    // to expire.
    if (!reaped.try_emplace(process.pid, now_millis).second) continue;
    // Read as signed, a pid such as 4294967295 becomes -1. Zero and negative values address groups
    // of processes in kill-style calls, and 1 is init.
    if (static_cast<std::int32_t>(process.pid) <= 1) continue;
    if (signaller.terminate(process)) delivered = saturating_increment(delivered);
  }
  return delivered;
}

void emit_mcp_helper_reaped(const halvern_diagnostics::DiagnosticsStore& store, std::uint64_t timestamp_millis,
                            std::uint32_t reaped_count, std::uint32_t stale_count) {
  store.emit(DiagnosticsEvent::builder(DiagnosticsLevel::Warn, DiagnosticsSubsystem::Engine, "mcp-helper-reaped",
                                       "Terminated orphaned local MCP helper process(es).")
                 .timestamp_millis(timestamp_millis)
                 .field("reaped_count", reaped_count)
                 .field("stale_mcp_helper_count", stale_count)
                 .build());
}

// Compares this tick with the previous one and reports changes only, so steady helpers do not
// produce an event on every tick.
void emit_mcp_helper_lifecycle(const halvern_diagnostics::DiagnosticsStore& store, std::uint64_t timestamp_millis,
                               std::uint64_t sequence, std::uint32_t helper_count, std::uint32_t stale_count,
                               std::uint64_t oldest_age_millis, McpHelperLifecycleState& state) {
  const std::uint64_t bucket = oldest_age_millis / kBridgeAgeBucketMillis;
  bool emit = false;
  if (!state.observed) {
    emit = helper_count > 0;
  } else if (helper_count == state.helper_count && stale_count == state.stale_count) {
    // With equal counts, only the oldest helper's move to another age bucket is news. With no
    // helpers there is nothing to age, so it stays silent.
    emit = helper_count > 0 && bucket != state.age_bucket;
  } else {
    emit = true;
  }
  // Stored before the early return, so the next call compares with this tick even when nothing was
  // emitted.
  state.age_bucket = bucket;
  state.helper_count = helper_count;
  state.stale_count = stale_count;
  state.observed = true;
  if (!emit) return;

  const std::string_view message = helper_count == 0 ? "Local MCP helper processes drained."
                                   : stale_count > 0 ? "Local MCP helper lifecycle reported stale helper process(es)."
                                                     : "Local MCP helper lifecycle changed.";
  store.emit(DiagnosticsEvent::builder(stale_count > 0 ? DiagnosticsLevel::Warn : DiagnosticsLevel::Info,
                                       DiagnosticsSubsystem::Engine, "mcp-helper-lifecycle", message)
                 .timestamp_millis(timestamp_millis)
                 .sequence(sequence)
                 .field("mcp_helper_count", helper_count)
                 .field("stale_mcp_helper_count", stale_count)
                 .field("oldest_mcp_helper_age_millis", oldest_age_millis)
                 .field("age_bucket_minutes", halvern_platform::saturating_mul(bucket, std::uint64_t{15}))
                 .build());
}

}  // namespace halvern_core::engine
