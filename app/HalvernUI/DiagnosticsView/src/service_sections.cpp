/*
 * Builds the cards, status words and guidance texts for the MCP server, its helper processes, the
 * app's own memory use and the UI payload timings. Each result is worked out from the arguments,
 * with the current time passed in as well. Where a word, a status and a sentence describe the same
 * condition, they share a helper such as mcpPoolCandidate or repeat its order of tests, so they
 * have to be changed together. Memory figures come from a captured report when there is one and
 * from the live metrics otherwise.
 */
#include "halvern/ui/diagnostics/service_sections.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "halvern/core/engine/mcp_helpers.h"
#include "halvern/ui/diagnostics/diagnostics_formatters.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/reports/self_memory_attribution_report.h"

namespace halvern_ui::diagnostics {

namespace {

// Two 64-bit overloads: callers widen smaller counts with std::uint64_t{...} first, because a
// 32-bit argument would be ambiguous between them.
std::string n(std::uint64_t value) { return std::to_string(value); }
std::string n(std::int64_t value) { return std::to_string(value); }

// Treats an empty text like a missing one, so the server functions below never show a blank
// reason.
bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

std::string bytes(std::uint64_t value) { return diagnosticsByteText(value); }

std::string millisText(double millis) { return formatFixed(millis, 1) + " ms"; }

}  // namespace

// Whole-number division drops any part of a minute: 90,000 ms would give 1.
std::uint64_t staleBridgeThresholdMinutes() { return halvern_core::engine::kStaleBridgeAgeMillis / 60'000; }

// The first match decides, errors before warnings. A single stale helper is an error whatever the
// other figures are; 3 helpers at 12 requests per second give a warning, and 8 helpers give an
// error even with no requests.
Status mcpLifecycleColor(const RuntimeLagMetrics& m) {
  if (m.stale_mcp_helper_count != 0) return Status::error;
  if (m.mcp_helper_count >= 8) return Status::error;
  if (m.mcp_helper_count >= 4) return Status::warning;
  // A rate that is not a number fails the comparison and falls through to success.
  if (m.mcp_requests_per_second >= 10) return Status::warning;
  return Status::success;
}

// Needs both a high count and at least one helper per client: 8 helpers for 8 clients qualify, 8
// helpers for 10 clients do not.
bool mcpPoolCandidate(const RuntimeLagMetrics& m) {
  return m.mcp_helper_count >= 8 && m.mcp_helper_count >= m.mcp_active_client_count;
}

std::string_view transportStrategyValue(const RuntimeLagMetrics& m) {
  if (mcpPoolCandidate(m)) return "Pool candidate";
  if (m.mcp_helper_count == 0) return "Idle";
  return "Per-client";
}

// Has the same branches as transportStrategyValue, so that "Pool candidate" is shown as a warning,
// "Idle" as a success and "Per-client" as neutral.
Status transportStrategyStatus(const RuntimeLagMetrics& m) {
  if (mcpPoolCandidate(m)) return Status::warning;
  if (m.mcp_helper_count == 0) return Status::success;
  return Status::neutral;
}

// Follows the same three cases once more, adding the counts to the word shown on the card.
std::string transportStrategySubtitle(const RuntimeLagMetrics& m) {
  const std::string h = n(std::uint64_t{m.mcp_helper_count});
  const std::string c = n(std::uint64_t{m.mcp_active_client_count});
  if (mcpPoolCandidate(m)) {
    return h + " helpers for " + c + " clients; pooled or persistent transport would cut steady overhead";
  }
  if (m.mcp_helper_count == 0) return "No active helper process";
  return h + " helpers for " + c + " connected clients";
}

// Only the first matching condition is explained. Ten helpers for ten clients with one of them
// stale give the stale text, and the advice on pooling appears once no stale helper is left.
std::string mcpLifecycleGuidance(const RuntimeLagMetrics& m) {
  if (m.stale_mcp_helper_count != 0) {
    return n(std::uint64_t{m.stale_mcp_helper_count}) +
           " helper process(es) crossed the stale threshold. Check agents that kept stdio sessions open after "
           "disconnect.";
  }
  if (mcpPoolCandidate(m)) {
    return "Helper count tracks active clients one-for-one at a high steady state. If this is normal, the next "
           "runtime step is a pooled or persistent transport so idle helper overhead does not scale linearly with "
           "client count.";
  }
  if (m.mcp_requests_per_second >= 10) {
    return "MCP request pressure is elevated. Prefer persistent clients and avoid reconnect/poll loops when agents "
           "run longer audits.";
  }
  // Also covers 4 to 7 helpers at a low request rate, which mcpLifecycleColor marks as a warning
  // but which have no text of their own.
  if (m.mcp_helper_count != 0) {
    return "Helpers are expected while clients are connected. They should drain when agents disconnect; Halvern "
           "can currently count clients but cannot identify individual owners.";
  }
  return "No helper process is currently visible. Local agents should use the bundled helper, which proxies to "
         "this app-owned engine.";
}

std::string mcpSwitcherSignal(const RuntimeLagMetrics& m) {
  return n(std::uint64_t{m.mcp_active_client_count}) + " clients \u00B7 " + n(std::uint64_t{m.mcp_helper_count}) +
         " helpers";
}

// A healthy server reads "Live" even if an earlier start error is still held. Without health or an
// error, the attempt time separates "Down", never tried, from "Starting", tried with no outcome
// yet.
std::string_view mcpServerStatusWord(const McpServerInputs& s) {
  if (s.serverHealthy) return "Live";
  if (nonEmpty(s.lastStartError)) return "Failed";
  if (!s.lastStartAttemptMillis) return "Down";
  return "Starting";
}

// The last probe's detail is preferred to the start error, so the text under "Failed" may come
// from the probe.
std::string mcpServerDetail(const McpServerInputs& s) {
  if (nonEmpty(s.lastProbeDetail)) return *s.lastProbeDetail;
  if (nonEmpty(s.lastStartError)) return *s.lastStartError;
  return "No listener probe has completed yet.";
}

// An empty error becomes no value, so a caller only has to test whether there is one.
std::optional<std::string> mcpShownStartError(const McpServerInputs& s) {
  if (nonEmpty(s.lastStartError)) return s.lastStartError;
  return std::nullopt;
}

std::string clientStateLabel(LocalMcpClientRegistrationState state) {
  const std::string_view raw = registrationStateText(state);
  static const QRegularExpression capital(QStringLiteral("([A-Z])"));
  QString spaced = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
  // Puts a space before each capital: "needsUpdate" becomes "needs Update" and then "Needs
  // Update". A run of capitals is split into single letters.
  spaced.replace(capital, QStringLiteral(" \\1"));
  // A leading capital leaves a space at the front, and skipping empty parts removes it.
  QStringList words = spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (QString& word : words) word = word.left(1).toUpper() + word.mid(1).toLower();
  return words.join(QLatin1Char(' ')).toStdString();
}

// The pointers lead into the list passed in, so that list has to outlive the result and stay
// unchanged. The order of the list is kept.
std::vector<const LocalMcpClientRegistrationStatus*> eligibleMcpClients(const LocalMcpClientStatusList& statuses) {
  std::vector<const LocalMcpClientRegistrationStatus*> out;
  for (const auto& status : statuses) {
    if (status.isInstalled && status.supportsAutomaticRegistration) out.push_back(&status);
  }
  return out;
}

// Counts among the eligible clients only, so the registrations card can never show more registered
// than eligible.
std::size_t registeredMcpClientCount(const LocalMcpClientStatusList& statuses) {
  std::size_t count = 0;
  for (const auto* status : eligibleMcpClients(statuses)) {
    if (status->state == LocalMcpClientRegistrationState::Registered) ++count;
  }
  return count;
}

std::array<DiagnosticsCard, 7> mcpServerCards(const McpServerInputs& s, const RuntimeLagMetrics& m,
                                              std::uint64_t now) {
  const std::string_view word = mcpServerStatusWord(s);
  // Gives the age of a time that is set, or the caller's wording for one that is not.
  const auto relative = [&](const std::optional<std::uint64_t>& at, std::string_view missing) {
    return at ? relativeTimeLabel(*at, now) : std::string(missing);
  };
  // The listener is the only card with a colour, taken from its status word. Registrations put
  // registered over eligible clients, with all inspected ones below: two registered out of three
  // eligible and five known read "2/3" and "5 known local clients inspected". An observation time
  // of 0 means there has been none.
  return {{
      {"Listener", std::string(word), mcpServerDetail(s), healthColor(word)},
      {"Socket path", "Configured", s.socketPath, std::nullopt},
      {"Registrations",
       n(std::uint64_t{registeredMcpClientCount(s.clientStatuses)}) + "/" + n(std::uint64_t{eligibleMcpClients(s.clientStatuses).size()}),
       n(std::uint64_t{s.clientStatuses.size()}) + " known local clients inspected", std::nullopt},
      {"Clients now", n(std::uint64_t{m.mcp_active_client_count}),
       n(std::uint64_t{m.mcp_helper_count}) + " helper processes \u00B7 " + n(m.mcp_total_connections) +
           " total connections",
       std::nullopt},
      {"Last start", relative(s.lastStartSucceededMillis, "Pending"),
       relative(s.lastStartAttemptMillis, "no start attempt yet"), std::nullopt},
      {"Probe failures", n(s.consecutiveProbeFailures), n(s.restartCount) + " restart attempts since launch",
       std::nullopt},
      {"Last accepted client",
       m.mcp_observed_at_millis == 0 ? std::string("Unknown") : relativeTimeLabel(m.mcp_observed_at_millis, now),
       "Protocol currently exposes counts and timestamps, not stable client identities", std::nullopt},
  }};
}

std::array<DiagnosticsCard, 7> mcpLifecycleCards(const RuntimeLagMetrics& m, std::uint64_t now) {
  // Only the active clients and transport strategy cards carry a status, each from its own
  // function. An observation time of 0 shows as "Pending" rather than as an age counted from the
  // epoch.
  return {{
      {"Active clients", n(std::uint64_t{m.mcp_active_client_count}),
       n(std::uint64_t{m.mcp_helper_count}) + " helper processes \u00B7 " +
           n(std::uint64_t{m.stale_mcp_helper_count}) + " stale",
       mcpLifecycleColor(m)},
      {"Oldest helper", durationLabel(m.oldest_mcp_helper_age_millis),
       "stale threshold " + n(staleBridgeThresholdMinutes()) + "m", std::nullopt},
      {"Request rate", formatFixed(m.mcp_requests_per_second, 1) + "/s",
       n(m.mcp_total_requests) + " total requests \u00B7 " + n(m.mcp_total_connections) + " connections",
       std::nullopt},
      {"Owner attribution", "Unavailable", "MCP protocol exposes counts, not stable client identities yet",
       std::nullopt},
      {"Halvern self", formatFixed(m.self_cpu_percent, 1) + "% CPU",
       bytes(m.self_memory_bytes) + " resident \u00B7 " + formatFixed(m.self_wakeups_per_second, 0) + "/s wakeups",
       std::nullopt},
      {"Transport strategy", std::string(transportStrategyValue(m)), transportStrategySubtitle(m),
       transportStrategyStatus(m)},
      {"Last MCP observation",
       m.mcp_observed_at_millis == 0 ? std::string("Pending") : relativeTimeLabel(m.mcp_observed_at_millis, now),
       "updated by in-app MCP runtime stats", std::nullopt},
  }};
}

std::string selfPeakSubtitle(const OptionalSelfMemoryReport& report, std::uint64_t now) {
  // Without a report there is no peak to compare with, so the line only says where the figure
  // comes from.
  if (!report) return "current self telemetry";
  const std::int64_t delta = report->peakDeltaFromCurrentBytes;
  // The magnitude as unsigned, so the most negative delta has one too.
  const std::uint64_t magnitude =
      delta < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(delta) : static_cast<std::uint64_t>(delta);
  const std::string deltaText = (delta > 0 ? "+" : "") + bytes(magnitude);
  // A peak with no recorded time still shows its delta, just without an age.
  if (!report->peakAtMillis) return "delta " + deltaText;
  return relativeTimeLabel(*report->peakAtMillis, now) + " \u00B7 delta " + deltaText;
}

std::array<DiagnosticsCard, 4> selfMemoryCards(const OptionalSelfMemoryReport& report, const RuntimeLagMetrics& m,
                                               std::uint64_t now) {
  // Each figure falls back to the live metrics on its own. Those hold no separate peak, so without
  // a report the peak card repeats the current footprint and the process count is 0.
  return {{
      {"Resident", bytes(report ? report->currentResidentBytes : m.self_memory_bytes),
       "current Halvern resident memory", std::nullopt},
      {"Footprint", bytes(report ? report->currentPhysicalFootprintBytes : m.self_memory_physical_footprint_bytes),
       "current physical footprint", std::nullopt},
      {"Peak footprint", bytes(report ? report->peakPhysicalFootprintBytes : m.self_memory_physical_footprint_bytes),
       selfPeakSubtitle(report, now), std::nullopt},
      {"Attributed PIDs", n(std::uint64_t{report ? report->processIds.size() : std::size_t{0}}),
       report && report->selfDisplayName ? *report->selfDisplayName
                                         : std::string("capture smaps attribution for grouped self context"),
       std::nullopt},
  }};
}

// The order matters when several are true: a new capture hides the previous error and report, and
// a failed capture hides an older report that is still held.
SelfMemoryCaptureArea selfMemoryCaptureArea(bool isLoading, const std::optional<std::string>& error,
                                            const OptionalSelfMemoryReport& report) {
  if (isLoading) return SelfMemoryCaptureArea::capturing;
  if (error) return SelfMemoryCaptureArea::failed;
  if (!report) return SelfMemoryCaptureArea::empty;
  return SelfMemoryCaptureArea::captured;
}

std::vector<SelfMemoryRegionRow> selfMemoryRegionRows(const SelfRuntimeMemoryAttributionReportModel& report) {
  std::vector<SelfMemoryRegionRow> rows;
  for (const auto& region : report.regions) {
    // Tested before adding, so the list stops exactly at the limit. Regions are taken in the
    // report's order without sorting, so that order decides which ones are shown.
    if (rows.size() == kSelfMemoryShownRegions) break;
    rows.push_back({region.regionType, bytes(region.residentBytes)});
  }
  return rows;
}

std::string selfMemoryCaveatsLine(const SelfRuntimeMemoryAttributionReportModel& report) {
  std::string line;
  for (std::size_t i = 0; i < report.caveats.size(); ++i) {
    // The space goes between caveats only, so one caveat is returned unchanged and none gives an
    // empty line.
    if (i != 0) line += ' ';
    line += report.caveats[i];
  }
  return line;
}

// Makes the same choice as the resident card in selfMemoryCards, so the switcher and the card show
// the same figure.
std::string selfMemorySwitcherSignal(const OptionalSelfMemoryReport& report, const RuntimeLagMetrics& m) {
  return bytes(report ? report->currentResidentBytes : m.self_memory_bytes);
}

std::array<DiagnosticsCard, 4> uiPayloadCards(const HistoryUiDiagnosticsSummary& h,
                                              const TimelinePayloadDiagnosticsSummary& t) {
  // The timeline filter card sets the events kept against all events, as in "40 of 200 events",
  // while the visible card gives its own count and names the window according to safe mode.
  return {{
      {"History decode", millisText(h.pageDecodeDurationMillis),
       n(h.snapshotCount) + " snapshots \u00B7 " + n(h.entityCount) + " entities", std::nullopt},
      {"History derive", millisText(h.derivedSummaryBuildDurationMillis),
       n(h.recurringEntityCount) + " recurring entities \u00B7 " + n(h.changeSummaryCount) + " changes",
       std::nullopt},
      {"Timeline filter", millisText(t.filterDurationMillis),
       n(t.filteredEventCount) + " of " + n(t.totalEventCount) + " events", std::nullopt},
      {"Timeline visible", n(t.visibleEventCount),
       t.safeModeEnabled ? "operator-safe mode window" : "standard visible window", std::nullopt},
  }};
}

// With safe mode on the text explains what is being held back; with it off it says when to turn it
// on. The timings themselves are not looked at.
std::string_view uiPayloadGuidance(const TimelinePayloadDiagnosticsSummary& t) {
  if (t.safeModeEnabled) {
    return "Operator-safe mode is on. Heavy tabs start with bounded visible windows and collapsed large lists so "
           "Diagnostics can show payload cost without forcing the UI to render the full payload immediately.";
  }
  return "Use operator-safe mode when these timings start climbing; it keeps History and Timeline summary-first "
         "while still letting operators expand deeper lists on demand.";
}

std::string uiPayloadSwitcherSignal(const TimelinePayloadDiagnosticsSummary& t) {
  return n(t.filteredEventCount) + "/" + n(t.totalEventCount) + " timeline events";
}

// Depends on the safe mode switch alone: off is a warning even when the payload is small.
Status uiPayloadSwitcherStatus(const TimelinePayloadDiagnosticsSummary& t) {
  return t.safeModeEnabled ? Status::success : Status::warning;
}

}  // namespace halvern_ui::diagnostics
