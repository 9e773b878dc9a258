/*
 * Groups snapshot entities into one series per bundle, sorts each series by capture time and runs
 * two rules over it. The sort must come before the rules, because the search for a version change
 * reads the points in order. Each rule compares medians and returns at most one finding with its
 * kind and message set; the loop in detect_regressions then adds the bundle, display name and
 * severity.
 */
#include "halvern/regression/regression.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace halvern_regression {
namespace {

using halvern_model::SystemSnapshot;
using halvern_model::TimelineSeverity;

constexpr std::uint64_t kMillisPerDay = 86'400'000;
constexpr double kBytesPerMib = 1024.0 * 1024.0;

std::optional<RegressionFinding> memory_creep(const BundleSeries& series) {
  // Whole UTC days since the epoch; foreground and background samples alike.
  std::map<std::uint64_t, std::vector<double>> days;
  for (const Point& point : series.points) {
    // Integer division gives the day number, and the map keeps days ascending, so begin() is the
    // earliest day and rbegin() the latest whatever order the points arrive in.
    days[point.timestamp_millis / kMillisPerDay].push_back(static_cast<double>(point.memory_bytes));
  }
  // Only days with samples have an entry, so gaps do not count towards the minimum. The days in
  // between add to this count, but their medians are not compared.
  if (days.size() < kMemoryCreepMinDays) return std::nullopt;

  const double first = median(days.begin()->second);
  const double last = median(days.rbegin()->second);
  // A first day without memory figures says nothing about growth.
  if (!(first > 0)) return std::nullopt;
  // Both limits must be met. 100 to 150 MiB reaches the ratio of 1.5 but rises only 50 MiB, so it
  // is dropped; 200 to 300 MiB passes both.
  if (last < first * kMemoryCreepMinRatio || last - first < kMemoryCreepMinRiseBytes) {
    return std::nullopt;
  }
  RegressionFinding finding;
  finding.kind = RegressionKind::MemoryCreep;
  finding.message =
      fmt::format("Memory crept from ~{:.0f} MB to ~{:.0f} MB over {} days — possible leak.",
                  std::round(first / kBytesPerMib), std::round(last / kBytesPerMib), days.size());
  return finding;
}

struct VersionChange {
  std::string old_version;
  std::string new_version;
  std::uint64_t at_millis = 0;
};

// The last version change among the points (sorted by time); points without a version
// neither start nor interrupt a run.
std::optional<VersionChange> last_version_change(const std::vector<Point>& points) {
  // Points at a string inside the points vector, so no text is copied until a change is found.
  // Null until the first versioned point.
  const std::string* current = nullptr;
  std::optional<VersionChange> change;
  for (const Point& point : points) {
    if (!point.app_version) continue;
    if (current && *current != *point.app_version) {
      // Each later change overwrites the earlier one, so the last survives. Its time is that of
      // the first point with the new version.
      change = VersionChange{*current, *point.app_version, point.timestamp_millis};
    }
    current = &*point.app_version;
  }
  return change;
}

std::optional<RegressionFinding> idle_cpu_after_update(const BundleSeries& series) {
  const auto change = last_version_change(series.points);
  if (!change) return std::nullopt;

  // The split is by time, not by version: unversioned points count, and everything older than the
  // last change lands in the before list. Points at the very moment of the change belong to the
  // after list.
  std::vector<double> before;
  std::vector<double> after;
  for (const Point& point : series.points) {
    // Foreground use says nothing about idle cost; an unreadable figure says nothing at all.
    if (point.is_foreground || !std::isfinite(point.cpu_percent)) continue;
    (point.timestamp_millis < change->at_millis ? before : after).push_back(point.cpu_percent);
  }
  if (before.size() < kIdleCpuMinSamples || after.size() < kIdleCpuMinSamples) {
    return std::nullopt;
  }
  const double mb = median(before);
  const double ma = median(after);
  // With a before-median of zero the ratio test would hold for any after-median, so that case is
  // rejected first.
  if (!(mb > 0) || ma < kIdleCpuMinAfterPercent || ma < kIdleCpuMinRatio * mb) {
    return std::nullopt;
  }
  RegressionFinding finding;
  finding.kind = RegressionKind::IdleCpuUpdate;
  finding.message =
      fmt::format("Idle CPU rose from ~{:.1f}% to ~{:.1f}% after updating from {} to {}.", mb, ma,
                  change->old_version, change->new_version);
  return finding;
}

}  // namespace

double median(std::span<const double> values) {
  std::vector<double> sorted;
  sorted.reserve(values.size());
  for (double v : values) {
    // A NaN would break the strict weak ordering that std::sort requires, which is undefined
    // behaviour.
    if (!std::isnan(v)) sorted.push_back(v);
  }
  if (sorted.empty()) return 0;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t mid = sorted.size() / 2;
  if (sorted.size() % 2 == 1) return sorted[mid];
  // For 1, 2, 3, 4 mid is 2, so this averages the elements at 1 and 2, giving 2.5.
  return (sorted[mid - 1] + sorted[mid]) / 2;
}

SeriesMap collect_series(std::span<const SystemSnapshot> snapshots) {
  SeriesMap series;
  for (const SystemSnapshot& snapshot : snapshots) {
    for (const auto& entity : snapshot.entities) {
      if (!entity.bundle_id) continue;
      auto it = series.find(*entity.bundle_id);
      if (it == series.end()) it = series.emplace(*entity.bundle_id, BundleSeries{}).first;
      // The last name in the order given wins, which is not the latest by time if the snapshots
      // are unsorted, since sorting happens later and touches only the points.
      it->second.display_name = entity.display_name;
      it->second.points.push_back(Point{
          .app_version = entity.app_version,
          .timestamp_millis = snapshot.captured_at_millis,
          .cpu_percent = static_cast<double>(entity.metrics.cpu_percent),
          .memory_bytes = entity.metrics.memory_resident_bytes,
          .is_foreground = entity.metrics.is_foreground,
      });
    }
  }
  return series;
}

std::vector<RegressionFinding> detect_regressions(std::span<const SystemSnapshot> snapshots,
                                                  std::uint64_t /*now_millis*/) {
  std::vector<RegressionFinding> findings;
  SeriesMap series = collect_series(snapshots);
  for (auto& [bundle_id, one] : series) {
    // Entities of one snapshot share a timestamp. A stable sort keeps their entity order, so the
    // version change found among them depends only on the input order.
    std::stable_sort(one.points.begin(), one.points.end(), [](const Point& a, const Point& b) {
      return a.timestamp_millis < b.timestamp_millis;
    });
    // The order of this list is the order of findings within a bundle.
    for (auto rule : {&memory_creep, &idle_cpu_after_update}) {
      if (auto finding = rule(one)) {
        finding->bundle_id = bundle_id;
        finding->display_name = one.display_name;
        finding->severity = TimelineSeverity::Warning;
        findings.push_back(std::move(*finding));
      }
    }
  }
  return findings;
}

}  // namespace halvern_regression
