/*
 * Enriches an entity with what two helpers report: sockets held by privileged processes, and
 * process lifecycle events. add_privileged_sockets picks one record for the entity and turns it
 * into a component, a badge and the connection list. add_endpoint_security_lineage gathers the
 * entity's pids, keeps the events that touch them, and uses these to raise confidence and to write
 * notes, a change summary and a recommendation. Both edit the entity in place and return early
 * when their helper data is absent.
 */
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <limits>

#include "halvern/core/adapters/enrichment.h"
#include "halvern/core/adapters/helper_records.h"

namespace halvern_core::adapters {

namespace hm = halvern_model;

namespace {

// Changes A to Z only. The bytes of multi-byte UTF-8 characters pass through unchanged, so the
// text stays well formed.
std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (auto& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

std::string_view file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  return fmt::to_string(fmt::join(parts, separator));
}

bool any_note_contains(const hm::EntitySnapshot& entity, std::string_view part) {
  return std::any_of(entity.attribution_notes.begin(), entity.attribution_notes.end(),
                     [&](const std::string& note) { return note.find(part) != std::string::npos; });
}

// Raises confidence to high and names the corroboration in the rule, once.
void corroborate(hm::ProvenanceSnapshot& provenance, std::string_view what) {
  // Confidence is set on each call, and only the rule text is guarded. Both callers pass text
  // containing "process-event helper", the phrase searched for below, so a rule that already has
  // it is not extended again.
  provenance.confidence = hm::AttributionConfidence::High;
  if (provenance.rule.empty()) {
    provenance.rule = std::string(what);
  } else if (provenance.rule.find("process-event helper") == std::string::npos) {
    provenance.rule += "; ";
    provenance.rule += what;
  }
}

}  // namespace

// Returns a pointer into records, which must outlive its use, or nullptr when nothing matches. The
// pid pass covers the whole list before names are tried, so a pid match in the last record beats a
// name match in the first.
const PrivilegedProcessSample* matching_helper_record(const hm::EntitySnapshot& entity,
                                                      const std::vector<PrivilegedProcessSample>& records) {
  // A pid names one process for certain; names only when no pid is known to match.
  std::set<std::uint32_t> pids;
  for (const auto& component : entity.components) {
    if (component.process_id) pids.insert(*component.process_id);
  }
  for (const auto& record : records) {
    if (pids.contains(record.pid)) return &record;
  }
  const auto name = ascii_lower(entity.display_name);
  // Reduced to a lowercase file name, so "/usr/sbin/Foo" becomes "foo". The record's
  // executable_name is not reduced this way and matches only if it is a bare file name already.
  const auto executable = entity.executable_path ? ascii_lower(file_name(*entity.executable_path)) : "";
  for (const auto& record : records) {
    const auto record_name = ascii_lower(record.process_name);
    const auto record_executable = ascii_lower(record.executable_name.value_or(""));
    // The emptiness tests here and below keep an entity that lacks a name or path from matching a
    // record that lacks one too.
    if (!record_name.empty() && record_name == name) return &record;
    if (!record_executable.empty() && record_executable == executable) return &record;
  }
  return nullptr;
}

void add_privileged_sockets(hm::EntitySnapshot& entity, const EnrichmentCopy& copy) {
  if (!copy.helper_processes || copy.helper_processes->empty()) return;
  const auto* record = matching_helper_record(entity, *copy.helper_processes);
  if (record == nullptr) return;
  auto component = adapter_context_component(hm::AdapterContextKind::PrivilegedSocket);
  component.title = fmt::format("Privileged sockets{}{}", kDetailSeparator, record->process_name);
  component.detail =
      fmt::format("pid {}{}{}", record->pid, kDetailSeparator, join(record->connections, kDetailSeparator));
  // The new component carries the record's pid, so if add_endpoint_security_lineage runs
  // afterwards, it also looks for events of this process.
  component.process_id = record->pid;
  component.adapter_context->ports = record->connections;
  component.adapter_context->connection_count = static_cast<std::uint32_t>(
      std::min<std::size_t>(record->connections.size(), std::numeric_limits<std::uint32_t>::max()));
  entity.components.push_back(std::move(component));
  push_unique_badge(entity, "privileged-helper");
  // Replaces the connections the entity had; it does not add to them.
  entity.network_connections = sample_connections(*record);
}

void add_endpoint_security_lineage(hm::EntitySnapshot& entity, const EnrichmentCopy& copy) {
  if (!copy.endpoint_security) return;
  const auto& status = copy.endpoint_security->status;
  // Without a live stream no events are examined. A supported but idle helper leaves one note,
  // held to one by the phrase test, and an unsupported helper leaves none.
  if (!status.can_stream_events) {
    if (status.supported && !any_note_contains(entity, "Process-event helper is configured")) {
      entity.attribution_notes.push_back(
          fmt::format("Process-event helper is configured but not live yet: {}.", status.detail));
    }
    return;
  }
  std::set<std::uint32_t> pids;
  for (const auto& component : entity.components) {
    if (component.process_id) pids.insert(*component.process_id);
  }
  if (pids.empty()) return;
  const auto related = events_for_processes(copy.endpoint_security->events, pids);
  if (related.empty()) return;
  const auto summary = summarize_lifecycle(related);
  // Zero stands for "no time known" and makes the summary text below leave out the "at ... ms"
  // part.
  const std::uint64_t latest = summary.latest_timestamp_millis.value_or(0);
  std::optional<std::string> process_name;
  if (summary.process_path) process_name = std::string(file_name(*summary.process_path));

  push_unique_badge(entity, "esf-lineage");
  // Provenance that is already high keeps its rule text unchanged.
  if (entity.primary_provenance && entity.primary_provenance->confidence != hm::AttributionConfidence::High) {
    corroborate(*entity.primary_provenance, "process-event helper lifecycle corroboration");
  }
  std::uint64_t lineage_matches = 0;
  for (auto& component : entity.components) {
    if (!component.process_id) continue;
    const auto pid = *component.process_id;
    // A component is tied through any of the three roles: a fork event with pid 10 and child 11
    // ties the components of both processes.
    const bool tied = std::any_of(related.begin(), related.end(), [&](const auto& event) {
      return event.pid == pid || event.parent_pid == pid || event.child_pid == pid;
    });
    // Components already at high confidence are passed over and not counted. lineage_matches is
    // therefore the number raised here, and it can be zero although events are tied to the entity.
    if (!tied || !component.provenance ||
        component.provenance->confidence == hm::AttributionConfidence::High) {
      continue;
    }
    corroborate(*component.provenance, "process-event helper lifecycle event");
    ++lineage_matches;
  }

  if (lineage_matches > 0) {
    entity.attribution_notes.push_back(fmt::format(
        "The process-event helper corroborated {} component lineage match(es) via {} exec, {} fork, and {} exit "
        "event(s).",
        lineage_matches, summary.exec_count, summary.fork_count, summary.exit_count));
  } else {
    entity.attribution_notes.push_back(fmt::format(
        "The process-event helper observed {} lifecycle event(s) tied to this entity ({} exec, {} fork, {} exit).",
        related.size(), summary.exec_count, summary.fork_count, summary.exit_count));
  }
  // A summary that is already there takes precedence over this one.
  if (!entity.recent_change_summary) {
    std::string text =
        fmt::format("The process-event helper observed {} recent lifecycle event(s) for this entity", related.size());
    if (process_name) text += " around " + *process_name;
    if (latest != 0) text += fmt::format(" at {} ms", latest);
    text += ".";
    entity.recent_change_summary = std::move(text);
  }
  // The title doubles as the key against duplicates, so the test and the new entry share this
  // constant.
  constexpr std::string_view kChurnTitle = "Inspect process-event exit churn";
  // One exit is not treated as churn; it takes two among the related events.
  if (summary.exit_count >= 2 &&
      std::none_of(entity.recommendations.begin(), entity.recommendations.end(),
                   [&](const hm::Recommendation& r) { return r.title == kChurnTitle; })) {
    hm::Recommendation churn;
    churn.title = std::string(kChurnTitle);
    churn.detail = fmt::format(
        "The process-event helper saw {} recent exit event(s) for this entity. Check helpers, user services, or "
        "child tasks that may be exiting unexpectedly.",
        summary.exit_count);
    churn.severity = hm::RecommendationSeverity::Suggested;
    entity.recommendations.push_back(std::move(churn));
    // Called only here because this is the one place in the function where the list grows.
    cut_recommendations(entity);
  }
  // The phrase is part of the text recent_exit_status_text builds, so the note is not repeated.
  // That function returns nothing when no event has an exit code or signal.
  if (!any_note_contains(entity, "recent exit status")) {
    if (auto note = recent_exit_status_text(related)) entity.attribution_notes.push_back(std::move(*note));
  }
}

}  // namespace halvern_core::adapters
