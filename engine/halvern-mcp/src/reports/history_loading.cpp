// Paged loading of persisted snapshots, the reboot diagnostics and the reboot report.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "halvern/mcp/reports/history.h"
#include "halvern/mcp/reports/item_rules.h"
#include "halvern/mcp/reports/orderings.h"
#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/platform/saturating.h"

namespace halvern_mcp::reports::history {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_model::SystemSnapshot;
using halvern_platform::saturating_add;
using halvern_platform::saturating_sub;

namespace {

// One diagnostics lookup: the text to search for and the most rows to ask for.
struct RebootQuery {
  std::string_view event_type;
  std::uint64_t limit;
};

// Each type has its own query and limit, so frequent events such as the 2048 of "tick-over-budget"
// can't crowd out rare shutdown causes. The array size must match the rows: too few would leave
// empty entries that are queried as well.
constexpr std::array<RebootQuery, 10> kRebootQueries = {{
    {"boot-session-observed", 256},
    {"system-previous-shutdown-cause", 128},
    {"system-panic-marker", 128},
    {"system-sleep-marker", 256},
    {"system-wake-marker", 256},
    {"system-thermal-marker", 256},
    {"system-power-marker", 256},
    {"engine-initialized", 128},
    {"host-incident-snapshot", 512},
    {"tick-over-budget", 2048},
}};

// Events are loaded from an hour before the report's range to 30 minutes after it. This has to
// cover the correlation window, which reaches 30 minutes to either side of a boundary.
constexpr std::uint64_t kRebootLookBehindMillis = 3600000;
constexpr std::uint64_t kRebootLookAheadMillis = 1800000;
constexpr std::uint64_t kCorrelationWindowMillis = 1800000;
// Shared by reboot_view and the boundary lists. Raising only the number of names listed would have
// no effect, because the reduced snapshots would not hold more.
constexpr std::size_t kBoundaryEntityNames = 5;

// Pages newest first through the data source and hands each new snapshot to keep().
// Every page after the first ends at the previous page's oldest millisecond inclusive,
// so snapshots of that millisecond that did not fit are read again with it; the copies
// already collected there (counted per sequence, so stored duplicates survive) are
// dropped. A page that adds nothing, or one shorter than asked for, ends the loading.
template <class Keep>
[[nodiscard]] DataResult<std::vector<SystemSnapshot>> page_history(
    const HalvernMcpDataSource& source, std::uint64_t start_millis, std::uint64_t end_millis,
    std::size_t max_count, Keep keep) {
  std::vector<SystemSnapshot> collected;
  // A count of 0 returns at once without asking the source.
  if (max_count == 0) return collected;
  std::optional<std::uint64_t> bound;
  std::uint64_t oldest = 0;
  std::map<std::uint64_t, std::size_t> at_oldest;  // sequence -> copies collected at `oldest`
  while (true) {
    auto page = source.load_history_page(start_millis, end_millis, bound, kHistoryPageLimit);
    if (!page) return std::unexpected(std::move(page.error()));
    if (page->empty()) break;
    const bool full = page->size() >= kHistoryPageLimit;
    // A working copy in which each repeat uses up one count, while at_oldest keeps its totals. If
    // sequence 7 was collected twice at that millisecond and the new page holds it three times,
    // two are dropped and the third is kept.
    auto unseen = at_oldest;
    std::uint64_t page_oldest = std::numeric_limits<std::uint64_t>::max();
    std::size_t added = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> added_keys;
    for (auto& snapshot : *page) {
      page_oldest = std::min(page_oldest, snapshot.captured_at_millis);
      // Only the boundary millisecond can repeat earlier rows, so other times skip the lookup.
      if (bound && snapshot.captured_at_millis == oldest) {
        auto found = unseen.find(snapshot.sequence);
        if (found != unseen.end() && found->second > 0) {
          --found->second;
          continue;
        }
      }
      // The key is noted before the snapshot is moved into keep(), after which it can no longer be
      // read.
      added_keys.emplace_back(snapshot.captured_at_millis, snapshot.sequence);
      collected.push_back(keep(std::move(snapshot)));
      ++added;
    }
    // Without this stop, a page made up only of repeats would leave the bound unchanged and be
    // requested forever.
    if (added == 0) break;
    // When a page ends on the same millisecond as the one before, the tally has to grow, since the
    // next page repeats the rows of both. Once the oldest time moves, the earlier counts no longer
    // apply.
    if (!bound || page_oldest != oldest) at_oldest.clear();
    oldest = page_oldest;
    for (const auto& [time, sequence] : added_keys) {
      if (time == oldest) ++at_oldest[sequence];
    }
    // The count is tested after a whole page, and nothing is trimmed, so the result can hold more
    // than max_count snapshots.
    if (collected.size() >= max_count || !full) break;
    // The bound is exclusive, hence the 1: with 5000 as the oldest time the next page is bounded
    // by 5001 and reads 5000 again.
    bound = saturating_add(oldest, std::uint64_t{1});
  }
  // Pages arrive newest first, so the series is put in order once at the end. Callers that compare
  // neighbours depend on this.
  std::stable_sort(collected.begin(), collected.end(), history_series_before);
  return collected;
}

// What the reboot report reads of a snapshot: sequence, time, boot session and the
// first five entities' names, so 2048 of them stay small.
SystemSnapshot reboot_view(SystemSnapshot snapshot) {
  // All other fields keep their defaults, so code that works on these views must not read metrics
  // or entity ids from them. The kept parts are moved, as the snapshot was passed by value.
  SystemSnapshot view;
  view.sequence = snapshot.sequence;
  view.captured_at_millis = snapshot.captured_at_millis;
  view.host.boot_session = std::move(snapshot.host.boot_session);
  const std::size_t names = std::min(snapshot.entities.size(), kBoundaryEntityNames);
  view.entities.resize(names);
  for (std::size_t i = 0; i < names; ++i) {
    view.entities[i].display_name = std::move(snapshot.entities[i].display_name);
  }
  return view;
}

bool is_shutdown_cause_type(std::string_view event_type) {
  return event_type == "system-panic-marker" || event_type == "system-previous-shutdown-cause";
}

// The text between the first ":" and the next one (or the end), trimmed; none when
// there is no ":" or nothing is left.
std::optional<std::string> shutdown_code(std::string_view detail) {
  const auto colon = detail.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view rest = detail.substr(colon + 1);
  // With no second ":" find returns npos and substr takes everything to the end. "cause: 5: note"
  // gives "5".
  rest = rest.substr(0, rest.find(':'));
  rest = trim_white_space(rest);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

std::optional<std::uint64_t> boot_time_of(const SystemSnapshot& snapshot) {
  const auto& boot = snapshot.host.boot_session;
  return boot ? boot->boot_time_millis : std::nullopt;
}

std::optional<std::string> boot_id_of(const SystemSnapshot& snapshot) {
  const auto& boot = snapshot.host.boot_session;
  return boot ? boot->boot_id : std::nullopt;
}

}  // namespace

DataResult<std::vector<SystemSnapshot>> load_history_snapshots_raw(const HalvernMcpDataSource& source,
                                                                  std::uint64_t start_millis,
                                                                  std::uint64_t end_millis,
                                                                  std::size_t max_count) {
  // Keeps every snapshot whole. Stored duplicates stay in the result, unlike in the reboot report,
  // which removes them.
  return page_history(source, start_millis, end_millis, max_count,
                      [](SystemSnapshot snapshot) { return snapshot; });
}

// The id is preferred and the boot time is only a fallback. A snapshot with an id and one with
// just a time therefore get different keys even if both belong to one boot.
std::optional<std::string> snapshot_boot_key(const SystemSnapshot& snapshot) {
  const auto& boot = snapshot.host.boot_session;
  if (!boot) return std::nullopt;
  if (boot->boot_id) return boot->boot_id;
  if (boot->boot_time_millis) return fmt::format("{}", *boot->boot_time_millis);
  return std::nullopt;
}

DataResult<std::vector<DiagnosticsEvent>> load_reboot_diagnostics(const HalvernMcpDataSource& source,
                                                                  std::uint64_t since_millis,
                                                                  std::uint64_t until_millis) {
  std::vector<DiagnosticsEvent> gathered;
  for (const auto& row : kRebootQueries) {
    auto found = source.query_diagnostics(halvern_diagnostics::DiagnosticsQuery{
        .limit = row.limit,
        .search = std::string(row.event_type),
        .since_millis = since_millis,
        .include_persisted = true,
    });
    // One failed query fails the whole load; events already gathered are discarded, so a caller
    // never takes a partial list for a complete one.
    if (!found) return std::unexpected(std::move(found.error()));
    for (auto& event : *found) {
      // The query sets only a lower time limit, so the upper one, inclusive, is applied here.
      if (event.timestamp_millis <= until_millis) gathered.push_back(std::move(event));
    }
  }
  // Sorting has to come first because the removal compares neighbours only.
  sort_all(gathered, reboot_events_before);
  return without_adjacent_duplicates(std::move(gathered));
}

// Picks the latest shutdown cause or panic marker within the window, both ends included. The
// events need not be sorted.
std::optional<RebootCauseSnapshot> extract_previous_shutdown_from_events(
    std::span<const DiagnosticsEvent> events, std::uint64_t from_millis, std::uint64_t to_millis) {
  const DiagnosticsEvent* latest = nullptr;
  for (const auto& event : events) {
    if (event.timestamp_millis < from_millis || event.timestamp_millis > to_millis) continue;
    if (!is_shutdown_cause_type(event.event_type)) continue;
    // With equal times the event further along the list wins.
    if (latest == nullptr || event.timestamp_millis >= latest->timestamp_millis) latest = &event;
  }
  if (latest == nullptr) return std::nullopt;
  RebootCauseSnapshot cause;
  cause.source = "diagnostics";
  const std::string* detail = latest->first_field("detail");
  cause.detail = detail != nullptr ? *detail : latest->message;
  // A panic marker gets a fixed code; for the other type the code is cut out of the detail and may
  // be absent.
  if (latest->event_type == "system-panic-marker") {
    cause.code = "panic";
  } else {
    cause.code = shutdown_code(cause.detail);
  }
  cause.observed_at_millis = latest->timestamp_millis;
  return cause;
}

// Loads reduced snapshots, splits them into runs of one boot key, then describes each run and each
// boundary between neighbouring runs. A range without snapshots is returned as an error, not as an
// empty report.
DataResult<RebootReport> build_reboot_report(const HalvernMcpDataSource& source,
                                             std::uint64_t start_millis, std::uint64_t end_millis) {
  auto loaded = page_history(source, start_millis, end_millis, kRebootReportSnapshots, reboot_view);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  std::vector<SystemSnapshot> snapshots = std::move(*loaded);
  // Two stored copies of one snapshot count once.
  const auto copies = std::unique(snapshots.begin(), snapshots.end(),
                                  [](const SystemSnapshot& a, const SystemSnapshot& b) {
                                    return a.sequence == b.sequence &&
                                           a.captured_at_millis == b.captured_at_millis;
                                  });
  // The comparison sees neighbours only, so it relies on the loader's sorting. The erase must
  // happen before the sessions are formed, because they point into this vector.
  snapshots.erase(copies, snapshots.end());
  if (snapshots.empty()) return std::unexpected(std::string(kNoRebootSnapshots));

  // Sessions are maximal runs of one boot key: a key that returns starts a new one.
  std::vector<std::span<const SystemSnapshot>> sessions;
  std::size_t run_start = 0;
  for (std::size_t i = 1; i <= snapshots.size(); ++i) {
    // The loop runs one step past the last index to close the final run, and the size test comes
    // first so that the index is not read there. Keys A, A, B close one run at 2 and the next at
    // 3.
    if (i == snapshots.size() ||
        snapshot_boot_key(snapshots[i]) != snapshot_boot_key(snapshots[i - 1])) {
      // These are views, not copies, so the snapshots must not be changed or resized from here on.
      sessions.emplace_back(snapshots.data() + run_start, i - run_start);
      run_start = i;
    }
  }

  auto events = load_reboot_diagnostics(source, saturating_sub(start_millis, kRebootLookBehindMillis),
                                        saturating_add(end_millis, kRebootLookAheadMillis));
  if (!events) return std::unexpected(std::move(events.error()));

  RebootReport report;
  report.range_start_millis = start_millis;
  report.range_end_millis = end_millis;
  for (const auto& session : sessions) {
    // A run for which reboot_session gives nothing is left out of the list, so session_count can
    // be lower than the number of runs. Boundaries are still built from all of them.
    if (auto item = reboot_session(session)) report.sessions.push_back(std::move(*item));
  }
  // A boundary lies between two neighbouring runs, so three runs give two boundaries and a single
  // run gives none.
  for (std::size_t i = 1; i < sessions.size(); ++i) {
    const SystemSnapshot& before = sessions[i - 1].back();
    const SystemSnapshot& after = sessions[i].front();
    // The window runs from 30 minutes before the last snapshot of the old run to 30 minutes after
    // the first of the new one, so it includes the whole gap.
    const std::uint64_t window_start =
        saturating_sub(before.captured_at_millis, kCorrelationWindowMillis);
    const std::uint64_t window_end =
        saturating_add(after.captured_at_millis, kCorrelationWindowMillis);
    RebootBoundaryReport boundary;
    boundary.before_snapshot_millis = before.captured_at_millis;
    boundary.after_snapshot_millis = after.captured_at_millis;
    boundary.gap_millis = saturating_sub(after.captured_at_millis, before.captured_at_millis);
    // Without a recorded boot time the first snapshot after the reboot stands in. It can be later
    // than the real boot.
    boundary.reboot_detected_at_millis = boot_time_of(after).value_or(after.captured_at_millis);
    boundary.before_boot_id = boot_id_of(before);
    boundary.before_boot_time_millis = boot_time_of(before);
    boundary.after_boot_id = boot_id_of(after);
    boundary.after_boot_time_millis = boot_time_of(after);
    // A cause stored with the new boot session takes precedence over one found in the events.
    if (after.host.boot_session && after.host.boot_session->previous_shutdown) {
      boundary.previous_shutdown = after.host.boot_session->previous_shutdown;
    } else {
      boundary.previous_shutdown =
          extract_previous_shutdown_from_events(*events, window_start, window_end);
    }
    boundary.before_top_entities = first_entity_names(before, kBoundaryEntityNames);
    boundary.after_top_entities = first_entity_names(after, kBoundaryEntityNames);
    boundary.correlated_markers = reboot_correlated_markers(*events, window_start, window_end);
    // Incidents stop at the last snapshot before the reboot, while the markers above run to the
    // end of the window.
    boundary.pre_reboot_incidents =
        pre_reboot_incidents(*events, window_start, before.captured_at_millis);
    report.boundaries.push_back(std::move(boundary));
  }
  report.session_count = report.sessions.size();
  report.boundary_count = report.boundaries.size();
  return report;
}

}  // namespace halvern_mcp::reports::history
