/*
 * Turns history, timeline, host and agent records into the labels, tones and rows that the
 * workspaces show. Small helpers each settle one text or one tone, and the builders of pills,
 * modules, tiles and cards combine them, so the same figure reads alike wherever it appears.
 * Nothing is remembered between calls except a constant byte formatter, and the current time is
 * passed in by the caller. For the agents, tarnelStatus ranks the evidence in the snapshot, and
 * the presentation and the tab choice follow from its result.
 */
#include "halvern/app/workspaces/workspace_rules.h"

#include <algorithm>
#include <array>

#include "halvern/bindings/host_readings.h"
#include "halvern/ui/byteformat/byte_count_formatter.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/tarnel/tarnel_identity.h"

namespace halvern_app {

namespace {

using halvern_bindings::TimelineSeverity;

std::string count(std::uint64_t value) { return std::to_string(value); }

}  // namespace

// The switch has no default, so a compiler can point out a tone that was added without a name. The
// last return covers a value outside the enum.
std::string_view toneName(Tone tone) {
  switch (tone) {
    case Tone::green: return "green";
    case Tone::orange: return "orange";
    case Tone::red: return "red";
    case Tone::blue: return "blue";
    case Tone::secondary: return "secondary";
    case Tone::accent: return "accent";
  }
  return "secondary";
}

// --- Activity ------------------------------------------------------------------------

const OptionalHistorySummary& effectiveHistorySummary(const OptionalHistorySummary& store,
                                                      const OptionalHistorySummary& range) {
  // Returns a reference to one of the arguments, so both must outlive its use. If neither holds a
  // summary the result is the empty range. The two are never mixed: a present store summary
  // supplies every field.
  return store ? store : range;
}

std::string relativeActivityTime(std::uint64_t instantMillis, std::uint64_t nowMillis) {
  // Tested first because the unsigned subtraction below would wrap to an enormous age if the
  // event's clock ran slightly ahead.
  if (nowMillis < instantMillis) return "just now";
  const std::uint64_t age = nowMillis - instantMillis;
  // Each unit is cut off, not rounded, and starts exactly at its bound: 59'999 ms reads "59s ago",
  // 60'000 reads "1m ago" and 7'199'999 still reads "1h ago". Equal instants read "0s ago".
  if (age < 60'000) return count(age / 1000) + "s ago";
  if (age < 3'600'000) return count(age / 60'000) + "m ago";
  if (age < 86'400'000) return count(age / 3'600'000) + "h ago";
  return count(age / 86'400'000) + "d ago";
}

std::string historyCoverageLabel(const OptionalHistorySummary& summary, std::uint64_t nowMillis) {
  // A window needs both of its ends. With an oldest snapshot two days old and a newest one 30
  // seconds old the label is "2d ago to 30s ago".
  if (!summary || !summary->oldest_millis || !summary->newest_millis) return "No coverage window loaded";
  return relativeActivityTime(*summary->oldest_millis, nowMillis) + " to " +
         relativeActivityTime(*summary->newest_millis, nowMillis);
}

std::string activityByteText(std::uint64_t bytes) {
  // Built on the first call and shared by later ones.
  static const halvern_ui::ByteCountFormatter formatter{halvern_ui::ByteUnit::kilobytes,
                                                        halvern_ui::ByteUnit::megabytes,
                                                        halvern_ui::ByteUnit::gigabytes};
  return formatter.format(bytes);
}

std::string storeSizeText(const OptionalHistorySummary& summary) {
  // A missing summary is told apart from an empty store, which shows a size of zero.
  if (!summary) return "No summary";
  // Two sizes near 2^64 together stay at the largest count rather than wrapping.
  const std::uint64_t total = summary->store_bytes > UINT64_MAX - summary->wal_bytes
                                  ? UINT64_MAX
                                  : summary->store_bytes + summary->wal_bytes;
  return activityByteText(total);
}

std::vector<TimelineEvent> recentEvents(const std::vector<TimelineEvent>& timeline) {
  std::vector<TimelineEvent> events = timeline;
  // The comparison must be strict: with >= equal timestamps would each come before the other,
  // which sorting does not allow. For timestamps 10, 30, 30, 20 the result is both 30s in their
  // timeline order, then 20, then 10.
  std::stable_sort(events.begin(), events.end(),
                   [](const TimelineEvent& a, const TimelineEvent& b) { return a.timestamp_millis > b.timestamp_millis; });
  // Cut only after sorting, since the newest events may stand anywhere in the timeline. A shorter
  // list is kept whole.
  if (events.size() > 5) events.resize(5);
  return events;
}

// Events of other severities count in the total only, so warning and critical together never
// exceed it.
TimelineCounts timelineCounts(const std::vector<TimelineEvent>& timeline) {
  TimelineCounts counts;
  counts.total = timeline.size();
  for (const auto& event : timeline) {
    if (event.severity == TimelineSeverity::Warning) ++counts.warning;
    if (event.severity == TimelineSeverity::Critical) ++counts.critical;
  }
  return counts;
}

std::string timelinePressureDetail(const TimelineCounts& counts) {
  // Both counts are shown even at zero: an empty timeline reads "0 warning · 0 critical".
  return count(counts.warning) + " warning · " + count(counts.critical) + " critical";
}

Tone eventPressureTone(const TimelineCounts& counts) {
  // A single critical event outranks any number of warnings.
  if (counts.critical > 0) return Tone::red;
  if (counts.warning > 0) return Tone::orange;
  return Tone::green;
}

Tone historyLoadTone(const HistoryInputs& history) {
  // The order matters: an error that is still set keeps the tone orange while a new load runs.
  // Without an error or a running load, zero loaded snapshots are orange too.
  if (history.loadError) return Tone::orange;
  if (history.isLoading) return Tone::blue;
  return history.loadedSnapshots > 0 ? Tone::green : Tone::orange;
}

Tone storeHealthTone(const OptionalHistorySummary& summary) {
  if (!summary) return Tone::secondary;
  // One quarantined row or one pending write is enough for orange; secondary is kept for not
  // knowing.
  return summary->quarantine_count != 0 || summary->pending_writes != 0 ? Tone::orange : Tone::green;
}

Tone walTone(const OptionalHistorySummary& summary) {
  if (!summary) return Tone::secondary;
  constexpr std::uint64_t kWalFloor = 67'108'864;
  // The larger of the two bounds applies. For a 10 MiB database that is the 64 MiB floor, so a 20
  // MiB WAL stays green although it is bigger than the database. For a 1 GiB database it is 512
  // MiB. A WAL exactly at the bound is still green.
  return summary->wal_bytes > std::max(summary->store_bytes / 2, kWalFloor) ? Tone::orange : Tone::green;
}

std::vector<StatusPillText> activityStatusPills(const TimelineCounts& counts, const HistoryInputs& history) {
  // The tone of Snapshots is settled apart from its text, so a load that runs while an error is
  // set reads "Loading" in orange.
  return {
      {"Events", count(counts.total), "timeline.selection", eventPressureTone(counts)},
      {"Snapshots", history.isLoading ? "Loading" : count(history.loadedSnapshots), "clock", historyLoadTone(history)},
      {"Store", storeSizeText(history.summary()), "externaldrive", storeHealthTone(history.summary())},
  };
}

std::vector<ModuleText> activityModules(const TimelineCounts& counts, const HistoryInputs& history) {
  // Refers into history, so it is valid only as long as that argument is.
  const auto& summary = history.summary();
  // The keys are those of kActivityTabNames in the same order, so each is a name that
  // setSelectedTab accepts. Number and order of the modules never vary, which lets the rail update
  // its rows in place.
  return {
      {"overview", "Overview", "Time-domain summary", "rectangle.grid.2x2",
       "Recent changes, event pressure, history coverage, and load status.",
       count(counts.total) + " events · " + count(history.loadedSnapshots) + " loaded", eventPressureTone(counts)},
      {"history", "History", "Persisted snapshots", "clock.arrow.trianglehead.counterclockwise.rotate.90",
       "Stored snapshots, trends, recurring entities, and before/after comparisons.",
       history.isLoading ? "loading persisted snapshots" : count(history.loadedSnapshots) + " loaded snapshots",
       historyLoadTone(history)},
      {"timeline", "Timeline", "Recent events", "timeline.selection",
       "Live events, alerts, anomalies, regressions, and recently finished processes.", timelinePressureDetail(counts),
       eventPressureTone(counts)},
      {"storage", "Storage", "Store health", "externaldrive",
       "History DB/WAL size, retention coverage, quarantine, and maintenance state.",
       storeSizeText(summary) + " · " + count(summary ? summary->pending_writes : 0) + " pending",
       storeHealthTone(summary)},
  };
}

std::vector<MetricText> activityOverviewTiles(const TimelineCounts& counts, const HistoryInputs& history, bool safeMode,
                                              std::uint64_t nowMillis) {
  const auto& summary = history.summary();
  // Unrounded: 750.4 ms reads "750 ms" yet is above the bound.
  const double duration = history.lastLoadDurationMillis;
  // The first two tiles share the event pressure tone, so with no critical events and two warnings
  // the Critical tile shows 0 in orange. Without a summary the persisted range shows 0 beside "No
  // coverage window loaded". A duration of exactly 750 is still green.
  return {
      {"Timeline events", count(counts.total), timelinePressureDetail(counts), "timeline.selection",
       eventPressureTone(counts)},
      {"Critical", count(counts.critical), count(counts.warning) + " warning event(s)", "exclamationmark.triangle",
       eventPressureTone(counts)},
      {"Loaded history", count(history.loadedSnapshots), history.isLoading ? "loading now" : "snapshots in memory",
       "clock", historyLoadTone(history)},
      {"Persisted range", count(summary ? summary->range_count : 0), historyCoverageLabel(summary, nowMillis),
       "tray.full", storeHealthTone(summary)},
      {"Last load", halvern_ui::formatFixed(duration, 0) + " ms", history.loadStatus.value_or("history loader idle"),
       "speedometer", duration > 750 ? Tone::orange : Tone::green},
      {"Safe mode", safeMode ? "On" : "Off", safeMode ? "bounded heavy views" : "full detail by default",
       "shield.lefthalf.filled", safeMode ? Tone::green : Tone::orange},
  };
}

std::optional<std::vector<DetailLine>> historyStatusLines(const HistoryInputs& history, std::uint64_t nowMillis) {
  const auto& summary = history.summary();
  // Absent differs from empty: with a summary there are always at least three lines.
  if (!summary) return std::nullopt;
  std::vector<DetailLine> lines{
      {"Snapshots", count(summary->snapshot_count) + " persisted · " + count(summary->range_count) + " in selected range"},
      {"Coverage", historyCoverageLabel(summary, nowMillis)},
      {"Store", activityByteText(summary->store_bytes) + " DB · " + activityByteText(summary->wal_bytes) + " WAL"},
  };
  // The quarantine and pending lines appear only above zero, so a store with neither shows just
  // the three lines above.
  if (summary->quarantine_count > 0) {
    lines.push_back({"Quarantine", count(summary->quarantine_count) + " incompatible row(s)"});
  }
  if (summary->pending_writes > 0) lines.push_back({"Pending writes", count(summary->pending_writes)});
  return lines;
}

std::vector<MetricText> storageCards(const HistoryInputs& history) {
  const auto& summary = history.summary();
  const std::uint64_t quarantine = summary ? summary->quarantine_count : 0;
  const std::uint64_t pending = summary ? summary->pending_writes : 0;
  // Holds the texts for a session without a report; the block below replaces the value and the
  // detail, and the tone only for a cancelled run.
  MetricText maintenance{"Last maintenance", "None", "no maintenance report this session", "wrench.and.screwdriver",
                         Tone::green};
  if (const auto& report = history.maintenance) {
    // Cancelled is tested first, so a run that pruned rows before it was cancelled still reads
    // "Cancelled"; the detail below gives its rows and time all the same.
    if (report->cancelled) {
      maintenance.value = "Cancelled";
      maintenance.tone = Tone::orange;
    } else {
      // Any one of the three effects makes it "Ran". A report with no vacuum, no checkpoint and 0
      // pruned rows reads "No-op", which stays green.
      maintenance.value = report->vacuumed || report->checkpointed || report->pruned_rows > 0 ? "Ran" : "No-op";
    }
    maintenance.detail = count(report->elapsed_millis) + " ms · " + count(report->pruned_rows) + " pruned";
  }
  // The Snapshots card counts what the store holds, yet its tone is that of loading. Without a
  // summary the sizes and counts show zero; Database and WAL then turn secondary, while Quarantine
  // and Pending writes stay green.
  return {
      {"Database", activityByteText(summary ? summary->store_bytes : 0), "snapshot store", "externaldrive",
       storeHealthTone(summary)},
      {"WAL", activityByteText(summary ? summary->wal_bytes : 0), "write-ahead log", "arrow.triangle.2.circlepath",
       walTone(summary)},
      {"Snapshots", count(summary ? summary->snapshot_count : 0), count(history.loadedSnapshots) + " loaded in UI",
       "tray.full", historyLoadTone(history)},
      {"Quarantine", count(quarantine), "incompatible persisted rows", "cross.case",
       quarantine != 0 ? Tone::orange : Tone::green},
      {"Pending writes", count(pending), "history queue backlog", "hourglass", pending != 0 ? Tone::orange : Tone::green},
      maintenance,
  };
}

std::vector<DetailLine> maintenanceLines(const HistoryInputs& history) {
  const auto& report = history.maintenance;
  // No report gives an empty list, not lines filled with zeros.
  if (!report) return {};
  std::vector<DetailLine> lines{
      {"Elapsed", count(report->elapsed_millis) + " ms"},
      {"Checkpointed", report->checkpointed ? "yes" : "no"},
      {"Vacuumed", report->vacuumed ? "yes" : "no"},
      {"Pruned rows", count(report->pruned_rows)},
      {"Before", activityByteText(report->store_bytes_before) + " DB · " + activityByteText(report->wal_bytes_before) +
                     " WAL"},
      {"After",
       activityByteText(report->store_bytes_after) + " DB · " + activityByteText(report->wal_bytes_after) + " WAL"},
  };
  // The reason comes last and only if the report has one, so there are six or seven lines.
  if (report->aggressive_reason) lines.push_back({"Aggressive reason", *report->aggressive_reason});
  return lines;
}

// --- System --------------------------------------------------------------------------

std::string thermalStateName(halvern_bindings::ThermalState state) {
  using halvern_bindings::ThermalState;
  switch (state) {
    case ThermalState::Nominal: return "Nominal";
    case ThermalState::Fair: return "Fair";
    case ThermalState::Serious: return "Serious";
    case ThermalState::Critical: return "Critical";
  }
  return "Nominal";
}

Tone thermalTone(halvern_bindings::ThermalState state) {
  using halvern_bindings::ThermalState;
  if (state == ThermalState::Nominal) return Tone::green;
  if (state == ThermalState::Fair) return Tone::orange;
  // Serious and Critical share red; only the name tells them apart.
  return Tone::red;
}

Tone diagnosticsTone(const halvern_bindings::DiagnosticsOverview& overview) {
  // Errors are tested before warnings, in the same order as in diagnosticsLabel, so the colour
  // fits the text beside it.
  if (overview.error_count > 0) return Tone::red;
  if (overview.warn_count > 0) return Tone::orange;
  return Tone::green;
}

std::string sensorCoverageLabel(const halvern_bindings::HostSnapshot& host) {
  // A family counts as soon as it has an entry; the values themselves are not looked at. CPU and
  // GPU temperatures are one family, so a host with cores, disks and just a GPU temperature reads
  // "3/7 live". The 7 in the label is written out and must change with this array.
  const std::array<bool, 7> families{
      !host.per_core_cpu.empty(),
      !host.fans.empty(),
      !host.cpu_temperatures.empty() || host.gpu_temperature_celsius.has_value(),
      !host.power_readings.empty(),
      !host.disks.empty(),
      host.battery_health.has_value(),
      !host.bluetooth_devices.empty(),
  };
  const auto live = std::count(families.begin(), families.end(), true);
  // Shown in place of "0/7 live"; systemStatusPills compares against this exact word.
  if (live == 0) return "Waiting";
  return std::to_string(live) + "/7 live";
}

std::string diagnosticsLabel(const halvern_bindings::DiagnosticsOverview& overview) {
  // Warnings are left out once there is an error: 2 errors and 9 warnings read "2 errors".
  if (overview.error_count > 0) return count(overview.error_count) + " errors";
  if (overview.warn_count > 0) return count(overview.warn_count) + " warnings";
  return "Quiet";
}

std::vector<StatusPillText> systemStatusPills(const halvern_bindings::HostSnapshot& host,
                                              const halvern_bindings::DiagnosticsOverview& overview) {
  const std::string coverage = sensorCoverageLabel(host);
  // Tells whether the thermal state was read at all. If not, the pill says "Not checked" in
  // secondary and the value in the record is not shown as a finding.
  const bool thermalRead = halvern_bindings::thermalStateRead(host);
  // The Sensors tone hangs on the label's text, so one live family of seven is already green.
  return {
      {"Thermal", thermalRead ? thermalStateName(host.thermal_state) : "Not checked", "thermometer.medium",
       thermalRead ? thermalTone(host.thermal_state) : Tone::secondary},
      {"Sensors", coverage, "sensor", coverage == "Waiting" ? Tone::orange : Tone::green},
      {"Diagnostics", diagnosticsLabel(overview), "waveform.path.ecg.rectangle", diagnosticsTone(overview)},
  };
}

std::vector<SystemGroup> systemGroups(const halvern_bindings::HostSnapshot& host,
                                      const halvern_bindings::DiagnosticsOverview& overview) {
  // The same test as in systemStatusPills, so the pill and the Sensors row agree on whether there
  // is a thermal reading.
  const bool thermalRead = halvern_bindings::thermalStateRead(host);
  // One module per group, with the keys of kSystemTabNames in that order. The persistence and
  // fleet rows are constant; new snapshots change only the summary and tone of Sensors and
  // Diagnostics.
  return {
      {"Live Machine",
       {{"sensors", "Sensors", "Hardware health", "thermometer.medium",
         "Thermals, fans, power, storage, battery, Bluetooth, and per-core load.",
         (thermalRead ? thermalStateName(host.thermal_state) + " thermal" : std::string("Thermal not checked")) +
             " · " + sensorCoverageLabel(host),
         thermalRead ? thermalTone(host.thermal_state) : Tone::secondary}}},
      {"Trust & Startup",
       {{"persistence", "Startup & persistence", "Startup inventory", "lock.shield",
         "What starts on this machine, what is active now, and what deserves review.",
         "Fast scan opens lazily · deep audit on demand", Tone::orange}}},
      {"Halvern Ops",
       {{"diagnostics", "Diagnostics", "Self-observability", "waveform.path.ecg.rectangle",
         "Halvern runtime health, MCP state, payload sizes, memory, and logs.",
         diagnosticsLabel(overview) + " · " + count(overview.current_size) + " buffered events",
         diagnosticsTone(overview)}}},
      {"Network",
       {{"fleet", "Fleet", "Peer discovery", "network", "Optional local-network visibility across other Halvern instances.",
         "Opt-in Avahi discovery", Tone::blue}}},
  };
}

// --- Agents --------------------------------------------------------------------------

// The prompt and the Tarnel tab below it say whether Tarnel runs; they read one value,
// the tab's identity table. A name alone is no sign: any program may be called tarnel.
bool isTarnelApplication(const halvern_bindings::EntitySnapshot& entity) {
  return halvern_ui::tarnel::isTarnelIdentity(entity);
}

namespace {

// Without a socket the adapter's health still reads Configured, though nothing was set up
// or checked: the state says whether there is anything to be configured.
bool tarnelAdapterSetUp(const halvern_bindings::CapabilitySnapshot& capability) {
  // Every state but Unavailable passes. Health is left to the callers, which also use this to
  // decide whether the health means anything.
  return capability.state != halvern_bindings::CapabilityState::Unavailable;
}

}  // namespace

TarnelStatus tarnelStatus(const SystemSnapshot& snapshot) {
  using halvern_bindings::CapabilityHealth;
  // The checks run from the strongest evidence to the weakest, and the first hit decides. Sessions
  // or linked groups are enough for enriched, even if no entity is recognised as the Tarnel
  // application.
  if (!snapshot.tarnel_sessions.empty()) return TarnelStatus::enriched;
  if (!halvern_ui::tarnel::linkedEntities(snapshot).empty()) return TarnelStatus::enriched;
  if (std::ranges::any_of(snapshot.entities, isTarnelApplication)) return TarnelStatus::running;
  const auto* capability = halvern_ui::tarnel::tarnelCapability(snapshot);
  // All three conditions are needed. A capability with health Configured but state Unavailable
  // falls through to unavailable, as does a snapshot without the capability.
  if (capability != nullptr && capability->health != CapabilityHealth::Degraded && tarnelAdapterSetUp(*capability)) {
    return TarnelStatus::configured;
  }
  return TarnelStatus::unavailable;
}

TarnelPresentation tarnelPresentation(const SystemSnapshot& snapshot) {
  // The status is worked out here from the same snapshot as the counts, so the headline and the
  // numbers cannot disagree. Enriched through links alone reads "0 Tarnel session(s)" with the
  // number of linked groups after it.
  switch (tarnelStatus(snapshot)) {
    case TarnelStatus::enriched:
      return {"sparkles", Tone::green, "Tarnel enrichment is active",
              count(snapshot.tarnel_sessions.size()) + " Tarnel session(s) and " +
                  count(halvern_ui::tarnel::linkedEntities(snapshot).size()) +
                  " linked process group(s) are available. Inspect tab names, repositories, branches, approvals, and "
                  "child-process pressure from the enriched view."};
    case TarnelStatus::running:
      return {"terminal", Tone::orange, "Tarnel is running; waiting for session context",
              "Halvern sees Tarnel, but not its session catalog yet. Open a Tarnel agent tab or enable the Tarnel MCP "
              "bridge to attach tabs, repositories, branches, approvals, and child processes."};
    case TarnelStatus::configured:
      return {"powerplug", Tone::orange, "Tarnel integration is configured",
              "Start Tarnel to turn process-only agent telemetry into session-aware telemetry with tab names, "
              "repository and branch context, approvals, and per-session process attribution."};
    // Leaves the switch for the return below, which also serves a value outside the enum.
    case TarnelStatus::unavailable: break;
  }
  return {"wand.and.stars", Tone::accent, "Use Tarnel for richer agent context",
          "Halvern can monitor agents by process today. Tarnel adds the missing workflow context: terminal tabs, "
          "sessions, repositories, branches, approvals, and child-process attribution."};
}

std::vector<DetailLine> agentsPromptMetrics(const SystemSnapshot& snapshot) {
  using halvern_bindings::CapabilityHealth;
  using halvern_bindings::CapabilityState;
  // Counts entities by kind, whichever agent they are and whether or not they are linked to
  // Tarnel.
  const auto agents = std::ranges::count_if(snapshot.entities, [](const auto& entity) {
    return entity.entity_kind == halvern_bindings::EntityKind::AiAgent;
  });
  // Stays as it is when the snapshot has no Tarnel capability.
  std::string adapter = "No adapter signal";
  if (const auto* capability = halvern_ui::tarnel::tarnelCapability(snapshot)) {
    // Both tables are indexed by the enum's numeric value, so their order has to follow the
    // enumerators. A value past the end falls back to "Not checked" for the state and "Degraded"
    // for the health.
    constexpr std::array<std::string_view, 5> kStates{"Not checked", "Granted", "Denied", "Pending", "Unavailable"};
    constexpr std::array<std::string_view, 4> kHealth{"Configured", "Live", "Cached", "Degraded"};
    const auto state = static_cast<std::size_t>(capability->state);
    const auto health = static_cast<std::size_t>(capability->health);
    // A health that nothing measured is not shown as one, as in the settings.
    const std::string_view healthLabel = !tarnelAdapterSetUp(*capability) ? std::string_view("Unknown")
                                         : health < kHealth.size()        ? kHealth[health]
                                                                          : std::string_view("Degraded");
    // For a capability that is set up, state 1 and health 1 give "Granted · Live".
    adapter = std::string(state < kStates.size() ? kStates[state] : "Not checked") + " · " + std::string(healthLabel);
  }
  return {
      {"Sessions", count(snapshot.tarnel_sessions.size())},
      {"Linked groups", count(halvern_ui::tarnel::linkedEntities(snapshot).size())},
      {"AI agents", count(static_cast<std::uint64_t>(agents))},
      {"Adapter", adapter},
  };
}

AgentsTab agentsTabAfterStatus(TarnelStatus status, AgentsTab selected) {
  // Signs of a running Tarnel bring its tab forward, even when AI Agents was selected.
  if (status == TarnelStatus::enriched || status == TarnelStatus::running) return AgentsTab::tarnel;
  // With nothing running the Tarnel tab is left and another selection is kept.
  // AgentsWorkspaceModel calls this only when the status changes or the workspace is shown, so the
  // user can still go back to the Tarnel tab afterwards.
  return selected == AgentsTab::tarnel ? AgentsTab::aiAgents : selected;
}

}  // namespace halvern_app
