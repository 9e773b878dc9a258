// halvern/mcp/tools/investigation.h
//
// The investigation bundle's fixed bounds, caveat texts and its window, which the
// bundle reports in place of the caller's arguments.
//
//   auto window = investigation_window(args, snapshot.captured_at_millis);
//   // window.start_millis <= window.end_millis; window.minutes >= 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "halvern/mcp/tools/tool_args.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::tools::investigation {

// Entities each host alert names.
inline constexpr std::size_t kBundleAlertEntities = 5;
// Recent changes the bundle carries.
inline constexpr std::size_t kBundleRecentChanges = 25;
// Persisted snapshots the bundle's history read stops after (whole pages).
inline constexpr std::size_t kBundleHistorySnapshots = 512;

inline constexpr std::string_view kOverviewUnavailable = "Diagnostics overview unavailable: ";
inline constexpr std::string_view kSummaryUnavailable = "History summary unavailable: ";
inline constexpr std::string_view kEventsUnavailable = "Diagnostics events unavailable: ";
inline constexpr std::string_view kHistoryUnavailable = "Persisted history unavailable: ";

struct InvestigationWindow {
  std::uint64_t start_millis = 0;
  std::uint64_t end_millis = 0;  // never before start_millis
  std::uint64_t minutes = 1;     // whole minutes of the span, at least 1
  [[nodiscard]] std::uint64_t span_millis() const { return end_millis - start_millis; }
  friend bool operator==(const InvestigationWindow&, const InvestigationWindow&) = default;
};

// The window the arguments ask for: the end defaults to the capture time, the start to
// max(window_minutes, 1) minutes before the end (saturating both ways); a reversed
// pair is swapped.
[[nodiscard]] InvestigationWindow investigation_window(const tool_investigation_bundle::Args& args,
                                                       std::uint64_t captured_at_millis);

// Keeps the first of every run of neighbours with the same sequence and capture time:
// paging can hand the same stored snapshot back twice.
void collapse_repeated_snapshots(std::vector<halvern_model::SystemSnapshot>& snapshots);

}  // namespace halvern_mcp::tools::investigation
