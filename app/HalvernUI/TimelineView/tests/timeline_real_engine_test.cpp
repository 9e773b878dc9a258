// The Timeline page's view model over libhalvern_ffi.so in a home of its own: three
// children started at once reach the timeline as the engine's lifecycle event, and once
// they are killed and a later tick is persisted, a newly opened page lists their pids as
// recently finished.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "halvern/platform/testing/child_group.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/timelineview/timeline_view_model.h"
#include "real_engine_rig.h"

extern char** environ;

namespace halvern_ui {
namespace {

// Three "sleep 60" children, killed and reaped at the latest when the test ends. They run
// a copy of sleep under a name of its own, so the sleeps other tests start meanwhile never
// answer the page's search.
constexpr const char* kTimelineSleeperName = "tl-sleeper";
// How many recently finished processes the state keeps, the latest first.
constexpr std::size_t kKeptFinished = 25;

struct TimelineSleepers {
  std::array<pid_t, 3> pids{-1, -1, -1};
  std::deque<halvern_platform::testing::ChildGroup> groups;
  QTemporaryDir folder;
  bool start() {
    if (!folder.isValid()) return false;
    const std::string copy = folder.filePath(kTimelineSleeperName).toStdString();
    std::error_code error;
    if (!std::filesystem::copy_file("/bin/sleep", copy, error)) return false;
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all, error);
    if (error) return false;
    for (pid_t& pid : pids) {
      try {
        pid = groups.emplace_back(halvern_platform::testing::ChildSpawn{.argv = {kTimelineSleeperName, "60"}, .program = copy}).pid();
      } catch (const std::exception&) {
        return false;
      }
    }
    return true;
  }
  void stop() {
    groups.clear();
    pids.fill(-1);
  }
  ~TimelineSleepers() { stop(); }
};

std::uint64_t timelineNewestPersisted(halvern_bridge::EngineBridge& bridge) {
  const auto summary = bridge.historyRangeSummary(0, UINT64_MAX / 2);
  return summary && summary->newest_millis ? *summary->newest_millis : 0;
}

TEST(TimelinePageRealEngine, SpawnedChildrenReachTheTimelineAndThenRecentlyFinished) {
  halvern_ui::testing::RealEngineStateRig rig;
  // Every tick a discovery scan, so new processes show at the next one.
  rig.bridge.configureRuntimeCollection(true, false, 1000, 1000, 1000, 30'000, 60'000);
  AppState& state = *rig.state;
  SettingsStore settings(rig.defaults);
  const auto refreshed = [&](const std::function<bool()>& done, int millis) {
    return halvern_ui::testing::waitFor(
        [&] {
          state.refresh(true);
          return done();
        },
        millis);
  };
  ASSERT_TRUE(refreshed([&] { return state.snapshot().sequence > 1; }, 90'000)) << "no snapshot";

  TimelineViewModel model;
  model.setAppStateObject(&state);
  model.setSettingsObject(&settings);
  model.setCategoryFilterText("Lifecycle");
  model.setSearchText(kTimelineSleeperName);
  model.appear();

  const std::uint64_t started = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
  TimelineSleepers sleepers;
  ASSERT_TRUE(sleepers.start());
  ASSERT_TRUE(refreshed([&] { return !model.isFiltering() && !model.filteredEvents().empty(); }, 90'000))
      << "no lifecycle event names the sleep children";
  const TimelineEvent& event = model.filteredEvents().front();
  EXPECT_EQ(event.category, TimelineCategory::Lifecycle);
  EXPECT_NE(event.detail.find(kTimelineSleeperName), std::string::npos) << event.title << ": " << event.detail;
  EXPECT_GE(event.timestamp_millis + 1000, started);
  model.disappear();

  // A persisted tick that holds them, then one after they are gone.
  ASSERT_TRUE(refreshed([&] { return timelineNewestPersisted(rig.bridge) > started + 1000; }, 90'000));
  const std::array<pid_t, 3> pids = sleepers.pids;
  sleepers.stop();
  const std::uint64_t killed = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
  // A tick stamped after the kill may have read the process table before it (a slow tick
  // on a busy machine): the page is opened once the shown snapshot no longer holds them.
  const auto holdsASleeper = [&](const auto& snapshot) {
    for (const auto& entity : snapshot.entities) {
      for (const auto& component : entity.components) {
        if (component.process_id && std::any_of(pids.begin(), pids.end(), [&](pid_t pid) {
              return *component.process_id == static_cast<std::uint32_t>(pid);
            })) {
          return true;
        }
      }
    }
    return false;
  };
  ASSERT_TRUE(refreshed(
      [&] {
        return timelineNewestPersisted(rig.bridge) > killed && state.snapshot().captured_at_millis > killed &&
               !holdsASleeper(state.snapshot());
      },
      90'000));

  TimelineViewModel reopened;
  reopened.setAppStateObject(&state);
  reopened.setSettingsObject(&settings);
  reopened.appear();
  const auto listed = [&](pid_t pid) {
    const auto& finished = state.recentlyFinished();
    return std::any_of(finished.begin(), finished.end(),
                       [&](const FinishedProcessModel& p) { return p.pid == static_cast<std::uint32_t>(pid); });
  };
  // Their last persisted sighting.
  std::uint64_t lastSeen = 0;
  for (const auto& snapshot : rig.bridge.loadHistoryRange(started, UINT64_MAX / 2)) {
    if (holdsASleeper(snapshot)) lastSeen = std::max(lastSeen, snapshot.captured_at_millis);
  }
  ASSERT_GT(lastSeen, 0u) << "no persisted tick holds the sleep children";
  // The list the first page left stays until the reopened page's own reading replaces it.
  EXPECT_TRUE(halvern_ui::testing::waitFor(
      [&] {
        return std::all_of(pids.begin(), pids.end(), listed) ||
               state.recentlyFinished().size() >= kKeptFinished;
      },
      60'000));
  const auto& finished = state.recentlyFinished();
  if (!std::all_of(pids.begin(), pids.end(), listed)) {
    // Only on a busy host, where the 25 kept have all ended no earlier than they did.
    EXPECT_EQ(finished.size(), kKeptFinished);
    for (const auto& process : finished) EXPECT_GE(process.lastSeenMillis, lastSeen) << process.pid;
  }
  EXPECT_FALSE(reopened.recentlyFinishedRows().isEmpty());
  reopened.disappear();
}

}  // namespace
}  // namespace halvern_ui
