// The investigation bundle: everything a crash or freeze investigation needs in one
// answer. Only the snapshot read and the serialization can fail it; every other read
// that fails leaves a caveat and an empty section behind.
#include <algorithm>
#include <expected>
#include <limits>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "halvern/mcp/reports/history.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/orderings.h"
#include "halvern/mcp/reports/process/process_tree/process_tree.h"
#include "halvern/mcp/reports/snapshot_findings.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/investigation.h"
#include "halvern/mcp/tools/tool_args.h"
#include "halvern/platform/saturating.h"
#include "halvern/time/time.h"

namespace halvern_mcp::tools::investigation {

namespace {
using halvern_time::kMillisPerMinute;
}

// Resolves the bounds that the rest of the bundle reads with. A given bound wins; a missing end
// becomes the capture time, and a missing start is counted back from the end. With neither bound,
// a capture at 10,000,000 ms and 30 minutes, the window runs from 8,200,000 to 10,000,000.
InvestigationWindow investigation_window(const tool_investigation_bundle::Args& args,
                                         std::uint64_t captured_at_millis) {
  using halvern_platform::saturating_mul;
  using halvern_platform::saturating_sub;
  const std::uint64_t end = args.end_millis.value_or(captured_at_millis);
  // Zero minutes count as one, and the saturating steps floor the start at 0 where plain unsigned
  // arithmetic would wrap to a huge time.
  const std::uint64_t start = args.start_millis.value_or(
      saturating_sub(end, saturating_mul(std::max<std::uint64_t>(args.window_minutes, 1), kMillisPerMinute)));
  // Bounds given in reverse are swapped, so start_millis never exceeds end_millis in the reads
  // that follow.
  InvestigationWindow window{.start_millis = std::min(start, end), .end_millis = std::max(start, end)};
  // Taken from the final bounds, not from args.window_minutes, which explicit bounds can
  // contradict. Whole minutes are rounded down with a floor of one: 150,000 ms gives 2 and 20,000
  // ms gives 1.
  window.minutes = std::max<std::uint64_t>(1, window.span_millis() / kMillisPerMinute);
  return window;
}

// Drops a snapshot when it directly follows one with the same sequence and capture time, keeping
// the first of each run. Equal snapshots that are not neighbours both stay, so the result depends
// on the order in which they were loaded.
void collapse_repeated_snapshots(std::vector<halvern_model::SystemSnapshot>& snapshots) {
  const auto last = std::unique(snapshots.begin(), snapshots.end(), [](const auto& a, const auto& b) {
    return a.sequence == b.sequence && a.captured_at_millis == b.captured_at_millis;
  });
  // std::unique only moves the survivors to the front; without this erase the leftover tail would
  // stay in the vector.
  snapshots.erase(last, snapshots.end());
}

}  // namespace halvern_mcp::tools::investigation

namespace halvern_mcp {

using halvern_model::Json;

// The order of the steps carries the data: overview and summary feed the findings, host alerts
// feed the choice of entities, and the chosen ids feed both the history diff and the process
// trees.
ToolCallOutcome HalvernMcpServer::tool_investigation_bundle(const Json& arguments) const {
  namespace bundle = tools::investigation;
  namespace history = reports::history;
  auto args = tools::decode_tool_args<bundle::tool_investigation_bundle::Args>(arguments);
  // Arguments that do not decode end the call here, before it waits for a snapshot.
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();

  const auto window = bundle::investigation_window(*args, snapshot->captured_at_millis);
  InvestigationBundleReport report;
  report.captured_at_millis = snapshot->captured_at_millis;
  report.window_start_millis = window.start_millis;
  report.window_end_millis = window.end_millis;
  report.window_minutes = window.minutes;
  // Refers to the list inside the report, so the lambda, the history diff and the process tree
  // loop all work on the same caveats.
  auto& caveats = report.caveats;
  const auto caveat = [&caveats](std::string_view prefix, const std::string& error) {
    caveats.push_back(std::string(prefix) + error);
  };

  // Stays default-constructed when the read fails, and is still passed to build_top_findings
  // below.
  halvern_diagnostics::DiagnosticsOverview overview;
  if (auto read = data_source().diagnostics_overview()) {
    overview = std::move(*read);
  } else {
    caveat(bundle::kOverviewUnavailable, read.error());
  }

  HistorySummaryResponse summary;
  if (auto read = data_source().history_range_summary(window.start_millis, window.end_millis)) {
    summary = history_summary_response(*read);
  } else {
    caveat(bundle::kSummaryUnavailable, read.error());
  }

  // Counts that select items treat 0 as 1.
  const auto clamp = [](std::uint64_t value) {
    // The upper bound matters where size_t is narrower than 64 bits: there a plain cast of
    // 4,294,967,296 would give 0.
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(value, 1, std::numeric_limits<std::size_t>::max()));
  };
  const std::uint64_t event_limit = std::max<std::uint64_t>(args->diagnostics_limit, 1);
  // The query is given only a lower time bound, which is why the end of the window is enforced on
  // its result.
  auto events = data_source().query_diagnostics({.limit = event_limit,
                                                 .minimum_level = std::nullopt,
                                                 .subsystem = std::nullopt,
                                                 .search = std::nullopt,
                                                 .since_millis = window.start_millis,
                                                 .include_persisted = true});
  if (events) {
    // The query's limit applies before this end filter, so a busy tail after the window
    // can leave fewer events than asked for.
    std::erase_if(*events, [&](const auto& event) { return event.timestamp_millis > window.end_millis; });
    // Runs after the end filter, so no event from beyond the window takes one of the places kept
    // here.
    sort_and_keep(*events, bundle_diagnostics_before, clamp(event_limit));
    report.diagnostics = std::move(*events);
  } else {
    caveat(bundle::kEventsUnavailable, events.error());
  }

  const std::size_t findings_limit = clamp(args->findings_limit);
  report.host_alerts = reports::snapshot::build_host_alerts(*snapshot, bundle::kBundleAlertEntities);
  report.top_findings = reports::snapshot::build_top_findings(*snapshot, overview, summary, findings_limit);
  // Needs report.host_alerts filled in first, because the selection takes them along with the ids
  // the caller asked for.
  report.entity_ids = history::select_investigation_entity_ids(*snapshot, args->entity_ids, report.host_alerts,
                                                               clamp(args->entity_limit));
  // Counted back from the capture time, not from the window's end: the section is about
  // the present.
  report.recent_changes =
      reports::snapshot::build_recent_changes(*snapshot, window.span_millis(), bundle::kBundleRecentChanges);

  // Declared outside the branch so that a failed load still hands the diff a valid, empty list.
  std::vector<halvern_model::SystemSnapshot> persisted;
  if (auto loaded = history::load_history_snapshots_raw(data_source(), window.start_millis, window.end_millis,
                                                        bundle::kBundleHistorySnapshots)) {
    persisted = std::move(*loaded);
    bundle::collapse_repeated_snapshots(persisted);
  } else {
    caveat(bundle::kHistoryUnavailable, loaded.error());
  }
  // Reads report.entity_ids and report.diagnostics, so it has to come after both are set.
  report.history_diff = history::investigation_history_diff(*snapshot, persisted, report.entity_ids,
                                                            findings_limit, report.diagnostics, caveats);

  if (args->include_process_trees) {
    for (const auto& id : report.entity_ids) {
      // Each entity is tried on its own: one that yields no tree adds a caveat with its id, and
      // the loop goes on to the next.
      auto tree = reports::process::process_tree::build_process_tree_report(*snapshot, id);
      if (tree) {
        report.process_trees.push_back(std::move(*tree));
      } else {
        caveats.push_back("Process tree unavailable for entity " + id + ": " + tree.error());
      }
    }
  }
  return tool_json(report);
}

}  // namespace halvern_mcp
