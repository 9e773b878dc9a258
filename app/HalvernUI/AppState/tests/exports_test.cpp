// The state's export entry points: the persisted tier, the snapshot on screen, and the
// support bundle's values and outcome events.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "halvern/ui/exportcontroller/testing/scripted_save_panel.h"
#include "halvern/ui/settings/settings_store.h"
#include "test_support.h"

namespace halvern_ui::testing {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode, so comparisons are byte for byte. A file that can't be opened gives an
// empty string.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists the suggested file names in the order the panel was asked, which shows both how many
// requests were made and for what.
std::vector<std::string> panelNames(const ScriptedSavePanel& panel) {
  std::vector<std::string> out;
  for (const auto& request : panel.requests) out.push_back(request.defaultName);
  return out;
}

constexpr const char* kEngineSnapshot = R"({"host":{"frontmost_window_title":"Payroll"},"sequence":5})";

struct ExportStateRig {
  // Scripts the engine's two JSON exports and puts the scripted panel in place of a real dialog,
  // so each export writes to a path the test chose.
  ExportStateRig() {
    rig.engine->answers.texts["exportSnapshotJson"] = kEngineSnapshot;
    rig.engine->answers.texts["exportDiagnosticsQueryJson"] = "[]";
    rig.state->setExportSavePanel(&panel);
  }
  [[nodiscard]] fs::path at(std::string_view name) const { return rig.folder.at(name); }
  StateRig<> rig;
  ScriptedSavePanel panel;
};

// The tier is looked up at each export: the same state first writes a redacted file and then, once
// the stored setting changes, a full one.
TEST(AppStateExports, EntryPointsUseThePersistedTierAndTheSnapshotOnScreen) {
  ExportStateRig exports;
  auto& state = *exports.rig.state;
  EXPECT_EQ(state.exportSnapshotJSON(), kEngineSnapshot);
  // Nothing persisted: redacted.
  exports.panel.answers = {exports.at("redacted.json")};
  state.exportSnapshot();
  EXPECT_EQ(readText(exports.at("redacted.json")),
            ExportController::exportControlledJson(kEngineSnapshot, ExportPrivacyTier::redacted));
  exports.rig.defaults->setString(u"settings.exportPrivacyTier", QStringLiteral("full"));
  // One answer for each of the three exports below, in the order they are called.
  exports.panel.answers = {exports.at("full.json"), exports.at("diagnostics.json"), exports.at("processes.csv")};
  state.exportSnapshot();
  state.exportDiagnostics(1000);
  state.exportSnapshotCSV();
  // The full tier passes the engine's text through unchanged.
  EXPECT_EQ(readText(exports.at("full.json")), kEngineSnapshot);
  EXPECT_EQ(readText(exports.at("diagnostics.json")), "[]");
  const auto query = std::get<halvern_bindings::DiagnosticsQuery>(
      exports.rig.engine->callsOf("exportDiagnosticsQueryJson").at(0).arguments.at(0));
  EXPECT_EQ(query.limit, 1000u);
  // A diagnostics export includes persisted events, and the caller's limit reaches the engine as
  // given.
  EXPECT_TRUE(query.include_persisted);
  EXPECT_EQ(readText(exports.at("processes.csv")), ExportController::snapshotCSV(state.snapshot()));
  // Four requests in all, counting the redacted one; the suggested name doesn't depend on the
  // tier.
  EXPECT_EQ(panelNames(exports.panel), (std::vector<std::string>{"halvern-snapshot.json", "halvern-snapshot.json",
                                                           "halvern-diagnostics.json", "halvern-processes.csv"}));
}

TEST(AppStateExports, BundleOutcomesBecomeEvents) {
  ExportStateRig exports;
  auto& state = *exports.rig.state;
  SettingsStore settings(*exports.rig.defaults);
  // Two snapshots and one event, which return as the counts "2" and "1" in the outcome event's
  // fields.
  state.setHistorySnapshots({snapshotOf(1, kNowMillis - 5000), snapshotOf(2, kNowMillis - 1000)});
  state.setDiagnosticsEvents({DiagnosticsEvent{}});
  state.setTelemetryVerificationStatus(std::string("verified"));
  const ExportSupportBundleContext context = state.supportBundleContext();
  EXPECT_EQ(context.historySnapshots.size(), 2u);
  // The window isn't measured from the snapshots, which lie only 4 s apart.
  EXPECT_EQ(context.historyWindowSeconds, 3600);
  EXPECT_EQ(context.telemetryVerificationStatus, "verified");
  EXPECT_EQ(context.notificationAuthorizationStatus, state.notificationAuthorizationStatus());

  // The second answer is a cancelled panel, used by the second export below.
  exports.panel.answers = {exports.at("case"), std::nullopt};
  state.exportSupportBundle(settings, 1500);
  auto events = recordedEvents(*exports.rig.engine);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, "support-bundle-exported");
  EXPECT_EQ(events[0].message, "Exported a support bundle.");
  EXPECT_EQ(events[0].level, DiagnosticsLevel::Info);
  EXPECT_EQ(events[0].subsystem, DiagnosticsSubsystem::Ui);
  EXPECT_TRUE(events[0].sensitive);
  // The panel answered "case"; the bundle's extension is added to it, and the event names the
  // final path.
  EXPECT_EQ(events[0].fields, (std::vector<DiagnosticsField>{{"path", exports.at("case.halvern-supportbundle")},
                                                              {"history_snapshot_count", "2"},
                                                              {"diagnostics_event_count", "1"}}));
  EXPECT_TRUE(fs::is_directory(exports.at("case.halvern-supportbundle")));

  state.exportSupportBundle(settings, 1500);  // cancelled
  // Cancelling is neither a success nor a failure: no event is added and no error is set.
  EXPECT_EQ(recordedEvents(*exports.rig.engine).size(), 1u);
  EXPECT_EQ(state.lastError(), std::nullopt);

  // Valid JSON, but an array where the bundle needs an object, so the export fails after a path
  // was chosen.
  exports.rig.engine->answers.texts["exportSnapshotJson"] = "[]";
  exports.panel.answers = {exports.at("broken")};
  state.exportSupportBundle(settings, 1500);
  events = recordedEvents(*exports.rig.engine);
  // The list still holds the first success, so the failure is at index 1.
  ASSERT_EQ(events.size(), 2u);
  const std::string message =
      "Support bundle export failed: Expected JSON object while building support bundle.";
  EXPECT_EQ(state.lastError(), message);
  EXPECT_EQ(events[1].event_type, "support-bundle-export-failed");
  EXPECT_EQ(events[1].message, "Failed to export a support bundle.");
  EXPECT_EQ(events[1].level, DiagnosticsLevel::Error);
  // Unlike the success event, which carries a path and is marked sensitive, the failure event is
  // not.
  EXPECT_FALSE(events[1].sensitive);
  // The event's field and lastError carry the same full text, while the event's own message stays
  // general.
  EXPECT_EQ(events[1].fields, (std::vector<DiagnosticsField>{{"error", message}}));
}

}  // namespace
}  // namespace halvern_ui::testing
