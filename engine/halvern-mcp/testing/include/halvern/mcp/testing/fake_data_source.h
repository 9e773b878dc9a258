// halvern/mcp/testing/fake_data_source.h
//
// A data source for report tests: fixed values, a history with the store's paging
// rules, diagnostics filtered like the store's query, an injectable error per operation
// and a record of every call in order.
//
//   FakeDataSource source;
//   source.snapshot = make_snapshot(40, 4);
//   source.history = {older, newer};            // any order; pages come newest first
//   source.errors["load_history_page"] = "persisted history store is not open";
//   auto report = build_something(source);
//   EXPECT_EQ(source.calls(), (std::vector<std::string>{"latest_snapshot", ...}));
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "halvern/diagnostics/store.h"
#include "halvern/mcp/data_source.h"

namespace halvern_mcp::testing {

// Every operation first hands its name and formatted arguments to the private call(), which logs
// them and decides whether this call fails. After that, the reading operations answer from the
// public fields, and the two recording ones append to lists that tests read back through
// accessors. One mutex guards the log and those lists but not the public fields, so a test sets
// the fields before other threads use the source.
class FakeDataSource final : public HalvernMcpDataSource {
 public:
  halvern_model::SystemSnapshot snapshot;
  halvern_model::RuntimeLagMetrics lag_metrics;
  halvern_persistence::HistoryRangeSummary summary;
  std::vector<halvern_model::SystemSnapshot> history;
  halvern_diagnostics::DiagnosticsOverview overview;
  std::vector<halvern_diagnostics::DiagnosticsEvent> events;
  // Operation name -> the error text it fails with.
  std::map<std::string, std::string> errors;
  // The call (0-based, across all operations) that fails with fail_call_error, for
  // tests that fail each call of a report in turn.
  std::optional<std::size_t> fail_call;
  // Goes with fail_call only; a failure set through errors carries its own text.
  std::string fail_call_error = "injected failure";

  // Every call so far, as "name" or "name(arguments)":
  //   "latest_snapshot_if_newer(3)", "history_range_summary(10,20)",
  //   "load_history_page(10,20,none,64)", "query_diagnostics(limit=64,level=info,
  //   subsystem=none,search=history,since=10,persisted=true)",
  //   "record_diagnostics_event(<event_type>)", "record_mcp_runtime_observation(1,2,3)".
  [[nodiscard]] std::vector<std::string> calls() const {
    // The copy is made under the lock, so a test can compare it while other threads go on
    // recording.
    std::lock_guard lock(mutex_);
    return calls_;
  }
  [[nodiscard]] std::vector<halvern_diagnostics::DiagnosticsEvent> recorded_events() const {
    std::lock_guard lock(mutex_);
    return recorded_events_;
  }
  // record_mcp_runtime_observation fills this by position, so the fields must stay in the order of
  // its parameters. Two of the three are plain 64-bit counts, and a swap of those would still
  // compile.
  struct McpObservation {
    std::uint64_t total_connections = 0;
    std::size_t active_clients = 0;
    std::uint64_t total_requests = 0;
  };
  [[nodiscard]] std::vector<McpObservation> mcp_observations() const {
    std::lock_guard lock(mutex_);
    return mcp_observations_;
  }
  // Call numbers are taken from the length of this list, so clearing it also restarts the count
  // for fail_call: with fail_call at 0, the next call fails. Recorded events and observations are
  // kept.
  void clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

  [[nodiscard]] DataResult<halvern_model::SystemSnapshot> latest_snapshot() const override {
    if (auto failed = call("latest_snapshot", "")) return std::unexpected(*failed);
    return snapshot;
  }
  [[nodiscard]] DataResult<std::optional<halvern_model::SystemSnapshot>> latest_snapshot_if_newer(
      std::uint64_t last_sequence) const override {
    if (auto failed = call("latest_snapshot_if_newer", fmt::format("{}", last_sequence)))
      return std::unexpected(*failed);
    // Only a strictly greater sequence counts as newer. With snapshot.sequence at 3, asking with 2
    // returns the snapshot, while 3 returns an empty optional, which is still a success and not an
    // error.
    if (snapshot.sequence > last_sequence) return std::optional(snapshot);
    return std::optional<halvern_model::SystemSnapshot>();
  }
  [[nodiscard]] DataResult<std::uint64_t> latest_sequence() const override {
    if (auto failed = call("latest_sequence", "")) return std::unexpected(*failed);
    return snapshot.sequence;
  }
  [[nodiscard]] DataResult<halvern_model::RuntimeLagMetrics> latest_runtime_lag_metrics() const override {
    if (auto failed = call("latest_runtime_lag_metrics", "")) return std::unexpected(*failed);
    return lag_metrics;
  }
  [[nodiscard]] DataResult<halvern_persistence::HistoryRangeSummary> history_range_summary(
      std::uint64_t start_millis, std::uint64_t end_millis) const override {
    if (auto failed = call("history_range_summary", fmt::format("{},{}", start_millis, end_millis)))
      return std::unexpected(*failed);
    // The range is logged but does not shape the answer: the summary comes back as the test set it
    // and is not worked out from history.
    return summary;
  }
  [[nodiscard]] DataResult<std::vector<halvern_model::SystemSnapshot>> load_history_page(
      std::uint64_t start_millis, std::uint64_t end_millis, std::optional<std::uint64_t> before_millis_exclusive,
      std::uint32_t limit) const override {
    const std::string before = before_millis_exclusive ? fmt::format("{}", *before_millis_exclusive) : "none";
    if (auto failed =
            call("load_history_page", fmt::format("{},{},{},{}", start_millis, end_millis, before, limit)))
      return std::unexpected(*failed);
    std::vector<halvern_model::SystemSnapshot> page;
    for (const auto& s : history) {
      // Both ends of the range are included, but the paging cursor is not. For the range 10 to 20
      // with a cursor of 15, snapshots at 10 and 14 stay, while those at 15 and 21 are left out.
      if (s.captured_at_millis < start_millis || s.captured_at_millis > end_millis) continue;
      if (before_millis_exclusive && s.captured_at_millis >= *before_millis_exclusive) continue;
      page.push_back(s);
    }
    // Sorting comes before the cut so that the limit keeps the newest entries; the stable sort
    // leaves snapshots with equal times in the order history holds them.
    std::stable_sort(page.begin(), page.end(),
                     [](const auto& a, const auto& b) { return a.captured_at_millis > b.captured_at_millis; });
    // A limit of 0 gives an empty page here, unlike query_diagnostics, which treats 0 as 1.
    if (page.size() > limit) page.resize(limit);
    return page;
  }
  [[nodiscard]] DataResult<halvern_diagnostics::DiagnosticsOverview> diagnostics_overview() const override {
    if (auto failed = call("diagnostics_overview", "")) return std::unexpected(*failed);
    return overview;
  }
  [[nodiscard]] DataResult<std::vector<halvern_diagnostics::DiagnosticsEvent>> query_diagnostics(
      halvern_diagnostics::DiagnosticsQuery query) const override {
    const auto optional_text = [](const auto& value, auto&& show) {
      return value ? std::string(show(*value)) : std::string("none");
    };
    // The log shows the query as the caller passed it: a limit of 0 is written as "limit=0",
    // although the code below raises it to 1. Optional fields without a value appear as "none", so
    // the text has the same six keys for every query.
    const std::string arguments = fmt::format(
        "limit={},level={},subsystem={},search={},since={},persisted={}", query.limit,
        optional_text(query.minimum_level, [](auto v) { return halvern_model::json_name(v); }),
        optional_text(query.subsystem, [](auto v) { return halvern_model::json_name(v); }),
        optional_text(query.search, [](const std::string& v) { return v; }),
        optional_text(query.since_millis, [](auto v) { return fmt::format("{}", v); }),
        query.include_persisted ? "true" : "false");
    if (auto failed = call("query_diagnostics", arguments)) return std::unexpected(*failed);
    // The search text is prepared once, ahead of the loop, and the same prepared form is used for
    // each event.
    const auto search = halvern_diagnostics::prepare_search_text(query.search);
    std::vector<halvern_diagnostics::DiagnosticsEvent> found;
    for (const auto& event : events)
      if (halvern_diagnostics::diagnostics_event_matches(event, query, search)) found.push_back(event);
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.timestamp_millis > b.timestamp_millis; });
    // The limit is at least 1, so a query with limit 0 still returns the newest matching event if
    // there is one.
    const std::uint64_t limit = std::max<std::uint64_t>(query.limit, 1);
    if (found.size() > limit) found.resize(static_cast<std::size_t>(limit));
    return found;
  }
  void record_diagnostics_event(halvern_diagnostics::DiagnosticsEvent event) const override {
    // A value from call() means an injected failure: the attempt stays in calls(), but the event
    // is not stored, and the caller is told nothing because the method returns void. The lock is
    // taken only after call() has returned, since call() locks the same mutex and std::mutex
    // cannot be locked twice by one thread.
    if (call("record_diagnostics_event", event.event_type)) return;
    std::lock_guard lock(mutex_);
    recorded_events_.push_back(std::move(event));
  }
  void record_mcp_runtime_observation(std::uint64_t total_connections, std::size_t active_clients,
                                      std::uint64_t total_requests) const override {
    if (call("record_mcp_runtime_observation",
             fmt::format("{},{},{}", total_connections, active_clients, total_requests)))
      return;
    std::lock_guard lock(mutex_);
    mcp_observations_.push_back({total_connections, active_clients, total_requests});
  }

 private:
  // Records the call; the injected error of the operation, if any.
  [[nodiscard]] std::optional<std::string> call(const std::string& name, const std::string& arguments) const {
    std::lock_guard lock(mutex_);
    // Logged before the failure checks, so failed calls appear in calls() and count towards
    // fail_call as well.
    calls_.push_back(arguments.empty() ? name : fmt::format("{}({})", name, arguments));
    // This call is already in the list, so its 0-based number is the size minus one: fail_call 2
    // matches when the list has grown to 3. The check comes before errors, so fail_call_error wins
    // when both apply.
    if (fail_call && *fail_call + 1 == calls_.size()) return fail_call_error;
    if (auto found = errors.find(name); found != errors.end()) return found->second;
    return std::nullopt;
  }

  // Mutable, like the lists below, because the interface's operations are const and still have to
  // record.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
  mutable std::vector<halvern_diagnostics::DiagnosticsEvent> recorded_events_;
  mutable std::vector<McpObservation> mcp_observations_;
};

}  // namespace halvern_mcp::testing
