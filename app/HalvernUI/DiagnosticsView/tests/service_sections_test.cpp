// The MCP, self-memory and payload sections' rules: the lifecycle colour and guidance in
// precedence, the transport strategy, the server word and detail, the registrations
// count, the state labels, the peak subtitle's sign, the region cap, the caveats line,
// and the payload cards' decimals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "halvern/ui/diagnostics/diagnostics_formatters.h"
#include "halvern/ui/diagnostics/service_sections.h"
#include "halvern/ui/reports/self_memory_attribution_report.h"

namespace halvern_ui::diagnostics {
namespace {

// These tests call the functions behind the MCP, self-memory and payload sections with plain
// structs and compare the cards, words and colours they return. Small builders fill the structs,
// and svcCard finds a card by its title. The functions that work out an age take the time as an
// argument, so each age follows from an offset to the constant below. Many tables hold inputs for
// which several rules apply at once, which fixes the order of the rules as well as their limits.
constexpr std::uint64_t kSvcNow = 1'700'000'000'000;

// The arguments are positional: helpers, stale helpers, requests per second, clients. All other
// metrics keep their defaults, so an omitted argument is a real zero for the rule under test.
RuntimeLagMetrics svcBridges(std::uint32_t helpers, std::uint32_t stale = 0, float rate = 0, std::uint32_t clients = 0) {
  RuntimeLagMetrics m;
  m.mcp_helper_count = helpers;
  m.stale_mcp_helper_count = stale;
  m.mcp_requests_per_second = rate;
  m.mcp_active_client_count = clients;
  return m;
}

// Returns a reference into the caller's cards, which must stay alive while it is used. A missing
// title records a failure and returns a placeholder with empty texts, so the test goes on and
// reports its other mismatches too.
const DiagnosticsCard& svcCard(const auto& cards, std::string_view title) {
  for (const auto& c : cards) {
    if (c.title == title) return c;
  }
  // Static, because the function returns a reference and a local card would be gone by the time
  // the caller read it.
  static const DiagnosticsCard kMissing{"missing", "", "", std::nullopt};
  ADD_FAILURE() << "no card " << title;
  return kMissing;
}

TEST(McpSectionRules, LifecycleColourFirstRuleThatHolds) {
  // One stale helper is an error at any count, as are 8 helpers; 4 helpers are a warning. Below
  // that the request rate decides: 10.0 per second warns and 9.9 does not. A NaN rate compares
  // false with any limit and so stays a success.
  const struct {
    RuntimeLagMetrics metrics;
    Status colour;
  } cases[] = {
      {svcBridges(2, 1), Status::error},
      {svcBridges(8), Status::error},
      {svcBridges(4), Status::warning},
      {svcBridges(3, 0, 10.0f), Status::warning},
      {svcBridges(3, 0, 9.9f), Status::success},
      {svcBridges(3, 0, std::numeric_limits<float>::quiet_NaN()), Status::success},
      {svcBridges(0), Status::success},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mcpLifecycleColor(c.metrics), c.colour)
        << c.metrics.mcp_helper_count << " at " << c.metrics.mcp_requests_per_second;
  }
  // The switcher line carries the same colour.
  EXPECT_EQ(mcpSwitcherSignal(svcBridges(3, 0, 0, 2)), "2 clients \u00B7 3 helpers");
}

TEST(McpSectionRules, TransportStrategyAndItsSubtitle) {
  // Eight helpers for eight clients make a pool candidate, but a ninth client takes that away,
  // since the helpers no longer match the clients one for one. Five for five match and are still
  // too few. No helper at all is "Idle", with the colour of success.
  const struct {
    RuntimeLagMetrics metrics;
    const char* value;
    Status colour;
    const char* subtitle;
  } cases[] = {
      {svcBridges(0), "Idle", Status::success, "No active helper process"},
      {svcBridges(5, 0, 0, 5), "Per-client", Status::neutral, "5 helpers for 5 connected clients"},
      {svcBridges(8, 0, 0, 8), "Pool candidate", Status::warning,
       "8 helpers for 8 clients; pooled or persistent transport would cut steady overhead"},
      {svcBridges(8, 0, 0, 9), "Per-client", Status::neutral, "8 helpers for 9 connected clients"},
  };
  for (const auto& c : cases) {
    const auto cards = mcpLifecycleCards(c.metrics, kSvcNow);
    const auto& strategy = svcCard(cards, "Transport strategy");
    EXPECT_EQ(strategy.value, c.value);
    EXPECT_EQ(strategy.valueStatus, c.colour) << c.value;
    EXPECT_EQ(strategy.subtitle, c.subtitle);
  }
}

// The first two inputs meet more than one rule, so swapping two rules in the code changes the
// text. Only the opening words are compared, which leaves the rest of each sentence free to be
// edited.
TEST(McpSectionRules, GuidanceInPrecedence) {
  EXPECT_TRUE(mcpLifecycleGuidance(svcBridges(3, 1, 20)).starts_with("1 helper process(es) crossed the stale threshold."))
      << "stale wins over the rate";
  EXPECT_TRUE(mcpLifecycleGuidance(svcBridges(9, 0, 20, 9)).starts_with("Helper count tracks active clients one-for-one"))
      << "the pool wins over the rate";
  EXPECT_TRUE(mcpLifecycleGuidance(svcBridges(2, 0, 10)).starts_with("MCP request pressure is elevated."));
  EXPECT_TRUE(mcpLifecycleGuidance(svcBridges(2)).starts_with("Helpers are expected while clients are connected."));
  // A NaN rate must not pass for request pressure, so the text falls through to the case without
  // helpers.
  EXPECT_TRUE(mcpLifecycleGuidance(svcBridges(0, 0, std::nanf(""))).starts_with("No helper process is currently visible."));
}

TEST(McpSectionRules, LifecycleCardsFromTheMetrics) {
  RuntimeLagMetrics m = svcBridges(3, 1, 2.25f, 2);
  // 5,400,000 ms are 90 minutes, shown as "1h 30m".
  m.oldest_mcp_helper_age_millis = 5'400'000;
  m.mcp_total_requests = 41;
  m.mcp_total_connections = 7;
  m.self_cpu_percent = 3.46f;
  m.self_memory_bytes = 1'500'000;
  m.self_wakeups_per_second = 11.6f;
  m.mcp_observed_at_millis = kSvcNow - 5000;
  const auto cards = mcpLifecycleCards(m, kSvcNow);
  EXPECT_EQ(svcCard(cards, "Active clients").subtitle, "3 helper processes \u00B7 1 stale");
  // Three helpers alone would be a success, so the error colour here comes from the one stale
  // helper.
  EXPECT_EQ(svcCard(cards, "Active clients").valueStatus, Status::error);
  EXPECT_EQ(svcCard(cards, "Oldest helper").value, "1h 30m");
  // Computed from the engine's own threshold.
  EXPECT_EQ(staleBridgeThresholdMinutes(), 15u);
  EXPECT_EQ(svcCard(cards, "Oldest helper").subtitle, "stale threshold 15m");
  EXPECT_EQ(svcCard(cards, "Request rate").value, "2.2/s") << "printf rounds the float's exact value";
  EXPECT_EQ(svcCard(cards, "Request rate").subtitle, "41 total requests \u00B7 7 connections");
  EXPECT_EQ(svcCard(cards, "Halvern self").value, "3.5% CPU");
  EXPECT_EQ(svcCard(cards, "Halvern self").subtitle, "1.5 MB resident \u00B7 12/s wakeups");
  EXPECT_EQ(svcCard(cards, "Last MCP observation").value, "5s ago");
  EXPECT_EQ(svcCard(cards, "Owner attribution").value, "Unavailable");
}

// The id also serves as the display name and is worked into the detail, which keeps the clients
// apart. The state is taken as given and not derived from the two flags, so a test can combine
// them freely.
LocalMcpClientRegistrationStatus svcClient(std::string id, bool installed, bool automatic,
                                        LocalMcpClientRegistrationState state) {
  LocalMcpClientRegistrationStatus s;
  s.id = id;
  s.displayName = id;
  s.isInstalled = installed;
  s.supportsAutomaticRegistration = automatic;
  s.state = state;
  s.detail = "detail of " + id;
  return s;
}

TEST(McpSectionRules, ServerWordDetailAndRegistrations) {
  using State = LocalMcpClientRegistrationState;
  McpServerInputs server;
  server.socketPath = "/run/user/1000/halvern/mcp.sock";
  // Only "a" and "b" are both installed and open to automatic registration, and only "a" of those
  // is registered, which gives 1/2. "c" drops out because it is not installed, and "d" because it
  // has no automatic support. The subtitle still counts all four.
  server.clientStatuses = {svcClient("a", true, true, State::Registered),
                           svcClient("b", true, true, State::AvailableForAutomaticRegistration),
                           svcClient("c", false, true, State::NotInstalled),
                           svcClient("d", true, false, State::Registered)};
  const auto cards = mcpServerCards(server, {}, kSvcNow);
  EXPECT_EQ(svcCard(cards, "Registrations").value, "1/2") << "a registered client without automatic support counts in neither";
  EXPECT_EQ(svcCard(cards, "Registrations").subtitle, "4 known local clients inspected");
  EXPECT_EQ(svcCard(cards, "Socket path").value, "Configured");
  EXPECT_EQ(svcCard(cards, "Socket path").subtitle, server.socketPath);
  // Nothing observed yet: both fixed words at once, and no start at all.
  EXPECT_EQ(svcCard(cards, "Last accepted client").value, "Unknown");
  EXPECT_EQ(svcCard(mcpLifecycleCards({}, kSvcNow), "Last MCP observation").value, "Pending");
  EXPECT_EQ(svcCard(cards, "Last start").value, "Pending");
  EXPECT_EQ(svcCard(cards, "Last start").subtitle, "no start attempt yet");
  EXPECT_EQ(svcCard(cards, "Listener").value, "Down");
  EXPECT_EQ(svcCard(cards, "Listener").subtitle, "No listener probe has completed yet.");
  // Without any clients the card shows "0/0", so the count must not be turned into a ratio without
  // a check for zero.
  EXPECT_EQ(svcCard(mcpServerCards({}, {}, kSvcNow), "Registrations").value, "0/0");

  // A healthy server is "Live" even with an old start error, and shows the probe's detail. Next
  // comes a start error, then an attempt without a result, which reads "Starting". Empty strings
  // count as absent for both the error and the probe, so the third row falls through to "Down" and
  // the fixed sentence.
  const struct {
    bool healthy;
    std::optional<std::string> startError;
    std::optional<std::string> probe;
    std::optional<std::uint64_t> attempt;
    const char* word;
    Status colour;
    const char* detail;
  } words[] = {
      {true, "bind failed", "listener reachable", kSvcNow - 60'000, "Live", Status::success, "listener reachable"},
      {false, "bind failed", std::nullopt, kSvcNow - 60'000, "Failed", Status::error, "bind failed"},
      {false, "", "", std::nullopt, "Down", Status::warning, "No listener probe has completed yet."},
      {false, std::nullopt, "connect refused", kSvcNow - 1000, "Starting", Status::warning, "connect refused"},
  };
  for (const auto& w : words) {
    McpServerInputs s;
    s.serverHealthy = w.healthy;
    s.lastStartError = w.startError;
    s.lastProbeDetail = w.probe;
    s.lastStartAttemptMillis = w.attempt;
    // The card is copied on purpose: the vector it comes from is a temporary that ends with this
    // statement, and a reference into it would dangle on the next lines.
    const auto listener = svcCard(mcpServerCards(s, {}, kSvcNow), "Listener");
    EXPECT_EQ(listener.value, w.word);
    EXPECT_EQ(listener.valueStatus, w.colour) << w.word;
    EXPECT_EQ(listener.subtitle, w.detail) << w.word;
  }
  // The card's value takes the time of the last success, 60 s ago, and its subtitle the time of
  // the last attempt, 120 s ago. The two must not be swapped: an attempt that never succeeded has
  // only the second.
  McpServerInputs started;
  started.lastStartAttemptMillis = kSvcNow - 120'000;
  started.lastStartSucceededMillis = kSvcNow - 60'000;
  started.restartCount = 2;
  started.consecutiveProbeFailures = 1;
  started.lastStartError = "";
  const auto later = mcpServerCards(started, {}, kSvcNow);
  EXPECT_EQ(svcCard(later, "Last start").value, "1m ago");
  EXPECT_EQ(svcCard(later, "Last start").subtitle, "2m ago");
  EXPECT_EQ(svcCard(later, "Probe failures").subtitle, "2 restart attempts since launch");
  EXPECT_FALSE(mcpShownStartError(started)) << "an empty error is not shown";
}

TEST(McpSectionRules, FiveStateLabels) {
  using State = LocalMcpClientRegistrationState;
  // Nothing ties this table to the enum, so a state added there needs its own row here.
  const std::pair<State, const char*> cases[] = {
      {State::Registered, "Registered"},
      {State::AvailableForAutomaticRegistration, "Available For Automatic Registration"},
      {State::ManualConfigurationRequired, "Manual Configuration Required"},
      {State::Unavailable, "Unavailable"},
      {State::NotInstalled, "Not Installed"},
  };
  for (const auto& [state, label] : cases) EXPECT_EQ(clientStateLabel(state), label);
}

// Region sizes grow with the index, from 1 MB for region-0 upwards. A list sorted by size would
// therefore start with the last region, and the tests can tell that the report's own order is
// kept.
SelfRuntimeMemoryAttributionReportModel svcReport(std::size_t regions) {
  SelfRuntimeMemoryAttributionReportModel r;
  r.currentResidentBytes = 120'000'000;
  r.currentPhysicalFootprintBytes = 90'000'000;
  r.peakPhysicalFootprintBytes = 95'000'000;
  r.peakDeltaFromCurrentBytes = 5'000'000;
  r.processIds = {4242, 4243};
  r.note = "Read from /proc/self/smaps.";
  for (std::size_t i = 0; i < regions; ++i) {
    r.regions.push_back({"region-" + std::to_string(i), 0, (i + 1) * 1'000'000, 0, 0});
  }
  return r;
}

// Until a report is captured the cards fall back to the live metrics. These hold no peak, so the
// third card repeats the current footprint of 150 MB and its subtitle names the source.
TEST(SelfMemorySectionRules, LiveFiguresWithoutAReport) {
  RuntimeLagMetrics m;
  m.self_memory_bytes = 210'000'000;
  m.self_memory_physical_footprint_bytes = 150'000'000;
  const auto cards = selfMemoryCards(std::nullopt, m, kSvcNow);
  EXPECT_EQ(cards[0].value, "210 MB");
  EXPECT_EQ(cards[1].value, "150 MB");
  EXPECT_EQ(cards[2].value, "150 MB") << "the peak repeats the live footprint";
  EXPECT_EQ(cards[2].subtitle, "current self telemetry");
  EXPECT_EQ(cards[3].value, "0");
  EXPECT_EQ(cards[3].subtitle, "capture smaps attribution for grouped self context");
  EXPECT_EQ(selfMemorySwitcherSignal(std::nullopt, m), "210 MB");
  // Once there is a report its resident size replaces the live one in the switcher line, even
  // though the live figure of 210 MB is still at hand.
  EXPECT_EQ(selfMemorySwitcherSignal(svcReport(0), m), "120 MB");
}

TEST(SelfMemorySectionRules, PeakSubtitleSignAndAge) {
  auto r = svcReport(0);
  r.peakAtMillis = kSvcNow - 180'000;
  // Growth gets a plus sign, while a fall shows its size without any sign. The most negative value
  // has no positive counterpart in 64 signed bits, so its magnitude must be taken in an unsigned
  // type; a plain negation would overflow.
  const struct {
    std::int64_t delta;
    std::string text;
  } cases[] = {
      {0, "3m ago \u00B7 delta " + diagnosticsByteText(0)},
      {1'500'000, "3m ago \u00B7 delta +1.5 MB"},
      {-1'500'000, "3m ago \u00B7 delta 1.5 MB"},
      // The most negative delta's magnitude, 2^63 bytes.
      {std::numeric_limits<std::int64_t>::min(), "3m ago \u00B7 delta 9223372036.85 GB"},
  };
  for (const auto& c : cases) {
    r.peakDeltaFromCurrentBytes = c.delta;
    EXPECT_EQ(selfPeakSubtitle(r, kSvcNow), c.text) << c.delta;
  }
  // Without a time for the peak, the age and its separator are both left out and the text starts
  // with the delta.
  r.peakAtMillis.reset();
  r.peakDeltaFromCurrentBytes = 2'000'000;
  EXPECT_EQ(selfPeakSubtitle(r, kSvcNow), "delta +2 MB");
}

TEST(SelfMemorySectionRules, DisplayNameRegionsAndCaveats) {
  auto r = svcReport(10);
  // The value counts the report's two process ids and has nothing to do with its ten regions.
  EXPECT_EQ(selfMemoryCards(r, {}, kSvcNow)[3].value, "2");
  EXPECT_EQ(selfMemoryCards(r, {}, kSvcNow)[3].subtitle, "capture smaps attribution for grouped self context")
      << "an absent name";
  r.selfDisplayName = "";
  // The fallback text is only for a name that is absent. A present but empty one is shown as it
  // is, so the code must test the optional and not the string's length.
  EXPECT_EQ(selfMemoryCards(r, {}, kSvcNow)[3].subtitle, "") << "a present but empty name";
  r.selfDisplayName = "Halvern";
  EXPECT_EQ(selfMemoryCards(r, {}, kSvcNow)[3].subtitle, "Halvern");

  // Ten regions are cut to the first six, region-0 to region-5, in the order of the report.
  // Shorter reports are not padded, as the checks with two regions and none show.
  const auto rows = selfMemoryRegionRows(r);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows.front(), (SelfMemoryRegionRow{"region-0", "1 MB"}));
  EXPECT_EQ(rows.back().regionType, "region-5");
  EXPECT_EQ(selfMemoryRegionRows(svcReport(2)).size(), 2u);
  EXPECT_TRUE(selfMemoryRegionRows(svcReport(0)).empty());

  EXPECT_EQ(selfMemoryCaveatsLine(r), "");
  r.caveats = {"Not attributed to an entity.", "Shared pages counted once."};
  EXPECT_EQ(selfMemoryCaveatsLine(r), "Not attributed to an entity. Shared pages counted once.");
}

TEST(SelfMemorySectionRules, CaptureAreaInPrecedence) {
  const std::optional<std::string> error = "Self memory attribution could not be collected.";
  const auto r = svcReport(1);
  // All three inputs are present here, and the running capture wins. With the error still set on
  // the next line, the failure hides the older report, so old figures are not shown as the result
  // of a capture that failed.
  EXPECT_EQ(selfMemoryCaptureArea(true, error, r), SelfMemoryCaptureArea::capturing);
  EXPECT_EQ(selfMemoryCaptureArea(false, error, r), SelfMemoryCaptureArea::failed);
  EXPECT_EQ(selfMemoryCaptureArea(false, std::nullopt, std::nullopt), SelfMemoryCaptureArea::empty);
  EXPECT_EQ(selfMemoryCaptureArea(false, std::nullopt, r), SelfMemoryCaptureArea::captured);
}

TEST(UiPayloadSectionRules, EmptyRecordsAndOneDecimal) {
  const auto empty = uiPayloadCards(HistoryUiDiagnosticsSummary::empty(), TimelinePayloadDiagnosticsSummary::empty());
  // The rows are matched to the cards by position. Timings keep one decimal even at zero, while
  // the visible count is a whole number.
  const std::pair<const char*, const char*> zero[] = {
      {"0.0 ms", "0 snapshots \u00B7 0 entities"},
      {"0.0 ms", "0 recurring entities \u00B7 0 changes"},
      {"0.0 ms", "0 of 0 events"},
      {"0", "standard visible window"},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(empty[i].value, zero[i].first) << empty[i].title;
    EXPECT_EQ(empty[i].subtitle, zero[i].second) << empty[i].title;
    EXPECT_FALSE(empty[i].valueStatus);
  }
  EXPECT_TRUE(uiPayloadGuidance({}).starts_with("Use operator-safe mode when these timings start climbing;"));
  EXPECT_EQ(uiPayloadSwitcherSignal({}), "0/0 timeline events");
  // The colour depends on safe mode alone: it is a warning while the mode is off, even though
  // there are no events at all.
  EXPECT_EQ(uiPayloadSwitcherStatus({}), Status::warning);

  HistoryUiDiagnosticsSummary history;
  // 12.345 is shown as 12.3 and 7.96 is rounded up to 8.0, with the trailing zero kept, unlike the
  // byte sizes, which drop it.
  history.pageDecodeDurationMillis = 12.345;
  history.derivedSummaryBuildDurationMillis = 7.96;
  history.snapshotCount = 40;
  history.entityCount = 812;
  TimelinePayloadDiagnosticsSummary timeline;
  timeline.totalEventCount = 310;
  timeline.filteredEventCount = 40;
  timeline.visibleEventCount = 40;
  timeline.filterDurationMillis = 0.05;
  const auto off = uiPayloadCards(history, timeline);
  EXPECT_EQ(off[0].value, "12.3 ms");
  EXPECT_EQ(off[1].value, "8.0 ms");
  EXPECT_EQ(off[0].subtitle, "40 snapshots \u00B7 812 entities");
  EXPECT_EQ(off[2].subtitle, "40 of 310 events");
  EXPECT_EQ(uiPayloadSwitcherSignal(timeline), "40/310 timeline events");

  // Safe mode switches the visible card's subtitle and the guidance, nothing else.
  timeline.safeModeEnabled = true;
  const auto on = uiPayloadCards(history, timeline);
  EXPECT_EQ(on[3].subtitle, "operator-safe mode window");
  // Whole cards are compared, titles and colours included, so any other effect of safe mode on the
  // first three would show up here.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(on[i], off[i]);
  EXPECT_EQ(on[3].value, off[3].value);
  EXPECT_TRUE(uiPayloadGuidance(timeline).starts_with("Operator-safe mode is on."));
  EXPECT_EQ(uiPayloadSwitcherStatus(timeline), Status::success);
}

}  // namespace
}  // namespace halvern_ui::diagnostics
