// Boot-session and host-incident events of the published snapshot.
#include "halvern/core/engine/incidents.h"

#include <fmt/format.h>

#include <cmath>

#include "halvern/core/engine/engine.h"
#include "halvern/platform/saturating.h"

namespace halvern_core::engine {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_model::SystemSnapshot;

namespace {

// Binary units, used both for the memory thresholds and by format_bytes().
constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kGiB = 1'073'741'824;

// Figures in texts: a reading that is not a number shows as 0.
double figure(float value) { return std::isnan(value) ? 0.0 : static_cast<double>(value); }
// Rounds for sentences meant to be read: 12345.6 shows as 12346, while the event fields use
// one_decimal() and keep 12345.6.
std::string whole(float value) { return fmt::format("{:.0f}", figure(value)); }
std::string one_decimal(float value) { return fmt::format("{:.1f}", figure(value)); }

// Any one of the three measures is enough. With 13 of 16 GiB used the ratio is 0.8125, a warning;
// the same host with 16 GiB of swap in use is critical.
std::optional<HostIncidentSnapshot> memory_incident(const halvern_model::HostSnapshot& host) {
  // A total of 0 would make the division meaningless, so the ratio counts as 0; swap and
  // compressed memory can still raise the incident.
  const double used_ratio = host.memory_total_bytes == 0
                                ? 0.0
                                : static_cast<double>(host.memory_used_bytes) /
                                      static_cast<double>(host.memory_total_bytes);
  const std::uint64_t swap = host.swap_used_bytes;
  const std::uint64_t compressed = host.compressed_memory_bytes;
  IncidentSeverity severity;
  // Critical is tested first because its values also meet the warning limits.
  if (used_ratio >= 0.9 || swap >= 16 * kGiB || compressed >= 6 * kGiB) {
    severity = IncidentSeverity::Critical;
  } else if (used_ratio >= 0.8 || swap >= 8 * kGiB || compressed >= 4 * kGiB) {
    severity = IncidentSeverity::Warning;
  } else {
    return std::nullopt;
  }
  // The key identifies the incident between snapshots, and emit_host_incident_snapshots() compares
  // it with the same literal to request a wake, so the two must change together. The detail has
  // rounded sizes, the fields exact byte counts.
  return HostIncidentSnapshot{
      "memory-pressure",
      severity,
      severity == IncidentSeverity::Critical ? "Critical host memory pressure incident snapshot recorded."
                                             : "Host memory pressure incident snapshot recorded.",
      fmt::format("Memory pressure reached {:.0f}% used with {} compressed and {} swap in use.", used_ratio * 100.0,
                  format_bytes(compressed), format_bytes(swap)),
      {{"memory_used_bytes", std::to_string(host.memory_used_bytes)},
       {"memory_total_bytes", std::to_string(host.memory_total_bytes)},
       {"compressed_memory_bytes", std::to_string(compressed)},
       {"swap_used_bytes", std::to_string(swap)}}};
}

// Needs the whole snapshot, not just the host part, to name the entity behind the wakeups. A
// reading that is not a number fails both comparisons and raises nothing.
std::optional<HostIncidentSnapshot> wakeup_incident(const SystemSnapshot& snapshot) {
  const float wakeups = snapshot.host.wakeups_per_second;
  IncidentSeverity severity;
  if (wakeups >= 25000.0f) {
    severity = IncidentSeverity::Critical;
  } else if (wakeups >= 12000.0f) {
    severity = IncidentSeverity::Warning;
  } else {
    return std::nullopt;
  }
  std::string detail;
  // Also guards the front() below, which must not be called on an empty list.
  if (snapshot.entities.empty()) {
    detail = "Host wakeups are elevated at " + whole(wakeups) + "/s with no clear entity leader.";
  } else {
    const halvern_model::EntitySnapshot* leader = &snapshot.entities.front();
    for (const auto& entity : snapshot.entities) {
      // The strict comparison keeps the earlier entity on a tie.
      if (entity.metrics.wakeups_per_second > leader->metrics.wakeups_per_second) leader = &entity;
    }
    detail = leader->display_name + " is currently the top wakeup leader at " +
             whole(leader->metrics.wakeups_per_second) + "/s while the host is at " + whole(wakeups) + "/s.";
  }
  return HostIncidentSnapshot{"host-wakeup-storm",
                              severity,
                              severity == IncidentSeverity::Critical
                                  ? "Critical host wakeup storm incident snapshot recorded."
                                  : "Host wakeup storm incident snapshot recorded.",
                              std::move(detail),
                              {{"wakeups_per_second", one_decimal(wakeups)}}};
}

// Depends on the thermal state alone; the CPU and wakeup figures are there for context.
std::optional<HostIncidentSnapshot> thermal_incident(const halvern_model::HostSnapshot& host) {
  IncidentSeverity severity;
  if (host.thermal_state == halvern_model::ThermalState::Critical) {
    severity = IncidentSeverity::Critical;
  } else if (host.thermal_state == halvern_model::ThermalState::Serious) {
    severity = IncidentSeverity::Warning;
  } else {
    return std::nullopt;
  }
  // Two states get this far, so the severity is enough to tell which one it was.
  const std::string state = severity == IncidentSeverity::Critical ? "Critical" : "Serious";
  return HostIncidentSnapshot{
      "thermal-pressure",
      severity,
      severity == IncidentSeverity::Critical ? "Critical host thermal pressure incident snapshot recorded."
                                             : "Host thermal pressure incident snapshot recorded.",
      "Host thermal state is " + state + " with CPU " + one_decimal(host.cpu_percent) + "% and wakeups " +
          whole(host.wakeups_per_second) + "/s.",
      {{"thermal_state", state},
       {"cpu_percent", one_decimal(host.cpu_percent)},
       {"wakeups_per_second", one_decimal(host.wakeups_per_second)}}};
}

DiagnosticsLevel level_of(IncidentSeverity severity) {
  return severity == IncidentSeverity::Critical ? DiagnosticsLevel::Error : DiagnosticsLevel::Warn;
}

}  // namespace

// There is no step between bytes and MiB: 1,048,575 shows as "1048575 B", 1,572,864 as "1.5 MiB"
// and 1,610,612,736 as "1.50 GiB".
std::string format_bytes(std::uint64_t bytes) {
  if (bytes < kMiB) return std::to_string(bytes) + " B";
  if (bytes < kGiB) return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / static_cast<double>(kMiB));
  return fmt::format("{:.2f} GiB", static_cast<double>(bytes) / static_cast<double>(kGiB));
}

std::string_view severity_text(IncidentSeverity severity) {
  return severity == IncidentSeverity::Critical ? "critical" : "warning";
}

// Reports a boot session when its key differs from the last one reported. last_boot_key is the
// caller's memory between calls and has to be passed in again with the next snapshot.
void emit_boot_session_observed(const halvern_diagnostics::DiagnosticsStore& store, const SystemSnapshot& snapshot,
                                std::optional<std::string>& last_boot_key) {
  const auto& session = snapshot.host.boot_session;
  if (!session) return;
  std::string key;
  // The boot id is preferred and the boot time stands in for it. With neither there is nothing to
  // compare, so the call ends and the remembered key stays.
  if (session->boot_id) {
    key = *session->boot_id;
  } else if (session->boot_time_millis) {
    key = std::to_string(*session->boot_time_millis);
  } else {
    return;
  }
  // An empty last_boot_key equals no string, so the first identified session is reported.
  if (last_boot_key == key) return;
  auto event = DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Engine,
                                         "boot-session-observed",
                                         "Observed the active boot session in the latest host snapshot.")
                   .timestamp_millis(snapshot.captured_at_millis)
                   .sequence(snapshot.sequence);
  // Fields are added for the values that are present, so a missing one is left out instead of
  // appearing as zero.
  if (session->boot_id) event.field("boot_id", *session->boot_id);
  if (session->boot_time_millis) event.field("boot_time_millis", *session->boot_time_millis);
  if (session->host_uptime_millis) event.field("host_uptime_millis", *session->host_uptime_millis);
  if (const auto& shutdown = session->previous_shutdown) {
    event.field("previous_shutdown_source", shutdown->source);
    event.field("previous_shutdown_code", shutdown->code.value_or("unknown"));
    event.field("previous_shutdown_detail", shutdown->detail);
  }
  store.emit(std::move(event).build());
  // Moved from last, once the comparison and the event are done with it.
  last_boot_key = std::move(key);
}

// At most one incident of each kind, so the keys within a result are distinct. The order here is
// the order in which the events are emitted.
std::vector<HostIncidentSnapshot> host_incidents(const SystemSnapshot& snapshot) {
  std::vector<HostIncidentSnapshot> incidents;
  if (auto memory = memory_incident(snapshot.host)) incidents.push_back(std::move(*memory));
  if (auto wakeups = wakeup_incident(snapshot)) incidents.push_back(std::move(*wakeups));
  if (auto thermal = thermal_incident(snapshot.host)) incidents.push_back(std::move(*thermal));
  return incidents;
}

// Limits repeats with one memo per incident key, which the caller keeps from snapshot to snapshot.
// Time is measured by the capture times of the snapshots, not by the clock at the call.
void emit_host_incident_snapshots(const halvern_diagnostics::DiagnosticsStore& store, const SystemSnapshot& snapshot,
                                  HostIncidentMemos& memos, std::atomic<bool>& wake) {
  const std::uint64_t now = snapshot.captured_at_millis;
  std::vector<HostIncidentSnapshot> incidents = host_incidents(snapshot);

  // An incident that has passed loses its memo, along with any count of suppressed repeats. If it
  // comes back, it is reported at once, even within the suppression time.
  std::erase_if(memos, [&](const auto& memo) {
    return std::ranges::none_of(incidents, [&](const auto& incident) { return incident.incident_key == memo.first; });
  });
  for (const auto& incident : incidents) {
    if (incident.incident_key == "memory-pressure" && incident.severity == IncidentSeverity::Critical) {
      // Requested for every snapshot with critical memory pressure, including those whose event is
      // suppressed below.
      request_wake(wake);
    }
  }

  std::string top_ids;
  std::string top_names;
  // Takes up to three entities in the order of the snapshot, without sorting them here. The
  // separator goes before every entry but the first, as in "a,b,c".
  for (std::size_t i = 0; i < snapshot.entities.size() && i < 3; ++i) {
    if (i > 0) {
      top_ids += ",";
      top_names += " | ";
    }
    top_ids += snapshot.entities[i].entity_id;
    top_names += snapshot.entities[i].display_name;
  }
  const auto& session = snapshot.host.boot_session;

  for (auto& incident : incidents) {
    auto memo = memos.find(incident.incident_key);
    // Suppresses a repeat of the same severity within the time limit. A change from warning to
    // critical, or back, is emitted at once. If the capture time is earlier than the last
    // emission, the saturating difference is 0 and the repeat is suppressed too.
    if (memo != memos.end() && memo->second.severity == incident.severity &&
        halvern_platform::saturating_sub(now, memo->second.last_emitted_millis) < kIncidentSuppressionMillis) {
      // The time of the last emission is left alone, so the limit runs from the last event that
      // went out, and a lasting incident is reported again when it expires.
      memo->second.suppressed_count = halvern_platform::saturating_increment(memo->second.suppressed_count);
      continue;
    }
    // Carries the number of repeats held back since the last event: after one event and two
    // suppressed repeats, the next event says 2.
    auto event = DiagnosticsEvent::builder(level_of(incident.severity), DiagnosticsSubsystem::History,
                                           "host-incident-snapshot", incident.message)
                     .timestamp_millis(now)
                     .sequence(snapshot.sequence)
                     .field("incident_key", incident.incident_key)
                     .field("suppressed_count", memo == memos.end() ? 0u : memo->second.suppressed_count)
                     .field("severity", severity_text(incident.severity))
                     .field("detail", incident.detail);
    if (session && session->boot_id) event.field("boot_id", *session->boot_id);
    if (!top_ids.empty()) event.field("top_entity_ids", top_ids);
    if (!top_names.empty()) event.field("top_entity_names", top_names);
    for (const auto& [key, value] : incident.fields) event.field(key, value);
    store.emit(std::move(event).build());
    // Must follow the event, which still reads the old count. It restarts the time limit and sets
    // the count back to 0.
    memos.insert_or_assign(incident.incident_key, IncidentMemo{incident.severity, now, 0});
  }
}

}  // namespace halvern_core::engine
