/*
 * Folds repeated diagnostics events into clusters and produces the text and colours that describe
 * them. Clustering is one pass in input order, so equal events parted by a different one stay in
 * separate clusters. The label functions then work from a finished cluster, or from the event and
 * cluster counts alone. clusterEvents never makes an empty cluster, and foldsInto is the single
 * rule for what counts as a repeat.
 */
#include "halvern/ui/diagnostics/event_clusters.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "halvern/ui/diagnostics/diagnostics_sections.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/operatorpanel/process_action_clock.h"

namespace halvern_ui::diagnostics {

// The size is part of the id, so a cluster that gains an event also gets a new id: "e7-2" becomes
// "e7-3".
std::string DiagnosticsEventCluster::id() const {
  return representative().id + "-" + std::to_string(events.size());
}

// Ids and timestamps are left out of the comparison, because repeats of one event differ in
// exactly those.
bool foldsInto(const DiagnosticsEvent& a, const DiagnosticsEvent& b) {
  return a.level == b.level && a.subsystem == b.subsystem && a.event_type == b.event_type &&
         a.message == b.message && a.entity_id == b.entity_id && a.adapter == b.adapter &&
         a.capability == b.capability;
}

std::vector<DiagnosticsEventCluster> clusterEvents(const std::vector<DiagnosticsEvent>& events) {
  std::vector<DiagnosticsEventCluster> clusters;
  for (const auto& event : events) {
    // Only the last cluster is tested, so the sequence A A B A gives three clusters of 2, 1 and 1
    // events.
    if (!clusters.empty() && foldsInto(clusters.back().representative(), event)) {
      clusters.back().events.push_back(event);
    } else {
      clusters.push_back(DiagnosticsEventCluster{{event}});
    }
  }
  return clusters;
}

std::vector<halvern_bindings::DiagnosticsSubsystem> allSubsystems(const std::vector<DiagnosticsEvent>& events) {
  std::vector<halvern_bindings::DiagnosticsSubsystem> out;
  // With no events every subsystem is listed. The cast needs the enum values to run from 0 without
  // gaps.
  if (events.empty()) {
    for (std::size_t i = 0; i < kDiagnosticsSubsystemCount; ++i) {
      out.push_back(static_cast<halvern_bindings::DiagnosticsSubsystem>(i));
    }
  } else {
    std::set<halvern_bindings::DiagnosticsSubsystem> seen;
    for (const auto& event : events) {
      if (seen.insert(event.subsystem).second) out.push_back(event.subsystem);
    }
  }
  // Subsystems with equal labels keep the order in which they were first seen.
  std::stable_sort(out.begin(), out.end(),
                   [](auto a, auto b) { return subsystemLabel(a) < subsystemLabel(b); });
  return out;
}

std::string eventStreamSummaryText(std::size_t eventCount, std::size_t clusterCount,
                                   const std::string& freshnessLabel) {
  std::string text = std::to_string(eventCount) + " loaded event(s)";
  // When both counts match, nothing was folded and the phrase is dropped; 12 events in 5 clusters
  // read "12 loaded event(s) condensed into 5 groups".
  if (clusterCount != eventCount) text += " condensed into " + std::to_string(clusterCount) + " groups";
  return text + " \u00B7 " + freshnessLabel;
}

std::string clusterTimespanLabel(const DiagnosticsEventCluster& cluster) {
  const std::uint64_t newest = cluster.newest().timestamp_millis;
  const std::uint64_t oldest = cluster.oldest().timestamp_millis;
  // An oldest time of 0 is none: no span either.
  if (cluster.events.size() < 2 || oldest == 0 || oldest >= newest) return "one sample";
  // The newest event takes the place of now, so the label gives the length of the run and not its
  // age.
  return ageLabel(oldest, newest);
}

std::string defaultClockText(std::uint64_t millis) {
  const std::chrono::system_clock::time_point time{std::chrono::milliseconds(millis)};
  return processActionClockText(time);
}

std::string eventMetadataLine(const DiagnosticsEventCluster& cluster, const ClockText& clock) {
  std::string line = cluster.representative().event_type + " \u00B7 " + clock(cluster.newest().timestamp_millis);
  if (cluster.events.size() > 1) {
    line += " \u00B7 repeated " + std::to_string(cluster.events.size()) + "x over " + clusterTimespanLabel(cluster);
  }
  return line;
}

std::string eventStreamSignal(std::size_t eventCount, std::size_t clusterCount) {
  return std::to_string(eventCount) + " loaded \u00B7 " + std::to_string(clusterCount) + " groups";
}

ColourToken levelColour(halvern_bindings::DiagnosticsLevel level) {
  switch (level) {
    case halvern_bindings::DiagnosticsLevel::Trace:
    case halvern_bindings::DiagnosticsLevel::Debug: return ColourToken::secondary;
    case halvern_bindings::DiagnosticsLevel::Info: return ColourToken::blue;
    case halvern_bindings::DiagnosticsLevel::Warn: return ColourToken::orange;
    case halvern_bindings::DiagnosticsLevel::Error: return ColourToken::red;
  }
  // Reached only by a value outside the named levels.
  return ColourToken::secondary;
}

}  // namespace halvern_ui::diagnostics
