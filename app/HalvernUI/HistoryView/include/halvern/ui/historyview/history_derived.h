// halvern/ui/historyview/history_derived.h
//
// What the History page shows of the persisted snapshots it loaded, derived in one pure,
// reentrant pass: five host series with their capture times, the entities seen over the
// range ranked by average friction, each entity's latest change note (12 newest) and the
// snapshots the comparison can pick from. Ties keep the order in which entities were first
// met, walking the snapshots oldest first.
//
//   HistoryDerivedContent content = buildHistoryDerivedContent(snapshots);
//   content.historicalEntities.front().averageFriction;    // the highest
//   buildHistoryDerivedContent(snapshots, [](std::uint64_t) { return std::string("t"); });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>


namespace halvern_model {
struct SystemSnapshot;
}

namespace halvern_ui {

// The change notes a derivation keeps, newest first.
inline constexpr std::size_t kHistoryChangeNoteLimit = 12;

struct HistoricalEntitySummary {
  std::string id;
  // The display name of the oldest sighting.
  std::string name;
  std::int64_t sightings = 0;
  double averageFriction = 0;
  double peakFriction = 0;
  double peakCPU = 0;
  std::uint64_t peakNetworkBps = 0;
  friend bool operator==(const HistoricalEntitySummary&, const HistoricalEntitySummary&) = default;
};

struct ChangeNoteSummary {
  std::string id;
  // The display name in the snapshot the note came from.
  std::string name;
  std::string summary;
  std::uint64_t capturedAtMillis = 0;
  friend bool operator==(const ChangeNoteSummary&, const ChangeNoteSummary&) = default;
};

struct HistoryCompareChoice {
  std::uint64_t millis = 0;
  // "<sequence> · <local date and time>"
  std::string label;
  friend bool operator==(const HistoryCompareChoice&, const HistoryCompareChoice&) = default;
};

struct HistoryDerivedContent {
  // Parallel, one value per snapshot in capture order.
  std::vector<double> hostFrictionSamples;
  std::vector<double> hostCPUSamples;
  std::vector<double> hostMemorySamples;
  std::vector<double> hostNetworkSamples;
  std::vector<double> hostGPUSamples;
  std::vector<std::uint64_t> hostSampleTimestamps;
  std::vector<HistoricalEntitySummary> historicalEntities;
  // Newest first, at most kHistoryChangeNoteLimit.
  std::vector<ChangeNoteSummary> changeSummaries;
  // One per snapshot, oldest first.
  std::vector<HistoryCompareChoice> compareChoices;

  [[nodiscard]] static HistoryDerivedContent empty() { return {}; }
};

// The capture time (epoch milliseconds) as the comparison choices show it.
using HistoryTimeLabel = std::function<std::string(std::uint64_t millis)>;

// The snapshots may come in any order. timeLabel defaults to
// LocalDateTexts::abbreviatedDateTime. Friction and CPU readings that are not finite count
// 0 in the entity figures; entity and host rate sums stop at 2^64 - 1.
[[nodiscard]] HistoryDerivedContent buildHistoryDerivedContent(std::span<const halvern_model::SystemSnapshot> snapshots,
                                                               const HistoryTimeLabel& timeLabel = {});

}  // namespace halvern_ui
