// The tray summary's texts and model: the CPU bands at their edges, the power, thermal
// and GPU tables, the agents row and the top friction block over the fake engine, the
// network rate, an unforced refresh, and the exports (the tier read at each click, the
// current snapshot, the popup closed before the panel opens).
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <fstream>
#include <iterator>

#include "halvern/ui/exportcontroller/testing/scripted_save_panel.h"
#include "halvern/ui/menubarsummary/menu_bar_summary.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/settings/settings_store.h"
#include "test_support.h"

namespace halvern_ui::testing {
namespace {

using halvern_bindings::EntityKind;
using halvern_bindings::ThermalState;

// Member order matters: summary is built from rig's state and defaults, so rig must stand before
// it, and summary is destroyed before both. The constructor body runs once all three exist, so the
// state gets a panel that is already built.
struct SummaryRig {
  SummaryRig() { rig.state->setExportSavePanel(&panel); }
  void show(SystemSnapshot snapshot) { rig.state->setSnapshot(std::move(snapshot)); }
  StateRig<> rig;
  ScriptedSavePanel panel;
  MenuBarSummaryModel summary{*rig.state, rig.defaults.get()};
};

SystemSnapshot summarySnapshot(std::uint64_t sequence = 9) { return snapshotOf(sequence, kNowMillis); }

// The name doubles as the entity's id, so two entities in one snapshot need different names to
// stay distinct.
halvern_bindings::EntitySnapshot summaryEntity(const std::string& name, EntityKind kind,
                                               std::vector<std::string> badges = {},
                                               std::vector<std::string> reasons = {}) {
  halvern_bindings::EntitySnapshot entity;
  entity.entity_id = name;
  entity.display_name = name;
  entity.entity_kind = kind;
  entity.badges = std::move(badges);
  entity.friction.reasons = std::move(reasons);
  return entity;
}

TEST(MenuBarSummaryTexts, CpuBandsPowerThermalAndGpu) {
  // Each band includes its lower edge: exactly 30.0 is already orange and exactly 70.0 already
  // red, while 29.9 and 69.99 keep the band below.
  EXPECT_EQ(menuBarCpuColour(29.9), ColourToken::green);
  EXPECT_EQ(menuBarCpuColour(30.0), ColourToken::orange);
  EXPECT_EQ(menuBarCpuColour(69.99), ColourToken::orange);
  EXPECT_EQ(menuBarCpuColour(70.0), ColourToken::red);

  // The charge is optional and counts only on battery: the case on mains with a charge of 80
  // expects no percentage, and a battery without a reading expects the bare word.
  struct PowerCase {
    bool battery;
    std::optional<std::uint8_t> charge;
    bool lowPower;
    std::string text;
  };
  for (const PowerCase& c : {PowerCase{false, std::nullopt, false, "AC Power"},
                             PowerCase{false, 80, true, "AC Power \u00B7 Low Power"},
                             PowerCase{true, std::nullopt, false, "Battery"},
                             PowerCase{true, std::nullopt, true, "Battery \u00B7 Low Power"},
                             PowerCase{true, 80, false, "Battery 80%"},
                             PowerCase{true, 5, true, "Battery 5% \u00B7 Low Power"}}) {
    halvern_bindings::HostSnapshot host;
    host.on_battery = c.battery;
    host.battery_charge_percent = c.charge;
    host.low_power_mode = c.lowPower;
    EXPECT_EQ(menuBarPowerSummary(host), c.text);
  }

  struct ThermalCase {
    ThermalState state;
    std::string symbol;
    ColourToken colour;
    std::string word;
  };
  for (const ThermalCase& c : {ThermalCase{ThermalState::Nominal, "thermometer.medium", ColourToken::green, "nominal"},
                               ThermalCase{ThermalState::Fair, "thermometer.high", ColourToken::orange, "fair"},
                               ThermalCase{ThermalState::Serious, "thermometer.high", ColourToken::red, "serious"},
                               ThermalCase{ThermalState::Critical, "flame.fill", ColourToken::red, "critical"}}) {
    const auto look = menuBarThermalLook(c.state);
    EXPECT_EQ(look.symbol, c.symbol);
    EXPECT_EQ(look.colour, c.colour);
    EXPECT_EQ(look.word, c.word);
    // A matching name is not enough: the symbol must also resolve to a glyph, or the row would
    // have nothing to draw for it.
    EXPECT_TRUE(symbolGlyph(look.symbol).has_value()) << look.symbol;
  }

  // A host with both GPU figures at zero reads as idle. Either figure alone is enough to show
  // both, so 512 MiB at no load still gives "0.0%", and 12.34 percent with no memory still gives a
  // formatted zero.
  halvern_bindings::HostSnapshot host;
  EXPECT_EQ(menuBarGpuText(host), "idle");
  host.gpu_memory_bytes = 512ull << 20;
  // The expected size comes from the formatter itself, so this checks how the two parts are joined
  // and not the formatter's wording.
  EXPECT_EQ(menuBarGpuText(host), "0.0% \u00B7 " + MonitorByteFormatters::binary().format(host.gpu_memory_bytes));
  host.gpu_memory_bytes = 0;
  host.gpu_percent = 12.34f;
  EXPECT_EQ(menuBarGpuText(host), "12.3% \u00B7 " + MonitorByteFormatters::binary().format(std::uint64_t{0}));
}

TEST(MenuBarSummaryModelRows, FollowTheSnapshot) {
  SummaryRig s;
  QSignalSpy changed(&s.summary, &MenuBarSummaryModel::changed);
  auto snapshot = summarySnapshot();
  // Chosen to sit just under a band edge: one decimal rounds 29.96 to "30.0%", yet the value is
  // below 30 and so must stay green.
  snapshot.host.cpu_percent = 29.96f;
  snapshot.host.thermal_state = ThermalState::Serious;
  snapshot.host.frontmost_app_name = "<i>Editor</i>";
  // The two rates add up to 20,480, which is 20 times 1024, against the "20 KB/s" expected of the
  // network card below.
  snapshot.host.network_receive_bps = 20'000;
  snapshot.host.network_send_bps = 480;
  // A float holds 29.5 exactly, so widening it to double loses nothing and the sample can be
  // compared as a double further down.
  snapshot.host_trend.cpu_percent = {10, 20, 29.5f};
  // The two agents' badges differ only in the case of the first letter, which separates an exact
  // match from a loose one. Builder has two reasons so that the test can tell that the first is
  // the one shown.
  snapshot.entities = {summaryEntity("Builder", EntityKind::App, {}, {"CPU at 98%", "Memory"}),
                       summaryEntity("claude", EntityKind::AiAgent, {"running"}),
                       summaryEntity("codex", EntityKind::AiAgent, {"Running"})};
  s.show(snapshot);
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(s.summary.cpuText(), "30.0%") << "one decimal, C locale";
  EXPECT_EQ(s.summary.cpuColour(), int(ColourToken::green)) << "the band reads the value, not its text";
  EXPECT_EQ(s.summary.frontmostText(), "<i>Editor</i>");
  EXPECT_EQ(s.summary.thermalWord(), "serious");
  EXPECT_EQ(s.summary.thermalColour(), int(ColourToken::red));
  {
    // Nominal with no temperature sensor is a state nothing read; with one it is read.
    SummaryRig unsensed;
    auto quiet = summarySnapshot();
    quiet.host.thermal_state = ThermalState::Nominal;
    // Both kinds of temperature are emptied, so nothing that snapshotOf fills in can count as a
    // reading.
    quiet.host.cpu_temperatures.clear();
    quiet.host.gpu_temperature_celsius.reset();
    unsensed.show(quiet);
    EXPECT_EQ(unsensed.summary.thermalWord(), "not checked");
    EXPECT_EQ(unsensed.summary.thermalColour(), int(ColourToken::secondary));
    // A second rig gets the same snapshot plus one CPU temperature, so that reading alone accounts
    // for the change from "not checked" to "nominal".
    SummaryRig sensed;
    quiet.host.cpu_temperatures.push_back({"Package", 45});
    sensed.show(quiet);
    EXPECT_EQ(sensed.summary.thermalWord(), "nominal");
    EXPECT_EQ(sensed.summary.thermalColour(), int(ColourToken::green));
  }
  ASSERT_TRUE(s.summary.agentsShown());
  EXPECT_EQ(s.summary.agentsText(), "2 (1 active)") << "only the exact badge \"running\" counts";
  ASSERT_TRUE(s.summary.topFrictionShown());
  EXPECT_EQ(s.summary.topFrictionName(), "Builder");
  EXPECT_EQ(s.summary.topFrictionReason(), "CPU at 98%");

  const auto cards = s.summary.cards();
  // Stops the test here on a wrong count, since the lines below index the list up to 2.
  ASSERT_EQ(cards.size(), 3);
  const auto cpu = cards[0].toMap();
  EXPECT_EQ(cpu["title"].toString(), "CPU");
  EXPECT_EQ(cpu["value"].toString(), "30%");
  EXPECT_EQ(cpu["samples"].toList().size(), 3);
  EXPECT_DOUBLE_EQ(cpu["samples"].toList()[2].toDouble(), 29.5);
  EXPECT_EQ(cards[1].toMap()["title"].toString(), "Memory");
  const auto network = cards[2].toMap();
  EXPECT_EQ(network["title"].toString(), "Network");
  EXPECT_EQ(network["value"].toString(), "20 KB/s") << "a rate, not megabytes";

  snapshot.entities = {summaryEntity("Idle", EntityKind::App),
                       summaryEntity("claude", EntityKind::AiAgent, {"Running"}),
                       summaryEntity("codex", EntityKind::AiAgent)};
  snapshot.host.frontmost_app_name.reset();
  // The sequence is still 9, as in the first snapshot shown, so the rows must follow a snapshot's
  // content and not wait for a higher number.
  s.show(snapshot);
  EXPECT_EQ(s.summary.agentsText(), "2 idle");
  EXPECT_EQ(s.summary.topFrictionReason(), "No dominant reason");
  EXPECT_EQ(s.summary.frontmostText(), "n/a");

  snapshot.entities = {summaryEntity("Idle", EntityKind::App)};
  s.show(snapshot);
  EXPECT_FALSE(s.summary.agentsShown()) << "no AI agent: no row";
  snapshot.entities.clear();
  s.show(snapshot);
  EXPECT_FALSE(s.summary.agentsShown());
  EXPECT_FALSE(s.summary.topFrictionShown()) << "no entities: neither block";

  // A newer snapshot with the same figures changes nothing the view reads: no signal.
  changed.clear();
  // Only the sequence moves, so a signal here would mean that the model announces snapshots and
  // not changes in what it shows.
  snapshot.sequence += 1;
  s.show(snapshot);
  EXPECT_EQ(changed.count(), 0);
  snapshot.sequence += 1;
  // The host's own CPU figure stays as it was, so the one signal expected can come only from the
  // longer trend.
  snapshot.host_trend.cpu_percent.push_back(31);
  s.show(snapshot);
  EXPECT_EQ(changed.count(), 1) << "a new sample is a change of the CPU card";
}

TEST(MenuBarSummaryModelActions, RefreshNowDoesNotForce) {
  SummaryRig s;
  // The forced refresh brings in a first snapshot. runDue then runs the work queued on the test's
  // scheduler, so the test needs no real waiting before it notes the sequence.
  s.rig.state->refresh(true);
  s.rig.scheduler.runDue();
  const auto sequence = s.rig.state->snapshot().sequence;
  const QString cpu = s.summary.cpuText();
  s.summary.refreshNow();
  s.rig.scheduler.runDue();
  EXPECT_EQ(s.rig.state->snapshot().sequence, sequence) << "nothing newer: nothing changes";
  EXPECT_EQ(s.summary.cpuText(), cpu);
}

// Reads in binary so that line endings are compared as written. A file that could not be opened
// gives an empty string, so a missing export shows up as a failed comparison.
std::string summaryFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MenuBarSummaryModelActions, ExportsReadTheTierAtEachClickAndCloseThePopupFirst) {
  SummaryRig s;
  constexpr const char* kEngineSnapshot = R"({"host":{"frontmost_window_title":"Payroll"},"sequence":5})";
  s.rig.engine->answers.texts["exportSnapshotJson"] = kEngineSnapshot;
  std::vector<std::string> order;
  QObject::connect(&s.summary, &MenuBarSummaryModel::dismissRequested, [&] { order.push_back("dismiss"); });
  // With deferred set, an export stays pending until answerPending, which lets the test look at
  // the panel's request before any path is returned.
  s.panel.deferred = true;

  // The answers are used up in order, one for each export below: two snapshots, then the CSV.
  s.panel.answers = {s.rig.folder.at("first.json"), s.rig.folder.at("second.json"), s.rig.folder.at("processes.csv")};
  s.summary.exportSnapshot();
  order.push_back(s.panel.requests.size() == 1 ? "panel" : "no panel");
  s.panel.answerPending();
  // Stored after the first export is answered and before the second click. A tier read once, when
  // the model is built, would redact the second file too.
  s.rig.defaults->setString(u"settings.exportPrivacyTier", QStringLiteral("full"));
  s.summary.exportSnapshot();
  s.panel.answerPending();
  // The "panel" entry is pushed by the test after the first click only, so the second click adds
  // just its dismissal.
  EXPECT_EQ(order, (std::vector<std::string>{"dismiss", "panel", "dismiss"}));
  // The expectation comes from exportControlledJson, so this ties the file to that function and
  // tier and does not spell out what redaction removes.
  EXPECT_EQ(summaryFileText(s.rig.folder.at("first.json")),
            ExportController::exportControlledJson(kEngineSnapshot, ExportPrivacyTier::redacted));
  EXPECT_EQ(summaryFileText(s.rig.folder.at("second.json")), kEngineSnapshot) << "the tier stored between the clicks";

  // The CSV comes from the snapshot now in the state, not from the engine's JSON, so a new one is
  // shown before the click.
  auto snapshot = summarySnapshot(11);
  snapshot.entities = {summaryEntity("Builder", EntityKind::App)};
  s.show(snapshot);
  s.summary.exportProcessesCsv();
  s.panel.answerPending();
  EXPECT_EQ(summaryFileText(s.rig.folder.at("processes.csv")), ExportController::snapshotCSV(snapshot));
  // Three dismissals, one for each export, and the single "panel" entry.
  EXPECT_EQ(order.size(), 4u);
  QSignalSpy settings(&s.summary, &MenuBarSummaryModel::openSettingsRequested);
  s.summary.openSettings();
  EXPECT_EQ(settings.count(), 1);
  EXPECT_EQ(order.back(), "dismiss");
}

}  // namespace
}  // namespace halvern_ui::testing
