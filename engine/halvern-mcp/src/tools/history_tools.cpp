// The history tools.
#include <algorithm>
#include <expected>
#include <string>
#include <utility>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/reports/history.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/history.h"
#include "halvern/mcp/tools/tool_args.h"
#include "halvern/platform/saturating.h"
#include "halvern/time/time.h"

namespace halvern_mcp {

namespace tools::history::tool_history_page {

// Serves stored history: snapshot pages, differences between two moments, reboot reports, range
// summaries and checks on the store's health and data quality. The handlers decode their
// arguments, settle a time range, load from the data source and give the result to a report
// builder. Tools that take a window in hours end it at the current snapshot's capture time, while
// the diff, summary and page tools use the caller's times and wait for no snapshot. Times are
// unsigned milliseconds, so ranges are computed with saturating arithmetic.
std::uint32_t page_limit(std::optional<std::uint32_t> requested) {
  // A missing limit takes the default, 0 becomes 1, and anything above kMaxPageLimit is cut to it.
  return std::clamp<std::uint32_t>(requested.value_or(kDefaultPageLimit), 1, kMaxPageLimit);
}

// Wraps one loaded page with its count and, where there is one, the time to continue from. The
// vector is moved into the response last, because the count and the search for the oldest entry
// still need it.
Response history_page_response(std::vector<halvern_model::SystemSnapshot> snapshots) {
  Response response;
  response.returned = snapshots.size();
  // An empty page must skip the search: min_element would return end(), which can't be
  // dereferenced. The response then has a count of 0 and no continuation time.
  if (!snapshots.empty()) {
    // The whole page is scanned for its smallest capture time, so the result does not depend on
    // the order in which the snapshots were loaded.
    const auto oldest = std::min_element(snapshots.begin(), snapshots.end(), [](const auto& a, const auto& b) {
                          return a.captured_at_millis < b.captured_at_millis;
                        })->captured_at_millis;
    if (oldest > 0) response.next_before_millis_exclusive = oldest - 1;
  }
  response.snapshots = std::move(snapshots);
  return response;
}

}  // namespace tools::history::tool_history_page

namespace {

namespace history_args = tools::history;
using halvern_model::Json;

using halvern_time::kMillisPerHour;
constexpr std::size_t kStoreHealthSnapshots = 4096;
// Milliseconds, so 10 seconds: it goes in where tool_history_data_quality passes the caller's
// expected_interval_millis.
constexpr std::uint64_t kStoreHealthInterval = 10'000;

// The start of a window of hours that ends at end, floored at 0.
std::uint64_t hours_before(std::uint64_t end, std::uint64_t hours) {
  // With end at 100,000,000, 24 hours (86,400,000 ms) gives 13,600,000, while 72 hours
  // (259,200,000 ms) reaches past zero and gives 0.
  return halvern_platform::saturating_sub(end, halvern_platform::saturating_mul(hours, kMillisPerHour));
}

}  // namespace

ToolCallOutcome HalvernMcpServer::tool_diff_snapshots(const Json& arguments) const {
  auto args = tools::decode_tool_args<history_args::tool_diff_snapshots::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  // The newest stored snapshot at or before each time.
  std::vector<halvern_model::SystemSnapshot> found;
  // The order matters: found[0] must be the snapshot for before_millis and found[1] the one for
  // after_millis. If nothing was stored between the two times, both can be the same snapshot.
  for (const std::uint64_t at : {args->before_millis, args->after_millis}) {
    auto page = data_source().load_history_page(0, at, std::nullopt, 1);
    if (!page) return tool_error(std::move(page).error());
    // An empty page is a successful read, so it needs its own check; calling front() on it would
    // be undefined. The message names the time that had no match.
    if (page->empty()) return tool_error("No persisted snapshot found at or before " + std::to_string(at) + ".");
    found.push_back(std::move(page->front()));
  }
  // A limit of 0 is raised to 1 before it reaches the report.
  const auto report = reports::history::build_snapshot_diff_report_with_diagnostics(
      found[0], found[1], args->entity_ids, static_cast<std::size_t>(std::max<std::uint64_t>(args->limit, 1)), {});
  return tool_json(report);
}

ToolCallOutcome HalvernMcpServer::tool_reboot_report(const Json& arguments) const {
  auto args = tools::decode_tool_args<history_args::tool_reboot_report::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  const std::uint64_t end = args->end_millis.value_or(snapshot->captured_at_millis);
  // The default start counts back from the chosen end, not from the snapshot: an explicit end
  // without a start reports on the 72 hours before that end.
  const std::uint64_t start = args->start_millis.value_or(hours_before(end, 72));
  // Times given in reverse are put in order, so start 9,000 and end 5,000 covers 5,000 to 9,000.
  // This also handles a start later than the default end.
  auto report = reports::history::build_reboot_report(data_source(), std::min(start, end), std::max(start, end));
  if (!report) return tool_error(std::move(report).error());
  return tool_json(*report);
}

ToolCallOutcome HalvernMcpServer::tool_history_summary(const Json& arguments) const {
  auto args = tools::decode_tool_args<history_args::tool_history_summary::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  // The range goes to the data source just as the caller gave it, without the reordering that
  // tool_reboot_report does.
  auto summary = data_source().history_range_summary(args->start_millis, args->end_millis);
  if (!summary) return tool_error(std::move(summary).error());
  return tool_json(history_summary_response(*summary));
}

ToolCallOutcome HalvernMcpServer::tool_history_page(const Json& arguments) const {
  namespace page = history_args::tool_history_page;
  auto args = tools::decode_tool_args<page::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  // The limit goes through page_limit before the load, so the store is never asked for zero rows
  // or for more than kMaxPageLimit.
  auto snapshots = data_source().load_history_page(args->start_millis, args->end_millis,
                                                   args->before_millis_exclusive, page::page_limit(args->limit));
  if (!snapshots) return tool_error(std::move(snapshots).error());
  return tool_json(page::history_page_response(std::move(*snapshots)));
}

ToolCallOutcome HalvernMcpServer::tool_history_store_health(const Json& arguments) const {
  auto args = tools::decode_tool_args<history_args::tool_history_store_health::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  const std::uint64_t end = snapshot->captured_at_millis;
  const std::uint64_t start = hours_before(end, args->window_hours);
  auto summary = data_source().history_range_summary(start, end);
  if (!summary) return tool_error(std::move(summary).error());
  // Asks for at most 64 events matching "history", at Info level or above, from the start of the
  // same window the summary covers. Persisted events are included so that the search is not
  // confined to those still in memory.
  auto events = data_source().query_diagnostics(halvern_diagnostics::DiagnosticsQuery{
      .limit = 64,
      .minimum_level = halvern_diagnostics::DiagnosticsLevel::Info,
      .subsystem = std::nullopt,
      .search = std::string("history"),
      .since_millis = start,
      .include_persisted = true,
  });
  if (!events) return tool_error(std::move(events).error());
  // Without the snapshots the health is still worth having, only without data quality.
  std::optional<HistoryDataQualityReport> quality;
  // A failed load just leaves quality empty and the tool carries on, unlike the summary and event
  // reads above, which end it. The cap bounds how many snapshots one health check asks for.
  if (auto snapshots = reports::history::load_history_snapshots_raw(data_source(), start, end, kStoreHealthSnapshots))
    quality = reports::history::build_history_data_quality_report(*snapshots, start, end, kStoreHealthInterval);
  return tool_json(reports::history::build_history_store_health(history_summary_response(*summary),
                                                                std::move(*events), std::move(quality)));
}

ToolCallOutcome HalvernMcpServer::tool_history_data_quality(const Json& arguments) const {
  auto args = tools::decode_tool_args<history_args::tool_history_data_quality::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  const std::uint64_t end = snapshot->captured_at_millis;
  const std::uint64_t start = hours_before(end, args->window_hours);
  // A max_snapshots of 0 is raised to 1. Here the snapshots are the whole subject of the report,
  // so a failed load ends the tool, where tool_history_store_health would go on without them.
  auto snapshots = reports::history::load_history_snapshots_raw(
      data_source(), start, end, static_cast<std::size_t>(std::max<std::uint64_t>(args->max_snapshots, 1)));
  if (!snapshots) return tool_error(std::move(snapshots).error());
  // The expected interval is raised to at least 1 ms, so the report builder never receives a zero
  // interval.
  return tool_json(reports::history::build_history_data_quality_report(
      *snapshots, start, end, std::max<std::uint64_t>(args->expected_interval_millis, 1)));
}

}  // namespace halvern_mcp
