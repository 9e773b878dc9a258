/*
 * Condenses one system snapshot and the engine's health records into short rows and sentences.
 * Small metric readers are handed to two templates, one naming the top three entities and one
 * finding a single leader. Recommendations come in two stages: rows about the host and Halvern
 * itself are built in full, then ranked together with the entities' advice, which is held by
 * pointer until the final loop. Recommendations and leader rows share the severity functions for
 * host memory and wakeups, so both judge by the same limits. The capability texts stand apart, as
 * choices by kind, state and detail.
 */
#include "halvern/ui/operatorinsights/operator_insights.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <type_traits>
#include <vector>

#include "halvern/ui/agents/agent_text.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui {

using halvern_bindings::CapabilityKind;
using halvern_bindings::CapabilityState;
using halvern_bindings::EntitySnapshot;

namespace {

constexpr std::string_view kNoDominantGroup = "No dominant group is currently identified.";
constexpr std::uint64_t kMiB = 1024ull * 1024;
constexpr std::uint64_t kDiagnosticsErrorAgeMillis = 1'800'000;
constexpr std::uint64_t kDiskLeaderWarningBps = 50 * kMiB;
constexpr std::uint64_t kNetworkLeaderWarningBps = 20 * kMiB;

// Takes the host's total rate, not an entity's. NaN fails both comparisons and reads as info.
OperatorSeverity hostWakeupSeverity(float wakeups) {
  if (wakeups >= 3000) return OperatorSeverity::critical;
  if (wakeups >= 1500) return OperatorSeverity::warning;
  return OperatorSeverity::info;
}

// Passes NaN through, so the ranking and the leader search each have to deal with it.
float entityWakeups(const EntitySnapshot& entity) {
  return entity.metrics.wakeups_per_second;
}
// A sum that wrapped around would turn the busiest entity into one of the smallest, hence the
// saturating add here and for the network.
std::uint64_t entityDiskBps(const EntitySnapshot& entity) {
  return agents::saturatingAdd(entity.metrics.disk_read_bps, entity.metrics.disk_write_bps);
}
std::uint64_t entityNetworkBps(const EntitySnapshot& entity) {
  return agents::saturatingAdd(entity.metrics.network_receive_bps, entity.metrics.network_send_bps);
}

// The first `count` items of a stable sort by `before`, kept in one pass: an item goes
// ahead of the first kept one it strictly precedes, so equal items keep their order.
template <typename T, typename Before>
void keepFirst(std::vector<T>& kept, T item, std::size_t count, Before before) {
  // The kept items must already be sorted by the same order, and count must stay the same from
  // call to call. With count 3 and 9, 5, 5 kept, a 7 goes in ahead of the first 5 and the last 5
  // drops out. Another 5 precedes none of them, so with the list full it is discarded.
  const auto at =
      std::find_if(kept.begin(), kept.end(), [&](const T& other) { return before(item, other); });
  if (at == kept.end() && kept.size() == count) return;
  kept.insert(at, std::move(item));
  if (kept.size() > count) kept.pop_back();
}

// The display names of the three entities with the greatest metric (NaN below every
// number), equal metrics in snapshot order.
template <typename Metric>
std::string topEntityNames(const halvern_bindings::SystemSnapshot& snapshot, Metric metric) {
  // With no entities the text still has to fill the row's action, so it says that there is no
  // group to name.
  if (snapshot.entities.empty()) return std::string(kNoDominantGroup);
  std::vector<const EntitySnapshot*> ranked;
  for (const auto& entity : snapshot.entities) {
    // Keeps pointers into the snapshot, so no entity is copied while ranking.
    keepFirst(ranked, &entity, 3, [&](const EntitySnapshot* a, const EntitySnapshot* b) {
      return agents::higherFirst(metric(*a), metric(*b));
    });
  }
  const std::size_t count = ranked.size();
  std::string names;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) names += ", ";
    names += ranked[i]->display_name;
  }
  return names;
}

// The first entity whose value is strictly greatest; NaN never leads.
template <typename Metric>
const EntitySnapshot* firstLeader(const halvern_bindings::SystemSnapshot& snapshot, Metric metric) {
  // Stays null when there are no entities or, for a floating-point metric, when every value is
  // NaN. With an integer metric and at least one entity the result is never null, which
  // buildBurdenLeaders relies on.
  const EntitySnapshot* best = nullptr;
  for (const auto& entity : snapshot.entities) {
    const auto value = metric(entity);
    if constexpr (std::is_floating_point_v<decltype(value)>) {
      // NaN must be skipped before the comparison: as the first best it would stay there, since
      // nothing compares greater than NaN.
      if (std::isnan(value)) continue;
    }
    // Strictly greater, so of two entities with the same value the earlier one in the snapshot
    // leads.
    if (best == nullptr || value > metric(*best)) best = &entity;
  }
  return best;
}

std::string rateText(std::uint64_t bytesPerSecond) {
  return MonitorByteFormatters::rate().format(bytesPerSecond) + "/s";
}

// The sort key of a title: its canonical composition in UTF-8, whose byte order is the
// order of its Unicode scalars (std::string compares bytes as unsigned). ASCII is its own.
std::string scalarOrderKey(const std::string& title) {
  // Plain ASCII is already composed, so the detour through QString is left to titles that need it.
  // There, an "e" followed by a combining acute accent and the single character "é" end up with
  // the same key.
  if (std::all_of(title.begin(), title.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return title;
  }
  return QString::fromStdString(title).normalized(QString::NormalizationForm_C).toStdString();
}

// One capability's texts by state. The views point at string literals, so they stay valid for the
// whole run.
struct Consequence {
  CapabilityKind kind;
  // Has no fallback: a granted capability returns this text as it stands, so each row must fill it
  // in.
  std::string_view granted;
  std::string_view denied;     // empty: the other text
  std::string_view requested;  // empty: the other text
  std::string_view other;
};

// "macOS" names this machine's platform as "Linux"; the automation capability is the
// session-bus probe and the endpoint monitor is the process-event monitoring the
// privileged helper runs.
constexpr std::array<Consequence, 8> kConsequences{{
    {CapabilityKind::Accessibility, "Focused app and window context can be attributed directly.",
     "Frontmost app and window-title attribution stay degraded.",
     "Halvern is waiting for Linux to grant window information.",
     "Without window information, active window context and deeper UI attribution remain weaker."},
    {CapabilityKind::FullDiskAccess,
     "Disk-backed inspection and richer local context can work without sandboxed blind spots.",
     "Some persisted files and local developer context may remain partially opaque.",
     "Halvern is waiting for file and journal access so persisted context can be read consistently.",
     "Without file and journal access, some repo, browser, and local-state inspection paths stay "
     "limited."},
    {CapabilityKind::AppleAutomation,
     "Automation-backed app context and richer browser/app detail are available.",
     "Automation-driven app context will stay unavailable until Linux grants access.",
     "Halvern is waiting for D-Bus Automation consent.",
     "Without D-Bus Automation, some app-specific context remains shallow."},
    {CapabilityKind::ChromiumDebug, "Chromium pages and tabs can be attributed directly.", "", "",
     "Browser tab and DOM attribution will stay coarse until Chromium debug access is available."},
    {CapabilityKind::DockerSocket,
     "Container workloads can be grouped and attributed more precisely.", "", "",
     "Container attribution will stay best-effort until the Docker socket is reachable."},
    {CapabilityKind::PrivilegedHelper, "Privileged helper metrics are available.", "", "",
     "Kernel-adjacent and privileged metrics stay reduced without the helper."},
    {CapabilityKind::Tarnel, "AI session grouping and agent-runtime overlays are live.", "", "",
     "Agentic development sessions will be grouped heuristically until Tarnel is reachable."},
    {CapabilityKind::EndpointSecurity,
     "Process lifecycle and short-lived helper lineage are backed by process-event monitoring.", "",
     "",
     "Short-lived process lineage and exec/fork/exit attribution will stay weaker without "
     "process-event monitoring."},
}};

}  // namespace

std::optional<OperatorSeverity> operatorSeverityFromRawValue(int rawValue) {
  // The cast would accept any int and yield a value that matches no enumerator, so the range is
  // checked first.
  if (rawValue < 0 || rawValue > 2) return std::nullopt;
  return static_cast<OperatorSeverity>(rawValue);
}

// Serves as the metric for both the names in the memory recommendation and the memory leader, so
// the two rank entities by the same number.
std::uint64_t entityEffectiveMemoryBytes(const EntitySnapshot& entity) {
  return std::max(entity.metrics.memory_resident_bytes,
                  entity.metrics.memory_physical_footprint_bytes);
}

OperatorSeverity operatorHostPressureBand(const halvern_bindings::HostSnapshot& host) {
  double total = static_cast<double>(host.memory_total_bytes);
  // Keeps the divisions below away from zero. With a total of 0, any used, compressed or swapped
  // byte gives a ratio of at least 1 and so reads as critical, and all zeros read as info.
  if (total <= 1) total = 1;
  const double used = static_cast<double>(host.memory_used_bytes) / total;
  const double compressed = static_cast<double>(host.compressed_memory_bytes) / total;
  const double swap = static_cast<double>(host.swap_used_bytes) / total;
  // One ratio is enough. With 16 GB in total, 8 GB used and 1.4 GB swapped, used is just 0.5 but
  // swap is 0.0875, so the band is critical.
  if (used >= 0.88 || compressed >= 0.12 || swap >= 0.08) return OperatorSeverity::critical;
  if (swap >= 0.02 || compressed >= 0.05 || used >= 0.75) return OperatorSeverity::warning;
  return OperatorSeverity::info;
}

OperatorSeverity operatorDiagnosticsSeverity(
    const halvern_bindings::DiagnosticsOverview& diagnostics,
    const halvern_platform::Clock& clock) {
  // Without errors the time of the last one is not looked at, and the clock is not read.
  if (diagnostics.error_count == 0)
    return diagnostics.warn_count >= 100 ? OperatorSeverity::warning : OperatorSeverity::info;
  // Errors without a time cannot be shown to be old, so they count as recent.
  if (!diagnostics.last_error_millis) return OperatorSeverity::critical;
  const std::uint64_t now = halvern_platform::unix_millis(clock);
  const std::uint64_t last = *diagnostics.last_error_millis;
  // A time after now is recent, not an age that wraps around.
  if (last > now) return OperatorSeverity::critical;
  // At exactly 1'800'000 ms the result is still critical; one millisecond more makes it a warning.
  // The check above guarantees that last is not after now, so the unsigned difference cannot wrap.
  return now - last > kDiagnosticsErrorAgeMillis ? OperatorSeverity::warning
                                                 : OperatorSeverity::critical;
}

std::vector<OperatorRecommendationSummary> buildOperatorRecommendations(
    const halvern_bindings::SystemSnapshot& snapshot,
    const halvern_bindings::DiagnosticsOverview& diagnostics,
    const std::optional<halvern_bindings::HistoryRangeSummary>& history,
    const halvern_bindings::RuntimeLagMetrics& runtime, const halvern_platform::Clock& clock) {
  // Filled with at most five rows, each a warning or worse. The order they are added in matters to
  // ranking only for equal severity and title, where the earlier row stays ahead.
  std::vector<OperatorRecommendationSummary> candidates;
  const auto& host = snapshot.host;

  if (const auto band = operatorHostPressureBand(host); band != OperatorSeverity::info) {
    candidates.push_back(
        {"host-memory", "Reduce memory pressure",
         "Compression and swap are already active. Work the biggest resident groups down first.",
         topEntityNames(snapshot, entityEffectiveMemoryBytes), band});
  }
  // The same limit as the warning in hostWakeupSeverity, so this row cannot come out as info. If
  // one changes, the other has to follow.
  if (host.wakeups_per_second >= 1500) {
    candidates.push_back(
        {"host-wakeups", "Reduce wakeup-heavy workloads",
         "Wakeups are high enough to hurt battery life and foreground responsiveness.",
         topEntityNames(snapshot, entityWakeups), hostWakeupSeverity(host.wakeups_per_second)});
  }
  // No history summary means no row. Any one of the three sizes is enough to raise it.
  if (history && (history->store_bytes >= 512 * kMiB || history->wal_bytes >= 32 * kMiB ||
                  history->quarantine_count >= 64)) {
    const auto& sizes = MonitorByteFormatters::binary();
    // One value at its critical limit decides for the whole row: a 600 MB store with a 130 MB log
    // is critical because of the log, although the store alone would be a warning.
    const bool critical = history->store_bytes >= 1024 * kMiB || history->wal_bytes >= 128 * kMiB ||
                          history->quarantine_count >= 128;
    candidates.push_back(
        {"history-store", "Keep the history store bounded",
         sizes.format(history->store_bytes) + " DB, " + sizes.format(history->wal_bytes) +
             " WAL, " + std::to_string(history->quarantine_count) + " quarantined rows.",
         "Trim retention or let Halvern compact the store before History becomes slow again.",
         critical ? OperatorSeverity::critical : OperatorSeverity::warning});
  }
  if (const auto severity = operatorDiagnosticsSeverity(diagnostics, clock);
      severity != OperatorSeverity::info) {
    candidates.push_back({"diagnostics", "Reduce diagnostics noise",
                          std::to_string(diagnostics.warn_count) + " warnings and " +
                              std::to_string(diagnostics.error_count) +
                              " errors are currently retained.",
                          "Collapse repeated warnings into counters or health state so the "
                          "retained stream stays operator-grade.",
                          severity});
  }
  // Empty means no runtime row at all, which is why this is an optional and not info.
  std::optional<OperatorSeverity> runtimeSeverity;
  // A single stale helper is critical whatever the timings are, while helpers in use raise a
  // warning from four on.
  if (runtime.engine_tick_millis >= 100 || runtime.snapshot_to_render_millis >= 120 ||
      runtime.stale_mcp_helper_count > 0) {
    runtimeSeverity = OperatorSeverity::critical;
  } else if (runtime.engine_tick_millis >= 40 || runtime.snapshot_to_render_millis >= 60 ||
             runtime.mcp_helper_count >= 4) {
    runtimeSeverity = OperatorSeverity::warning;
  }
  if (runtimeSeverity) {
    // The collect and history times are shown to explain the tick; they play no part in the
    // severity.
    std::string detail = "tick ";
    appendFixed(detail, runtime.engine_tick_millis, 1);
    detail += " ms · collect ";
    appendFixed(detail, runtime.collect_millis, 1);
    detail += " ms · history ";
    appendFixed(detail, runtime.history_millis, 1);
    detail += " ms";
    candidates.push_back(
        {"runtime", "Investigate Halvern self-overhead", std::move(detail),
         "Keep history maintenance and collection work under the current target cadence.",
         *runtimeSeverity});
  }

  // The entities' own advice is built only for the rows that make the first five.
  struct Ranked {
    OperatorSeverity severity;
    std::string key;
    // candidates must not grow or be reordered once ranking starts, because this index is used in
    // the last loop.
    std::size_t host;  // into candidates, or npos for an entity's recommendation
    const EntitySnapshot* entity;
    const halvern_bindings::Recommendation* recommendation;
  };
  // Strict on both levels, as keepFirst needs: rows equal in severity and title precede each other
  // in neither direction and keep their order.
  const auto before = [](const Ranked& a, const Ranked& b) {
    if (a.severity != b.severity) return a.severity > b.severity;
    return a.key < b.key;
  };
  std::vector<Ranked> ranked;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    keepFirst(
        ranked,
        Ranked{candidates[i].severity, scalarOrderKey(candidates[i].title), i, nullptr, nullptr}, 5,
        before);
  }
  // An entity's advice is a warning if an anomaly was detected and info otherwise, so info advice
  // cannot push out a host row. A warning can: with five host rows, all warnings, the title "Close
  // tabs" sorts first and "Reduce wakeup-heavy workloads" falls off the end.
  for (const auto& entity : snapshot.entities) {
    const auto severity =
        entity.anomaly_detected ? OperatorSeverity::warning : OperatorSeverity::info;
    for (const auto& recommendation : entity.recommendations) {
      keepFirst(ranked,
                Ranked{severity, scalarOrderKey(recommendation.title), std::string::npos, &entity,
                       &recommendation},
                5, before);
    }
  }
  std::vector<OperatorRecommendationSummary> out;
  out.reserve(ranked.size());
  for (const auto& row : ranked) {
    if (row.host != std::string::npos) {
      // Each index occurs at most once in ranked, so no candidate is moved from twice.
      out.push_back(std::move(candidates[row.host]));
      continue;
    }
    const auto& advice = *row.recommendation;
    // The entity's name takes the place of the action, telling the reader where to look.
    out.push_back({"entity-" + row.entity->entity_id + "-" + advice.title, advice.title,
                   advice.detail, row.entity->display_name, row.severity});
  }
  return out;
}

std::vector<BurdenLeaderSummary> buildBurdenLeaders(
    const halvern_bindings::SystemSnapshot& snapshot) {
  std::vector<BurdenLeaderSummary> out;
  // Besides sparing the work, this makes it valid to dereference the integer leaders below without
  // a null check.
  if (snapshot.entities.empty()) return out;
  // Copies the id and name into the row's own strings, so the result does not depend on the
  // snapshot afterwards.
  auto row = [](const EntitySnapshot& leader, const char* id, const char* title, std::string value,
                const char* detail, OperatorSeverity severity) {
    return BurdenLeaderSummary{
        id, title, leader.entity_id, leader.display_name, std::move(value), detail, severity};
  };
  // An entity with 0 bytes can be the leader when all have 0, hence the check on the value. The
  // severity is the host's memory band, not a judgement of this entity.
  if (const auto* leader = firstLeader(snapshot, entityEffectiveMemoryBytes);
      entityEffectiveMemoryBytes(*leader) > 0) {
    out.push_back(row(*leader, "memory", "Memory leader",
                      MonitorByteFormatters::binary().format(entityEffectiveMemoryBytes(*leader)),
                      "Largest charged memory footprint in the current snapshot.",
                      operatorHostPressureBand(snapshot.host)));
  }
  // The null check is needed here because the rate is floating point and may be NaN for every
  // entity. The severity again follows the host: a leader at 400/s is info while the host as a
  // whole stays below 1500/s.
  if (const auto* leader = firstLeader(snapshot, entityWakeups);
      leader != nullptr && entityWakeups(*leader) >= 100) {
    out.push_back(row(*leader, "wakeups", "Wakeup leader",
                      formatFixed(entityWakeups(*leader), 0) + "/s",
                      "Top timer and interrupt churn source right now.",
                      hostWakeupSeverity(snapshot.host.wakeups_per_second)));
  }
  // Disk and network rows judge the leader's own throughput: from 50 × 1'048'576 bytes per second
  // for disk and 20 times that unit for network it is a warning. Neither becomes critical.
  if (const auto* leader = firstLeader(snapshot, entityDiskBps); entityDiskBps(*leader) > 0) {
    const auto value = entityDiskBps(*leader);
    out.push_back(
        row(*leader, "disk", "Disk leader", rateText(value),
            "Highest read/write throughput among attributed groups.",
            value >= kDiskLeaderWarningBps ? OperatorSeverity::warning : OperatorSeverity::info));
  }
  if (const auto* leader = firstLeader(snapshot, entityNetworkBps); entityNetworkBps(*leader) > 0) {
    const auto value = entityNetworkBps(*leader);
    out.push_back(row(
        *leader, "network", "Network leader", rateText(value),
        "Largest current network mover among attributed groups.",
        value >= kNetworkLeaderWarningBps ? OperatorSeverity::warning : OperatorSeverity::info));
  }
  return out;
}

std::string capabilityConsequenceText(const halvern_bindings::CapabilitySnapshot& capability) {
  const auto row = std::find_if(kConsequences.begin(), kConsequences.end(),
                                [&](const Consequence& c) { return c.kind == capability.kind; });
  // A kind without a row in the table gets an empty text.
  if (row == kConsequences.end()) return {};
  switch (capability.state) {
    case CapabilityState::Granted:
      return std::string(row->granted);
    case CapabilityState::Denied:
      // An empty text leaves the switch and ends at the general one below. A denied Docker socket,
      // for example, reads the same as an unavailable one.
      if (!row->denied.empty()) return std::string(row->denied);
      break;
    case CapabilityState::Requested:
      if (!row->requested.empty()) return std::string(row->requested);
      break;
    case CapabilityState::Unknown:
    case CapabilityState::Unavailable:
      break;
  }
  return std::string(row->other);
}

std::string capabilityRemediationText(const halvern_bindings::CapabilitySnapshot& capability) {
  switch (capability.state) {
    case CapabilityState::Unknown:
      return "Request or refresh this capability so Halvern can determine whether richer "
             "attribution is available.";
    case CapabilityState::Granted:
      return "No action needed.";
    case CapabilityState::Denied:
      return "Grant this permission in Linux Settings, then refresh it here.";
    case CapabilityState::Requested:
      return "Finish the pending Linux prompt, then refresh this capability.";
    // The one state that needs the detail text, so it alone goes on past the switch.
    case CapabilityState::Unavailable:
      break;
  }
  // Lower-cased once, so the words searched for below must be lower case too.
  const std::string detail = agents::localeLower(capability.detail);
  const auto has = [&](std::string_view word) { return detail.find(word) != std::string::npos; };
  // Comes before the "not found" check, so "Helper not found, configure its path" gets the advice
  // to configure. The space after "set" keeps words such as "settings" and "setup" from matching.
  if (has("configure") || has("set "))
    return "Configure the local integration endpoint or helper path, then refresh.";
  if (has("not found") || has("not detected"))
    return "Install or launch the backing integration, then refresh.";
  return "This capability is not available on the current system or configuration.";
}

}  // namespace halvern_ui
