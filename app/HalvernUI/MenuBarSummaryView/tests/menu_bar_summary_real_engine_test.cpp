// The tray summary over libhalvern_ffi.so in a home of its own: this machine's CPU and
// thermal state as the engine reads them, not checked where nothing could read it.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "halvern/bindings/host_readings.h"
#include "halvern/ui/menubarsummary/menu_bar_summary.h"
#include "real_engine_rig.h"

namespace halvern_ui::testing {
namespace {

TEST(MenuBarSummaryRealEngine, ShowsThisMachinesCpuAndThermalState) {
  RealEngineStateRig rig;
  ASSERT_TRUE(waitFor([&] {
    const auto snapshot = rig.bridge.latestSnapshot();
    return snapshot && snapshot->sequence > 0;
  })) << "no snapshot from the engine";
  MenuBarSummaryModel summary(*rig.state, &rig.defaults);
  rig.state->refresh(true);
  ASSERT_TRUE(waitFor([&] { return rig.state->snapshot().sequence > 0; }));

  const auto& host = rig.state->snapshot().host;
  static const QRegularExpression percent(QStringLiteral("^\\d+\\.\\d%$"));
  EXPECT_TRUE(percent.match(summary.cpuText()).hasMatch()) << summary.cpuText().toStdString();
  EXPECT_NEAR(summary.cpuText().chopped(1).toDouble(), host.cpu_percent, 0.051);
  // A machine with no thermal zone, hwmon sensor or throttle counter: nothing read a state.
  if (!halvern_bindings::thermalStateRead(host)) {
    EXPECT_EQ(summary.thermalWord().toStdString(), "not checked");
    EXPECT_EQ(summary.thermalColour(), int(ColourToken::secondary));
  } else {
    const auto look = menuBarThermalLook(host.thermal_state);
    EXPECT_EQ(summary.thermalWord().toStdString(), look.word);
    EXPECT_TRUE(QStringList({"nominal", "fair", "serious", "critical"}).contains(summary.thermalWord()));
  }
  EXPECT_EQ(summary.cards().size(), 3);
}

}  // namespace
}  // namespace halvern_ui::testing
