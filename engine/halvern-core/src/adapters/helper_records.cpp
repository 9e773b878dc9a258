/*
 * Parses the helpers' JSON output into records and offers filters and summaries over lifecycle
 * events. The functions keep no state and return new values, so they can be chained: the list from
 * events_for_processes can go straight to summarize_lifecycle and recent_exit_status_text.
 */
#include "halvern/core/adapters/helper_records.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "halvern/core/adapters/manager.h"
#include "halvern/model/json_reader.h"

namespace halvern_core::adapters {

namespace {

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes are compared first because this form of std::equal reads a.size() characters from b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// member points to an optional field of the event. Events without a value are skipped, so
// positions in the result don't correspond to positions in events.
template <class Member>
std::vector<std::string> present_values(const std::vector<EndpointSecurityLifecycleEvent>& events,
                                        Member member) {
  std::vector<std::string> out;
  for (const auto& event : events) {
    if (const auto& value = event.*member) out.push_back(fmt::format("{}", *value));
  }
  return out;
}

}  // namespace

std::expected<PrivilegedHelperSnapshot, std::string> read_privileged_helper_snapshot(
    std::string_view output) {
  return halvern_model::from_json_text<PrivilegedHelperSnapshot>(output,
                                                                 halvern_model::RecordForms::ObjectsOnly);
}

std::expected<EndpointSecuritySample, std::string> read_endpoint_security_sample(std::string_view output) {
  return halvern_model::from_json_text<EndpointSecuritySample>(output,
                                                               halvern_model::RecordForms::ObjectsOnly);
}

// Gives one connection for each text, in the same order and with duplicates kept.
std::vector<halvern_model::NetworkConnection> sample_connections(const PrivilegedProcessSample& sample) {
  std::vector<halvern_model::NetworkConnection> out;
  out.reserve(sample.connections.size());
  for (const auto& text : sample.connections) out.push_back(parse_connection_string(text));
  return out;
}

std::vector<EndpointSecurityLifecycleEvent> events_for_processes(
    const std::vector<EndpointSecurityLifecycleEvent>& events, const std::set<std::uint32_t>& pids) {
  // An absent id never counts as linked.
  auto linked = [&](const std::optional<std::uint32_t>& pid) { return pid && pids.contains(*pid); };
  std::vector<EndpointSecurityLifecycleEvent> out;
  for (const auto& event : events) {
    // One matching id is enough, and an event matching in several roles is still copied only once.
    if (linked(event.pid) || linked(event.parent_pid) || linked(event.child_pid)) out.push_back(event);
  }
  return out;
}

std::vector<std::string> event_exit_codes(const std::vector<EndpointSecurityLifecycleEvent>& events) {
  return present_values(events, &EndpointSecurityLifecycleEvent::exit_code);
}

std::vector<std::string> event_signals(const std::vector<EndpointSecurityLifecycleEvent>& events) {
  return present_values(events, &EndpointSecurityLifecycleEvent::signal);
}

std::optional<std::string> recent_exit_status_text(
    const std::vector<EndpointSecurityLifecycleEvent>& events) {
  const auto codes = event_exit_codes(events);
  const auto signals = event_signals(events);
  // Tests for presence, not for failure: a single exit with code 0 still gives "codes [0], signals
  // []".
  if (codes.empty() && signals.empty()) return std::nullopt;
  return fmt::format("Process-event helper recent exit status: codes [{}], signals [{}].",
                     fmt::join(codes, ", "), fmt::join(signals, ", "));
}

LifecycleSummary summarize_lifecycle(const std::vector<EndpointSecurityLifecycleEvent>& events) {
  LifecycleSummary summary;
  for (const auto& event : events) {
    if (equals_ascii_case_insensitive(event.event_type, "exec")) ++summary.exec_count;
    if (equals_ascii_case_insensitive(event.event_type, "fork")) ++summary.fork_count;
    if (equals_ascii_case_insensitive(event.event_type, "exit")) ++summary.exit_count;
    // Takes the maximum, so events need not be in time order: 5, 9, 7 gives 9. The value stays
    // unset only for an empty list.
    summary.latest_timestamp_millis =
        std::max(summary.latest_timestamp_millis.value_or(0), event.timestamp_millis);
    // The first event in list order that has a path supplies it, even if a later one is newer.
    if (!summary.process_path && event.process_path) summary.process_path = event.process_path;
  }
  return summary;
}

}  // namespace halvern_core::adapters
