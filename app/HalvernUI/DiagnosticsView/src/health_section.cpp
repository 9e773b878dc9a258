/*
 * Turns one reading of the app state into the words, subtitles, cards and rows of a health view.
 * healthInputsOf copies what is needed into a plain struct, and the functions after it read only
 * that struct, including its time. Titles and subtitles are separate chains of tests over the same
 * values, so a changed threshold or order in one usually has to be matched in the other.
 * sessionHealthCards and healthSignal pass the title word to healthColor, so rewording a title can
 * also change its colour.
 */
#include "halvern/ui/diagnostics/health_section.h"

#include <cmath>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/diagnostics/diagnostics_formatters.h"
#include "halvern/ui/format/fixed_number.h"

namespace halvern_ui::diagnostics {
namespace {

// Ten minutes, compared inclusively: an error exactly this old still counts as recent.
constexpr std::uint64_t kHealthRecentErrorWindowMillis = 600'000;
// The count must exceed this, so 24 warnings pass and 25 give "Watch".
constexpr std::int64_t kHealthRecentWarningLimit = 24;

std::string healthCount(std::uint64_t value) { return std::to_string(value); }
std::string healthCount(std::int64_t value) { return std::to_string(value); }

std::string healthMillis(float value) { return formatFixed(value, 1) + " ms"; }

std::string healthDiagnosticsFreshness(const HealthInputs& in) {
  return diagnosticsFreshnessLabel(in.lastDiagnosticsQuery, in.nowMillis);
}
std::string healthSessionLogFreshness(const HealthInputs& in) {
  return sessionLogFreshnessLabel(in.lastSessionLogAnalysis, in.nowMillis, in.sessionLogError.has_value());
}

// The pointer leads into the event's own fields and is valid only as long as they are. With
// duplicate keys the first wins, and null means the key is absent, which differs from a field with
// an empty value.
const std::string* healthFieldValue(const halvern_bindings::DiagnosticsEvent& event, std::string_view key) {
  for (const auto& field : event.fields) {
    if (field.key == key) return &field.value;
  }
  return nullptr;
}

}  // namespace

// The caller supplies the time once, so all ages worked out from the same inputs agree with each
// other.
HealthInputs healthInputsOf(const AppState& state, std::uint64_t nowMillis) {
  HealthInputs in;
  in.nowMillis = nowMillis;
  in.overview = state.diagnosticsOverview();
  in.events = state.diagnosticsEvents();
  in.recentWarningCount = state.diagnosticsRecentWarningCount();
  in.lag = state.runtimeLagMetrics();
  // The store summary is preferred; the range summary stands in only while there is no store
  // summary.
  in.historySummary = state.historyStoreSummary() ? state.historyStoreSummary() : state.historyRangeSummary();
  in.maintenance = state.historyMaintenanceReport();
  in.historySnapshotCount = state.historySnapshots().size();
  in.historyLastLoadDurationMillis = state.historyLastLoadDurationMillis();
  in.sessionLog = state.sessionLogSummary();
  in.sessionLogError = state.sessionLogAnalysisError();
  in.lastSessionLogAnalysis = state.lastSessionLogAnalysisCompletedDate();
  in.lastDiagnosticsQuery = state.lastDiagnosticsQueryDate();
  in.telemetryEnabled = state.telemetryEnabled();
  in.telemetryEndpoint = state.telemetryEndpoint();
  in.telemetryVerificationStatus = state.telemetryVerificationStatus();
  in.notificationCheckFailed = state.notificationAuthorizationStatus() == "error";
  return in;
}

std::optional<std::string> recentDiagnosticsErrorMessage(const HealthInputs& in) {
  const auto& o = in.overview;
  // A message without a time cannot be placed in the window, so it counts as no recent error.
  if (!o.last_error_message || !o.last_error_millis) return std::nullopt;
  // The test for a later time must come first, since the unsigned subtraction would wrap
  // otherwise. With now at 1,000,000, an error at 400,000 is recent and one at 399,999 is not.
  const std::uint64_t at = *o.last_error_millis;
  // A time ahead of now counts as recent.
  if (at > in.nowMillis || in.nowMillis - at <= kHealthRecentErrorWindowMillis) return o.last_error_message;
  return std::nullopt;
}

// Stops at the first matching event, so the order of the events decides which failure is reported.
// Within that event the error text is preferred, then the quarantined row count, then the event's
// message.
std::optional<std::string> lastHistoryLoadFailure(const HealthInputs& in) {
  for (const auto& event : in.events) {
    if (event.event_type != "history-load-failed" && event.event_type != "history-loaded-with-quarantine") continue;
    if (const auto* error = healthFieldValue(event, "error"); error != nullptr && !error->empty()) return *error;
    // The count is compared as text: "0" is passed over, while "3" gives "quarantined 3
    // incompatible row(s)".
    if (const auto* rows = healthFieldValue(event, "quarantined_rows"); rows != nullptr && *rows != "0") {
      return "quarantined " + *rows + " incompatible row(s)";
    }
    return event.message;
  }
  return std::nullopt;
}

// The first condition that holds gives the word, from most to least serious. Two buffered errors
// with the last one an hour old give "Stale", not "Degraded", and a single buffered warning with
// no errors gives "Quiet".
std::string diagnosticsHealthTitle(const HealthInputs& in) {
  if (recentDiagnosticsErrorMessage(in)) return "Degraded";
  if (in.overview.error_count != 0) return "Stale";
  if (in.recentWarningCount > kHealthRecentWarningLimit) return "Watch";
  if (in.overview.warn_count != 0) return "Quiet";
  return "Clean";
}

// A history load failure comes before everything else here, although the title does not look at
// it, so it can appear under any title word. The remaining tests follow the title's order.
std::string diagnosticsHealthSubtitle(const HealthInputs& in) {
  if (auto failure = lastHistoryLoadFailure(in)) return *failure;
  if (auto recent = recentDiagnosticsErrorMessage(in)) return *recent;
  if (in.overview.error_count != 0) return "No active diagnostics error, but stale retained errors still exist.";
  if (in.recentWarningCount > kHealthRecentWarningLimit) {
    return healthCount(in.recentWarningCount) + " warning-level events in the recent diagnostics window";
  }
  if (!in.overview.last_error_millis) return "No recent diagnostics errors · " + healthDiagnosticsFreshness(in);
  // No error is counted in the overview at this point, yet the time of an earlier one is known, so
  // its age is given.
  return "Most recent diagnostics error was " + relativeTimeLabel(*in.overview.last_error_millis, in.nowMillis);
}

// An analysis error wins even when a summary from an earlier run is still held.
std::string unifiedLogHealthTitle(const HealthInputs& in) {
  if (in.sessionLogError) return "Unavailable";
  if (!in.sessionLog) return "Pending";
  const auto& s = *in.sessionLog;
  // One load failure is enough for "Investigate", which also hides any noise. Below that, 120
  // cursor entries give "Noisy" and 119 give "Quiet".
  if (s.metalLoadFailures >= 1 ||
      s.invalidDisplayIdentifierCount >= SessionLogSummary::invalidDisplayIdentifierWarningThreshold) {
    return "Investigate";
  }
  if (s.cursorUiEntries >= 120) return "Noisy";
  return "Quiet";
}

std::string unifiedLogHealthSubtitle(const HealthInputs& in) {
  // The age of the last successful analysis follows the error, so a reader can tell a first
  // failure from a later one.
  if (in.sessionLogError) {
    return *in.sessionLogError + " · " +
           (in.lastSessionLogAnalysis
                ? "Last successful analysis " + relativeTimeLabel(dateMillis(*in.lastSessionLogAnalysis), in.nowMillis)
                : std::string("No successful analysis yet"));
  }
  if (!in.sessionLog) return "Journal analysis is starting\u2026";
  const auto& s = *in.sessionLog;
  return healthCount(s.cursorUiEntries) + " input-method entries, " + healthCount(s.metalLoadFailures) + " GPU driver errors, " +
         healthCount(s.invalidDisplayIdentifierCount) + " invalid window identifiers · " + healthSessionLogFreshness(in);
}

std::string permissionHealthTitle(const HealthInputs& in) {
  // The notifier's own check needs no journal.
  if (in.notificationCheckFailed) return "Denied";
  if (in.sessionLogError) return "Unknown";
  if (!in.sessionLog) return "Pending";
  // A single notification failure outranks any number of access requests; without one, five
  // requests give "Chatty" and four give "Stable".
  if (in.sessionLog->notificationAuthorizationFailures >= 1) return "Denied";
  if (in.sessionLog->tccAccessRequests >= 5) return "Chatty";
  return "Stable";
}

std::string permissionHealthSubtitle(const HealthInputs& in) {
  // This prefix goes in front of all three endings, so a failed notification check stays visible
  // whatever state the journal is in.
  const std::string notifications =
      in.notificationCheckFailed ? "The notification server did not answer · " : "";
  if (in.sessionLogError) return notifications + healthSessionLogFreshness(in);
  if (!in.sessionLog) return notifications + "Session log analysis not loaded yet";
  return notifications + healthCount(in.sessionLog->tccAccessRequests) + " permission refusals, " +
         healthCount(in.sessionLog->notificationAuthorizationFailures) + " notification failures · " +
         healthSessionLogFreshness(in);
}

std::string telemetryHealthTitle(const HealthInputs& in) {
  // A verification result outranks the switch, so it is shown even while telemetry is disabled.
  if (in.telemetryVerificationStatus) {
    return in.telemetryVerificationStatus->find("failed") != std::string::npos ? "Failed" : "Verified";
  }
  return in.telemetryEnabled ? "Enabled" : "Disabled";
}

std::string telemetryHealthSubtitle(const HealthInputs& in) {
  if (in.telemetryVerificationStatus) return *in.telemetryVerificationStatus;
  if (in.telemetryEnabled) return in.telemetryEndpoint;
  return "Run verification from Settings";
}

// Either figure alone can raise the word: a 35 ms tick with a 60 ms render gives "Watch", and a
// 100 ms tick gives "Hot" however fast the render is.
std::string halvernOverheadTitle(const HealthInputs& in) {
  const float tick = in.lag.engine_tick_millis;
  const float render = in.lag.snapshot_to_render_millis;
  if (tick >= 100.0F || render >= 120.0F) return "Hot";
  if (tick >= 40.0F || render >= 60.0F) return "Watch";
  return "Bounded";
}

std::string halvernOverheadSubtitle(const HealthInputs& in) {
  return "tick " + healthMillis(in.lag.engine_tick_millis) + " · collect " + healthMillis(in.lag.collect_millis) +
         " · render " + healthMillis(in.lag.snapshot_to_render_millis);
}

// Like diagnosticsHealthSubtitle, but without history failures and warning counts, because it sits
// under a card that counts errors only.
std::string diagnosticsErrorSubtitle(const HealthInputs& in) {
  if (auto recent = recentDiagnosticsErrorMessage(in)) return *recent;
  if (in.overview.error_count != 0) return "stale retained errors exist, but none are active";
  if (!in.overview.last_error_millis) return "no recent errors · " + healthDiagnosticsFreshness(in);
  return "last error " + relativeTimeLabel(*in.overview.last_error_millis, in.nowMillis);
}

std::vector<HealthCard> sessionHealthCards(const HealthInputs& in) {
  std::vector<HealthCard> out;
  const auto add = [&](const char* title, std::string word, std::string subtitle) {
    // The colour has to be taken before the word is moved into the card on the next line.
    const auto colour = healthColor(word);
    out.push_back({title, std::move(word), std::move(subtitle), colour});
  };
  add("Diagnostics", diagnosticsHealthTitle(in), diagnosticsHealthSubtitle(in));
  add("Journal", unifiedLogHealthTitle(in), unifiedLogHealthSubtitle(in));
  add("Permissions", permissionHealthTitle(in), permissionHealthSubtitle(in));
  add("Telemetry", telemetryHealthTitle(in), telemetryHealthSubtitle(in));
  add("Halvern overhead", halvernOverheadTitle(in), halvernOverheadSubtitle(in));
  return out;
}

std::vector<HealthCard> overviewCards(const HealthInputs& in) {
  const auto& o = in.overview;
  const auto& l = in.lag;
  // The closing empty braces leave each of these cards without a colour. The braced widening to 64
  // bits picks one healthCount overload where a narrower count would be ambiguous. The target
  // cadence is converted to seconds, so 2500 ms shows as "2.5 s".
  return {
      {"Buffered events", healthCount(std::uint64_t{o.current_size}), "capacity " + healthCount(std::uint64_t{o.ring_capacity}), {}},
      {"Dropped", healthCount(o.dropped_events), "ring overflow since launch", {}},
      {"Warnings", healthCount(std::uint64_t{o.warn_count}), "current buffer", {}},
      {"Errors", healthCount(std::uint64_t{o.error_count}), diagnosticsErrorSubtitle(in), {}},
      {"Persisted events", healthCount(o.persisted_events), o.persisted_path.value_or("persistence disabled"), {}},
      {"Persisted size", diagnosticsByteText(o.persisted_bytes), "diagnostics store", {}},
      {"Engine tick", healthMillis(l.engine_tick_millis), "current self-observed pipeline latency", {}},
      {"Collect", healthMillis(l.collect_millis), "process scan + host sample", {}},
      {"Identity", healthMillis(l.identity_millis), "process \u2192 entity resolution", {}},
      {"Attribution", healthMillis(l.attribution_millis), "entity grouping + metrics", {}},
      {"Friction", healthMillis(l.friction_millis), "scoring + recommendations", {}},
      {"Enrich", healthMillis(l.enrich_millis), "adapter context merge", {}},
      {"History", healthMillis(l.history_millis), "timeline + trend update", {}},
      {"Persist", healthMillis(l.persist_millis), "SQLite write queue", {}},
      {"Target cadence", formatFixed(l.target_tick_millis / 1000.0F, 1) + " s", "active adaptive target tick", {}},
      {"UI render", healthMillis(l.snapshot_to_render_millis), "snapshot to visible render", {}},
      {"Display / Input", formatFixed(l.display_refresh_hz, 0) + " Hz / " + healthMillis(l.input_avg_latency_millis),
       "refresh and avg input latency", {}},
  };
}

// Rows appear only when their data exists, except the closing policy row, so the list is never
// empty.
std::vector<HealthRow> persistenceRows(const HealthInputs& in) {
  std::vector<HealthRow> out;
  if (in.overview.persisted_path) out.push_back({"Diagnostics file", *in.overview.persisted_path});
  if (const auto& h = in.historySummary) {
    out.push_back({"History store", diagnosticsByteText(h->store_bytes) + " db · " + diagnosticsByteText(h->wal_bytes) +
                                        " wal · " + healthCount(h->snapshot_count) + " persisted"});
    // A duration that is infinite or not a number is shown as 0 ms.
    const double duration = in.historyLastLoadDurationMillis;
    // std::round takes halves away from zero.
    out.push_back({"Last history load", formatFixed(std::isfinite(duration) ? std::round(duration) : 0.0, 0) +
                                            " ms · " + healthCount(std::uint64_t{in.historySnapshotCount}) + "/" +
                                            healthCount(h->range_count) + " loaded"});
  }
  // A run that pruned, vacuumed and checkpointed nothing gets no row, even if it carries a reason.
  if (const auto& m = in.maintenance; m && (m->pruned_rows > 0 || m->vacuumed || m->checkpointed)) {
    std::vector<std::string> parts;
    if (m->pruned_rows > 0) parts.push_back("trimmed " + healthCount(m->pruned_rows) + " rows");
    if (m->vacuumed) parts.emplace_back("vacuumed");
    if (m->checkpointed) parts.emplace_back("checkpointed");
    if (m->aggressive_reason) parts.push_back(*m->aggressive_reason);
    std::string value;
    // The separator is added only once there is text before it, giving for example "trimmed 40
    // rows · vacuumed".
    for (const auto& part : parts) value += (value.empty() ? "" : " · ") + part;
    out.push_back({"Last history maintenance", value});
  }
  if (auto failure = lastHistoryLoadFailure(in)) out.push_back({"Last history issue", *failure});
  out.push_back({"Signal policy",
                 "Current errors stay prominent, stale retained errors are downgraded, and repeated persistence "
                 "churn is summarized instead of retained row-by-row."});
  return out;
}

// The colour follows the diagnostics word alone: an overhead of "Hot" shows in the text but does
// not change it.
HealthSignal healthSignal(const HealthInputs& in) {
  std::string word = diagnosticsHealthTitle(in);
  const auto colour = healthColor(word);
  return {word + " · " + halvernOverheadTitle(in), colour};
}

}  // namespace halvern_ui::diagnostics
