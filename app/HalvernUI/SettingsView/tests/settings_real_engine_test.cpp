// The reset of local data over libhalvern_ffi.so in a home of its own, ticking every
// 500 ms: after persisted ticks and a recorded event, no snapshot and no older event is
// left, and the confirmation says so.
#include <gtest/gtest.h>

#include "halvern/ui/settingsview/settings_view_model.h"
#include "real_engine_rig.h"
#include "settings_view_test_support.h"

namespace halvern_ui::settingsview {
namespace {

bool hasEventOfType(halvern_bridge::EngineBridge& bridge, const std::string& type) {
  halvern_bindings::DiagnosticsQuery query;
  query.limit = 1000;
  query.include_persisted = true;
  for (const auto& event : bridge.queryDiagnostics(query)) {
    if (event.event_type == type) return true;
  }
  return false;
}

TEST(SettingsLocalDataResetRealEngine, ClearsPersistedHistoryAndDiagnostics) {
  halvern_ui::testing::RealEngineStateRig rig;
  rig.bridge.configureRuntimeCollection(false, false, 500, 500, 500, 5000, 5000);
  auto settings = testing::memoryStore(rig.defaults, rig.home.tree.at("app/bin"));
  ASSERT_TRUE(halvern_ui::testing::waitFor(
      [&] {
        const auto summary = rig.bridge.historyRangeSummary(0, UINT64_MAX / 2);
        return summary && summary->snapshot_count >= 1;
      },
      30'000))
      << "the engine persisted no sample";
  rig.state->recordAppDiagnosticsEvent(halvern_bindings::DiagnosticsLevel::Info, "settings-reset-probe",
                                       "Recorded before the reset.");
  ASSERT_TRUE(hasEventOfType(rig.bridge, "settings-reset-probe"));

  SettingsViewModel model;
  model.setReputationKeyCheck([] { return false; });
  model.setAppStateObject(rig.state.get());
  model.setSettingsObject(settings.get());
  model.resetLocalHalvernData();

  const auto summary = rig.bridge.historyRangeSummary(0, UINT64_MAX / 2);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->snapshot_count, 0u);
  EXPECT_FALSE(hasEventOfType(rig.bridge, "settings-reset-probe"));
  EXPECT_EQ(model.applyConfirmation(), QStringLiteral("Local Halvern data cleared and defaults restored."));
  EXPECT_FALSE(rig.state->lastError().has_value()) << rig.state->lastError().value_or("");
}

}  // namespace
}  // namespace halvern_ui::settingsview
