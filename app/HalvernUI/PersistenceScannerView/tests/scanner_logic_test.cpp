// The startup-item scanner's rules as tables: the runtime links, the risk order, search and
// hide, the filters, the small texts, the kind groups and the content's counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvern/ui/persistencescanner/persistence_scanner_logic.h"
#include "halvern/ui/testing/scoped_locale.h"
#include "scanner_fixtures.h"

namespace halvern_ui::persistence {
namespace {

using testing::ScannerItem;
using testing::scannerEntity;
using testing::scannerReport;
using testing::scannerSnapshot;

// The pids keep the order and any repeats of the matches, so an expectation checks snapshot order
// and a doubled entry as well as membership.
std::vector<std::uint32_t> scannerPids(const PersistenceMatches& matches) {
  std::vector<std::uint32_t> out;
  for (const auto& match : matches) out.push_back(match.pid);
  return out;
}

// A list holds positions in report.items, so the report has to be the one the content was built
// from. Items with equal names look alike here; a test that must tell them apart compares the
// positions too.
std::vector<std::string> scannerNames(const PersistenceScanReportModel& report, const std::vector<std::size_t>& list) {
  std::vector<std::string> out;
  for (const std::size_t i : list) out.push_back(displayName(report.items[i]));
  return out;
}

// The processes overlap on purpose: 11 and 13 share a path under different titles, 12 has the same
// file name in another folder, 21 has a title but no path, 22 a path but an empty title, and the
// last one has no pid.
TEST(ScannerRuntimeIndex, LinksByExactPathThenByNameAndSkipsEmptyNames) {
  const auto snapshot = scannerSnapshot({
      scannerEntity("tools", {{11, "/usr/local/bin/tool", "tool", 3.2f, 300u << 20},
                              {12, "/opt/other/tool", "Tool", 1.5f, 212u << 20},
                              {13, "/usr/local/bin/tool", "worker", 0.5f, 1u << 20}},
                    4.5f),
      scannerEntity("titled", {{21, std::nullopt, "TOOL"}, {22, "/usr/bin/agent", ""}}),
      scannerEntity("stand-in", {{std::nullopt, "/usr/local/bin/tool", "tool"}}),
  });
  const PersistenceRuntimeIndex index(snapshot);

  // The text in what names the row when an expectation fails, since the loop shares one line among
  // the rows.
  struct Case {
    const char* what;
    PersistenceItemModel item;
    std::vector<std::uint32_t> pids;
  };
  // The lookup goes path, program name, label, and stops at the first that links. The first row
  // shows the stop: its name alone would also bring in 12 and 21, but the path has already given
  // 11 and 13.
  const Case cases[] = {
      {"the exact path: only that executable, both of its processes in snapshot order",
       ScannerItem("launch-daemon", "/a").program("/usr/local/bin/tool").programName("tool"), {11, 13}},
      {"a path in another case is no path", ScannerItem("launch-daemon", "/a").program("/USR/local/bin/tool"), {}},
      {"a missing path falls through to the name, in any case",
       ScannerItem("launch-daemon", "/a").program("/gone/tool").programName("ToOl"), {11, 12, 13, 21}},
      {"no program: the name", ScannerItem("login-item", "/a").programName("Tool"), {11, 12, 13, 21}},
      {"then the label", ScannerItem("login-item", "/a").label("WORKER"), {13}},
      {"an empty program name is no key: the label links",
       ScannerItem("login-item", "/a").programName("").label("agent"), {22}},
      {"an empty label is no key: nothing links it to the untitled process",
       ScannerItem("login-item", "/a").label(""), {}},
      {"empty name and label", ScannerItem("login-item", "/a").programName("").label(""), {}},
      {"nothing to look up", ScannerItem("cron", "/etc/crontab"), {}},
  };
  // Pid 13 answers to "tool" although its title is "worker", because a process is found under its
  // title and under the file name of its executable, both in lower case. The same rule lets the
  // label "agent" find 22, which has no title.
  for (const Case& c : cases) EXPECT_EQ(scannerPids(index.matches(c.item)), c.pids) << c.what;

  // A title equal to its file name is one entry; a process without a pid none.
  EXPECT_EQ(scannerPids(index.byProcessName.at("tool")), (std::vector<std::uint32_t>{11, 12, 13, 21}));
  // Process 13 sits under two keys, its title here and its file name in the check above.
  EXPECT_EQ(scannerPids(index.byProcessName.at("worker")), (std::vector<std::uint32_t>{13}));
  EXPECT_EQ(scannerPids(index.byExecutable.at("/usr/local/bin/tool")), (std::vector<std::uint32_t>{11, 13}));
  // The map does hold an entry for the empty title. It is the lookup that refuses an empty key, so
  // a caller reading byProcessName directly has to expect this one.
  EXPECT_EQ(scannerPids(index.byProcessName.at("")), (std::vector<std::uint32_t>{22}));
  // The path key is stored with its case kept, unlike the name keys, which is why the /USR row
  // above finds nothing.
  const auto& first = index.byExecutable.at("/usr/local/bin/tool").front();
  // The id joins the entity's id and the pid, here "tools" and 11.
  EXPECT_EQ(first.id(), "tools:11");
  EXPECT_EQ(first.entityName, "Entity tools");
  EXPECT_FLOAT_EQ(first.wakeupsPerSecond, 4.5f) << "the entity's rate";
  // Both processes of the path are added up: 3.2 + 0.5 gives 3.7%, and 300 + 1 gives 301 MB, with
  // 1u << 20 bytes to the MB.
  EXPECT_EQ(runtimeSummary(index.matches(ScannerItem("x", "/a").program("/usr/local/bin/tool"))), "3.7% · 301 MB");

  EXPECT_TRUE(PersistenceRuntimeIndex(scannerSnapshot({})).byProcessName.empty());
}

// The report lists the items out of rank order, and two share a name, so that rank, name and
// report position each have to decide at least one place.
TEST(ScannerRiskOrder, RankThenNameInTheUsersOrderThenReportOrder) {
  // Names compare by the user's locale, so the test fixes one instead of depending on the machine
  // it runs on.
  halvern_ui::testing::ScopedLocale locale("en_US");
  // One live process is enough: the two items with this program path become active and the other
  // five stay idle.
  const auto snapshot = scannerSnapshot({scannerEntity("e", {{5, "/usr/bin/live", "live"}})});
  auto report = scannerReport({
      ScannerItem("cron", "/1").label("danger idle").risk("danger"),
      ScannerItem("cron", "/2").label("review live").risk("review").program("/usr/bin/live"),
      ScannerItem("cron", "/3").label("danger live").risk("danger").program("/usr/bin/live"),
      ScannerItem("cron", "/4").label("beta").risk("warning"),
      ScannerItem("cron", "/5").label("Alpha").risk("warning"),
      ScannerItem("cron", "/6").label("same").risk("Warning"),
      ScannerItem("cron", "/7").label("same").risk("expected"),
  });
  PersistenceViewState state;
  state.hideAppleSigned = false;
  // Ranks: danger 8, warning 6, review 4, else 0, plus 1 when active; "Warning" is no
  // warning (risk levels compare exactly), so both "same" items rank 0.
  const auto content = buildScannerContent(report, snapshot, state, {});
  // This is a reference into content, which therefore has to stay a named local for the rest of
  // the test.
  const auto& all = content.allItems;
  // The ranks run 9 for "danger live", 8 for "danger idle", 6 for "Alpha" and "beta", 5 for
  // "review live" and 0 for the last two. "beta" comes first in the report, so it is the name that
  // puts "Alpha" ahead.
  EXPECT_EQ(scannerNames(report, all),
            (std::vector<std::string>{"danger live", "danger idle", "Alpha", "beta", "review live", "same", "same"}))
      << "an active item leads its level; an active review (5) stays under a warning (6)";
  // The names cannot show which "same" came first, so the positions are compared: 5 is "/6" and 6
  // is "/7".
  EXPECT_EQ(all[5], 5u) << "equal rank and name keep report order";
  EXPECT_EQ(all[6], 6u);
  EXPECT_EQ(content.attention, (std::vector<std::size_t>(all.begin(), all.end() - 1)))
      << "every list keeps the one order; \"Warning\" needs attention yet ranks 0, \"expected\" needs none";
  // Active Now is ordered by the same ranks, 9 before 5, although the report has the review item
  // first.
  EXPECT_EQ(scannerNames(report, content.activeNow), (std::vector<std::string>{"danger live", "review live"}));
}

// The fourth item is packaged, risky and running at once, so it qualifies for the three lists and
// only the hide switch can keep it out of them.
TEST(ScannerSearchAndHide, TrimmedQueryOverTheCorpusAndTheHideRuleInEveryList) {
  const auto snapshot = scannerSnapshot({scannerEntity("e", {{5, "/usr/bin/apple-tool", "apple-tool"}})});
  auto report = scannerReport({
      ScannerItem("login-item", "/home/a/.config/autostart/chat.desktop").label("Chat").user(),
      ScannerItem("login-item", "/etc/xdg/AUTOSTART/tray.desktop").label("Tray"),
      ScannerItem("cron", "/etc/cron.d/job").label("Job").hints({"Review the autostart folder"}),
      ScannerItem("launch-daemon", "/etc/systemd/system/apple.service")
          .label("Packaged")
          .program("/usr/bin/apple-tool")
          .risk("danger")
          .apple(),
  });
  // The corpus is one lower-case string of fields joined by single spaces, with the reasons and
  // then the notes at the end. "systemd" and "root" come from the fixture's defaults, as the test
  // does not set them.
  EXPECT_EQ(searchCorpus(ScannerItem("Cron", "/P").label("L").program("/B").programName("N").reasons({"R1", "R2"})
                             .notes({"N1", "N2"})),
            "cron systemd root l /p /b n r1 r2 n1 n2");
  // An absent field still adds its separator. The missing label leaves two spaces before "/p", and
  // program, name, reasons and notes leave four after it.
  EXPECT_EQ(searchCorpus(ScannerItem("cron", "/p")), "cron systemd root  /p    ") << "absent fields stay empty";

  PersistenceViewState state;
  // Blanks and the newline around the query are dropped and case is ignored on both sides, so
  // "autostart" also finds the path with AUTOSTART in it.
  state.searchText = " Autostart \n";
  EXPECT_EQ(scannerNames(report, buildScannerContent(report, snapshot, state, {}).allItems),
            (std::vector<std::string>{"Chat", "Tray"})) << "a match only in an action hint finds nothing";

  // The packaged item does not match "autostart", so the query has to go before the hide switch
  // can be seen to act on it.
  state.searchText.clear();
  for (const auto section : {PersistenceSection::attention, PersistenceSection::activeNow,
                             PersistenceSection::allItems}) {
    state.hideAppleSigned = true;
    const auto hidden = buildScannerContent(report, snapshot, state, {});
    // With the switch on, Active Now is empty here and this loop checks nothing for it. The second
    // half, with the switch off, shows that the packaged item does belong there.
    for (const std::size_t i : hidden.list(section)) {
      EXPECT_FALSE(report.items[i].isApple) << rawValue(section);
    }
    state.hideAppleSigned = false;
    // The const auto makes its own vector, which outlives the temporary content it was taken from.
    const auto shown = buildScannerContent(report, snapshot, state, {}).list(section);
    // This one is an ASSERT because front() on an empty vector is undefined.
    ASSERT_FALSE(shown.empty()) << rawValue(section);
    // Position 3 is the packaged item: danger gives 8 and the running process adds 1, so 9 puts it
    // before the rest.
    EXPECT_EQ(shown.front(), 3u) << "the active, risky item leads once shown: " << rawValue(section);
  }
}

// The filters are tested one item at a time through matchesAllItemsFilter, without search or hide.
// The index comes from an empty snapshot, so no item here counts as active.
TEST(ScannerFilters, EachFilterTestsItsRule) {
  const PersistenceRuntimeIndex index(scannerSnapshot({}));
  struct Case {
    const char* what;
    PersistenceItemModel item;
    bool passes;
  };
  // When there is a signature, its class decides. When there is none, as after a fast scan, the
  // kind decides instead: a launch-agent passes, a cron entry does not, and a packaged item is
  // kept out even with a passing kind. A signature without a class is not the same as no signature
  // and fails.
  const Case unsignedCases[] = {
      {"adhoc", ScannerItem("launch-daemon", "/a").signature("adhoc"), true},
      {"unsigned", ScannerItem("launch-daemon", "/a").signature("unsigned"), true},
      {"other", ScannerItem("launch-daemon", "/a").signature("other"), true},
      {"developer_id", ScannerItem("launch-daemon", "/a").signature("developer_id"), false},
      {"a package's", ScannerItem("launch-daemon", "/a").signature("apple"), false},
      {"a signature without a class", ScannerItem("launch-daemon", "/a").signature(std::nullopt), false},
      {"fast-scanned launch-agent", ScannerItem("launch-agent", "/a"), true},
      {"fast-scanned cron", ScannerItem("cron", "/etc/crontab"), false},
      {"fast-scanned packaged item", ScannerItem("launch-agent", "/a").apple(), false},
  };
  for (const Case& c : unsignedCases) {
    EXPECT_EQ(matchesAllItemsFilter(c.item, index, PersistenceFilter::unsigned_, {}), c.passes) << c.what;
  }

  const PersistenceItemModel plain = ScannerItem("cron", "/a").program("/usr/bin/job");
  // It differs from the item above in its program alone, which is enough to give it another id.
  const PersistenceItemModel renamed = ScannerItem("cron", "/a").program("/usr/bin/job2");
  // The changed set holds ids, so an item whose program was replaced no longer matches an entry
  // made for the old one.
  const PersistenceChangedIds changed{plain.id()};
  EXPECT_TRUE(matchesAllItemsFilter(plain, index, PersistenceFilter::changed, changed));
  EXPECT_FALSE(matchesAllItemsFilter(renamed, index, PersistenceFilter::changed, changed)) << "a new program, a new id";
  // The item's own modified flag is a second way into the changed filter and works with an empty
  // set.
  EXPECT_TRUE(matchesAllItemsFilter(ScannerItem("cron", "/b").modified(), index, PersistenceFilter::changed, {}));
  EXPECT_FALSE(matchesAllItemsFilter(plain, index, PersistenceFilter::attention, {}));
  // The same item fails attention with an empty set and passes once its id is in the set, so a
  // change alone is enough to need attention.
  EXPECT_TRUE(matchesAllItemsFilter(plain, index, PersistenceFilter::attention, changed));
  // A risk level that no rule knows needs attention rather than being passed over as expected.
  EXPECT_TRUE(matchesAllItemsFilter(ScannerItem("cron", "/c").risk("odd"), index, PersistenceFilter::attention, {}));
  EXPECT_TRUE(matchesAllItemsFilter(ScannerItem("cron", "/d").user(), index, PersistenceFilter::user, {}));
  EXPECT_FALSE(matchesAllItemsFilter(ScannerItem("cron", "/d").user(), index, PersistenceFilter::system, {}));
  EXPECT_FALSE(matchesAllItemsFilter(plain, index, PersistenceFilter::active, {}));

  // The cast walks the values from 0 to the count, so the enumerators have to stay contiguous and
  // the count has to grow with them. A value whose text does not read back as itself fails here.
  for (std::size_t i = 0; i < kPersistenceFilterCount; ++i) {
    const auto filter = static_cast<PersistenceFilter>(i);
    EXPECT_EQ(persistenceFilterFromRawValue(rawValue(filter)), filter);
  }
  for (std::size_t i = 0; i < kPersistenceSectionCount; ++i) {
    const auto section = static_cast<PersistenceSection>(i);
    EXPECT_EQ(persistenceSectionFromRawValue(rawValue(section)), section);
  }
  // Raw values are matched exactly: no change of case, no trimming, and not the enumerator's
  // spelling, whose underscore is there because unsigned is a C++ keyword.
  for (const char* raw : {"Unsigned", "unsigned_", "signing", " all", ""}) {
    EXPECT_FALSE(persistenceFilterFromRawValue(raw)) << raw;
  }
  // Section names are as strict: "activenow" and "active_now" are both refused for activeNow.
  for (const char* raw : {"activenow", "active_now", "Summary", ""}) {
    EXPECT_FALSE(persistenceSectionFromRawValue(raw)) << raw;
  }
}

TEST(ScannerTexts, TargetStatusRuntimeSummaryAndTone) {
  struct Case {
    PersistenceItemModel item;
    const char* status;
  };
  // The first two rows differ in kind alone. A cron entry is a shell line whatever its target
  // says, while for a login item a missing target wins over its signature. An existence that is
  // unknown, with no signature either, reads "not checked".
  const Case cases[] = {
      {ScannerItem("cron", "/a").exists(false).signature("apple"), "shell line"},
      {ScannerItem("login-item", "/a").exists(false).signature("apple"), "missing"},
      {ScannerItem("login-item", "/a").exists(std::nullopt), "not checked"},
      {ScannerItem("login-item", "/a").exists(true).signature("apple"), "Debian package"},
      {ScannerItem("login-item", "/a").signature("adhoc"), "Ad-hoc"},
      {ScannerItem("login-item", "/a").signature(std::nullopt), "Unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(targetStatus(c.item), c.status);

  // No matches at all gives a word, not zero figures; a linked process that is nearly idle gives
  // "0.0%" as in the next check.
  EXPECT_EQ(runtimeSummary({}), "inactive");
  EXPECT_EQ(runtimeSummary({{.cpuPercent = 0.04f, .memoryBytes = 5u << 20}}), "0.0% · 5 MB");
  // The sums are 3.2 + 1.5 = 4.7% and 300 + 212 = 512 MB.
  EXPECT_EQ(runtimeSummary({{.cpuPercent = 3.2f, .memoryBytes = 300u << 20}, {.cpuPercent = 1.5f, .memoryBytes = 212u << 20}}),
            "4.7% · 512 MB");
  EXPECT_EQ(runtimeSummary({{.memoryBytes = UINT64_MAX}, {.memoryBytes = UINT64_MAX}}),
            runtimeSummary({{.memoryBytes = UINT64_MAX}}))
      << "the sum saturates";

  // The tone compares risk levels exactly, as the rank does, so "Danger" falls through to the
  // ready colour.
  EXPECT_EQ(riskTone(ScannerItem("cron", "/a").risk("danger")), statusColour(Status::error));
  EXPECT_EQ(riskTone(ScannerItem("cron", "/a").risk("warning")), statusColour(Status::warning));
  EXPECT_EQ(riskTone(ScannerItem("cron", "/a").risk("review")), toneColour(Tone::network));
  EXPECT_EQ(riskTone(ScannerItem("cron", "/a").risk("Danger")), statusColour(Status::ready));

  // The program name goes before the program path, and the item's own path is the last resort, so
  // these items have a name to show even without a label.
  EXPECT_EQ(displayName(ScannerItem("cron", "/p").programName("n").program("/b")), "n");
  EXPECT_EQ(displayName(ScannerItem("cron", "/p").program("/b")), "/b");
  EXPECT_EQ(displayName(ScannerItem("cron", "/p")), "/p");
}

// The lists passed in are positions in items, as in the content's lists, so a group appears only
// for a kind that is really listed.
TEST(ScannerKindGroups, KnownKindsInTheirOrderThenOthersAsFirstMet) {
  const std::vector<PersistenceItemModel> items{
      ScannerItem("timer", "/1"), ScannerItem("cron", "/2"), ScannerItem("socket", "/3"),
      ScannerItem("user-launch-agent", "/4"), ScannerItem("timer", "/5"), ScannerItem("system-launch-daemon", "/6"),
  };
  // "cron" is met first at position 1, yet "user-launch-agent" leads, because known kinds keep
  // their fixed order.
  EXPECT_EQ(groupedKinds(items, {1, 3}), (std::vector<std::string>{"user-launch-agent", "cron"}));
  // The two timers at 0 and 4 make one group. It stands before "socket" because it was met at 0
  // and the socket at 2.
  EXPECT_EQ(groupedKinds(items, {0, 1, 2, 3, 4, 5}),
            (std::vector<std::string>{"user-launch-agent", "cron", "system-launch-daemon", "timer", "socket"}))
      << "every counted item has a group";
  EXPECT_TRUE(groupedKinds(items, {}).empty());
}

TEST(ScannerContent, CountsAreTheListsAndTheStripCountsEveryItem) {
  const auto snapshot = scannerSnapshot({scannerEntity("e", {{5, "/usr/bin/live", "live"}})});
  auto report = scannerReport({
      ScannerItem("cron", "/1").label("a").program("/usr/bin/live"),
      ScannerItem("cron", "/2").label("b").risk("warning").apple(),
      ScannerItem("timer", "/3").label("c").modified(),
      ScannerItem("cron", "/4").label("d"),
      ScannerItem("cron", "/5").label("e"),
      ScannerItem("cron", "/6").label("f").user().risk("review"),
  });
  // The total is far from the six items, so a summary count of 40 can only have come from the
  // report's summary.
  report.summary.totalItems = 40;
  // The locations count adds the sources that could not be read: two scanned and one degraded make
  // 3.
  report.scannedLocations = {"/etc/cron.d", "/etc/crontab"};
  report.degraded = {{"root crontab", "The root crontab could not be read."}};
  PersistenceViewState state;
  // The filter narrows All Items alone. The user's item f drops out of that list but stays at the
  // head of Attention.
  state.filter = PersistenceFilter::system;
  const PersistenceChangedIds changed{report.items[3].id()};
  using List = std::vector<std::size_t>;
  struct Case {
    const char* search;
    List attention;
    List activeNow;
    List allItems;
    std::int64_t hidden;  // b, the packaged warning, when the search lets it through
  };
  // a is active, c modified, d in the changed set, f risky but the user's, b packaged.
  const Case cases[] = {
      {"", {5, 0, 2, 3}, {0}, {0, 2, 3, 4}, 1},
      {"  C  ", {5, 0, 2, 3}, {0}, {0, 2, 3, 4}, 1},
      {" Timer ", {2}, {}, {2}, 0},
      {"zzz", {}, {}, {}, 0},
  };
  // The trimmed "c" matches the same items as an empty query, since "cron" contains it and the
  // timer has it as its label. "timer" leaves item 2 alone, and b, a cron entry, then no longer
  // counts as hidden.
  for (const Case& c : cases) {
    state.searchText = c.search;
    const auto content = buildScannerContent(report, snapshot, state, changed);
    // f leads with review's 4, a follows with 1 for being active, and c and d at 0 are put in
    // order by name.
    EXPECT_EQ(content.attention, c.attention) << c.search;
    EXPECT_EQ(content.activeNow, c.activeNow) << c.search;
    EXPECT_EQ(content.allItems, c.allItems) << c.search << ": the system filter keeps the expected e, not f";
    for (const auto section : {PersistenceSection::attention, PersistenceSection::activeNow,
                               PersistenceSection::allItems}) {
      // The size is unsigned and the count is signed, so the cast keeps the comparison between
      // equal types.
      EXPECT_EQ(content.count(section), static_cast<std::int64_t>(content.list(section).size()))
          << c.search << " " << rawValue(section);
    }
    EXPECT_EQ(content.summaryCount, 40);
    EXPECT_EQ(content.locationsCount, 3);
    EXPECT_EQ(content.stripActiveCount, 1) << "the strip ignores search and hide";
    // The two are c by its modified flag and d by its id in the changed set.
    EXPECT_EQ(content.stripChangedCount, 2);
    // Here b counts too, which makes five where the Attention list shows four.
    EXPECT_EQ(content.stripAttentionCount, 5);
    EXPECT_EQ(content.hiddenCount, c.hidden) << c.search;
    EXPECT_EQ(content.hidden(PersistenceSection::attention), c.hidden) << c.search;
    // b is not running, so the switch keeps nothing out of Active Now, whatever the search.
    EXPECT_EQ(content.hidden(PersistenceSection::activeNow), 0) << c.search;
    EXPECT_EQ(content.hidden(PersistenceSection::allItems), c.hidden) << c.search;
    // Summary lists no entries, so nothing can be hidden from it.
    EXPECT_EQ(content.hidden(PersistenceSection::summary), 0);
  }
  state.hideAppleSigned = false;
  EXPECT_EQ(buildScannerContent(report, snapshot, state, changed).hiddenCount, 0) << "nothing hidden with the switch off";
  state.hideAppleSigned = true;
  // The loop ends with "zzz" as the query, which would leave the lists below empty.
  state.searchText.clear();
  EXPECT_EQ(buildScannerContent(report, snapshot, state, changed).attentionCount, 4) << "the packaged item is hidden";
  state.filter = PersistenceFilter::attention;
  EXPECT_EQ(buildScannerContent(report, snapshot, state, changed).allItems, (List{5, 0, 2, 3}))
      << "the attention filter is the Attention list's rule";
  state.filter = PersistenceFilter::changed;
  // c and d again, the same two that the strip counts as changed.
  EXPECT_EQ(buildScannerContent(report, snapshot, state, changed).allItems, (List{2, 3}));
  state.filter = PersistenceFilter::active;
  EXPECT_EQ(buildScannerContent(report, snapshot, state, changed).allItems, (List{0}));
}

// Zero gives an empty text, so there is nothing to show when nothing is hidden. One and many
// differ in the noun and, in the longer text, also in "it" or "them".
TEST(ScannerTexts, WhatTheHideSwitchKeepsOutAndWhatTheCountsCount) {
  EXPECT_EQ(hiddenEntriesText(0), "");
  EXPECT_EQ(hiddenEntriesText(1), "1 system entry hidden");
  EXPECT_EQ(hiddenEntriesText(12), "12 system entries hidden");
  EXPECT_EQ(hiddenEmptyDescription(0), "");
  EXPECT_EQ(hiddenEmptyDescription(1), "1 system entry hidden by Hide Debian/System; turn the switch off to list it.");
  EXPECT_EQ(hiddenEmptyDescription(12),
            "12 system entries hidden by Hide Debian/System; turn the switch off to list them.");
  EXPECT_EQ(sectionCountsNote(130, 0),
            "Summary and its cards count all 130 entries of the scan; Attention, Active Now and All Items count "
            "the entries they list.");
  // The bracket appears only with something hidden; the totals before it are worded the same
  // either way.
  EXPECT_EQ(sectionCountsNote(130, 123),
            "Summary and its cards count all 130 entries of the scan; Attention, Active Now and All Items count "
            "the entries they list (123 system entries hidden).");
}

// The first argument is the number of entries that need attention, and the mode picks the third
// text. The result has three rows in a fixed order.
TEST(ScannerGuidance, CountsAndTheExactDeepMode) {
  const auto zero = summaryGuidance(0, 0, "fast");
  // The checks below index the rows, so a wrong size has to stop the test here.
  ASSERT_EQ(zero.size(), 3u);
  EXPECT_EQ(zero[0].detail, "No risky, changed, or active entries require review right now.");
  EXPECT_EQ(zero[1].detail, "0 startup entries are linked to live process metrics in the current Monitor snapshot.");
  EXPECT_EQ(zero[2].detail, "Fast scan avoids package verification of every target. Run deep audit when an entry is unexpected.");
  const auto one = summaryGuidance(1, 2, "deep");
  EXPECT_EQ(one[0].detail, "1 entry or entries deserve review before browsing the full inventory.");
  EXPECT_EQ(one[2].detail, "This scan includes package verification detail for targets.");
  // Only the exact "deep" gives the verification text. Another case, a trailing space or an empty
  // mode gets the fast-scan wording.
  for (const char* mode : {"Deep", "", "deep "}) EXPECT_EQ(summaryGuidance(0, 0, mode)[2].detail, zero[2].detail);
  EXPECT_EQ((std::vector<std::string>{zero[0].symbol, zero[1].symbol, zero[2].symbol}),
            (std::vector<std::string>{"exclamationmark.triangle", "waveform.path.ecg", "signature"}));
}

}  // namespace
}  // namespace halvern_ui::persistence
