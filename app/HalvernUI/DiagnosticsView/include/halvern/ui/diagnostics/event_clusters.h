// halvern/ui/diagnostics/event_clusters.h
//
// The event stream's rows: loaded events (newest first) folded into runs of neighbours
// that agree in level, subsystem, type, message, entity, adapter and capability; and the
// texts about them (summary, time span, metadata line, the switcher's signal), the
// subsystem menu's choices and each level's dot colour.
//
//   auto clusters = clusterEvents(state.diagnosticsEvents());
//   clusters[0].id();                               // "diag-9-3"
//   eventMetadataLine(clusters[0], clockText);      // "snapshot-published · 14:03:22 · repeated 3x over 24s"
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui::diagnostics {

using DiagnosticsEvent = halvern_bindings::DiagnosticsEvent;

struct DiagnosticsEventCluster {
  // In list order, newest first; never empty. The first is the representative.
  std::vector<DiagnosticsEvent> events;

  [[nodiscard]] const DiagnosticsEvent& representative() const { return events.front(); }
  [[nodiscard]] const DiagnosticsEvent& newest() const { return events.front(); }
  [[nodiscard]] const DiagnosticsEvent& oldest() const { return events.back(); }
  // The representative's id, "-", the number of events: a grown run is a new row.
  [[nodiscard]] std::string id() const;
};

// Whether b folds into a run whose representative is a.
[[nodiscard]] bool foldsInto(const DiagnosticsEvent& a, const DiagnosticsEvent& b);
// Linear: each event is compared with the last run only.
[[nodiscard]] std::vector<DiagnosticsEventCluster> clusterEvents(const std::vector<DiagnosticsEvent>& events);

// The distinct subsystems of the events, or all sixteen without events; by label.
[[nodiscard]] std::vector<halvern_bindings::DiagnosticsSubsystem> allSubsystems(
    const std::vector<DiagnosticsEvent>& events);

// "<n> loaded event(s)" or "<n> loaded event(s) condensed into <c> groups", then " · "
// and the freshness label.
[[nodiscard]] std::string eventStreamSummaryText(std::size_t eventCount, std::size_t clusterCount,
                                                 const std::string& freshnessLabel);
// "<n>s", "<n>m", "<n>h", "<n>d" from oldest to newest, or "one sample".
[[nodiscard]] std::string clusterTimespanLabel(const DiagnosticsEventCluster& cluster);

// A time of day for an epoch millisecond, as the user's locale writes it.
using ClockText = std::function<std::string(std::uint64_t millis)>;
// The ICU medium time style (seconds, no date) in the default locale and zone.
[[nodiscard]] std::string defaultClockText(std::uint64_t millis);
// "<type> · <time>", then " · repeated <n>x over <span>" for a run of more than one.
[[nodiscard]] std::string eventMetadataLine(const DiagnosticsEventCluster& cluster, const ClockText& clock);

// "<n> loaded · <c> groups".
[[nodiscard]] std::string eventStreamSignal(std::size_t eventCount, std::size_t clusterCount);

// The level dot: trace and debug secondary, info blue, warn orange, error red.
[[nodiscard]] ColourToken levelColour(halvern_bindings::DiagnosticsLevel level);

}  // namespace halvern_ui::diagnostics
