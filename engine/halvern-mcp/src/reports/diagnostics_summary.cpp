/*
 * Condenses diagnostics events into groups by subsystem, event type and level, and adds written
 * advice. One pass over the events builds the groups, which are then ordered and cut to the query
 * limit. The advice is drawn from the overview counts and from the groups that survive the cut.
 * The query's filters are copied into the report but not applied here, so the events must already
 * match them.
 */
#include "halvern/mcp/reports/diagnostics_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "halvern/mcp/reports/item_rules.h"
#include "halvern/model/record.h"
#include "halvern/platform/saturating.h"

namespace halvern_mcp::reports::diagnostics {
namespace {

using halvern_diagnostics::DiagnosticsEvent;

constexpr std::size_t kSampleFields = 8;

// The first field with this key wins, and an event without one gives no value rather than an empty
// text.
std::optional<std::string> detail_of(const DiagnosticsEvent& event) {
  for (const auto& field : event.fields) {
    if (field.key == "detail") return field.value;
  }
  return std::nullopt;
}

// Copies from the first eight fields only. A repeated key overwrites its earlier value, so the
// sample can hold fewer than eight entries.
std::map<std::string, std::string> sample_of(const DiagnosticsEvent& event) {
  std::map<std::string, std::string> sample;
  const std::size_t n = std::min(event.fields.size(), kSampleFields);
  for (std::size_t i = 0; i < n; ++i) sample[event.fields[i].key] = event.fields[i].value;
  return sample;
}

// Each rule adds its own sentence, and several may apply at once. The error and warning counts
// cover the overview, while the other rules see only the groups passed in.
std::vector<std::string> advice(const halvern_diagnostics::DiagnosticsOverview& overview,
                                const std::vector<DiagnosticsSummaryGroup>& groups,
                                std::uint64_t event_count) {
  std::vector<std::string> out;
  if (overview.error_count >= 10) {
    out.push_back(fmt::format(
        "{} retained diagnostics errors are present; start with the top error-level group "
        "before paging raw rows.",
        overview.error_count));
  }
  if (overview.warn_count >= 200) {
    out.push_back(fmt::format(
        "{} retained diagnostics warnings are present; use the grouped summary to separate "
        "repeated noise from new failures.",
        overview.warn_count));
  }
  if (!groups.empty()) {
    const auto& top = groups.front();
    // Tests for at least half without division: 5 of 10 events gives 10 >= 10 and counts as
    // dominant, 4 of 10 gives 8 and does not. Only the front group is tested, so the groups must
    // arrive already sorted.
    if (halvern_platform::saturating_mul<std::uint64_t>(top.count, 2) >=
        std::max<std::uint64_t>(event_count, 1)) {
      out.push_back(fmt::format(
          "{}:{} dominates the sampled diagnostics with {} of {} event(s).",
          halvern_model::json_name(top.subsystem), top.event_type, top.count, event_count));
    }
  }
  // Types whose groups were cut by the limit are not seen, so their advice does not appear.
  const auto any_type = [&](auto&& matches) {
    return std::any_of(groups.begin(), groups.end(),
                       [&](const auto& group) { return matches(group.event_type); });
  };
  if (any_type([](const std::string& t) { return t == "host-incident-snapshot"; })) {
    out.push_back(
        "Host incident snapshots are present; correlate them with host alerts and top external "
        "burden leaders before blaming Halvern.");
  }
  if (any_type([](const std::string& t) {
        return t == "mcp-helper-lifecycle" || t == "mcp-helper-reaped";
      })) {
    out.push_back(
        "MCP helper lifecycle diagnostics appeared; verify clients disconnect cleanly and watch "
        "helper count plus oldest-helper age in session health.");
  }
  // Must stay the last rule, as it fills in only when no other one spoke. The advice list is
  // therefore never empty.
  if (out.empty()) {
    out.push_back(
        "Diagnostics groups are currently low-signal; query raw diagnostics only for the event "
        "types that matter.");
  }
  return out;
}

}  // namespace

DiagnosticsSummaryReport build_diagnostics_summary_report(
    halvern_diagnostics::DiagnosticsOverview overview, std::vector<DiagnosticsEvent> events,
    const halvern_diagnostics::DiagnosticsQuery& query) {
  // Subsystem and level enter the key by their JSON names, so the map is ordered by text rather
  // than by enum value.
  std::map<DiagnosticsGroupKey, DiagnosticsSummaryGroup> grouped;
  for (auto& event : events) {
    DiagnosticsGroupKey key{std::string(halvern_model::json_name(event.subsystem)),
                            event.event_type, std::string(halvern_model::json_name(event.level))};
    auto found = grouped.find(key);
    if (found == grouped.end()) {
      DiagnosticsSummaryGroup group;
      group.subsystem = event.subsystem;
      group.event_type = event.event_type;
      group.level = event.level;
      group.count = 1;
      group.first_millis = event.timestamp_millis;
      group.latest_millis = event.timestamp_millis;
      group.latest_detail = detail_of(event);
      group.sample_fields = sample_of(event);
      // The message is moved out of the event, so this comes after the helpers have read the
      // event. The vector keeps its size, which event_count relies on below.
      group.latest_message = std::move(event.message);
      grouped.emplace(std::move(key), std::move(group));
      continue;
    }
    // Events may come in any order: only one at or after the group's latest replaces it,
    // so among equal times the later one in the list wins.
    auto& group = found->second;
    group.count = halvern_platform::saturating_add<std::uint64_t>(group.count, 1);
    // The first time is lowered for every event, independently of whether the event also replaces
    // the latest details.
    group.first_millis = std::min(group.first_millis, event.timestamp_millis);
    if (event.timestamp_millis >= group.latest_millis) {
      group.latest_millis = event.timestamp_millis;
      group.latest_detail = detail_of(event);
      group.sample_fields = sample_of(event);
      group.latest_message = std::move(event.message);
    }
  }

  DiagnosticsSummaryReport report;
  report.event_count = events.size();
  // A limit of 0 is raised to 1, and the raised value is both applied to the groups and reported.
  report.limit = std::max<std::uint64_t>(query.limit, 1);
  report.groups = diagnostics_summary_groups(grouped, static_cast<std::size_t>(report.limit));
  // Reads the overview, so it has to run before the overview is moved into the report at the end.
  report.recommendations = advice(overview, report.groups, report.event_count);
  report.since_millis = query.since_millis;
  report.include_persisted = query.include_persisted;
  report.minimum_level = query.minimum_level;
  report.subsystem = query.subsystem;
  report.search = query.search;
  report.overview = std::move(overview);
  return report;
}

}  // namespace halvern_mcp::reports::diagnostics
