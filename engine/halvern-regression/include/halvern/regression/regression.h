// halvern/regression/regression.h
//
// Finds applications that got worse over days of stored snapshots: resident memory that
// keeps creeping up from day to day, and idle CPU that rose after a version change. A
// pure function of the snapshots it is given: no I/O, no clock, no state. Where the
// snapshots come from, how they are thinned and which findings are new is the caller's
// business.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halvern/model/model.h"

namespace halvern_regression {

enum class RegressionKind : std::uint32_t { MemoryCreep, IdleCpuUpdate };
HALVERN_ENUM(RegressionKind, HALVERN_VARIANT(MemoryCreep, "memory-creep"),
             HALVERN_VARIANT(IdleCpuUpdate, "idle-cpu-update"));

// "memory-creep" or "idle-cpu-update": the kind name the history's event id carries.
constexpr std::string_view kind_name(RegressionKind kind) {
  return halvern_model::json_name(kind);
}

// One entity of one snapshot.
struct Point {
  std::optional<std::string> app_version;
  std::uint64_t timestamp_millis = 0;  // the snapshot's capture time
  double cpu_percent = 0;
  std::uint64_t memory_bytes = 0;  // resident
  bool is_foreground = false;
  friend bool operator==(const Point&, const Point&) = default;
};

// One application across the snapshots.
struct BundleSeries {
  std::string display_name;  // of the last entity seen with the bundle
  std::vector<Point> points;
};

// Keyed by bundle identifier, visited in ascending byte order.
using SeriesMap = std::map<std::string, BundleSeries, std::less<>>;

struct RegressionFinding {
  std::string bundle_id;
  std::string display_name;
  std::string message;
  RegressionKind kind = RegressionKind::MemoryCreep;
  halvern_model::TimelineSeverity severity = halvern_model::TimelineSeverity::Warning;
  friend bool operator==(const RegressionFinding&, const RegressionFinding&) = default;
};

// Day medians must grow by half and by at least this much for memory creep.
inline constexpr double kMemoryCreepMinRiseBytes = 64.0 * 1024 * 1024;
inline constexpr double kMemoryCreepMinRatio = 1.5;
inline constexpr std::size_t kMemoryCreepMinDays = 3;
// Idle CPU after an update: at least this many background samples on each side, an
// after-median of at least 2% and at least double the before-median.
inline constexpr std::size_t kIdleCpuMinSamples = 3;
inline constexpr double kIdleCpuMinAfterPercent = 2.0;
inline constexpr double kIdleCpuMinRatio = 2.0;

// Groups the entities that carry a bundle identifier into one series per bundle, in
// snapshot order and then entity order.
[[nodiscard]] SeriesMap collect_series(std::span<const halvern_model::SystemSnapshot> snapshots);

// Findings over the snapshots, in ascending bundle order; per bundle a memory-creep
// finding comes before an idle-cpu-update one. `now_millis` is accepted for the caller's
// convenience and not used. Never fails.
[[nodiscard]] std::vector<RegressionFinding> detect_regressions(
    std::span<const halvern_model::SystemSnapshot> snapshots, std::uint64_t now_millis = 0);

// 0 for no values, the middle of the sorted values for an odd count, the mean of the two
// middle ones for an even count. The argument is not reordered. NaN values have no place
// in an ordering and are left out.
[[nodiscard]] double median(std::span<const double> values);

}  // namespace halvern_regression
