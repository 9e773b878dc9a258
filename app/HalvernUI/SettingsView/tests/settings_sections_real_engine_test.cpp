// The advanced and automation sections over libhalvern_ffi.so in a home of its own,
// ticking every 500 ms: the Docker row as the engine reports a missing socket, and a
// rule saved in the editor that runs its shell command when three `sleep` children
// appear in one tick.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>



#include <algorithm>
#include <deque>
#include <filesystem>
#include <vector>

#include "halvern/platform/testing/child_group.h"
#include "halvern/ui/settingsview/automation_editor_model.h"
#include "halvern/ui/settingsview/settings_capabilities.h"
#include "halvern/ui/settingsview/settings_view_model.h"
#include "real_engine_rig.h"
#include "settings_view_test_support.h"

namespace halvern_ui::settingsview {
namespace {

using halvern_model::CapabilityKind;

struct SectionsEngineRig {
  SectionsEngineRig() {
    rig.bridge.configureRuntimeCollection(false, false, 500, 500, 500, 5000, 5000);
    model.setReputationKeyCheck([] { return false; });
    model.setAppStateObject(rig.state.get());
    model.setSettingsObject(settings.get());
  }
  halvern_ui::testing::RealEngineStateRig rig;
  std::unique_ptr<SettingsStore> settings = testing::memoryStore(rig.defaults, rig.home.tree.at("app/bin"));
  SettingsViewModel model;
};

TEST(SettingsSectionsRealEngine, TheDockerRowReadsMissing) {
  if (std::filesystem::exists("/var/run/docker.sock")) GTEST_SKIP() << "a Docker socket exists here";
  SectionsEngineRig m;
  m.rig.state->refresh(true);
  m.model.performCapabilityRowAction(static_cast<int>(CapabilityKind::DockerSocket));
  const auto& capabilities = m.rig.state->snapshot().capabilities;
  const auto docker = std::find_if(capabilities.begin(), capabilities.end(),
                                   [](const auto& c) { return c.kind == CapabilityKind::DockerSocket; });
  ASSERT_NE(docker, capabilities.end());
  EXPECT_NE(docker->detail.find("not detected"), std::string::npos) << docker->detail;
  EXPECT_EQ(capabilityStateLabel(*docker), QStringLiteral("Missing"));
  bool shown = false;
  for (const QVariant& row : m.model.capabilityRows()) {
    const QVariantMap map = row.toMap();
    if (map["kind"].toInt() == static_cast<int>(CapabilityKind::DockerSocket)) {
      shown = map["stateLabel"] == QStringLiteral("Missing");
    }
  }
  EXPECT_TRUE(shown);
}

TEST(SettingsSectionsRealEngine, ASavedRuleRunsOnABurstOfChildren) {
  SectionsEngineRig m;
  const std::string marker = m.rig.home.tree.at("rule-fired");
  AutomationEditorModel& editor = m.model.automationEditor();
  editor.addRule();
  const QModelIndex row = editor.index(0);
  editor.setData(row, QStringLiteral("sleep burst"), AutomationEditorModel::NameRole);
  editor.setData(row, QStringLiteral("sleep"), AutomationEditorModel::TitleContainsRole);
  editor.setData(row, QStringLiteral("shell"), AutomationEditorModel::ActionKindRole);
  editor.setData(row, QStringLiteral("touch '%1'").arg(QString::fromStdString(marker)),
                 AutomationEditorModel::ActionValueRole);
  editor.save();
  ASSERT_EQ(m.rig.state->automationRules().size(), 1u);

  // A few ticks first, so the children are new to the engine; the first refresh only
  // marks the events already there as seen.
  ASSERT_TRUE(halvern_ui::testing::waitFor(
      [&] {
        m.rig.state->refresh(true);
        return m.rig.state->snapshot().sequence >= 3;
      },
      30'000));

  std::deque<halvern_platform::testing::ChildGroup> children;
  for (int i = 0; i < 3; ++i) children.emplace_back(halvern_platform::testing::ChildSpawn{.argv = {"/bin/sleep", "30"}});
  // New processes are found by the engine's discovery scan, every thirtieth tick, and a
  // loaded machine stretches the ticks.
  const bool fired = halvern_ui::testing::waitFor(
      [&] {
        m.rig.state->refresh(false);
        return std::filesystem::exists(marker);
      },
      120'000);
  children.clear();
  EXPECT_TRUE(fired) << "no lifecycle event ran the rule";
}

}  // namespace
}  // namespace halvern_ui::settingsview
