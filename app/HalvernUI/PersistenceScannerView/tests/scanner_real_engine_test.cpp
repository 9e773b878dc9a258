// The scanner over libhalvern_ffi in a home of its own: an autostart entry that runs sleep,
// with a sleep of the test's own running, is found by the first showing's scan, listed
// under "Autostart entry" in All Items and in Active Now, and linked to that process; its
// cards load the process's details, copy its diagnostic and, after a deep audit, name the
// package that owns the program.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QClipboard>
#include <QGuiApplication>
#include <unistd.h>

#include "halvern/platform/testing/child_group.h"
#include "halvern/ui/persistencescanner/desktop_actions.h"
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

// Whether the expanded row's card titled card has a line labelled label whose value
// contains value.
bool scannerCardHas(const PersistenceScannerViewModel& model, const char* card, const std::string& label,
                    const std::string& value) {
  for (const auto& entry : model.expandedCards()) {
    const auto map = entry.toMap();
    if (map.value("title").toString() != QLatin1String(card)) continue;
    for (const auto& cardEntry : map.value("entries").toList()) {
      const auto line = cardEntry.toMap();
      if (line.value("kind").toString() == "line" && line.value("label").toString().toStdString() == label &&
          line.value("value").toString().contains(QString::fromStdString(value))) {
        return true;
      }
    }
  }
  return false;
}

TEST(ScannerRealEngine, AnAutostartEntryIsListedAndLinkedToItsRunningProgram) {
  RealEngineStateRig rig;
  // The engine finds new processes only at its discovery scans, every thirtieth tick (a
  // minute or more at its own cadence), and the sleep starts after the engine: here every
  // tick scans, so the sleep shows at the next one.
  rig.bridge.configureRuntimeCollection(true, false, 1000, 1000, 1000, 30'000, 60'000);
  halvern_platform::testing::ScopedVariable config{"XDG_CONFIG_HOME", rig.home.tree.at(".config")};
  const std::filesystem::path entry = rig.home.tree.at(".config/autostart/halvern-test.desktop");
  std::filesystem::create_directories(entry.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Halvern test\nExec=sleep 300\n";

  const halvern_platform::testing::ChildGroup sleeper({.argv = {"sleep", "300"}});
  const pid_t child = sleeper.pid();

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

  // Its cards: the first linked process costs, its details load on request (this process
  // being the sleep's parent), and the copied diagnostic lists every linked pid.
  // Other programs on this machine may run sleep too: the snapshot keeps only the test's.
  auto mine = rig.state->snapshot();
  for (auto& entity : mine.entities) {
    std::erase_if(entity.components, [&](const auto& c) {
      return c.process_id != static_cast<std::uint32_t>(child) && (c.title == "sleep" || c.executable_path == "/usr/bin/sleep");
    });
  }
  rig.state->setSnapshot(mine);
  model.toggleExpanded(id);
  ASSERT_FALSE(model.content().index.matches(*found).empty());
  EXPECT_EQ(model.content().index.matches(*found).front().pid, static_cast<std::uint32_t>(child));
  EXPECT_TRUE(scannerCardHas(model, "Runtime Impact", "PID " + std::to_string(child), "CPU"));
  model.cardAction("loadDetails");
  ASSERT_TRUE(waitFor([&] { return rig.state->processInspections().contains(static_cast<std::uint32_t>(child)); },
                      60'000));
  EXPECT_TRUE(scannerCardHas(model, "Children", "Children", "0"));
  EXPECT_TRUE(scannerCardHas(model, "Children", "Parent", std::to_string(getpid()))) << "this process";
  LinuxDesktopActions desktop(QDBusConnection(QString()), nullptr, {}, [](const QUrl&) { return false; });
  model.setDesktopActions(&desktop);
  model.cardAction("copyDiagnostic");
  const QString copied = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(copied.contains("\nActive PIDs: ")) << copied.toStdString();
  EXPECT_TRUE(copied.contains(QString::number(child))) << copied.toStdString();

  // A deep audit with the package items shown: the sleep is coreutils'.
  model.setHideAppleSigned(false);
  model.cardAction("deepAudit");
  ASSERT_TRUE(waitFor(
      [&] {
        const auto& now = rig.state->persistenceScanReport();
        return !rig.state->persistenceScanIsLoading() && now && now->scanMode == "deep";
      },
      180'000))
      << model.errorText().toStdString();
  EXPECT_EQ(model.expandedItemID(), id) << "the row stays open over the new report";
  EXPECT_TRUE(scannerCardHas(model, "Package verification", "Class", "Debian package"));
  EXPECT_TRUE(scannerCardHas(model, "Package verification", "Package", "coreutils"));
}

}  // namespace
}  // namespace halvern_ui::persistence
