// The History page's derivation: order, host friction, entity accumulation, change notes
// and comparison choices, as tables of small snapshot lists.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/historyview/history_derived.h"

namespace halvern_ui {
namespace {

using halvern_bindings::SystemSnapshot;
constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kMiB = 1ull << 20;

// Stands in for the local date text, so the expected labels depend on neither zone nor locale:
// 1000 becomes "t1000".
std::string historyFixedLabel(std::uint64_t millis) { return "t" + std::to_string(millis); }

SystemSnapshot historySample(std::uint64_t sequence, std::uint64_t capturedAt) {
  SystemSnapshot snapshot;
  snapshot.sequence = sequence;
  snapshot.captured_at_millis = capturedAt;
  return snapshot;
}

// The network rates stay at their defaults. A note of nullopt means no note, while "" is a note
// with no text; the change note test passes both.
halvern_model::EntitySnapshot historyEntity(const std::string& id, const std::string& name, float friction,
                                            float cpu = 0, std::optional<std::string> note = std::nullopt) {
  halvern_model::EntitySnapshot entity;
  entity.entity_id = id;
  entity.display_name = name;
  entity.friction.total_score = friction;
  entity.metrics.cpu_percent = cpu;
  entity.recent_change_summary = std::move(note);
  return entity;
}

// Goes through the fixed label, which lets the tests below compare compareChoices by exact text.
HistoryDerivedContent historyDerive(const std::vector<SystemSnapshot>& snapshots) {
  return buildHistoryDerivedContent(snapshots, historyFixedLabel);
}

// Field by field; the samples compared here are all finite.
void expectSameContent(const HistoryDerivedContent& a, const HistoryDerivedContent& b) {
  // The vectors compare exactly, element by element. A NaN would fail here even with a NaN at the
  // same place on the other side, since NaN equals nothing.
  EXPECT_EQ(a.hostFrictionSamples, b.hostFrictionSamples);
  EXPECT_EQ(a.hostCPUSamples, b.hostCPUSamples);
  EXPECT_EQ(a.hostMemorySamples, b.hostMemorySamples);
  EXPECT_EQ(a.hostNetworkSamples, b.hostNetworkSamples);
  EXPECT_EQ(a.hostGPUSamples, b.hostGPUSamples);
  EXPECT_EQ(a.hostSampleTimestamps, b.hostSampleTimestamps);
  EXPECT_EQ(a.historicalEntities, b.historicalEntities);
  EXPECT_EQ(a.changeSummaries, b.changeSummaries);
  EXPECT_EQ(a.compareChoices, b.compareChoices);
}

// One snapshot per row gives one friction sample, and most rows raise a single term so that its
// weight shows alone. The half-way row gives 17.5 for memory and 6 for compressed memory, so their
// full terms are 35 and 12. With 50 for CPU and 15 for swap that makes 112, which leaves 18 of the
// 130 for network and wakeups before the cap cuts the sum to 100.
TEST(HistoryDerivedHostFriction, EachTermAndTheCap) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float cpu;
    // The rows below fill these fields by position, and six neighbours share one type. Reordering
    // them would still compile while the numbers took on another meaning.
    std::uint64_t used, total, swap, compressed, receive, send;
    float wakeups;
    double expected;
  };
  // A memory total of 0 leaves no ratio to take, and the memory term then adds nothing. The swap
  // rows keep the total at 0 and still score, so swap is measured against a fixed 8 GiB and not
  // against installed memory: 4 of 8 GiB is half of 15, or 7.5.
  const Case cases[] = {
      {"cpu 40, no memory total", 40, 0, 0, 0, 0, 0, 0, 0, 20},
      {"cpu above 100 counts 50", 250, 0, 0, 0, 0, 0, 0, 0, 50},
      {"every term at its most: 130 capped", 500, 16 * kGiB, 16 * kGiB, 16 * kGiB, 16 * kGiB, 8 * kMiB, 8 * kMiB, 900, 100},
      {"4 GiB of swap", 0, 0, 0, 4 * kGiB, 0, 0, 0, 0, 7.5},
      {"16 GiB of swap, counted to 8", 0, 0, 0, 16 * kGiB, 0, 0, 0, 0, 15},
      {"4 MiB/s of network, split", 0, 0, 0, 0, 0, 3 * kMiB, 1 * kMiB, 0, 5},
      {"250 wakeups", 0, 0, 0, 0, 0, 0, 0, 250, 4},
      {"NaN CPU counts 0, swap still counts", nan, 0, 0, 4 * kGiB, 0, 0, 0, 0, 7.5},
      {"memory and compressed halves", 0, 8 * kGiB, 16 * kGiB, 0, 8 * kGiB, 0, 0, 0, 17.5 + 6},
  };
  for (const auto& c : cases) {
    SystemSnapshot snapshot = historySample(1, 1000);
    snapshot.host.cpu_percent = c.cpu;
    snapshot.host.memory_used_bytes = c.used;
    snapshot.host.memory_total_bytes = c.total;
    snapshot.host.swap_used_bytes = c.swap;
    snapshot.host.compressed_memory_bytes = c.compressed;
    snapshot.host.network_receive_bps = c.receive;
    snapshot.host.network_send_bps = c.send;
    snapshot.host.wakeups_per_second = c.wakeups;
    const auto content = historyDerive({snapshot});
    // Stops this test before the index below would read from an empty vector.
    ASSERT_EQ(content.hostFrictionSamples.size(), 1u) << c.what;
    EXPECT_DOUBLE_EQ(content.hostFrictionSamples[0], c.expected) << c.what;
  }
}

TEST(HistoryDerivedOrder, EmptyInputAndCaptureOrderWhateverTheInputOrder) {
  expectSameContent(historyDerive({}), HistoryDerivedContent::empty());
  EXPECT_TRUE(historyDerive({}).hostSampleTimestamps.empty());

  std::vector<SystemSnapshot> newestFirst;
  // Counts 3, 2, 1 and ends when i reaches 0. The counter is unsigned, so a condition of i >= 0
  // would hold forever.
  for (std::uint64_t i = 3; i >= 1; --i) {
    SystemSnapshot snapshot = historySample(i, i * 1000);
    snapshot.host.cpu_percent = static_cast<float>(i * 10);
    snapshot.host.memory_used_bytes = i * kMiB;
    // Receive i plus send 1 gives the 2, 3, 4 expected below, which shows that a network sample is
    // the sum of both directions.
    snapshot.host.network_receive_bps = i;
    snapshot.host.network_send_bps = 1;
    snapshot.host.gpu_percent = static_cast<float>(i);
    snapshot.entities.push_back(historyEntity("a", "A", static_cast<float>(i)));
    newestFirst.push_back(snapshot);
  }
  const auto content = historyDerive(newestFirst);
  EXPECT_EQ(content.hostSampleTimestamps, (std::vector<std::uint64_t>{1000, 2000, 3000}));
  EXPECT_EQ(content.hostCPUSamples, (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(content.hostMemorySamples, (std::vector<double>{1.0 * kMiB, 2.0 * kMiB, 3.0 * kMiB}));
  EXPECT_EQ(content.hostNetworkSamples, (std::vector<double>{2, 3, 4}));
  EXPECT_EQ(content.hostGPUSamples, (std::vector<double>{1, 2, 3}));
  ASSERT_EQ(content.compareChoices.size(), 3u);
  EXPECT_EQ(content.compareChoices[0].millis, 1000u);
  // A label is the sequence number, a middle dot and the time text: sequence 1 captured at 1000
  // reads "1 · t1000".
  EXPECT_EQ(content.compareChoices[0].label, "1 \u00B7 t1000");
  EXPECT_EQ(content.compareChoices[2].label, "3 \u00B7 t3000");

  // Distinct capture times: the same content from either order.
  std::vector<SystemSnapshot> oldestFirst(newestFirst.rbegin(), newestFirst.rend());
  expectSameContent(historyDerive(oldestFirst), content);

  // Equal capture times keep their input order and give a choice each.
  SystemSnapshot first = historySample(7, 5000);
  first.host.cpu_percent = 70;
  SystemSnapshot second = historySample(8, 5000);
  second.host.cpu_percent = 80;
  const auto tied = historyDerive({first, second});
  // The CPU values tell the two samples apart, as their times cannot. A sort that is not stable
  // could return 80 before 70.
  EXPECT_EQ(tied.hostCPUSamples, (std::vector<double>{70, 80}));
  ASSERT_EQ(tied.compareChoices.size(), 2u);
  // Two choices can share one time, so millis alone does not identify a choice; the sequence at
  // the head of the label does.
  EXPECT_EQ(tied.compareChoices[0].millis, tied.compareChoices[1].millis);
  EXPECT_EQ(tied.compareChoices[0].label, "7 \u00B7 t5000");
}

TEST(HistoryDerivedEntities, SightingsPeaksNamesAndRanking) {
  std::vector<SystemSnapshot> snapshots;
  // Index i holds sequence i + 1, captured at (i + 1) * 1000, so the indexes used below follow
  // capture order.
  for (std::uint64_t i = 0; i < 5; ++i) snapshots.push_back(historySample(i + 1, (i + 1) * 1000));
  // Present in three of five, renamed later; its first name stays.
  snapshots[0].entities.push_back(historyEntity("three", "Three", 10, 5));
  // The CPU peak falls in this sighting and the friction peak in the next one, so each peak has to
  // be tracked for itself.
  snapshots[2].entities.push_back(historyEntity("three", "Renamed", 20, 50));
  snapshots[4].entities.push_back(historyEntity("three", "Renamed again", 30, 7));
  // Equal averages: the higher peak CPU first.
  snapshots[1].entities.push_back(historyEntity("low-cpu", "Low", 20, 10));
  // Added after "low-cpu" in the same snapshot, so first-seen order alone would rank it lower.
  snapshots[1].entities.push_back(historyEntity("high-cpu", "High", 20, 90));
  // Equal on both keys: first seen first, whatever the id order.
  snapshots[3].entities.push_back(historyEntity("z-tie", "Z", 5, 1));
  snapshots[3].entities.push_back(historyEntity("a-tie", "A", 5, 1));
  // A NaN CPU counts 0; rates that overflow stop at the top.
  auto odd = historyEntity("odd", "Odd", 1, std::numeric_limits<float>::quiet_NaN());
  // In plain unsigned arithmetic this maximum plus 5 wraps to 4, and the busiest entity would look
  // almost idle. The sum therefore has to stop at the maximum.
  odd.metrics.network_receive_bps = std::numeric_limits<std::uint64_t>::max();
  odd.metrics.network_send_bps = 5;
  snapshots[3].entities.push_back(odd);

  const auto content = historyDerive(snapshots);
  std::vector<std::string> ids;
  for (const auto& entity : content.historicalEntities) ids.push_back(entity.id);
  // Ranking goes by average friction, then peak CPU, both descending, then by first sighting.
  // Three entities average 20, with CPU peaks of 90, 50 and 10; the two ties share 5 and 1; "odd"
  // comes last with an average of 1.
  EXPECT_EQ(ids, (std::vector<std::string>{"high-cpu", "three", "low-cpu", "z-tie", "a-tie", "odd"}));
  const auto& three = content.historicalEntities[1];
  EXPECT_EQ(three.name, "Three");
  EXPECT_EQ(three.sightings, 3);
  // The average divides by sightings and not by snapshots: (10 + 20 + 30) / 3 is 20, where
  // dividing by five would give 12.
  EXPECT_DOUBLE_EQ(three.averageFriction, 20);
  EXPECT_DOUBLE_EQ(three.peakFriction, 30);
  EXPECT_DOUBLE_EQ(three.peakCPU, 50);
  const auto& oddSummary = content.historicalEntities.back();
  EXPECT_EQ(oddSummary.peakCPU, 0);
  EXPECT_EQ(oddSummary.peakNetworkBps, std::numeric_limits<std::uint64_t>::max());
}

TEST(HistoryDerivedChangeNotes, NewestNoteWinsEmptyKeepsItAndTwelveNewest) {
  std::vector<SystemSnapshot> snapshots;
  for (std::uint64_t i = 0; i < 4; ++i) snapshots.push_back(historySample(i + 1, (i + 1) * 1000));
  snapshots[0].entities.push_back(historyEntity("e", "Old name", 1, 0, "older note"));
  snapshots[1].entities.push_back(historyEntity("e", "New name", 1, 0, "newer note"));
  snapshots[2].entities.push_back(historyEntity("e", "Later", 1, 0, ""));
  snapshots[3].entities.push_back(historyEntity("e", "Latest", 1, 0, std::nullopt));
  auto content = historyDerive(snapshots);
  ASSERT_EQ(content.changeSummaries.size(), 1u);
  // Name and time belong to the note that won, here the second snapshot's. The empty note at 3000
  // and the absent one at 4000 move neither of them on.
  EXPECT_EQ(content.changeSummaries[0], (ChangeNoteSummary{"e", "New name", "newer note", 2000}));
  // The two lists can name one entity differently: the recurring list keeps the first name, the
  // change list the name at the time of the note.
  EXPECT_EQ(content.historicalEntities[0].name, "Old name");

  // Notes of 20 entities at distinct times: the 12 newest, newest first; equal times keep
  // the first met.
  std::vector<SystemSnapshot> many;
  for (std::uint64_t i = 0; i < 20; ++i) {
    SystemSnapshot snapshot = historySample(i + 1, (i + 1) * 1000);
    snapshot.entities.push_back(historyEntity("n" + std::to_string(i), "N", 1, 0, "note " + std::to_string(i)));
    many.push_back(snapshot);
  }
  SystemSnapshot tieA = historySample(30, 25'000);
  tieA.entities.push_back(historyEntity("tie", "first", 1, 0, "first"));
  SystemSnapshot tieB = historySample(31, 25'000);
  tieB.entities.push_back(historyEntity("tie", "second", 1, 0, "second"));
  // Input order decides between equal times, so tieA has to go in before tieB for "first" to be
  // the note that stays.
  many.push_back(tieA);
  many.push_back(tieB);
  content = historyDerive(many);
  ASSERT_EQ(content.changeSummaries.size(), 12u);
  EXPECT_EQ(content.changeSummaries[0].summary, "first") << "an equal time does not replace the note";
  EXPECT_EQ(content.changeSummaries[1].id, "n19");
  // The tie at 25000 takes the first place and n19 down to n9 the other eleven; n8 and older fall
  // off.
  EXPECT_EQ(content.changeSummaries[11].id, "n9");
}

// No label function is passed, so the default writes the time. Its text varies with the machine's
// zone and locale, which is why the checks cover the prefix and that something follows it.
TEST(HistoryDerivedLabels, TheDefaultLabelIsTheLocalDateText) {
  const std::vector<SystemSnapshot> one{historySample(42, 1'700'000'000'000)};
  const auto content = buildHistoryDerivedContent(one);
  ASSERT_EQ(content.compareChoices.size(), 1u);
  EXPECT_TRUE(content.compareChoices[0].label.starts_with("42 \u00B7 ")) << content.compareChoices[0].label;
  EXPECT_GT(content.compareChoices[0].label.size(), std::string("42 \u00B7 ").size());
}

}  // namespace
}  // namespace halvern_ui
