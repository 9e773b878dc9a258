// The three service sections' rows over the application state and the fake engine: the
// capture button's one forced request, disabled while it runs; an engine error and an
// undecodable document; the payload records returned to zero by a successful history
// clear and kept by a failed one; and the three switcher lines.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "halvern/ui/diagnostics/diagnostics_service_model.h"
#include "halvern/ui/diagnostics/diagnostics_view_model.h"
#include "halvern/ui/reports/self_memory_attribution_report.h"
#include "request_test_support.h"

namespace halvern_ui::testing {
namespace {

using namespace std::chrono_literals;
using diagnostics::DiagnosticsServiceModel;
using diagnostics::DiagnosticsViewModel;

// Finds the first card with this title. A missing card records a failure of its own, so the log
// names the card and does not just show an empty value; a missing field simply gives an empty
// string.
QString svcCardField(const QVariantList& cards, const char* title, const char* field) {
  for (const auto& card : cards) {
    const auto map = card.toMap();
    if (map.value("title").toString() == QLatin1String(title)) return map.value(field).toString();
  }
  ADD_FAILURE() << "no card " << title;
  return {};
}

// A capture whose figures differ from the live metrics used below, so a card shows which source it
// reads: 120 MB resident here against 210 MB live. The peak delta agrees with the two footprints,
// 95 - 90 = 5 MB.
SelfRuntimeMemoryAttributionReportModel svcCapturedReport() {
  SelfRuntimeMemoryAttributionReportModel r;
  r.currentResidentBytes = 120'000'000;
  r.currentPhysicalFootprintBytes = 90'000'000;
  r.peakPhysicalFootprintBytes = 95'000'000;
  r.peakDeltaFromCurrentBytes = 5'000'000;
  r.selfProcessId = 4242;
  r.processIds = {4242};
  r.note = "Read from /proc/4242/smaps.";
  r.caveats = {"One.", "Two."};
  // Ten regions are more than the 8 a capture asks for and the 6 the model lists, so the model's
  // own limit is visible in the test.
  for (int i = 0; i < 10; ++i) r.regions.push_back({"r" + std::to_string(i), 0, 1'000'000, 0, 0});
  return r;
}

// An unknown key gives an empty map and no failure of its own; the caller's comparison with the
// expected text then fails.
QVariantMap svcSectionLine(const DiagnosticsViewModel& model, const char* key) {
  for (const auto& section : model.sections()) {
    if (section.toMap().value("key").toString() == QLatin1String(key)) return section.toMap();
  }
  return {};
}

TEST(DiagnosticsServiceModel, CaptureButtonForcesOneRequestAndWaitsForIt) {
  HeldStateRig rig;
  // Counted before the model exists, so work that the state queued for itself is not blamed on the
  // section.
  const std::size_t before = rig.held.pending();
  DiagnosticsServiceModel model;
  model.setAppStateObject(&rig.state());
  RuntimeLagMetrics live;
  live.self_memory_bytes = 210'000'000;
  live.self_memory_physical_footprint_bytes = 150'000'000;
  rig.state().setRuntimeLagMetrics(live);
  EXPECT_EQ(model.captureArea(), "empty");
  // With no report yet the cards fall back to the live metrics: 210,000,000 bytes read "210 MB".
  EXPECT_EQ(svcCardField(model.selfMemoryCards(), "Resident", "value"), "210 MB");
  EXPECT_TRUE(model.captureEnabled());
  EXPECT_EQ(rig.held.pending(), before) << "the section starts nothing by itself";
  // Empties the queue, so that the single pending entry counted below can only be the capture.
  rig.held.runAll();

  // One answer for each of the two captures this test lets through: the first press, and the press
  // after the clock has moved.
  rig.engine().queue("selfMemoryAttributionJson", answerOf(svcCapturedReport()));
  rig.engine().queue("selfMemoryAttributionJson", answerOf(svcCapturedReport()));
  model.captureSelfMemory();
  EXPECT_EQ(model.captureArea(), "capturing");
  EXPECT_FALSE(model.captureEnabled());
  // The method is called although captureEnabled is already false: the guard has to hold in the
  // model too, not just in the button.
  model.captureSelfMemory();
  EXPECT_EQ(rig.held.pending(), 1u) << "a second press while it runs does nothing";
  rig.held.runAll();
  EXPECT_EQ(model.captureArea(), "captured");
  EXPECT_TRUE(model.captureEnabled());
  EXPECT_EQ(model.selfMemoryNote(), "Read from /proc/4242/smaps.");
  // The report brings ten regions and the model lists six of them.
  EXPECT_EQ(model.selfMemoryRegions().size(), 6);
  EXPECT_EQ(model.selfMemoryCaveats(), "One. Two.");
  // Once a report is there it takes the place of the live figure, so the card goes from 210 MB to
  // 120 MB.
  EXPECT_EQ(svcCardField(model.selfMemoryCards(), "Resident", "value"), "120 MB");
  const auto calls = rig.engine().callsOf("selfMemoryAttributionJson");
  ASSERT_EQ(calls.size(), 1u);
  // The first argument is the number of regions asked for, the same 8 that the unforced call below
  // passes.
  EXPECT_EQ(std::get<std::uint32_t>(calls[0].arguments.at(0)), 8u);

  // Within the minute an unforced request holds off; the button still captures.
  rig.rig.clock.advance(10s);
  // False means unforced. Only 10 s have passed since the capture, so nothing is queued, and the
  // press that follows is shown to pass the same limit.
  rig.state().loadSelfMemoryAttribution(false, 8);
  EXPECT_EQ(rig.held.pending(), 0u);
  model.captureSelfMemory();
  rig.held.runAll();
  EXPECT_EQ(rig.engine().callsOf("selfMemoryAttributionJson").size(), 2u);
}

TEST(DiagnosticsServiceModel, AnErrorAndAnUndecodableDocument) {
  HeldStateRig rig;
  DiagnosticsServiceModel model;
  model.setAppStateObject(&rig.state());
  // The answers are used in this order. The good report comes first so that the error has
  // something to replace: the cards must go back to the live figures and not keep the old capture.
  rig.engine().queue("selfMemoryAttributionJson", answerOf(svcCapturedReport()));
  rig.engine().queue("selfMemoryAttributionJson", errorAnswer("smaps <b>unreadable</b>"));
  rig.engine().queue("selfMemoryAttributionJson", {kUndecodableDocument, std::nullopt});
  model.captureSelfMemory();
  rig.held.runAll();
  model.captureSelfMemory();
  rig.held.runAll();
  EXPECT_EQ(model.captureArea(), "failed");
  // The engine's text is handed on as it came, angle brackets included; the model neither strips
  // nor escapes it.
  EXPECT_EQ(model.selfMemoryError(), "smaps <b>unreadable</b>");
  EXPECT_EQ(svcCardField(model.selfMemoryCards(), "Peak footprint", "subtitle"), "current self telemetry")
      << "the live figures again";
  model.captureSelfMemory();
  rig.held.runAll();
  EXPECT_EQ(model.captureArea(), "failed") << "an undecodable document is a failure, not an empty capture";
  // Only the start is compared, because the rest of the text describes the decoding failure.
  EXPECT_TRUE(model.selfMemoryError().contains("Halvern could not read the engine's report: "))
      << model.selfMemoryError().toStdString();
}

TEST(DiagnosticsServiceModel, HistoryClearReturnsThePayloadsToZeroOnlyOnSuccess) {
  StateRig<> rig;
  DiagnosticsServiceModel model;
  model.setAppStateObject(rig.state.get());
  HistoryUiDiagnosticsSummary history;
  // Durations are rounded to one decimal, and a trailing zero is kept: 12.345 reads "12.3 ms" and
  // 7.96 reads "8.0 ms".
  history.pageDecodeDurationMillis = 12.345;
  history.snapshotCount = 3;
  TimelinePayloadDiagnosticsSummary timeline;
  timeline.filterDurationMillis = 7.96;
  timeline.totalEventCount = 310;
  timeline.filteredEventCount = 40;
  timeline.safeModeEnabled = true;
  rig.state->setHistoryUiDiagnostics(history);
  rig.state->setTimelinePayloadDiagnostics(timeline);
  EXPECT_EQ(svcCardField(model.uiPayloadCards(), "History decode", "value"), "12.3 ms");
  EXPECT_EQ(svcCardField(model.uiPayloadCards(), "Timeline filter", "value"), "8.0 ms");
  EXPECT_TRUE(model.uiPayloadGuidance().startsWith("Operator-safe mode is on."));

  rig.engine->answers.texts["clearHistory"] = "disk is read-only";
  // A true result stands for failure here: it goes with the refused clear, and the false one below
  // goes with the clear that worked.
  EXPECT_TRUE(rig.state->clearHistory());
  EXPECT_EQ(svcCardField(model.uiPayloadCards(), "History decode", "value"), "12.3 ms") << "a failure changes nothing";

  rig.engine->answers.texts["clearHistory"] = "";
  EXPECT_FALSE(rig.state->clearHistory());
  EXPECT_EQ(svcCardField(model.uiPayloadCards(), "History decode", "value"), "0.0 ms");
  // Both records go back to their defaults, not just the history one: the 40 of 310 events become
  // 0 of 0, and the safe-mode flag falls too, which changes the guidance on the next line.
  EXPECT_EQ(svcCardField(model.uiPayloadCards(), "Timeline filter", "subtitle"), "0 of 0 events");
  EXPECT_TRUE(model.uiPayloadGuidance().startsWith("Use operator-safe mode"));
}

TEST(DiagnosticsServiceModel, ASectionsInstanceBuildsAndFollowsOnlyItsSection) {
  StateRig<> rig;
  // The three flags say which change signals an instance with this key is expected to send.
  struct Instance {
    const char* key;
    bool mcp;
    bool memory;
    bool payloads;
  };
  const Instance instances[] = {
      {"mcp", true, false, false}, {"memory", false, true, false}, {"payloads", false, false, true}, {"", true, true, true}};
  RuntimeLagMetrics live;
  live.self_memory_bytes = 210'000'000;
  live.mcp_active_client_count = 2;
  HistoryUiDiagnosticsSummary history;
  history.pageDecodeDurationMillis = 12.345;
  for (const auto& instance : instances) {
    // Each pass starts from default values, so the figures set by the pass before are not already
    // in the state when the spies begin to watch.
    rig.state->setRuntimeLagMetrics({});
    rig.state->setHistoryUiDiagnostics({});
    DiagnosticsServiceModel model;
    // The key is set before the state is attached, and the spies are made after both, so signals
    // sent during set-up are not counted.
    model.setSectionKey(QString::fromLatin1(instance.key));
    model.setAppStateObject(rig.state.get());
    QSignalSpy mcp(&model, &DiagnosticsServiceModel::mcpChanged);
    QSignalSpy memory(&model, &DiagnosticsServiceModel::memoryChanged);
    QSignalSpy payloads(&model, &DiagnosticsServiceModel::payloadsChanged);
    rig.state->setRuntimeLagMetrics(live);
    rig.state->setHistoryUiDiagnostics(history);
    // An explicit refresh is bound by the section as well: it must not make an instance signal for
    // the others.
    model.refresh();
    // Only whether a signal came is compared, since one change may well send several.
    EXPECT_EQ(mcp.count() > 0, instance.mcp) << instance.key;
    EXPECT_EQ(memory.count() > 0, instance.memory) << instance.key;
    EXPECT_EQ(payloads.count() > 0, instance.payloads) << instance.key;
    if (instance.memory) {
      EXPECT_EQ(svcCardField(model.selfMemoryCards(), "Resident", "value"), "210 MB");
    }
  }
}

TEST(DiagnosticsServiceModel, SwitcherLinesFollowTheState) {
  StateRig<> rig;
  DiagnosticsViewModel window;
  // The window is never shown in this test: the switcher lines follow the state as soon as it is
  // attached.
  window.setAppStateObject(rig.state.get());
  RuntimeLagMetrics m;
  m.mcp_active_client_count = 2;
  m.mcp_helper_count = 4;
  m.self_memory_bytes = 1'500'000;
  rig.state->setRuntimeLagMetrics(m);
  EXPECT_EQ(svcSectionLine(window, "mcp").value("signal"), "2 clients \u00B7 4 helpers");
  EXPECT_EQ(svcSectionLine(window, "mcp").value("signalColour").toInt(), static_cast<int>(statusColour(Status::warning)));
  EXPECT_EQ(svcSectionLine(window, "memory").value("signal"), "1.5 MB");
  EXPECT_EQ(svcSectionLine(window, "memory").value("signalColour").toInt(), static_cast<int>(toneColour(Tone::memory)));
  // No timeline summary has been set yet, so both counts are zero, and the line still has a text.
  EXPECT_EQ(svcSectionLine(window, "uiPayloads").value("signal"), "0/0 timeline events");
  TimelinePayloadDiagnosticsSummary timeline;
  timeline.totalEventCount = 310;
  timeline.filteredEventCount = 40;
  timeline.safeModeEnabled = true;
  rig.state->setTimelinePayloadDiagnostics(timeline);
  // The filtered count stands before the total.
  EXPECT_EQ(svcSectionLine(window, "uiPayloads").value("signal"), "40/310 timeline events");
  EXPECT_EQ(svcSectionLine(window, "uiPayloads").value("signalColour").toInt(),
            static_cast<int>(statusColour(Status::success)));
  SelfRuntimeMemoryAttributionReportModel report;
  report.currentResidentBytes = 2'000'000;
  rig.state->setSelfMemoryAttribution(report);
  // The report's 2 MB replaces the live 1.5 MB, the same preference that the memory cards follow.
  EXPECT_EQ(svcSectionLine(window, "memory").value("signal"), "2 MB");
}

}  // namespace
}  // namespace halvern_ui::testing
