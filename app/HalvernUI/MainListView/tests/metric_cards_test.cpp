// The overview's cards: series choice, history window, memory estimate and tones, the
// GPU card's two modes, wakeup formats, sample formatters on corrupt samples, the
// arrangement by placement and pin, the pin's texts, the header counts and the banner;
// the view model's cards over the application state and the settings.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <vector>

#include "entity_fixtures.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/mainlistview/monitor_metric_cards.h"
#include "list_view_rig.h"

namespace halvern_ui {
namespace {

using Appearance = TrendMetricValueAppearance;
using Focus = MonitorMetricCardFocus;
using Placement = MonitorMetricCardPlacement;
constexpr std::uint64_t kGiB = 1ull << 30;
constexpr std::uint64_t kMiB = 1ull << 20;

// A quarter of the memory is in use, 4 of 16 GiB, well under the 0.75 share where the memory tone
// turns to warning. Tests start from this host and raise the figure they are about.
HostSnapshot quietHost() {
  HostSnapshot host;
  host.memory_total_bytes = 16 * kGiB;
  host.memory_used_bytes = 4 * kGiB;
  return host;
}

SystemSnapshot snapshotOf(const HostSnapshot& host) {
  SystemSnapshot snapshot;
  snapshot.host = host;
  return snapshot;
}

// Returns a reference into the caller's vector. A call on a temporary list works when the result
// is copied in the same statement, as the GPU and wakeup tests do; a reference bound to it would
// dangle.
const MonitorMetricCardDescriptor& card(const std::vector<MonitorMetricCardDescriptor>& cards, Focus id) {
  for (const auto& c : cards) {
    if (c.id == id) return c;
  }
  throw std::logic_error("no card");
}

TEST(MonitorTrendSamples, ChoosesTheSeriesByItsRules) {
  const std::vector<double> varying{10, 20, 30};
  const std::vector<double> flat{50, 50.2, 50.4};  // (0.4 / 50.4) is below 0.01
  const std::vector<double> one{7};
  const std::vector<double> none;
  struct Case {
    const char* name;
    std::vector<double> trend, history, expected;
  };
  // A lone value is doubled, since a line needs two points: the trend {7} beside a flat history
  // becomes {7, 7}. The history {4, 4.01} has a spread of 0.01 / 4.01, about 0.0025, so it is flat
  // and gives its first value twice. With both series empty the third argument, 9, is doubled the
  // same way.
  const Case cases[] = {
      {"a varying trend wins", varying, flat, varying},
      {"a flat trend gives way to a varying history", flat, varying, varying},
      {"both flat: the trend of two or more", flat, std::vector<double>{1, 1}, flat},
      {"one trend sample: a flat pair of it", one, varying, varying},
      {"one trend sample, flat history", one, std::vector<double>{3, 3}, {7, 7}},
      {"no trend: the history's first", none, std::vector<double>{4, 4.01}, {4, 4}},
      {"nothing: the fallback", none, none, {9, 9}},
  };
  for (const auto& c : cases) EXPECT_EQ(monitorTrendSamples(c.trend, c.history, 9), c.expected) << c.name;
}

TEST(MonitorTrendSamples, HistoryTakesTheLast150OrTheCurrentHost) {
  std::vector<SystemSnapshot> history;
  for (int i = 0; i < 200; ++i) {
    HostSnapshot host = quietHost();
    host.cpu_percent = static_cast<float>(i);
    history.push_back(snapshotOf(host));
  }
  const auto samples = monitorHostHistorySamples(history, quietHost(), MonitorHostMetric::cpu);
  // Dropping indices 0 to 49 of the 200 leaves 50 at the front and 199 at the back. The size is
  // asserted first because front() and back() are undefined on an empty vector.
  ASSERT_EQ(samples.size(), 150u);
  EXPECT_EQ(samples.front(), 50);
  EXPECT_EQ(samples.back(), 199);

  HostSnapshot current = quietHost();
  current.disk_read_bps = 3;
  current.disk_write_bps = 4;
  current.gpu_memory_bytes = 5;
  // Without a history the current host stands in as a single sample. Disk is read plus write, 3 +
  // 4 = 7, while GPU memory is taken as it is.
  EXPECT_EQ(monitorHostHistorySamples({}, current, MonitorHostMetric::disk), std::vector<double>{7});
  EXPECT_EQ(monitorHostHistorySamples({}, current, MonitorHostMetric::gpuMemory), std::vector<double>{5});

  // The window text: 2 per sample, at most 300.
  EXPECT_EQ(monitorSampleWindowText(2), "last 4s");
  // 149 samples give 298, 150 reach 300 exactly, and 240 would give 480 but are held at 300. The
  // cap matches the 150 samples the history window keeps.
  EXPECT_EQ(monitorSampleWindowText(149), "last 298s");
  EXPECT_EQ(monitorSampleWindowText(150), "last 300s");
  EXPECT_EQ(monitorSampleWindowText(240), "last 300s");
}

TEST(MonitorMemory, EstimateAndToneDivideByOneWithoutATotal) {
  HostSnapshot host;
  // A total of 0 is replaced by 1 as the divisor, so 5 used bytes make a share of 5, far beyond
  // the 0.88 that means danger. Dividing by 0 itself would give infinity, or NaN once the used
  // bytes are 0 as well.
  host.memory_total_bytes = 0;
  host.memory_used_bytes = 5;
  host.swap_used_bytes = 5;
  EXPECT_EQ(monitorMemoryPressureEstimate(host), 100);  // capped
  EXPECT_EQ(monitorMemoryAppearance(host), Appearance::danger);
  host.memory_used_bytes = 0;
  host.swap_used_bytes = 0;
  EXPECT_EQ(monitorMemoryPressureEstimate(host), 0);
  EXPECT_EQ(monitorMemoryAppearance(host), Appearance::ok);

  // Half the memory in use brings 27.5 points, a weight of 55 on the share 0.5. Swap is twice the
  // total, but its share stops at 1 and brings 20 rather than 40, so the sum is 47.5 instead of
  // 67.5.
  HostSnapshot half = quietHost();
  half.memory_used_bytes = 8 * kGiB;   // 27.5
  half.swap_used_bytes = 32 * kGiB;    // capped at 1: 20
  half.compressed_memory_bytes = 0;
  EXPECT_DOUBLE_EQ(monitorMemoryPressureEstimate(half), 47.5);
}

TEST(MonitorMemory, ToneThresholdsAreInclusive) {
  struct Case {
    double used, compressed, swap;
    Appearance expected;
  };
  // Each row raises one share and leaves the other two at 0, so a single rule decides the tone.
  // Danger starts at 0.88 used, 0.12 compressed or 0.08 swap, warning at 0.75, 0.05 or 0.02.
  const Case cases[] = {
      {0.88, 0, 0, Appearance::danger},      {0.87, 0, 0, Appearance::warning},
      {0, 0.12, 0, Appearance::danger},      {0, 0.11, 0, Appearance::warning},
      {0, 0, 0.08, Appearance::danger},      {0, 0, 0.07, Appearance::warning},
      {0.75, 0, 0, Appearance::warning},     {0.74, 0, 0, Appearance::ok},
      {0, 0.05, 0, Appearance::warning},     {0, 0.04, 0, Appearance::ok},
      {0, 0, 0.02, Appearance::warning},     {0, 0, 0.01, Appearance::ok},
  };
  for (const auto& c : cases) {
    HostSnapshot host;
    // With a total of 10000 a share of two decimals is a whole number of bytes: 0.88 becomes 8800,
    // and 8800 / 10000 gives back the same double as the literal 0.88.
    host.memory_total_bytes = 10000;
    // The product can come out a hair under the whole number. A plain cast would then drop a byte
    // and push an equality row below its threshold; llround prevents that.
    host.memory_used_bytes = static_cast<std::uint64_t>(std::llround(c.used * 10000));
    host.compressed_memory_bytes = static_cast<std::uint64_t>(std::llround(c.compressed * 10000));
    host.swap_used_bytes = static_cast<std::uint64_t>(std::llround(c.swap * 10000));
    EXPECT_EQ(monitorMemoryAppearance(host), c.expected) << c.used << " " << c.compressed << " " << c.swap;
  }
}

TEST(MonitorTones, EveryThresholdCountsAtEquality) {
  EXPECT_EQ(monitorFrictionAppearance(60), Appearance::danger);
  EXPECT_EQ(monitorFrictionAppearance(59.99), Appearance::warning);
  EXPECT_EQ(monitorFrictionAppearance(30), Appearance::warning);
  EXPECT_EQ(monitorFrictionAppearance(29.99), Appearance::ok);

  struct Case {
    const char* name;
    void (*set)(HostSnapshot&);
    Appearance (*tone)(const HostSnapshot&);
    Appearance expected;
  };
  using H = HostSnapshot;
  // Disk rates are summed: 200 MiB/s read plus 50 MiB/s written reach the limit of 250. The CPU
  // tone also reacts to the thermal state, with the load left at its default. The GPU tone reacts
  // to load or memory, so 8 GiB means danger even at 10 %.
  const Case cases[] = {
      {"cpu 85", [](H& h) { h.cpu_percent = 85; }, monitorCpuAppearance, Appearance::danger},
      {"cpu 84.9", [](H& h) { h.cpu_percent = 84.9f; }, monitorCpuAppearance, Appearance::warning},
      {"cpu 50", [](H& h) { h.cpu_percent = 50; }, monitorCpuAppearance, Appearance::warning},
      {"cpu 49.9", [](H& h) { h.cpu_percent = 49.9f; }, monitorCpuAppearance, Appearance::ok},
      {"critical", [](H& h) { h.thermal_state = halvern_bindings::ThermalState::Critical; }, monitorCpuAppearance, Appearance::danger},
      {"serious", [](H& h) { h.thermal_state = halvern_bindings::ThermalState::Serious; }, monitorCpuAppearance, Appearance::warning},
      {"disk 250 MiB/s", [](H& h) { h.disk_read_bps = 200 * kMiB; h.disk_write_bps = 50 * kMiB; }, monitorDiskAppearance, Appearance::danger},
      {"disk below", [](H& h) { h.disk_read_bps = 250 * kMiB - 1; }, monitorDiskAppearance, Appearance::warning},
      {"disk 50 MiB/s", [](H& h) { h.disk_write_bps = 50 * kMiB; }, monitorDiskAppearance, Appearance::warning},
      {"disk below 50", [](H& h) { h.disk_write_bps = 50 * kMiB - 1; }, monitorDiskAppearance, Appearance::ok},
      {"net 100 MiB/s", [](H& h) { h.network_receive_bps = 100 * kMiB; }, monitorNetworkAppearance, Appearance::danger},
      {"net 10 MiB/s", [](H& h) { h.network_send_bps = 10 * kMiB; }, monitorNetworkAppearance, Appearance::warning},
      {"net below 10", [](H& h) { h.network_send_bps = 10 * kMiB - 1; }, monitorNetworkAppearance, Appearance::ok},
      {"wakeups 3000", [](H& h) { h.wakeups_per_second = 3000; }, monitorWakeupsAppearance, Appearance::danger},
      {"wakeups 1500", [](H& h) { h.wakeups_per_second = 1500; }, monitorWakeupsAppearance, Appearance::warning},
      {"wakeups 1499", [](H& h) { h.wakeups_per_second = 1499; }, monitorWakeupsAppearance, Appearance::ok},
      {"gpu 85 %", [](H& h) { h.gpu_percent = 85; }, monitorGpuAppearance, Appearance::danger},
      {"gpu 8 GiB", [](H& h) { h.gpu_percent = 10; h.gpu_memory_bytes = 8 * kGiB; }, monitorGpuAppearance, Appearance::danger},
      {"gpu 40 %", [](H& h) { h.gpu_percent = 40; }, monitorGpuAppearance, Appearance::warning},
      {"gpu 2 GiB", [](H& h) { h.gpu_memory_bytes = 2 * kGiB; }, monitorGpuAppearance, Appearance::warning},
      {"gpu below", [](H& h) { h.gpu_percent = 39.9f; h.gpu_memory_bytes = 2 * kGiB - 1; }, monitorGpuAppearance, Appearance::ok},
  };
  for (const auto& c : cases) {
    // A fresh host for each row, or settings would add up: "disk 50 MiB/s" sets the write rate
    // alone and would be summed with the read rate left by the row before it.
    HostSnapshot host = quietHost();
    c.set(host);
    EXPECT_EQ(c.tone(host), c.expected) << c.name;
  }
}

TEST(MonitorMetricCards, SevenCardsInOrderWithFlatLinesOfOneSample) {
  SystemSnapshot snapshot = snapshotOf(quietHost());
  snapshot.host.cpu_percent = 42.4f;
  snapshot.host.thermal_state = halvern_bindings::ThermalState::Fair;
  snapshot.host.compressed_memory_bytes = 512 * kMiB;
  snapshot.host.swap_used_bytes = kGiB;
  snapshot.host.disk_read_bps = 1024;
  snapshot.host.disk_write_bps = 512;
  snapshot.host.network_receive_bps = 3 * kMiB;
  // One trend sample for the CPU, none for the other cards, and an empty history: each card ends
  // up with one value doubled. Two points count as 4 seconds, which is why the window texts say
  // 4s.
  snapshot.host_trend.cpu_percent = {42.4f};
  const auto cards = monitorMetricCardDescriptors(snapshot, {});
  ASSERT_EQ(cards.size(), 7u);
  const std::vector<Focus> order{Focus::friction, Focus::cpu, Focus::memory, Focus::disk,
                                 Focus::network, Focus::wakeups, Focus::gpu};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(cards[i].id, order[i]);
    ASSERT_EQ(cards[i].samples.size(), 2u) << cards[i].title;
    EXPECT_EQ(cards[i].samples[0], cards[i].samples[1]) << cards[i].title;
    EXPECT_NE(cards[i].valueAppearance, Appearance::neutral);
  }
  // Widening 42.4f to double keeps the float's rounding error, so the sample differs from the
  // double literal 42.4. The cast builds the same widened number.
  EXPECT_EQ(card(cards, Focus::cpu).samples.front(), static_cast<double>(42.4f));
  EXPECT_EQ(card(cards, Focus::cpu).value, "42%");
  EXPECT_EQ(card(cards, Focus::cpu).subtitle, "thermal fair · last 4s");
  EXPECT_EQ(card(cards, Focus::memory).value, "4 GB");
  EXPECT_EQ(card(cards, Focus::memory).subtitle, "512 MB compressed · 1 GB swap · pressure trend");
  // 1024 + 512 is 1536 bytes, or 1.5 KB, which the card rounds to a whole 2.
  EXPECT_EQ(card(cards, Focus::disk).value, "2 KB/s");
  EXPECT_EQ(card(cards, Focus::disk).subtitle, "read + write · last 4s");
  EXPECT_EQ(card(cards, Focus::network).value, "3 MB/s");
  EXPECT_EQ(card(cards, Focus::network).subtitle, "send + receive · last 4s");
  EXPECT_EQ(card(cards, Focus::friction).subtitle, "overall machine score · last 4s");
  EXPECT_EQ(card(cards, Focus::wakeups).subtitle, "current host wakeup rate · last 4s");
  EXPECT_EQ(card(cards, Focus::gpu).subtitle, "render/compute activity · last 4s");
  EXPECT_EQ(card(cards, Focus::wakeups).style, TrendMetricStyle::friction);
  EXPECT_EQ(card(cards, Focus::gpu).style, TrendMetricStyle::energy);
}

TEST(MonitorMetricCards, GpuShowsMemoryWhenIdleButHolding) {
  SystemSnapshot snapshot = snapshotOf(quietHost());
  // The load is 0 while 3 GiB are held, so value, samples, formatter and subtitle switch to memory
  // together; mixing them would print byte counts as percentages. 3 GiB lies between the limits of
  // 2 and 8 GiB, hence warning.
  snapshot.host.gpu_memory_bytes = 3 * kGiB;
  snapshot.host_trend.gpu_percent = {0, 0, 0};
  snapshot.host_trend.gpu_memory_bytes = {kGiB, 2 * kGiB, 3 * kGiB};
  auto gpu = card(monitorMetricCardDescriptors(snapshot, {}), Focus::gpu);
  EXPECT_EQ(gpu.value, "3 GB");
  EXPECT_EQ(gpu.samples, (std::vector<double>{1.0 * kGiB, 2.0 * kGiB, 3.0 * kGiB}));
  EXPECT_EQ(gpu.sampleValueFormatter.format, MonitorSampleFormat::bytes);
  EXPECT_EQ(gpu.valueAppearance, Appearance::warning);
  EXPECT_EQ(gpu.subtitle, "3 GB GPU memory · last 6s");

  // The current figure decides the mode, not the trend: the memory series still rises from 1 to 3
  // GiB, yet with 0 bytes held now the card returns to the load and its three zeros.
  snapshot.host.gpu_memory_bytes = 0;
  gpu = card(monitorMetricCardDescriptors(snapshot, {}), Focus::gpu);
  EXPECT_EQ(gpu.value, "0%");
  EXPECT_EQ(gpu.sampleValueFormatter.format, MonitorSampleFormat::percent);
  EXPECT_EQ(gpu.valueAppearance, Appearance::ok);
  EXPECT_EQ(gpu.samples, (std::vector<double>{0, 0, 0}));

  HostSnapshot ane = quietHost();
  ane.ane_percent = 12.5f;
  ane.gpu_memory_bytes = 1288490189;  // 1.2 GB
  EXPECT_EQ(hostGPUSummary(ane), "NPU 12.5% · 1.2 GB GPU memory");
  // A part at zero is left out together with its separator, so the text does not begin with a
  // stray dot.
  ane.ane_percent = 0;
  EXPECT_EQ(hostGPUSummary(ane), "1.2 GB GPU memory");
}

TEST(MonitorMetricCards, WakeupFormatsAndStormBand) {
  const MonitorSampleFormatter wakeups{MonitorSampleFormat::wakeups};
  // The raw rate decides between one decimal and none: 99.96 is under 100 and keeps its decimal,
  // though it prints as 100.0. At 100 the decimal goes.
  EXPECT_EQ(wakeups(99.96), "100.0/s");
  EXPECT_EQ(wakeups(100), "100/s");
  EXPECT_EQ(wakeups(12.34), "12.3/s");
  SystemSnapshot snapshot = snapshotOf(quietHost());
  snapshot.host.wakeups_per_second = 3000;
  const auto storm = card(monitorMetricCardDescriptors(snapshot, {}), Focus::wakeups);
  EXPECT_EQ(storm.value, "3000/s");
  EXPECT_EQ(storm.subtitle, "wakeup storm band · last 4s");
  EXPECT_EQ(storm.valueAppearance, Appearance::danger);
  // The ordinary subtitle returns just under the limit, although this rate would round to 3000:
  // the band is tested before rounding.
  snapshot.host.wakeups_per_second = 2999.9f;
  EXPECT_EQ(card(monitorMetricCardDescriptors(snapshot, {}), Focus::wakeups).subtitle,
            "current host wakeup rate · last 4s");
}

TEST(MonitorMetricCards, FormattersReadCorruptSamplesAsZeroOrTheLargest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 2^70 is finite but larger than a 64-bit count can hold. Converting such a double to an integer
  // is undefined in C++, so it must be clamped before the cast.
  const double huge = std::ldexp(1.0, 70);
  struct Case {
    MonitorSampleFormat format;
    double sample;
    const char* expected;
  };
  // Negative, NaN and infinite samples read as zero, while a finite one beyond the range reads as
  // 2^64 - 1. Infinity is therefore not treated as very large: wakeups print it as 0.0/s, with the
  // decimal used for rates under 100.
  const Case cases[] = {
      {MonitorSampleFormat::score, nan, "0"},
      {MonitorSampleFormat::score, -3, "0"},
      {MonitorSampleFormat::percent, -inf, "0%"},
      {MonitorSampleFormat::percent, huge, "18446744073709551615%"},
      {MonitorSampleFormat::pressure, nan, "0/100"},
      {MonitorSampleFormat::wakeups, nan, "0.0/s"},
      {MonitorSampleFormat::wakeups, inf, "0.0/s"},
      {MonitorSampleFormat::wakeups, huge, "18446744073709551615/s"},
      {MonitorSampleFormat::rate, nan, "0 bytes/s"},
      {MonitorSampleFormat::rate, -1, "0 bytes/s"},
      {MonitorSampleFormat::bytes, nan, "0 MB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MonitorSampleFormatter{c.format}(c.sample), c.expected) << static_cast<int>(c.format) << " " << c.sample;
  }
  // The byte formatters stop at the largest 64-bit count.
  const std::string largest = MonitorByteFormatters::binary().format(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(MonitorSampleFormatter{MonitorSampleFormat::bytes}(huge), largest);
  EXPECT_EQ(MonitorSampleFormatter{MonitorSampleFormat::rate}(huge), MonitorByteFormatters::rate().format(std::numeric_limits<std::uint64_t>::max()) + "/s");
  EXPECT_EQ(MonitorSampleFormatter{MonitorSampleFormat::bytes}(inf), "0 MB");
}

TEST(MonitorMetricCardsLayout, PlacementAndPinDecideTheArrangement) {
  const auto cards = monitorMetricCardDescriptors(snapshotOf(quietHost()), {});
  struct Case {
    Placement placement;
    Focus focus;
    std::size_t visible;
    MonitorMetricCardsArrangement arrangement;
    double minHeight;
    bool pins;
  };
  using A = MonitorMetricCardsArrangement;
  // Top and bottom honour the pin and show one taller card, or the grid when the focus is all.
  // Left and right stack the seven cards in a column whatever the pin says.
  const Case cases[] = {
      {Placement::top, Focus::all, 7, A::grid, 124, true},
      {Placement::bottom, Focus::all, 7, A::grid, 124, true},
      {Placement::top, Focus::cpu, 1, A::single, 168, true},
      {Placement::bottom, Focus::gpu, 1, A::single, 168, true},
      {Placement::left, Focus::cpu, 7, A::column, 106, false},   // the pin stays stored
      {Placement::right, Focus::all, 7, A::column, 106, false},
  };
  for (const auto& c : cases) {
    const auto visible = visibleMonitorMetricCards(cards, c.placement, c.focus);
    ASSERT_EQ(visible.size(), c.visible);
    // The count is worked out from placement and focus without the list, so it has to agree with
    // the size of the filtered vector.
    EXPECT_EQ(visibleMonitorMetricCardCount(c.placement, c.focus), c.visible);
    if (c.visible == 1) {
      EXPECT_EQ(visible.front().id, c.focus);
    }
    const auto layout = monitorMetricCardsLayout(c.placement, c.focus, visible.size());
    EXPECT_EQ(layout.arrangement, c.arrangement);
    EXPECT_EQ(layout.cardMinHeight, c.minHeight);
    EXPECT_EQ(layout.pinsAllowed, c.pins);
    EXPECT_EQ(layout.spacing, c.arrangement == A::column ? 8 : 12);
  }
  // A pin that matches no card keeps them all, in the grid.
  const std::vector<MonitorMetricCardDescriptor> some(cards.begin(), cards.begin() + 3);
  EXPECT_EQ(visibleMonitorMetricCards(some, Placement::top, Focus::gpu).size(), 3u);
  EXPECT_EQ(monitorMetricCardsLayout(Placement::top, Focus::gpu, 3).arrangement, A::grid);

  const auto grid = monitorMetricCardsLayout(Placement::top, Focus::all, 7);
  // Columns are at least 180 wide with gaps of 12, so n of them need 192n - 12. A width of 1000
  // holds 5 (948 needed); four gaps take 48 and leave 952 / 5 = 190.4 for a column. Two columns
  // need 372, so 371 still gives one. Below 180 a single column shrinks to the width.
  EXPECT_EQ(monitorGridColumns(1000, grid), (MonitorGridColumns{5, (1000 - 48) / 5.0}));
  EXPECT_EQ(monitorGridColumns(180, grid), (MonitorGridColumns{1, 180}));
  EXPECT_EQ(monitorGridColumns(100, grid), (MonitorGridColumns{1, 100}));
  EXPECT_EQ(monitorGridColumns(371, grid), (MonitorGridColumns{1, 371}));
  EXPECT_EQ(monitorGridColumns(372, grid), (MonitorGridColumns{2, 180}));
  EXPECT_EQ(monitorGridColumns(200, grid).width, 200);
  EXPECT_EQ(monitorGridColumns(500, grid).width, 244);
  EXPECT_EQ(monitorGridColumns(400, grid), (MonitorGridColumns{2, 194}));
}

TEST(MonitorMetricPin, SymbolsTextsAndTheValueItStores) {
  const auto cards = monitorMetricCardDescriptors(snapshotOf(quietHost()), {});
  const auto& cpu = card(cards, Focus::cpu);
  // The last field is the focus a press will store: the card's own id while it is not pinned, even
  // if another card is, and all, which clears the pin, when it is.
  EXPECT_EQ(monitorMetricPinButton(cpu, Focus::all),
            (MonitorMetricPinButton{false, "pin.fill", "Pin CPU as the full-width ring", "Pin CPU", Focus::cpu}));
  EXPECT_EQ(monitorMetricPinButton(cpu, Focus::memory).nextFocus, Focus::cpu);
  EXPECT_EQ(monitorMetricPinButton(cpu, Focus::cpu),
            (MonitorMetricPinButton{true, "pin.slash.fill", "Unpin CPU and show all rings", "Unpin CPU", Focus::all}));
}

TEST(MonitorHeaderTexts, CountsAndBanner) {
  EXPECT_EQ(monitorHeaderRowsText(12, ListMode::grouped), "12 groups");
  EXPECT_EQ(monitorHeaderRowsText(1, ListMode::flat), "1 entities");
  EXPECT_EQ(monitorHeaderProcessText(34), "34 PIDs");

  // A forecast without minutes reads as throttling already under way. With 4.6 minutes the text
  // rounds to the nearest whole number, 5.
  ThermalForecast forecast;
  EXPECT_EQ(thermalBannerText(forecast), "Throttling now");
  forecast.minutes_to_throttle = 4.6f;
  EXPECT_EQ(thermalBannerText(forecast), "Throttle likely in ~5 min");
  forecast.top_contributor_label = "cc1plus <b>";
  EXPECT_EQ(thermalBannerText(forecast), "Throttle likely in ~5 min · top contributor: cc1plus <b>");
  forecast.minutes_to_throttle.reset();
  EXPECT_EQ(thermalBannerText(forecast), "Throttling now · top contributor: cc1plus <b>");
}

TEST(MonitorHeaderTexts, ProcessCountIncludesTheLeadersInBothModes) {
  using testing::EntityFixture;
  using testing::processComponent;
  auto leader = EntityFixture("leader", "leader", 50).component(processComponent(10, 1, 1)).component(processComponent(11, 1, 1));
  auto adapter = processComponent(12, 0, 0);
  // This component has process id 12 but is left out of the count because of its kind.
  adapter.kind = halvern_bindings::ComponentKind::AdapterContext;
  leader.component(adapter);
  auto other = EntityFixture("other", "other", 5).component(processComponent(20, 1, 1));
  auto bare = other.entity;
  bare.components.front().process_id.reset();
  const std::vector<EntitySnapshot> leaders{leader.entity};
  const std::vector<EntitySnapshot> others{other.entity, bare};
  EntityGroup group;
  group.processCount = 6;
  const std::vector<EntityGroup> groups{group};
  // Flat mode counts 10 and 11 of the leader and 20 of the others; the component without an id
  // adds nothing. Grouped mode adds the group's stored 6 to the leader's 2 and does not count the
  // others again.
  EXPECT_EQ(visibleProcessCount(leaders, others, groups, ListMode::flat), 3);
  EXPECT_EQ(visibleProcessCount(leaders, others, groups, ListMode::grouped), 8);
}

// The model's cards follow the history, the snapshot and both settings; the pin writes
// the setting, and a second press clears it.
TEST(MonitorOverviewModel, CardsFollowTheirInputsAndThePinToggles) {
  testing::ListViewRig rig;
  // Attached before the first change, so the counts below are running totals: 1 for the history, 2
  // the pin, 3 the placement, 4 the unpin, 5 the published snapshot.
  QSignalSpy changed(rig.model.get(), &MainListViewModel::metricCardsChanged);
  std::vector<SystemSnapshot> history;
  for (int i = 0; i < 3; ++i) {
    HostSnapshot host = quietHost();
    host.cpu_percent = static_cast<float>(10 * (i + 1));
    history.push_back(snapshotOf(host));
  }
  rig.state.state->setHistorySnapshots(history);
  EXPECT_EQ(changed.count(), 1);
  auto cards = rig.model->metricCards();
  ASSERT_EQ(cards.size(), 7);
  const auto cpu = cards[1].toMap();
  EXPECT_EQ(cpu["id"].toString(), "cpu");
  EXPECT_EQ(cpu["samples"].value<QList<qreal>>(), (QList<qreal>{10, 20, 30}));
  // The quiet host has no temperature sensor: its nominal state was read from nothing.
  EXPECT_EQ(cpu["subtitle"].toString(), "thermal not checked · last 6s");
  EXPECT_EQ(cpu["pinLabel"].toString(), "Pin CPU");
  EXPECT_EQ(rig.model->formatMetricSample(cpu["sampleFormat"].toInt(), 42.4), "42%");
  EXPECT_EQ(rig.model->formatMetricSample(99, 1), "");

  rig.model->toggleMetricPin("cpu");
  EXPECT_EQ(rig.settings->monitorMetricCardFocus(), MonitorMetricCardFocus::cpu);
  EXPECT_EQ(changed.count(), 2);
  ASSERT_EQ(rig.model->metricCards().size(), 1);
  EXPECT_EQ(rig.model->metricCardsLayoutMap()["arrangement"].toString(), "single");
  rig.settings->setMonitorMetricCardPlacement(MonitorMetricCardPlacement::left);
  EXPECT_EQ(changed.count(), 3);
  EXPECT_EQ(rig.model->metricCards().size(), 7);
  EXPECT_EQ(rig.model->metricCardsLayoutMap()["pinsAllowed"].toBool(), false);
  // The pin outlived the move to the side, so this press finds it set and clears it.
  rig.model->toggleMetricPin("cpu");
  EXPECT_EQ(rig.settings->monitorMetricCardFocus(), MonitorMetricCardFocus::all);
  // Neither name belongs to a card, so the setting must stay and no signal may go out; an extra
  // one would push the final count past 5.
  rig.model->toggleMetricPin("all");  // not a card
  rig.model->toggleMetricPin("nonsense");
  EXPECT_EQ(rig.settings->monitorMetricCardFocus(), MonitorMetricCardFocus::all);

  rig.publish(2, {});
  EXPECT_EQ(changed.count(), 5);
}

}  // namespace
}  // namespace halvern_ui
