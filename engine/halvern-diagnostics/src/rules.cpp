/*
 * Holds the fixed policy for diagnostics events: which ones share a coalescing key and for how
 * long, and which ones are worth writing to the log. The functions are lookups in constant tables
 * and keep no state, so they need no locking. The same rules apply when the log is reloaded, so
 * changing a table also changes how lines already on disk are treated.
 */
#include "halvern/diagnostics/rules.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace halvern_diagnostics {
namespace {

// Pairs an exact event type with the length of its coalescing window in milliseconds.
struct Window {
  std::string_view event_type;
  std::uint64_t millis;
};

constexpr std::uint64_t kMinute = 60'000;

// The count must match the rows: a larger one would add entries with an empty type and a window of
// 0. The longest window is 720 minutes, or 43,200,000 ms.
constexpr std::array<Window, 15> kWindows{{
    {"tick-started", kMinute},
    {"tick-completed", kMinute},
    {"gpu-sample-read", kMinute},
    {"snapshot-published", kMinute},
    {"mcp-helper-lifecycle", kMinute},
    {"tick-over-budget", 5 * kMinute},
    {"mcp-helper-reaped", 5 * kMinute},
    {"history-store-busy", 5 * kMinute},
    {"history-write-backpressure", 5 * kMinute},
    {"history-deferred-write-backpressure", 5 * kMinute},
    {"adapter-refresh-failed", 15 * kMinute},
    {"history-maintenance-failed", 15 * kMinute},
    {"history-maintenance-over-budget", 15 * kMinute},
    {"host-incident-snapshot", 60 * kMinute},
    {"system-previous-shutdown-cause", 720 * kMinute},
}};

// Field keys whose values tell otherwise equal events apart.
constexpr std::array<std::string_view, 6> kKeyFields{"path",       "error",      "adapter",
                                                     "marker_key", "capability", "incident_key"};

// Info-level event types worth keeping across restarts.
constexpr std::array<std::string_view, 30> kPersistedInfoTypes{
    "history-pruned",
    "process-action",
    "runtime-heartbeat",
    "engine-initialized",
    "mcp-server-started",
    "system-wake-marker",
    "system-sleep-marker",
    "system-power-marker",
    "mcp-helper-lifecycle",
    "session-log-tcc-churn",
    "boot-session-observed",
    "session-log-metal-error",
    "capability-state-changed",
    "telemetry-config-updated",
    "session-log-cursor-noise",
    "session-log-window-noise",
    "session-log-analysis-failed",
    "telemetry-verification-failed",
    "notification-permission-ready",
    "notification-settings-disabled",
    "notification-permission-denied",
    "session-log-notification-churn",
    "system-previous-shutdown-cause",
    "notification-permission-unknown",
    "telemetry-verification-succeeded",
    "notification-permission-requested",
    "session-log-view-bridge-cancelled",
    "notification-permission-request-failed",
    "session-log-invalid-display-identifier",
    "session-log-notification-permission-failure",
};

}  // namespace

// The match is exact and case-sensitive. A type that is not listed gives nullopt, which means no
// coalescing at all rather than a window of 0.
std::optional<std::uint64_t> coalescing_window_millis(std::string_view event_type) {
  for (const auto& w : kWindows) {
    if (w.event_type == event_type) return w.millis;
  }
  return std::nullopt;
}

// Builds text of the form level|subsystem|type|adapter=x|path=y, leaving out parts that are
// absent. Message, id and timestamp stay out, so repeats that differ in those alone share a key.
std::optional<CoalescingKey> diagnostics_coalescing_key(const DiagnosticsEvent& event) {
  const auto window = coalescing_window_millis(event.event_type);
  if (!window) return std::nullopt;
  std::string key;
  key.reserve(64);
  key += display_name(event.level);
  key += '|';
  key += display_name(event.subsystem);
  key += '|';
  key += event.event_type;
  auto part = [&](std::string_view name, std::string_view value) {
    key += '|';
    key += name;
    key += '=';
    key += value;
  };
  if (event.adapter) part("adapter", *event.adapter);
  if (event.capability) part("capability", *event.capability);
  if (event.entity_id) part("entity", *event.entity_id);
  // Fields are added in the event's own order, so the same fields in another order give a
  // different key. Those not in kKeyFields are ignored.
  for (const auto& field : event.fields) {
    if (std::find(kKeyFields.begin(), kKeyFields.end(), field.key) != kKeyFields.end()) {
      part(field.key, field.value);
    }
  }
  return CoalescingKey{std::move(key), *window};
}

// PersistedDiagnostics::open also asks this for each decoded line, so a type taken off the Info
// list disappears from existing logs at the next open.
bool should_persist_event(const DiagnosticsEvent& event) {
  switch (event.level) {
    case DiagnosticsLevel::Trace:
    case DiagnosticsLevel::Debug:
      return false;
    case DiagnosticsLevel::Warn:
    case DiagnosticsLevel::Error:
      return true;
    case DiagnosticsLevel::Info:
      break;
  }
  // Info alone reaches this point. The list is separate from the coalescing windows:
  // "mcp-helper-lifecycle" is in both, "tick-started" has a window but is not kept at Info level.
  return std::find(kPersistedInfoTypes.begin(), kPersistedInfoTypes.end(), event.event_type) !=
         kPersistedInfoTypes.end();
}

}  // namespace halvern_diagnostics
