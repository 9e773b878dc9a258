/*
 * Turns a list of system snapshots into the content of a history page: host sample series,
 * per-entity averages and peaks, recent change notes and labels for the compare choices. The
 * snapshots are first put in capture order, then one pass fills the host series and gathers
 * entities and notes under their ids. After the pass the entities are ranked, the notes are sorted
 * and cut to a limit, and the compare labels are built. Nothing is kept between calls, so the
 * result depends on the arguments and, without a time label, on the local date texts.
 */
#include "halvern/ui/historyview/history_derived.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "halvern/bindings/records.h"
#include "halvern/ui/datetexts/local_date_texts.h"
#include "halvern/ui/horizongraph/horizon_graph.h"

namespace halvern_ui {
namespace {

// Adds two unsigned rates but stops at the largest value instead of wrapping to a small one. The
// test subtracts, so it cannot overflow itself: with b = 1 the bound is max - 1, and a = max gives
// max, not 0.
std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// A single NaN would turn an entity's whole friction total into NaN and leave the later sort by
// average without a valid order, so NaN and infinities count as 0.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0; }

// Running totals for one entity id. The peaks start at 0, so an entity with nothing but negative
// readings reports a peak of 0.
struct Accumulator {
  std::string id;
  std::string name;
  std::int64_t sightings = 0;
  double totalFriction = 0;
  double peakFriction = 0;
  double peakCPU = 0;
  std::uint64_t peakNetworkBps = 0;
};

}  // namespace

HistoryDerivedContent buildHistoryDerivedContent(std::span<const halvern_model::SystemSnapshot> snapshots,
                                                 const HistoryTimeLabel& timeLabel) {
  HistoryDerivedContent content;
  // With no snapshots the result is default-built content.
  if (snapshots.empty()) return content;

  // The walk goes by capture time, equal times in input order; pointers, not copies.
  std::vector<const halvern_bindings::SystemSnapshot*> ordered;
  ordered.reserve(snapshots.size());
  for (const auto& snapshot : snapshots) ordered.push_back(&snapshot);
  // The host series and the compare choices are all filled in this order, so index i means the
  // same snapshot in each of them.
  std::ranges::stable_sort(ordered, [](const auto* a, const auto* b) { return a->captured_at_millis < b->captured_at_millis; });

  const std::size_t count = ordered.size();
  content.hostFrictionSamples.reserve(count);
  content.hostCPUSamples.reserve(count);
  content.hostMemorySamples.reserve(count);
  content.hostNetworkSamples.reserve(count);
  content.hostGPUSamples.reserve(count);
  content.hostSampleTimestamps.reserve(count);
  content.compareChoices.reserve(count);

  // Insertion-ordered: the index of each id in the vectors below.
  std::unordered_map<std::string_view, std::size_t> accumulatorIndex;
  // Entities and notes live in vectors and the maps hold just positions, which stay valid when a
  // vector grows. It also gives the stable sorts below a fixed first-seen order for ties, which a
  // hash map's own order would not.
  std::vector<Accumulator> accumulators;
  std::unordered_map<std::string_view, std::size_t> noteIndex;
  std::vector<ChangeNoteSummary> notes;

  for (const auto* snapshot : ordered) {
    const auto& host = snapshot->host;
    content.hostFrictionSamples.push_back(machineFrictionScore(host));
    content.hostCPUSamples.push_back(static_cast<double>(host.cpu_percent));
    content.hostMemorySamples.push_back(static_cast<double>(host.memory_used_bytes));
    content.hostNetworkSamples.push_back(
        static_cast<double>(saturatingSum(host.network_receive_bps, host.network_send_bps)));
    content.hostGPUSamples.push_back(static_cast<double>(host.gpu_percent));
    content.hostSampleTimestamps.push_back(snapshot->captured_at_millis);

    for (const auto& entity : snapshot->entities) {
      const std::uint64_t network = saturatingSum(entity.metrics.network_receive_bps, entity.metrics.network_send_bps);
      const double friction = finiteOrZero(entity.friction.total_score);
      const double cpu = finiteOrZero(entity.metrics.cpu_percent);
      // try_emplace leaves an existing entry alone, so the proposed index, the current vector
      // size, is used for a new id and matches the push_back that follows. The stored name is the
      // one from the entity's earliest snapshot.
      auto [slot, added] = accumulatorIndex.try_emplace(entity.entity_id, accumulators.size());
      if (added) accumulators.push_back(Accumulator{.id = entity.entity_id, .name = entity.display_name});
      Accumulator& accumulator = accumulators[slot->second];
      // A sighting is counted even when its friction was replaced by 0: readings of 10, NaN and 20
      // give a total of 30 over 3 sightings, an average of 10.
      ++accumulator.sightings;
      accumulator.totalFriction += friction;
      accumulator.peakFriction = std::max(accumulator.peakFriction, friction);
      accumulator.peakCPU = std::max(accumulator.peakCPU, cpu);
      accumulator.peakNetworkBps = std::max(accumulator.peakNetworkBps, network);

      // This skip comes after the totals are updated, so an entity without a note still counts as
      // sighted.
      if (!entity.recent_change_summary || entity.recent_change_summary->empty()) continue;
      auto [noteSlot, noteAdded] = noteIndex.try_emplace(entity.entity_id, notes.size());
      ChangeNoteSummary note{entity.entity_id, entity.display_name, *entity.recent_change_summary,
                             snapshot->captured_at_millis};
      // One note is kept per entity, the latest. The comparison is strict, so of two notes with
      // the same capture time the one met first stays.
      if (noteAdded) {
        notes.push_back(std::move(note));
      } else if (notes[noteSlot->second].capturedAtMillis < snapshot->captured_at_millis) {
        notes[noteSlot->second] = std::move(note);
      }
    }
  }
  // The maps' keys view the input's ids; they are not used past this point.
  accumulatorIndex.clear();
  noteIndex.clear();

  content.historicalEntities.reserve(accumulators.size());
  for (auto& accumulator : accumulators) {
    // The zero test guards the division; the walk above counts a sighting for each accumulator it
    // creates.
    const double average =
        accumulator.sightings == 0 ? 0 : accumulator.totalFriction / static_cast<double>(accumulator.sightings);
    content.historicalEntities.push_back(HistoricalEntitySummary{std::move(accumulator.id), std::move(accumulator.name),
                                                                 accumulator.sightings, average, accumulator.peakFriction,
                                                                 accumulator.peakCPU, accumulator.peakNetworkBps});
  }
  // Highest average friction first, then highest CPU peak. Averages 8 and 5 order as 8, 5 whatever
  // their CPU peaks; two averages of 8 with peaks 30 and 90 put the 90 first.
  std::ranges::stable_sort(content.historicalEntities, [](const auto& a, const auto& b) {
    if (a.averageFriction != b.averageFriction) return a.averageFriction > b.averageFriction;
    return a.peakCPU > b.peakCPU;
  });

  // The sort has to come before the cut, so that the notes dropped by the limit are the oldest
  // ones.
  std::ranges::stable_sort(notes, [](const auto& a, const auto& b) { return a.capturedAtMillis > b.capturedAtMillis; });
  if (notes.size() > kHistoryChangeNoteLimit) notes.resize(kHistoryChangeNoteLimit);
  content.changeSummaries = std::move(notes);

  for (const auto* snapshot : ordered) {
    const std::uint64_t millis = snapshot->captured_at_millis;
    // The label joins the sequence number and the time, so sequence 42 starts with "42 · ". The
    // choices run oldest first, and the view model uses a position in this list as the selection
    // index.
    std::string label = std::to_string(snapshot->sequence);
    label += " \u00B7 ";
    label += timeLabel ? timeLabel(millis) : LocalDateTexts::abbreviatedDateTime(millis);
    content.compareChoices.push_back(HistoryCompareChoice{millis, std::move(label)});
  }
  return content;
}

}  // namespace halvern_ui
