// halvern/diagnostics/rules.h
//
// The two rules the store applies to every event it records, also used when the log
// file is reloaded: which events coalesce with which (and for how long), and which
// events are worth keeping across restarts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "halvern/diagnostics/event.h"

namespace halvern_diagnostics {

struct CoalescingEntry {
  std::uint64_t last_millis = 0;    // timestamp of the last event with the key that got through
  std::uint64_t window_millis = 0;  // the key's coalescing window
  friend bool operator==(const CoalescingEntry&, const CoalescingEntry&) = default;
};

// Ordered by the key's bytes.
using CoalescingMap = std::map<std::string, CoalescingEntry>;

struct CoalescingKey {
  std::string key;
  std::uint64_t window_millis = 0;
  friend bool operator==(const CoalescingKey&, const CoalescingKey&) = default;
};

// The key ("Warn|AdapterDocker|adapter-refresh-failed|adapter=docker|error=...") and
// window of an event, or none for event types that never coalesce.
std::optional<CoalescingKey> diagnostics_coalescing_key(const DiagnosticsEvent& event);

// The coalescing window of an event type, or none.
std::optional<std::uint64_t> coalescing_window_millis(std::string_view event_type);

// Whether the event belongs in the log file: warn and error always, info for a fixed
// set of event types, trace and debug never.
bool should_persist_event(const DiagnosticsEvent& event);

}  // namespace halvern_diagnostics
