// The side panel's quick stop and the advanced filter over libhalvern_ffi.so in a home of
// its own: a terminate of a `sleep 1000` this test starts is verified as exited, and
// "cpu >= 0" matches every entity it evaluates.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <csignal>
#include <filesystem>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include "entity_fixtures.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/ui/mainlistview/advanced_filter_model.h"
#include "halvern/ui/mainlistview/monitor_side_panel_model.h"
#include "real_engine_rig.h"

namespace halvern_ui::testing {
namespace {

// `sleep 1000`, reaped by a thread of its own the moment it ends, so that the engine's
// follow-up checks see it gone rather than a zombie; killed at the end if still there.
class ReapedSleep {
 public:
  // In a group of its own, started once it has executed sleep (before, it would run this
  // test's executable, an identity that changes).
  ReapedSleep() : group_({.argv = {"/bin/sleep", "1000"}}), pid_(group_.pid()) {
    reaper_ = std::thread([pid = pid_, this] {
      int status = 0;
      ::waitpid(pid, &status, 0);
      ended_ = true;
    });
  }
  ~ReapedSleep() {
    if (!ended_) ::kill(pid_, SIGKILL);
    reaper_.join();
  }
  ReapedSleep(const ReapedSleep&) = delete;
  ReapedSleep& operator=(const ReapedSleep&) = delete;

  [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  [[nodiscard]] bool ended() const { return ended_; }

 private:
  halvern_platform::testing::ChildGroup group_;
  pid_t pid_ = -1;
  std::atomic<bool> ended_ = false;
  std::thread reaper_;
};

class SidePanelRealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(waitFor([&] { return rig_.bridge.latestSnapshot()->sequence > 0; })) << "no snapshot";
  }

  RealEngineStateRig rig_;
  std::unique_ptr<AppState>& state_ = rig_.state;
};

TEST_F(SidePanelRealEngine, AQuickStopOfASleepReadsExitedAndEveryEntityPassesCpuAtLeastZero) {
  ReapedSleep child;
  // The engine keeps the processes of the program it runs in (and their children) out
  // of its entities: the panel is shown an entity of the child alone.
  const EntitySnapshot entity = EntityFixture("sleep", "sleep", 1).metrics(0).process(child.pid());
  MonitorSidePanelModel panel(*state_);
  panel.setInputs(entity, {entity}, SortKey::friction, true, std::nullopt);
  ASSERT_EQ(panel.target(), (QuickStopTarget{child.pid(), true}));
  panel.runQuickStop(ProcessActionKind::terminate);
  ASSERT_TRUE(panel.quickStopStatus().inFlight);
  ASSERT_TRUE(waitFor([&] { return !panel.quickStopStatus().inFlight; }));
  ASSERT_FALSE(panel.quickStopStatus().error) << panel.quickStopStatus().error->text;
  ASSERT_TRUE(panel.quickStopStatus().result);
  EXPECT_EQ(panel.quickStopStatus().result->verification, "Verification: Exited / no longer running")
      << panel.quickStopStatus().result->headline.text;
  EXPECT_EQ(panel.quickStopStatus().result->headline.icon, "checkmark.circle.fill");
  EXPECT_TRUE(waitFor([&] { return child.ended(); }, 10'000));

  AdvancedFilterModel filter(*state_);
  filter.setText(QStringLiteral("cpu >= 0"));
  filter.apply();
  EXPECT_TRUE(filter.errorText().isEmpty()) << filter.errorText().toStdString();
  const auto match = QRegularExpression(QStringLiteral("^(\\d+) of (\\d+) match$")).match(filter.summary());
  ASSERT_TRUE(match.hasMatch()) << filter.summary().toStdString();
  EXPECT_EQ(match.captured(1), match.captured(2));
  EXPECT_GT(match.captured(1).toInt(), 0);
}

}  // namespace
}  // namespace halvern_ui::testing
