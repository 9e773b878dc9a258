// The later sections' texts as tables: the process tree's body order and caps, the memory
// cards' sums over the region vocabulary with a capture running or failed, the delta
// cards' signs and modes, the approval queue's leading run, the caps of the recent
// changes and the sampled stacks, and which configured addresses become links.
#include <gtest/gtest.h>

#include <limits>

#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/tarnel/memory_regions.h"
#include "halvern/ui/tarnel/tarnel_section_texts.h"
#include "tarnel_fixtures.h"

namespace halvern_ui::tarnel {
namespace {

using namespace testing;  // NOLINT: the fixture builders

// Every node gets the same owner, relation and figures, so the expected texts follow from the
// title and pid alone. Pid 100 gives the id "tarnel-100-child", and each node reads "12.2% CPU"
// and "3 processes · 12 MB subtree memory".
ProcessTreeNodeReportModel sectionNode(std::string title, std::uint32_t pid, std::vector<std::string> badges = {}) {
  ProcessTreeNodeReportModel node;
  node.title = std::move(title);
  node.pid = pid;
  node.ownerEntityId = "tarnel";
  node.relation = "child";
  node.subtreeCpuPercent = 12.25f;
  node.subtreeProcessCount = 3;
  node.subtreeMemoryBytes = 12 * kMiB;
  node.badges = std::move(badges);
  return node;
}

// Fills just the two region fields the sums and rows are checked on. The order given is the order
// of the report's regions, and a kind named twice stays two regions, so a test can put a chosen
// region beyond the cap.
EntityMemoryBreakdownReportModel sectionBreakdown(std::vector<std::pair<std::string, std::uint64_t>> regions) {
  EntityMemoryBreakdownReportModel report;
  report.memoryMetricNote = "Resident bytes per mapping kind.";
  for (auto& [type, bytes] : regions) {
    MemoryRegionBreakdownReportModel region;
    region.regionType = type;
    region.residentBytes = bytes;
    report.regions.push_back(region);
  }
  return report;
}

// Returns a reference into the texts passed in, so they must outlive its use. The tests therefore
// keep each section in a local before asking for a card. With two cards of one title the first
// would win.
const MetricCardTexts& sectionCardNamed(const MemorySectionTexts& texts, std::string_view title) {
  for (const auto& card : texts.cards) {
    if (card.title == title) return card;
  }
  // A reference has no empty value to return, so a missing title throws. GoogleTest reports the
  // exception as a failure of the running test, which ends there.
  throw std::runtime_error("no card");
}

TEST(TarnelSectionTexts, ProcessTreeKeepsItsReportUnderARefresh) {
  EntityProcessTreeReportModel report;
  report.groupedProcessCount = 4;
  report.expandedProcessCount = 9;
  report.seedEntityIds = {"a", "b"};
  std::vector<ProcessTreeNodeReportModel> branches;
  // Eight branches with pids 100 to 107, two more than the section lists.
  for (std::uint32_t i = 0; i < 8; ++i) branches.push_back(sectionNode("node " + std::to_string(i), 100 + i));
  // One plain badge and one with markup: the joined line below must carry the markup as ordinary
  // characters.
  branches[0].badges = {"shell", "<b>x</b>"};
  report.roots = {sectionNode("tarnel", 42), sectionNode("sleep", 43)};

  // A refresh running and even an error stored: the cached report shows, no spinner.
  const auto cached = processTreeSection(&report, branches, {.loading = true, .error = "failed"});
  EXPECT_EQ(cached.body, SectionBody::report);
  // Seeds shows how many seed entities there are, here two, and not their ids. Grouped and
  // Expanded are the report's own counts, independent of the eight branches passed beside it.
  EXPECT_EQ(cached.stats, (std::vector<SmallStatTexts>{{"Grouped", "4"}, {"Expanded", "9"}, {"Seeds", "2"}}));
  EXPECT_FALSE(cached.reasons) << "no reasons, no line";
  ASSERT_EQ(cached.branches.size(), 6u);
  EXPECT_EQ(cached.branches[0].id, "tarnel-100-child");
  // 12.25 is exact in binary and lies halfway between two one-decimal figures. It is expected to
  // read 12.2, so a formatter that rounds halves up would fail here.
  EXPECT_EQ(cached.branches[0].cpuText, "12.2% CPU");
  EXPECT_EQ(cached.branches[0].countLine, "3 processes · 12 MB subtree memory");
  EXPECT_EQ(cached.branches[0].badges, "shell · <b>x</b>");
  EXPECT_FALSE(cached.branches[1].badges) << "a node without badges has two lines";
  // The tree's first root heads the rows, whatever its branches; a further root, another
  // process of the family started elsewhere, follows the branches.
  ASSERT_TRUE(cached.root);
  EXPECT_EQ(cached.root->title, "tarnel");
  EXPECT_EQ(cached.root->id, "tarnel-42-child");
  ASSERT_EQ(cached.otherRoots.size(), 1u);
  EXPECT_EQ(cached.otherRoots[0].title, "sleep");
  EXPECT_EQ(cached.otherRoots[0].id, "tarnel-43-child");

  report.groupingReasons = {"same bundle", "spawned by Tarnel"};
  // The branches are an argument of their own, so the same report can be shown with none. The
  // three statistics come from the report and stay.
  const auto empty = processTreeSection(&report, {}, {});
  EXPECT_EQ(empty.reasons, "same bundle · spawned by Tarnel");
  EXPECT_TRUE(empty.branches.empty()) << "the placeholder, the statistics still shown";
  EXPECT_EQ(empty.stats.size(), 3u);

  // Without a report: the error, else the spinner, else nothing.
  const auto failed = processTreeSection(nullptr, branches, {.loading = true, .error = "Process-tree failed."});
  // Both a run and an error are set here. Without a cached report the error wins over the spinner,
  // so swapping the two checks would hide the message.
  EXPECT_EQ(failed.body, SectionBody::error);
  EXPECT_EQ(failed.errorText, "Process-tree failed.");
  EXPECT_EQ(processTreeSection(nullptr, {}, {.loading = true, .error = std::nullopt}).body, SectionBody::loading);
  EXPECT_EQ(processTreeSection(nullptr, {}, {}).body, SectionBody::nothing);
}

TEST(TarnelSectionTexts, MemoryCardsSumTheRegionVocabulary) {
  // The byte and number texts are compared letter by letter, so the locale is pinned for the whole
  // test.
  const ScopedLocale english("en_US");
  auto tarnel = Entity("tarnel", EntityKind::App).metrics(3, 500 * kMiB, 600 * kMiB).entity;
  tarnel.trend.memory_resident_bytes = {1, 2, 3};

  // No report: zeros and the capture hints; nothing below the cards.
  const auto none = memorySection(tarnel, nullptr, {});
  EXPECT_TRUE(none.captureEnabled);
  EXPECT_EQ(none.body, SectionBody::nothing);
  ASSERT_EQ(none.cards.size(), 4u);
  EXPECT_EQ(sectionCardNamed(none, "Resident").value, "500 MB");
  EXPECT_EQ(sectionCardNamed(none, "Footprint").value, "600 MB");
  EXPECT_EQ(sectionCardNamed(none, "Malloc-backed").value, "0 MB");
  EXPECT_EQ(sectionCardNamed(none, "Malloc-backed").subtitle, "capture memory map for region truth");
  EXPECT_EQ(sectionCardNamed(none, "Graphics-backed").subtitle, "capture memory map for graphics split");
  // All four cards draw the resident trend, the malloc and graphics cards too, although their
  // values come from the region sums.
  for (const auto& card : none.cards) EXPECT_EQ(card.samples, (std::vector<double>{1, 2, 3})) << card.title;

  // Seven regions: six listed, all seven summed; one matching two graphics texts counts
  // once; the lower-case macOS prefix is not malloc-backed.
  const auto report = sectionBreakdown({{"heap", 10 * kMiB},
                                        {"anonymous", 20 * kMiB},
                                        {"graphics", 4 * kMiB},
                                        {"IOSurface IOAccelerator", kMiB},
                                        {"malloc_tiny", 100 * kMiB},
                                        {"file", 50 * kMiB},
                                        {"MALLOC_SMALL", 2 * kMiB}});
  const auto captured = memorySection(tarnel, &report, {});
  EXPECT_EQ(captured.body, SectionBody::report);
  EXPECT_EQ(captured.note, "Resident bytes per mapping kind.");
  ASSERT_EQ(captured.regions.size(), 6u);
  // The first six regions stay in report order and are not sorted by size: "file" with 50 MB comes
  // last, behind "graphics" with 4 MB. The seventh, MALLOC_SMALL, has no row.
  EXPECT_EQ(captured.regions[5].regionType, "file");
  EXPECT_EQ(captured.regions[0].bytes, "10 MB");
  // 10 (heap) + 20 (anonymous) + 2 (MALLOC_SMALL) = 32. The last one has no row, so summing the
  // listed rows would give 30, and a prefix test that ignored case would add the 100 of
  // malloc_tiny.
  EXPECT_EQ(sectionCardNamed(captured, "Malloc-backed").value, "32 MB");
  EXPECT_EQ(sectionCardNamed(captured, "Malloc-backed").subtitle, "resident malloc regions");
  // 4 (graphics) + 1 (the region whose name holds both IOSurface and IOAccelerator) = 5. Adding
  // once per matching text would give 6.
  EXPECT_EQ(sectionCardNamed(captured, "Graphics-backed").value, "5 MB");
  EXPECT_EQ(sectionCardNamed(captured, "Graphics-backed").subtitle, "DRM and GPU device mappings");

  // A capture under way: disabled, the spinner instead of the regions, the sums kept.
  const auto running = memorySection(tarnel, &report, {.loading = true, .error = "old"});
  EXPECT_FALSE(running.captureEnabled);
  // The stored error "old" does not show while a capture runs. Here loading outranks both the
  // error and the cached report, whereas the process tree keeps its report on show.
  EXPECT_EQ(running.body, SectionBody::loading);
  EXPECT_TRUE(running.regions.empty());
  EXPECT_EQ(sectionCardNamed(running, "Malloc-backed").value, "32 MB");

  // A failed capture dropped the report: its error, zeros and hints again.
  const auto failed = memorySection(tarnel, nullptr, {.error = "Memory breakdown could not be collected."});
  EXPECT_TRUE(failed.captureEnabled) << "the user can retry";
  EXPECT_EQ(failed.body, SectionBody::error);
  EXPECT_EQ(failed.errorText, "Memory breakdown could not be collected.");
  EXPECT_EQ(sectionCardNamed(failed, "Graphics-backed").value, "0 MB");
  EXPECT_EQ(sectionCardNamed(failed, "Graphics-backed").subtitle, "capture memory map for graphics split");

  // The sums saturate.
  const auto huge = sectionBreakdown({{"heap", std::numeric_limits<std::uint64_t>::max()}, {"anonymous", 5}});
  // A wrapping addition of 5 to the largest 64-bit value would leave 4, and the card would then
  // read as almost empty.
  EXPECT_EQ(regionSums(huge.regions).mallocBackedBytes, std::numeric_limits<std::uint64_t>::max());
}

TEST(TarnelSectionTexts, DeltaSignsAndModes) {
  const ScopedLocale english("en_US");
  // The two flags pick the format: bytes gives KB or MB, rate appends "/s", both together give
  // "KB/s". With neither, the figure has one decimal followed by the suffix.
  struct Case {
    double before, after;
    const char* suffix;
    bool bytes, rate;
    const char* change;
    const char* line;
  };
  // An unchanged pair has no sign, a rise gets "+" and a fall "-". In the byte rate row 3072 -
  // 1024 = 2048, which reads "+2 KB/s".
  const Case cases[] = {
      {12.0, 12.0, "%", false, false, "0.0%", "from 12.0% to 12.0%"},
      {80, 80, "", false, true, "0/s", "from 80/s to 80/s"},
      {12.0, 15.5, "%", false, false, "+3.5%", "from 12.0% to 15.5%"},
      {15.5, 12.0, "%", false, false, "-3.5%", "from 15.5% to 12.0%"},
      {10.0, 12.5, "", false, false, "+2.5", "from 10.0 to 12.5"},
      {1024, 3072, "", true, true, "+2 KB/s", "from 1 KB/s to 3 KB/s"},
      {3.0 * kMiB, 1.0 * kMiB, "", true, false, "-2 MB", "from 3 MB to 1 MB"},
      {90, 120, "", false, true, "+30/s", "from 90/s to 120/s"},
      // A byte value below zero or not finite reads as 0 bytes.
      {-5, std::numeric_limits<double>::quiet_NaN(), "", true, false, "0 MB", "from 0 MB to 0 MB"},
  };
  for (const auto& c : cases) {
    const auto texts = deltaTexts(c.before, c.after, c.suffix, c.bytes, c.rate);
    EXPECT_EQ(texts.change, c.change) << c.before << " → " << c.after;
    EXPECT_EQ(texts.line, c.line) << c.before << " → " << c.after;
  }
}

TEST(TarnelSectionTexts, CompareCardsAndTheMissingEarlierSide) {
  const ScopedLocale english("en_US");
  // The window text is local time, so the zone is pinned beside the locale. Without it the
  // expected hours would hold just on machines set to UTC.
  const halvern_platform::testing::ScopedVariable zone("TZ", std::string("UTC"));
  const std::vector<CompareChoice> one{{1, 1, "1"}};
  const std::vector<CompareChoice> two{{1, 1, "1"}, {2, 2, "2"}};
  // One snapshot leaves nothing to compare it with, so the pickers need at least two choices.
  EXPECT_FALSE(compareSection(one, std::nullopt).showPickers);
  const auto noReport = compareSection(two, std::nullopt);
  // Two choices are enough for the pickers even when no report exists. Both states have to be
  // handled apart.
  EXPECT_TRUE(noReport.showPickers);
  EXPECT_FALSE(noReport.hasReport);

  // Tarnel absent from the earlier snapshot: every change is the after value, "+" when above 0.
  CompareReport report{.beforeMillis = 1'700'000'000'500, .afterMillis = 1'700'000'060'000};
  // The earlier side's CPU, resident and disk figures are not set and count as 0, so each of the
  // three changes equals its after value.
  report.afterCpuPercent = 4;
  report.afterResidentBytes = 2 * kMiB;
  report.afterDiskBps = 2048;
  report.beforeLinkedSessions = 2;
  report.afterLinkedSessions = 2;
  const auto texts = compareSection(two, report);
  ASSERT_TRUE(texts.hasReport);
  // 1'700'000'000 seconds is 22:13:20 UTC, and the later side is one minute on. U+202F is the
  // narrow no-break space before PM; an ordinary space would not match.
  EXPECT_EQ(texts.window, "Nov 14, 2023, 10:13\u202FPM → Nov 14, 2023, 10:14\u202FPM");
  ASSERT_EQ(texts.cards.size(), 6u);
  const char* titles[] = {"CPU", "Resident", "Footprint", "Wakeups", "Disk", "Friction"};
  const char* changes[] = {"+4.0%", "+2 MB", "0 MB", "0/s", "+2 KB/s", "0.0"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(texts.cards[i].title, titles[i]);
    EXPECT_EQ(texts.cards[i].change, changes[i]) << titles[i];
    // The shared beginning "from 0" fits each unit, whether the text goes on as "0.0%", "0 MB",
    // "0/s" or "0 bytes/s".
    EXPECT_TRUE(texts.cards[i].line.starts_with("from 0")) << texts.cards[i].line;
  }
  // A card's samples are just its two sides, before and then after, so its line has two points.
  EXPECT_EQ(texts.cards[1].samples, (std::vector<double>{0, 2.0 * kMiB}));
  // A byte rate of zero reads "0 bytes/s", while a zero byte amount in the Footprint card reads "0
  // MB".
  EXPECT_EQ(texts.cards[4].line, "from 0 bytes/s to 2 KB/s");
  EXPECT_EQ(texts.linkedLine, "Linked session count changed from 2 to 2.") << "shown when equal";
}

TEST(TarnelSectionTexts, QueueChangesForensicsAndStacks) {
  const ScopedLocale english("en_US");
  const halvern_platform::testing::ScopedVariable zone("TZ", std::string("UTC"));
  auto summary = [](std::string id, std::string status, std::optional<std::string> pending) {
    SessionSummary s;
    s.id = std::move(id);
    s.status = std::move(status);
    s.pendingApprovalDescription = std::move(pending);
    return s;
  };
  // The leading run only: an empty description and an upper-case status count.
  const std::vector<SessionSummary> sessions{summary("a", "idle", ""), summary("b", "NEEDS APPROVAL", std::nullopt),
                                             summary("c", "idle", std::nullopt),
                                             summary("d", "approval", std::nullopt)};
  // The first session counts through its pending description, though that is empty, and the second
  // through its status in upper case. The third has neither and ends the run, so the fourth is not
  // counted although its status asks for approval.
  EXPECT_EQ(approvalQueueLength(sessions), 2u);
  // Starting at the third session the run ends at once: 0, even with an approval behind it.
  EXPECT_EQ(approvalQueueLength(std::span(sessions).subspan(2)), 0u);

  std::vector<TimelineEvent> events;
  // Eleven events, one over the cap. The first has an empty detail, the second is a warning and
  // the third critical, so each special case falls on a row that is kept.
  for (int i = 0; i < 11; ++i) {
    TimelineEvent e;
    e.id = "e" + std::to_string(i);
    e.timestamp_millis = 1'700'000'000'000;
    e.title = "event";
    e.detail = i == 0 ? "" : "detail";
    e.severity = i == 1 ? TimelineSeverity::Warning : i == 2 ? TimelineSeverity::Critical : TimelineSeverity::Info;
    events.push_back(e);
  }
  const auto rows = recentChangeRows(events);
  ASSERT_EQ(rows.size(), 10u);
  // The rows are the first ten in the order given, e0 to e9. The list is cut at its end, so the
  // caller's order decides which event drops out.
  EXPECT_EQ(rows[9].id, "e9");
  // An empty detail becomes no detail at all, so the row need not lay out a blank line.
  EXPECT_FALSE(rows[0].detail);
  EXPECT_EQ(rows[1].detail, "detail");
  EXPECT_EQ(rows[0].time, "Nov 14, 2023, 10:13\u202FPM");
  EXPECT_EQ(rows[0].tone, statusColour(Status::ready));
  EXPECT_EQ(rows[1].tone, statusColour(Status::warning));
  EXPECT_EQ(rows[2].tone, statusColour(Status::error));
  // Exactly ten events pass uncut, which fixes the cap from the other side.
  EXPECT_EQ(recentChangeRows(std::span(events).first(10)).size(), 10u);

  const std::vector<ForensicsItem> items{{"with", "t", "d", ColourToken::red, 1'700'000'000'000},
                                         {"without", "t", "d", ColourToken::blue, std::nullopt}};
  const auto forensics = forensicsRows(items);
  EXPECT_EQ(forensics[0].time, "Nov 14, 2023, 10:13\u202FPM");
  EXPECT_FALSE(forensics[1].time) << "an item without a time shows none";

  EntityProfileReportModel profile;
  profile.summary = "6 stacks";
  for (int i = 0; i < 6; ++i) {
    profile.topStacks.push_back({.threadLabel = "t" + std::to_string(i), .queueLabel = {}, .sampleCount = 1,
                                 .topFrames = {}, .classification = "busy"});
  }
  const auto shown = profileBlock(&profile, false);
  EXPECT_EQ(shown.body, SectionBody::report);
  EXPECT_EQ(shown.lead, "6 stacks");
  // Six stacks are cut to the first four, t0 to t3, in report order.
  ASSERT_EQ(shown.stacks.size(), 4u);
  EXPECT_EQ(shown.stacks[3]->threadLabel, "t3");
  // Loading outranks the report in this block. The process tree is the other way round, so the two
  // rules must not be merged.
  EXPECT_EQ(profileBlock(&profile, true).body, SectionBody::loading) << "a new run hides the older report";
  EXPECT_EQ(profileBlock(nullptr, false).body, SectionBody::nothing);

  WakeupAttributionReportModel wakeups;
  // The same six stacks, so the cap of four is checked for wakeups too. Cause and caveats are
  // still empty here and must come out as absent, not as empty lines.
  wakeups.queueBreakdown = profile.topStacks;
  const auto bare = wakeupBlock(&wakeups, false);
  EXPECT_FALSE(bare.lead);
  EXPECT_FALSE(bare.caveats);
  EXPECT_EQ(bare.stacks.size(), 4u);
  wakeups.dominantCause = "timer";
  wakeups.caveats = {"Sampled.", "Approximate."};
  // Caveats are whole sentences and are joined by a space, unlike badges and grouping reasons,
  // which are joined by " · ".
  EXPECT_EQ(wakeupBlock(&wakeups, false).caveats, "Sampled. Approximate.");
  EXPECT_EQ(wakeupBlock(&wakeups, false).lead, "timer");
}

TEST(TarnelSectionTexts, OnlyHttpsAddressesBecomeLinks) {
  // One refusal per reason: empty, plain http, a local file, https without a host, no scheme at
  // all, a script scheme, and a space inside the host.
  for (const char* refused : {"", "http://example.org/tarnel", "file:///etc/passwd", "https://", "not a url",
                              "javascript:alert(1)", "https://exa mple.org/"}) {
    EXPECT_FALSE(isOfferedLink(refused)) << refused;
    // Passed in both places, so neither the first nor the second address may get round the check.
    EXPECT_TRUE(tarnelLinks(refused, refused).empty()) << refused;
  }
  EXPECT_TRUE(isOfferedLink("https://example.org/tarnel"));
  const auto links = tarnelLinks("https://example.org/tarnel", "https://git.example.org/tarnel/tarnel");
  // The first link is labelled with its own host. The second has a fixed label that does not
  // follow the address, as the host git.example.org shows.
  EXPECT_EQ(links, (std::vector<TarnelLink>{{"example.org", "https://example.org/tarnel", "globe"},
                                            {"Tarnel on GitHub", "https://git.example.org/tarnel/tarnel",
                                             "chevron.left.forwardslash.chevron.right"}}));
  // Each address stands alone.
  EXPECT_EQ(tarnelLinks("", "https://example.org/src").size(), 1u);
  EXPECT_EQ(tarnelLinks("https://example.org/", "http://example.org/src").front().label, "example.org");
}

}  // namespace
}  // namespace halvern_ui::tarnel
