// The scanner page's view model over the real application state, with the fake engine
// answering the scans: when a scan starts, the faces and the error, the banner, the counts
// against the toggle and the search, the guidance, the locations, the rows by kind group
// and the section buttons' collapse.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

#include "halvern/ui/persistencescanner/persistence_scanner_model.h"
#include "request_test_support.h"
#include "scanner_fixtures.h"

namespace halvern_ui::persistence {
namespace {

using halvern_ui::testing::answerOf;
using halvern_ui::testing::errorAnswer;
using halvern_ui::testing::HeldStateRig;
using testing::ScannerItem;
using testing::scannerEntity;
using testing::scannerReport;
using testing::scannerSnapshot;

// A deep scan goes to the engine under another name, so this counts fast scans alone.
std::size_t scannerFastScans(HeldStateRig& rig) { return rig.engine().callsOf("persistenceScanJson").size(); }

// The count is read as the text the section buttons get. An unknown key gives "?", which no real
// count equals, so a mistyped key fails the test instead of passing for an empty section.
QString scannerCount(const PersistenceScannerViewModel& model, const char* key) {
  for (const auto& entry : model.sections()) {
    const auto map = entry.toMap();
    if (map.value("key").toString() == QLatin1String(key)) return map.value("count").toString();
  }
  return "?";
}

// Either the group key or the name of the rows is returned, in the same row order, so the two
// results can be compared place by place. The cast is there because rows() is not callable on a
// const model.
std::vector<QString> scannerRowSections(const PersistenceScannerViewModel& model, bool names = false) {
  std::vector<QString> out;
  for (const auto& row : const_cast<PersistenceScannerViewModel&>(model).rows()->rows()) {
    out.push_back(names ? row.data.value("name").toString() : row.section);
  }
  return out;
}

// The report mixes its kinds and has one packaged item, one item of the user's and one kind
// without a known group, so the hide switch, the user filter and the grouping each have something
// to act on.
PersistenceScanReportModel scannerModelReport() {
  auto report = scannerReport({
      ScannerItem("cron", "/etc/cron.d/backup").label("backup").risk("warning"),
      ScannerItem("login-item", "/home/a/.config/autostart/chat.desktop").label("Chat").program("/usr/bin/chat").user(),
      ScannerItem("timer", "/etc/systemd/system/clean.timer").label("clean").risk("review"),
      ScannerItem("launch-daemon", "/etc/systemd/system/pkg.service").label("pkg").risk("danger").apple(),
      ScannerItem("login-item", "/etc/xdg/autostart/tray.desktop").label("tray"),
  });
  // The Summary count comes from this field, so it has to agree with the five items above.
  report.summary.totalItems = 5;
  return report;
}

// The rig holds the scans back until runAll, which is what lets the test see the loading face
// between a start and its answer.
TEST(ScannerViewModelScans, OneFastScanOnFirstShowingAndTheErrorFaces) {
  HeldStateRig rig;
  PersistenceScannerViewModel model;
  model.shown();  // before it has a state: the scan waits for it
  EXPECT_EQ(model.face(), "empty");
  model.setAppStateObject(&rig.state());
  EXPECT_TRUE(rig.state().persistenceScanIsLoading()) << "the scan comes with the state";
  EXPECT_EQ(model.face(), "loading");
  model.shown();
  EXPECT_TRUE(rig.state().persistenceScanIsLoading());

  // The answer can be queued after the scan has started, because the engine is not asked before
  // the held work runs.
  rig.engine().queue("persistenceScanJson", errorAnswer("systemctl is not available"));
  rig.held.runAll();
  EXPECT_EQ(scannerFastScans(rig), 1u) << "showing again while a scan runs starts none";
  // A failed first scan has no face of its own: the page goes back to empty and the error text is
  // carried beside it.
  EXPECT_EQ(model.face(), "empty");
  EXPECT_EQ(model.errorText(), "systemctl is not available");

  // "Scan now" clears the error at once and shows the loading face.
  model.scanNow();
  // This is checked before runAll, so it is the start of the scan that clears the error and not
  // its answer.
  EXPECT_FALSE(model.hasError());
  EXPECT_EQ(model.face(), "loading");
  rig.engine().queue("persistenceScanJson", answerOf(scannerModelReport()));
  rig.held.runAll();
  EXPECT_EQ(scannerFastScans(rig), 2u);
  EXPECT_EQ(model.face(), "report");
  EXPECT_EQ(model.selectedSection(), "summary");
  EXPECT_FALSE(model.showBanner());

  model.shown();
  rig.held.runAll();
  EXPECT_EQ(scannerFastScans(rig), 2u) << "with a report, showing starts nothing";

  // A failed rescan keeps the report and shows its error beside it.
  rig.engine().queue("persistenceScanJson", errorAnswer("scan interrupted"));
  // The scan is started on the state and not through the model, which has to follow it all the
  // same.
  rig.state().runPersistenceScan(false);
  EXPECT_EQ(model.face(), "report") << "the report stays while the rescan runs";
  rig.held.runAll();
  EXPECT_EQ(model.face(), "report");
  EXPECT_EQ(model.errorText(), "scan interrupted");
  // The 5 still comes from the report before the failed rescan.
  EXPECT_EQ(scannerCount(model, "summary"), "5");

  // One good answer does two things here: its truncated flag raises the banner, and its success
  // clears the error left by the failed rescan.
  auto truncated = scannerModelReport();
  truncated.truncated = true;
  rig.engine().queue("persistenceScanJson", answerOf(truncated));
  rig.state().runPersistenceScan(false);
  rig.held.runAll();
  EXPECT_TRUE(model.showBanner());
  EXPECT_FALSE(model.hasError());
}

// The rig is held by pointer so that the state can be destroyed while the model lives on.
TEST(ScannerViewModelScans, AStateGoneTakesItsReportAndLaterEditsStillWork) {
  auto rig = std::make_unique<HeldStateRig>();
  rig->state().setSnapshot(scannerSnapshot({scannerEntity("chat", {{77, "/usr/bin/chat", "chat"}})}));
  rig->engine().queue("persistenceScanJson", answerOf(scannerModelReport()));
  PersistenceScannerViewModel model;
  model.setAppStateObject(&rig->state());
  model.shown();
  rig->held.runAll();
  model.selectSection("allItems");
  ASSERT_EQ(model.face(), "report");
  // The list has to hold rows before the state goes; otherwise finding it empty afterwards would
  // show nothing.
  ASSERT_FALSE(model.listIsEmpty());

  rig.reset();
  // The model must notice the destruction by itself, since nobody sets its state to null.
  EXPECT_EQ(model.appStateObject(), nullptr);
  model.setSearchText("chat");  // rebuilds over the report of a state that is gone
  EXPECT_EQ(model.face(), "empty");
  EXPECT_TRUE(model.listIsEmpty());
  EXPECT_EQ(scannerCount(model, "allItems"), "0");
  // The setters and both ways to start a scan have to do without a state. No scan can start, so
  // the face stays empty and does not go to loading.
  model.setFilter("user");
  model.setHideAppleSigned(false);
  model.runScan(false);
  model.scanNow();
  EXPECT_EQ(model.face(), "empty");
}

TEST(ScannerViewModelCounts, TheListsFollowTheToggleAndTheSearchAndSummaryDoesNot) {
  HeldStateRig rig;
  // The process has the path of Chat's program, which makes Chat the one active item.
  rig.state().setSnapshot(scannerSnapshot({scannerEntity("chat", {{77, "/usr/bin/chat", "chat"}})}));
  rig.engine().queue("persistenceScanJson", answerOf(scannerModelReport()));
  PersistenceScannerViewModel model;
  model.setAppStateObject(&rig.state());
  model.shown();
  rig.held.runAll();
  ASSERT_EQ(model.face(), "report");
  // The first scan marks every item changed, so every shown item needs attention.
  const auto counts = [&] {
    // The lambda reads the model anew at each call, in the order summary, attention, activeNow,
    // allItems.
    return std::vector<QString>{scannerCount(model, "summary"), scannerCount(model, "attention"),
                                scannerCount(model, "activeNow"), scannerCount(model, "allItems")};
  };
  // The packaged item is missing from the 4s, while Summary still counts it.
  EXPECT_EQ(counts(), (std::vector<QString>{"5", "4", "1", "4"}));
  // What the numbers count, and what the switch keeps out of a list, even out of all of it.
  EXPECT_EQ(model.countsNote(),
            "Summary and its cards count all 5 entries of the scan; Attention, Active Now and All Items count the "
            "entries they list (1 system entry hidden).");
  model.selectSection("attention");
  EXPECT_EQ(model.listHiddenText(), "1 system entry hidden");
  // "pkg" matches the packaged item alone, so the switch empties the whole list. The hidden note
  // then moves from the line beside the list into the empty panel's text.
  model.setSearchText("pkg");
  ASSERT_TRUE(model.listIsEmpty());
  EXPECT_EQ(model.listHiddenText(), "") << "the empty panel says it";
  EXPECT_EQ(model.listEmptyDescription(),
            "1 system entry hidden by Hide Debian/System; turn the switch off to list it.");
  model.setSearchText("chat");
  EXPECT_EQ(model.listHiddenText(), "") << "nothing of the search is hidden";
  // With nothing hidden, the description falls back to the section's own wording.
  EXPECT_EQ(model.listEmptyDescription(),
            "Halvern found no risky, changed, or active startup entries with the current search settings.");
  model.setSearchText("");
  model.selectSection("summary");
  model.setHideAppleSigned(false);
  EXPECT_EQ(counts(), (std::vector<QString>{"5", "5", "1", "5"}));
  // The trimmed query finds Chat and the tray entry through their paths, whose autostart folder is
  // in lower case.
  model.setSearchText("  AUTOSTART ");
  EXPECT_EQ(counts(), (std::vector<QString>{"5", "2", "1", "2"}));
  model.setFilter("user");
  // The user filter takes the tray entry out of All Items, but Attention does not follow the
  // filter and keeps both.
  EXPECT_EQ(counts(), (std::vector<QString>{"5", "2", "1", "1"}));
  model.setFilter("bogus");
  EXPECT_EQ(model.filter(), "user") << "an unknown filter changes nothing";
  model.setSearchText("nothing matches this");
  EXPECT_EQ(counts(), (std::vector<QString>{"5", "0", "0", "0"}));
  // The guidance uses the counts after the search, not the report's total, which is why it changes
  // with the query.
  EXPECT_EQ(model.guidance().at(0).toMap().value("detail").toString(),
            "No risky, changed, or active entries require review right now.");
  EXPECT_TRUE(model.guidance().at(1).toMap().value("detail").toString().startsWith("0 startup entries"));
  model.setSearchText("chat");
  EXPECT_EQ(model.guidance().at(0).toMap().value("detail").toString(),
            "1 entry or entries deserve review before browsing the full inventory.");

  // A new snapshot without the process: the link is gone at once.
  rig.state().setSnapshot(scannerSnapshot({}));
  // The search is still "chat" and the report is unchanged, so only the lost process can have
  // taken this from 1 to 0.
  EXPECT_EQ(scannerCount(model, "activeNow"), "0");

  // Both passes run a deep scan, but the guidance goes by the mode written in the report, compared
  // exactly, so "Deep" gets the fast-scan text.
  for (const auto& [mode, deep] : {std::pair{"deep", true}, std::pair{"Deep", false}}) {
    auto report = scannerModelReport();
    report.scanMode = mode;
    // The deep scan's answer is set in place here, and the second pass overwrites the first.
    rig.engine().answers.reports["persistenceDeepScanJson"] = answerOf(report);
    rig.state().runPersistenceScan(true);
    rig.held.runAll();
    EXPECT_EQ(model.guidance().at(2).toMap().value("detail").toString().startsWith("This scan includes"), deep) << mode;
  }
}

// No snapshot is set in this test, so nothing is active and Active Now stays empty.
TEST(ScannerViewModelSections, RowsByKindGroupLocationsAndTheCollapse) {
  HeldStateRig rig;
  auto report = scannerModelReport();
  report.scannedLocations = {};
  rig.engine().queue("persistenceScanJson", answerOf(report));
  PersistenceScannerViewModel model;
  model.setAppStateObject(&rig.state());
  model.shown();
  rig.held.runAll();
  EXPECT_TRUE(scannerRowSections(model).empty()) << "Summary lists no rows";
  EXPECT_EQ(scannerCount(model, "locations"), "0");
  EXPECT_TRUE(model.scannedLocations().isEmpty());
  EXPECT_TRUE(model.degradedSources().isEmpty());

  model.selectSection("allItems");
  EXPECT_EQ(model.listTitle(), "All startup items");
  // The groups come before the ranks: backup has the highest rank of the shown items, yet its cron
  // group follows the login items. The ranks and names order the rows inside a group.
  EXPECT_EQ(scannerRowSections(model), (std::vector<QString>{"login-item", "login-item", "cron", "timer"}))
      << "the unknown kind has its group after the known ones";
  EXPECT_EQ(scannerRowSections(model, true), (std::vector<QString>{"Chat", "tray", "backup", "clean"}));
  EXPECT_EQ(model.groupTitle("login-item"), "Autostart entry");
  // A kind without a title of its own is shown under its raw name.
  EXPECT_EQ(model.groupTitle("timer"), "timer");

  model.setSearchText("no such item");
  EXPECT_TRUE(model.listIsEmpty());
  EXPECT_EQ(model.listEmptyTitle(), "No matching startup items");
  // The query has to be cleared, as the steps below take the first row of the list.
  model.setSearchText("");

  // A section press collapses the expanded row, also the selected section's.
  QSignalSpy viewState(&model, &PersistenceScannerViewModel::viewStateChanged);
  model.setExpandedItemID(model.rows()->rows().front().id);
  // The section is already allItems, so the collapse cannot depend on the section changing.
  model.selectSection("allItems");
  EXPECT_EQ(model.expandedItemID(), "");
  model.setExpandedItemID(model.rows()->rows().front().id);
  model.selectSection("activeNow");
  EXPECT_EQ(model.expandedItemID(), "");
  EXPECT_EQ(model.listTitle(), "Active now");
  EXPECT_TRUE(model.listIsEmpty());
  // Two expansions and two section presses make four signals: a press that changes the section and
  // collapses the row still sends one.
  EXPECT_EQ(viewState.count(), 4);
  // An unknown key leaves the section as it was.
  model.selectSection("nowhere");
  EXPECT_EQ(model.selectedSection(), "activeNow");

  report.scannedLocations = {"/etc/systemd/system", "/home/a/.config/autostart"};
  report.degraded = {{"root crontab", "The root crontab could not be read."},
                     {"journal", "The journal could not be opened."}};
  rig.engine().queue("persistenceScanJson", answerOf(report));
  rig.state().runPersistenceScan(false);
  rig.held.runAll();
  EXPECT_EQ(model.selectedSection(), "activeNow") << "a new report keeps the view state";
  // As in the content's count, the two scanned places and the two unreadable sources add up to 4.
  EXPECT_EQ(scannerCount(model, "locations"), "4");
  // The size is asserted first because the next check takes the second entry.
  ASSERT_EQ(model.degradedSources().size(), 2);
  EXPECT_EQ(model.degradedSources().at(1).toMap().value("reason").toString(), "The journal could not be opened.");
}

}  // namespace
}  // namespace halvern_ui::persistence
