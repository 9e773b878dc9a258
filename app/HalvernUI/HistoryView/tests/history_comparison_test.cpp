// The History page's comparison and change notes as pure rules: the delta cards' labels
// (percent, rate, plain and byte values, with NaN and values beyond any count), the cards
// a diff yields, the entity delta line, the notes' rows and caption, the faces and the
// pickers' shown index.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "halvern/ui/historyview/history_comparison.h"
#include "halvern/ui/historyview/history_derived.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui {
namespace {

// Expected byte texts come from the formatter the cards' labels are compared with, so the cases
// below check sign, limits and choice of value and not how units are written. The tests feed
// hand-made deltas, notes and choices straight into the rule functions, with no state, engine or
// event loop, and the functions keep nothing between calls.
std::string comparisonBytes(double value) { return MonitorByteFormatters::binary().format(value); }

// The last field, the percent change, stays empty; the labels are built from the three values
// alone.
SnapshotMetricDeltaReport comparisonDelta(double before, double after) { return {before, after, after - before, {}}; }

TEST(HistoryDeltaCards, LabelsOfEachKindOfValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    HistoryDeltaMetricCard card;
    std::string delta;
    // Left empty where only the delta label is of interest; the loop then skips the range check.
    std::string range;
  };
  // The last two flags of a card select bytes and a rate per second. A rate loses its decimal from
  // 100 up, judged on the signed value: 150 reads "+150/s", but -150 is below 100 and reads
  // "-150.0/s". Bytes are formatted as a magnitude with the sign put in front, so 3 GiB to 1 GiB
  // gives "-" and the text for 2 GiB, and no change gives no sign.
  const std::vector<Case> cases = {
      {"cpu", {"CPU", comparisonDelta(10, 15), TrendMetricStyle::cpu, "%", false, false}, "+5.0%",
       "from 10.0% to 15.0%"},
      {"wakeups", {"Wakeups", comparisonDelta(90, 240), TrendMetricStyle::energy, "", false, true}, "+150/s",
       "from 90.0/s to 240/s"},
      {"friction", {"Friction", comparisonDelta(20, 32), TrendMetricStyle::friction, "", false, false}, "+12.0",
       "from 20.0 to 32.0"},
      {"rates either side of 100", {"Wakeups", comparisonDelta(99.9, 100), TrendMetricStyle::energy, "", false, true},
       "+0.1/s", "from 99.9/s to 100/s"},
      {"a negative rate carries its own sign (and is below 100)",
       {"Wakeups", comparisonDelta(240, 90), TrendMetricStyle::energy, "", false, true}, "-150.0/s",
       "from 240/s to 90.0/s"},
      {"no memory change has no sign",
       {"Memory", comparisonDelta(4e9, 4e9), TrendMetricStyle::memory, "", true, false}, comparisonBytes(0),
       "from " + comparisonBytes(4e9) + " to " + comparisonBytes(4e9)},
      {"a memory drop shows - and the magnitude",
       {"Memory", comparisonDelta(3 * 1073741824.0, 1073741824.0), TrendMetricStyle::memory, "", true, false},
       "-" + comparisonBytes(2 * 1073741824.0), ""},
      {"NaN bytes read 0", {"Memory", {nan, nan, nan, {}}, TrendMetricStyle::memory, "", true, false},
       comparisonBytes(0), "from " + comparisonBytes(0) + " to " + comparisonBytes(0)},
      {"1e30 bytes stop at the largest count",
       {"Memory", comparisonDelta(0, 1e30), TrendMetricStyle::memory, "", true, false},
       "+" + MonitorByteFormatters::binary().format(std::numeric_limits<std::uint64_t>::max()), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.card.deltaLabel(), c.delta) << c.what;
    if (!c.range.empty()) {
      EXPECT_EQ(c.card.rangeLabel(), c.range) << c.what;
    }
  }
  // 1e30 is far above the largest 64-bit count, about 1.8e19. A conversion that fell back to 0
  // there would make the two texts equal.
  EXPECT_NE(comparisonBytes(1e30), comparisonBytes(0));
  // A rate beyond a float's range is its extreme ("%.0f" of FLT_MAX), never a cast's UB.
  const HistoryDeltaMetricCard huge{"Wakeups", comparisonDelta(0, 1e300), TrendMetricStyle::energy, "", false, true};
  EXPECT_EQ(huge.deltaLabel(), "+340282346638528859811704183484516925440/s");
  // The same rule for decimals holds at the limit: the positive extreme is above 100 and has none,
  // the negative one is below 100 and ends in ".0".
  EXPECT_EQ(huge.valueLabel(-1e300), "-340282346638528859811704183484516925440.0/s");
}

TEST(HistoryDeltaCards, FrictionSpansTheRangeAndTheOthersFollowTheHostKeys) {
  SnapshotDiffReportModel diff;
  diff.host["cpu_percent"] = comparisonDelta(10, 15);
  diff.host["wakeups_per_second"] = comparisonDelta(90, 240);
  // A host key for which there is no card; it must not add a fourth one.
  diff.host["swap_used_bytes"] = comparisonDelta(0, 1);
  const std::vector<double> friction = {20, 26, 32};
  // Friction uses the first and last sample, 32 - 20 = 12; the 26 between them has no effect.
  auto cards = historyDeltaCards(diff, friction);
  ASSERT_EQ(cards.size(), 3u) << "no memory key, no Memory card; swap has none";
  EXPECT_EQ(cards[0].title, "Friction");
  EXPECT_EQ(cards[0].deltaLabel(), "+12.0");
  EXPECT_EQ(cards[0].rangeLabel(), "from 20.0 to 32.0");
  EXPECT_EQ(cards[1].title, "CPU");
  EXPECT_EQ(cards[2].title, "Wakeups");
  EXPECT_EQ(cards[2].style, TrendMetricStyle::energy);

  // Memory takes the place before Wakeups, so it is now at index 2, where Wakeups was.
  diff.host["memory_used_bytes"] = comparisonDelta(1, 2);
  cards = historyDeltaCards(diff, {});
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[2].title, "Memory");
  EXPECT_TRUE(cards[2].bytesMode);
  EXPECT_EQ(cards[0].rangeLabel(), "from 0.0 to 0.0") << "no friction samples: 0 and 0";

  // With an empty host map only the Friction card is left.
  EXPECT_EQ(historyDeltaCards(SnapshotDiffReportModel{}, friction).size(), 1u) << "Friction always shows";
}

TEST(HistoryEntityDeltaSummary, TheLineWithTheFootprintOnlyAboveZero) {
  SnapshotEntityDeltaReport entity;
  entity.friction = comparisonDelta(1, 3.5);
  entity.cpuPercent = comparisonDelta(5, 15);
  entity.wakeupsPerSecond = comparisonDelta(2, 5);
  // The footprint is left at its default here, so the first line expected below ends with the
  // resident part.
  entity.memoryBytes = comparisonDelta(0, 512.0 * 1024 * 1024);
  const std::string resident = comparisonBytes(512.0 * 1024 * 1024);
  // Wakeups are written without decimals in this line, "+3/s", whereas a card would show the same
  // change as "+3.0/s".
  EXPECT_EQ(historyEntityDeltaSummary(entity),
            "friction +2.5 \u00B7 CPU +10.0% \u00B7 wakeups +3/s \u00B7 resident " + resident);
  // A footprint above zero adds one more part at the end and leaves the rest of the line as it
  // was.
  entity.memoryPhysicalFootprintBytes = comparisonDelta(0, 256.0 * 1024 * 1024);
  EXPECT_EQ(historyEntityDeltaSummary(entity), "friction +2.5 \u00B7 CPU +10.0% \u00B7 wakeups +3/s \u00B7 resident " +
                                                   resident + " \u00B7 footprint " +
                                                   comparisonBytes(256.0 * 1024 * 1024));
  // Drops carry "-", no change "+"; a negative resident value reads 0.
  entity.friction = comparisonDelta(3, 1);
  entity.cpuPercent = comparisonDelta(5, 5);
  entity.wakeupsPerSecond = comparisonDelta(9, 2);
  entity.memoryBytes = comparisonDelta(0, -5);
  entity.memoryPhysicalFootprintBytes = comparisonDelta(0, 0);
  // 3 to 1 gives -2.0, 5 to 5 gives +0.0% and 9 to 2 gives -7/s. The resident value of -5 is held
  // at 0 but still shown, while a footprint of 0 drops its part altogether.
  EXPECT_EQ(historyEntityDeltaSummary(entity), "friction -2.0 \u00B7 CPU +0.0% \u00B7 wakeups -7/s \u00B7 resident " +
                                                   comparisonBytes(0));
}

TEST(HistoryComparisonRules, FacesMessagesTimesAndTheShownChoice) {
  // Loading wins even when a diff is present, so an older diff is not shown while a new pair is
  // being prepared.
  EXPECT_EQ(historyComparisonFace(true, true), HistoryComparisonFace::loading);
  EXPECT_EQ(historyComparisonFace(false, true), HistoryComparisonFace::diff);
  EXPECT_EQ(historyComparisonFace(false, false), HistoryComparisonFace::message);
  // No error text means that nothing has been compared, which gives the hint. A given text is
  // returned as it is, markup included.
  EXPECT_EQ(historyComparisonMessage(std::nullopt),
            "Load at least two persisted samples in the selected range to compare before/after changes.");
  EXPECT_EQ(historyComparisonMessage(std::string("<b>engine</b>")), "<b>engine</b>");

  SnapshotDiffReportModel diff;
  diff.beforeSnapshotMillis = 1000;
  diff.afterSnapshotMillis = 2000;
  EXPECT_EQ(historyDiffTimesLabel(diff, [](std::uint64_t millis) { return "t" + std::to_string(millis); }),
            "t1000 \u2192 t2000");

  // Two choices hold the time 7, as two stored samples may share one.
  const std::vector<HistoryCompareChoice> choices = {{5, "1 · a"}, {7, "2 · b"}, {7, "3 · b"}, {9, "4 · c"}};
  EXPECT_EQ(historyCompareIndex(choices, 7), 1u) << "the first choice holding the time";
  EXPECT_EQ(historyCompareIndex(choices, 9), 3u);
  // 8 lies between two choices, but only an exact match counts; the nearest one is not taken.
  EXPECT_EQ(historyCompareIndex(choices, 8), std::nullopt);
  EXPECT_EQ(historyCompareIndex(choices, std::nullopt), std::nullopt);
}

TEST(HistoryChangeNotes, RowsAndTheSafeModeCaption) {
  const std::vector<ChangeNoteSummary> notes = {{"a", "Alpha", "<i>grew</i>", 3000}, {"b", "Beta", "shrank", 1000}};
  const auto rows = historyChangeNoteRows(notes, [](std::uint64_t millis) { return "t" + std::to_string(millis); });
  // Rows keep the order of the notes, and the formatted time moves ahead of the text.
  EXPECT_EQ(rows, (std::vector<HistoryChangeNoteRow>{{"a", "Alpha", "t3000", "<i>grew</i>"},
                                                     {"b", "Beta", "t1000", "shrank"}}));
  EXPECT_EQ(historyChangeNotesCaption(12), "12 persisted change summaries are available for this range.");
  // The count is capped at 12, the number of notes the list shows, so 30 notes read the same as
  // 12.
  EXPECT_EQ(historyChangeNotesCaption(30), "12 persisted change summaries are available for this range.");
  // The wording does not change for a single note.
  EXPECT_EQ(historyChangeNotesCaption(1), "1 persisted change summaries are available for this range.");
}

}  // namespace
}  // namespace halvern_ui
