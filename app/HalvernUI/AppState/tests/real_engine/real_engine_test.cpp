// The state over libhalvern_ffi.so in a home of its own: start, snapshots with rising
// sequences through the real loop, stop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <optional>
#include <string>

#include "../test_support.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui::testing {
namespace {

// Passes when three distinct sequences are seen within 20 seconds, each above the one before, and
// none is observed in the 2.5 seconds after stop().
TEST(AppStateRealEngine, StartFollowsRisingSequencesAndStopEndsTheLoop) {
  halvern_platform::testing::TemporaryHome temporaryHome;
  const halvern_platform::testing::TempTree& home = temporaryHome.tree;
  halvern_platform::testing::ScopedVariable socketVariable("HALVERN_MCP_SOCKET_PATH",
                                                           home.at("mcp.sock"));
  halvern_bridge::EngineBridge bridge;
  UserDefaults defaults(home.at("defaults"), [](const std::string&) {});
  FakePermissions permissions;
  AppStateEnvironment environment = realEngineEnvironment(defaults);
  AppState state(bridge, permissions, std::move(environment));

  state.start(1);
  // Seeded with the sequence already held, so back() is valid in the first signal and two further
  // changes complete the three.
  std::vector<std::uint64_t> sequences{state.snapshot().sequence};
  QObject::connect(&state, &AppState::snapshotChanged, [&] {
    // A repeated sequence is dropped but a lower one is kept, so the check below can fail: 4, 4,
    // 5, 3 is stored as 4, 5, 3, and 3 is not above 5.
    if (state.snapshot().sequence != sequences.back()) sequences.push_back(state.snapshot().sequence);
  });
  QElapsedTimer timer;
  timer.start();
  while (sequences.size() < 3 && timer.elapsed() < 20'000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  ASSERT_GE(sequences.size(), 3u) << "the engine published too few snapshots";
  for (std::size_t i = 1; i < sequences.size(); ++i) EXPECT_GT(sequences[i], sequences[i - 1]);
  EXPECT_EQ(state.plainFields().lastObservedSequence, state.snapshot().sequence);
  EXPECT_FALSE(state.lastError());

  state.stop();
  // Read after stop(), so a snapshot that got in before it is not held against it; events still
  // run below, so a late one would show.
  const std::uint64_t stoppedAt = state.plainFields().lastObservedSequence;
  timer.restart();
  while (timer.elapsed() < 2500) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  EXPECT_EQ(state.plainFields().lastObservedSequence, stoppedAt);
}

}  // namespace
}  // namespace halvern_ui::testing
