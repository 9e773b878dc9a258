// The scanner's strip, controls, rows, detail cards and copied diagnostic as data: the
// counts over every item whatever the view state, the tones at their edges, the fallbacks
// of every card line, and the diagnostic's exact text.
#include <gtest/gtest.h>

#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/persistencescanner/persistence_scanner_cards.h"
#include "halvern/ui/testing/scoped_locale.h"
#include "scanner_fixtures.h"

namespace halvern_ui::persistence {
namespace {

using halvern_platform::testing::ScopedVariable;
using halvern_ui::testing::ScopedLocale;
using testing::ScannerItem;
using testing::scannerEntity;
using testing::scannerReport;
using testing::scannerSnapshot;
using Kind = PersistenceCardEntry::Kind;

// Returns a reference into the caller's vector, so the cards must outlive it; binding the result
// of a temporary strip would dangle. With duplicate titles the first one wins.
const PersistenceSummaryCard& cardTitled(const std::vector<PersistenceSummaryCard>& cards, std::string_view title) {
  for (const auto& card : cards) {
    if (card.title == title) return card;
  }
  // Static, because the function returns a reference that must survive the call. The question
  // marks match no expected value, so a missing card shows up as a plain mismatch instead of a
  // crash.
  static const PersistenceSummaryCard none{"?", "?", "?", ColourToken::secondary};
  return none;
}

// Runs the two steps in the order they depend on each other: the content is built from report,
// snapshot, view state and changed ids, then the strip is made from the report and that content.
// Both defaults stand for a view nobody has touched.
std::vector<PersistenceSummaryCard> stripOf(const PersistenceScanReportModel& report,
                                            const halvern_bindings::SystemSnapshot& snapshot,
                                            const PersistenceViewState& state = {},
                                            const PersistenceChangedIds& changed = {}) {
  return summaryCards(report, buildScannerContent(report, snapshot, state, changed));
}

TEST(ScannerStrip, CountsEveryItemWithTheTonesAtTheirEdges) {
  // Empty: Entries is the engine's total, the three counts 0 in their quiet tones.
  auto empty = scannerReport({});
  // The totals are set by hand while the item list stays empty, so "3" and "1 user · 2 system" can
  // come from the summary alone and not from counting items.
  empty.summary.totalItems = 3;
  empty.summary.userScopeCount = 1;
  empty.summary.systemScopeCount = 2;
  const auto quiet = stripOf(empty, scannerSnapshot({}));
  // Asserted rather than expected, because the lines below index the cards up to 5.
  ASSERT_EQ(quiet.size(), 6u);
  const char* titles[] = {"Entries", "Attention", "Active now", "Changed", "Fast scan", "Scan cost"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(quiet[i].title, titles[i]);
  EXPECT_EQ(quiet[0], (PersistenceSummaryCard{"Entries", "3", "1 user · 2 system", statusColour(Status::neutral)}));
  EXPECT_EQ(quiet[1], (PersistenceSummaryCard{"Attention", "0", "0 danger · 0 warning", statusColour(Status::ready)}));
  EXPECT_EQ(quiet[2].value, "0");
  EXPECT_EQ(quiet[2].tone, statusColour(Status::neutral));
  EXPECT_EQ(quiet[3].tone, statusColour(Status::neutral));

  // A deep scan with nothing unsigned still warns; the cost's edge is 1500 ms.
  auto deep = scannerReport({}, "deep");
  // The limit is inclusive: 1500 ms still has the ready tone, and 1501 ms further down is the
  // first value that warns.
  deep.scanDurationMillis = 1500;
  const auto deepCards = stripOf(deep, scannerSnapshot({}));
  // The fifth card changes its title with the scan mode, so it is picked by position here. A count
  // of 0 still carries the warning tone in a deep scan, where the fast scan below stays neutral
  // even at 12.
  EXPECT_EQ(deepCards[4], (PersistenceSummaryCard{"Package verification", "0", "targets not from a verified package", statusColour(Status::warning)}));
  EXPECT_EQ(deepCards[5], (PersistenceSummaryCard{"Scan cost", "1500 ms", "deep audit", statusColour(Status::ready)}));
  deep.scanDurationMillis = 1501;
  EXPECT_EQ(stripOf(deep, scannerSnapshot({}))[5].tone, statusColour(Status::warning));

  // Only "deep" exactly is a deep scan.
  auto capital = scannerReport({}, "Deep");
  // A count above zero shows that the neutral tone of the fast card comes from the mode and not
  // from an empty count.
  capital.summary.unknownSignatureCount = 12;
  const auto fast = stripOf(capital, scannerSnapshot({}));
  EXPECT_EQ(fast[4], (PersistenceSummaryCard{"Fast scan", "12", "targets not verified yet", statusColour(Status::neutral)}));
  EXPECT_EQ(fast[5].detail, "cached metadata path");
}

TEST(ScannerStrip, TheViewStateChangesNoNumber) {
  // Each of the first three items needs attention for a different reason: the first is running,
  // the second has a risk level that is not known, the third was modified lately. The fourth has
  // none of these, so Attention is 3 and not 4.
  auto report = scannerReport({
      ScannerItem("login-item", "/etc/xdg/autostart/a.desktop").label("a").program("/usr/bin/a").apple(),
      ScannerItem("cron", "crontab (current user)").label("b").risk("odd"),  // unknown risk: attention
      ScannerItem("launch-daemon", "/etc/systemd/system/c.service").label("c").modified(),
      ScannerItem("launch-daemon", "/etc/systemd/system/d.service").label("d"),
  });
  // One process with the path /usr/bin/a, equal to the first item's program, is what makes "Active
  // now" 1.
  const auto snapshot = scannerSnapshot({scannerEntity("a", {{11, "/usr/bin/a", "a"}})});
  const auto plain = stripOf(report, snapshot);
  EXPECT_EQ(cardTitled(plain, "Attention").value, "3") << "active, unknown risk, recently modified";
  EXPECT_EQ(cardTitled(plain, "Attention").tone, statusColour(Status::warning));
  EXPECT_EQ(cardTitled(plain, "Active now").value, "1");
  EXPECT_EQ(cardTitled(plain, "Active now").tone, toneColour(Tone::cpu));
  EXPECT_EQ(cardTitled(plain, "Changed").value, "1");
  EXPECT_EQ(cardTitled(plain, "Changed").tone, toneColour(Tone::network));

  // The filter, the search text and the section would each change which rows are listed. Comparing
  // the whole vector with the plain strip covers values, details and tones at once.
  PersistenceViewState narrowed;
  narrowed.hideAppleSigned = false;
  narrowed.filter = PersistenceFilter::system;
  narrowed.searchText = "nothing matches this";
  narrowed.selectedSection = PersistenceSection::allItems;
  EXPECT_EQ(stripOf(report, snapshot, narrowed), plain);
  // The changed set counts as changed too.
  const auto withSet = stripOf(report, snapshot, {}, {report.items[3].id()});
  // The id belongs to the fourth item, which is not marked as modified. Changed therefore grows
  // from 1, the third item, to 2.
  EXPECT_EQ(cardTitled(withSet, "Changed").value, "2");
}

TEST(ScannerControls, ButtonsPickerFieldAndFootnote) {
  // The scan time is formatted for a locale and a time zone, so the UI locale, LC_ALL and TZ are
  // all pinned; otherwise the "10:13 PM" below would depend on the machine. The scoped objects
  // have to live until the end of the test.
  const ScopedLocale english("en_US");
  const ScopedVariable locale("LC_ALL", std::string("en_US.UTF-8"));
  const ScopedVariable zone("TZ", std::string("UTC"));
  // The last argument is the time of the last completed scan. Without one the text is empty rather
  // than a placeholder.
  const auto idle = controlsState("fast", PersistenceSection::summary, false, std::nullopt);
  EXPECT_TRUE(idle.scanButtonsEnabled);
  EXPECT_FALSE(idle.showsSpinner);
  EXPECT_EQ(idle.scannedText, "") << "before the first completed scan";
  EXPECT_FALSE(idle.showsFilterPicker);
  // The field gets 520 while no filter picker is shown and 360 in the all-items section, where the
  // picker stands as well.
  EXPECT_EQ(idle.searchFieldMaxWidth, 520);
  EXPECT_EQ(idle.footnote,
            "Fast scan avoids package verification of every target. Use Deep audit only when an entry is unexpected.");

  const auto busy = controlsState("deep", PersistenceSection::allItems, true, 1'700'000'000'000);
  EXPECT_FALSE(busy.scanButtonsEnabled);
  EXPECT_TRUE(busy.showsSpinner);
  // 1,700,000,000,000 ms after the epoch is 22:13:20 UTC, hence 10:13 PM. The character before PM
  // is a narrow no-break space, U+202F, and an ordinary space would not compare equal.
  EXPECT_EQ(busy.scannedText, "scanned 10:13\u202fPM");
  EXPECT_TRUE(busy.showsFilterPicker);
  EXPECT_EQ(busy.searchFieldMaxWidth, 360);
  EXPECT_EQ(busy.footnote, "Deep audit includes package verification. Runtime impact is joined from the live Monitor snapshot.");
  // Together with the summary section above, these sections hide the picker even in deep mode, so
  // the section decides and not the scan mode.
  for (auto section : {PersistenceSection::attention, PersistenceSection::activeNow, PersistenceSection::locations}) {
    EXPECT_FALSE(controlsState("deep", section, false, std::nullopt).showsFilterPicker);
  }

  std::vector<std::string> segments;
  // Raw value and label are joined so that one comparison pins both, and the order of the segments
  // too. The two need not agree: "unsigned" is labelled "Verification".
  for (const auto& segment : filterSegments()) {
    segments.push_back(std::string(rawValue(segment.filter)) + "=" + std::string(segment.label));
  }
  EXPECT_EQ(segments, (std::vector<std::string>{"attention=Attention", "active=Active", "changed=Changed",
                                                "unsigned=Verification", "user=User", "system=System", "all=All"}));
}

TEST(ScannerRowHeader, ChipsTitleTargetAndColumns) {
  // The second case passes this same match twice, and its chip reads "2 active": matches are
  // counted, not distinct pids.
  PersistenceRuntimeMatch match{.entityId = "e", .pid = 5, .cpuPercent = 1.5f, .memoryBytes = 1 << 20};
  // Inputs first, then the expected chips, title and target line. The name is printed with a
  // failed check, because the loop would otherwise not tell which case broke.
  struct Case {
    const char* name;
    PersistenceItemModel item;
    PersistenceMatches matches;
    bool changed;
    std::vector<std::string> chips;
    std::string title;
    std::string target;
  };
  // Between them the cases take the title from the label, from the program name and from the path.
  // The target line is the program where there is one and the path where there is none.
  const Case cases[] = {
      {"unknown risk reads Expected", ScannerItem("cron", "/etc/cron.d/x").risk("odd").label("x"), {}, false,
       {"Expected"}, "x", "/etc/cron.d/x"},
      {"active and changed", ScannerItem("login-item", "/a.desktop").risk("danger").programName("Tool").program("/usr/bin/tool"),
       {match, match}, true, {"Danger", "2 active", "Changed"}, "Tool", "/usr/bin/tool"},
      {"path only", ScannerItem("launch-daemon", "/etc/systemd/system/p.service").risk("review"), {}, false,
       {"Review"}, "/etc/systemd/system/p.service", "/etc/systemd/system/p.service"},
  };
  for (const auto& c : cases) {
    const auto header = rowHeader(c.item, c.matches, c.changed);
    std::vector<std::string> chips;
    for (const auto& chip : header.chips) chips.push_back(chip.text);
    EXPECT_EQ(chips, c.chips) << c.name;
    EXPECT_EQ(header.title, c.title) << c.name;
    EXPECT_EQ(header.targetLine, c.target) << c.name;
    // Tone, Runtime and Target are compared with the helpers that compute them, so this loop
    // checks that the header passes them on, not how they are worded.
    EXPECT_EQ(header.riskTone, riskTone(c.item)) << c.name;
    // A wrong count ends the whole test here, before the columns are indexed.
    ASSERT_EQ(header.columns.size(), 4u);
    EXPECT_EQ(header.columns[0], (PersistenceRowColumn{"Source", c.item.mechanism}));
    EXPECT_EQ(header.columns[1], (PersistenceRowColumn{"Owner", c.item.owner}));
    EXPECT_EQ(header.columns[2], (PersistenceRowColumn{"Runtime", runtimeSummary(c.matches)}));
    EXPECT_EQ(header.columns[3], (PersistenceRowColumn{"Target", targetStatus(c.item)}));
  }
  // Chips come in the order risk, active, changed, so with all three present index 1 is the active
  // one and index 2 the changed one.
  const auto active = rowHeader(cases[1].item, cases[1].matches, true);
  EXPECT_EQ(active.chips[1].colour, toneColour(Tone::cpu));
  EXPECT_EQ(active.chips[2].colour, toneColour(Tone::network));
}

// A card's entries as "label=value" lines, "note:text" and "[title]" or "[title](off)".
std::vector<std::string> entriesOf(const PersistenceDetailCard& card) {
  // Flattening the entries to strings lets a test compare a whole card at once, so an extra,
  // missing or reordered entry fails too.
  std::vector<std::string> out;
  for (const auto& entry : card.entries) {
    // There is no default branch: an entry of a kind without a case here would add no string, so a
    // new kind needs its own case for the tests to see it.
    switch (entry.kind) {
      case Kind::line:
        out.push_back(entry.label + "=" + entry.value + (entry.monospaced ? " (mono)" : ""));
        break;
      case Kind::note:
        out.push_back("note:" + entry.label);
        break;
      case Kind::button:
        out.push_back("[" + entry.label + "]" + (entry.enabled ? "" : "(off)"));
        break;
    }
  }
  return out;
}

// Pids run upwards from 100, so the first match is 100 and the second 101; the inspection checks
// and the diagnostic text rely on these numbers.
PersistenceMatches scannerMatches(std::size_t count) {
  PersistenceMatches out;
  for (std::size_t i = 0; i < count; ++i) {
    // Designated initialisers must follow the declaration order of the fields. The cast is needed
    // because braces reject narrowing a size_t to 32 bits. The value 2.25 lies exactly halfway
    // between 2.2 and 2.3, and the cards are expected to show 2.2%.
    out.push_back({.entityId = "e" + std::to_string(i),
                   .pid = static_cast<std::uint32_t>(100 + i),
                   .cpuPercent = 2.25f,
                   .memoryBytes = 3u << 20,
                   .wakeupsPerSecond = 0});
  }
  return out;
}

TEST(ScannerDetailCards, EveryLineAndFallback) {
  const ScopedLocale english("en_US");
  const ScopedVariable locale("LC_ALL", std::string("en_US.UTF-8"));
  const ScopedVariable zone("TZ", std::string("UTC"));
  // No process has been inspected, so the Children card has nothing but its notes to show.
  const PersistenceInspections none;

  // A fast-scanned autostart entry with no label, not running.
  PersistenceItemModel tool = ScannerItem("login-item", "/home/a/.config/autostart/tool.desktop")
                                  .programName("Tool")
                                  .program("/usr/bin/tool");
  // Sets Disabled alone and leaves run at load unset, so the Identity card shows the first line
  // and omits the second.
  tool.disabled = true;
  const auto idle = expandedCards(tool, {}, none);
  ASSERT_EQ(idle.size(), 6u);
  // The order is pinned here because the checks below reach the cards by index: 0 Identity, 1
  // source, 2 runtime, 3 verification, 4 children, 5 actions.
  const char* titles[] = {"Identity", "Persistence Source", "Runtime Impact", "Package verification", "Children", "Actions"};
  const char* symbols[] = {"person.text.rectangle", "doc.text.magnifyingglass", "waveform.path.ecg", "signature",
                           "point.3.connected.trianglepath.dotted", "bolt.horizontal"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(idle[i].title, titles[i]);
    EXPECT_EQ(idle[i].symbol, symbols[i]);
  }
  using Lines = std::vector<std::string>;
  EXPECT_EQ(entriesOf(idle[0]), (Lines{"Name=Tool", "Mechanism=systemd", "Owner=root", "Disabled=yes"}));
  // The two missing values are treated differently: without a time the Modified line stays and
  // reads "unknown", without a size the Size line is left out.
  EXPECT_EQ(entriesOf(idle[1]), (Lines{"Path=/home/a/.config/autostart/tool.desktop (mono)", "Modified=unknown",
                                       "[Reveal source]"}));
  EXPECT_EQ(entriesOf(idle[2]), (Lines{"note:Not linked to a live process right now."}));
  EXPECT_EQ(entriesOf(idle[3]), (Lines{"note:Package verification is intentionally skipped in fast scan.", "[Run deep audit]"}));
  // The fourth argument says that a scan is in progress. The button stays on the card but is
  // disabled.
  EXPECT_EQ(entriesOf(expandedCards(tool, {}, none, true)[3]).back(), "[Run deep audit](off)") << "while scanning";
  EXPECT_EQ(entriesOf(idle[4]), (Lines{"note:No active process tree is available for inactive startup items."}));
  EXPECT_EQ(entriesOf(idle[5]), (Lines{"[Reveal target]", "[Open source file]", "[Copy diagnostic]"}));

  // Run at load, a size and a time; five matches at the rate's edges.
  tool.runAtLoad = false;
  // Run at load is now false and Disabled has no value. A set false gives a line reading "no",
  // while an unset optional gives no line at all.
  tool.disabled.reset();
  tool.sourceModifiedAtMillis = 1'700'000'000'000;
  // 5 << 20 is 5,242,880 bytes and must read "5 MB", so a megabyte counts 1024 * 1024 bytes here;
  // with decimal units it would be 5.2.
  tool.sourceSizeBytes = 5u << 20;
  auto five = scannerMatches(5);
  // The rate keeps one decimal below 100 and none from 100 on: 99.5 stays 99.5, 100.0 becomes 100
  // and 250.4 becomes 250.
  five[0].wakeupsPerSecond = 99.5f;
  five[1].wakeupsPerSecond = 100.0f;
  five[2].wakeupsPerSecond = 250.4f;
  const auto running = expandedCards(tool, five, none);
  EXPECT_EQ(entriesOf(running[0]), (Lines{"Name=Tool", "Mechanism=systemd", "Owner=root", "Run at load=no"}));
  EXPECT_EQ(entriesOf(running[1])[1], "Modified=Nov 14, 2023, 10:13\u202fPM");
  EXPECT_EQ(entriesOf(running[1])[2], "Size=5 MB");
  // Five matches give three lines. Pids 103 and 104 are not listed, and the button follows
  // directly.
  EXPECT_EQ(entriesOf(running[2]), (Lines{"PID 100=2.2% CPU · 3 MB · 99.5/s", "PID 101=2.2% CPU · 3 MB · 100/s",
                                          "PID 102=2.2% CPU · 3 MB · 250/s", "[Inspect live process]"}));
  EXPECT_EQ(entriesOf(running[4]),
            (Lines{"note:Load process details to see parent and children.", "[Load details]"}));
  // This button was absent from the idle item's actions above; it comes with a live match.
  EXPECT_EQ(entriesOf(running[5]).back(), "[Focus in Monitor]");

  // The inspection of the first pid fills Children: PID 1, then unknown, and 0 children.
  PersistenceInspections inspections;
  // Inspections are keyed by pid, and indexing creates the entry. Its child list is still empty,
  // which reads as "Children=0" and not as unknown.
  inspections[100].parentPid = 1;
  inspections[100].user = "alice";
  EXPECT_EQ(entriesOf(expandedCards(tool, five, inspections)[4]), (Lines{"Parent=PID 1", "Children=0", "User=alice"}));
  // Assigning an empty value clears the parent and user set above, so both fall back to "unknown"
  // while the two child pids are counted.
  inspections[100] = {};
  inspections[100].childPids = {7, 8};
  EXPECT_EQ(entriesOf(expandedCards(tool, five, inspections)[4]), (Lines{"Parent=unknown", "Children=2", "User=unknown"}));
  // With both set, the ready-made summary wins over the bare pid, which alone would read "PID 1".
  inspections[100].parentSummary = "systemd (PID 1)";
  inspections[100].parentPid = 1;
  EXPECT_EQ(entriesOf(expandedCards(tool, five, inspections)[4])[0], "Parent=systemd (PID 1)");
  // Pid 100 has to go first, or its entry would still fill the card. What is left belongs to the
  // second match, so the card asks to load details again.
  inspections.erase(100);
  inspections[101].parentPid = 1;
  EXPECT_EQ(entriesOf(expandedCards(tool, five, inspections)[4]).back(), "[Load details]") << "only the first pid counts";

  // A deep-scanned unit owned by a package; a cron entry, whose texts reveal nothing.
  PersistenceItemModel unit = ScannerItem("system-launch-daemon", "/usr/lib/systemd/system/cron.service")
                                  .program("/usr/sbin/cron")
                                  .signature("apple");
  // The signature optional was filled by the builder's signature() call; going through the arrow
  // without that would be undefined behaviour.
  unit.signature->signingId = "cron";
  unit.signature->note = "Verified against the package's checksums.";
  // The classification "apple" is worded as "Debian package", the signing id appears as the
  // package name, the unset team reads "unknown", and the note comes last. With a signature
  // present there is no button for a deep audit.
  EXPECT_EQ(entriesOf(expandedCards(unit, {}, none)[3]),
            (Lines{"Class=Debian package", "Team=unknown", "Package=cron",
                   "note:Verified against the package's checksums."}));
  // The program of this entry is a whole crontab line and its path is a description, so neither is
  // an absolute path that could be revealed.
  const PersistenceItemModel cron = ScannerItem("cron", "crontab (current user)").program("*/5 * * * * backup.sh");
  const auto cronCards = expandedCards(cron, {}, none);
  // The kind decides before the scan state does: this item has no signature either, yet it gets
  // the cron note and not the one about the fast scan.
  EXPECT_EQ(entriesOf(cronCards[3]), (Lines{"note:Cron entries are shell commands, not a single packaged executable."}));
  EXPECT_EQ(entriesOf(cronCards[1]).back(), "[Reveal source](off)");
  // Copying needs no file, so that button stays enabled when the other two are off.
  EXPECT_EQ(entriesOf(cronCards[5]), (Lines{"[Reveal target](off)", "[Open source file](off)", "[Copy diagnostic]"}));
  // Reveal target falls back to the path, which then decides.
  const PersistenceItemModel pathOnly = ScannerItem("launch-daemon", "/etc/systemd/system/p.service");
  EXPECT_EQ(revealTargetPath(pathOnly), "/etc/systemd/system/p.service");
  EXPECT_EQ(entriesOf(expandedCards(pathOnly, {}, none)[5]).front(), "[Reveal target]");
  // The path could be revealed, but the program is set and takes precedence. As it is relative,
  // the button is off: the path stands in for a missing program, not for an unusable one.
  const PersistenceItemModel relative = ScannerItem("cron", "/etc/cron.d/job").program("backup.sh");
  EXPECT_EQ(entriesOf(expandedCards(relative, {}, none)[5]).front(), "[Reveal target](off)");
}

TEST(ScannerDiagnostic, TheTwelveLinesExactly) {
  // Nothing optional is set, so this text shows each fallback: the title becomes the path, and
  // unset values read "unknown" or "not checked". The last two lines keep their label and trailing
  // space with nothing after it, and the text ends without a newline.
  PersistenceItemModel bare = ScannerItem("cron", "crontab (current user)").risk("expected");
  EXPECT_EQ(diagnosticText(bare, {}),
            "Halvern startup/persistence diagnostic\n"
            "Title: crontab (current user)\n"
            "Kind: cron\n"
            "Mechanism: systemd\n"
            "Owner: root\n"
            "Risk: Expected\n"
            "Source: crontab (current user)\n"
            "Program: unknown\n"
            "Program exists: unknown\n"
            "Package verification: not checked\n"
            "Active PIDs: \n"
            "Reasons: ");

  // The counterpart with values. An explicit false reads "false" and not "unknown", and the
  // unknown risk "odd" reads "Expected".
  PersistenceItemModel full = ScannerItem("login-item", "/home/a/.config/autostart/t.desktop")
                                  .programName("Tool")
                                  .program("/usr/bin/tool")
                                  .risk("odd")
                                  .exists(false)
                                  .signature("unsigned")
                                  .reasons({"Runs from the home folder", "Changed this week"});
  // All five pids are listed, unlike on the Runtime card, which stops after three. Pids are joined
  // by commas and reasons by a bar.
  EXPECT_EQ(diagnosticText(full, scannerMatches(5)),
            "Halvern startup/persistence diagnostic\n"
            "Title: Tool\n"
            "Kind: login-item\n"
            "Mechanism: systemd\n"
            "Owner: root\n"
            "Risk: Expected\n"
            "Source: /home/a/.config/autostart/t.desktop\n"
            "Program: /usr/bin/tool\n"
            "Program exists: false\n"
            "Package verification: Not from a package\n"
            "Active PIDs: 100, 101, 102, 103, 104\n"
            "Reasons: Runs from the home folder | Changed this week");
  full.programExists = true;
  full.riskLevel = "warning";
  const std::string text = diagnosticText(full, {});
  // The newlines on both sides make this match a complete line, so extra words before or after it
  // would fail.
  EXPECT_NE(text.find("\nProgram exists: true\n"), std::string::npos);
  EXPECT_NE(text.find("\nRisk: Warning\n"), std::string::npos);
}

}  // namespace
}  // namespace halvern_ui::persistence
