// The scanner over libhalvern_ffi in a home of its own: an autostart entry that runs sleep,
// with a sleep of the test's own running, is found by the first showing's scan, listed
// under "Autostart entry" in All Items and in Active Now, and linked to that process.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "halvern/ui/persistencescanner/persistence_scanner_model.h"
#include "real_engine_rig.h"

extern char** environ;

namespace halvern_ui::persistence {
namespace {

using halvern_ui::testing::RealEngineStateRig;
using halvern_ui::testing::waitFor;

bool scannerSnapshotHolds(const halvern_bindings::SystemSnapshot& snapshot, pid_t pid) {
  return std::ranges::any_of(snapshot.entities, [&](const auto& entity) {
    return std::ranges::any_of(entity.components,
                               [&](const auto& c) { return c.process_id == static_cast<std::uint32_t>(pid); });
  });
}

TEST(ScannerRealEngine, AnAutostartEntryIsListedAndLinkedToItsRunningProgram) {
  RealEngineStateRig rig;
  halvern_platform::testing::ScopedVariable config{"XDG_CONFIG_HOME", rig.home.tree.at(".config")};
  const std::filesystem::path entry = rig.home.tree.at(".config/autostart/halvern-test.desktop");
  std::filesystem::create_directories(entry.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Halvern test\nExec=sleep 300\n";

  pid_t child = 0;
  char program[] = "sleep";
  char seconds[] = "300";
  char* argv[] = {program, seconds, nullptr};
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reap{child};

  // The first ticks of a sanitized build can take a while on a busy machine.
  ASSERT_TRUE(waitFor(
      [&] {
        rig.state->refresh(true);
        return scannerSnapshotHolds(rig.state->snapshot(), child);
      },
      90'000))
      << "the sleep never showed in a snapshot";

  PersistenceScannerViewModel model;
  model.setAppStateObject(rig.state.get());
  model.shown();
  ASSERT_TRUE(waitFor([&] { return model.face() == "report"; }, 120'000)) << model.errorText().toStdString();
  model.shown();
  EXPECT_FALSE(rig.state->persistenceScanIsLoading()) << "a second showing starts no scan";

  const auto& report = *rig.state->persistenceScanReport();
  const auto found = std::ranges::find_if(report.items, [&](const auto& item) { return item.path == entry.string(); });
  ASSERT_NE(found, report.items.end()) << "the entry is not in the report";
  const std::size_t at = static_cast<std::size_t>(found - report.items.begin());
  EXPECT_EQ(found->kind, "login-item");
  EXPECT_EQ(model.groupTitle(QString::fromStdString(found->kind)), "Autostart entry");

  const auto& content = model.content();
  EXPECT_EQ(content.summaryCount, report.summary.totalItems);
  EXPECT_NE(std::ranges::find(content.allItems, at), content.allItems.end()) << "in All Items";
  EXPECT_NE(std::ranges::find(content.activeNow, at), content.activeNow.end()) << "in Active Now";
  const auto& matches = content.index.matches(*found);
  EXPECT_TRUE(std::ranges::any_of(matches, [&](const auto& m) { return m.pid == static_cast<std::uint32_t>(child); }))
      << "linked to the test's sleep";

  model.selectSection("activeNow");
  const QString id = QString::fromStdString(found->id());
  const auto& rows = model.rows()->rows();
  const auto row = std::ranges::find_if(rows, [&](const auto& r) { return r.id == id; });
  ASSERT_NE(row, rows.end());
  EXPECT_EQ(row->section, "login-item");
}

}  // namespace
}  // namespace halvern_ui::persistence
