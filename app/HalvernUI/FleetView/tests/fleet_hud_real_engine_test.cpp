// The compact HUD and the Fleet screen's own row over the real engine in a home of its
// own: the HUD names the first entity of a real snapshot and reads its CPU load, and with
// Fleet on (over an in-process DNS-SD registry) this machine's row counts the real
// snapshot's entities.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "halvern/ui/compacthud/compact_hud_panel.h"
#include "halvern/ui/fleet/testing/fake_dns_sd.h"
#include "halvern/ui/fleetview/fleet_view_model.h"
#include "real_engine_rig.h"

namespace halvern_ui::testing {
namespace {

TEST(FleetHudRealEngine, HudNamesTheTopEntityAndFleetCountsTheEntities) {
  RealEngineStateRig rig;
  ASSERT_TRUE(waitFor([&] {
    rig.state->refresh(true);
    return !rig.state->snapshot().entities.empty();
  }, 60'000)) << "no entity in the engine's snapshot";

  CompactHudModel hud;
  hud.setStateObject(rig.state.get());
  const auto& snapshot = rig.state->snapshot();
  ASSERT_FALSE(hud.rows().isEmpty());
  EXPECT_EQ(hud.rows().front().toMap().value("name").toString().toStdString(), snapshot.entities.front().display_name);
  EXPECT_TRUE(QRegularExpression("^CPU [0-9]+%$").match(hud.cpuText()).hasMatch()) << hud.cpuText().toStdString();

  FakeDnsSdRegistry registry;
  FleetViewModel::setEnvironment(
      {.backend = [&] { return std::make_unique<FakeDnsSd>(registry, QStringLiteral("This Workstation")); }});
  FleetViewModel fleet;
  FleetViewModel::setEnvironment({});
  fleet.setAppStateObject(rig.state.get());
  fleet.enableClicked();
  ASSERT_TRUE(waitFor([&] { return fleet.peerCount() == 1; }, 10'000));
  const QModelIndex local = fleet.peerList().index(0);
  EXPECT_TRUE(local.data(PeerListModel::IsLocalRole).toBool());
  EXPECT_EQ(local.data(PeerListModel::EntitiesTextRole).toString(),
            QString::number(rig.state->snapshot().entities.size()));
}

}  // namespace
}  // namespace halvern_ui::testing
