// The later sections over the real application state and the fake engine, its scheduler
// holding each queued run: a pressed button disables before any new snapshot and a second
// press makes no second engine call, the two samples independent; the links hand the
// opener exactly their constant. Then the sections offscreen with reports (the process
// tree the one the fake engine writes with the engine's writer for the fixture's
// processes), running, failed and unreadable analyses, the pickers, and the not-running
// panel with and without a detail, outside texts read literally; light and dark
// screenshots, full and smallest size.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/tarnel/tarnel_model.h"
#include "halvern/ui/testing/view_harness.h"
#include "tarnel_fixtures.h"
#include "tarnel_view_items.h"
#include "test_support.h"

namespace halvern_ui::tarnel {
namespace {

using halvern_ui::testing::findNamed;
using halvern_ui::testing::isShown;
using halvern_ui::testing::Match;
using halvern_ui::testing::showsText;
using halvern_ui::testing::StateRig;
using halvern_ui::testing::ViewHarness;
using namespace testing;  // NOLINT: the fixture builders

// The entity id recurs in analysis keys (id, "|", analysis) and in branch row names (id, pid,
// relation). Changing it means changing the literal "branchRow-bundle-path:/opt/tarnel-3002-child"
// further down too.
constexpr const char* kSectionsTarnelId = "bundle-path:/opt/tarnel";

// One fixture for all the sections. With running false just the Tarnel entity is left out; the
// agent, the sessions, the timeline and the capability stay, so the not-running panel is tested
// against an otherwise full snapshot.
SystemSnapshot sectionsSnapshot(std::uint64_t sequence, bool running = true, std::string detail = "Tarnel MCP socket detected.") {
  std::vector<EntitySnapshot> entities{
      Entity("agent-a", EntityKind::AiAgent, "Claude Code").session("sess-a").process("claude", 4101, 20).friction(9)};
  if (running) {
    Entity tarnel = Entity(kSectionsTarnelId, EntityKind::App, "Tarnel")
                      .bundle("tarnel")
                      .process("tarnel", 3000, 8.2f, 610 * kMiB, 540 * kMiB)
                      .metrics(8.2f, 540 * kMiB, 610 * kMiB, 120, 2 * kMiB, 512 * 1024)
                      .recommendation("Trim <b>scrollback</b>", "Scrollback holds 200 MB.");
    // Seven shells below it, each running one more process: the tree's branches.
    for (std::uint32_t i = 0; i < 7; ++i) {
      // The shells have pids 3001 to 3007 under 3000, and each has a git process at its own pid
      // plus 100. That makes 1 + 7 + 7 = 15 processes, the Expanded figure. The first shell's name
      // is markup that must appear literally.
      tarnel.child(i == 0 ? "<a href=\"x\">y</a>" : "zsh " + std::to_string(i), 3001 + i, 3000, 3.5f, (70 - i) * kMiB)
          .child("git", 3101 + i, 3001 + i);
    }
    // Sixteen samples, 500 to 560 MiB in steps of 4. A later test appends one and counts 17.
    for (int i = 0; i < 16; ++i) tarnel.entity.trend.memory_resident_bytes.push_back((500ull + i * 4) * kMiB);
    // Tarnel goes in front because other code here changes its figures through entities.front().
    // Appending it would make those edits hit the agent instead.
    entities.insert(entities.begin(), tarnel.entity);
  }
  // The first session alone waits for approval, so the queue has one row. It is also the one
  // linked to the agent, which gives the linked session count of 1.
  std::vector<TarnelSessionSummary> records{
      Record("tab:a", "Fix flaky tests").linked({"agent-a"}).status("approval-needed").pending("Allow rm -rf build?"),
      Record("tab:b", "plain shell").status("idle")};
  auto snapshot = snapshotOf(std::move(entities), std::move(records), sequence, 1'700'000'000'000);
  for (int i = 0; i < 11; ++i) {
    auto& event = snapshot.timeline.emplace_back();
    event.id = "tarnel:" + std::to_string(i);
    // Each event is one minute older than the one before, so the list runs newest first. Eleven
    // events are one more than the section shows.
    event.timestamp_millis = 1'700'000'000'000 - static_cast<std::uint64_t>(i) * 60'000;
    event.entity_id = kSectionsTarnelId;
    event.title = i == 0 ? "<a href=\"x\">y</a>" : "Tarnel event " + std::to_string(i);
    // Events with an even index have no detail, so rows with and without a second line alternate.
    event.detail = i % 2 == 0 ? "" : "CPU rose above its baseline.";
    event.severity = i == 1 ? TimelineSeverity::Warning : i == 2 ? TimelineSeverity::Critical : TimelineSeverity::Info;
  }
  auto& capability = snapshot.capabilities.emplace_back();
  capability.kind = CapabilityKind::Tarnel;
  capability.health = CapabilityHealth::Degraded;
  capability.detail = std::move(detail);
  return snapshot;
}

// Queued runs wait on the fake scheduler until it is advanced. Before this call a test sees the
// state right after a press, after it the result.
void sectionsSettle(StateRig<>& rig) { rig.scheduler.advance(std::chrono::milliseconds(100)); }

// The engine answers the analyses with neither a report nor an error: their fallback errors.
void sectionsAnswerNothing(StateRig<>& rig) {
  for (const char* method : {"memoryBreakdownJson", "entityProcessTreeJson", "profileEntityJson", "wakeupAttributionJson"}) {
    // An empty answer has no report and no error text. Some tests rely on this to reach the fixed
    // fallback messages.
    rig.engine->answers.reports[method] = {};
  }
}

TEST(TarnelSectionsModel, APressDisablesAtOnceAndNeverStartsASecondRun) {
  StateRig<> rig;
  sectionsAnswerNothing(rig);
  rig.state->setSnapshot(sectionsSnapshot(10));
  TarnelModel model;
  model.setAppStateObject(rig.state.get());
  ASSERT_TRUE(model.hasTarnel());
  EXPECT_TRUE(model.memory().value("captureEnabled").toBool());
  // Kept to show at the end of the presses that the buttons changed without a new snapshot.
  const auto sequence = rig.state->snapshot().sequence;
  QSignalSpy keys(rig.state.get(), &AppState::entityAnalysisStateChanged);

  model.captureMemory();
  ASSERT_EQ(keys.count(), 1) << "the key entered the loading set";
  // The key joins the entity id and the analysis, so runs of different kinds or for different
  // entities do not block each other.
  EXPECT_EQ(keys.front().front().toString(), QString(kSectionsTarnelId) + "|memoryBreakdown");
  EXPECT_FALSE(model.memory().value("captureEnabled").toBool()) << "disabled before any new snapshot";
  // The maps carry the body as a number. As these tests use it, 0 is nothing, 1 a report, 2 an
  // error and 3 a run in progress.
  EXPECT_EQ(model.memory().value("body").toInt(), 3);
  // The first run is still held by the scheduler, so this press meets the key in the loading set
  // and must be dropped.
  model.captureMemory();
  model.runProfile();
  EXPECT_FALSE(model.forensics().value("profileEnabled").toBool());
  EXPECT_TRUE(model.forensics().value("wakeupEnabled").toBool()) << "the two samples are independent";
  model.runProfile();
  model.sampleWakeups();
  EXPECT_FALSE(model.forensics().value("wakeupEnabled").toBool());
  EXPECT_EQ(model.forensics().value("profile").toMap().value("body").toInt(), 3);
  EXPECT_EQ(rig.state->snapshot().sequence, sequence);

  sectionsSettle(rig);
  sectionsSettle(rig);
  // Counted only after the scheduler has moved on. Before that the held runs would not have
  // reached the engine, and a second queued run would go unnoticed.
  EXPECT_EQ(rig.engine->callsOf("memoryBreakdownJson").size(), 1u);
  EXPECT_EQ(rig.engine->callsOf("profileEntityJson").size(), 1u);
  EXPECT_EQ(rig.engine->callsOf("wakeupAttributionJson").size(), 1u);
  using Arguments = decltype(rig.engine->calls().front().arguments);
  EXPECT_EQ(rig.engine->callsOf("memoryBreakdownJson").at(0).arguments,
            (Arguments{std::string(kSectionsTarnelId), std::uint32_t{8}}));
  EXPECT_EQ(rig.engine->callsOf("profileEntityJson").at(0).arguments,
            (Arguments{std::string(kSectionsTarnelId), std::uint32_t{5}, std::uint32_t{6}}));

  // Three analyses with one entry and one exit each make 6. The two repeated presses add nothing,
  // so a dropped press does not touch the loading set either.
  EXPECT_EQ(keys.count(), 6) << "each of the three keys entered and left the loading set";
  // Done without a report: enabled again; the capture's error shows, the samples' do not.
  EXPECT_TRUE(model.memory().value("captureEnabled").toBool());
  EXPECT_EQ(model.memory().value("body").toInt(), 2);
  EXPECT_EQ(model.memory().value("errorText").toString(), "Memory breakdown could not be collected.");
  EXPECT_TRUE(model.forensics().value("profileEnabled").toBool());
  // The profile ended without a report just as the capture did, yet its body goes back to 0 and
  // not to 2.
  EXPECT_EQ(model.forensics().value("profile").toMap().value("body").toInt(), 0);

  // Another entity's bookkeeping leaves the sections alone.
  rig.state->setSnapshot(sectionsSnapshot(11));
  // Counting starts after the new snapshot is set, so whatever that snapshot publishes is not
  // mistaken for the other entity's work.
  int republished = 0;
  QObject::connect(&model, &TarnelModel::sectionsChanged, [&] { ++republished; });
  rig.state->runEntityMemoryBreakdown("agent-a", 8);
  EXPECT_EQ(republished, 0);
  model.refreshTree();
  EXPECT_GT(republished, 0);
  // No tree has been cached in this test, so the refresh shows as loading. With a cached tree the
  // body would stay on the report.
  EXPECT_EQ(model.processTree().value("body").toInt(), 3);
}

// A profile or a wakeup sample changes only the forensics section: it derives nothing
// again, and one for another entity publishes no section.
TEST(TarnelSectionsModel, SamplesRepublishOnlyTheSections) {
  StateRig<> rig;
  rig.state->setSnapshot(sectionsSnapshot(10));
  TarnelModel model;
  model.setAppStateObject(rig.state.get());
  ASSERT_TRUE(model.hasTarnel());
  // Both spies are attached after the state is connected, so the first derivation is not counted
  // and each count below belongs to one setter.
  QSignalSpy derived(&model, &TarnelModel::derivedChanged);
  QSignalSpy sections(&model, &TarnelModel::sectionsChanged);
  EntityProfileReportModel profile;
  profile.summary = "Main thread mostly idle in poll.";
  WakeupAttributionReportModel wakeups;
  wakeups.dominantCause = "timer wakeups";

  // Samples for the agent, which the model does not show. They change the same maps in the state,
  // so the model has to compare its own entry and not just react to the signal.
  rig.state->setEntityProfiles({{"agent-a", profile}});
  rig.state->setEntityWakeupAttributions({{"agent-a", wakeups}});
  EXPECT_EQ(derived.count(), 0);
  EXPECT_EQ(sections.count(), 0) << "another entity's samples change no section";

  rig.state->setEntityProfiles({{kSectionsTarnelId, profile}});
  EXPECT_EQ(sections.count(), 1);
  EXPECT_EQ(model.forensics().value("profile").toMap().value("body").toInt(), 1);
  rig.state->setEntityWakeupAttributions({{kSectionsTarnelId, wakeups}});
  // The count runs on from the profile: one publication per sample, two in all.
  EXPECT_EQ(sections.count(), 2);
  EXPECT_EQ(model.forensics().value("wakeup").toMap().value("lead").toString(), "timer wakeups");
  EXPECT_EQ(derived.count(), 0) << "no derivation ran for a sample";
}

TEST(TarnelSectionsModel, LinksHandTheOpenerExactlyTheirConstant) {
  TarnelModel model;
  std::vector<QUrl> opened;
  // The opener is replaced so that no browser starts and the exact address can be recorded.
  // Returning true reports the address as opened.
  model.setUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  // Neither address is https, so no link is offered, and opening index 0 of the empty list must
  // not reach the opener.
  model.setLinkAddresses("http://example.org/tarnel", "file:///etc/passwd");
  EXPECT_TRUE(model.links().isEmpty());
  model.openLink(0);
  EXPECT_TRUE(opened.empty());

  // With the first address empty, the second becomes link 0. An index counts the links offered,
  // not the two addresses.
  model.setLinkAddresses("", "https://example.org/tarnel");
  ASSERT_EQ(model.links().size(), 1);
  EXPECT_EQ(model.links().front().toMap().value("label").toString(), "Tarnel on GitHub");
  model.openLink(0);
  // One past the end and one below zero: both are ignored, so the opener has still been called
  // just once.
  model.openLink(1);
  model.openLink(-1);
  ASSERT_EQ(opened.size(), 1u);
  // Compared in fully encoded form, so a change to a single character of the address on its way to
  // the opener would show.
  EXPECT_EQ(opened.front().toString(QUrl::FullyEncoded), "https://example.org/tarnel");
}

// Seven kinds, one over the six rows. The malloc card adds anonymous 220 and heap 90 to 310 MB,
// and the graphics card shows 24 MB.
MemoryBreakdownMap sectionsMemory() {
  EntityMemoryBreakdownReportModel report;
  report.memoryMetricNote = "Resident bytes of /proc smaps mappings, grouped by kind.";
  for (const auto& [type, mib] : std::vector<std::pair<const char*, std::uint64_t>>{
           {"anonymous", 220}, {"heap", 90}, {"file", 60}, {"graphics", 24}, {"stack", 2}, {"vdso", 1}, {"other", 1}}) {
    MemoryRegionBreakdownReportModel region;
    region.regionType = type;
    region.residentBytes = mib * kMiB;
    report.regions.push_back(region);
  }
  return {{kSectionsTarnelId, report}};
}

// The last frame is markup, so every stack card built from this also carries text that has to be
// drawn as it stands.
SampledStackReportModel sectionsStack(std::string thread, std::string classification) {
  return {.threadLabel = std::move(thread), .queueLabel = {}, .sampleCount = 12,
          .topFrames = {"poll", "g_main_context_iterate", "<b>render</b>"}, .classification = std::move(classification)};
}

// A window with the real view over a fake engine. The harness is declared after the rig and so is
// destroyed before it: the window goes while the state it points to still exists. The three
// pointers own nothing and stay null when loading fails, so a test checks the window first.
struct SectionsTab {
  StateRig<> rig;
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* view = nullptr;
  TarnelModel* model = nullptr;

  // The fake engine serves the snapshot too, so its process tree is the one the engine
  // writes for the fixture's processes.
  explicit SectionsTab(const SystemSnapshot& snapshot, QSize size = {1000, 3600}) {
    // The engine and the state get the same snapshot. If just the state had it, the tree requested
    // from the engine would not match the processes on screen.
    rig.engine->publish(snapshot);
    rig.state->setSnapshot(snapshot);
    std::vector<SystemSnapshot> history;
    for (std::uint64_t i = 0; i < 3; ++i) {
      // Each past snapshot contains Tarnel, even when the one on show does not, so front() below
      // is its entity in every case.
      auto past = sectionsSnapshot(i);
      // Three snapshots ten minutes apart, with CPU at 4, 6 and 8 percent. The different values
      // give the comparison a real change.
      past.captured_at_millis = 1'699'999'000'000 + i * 600'000;
      past.entities.front().metrics.cpu_percent = 4.0f + static_cast<float>(i) * 2;
      history.push_back(past);
    }
    rig.state->setHistorySnapshots(history);
    window = harness.loadItem(tarnelTabHost(), size);
    // Without a window there is nothing to look up. Going on would dereference null before the
    // test could report the failure.
    if (window == nullptr) return;
    QQuickItem* root = window->contentItem()->childItems().front();
    // Snapshot and history are in the state before the view receives it, so the view's first pass
    // already has its full data.
    root->setProperty("st", QVariant::fromValue<QObject*>(rig.state.get()));
    view = root->property("view").value<QQuickItem*>();
    model = qobject_cast<TarnelModel*>(view->property("model").value<QObject*>());
    harness.settle(window);
  }
  // The appear task's tree request answered and published.
  void answerTree() {
    // Several steps rather than one, so that work queued by an earlier step gets its turn before
    // the window is settled.
    for (int i = 0; i < 3; ++i) rig.scheduler.advance(std::chrono::milliseconds(100));
    harness.settle(window);
  }
  void shoot(const std::string& name) {
    // A real wait, since the fake scheduler does not drive the animations. The sparklines need it
    // to be fully drawn in the picture.
    QTest::qWait(700);
    harness.screenshot(window, name);
  }
  // The texts are UTF-8 and contain characters such as "…" and "·", which a Latin-1 conversion
  // would garble. The item names below are plain ASCII.
  bool shows(const char* text) { return showsText(window->contentItem(), QString::fromUtf8(text)); }
  QQuickItem* named(const char* name) { return findNamed(window->contentItem(), QString::fromLatin1(name)); }
  bool visible(const char* name) {
    QQuickItem* item = named(name);
    return isShown(item);
  }
  std::size_t count(const char* prefix) { return tarnelItemCount(window->contentItem(), QString::fromLatin1(prefix)); }
  void resize(QSize size) {
    window->resize(size);
    // The host item is given its size by hand, 16 pixels in from each edge: a window of 900 by 480
    // leaves 868 by 448.
    window->contentItem()->childItems().front()->setSize(QSizeF(size.width() - 32, size.height() - 32));
    harness.settle(window);
    harness.settle(window);
  }
};

TEST(TarnelSectionsViews, EverySectionWithReports) {
  const ScopedLocale english("en_US");
  const halvern_platform::testing::ScopedVariable zone("TZ", std::string("UTC"));
  SectionsTab tab(sectionsSnapshot(10));
  ASSERT_NE(tab.window, nullptr);
  ASSERT_NE(tab.model, nullptr);
  tab.answerTree();
  // The reports are put straight into the state, so this test checks the display alone, without
  // running the analyses.
  tab.rig.state->setEntityMemoryBreakdowns(sectionsMemory());
  EntityProfileReportModel profile;
  profile.summary = "Main thread mostly idle in poll.";
  for (int i = 0; i < 6; ++i) profile.topStacks.push_back(sectionsStack("thread " + std::to_string(i), "idle"));
  tab.rig.state->setEntityProfiles({{kSectionsTarnelId, profile}});
  WakeupAttributionReportModel wakeups;
  wakeups.dominantCause = "<i>timer</i> wakeups from the cursor blink";
  wakeups.queueBreakdown = {sectionsStack("gmain", "timer")};
  wakeups.caveats = {"Sampled over 5 s.", "Kernel wakeups are not attributed."};
  tab.rig.state->setEntityWakeupAttributions({{kSectionsTarnelId, wakeups}});
  tab.harness.settle(tab.window);

  // The texts span all the sections. "15" is the process count, "2 processes" with 70 MB is the
  // first shell and its git, and 310 MB is 220 + 90. The tags must be found as written:
  // interpreted as rich text they would vanish and the search would fail.
  for (const char* text :
       {"Process tree", "expanded family", "Grouped", "15", "Seeds", "<a href=\"x\">y</a>", "3.5% CPU",
        "2 processes \xC2\xB7 70 MB subtree memory",
        "Memory", "Uses a live /proc smaps region breakdown from the running app.",
        "Malloc-backed", "310 MB", "DRM and GPU device mappings", "24 MB",
        "Resident bytes of /proc smaps mappings, grouped by kind.", "Before / After", "Before", "After",
        "Linked session count changed from 1 to 1.", "Approval queue", "Fix flaky tests", "Recommendations",
        "Trim <b>scrollback</b>", "Recent changes", "Timeline correlation", "Freeze / Crash Forensics",
        "explicit capture", "Main thread mostly idle in poll.",
        "<i>timer</i> wakeups from the cursor blink", "Sampled over 5 s. Kernel wakeups are not attributed."}) {
    EXPECT_TRUE(tab.shows(text)) << text;
  }
  // All four are expected enabled: the reports are there, but no run is in progress.
  for (const auto& [button, label] : std::vector<std::pair<const char*, const char*>>{
           {"refreshTreeButton", "Refresh tree"},
           {"captureMemoryButton", "Capture memory map breakdown"},
           {"runProfileButton", "Run 5s sample"},
           {"sampleWakeupsButton", "Sample wakeups"}}) {
    ASSERT_TRUE(tab.visible(button)) << button;
    EXPECT_EQ(tab.named(button)->property("text").toString(), label);
    EXPECT_TRUE(tab.named(button)->isEnabled()) << button;
  }
  // Each list is one over its cap or shorter than it: seven shells give six rows, seven kinds six
  // and eleven events ten, while the single approval gives one.
  EXPECT_EQ(tab.count("branchRow-"), 6u);
  EXPECT_EQ(tab.count("regionRow-"), 6u);
  EXPECT_EQ(tab.count("changeRow-"), 10u);
  EXPECT_EQ(tab.count("approvalRow-"), 1u);
  EXPECT_EQ(tab.count("stackCard"), 5u) << "four of six profile stacks and the one wakeup stack";
  EXPECT_TRUE(tab.visible("deltaCards"));
  EXPECT_EQ(tab.named("deltaCard-CPU")->height(), 116);
  EXPECT_TRUE(tab.visible("picker-Before"));
  EXPECT_GE(tab.named("picker-Before")->width(), 180);
  tab.shoot("tarnel-sections");

  // Tab reaches the buttons, the pickers, the approval row and the sampling buttons in
  // order after the session map.
  tab.named("sessionRow-tab:b")->forceActiveFocus();
  // The number of Tab presses is limited, so a button that cannot be reached fails the test
  // instead of hanging it.
  int presses = 0;
  while (!tab.named("refreshTreeButton")->hasActiveFocus() && presses++ < 40) QTest::keyClick(tab.window, Qt::Key_Tab);
  ASSERT_TRUE(tab.named("refreshTreeButton")->hasActiveFocus());
  for (const char* next : {"captureMemoryButton", "picker-Before", "picker-After", "approvalRow-tab:a",
                           "runProfileButton", "sampleWakeupsButton"}) {
    // One press per name, so an extra focus stop between two of them fails as well, not just a
    // wrong order.
    QTest::keyClick(tab.window, Qt::Key_Tab);
    EXPECT_TRUE(tab.named(next)->hasActiveFocus()) << next;
  }

  // An approval row selects its session.
  QQuickItem* approval = tab.named("approvalRow-tab:a");
  ASSERT_NE(approval, nullptr);
  // The other session is selected first. Otherwise the approval row's own session might already be
  // selected and the key press would prove nothing.
  tab.model->selectSession("tab:b");
  tab.harness.settle(tab.window);
  approval->forceActiveFocus();
  QTest::keyClick(tab.window, Qt::Key_Space);
  EXPECT_EQ(tab.model->selectedSessionKey(), "tab:a");

  // A picker opens with Space and moves with Down; the comparison follows.
  const auto before = tab.model->compareBeforeMillis();
  QQuickItem* picker = tab.named("picker-Before");
  picker->forceActiveFocus();
  QTest::keyClick(tab.window, Qt::Key_Space);
  tab.harness.settle(tab.window);
  QTest::keyClick(tab.window, Qt::Key_Down);
  QTest::keyClick(tab.window, Qt::Key_Return);
  tab.harness.settle(tab.window);
  EXPECT_NE(tab.model->compareBeforeMillis(), before);
  // 1'699'999'000'000 + 600'000 is the second of the three past snapshots. The exact value is
  // checked so that a move to some other entry does not pass.
  EXPECT_EQ(tab.model->compareBeforeMillis().toULongLong(), 1'699'999'600'000ull);

  tab.resize({900, 480});
  tab.shoot("tarnel-sections-small");
  // A control reached by Tab scrolls into view: the memory section, then the end.
  tab.named("refreshTreeButton")->forceActiveFocus();
  // Focus arrives by a real Tab press, because the scrolling under test belongs to keyboard
  // movement.
  QTest::keyClick(tab.window, Qt::Key_Tab);
  QQuickItem* capture = tab.named("captureMemoryButton");
  ASSERT_TRUE(capture->hasActiveFocus());
  // Measured in the view's own coordinates, where 0 to its height is the visible part. Both edges
  // are checked, so a button that is half cut off fails.
  const double top = capture->mapToItem(tab.view, QPointF(0, 0)).y();
  EXPECT_GE(top, 0);
  EXPECT_LE(top + capture->height(), tab.view->height());
  tab.shoot("tarnel-sections-small-memory");
  tab.named("picker-After")->forceActiveFocus();
  tab.shoot("tarnel-sections-small-compare");
  tab.named("sampleWakeupsButton")->forceActiveFocus();
  QTest::keyClick(tab.window, Qt::Key_End);
  tab.shoot("tarnel-sections-small-end");
}

TEST(TarnelSectionsViews, RunningAndFailedAnalyses) {
  const ScopedLocale english("en_US");
  SectionsTab tab(sectionsSnapshot(10), {1000, 2800});
  ASSERT_NE(tab.window, nullptr);
  tab.answerTree();
  // Set after the tree has been answered. Done earlier, no tree would be cached, and the check
  // that it stays during a refresh could not hold.
  sectionsAnswerNothing(tab.rig);
  // An empty history leaves nothing to choose from, so the comparison shows its hint in place of
  // the pickers.
  tab.rig.state->setHistorySnapshots({});
  tab.rig.state->setEntityMemoryBreakdowns(sectionsMemory());
  tab.harness.settle(tab.window);
  // Pressed: the buttons disable at once; the cached tree stays; the regions give way.
  QTest::mouseClick(tab.window, Qt::LeftButton, {},
                    tab.named("captureMemoryButton")->mapToScene(QPointF(10, 10)).toPoint());
  // Here a good tree is already cached, and the refresh runs over it. The other two runs have no
  // earlier report to show.
  tab.model->refreshTree();
  tab.model->runProfile();
  tab.model->sampleWakeups();
  tab.harness.settle(tab.window);
  EXPECT_FALSE(tab.named("captureMemoryButton")->isEnabled());
  EXPECT_FALSE(tab.named("runProfileButton")->isEnabled());
  EXPECT_FALSE(tab.named("sampleWakeupsButton")->isEnabled());
  // The refresh button stays usable during its own run, unlike the three capture and sample
  // buttons.
  EXPECT_TRUE(tab.named("refreshTreeButton")->isEnabled());
  EXPECT_TRUE(tab.shows("Capturing live memory breakdown…"));
  EXPECT_FALSE(tab.shows("Building Tarnel process tree…")) << "the cached tree stays";
  // Pid 3002 is the second shell. Its row shows that the tree itself is still there, not just that
  // the spinner is missing.
  EXPECT_TRUE(tab.visible("branchRow-bundle-path:/opt/tarnel-3002-child"));
  EXPECT_EQ(tab.count("regionRow-"), 0u);
  EXPECT_TRUE(tab.shows("310 MB")) << "the cards keep the cached sums";
  EXPECT_TRUE(tab.shows("Collecting sampled Tarnel profile…"));
  EXPECT_TRUE(tab.shows("Collecting Tarnel wakeup attribution…"));
  EXPECT_TRUE(tab.shows("Load at least two persisted snapshots to compare Tarnel across a selected window."));
  EXPECT_FALSE(tab.visible("comparePickers"));
  tab.shoot("tarnel-sections-running");

  // Failed: errors in place, zeros and hints on the cards, the samples' errors not shown.
  for (int i = 0; i < 3; ++i) tab.rig.scheduler.advance(std::chrono::milliseconds(100));
  tab.harness.settle(tab.window);
  EXPECT_TRUE(tab.named("captureMemoryButton")->isEnabled());
  EXPECT_TRUE(tab.shows("Memory breakdown could not be collected."));
  // The hint is back, so the failed capture also dropped the report that had still supplied the
  // 310 MB during the run.
  EXPECT_TRUE(tab.shows("capture memory map for region truth"));
  // The failed refresh replaces the cached tree with its error. The tree outlasts a run in
  // progress, not its failure.
  EXPECT_TRUE(tab.shows("Process-tree analysis is unavailable for this entity."));
  EXPECT_FALSE(tab.shows("Sampled profile could not be collected."));
  EXPECT_EQ(tab.count("stackCard"), 0u);
  tab.shoot("tarnel-sections-failed");

  // A document that does not decode: an error in the section, never its header alone.
  tab.rig.engine->answers.reports["entityProcessTreeJson"] = {R"({"unexpected":true})", std::nullopt};
  tab.model->refreshTree();
  tab.answerTree();
  EXPECT_EQ(tab.model->processTree().value("body").toInt(), 2);
  const QString unreadable = tab.model->processTree().value("errorText").toString();
  // Just the fixed beginning is compared. What follows the colon describes the reading error, and
  // its wording is not part of this check.
  EXPECT_TRUE(unreadable.startsWith("Process-tree analysis is unavailable for this entity. Halvern could not read "
                                    "the engine's report: "))
      << unreadable.toStdString();
  EXPECT_TRUE(tab.visible("treeErrorPlaceholder"));
  EXPECT_TRUE(tab.shows(unreadable.toUtf8().constData()));
  // The statistics must go with the tree. Left standing they would show figures for a report that
  // could not be read.
  EXPECT_FALSE(tab.visible("treeStats"));
  tab.shoot("tarnel-sections-unreadable-tree");
}

// A snapshot that only moves the figures keeps every card and row item, updates their
// figures in place and leaves the drawn-in sparklines drawn; the section maps stay.
TEST(TarnelSectionsViews, CardsAndRowsLiveAcrossASnapshotThatMovesTheirFigures) {
  const ScopedLocale english("en_US");
  SectionsTab tab(sectionsSnapshot(10));
  ASSERT_NE(tab.window, nullptr);
  tab.rig.state->setEntityMemoryBreakdowns(sectionsMemory());
  tab.harness.settle(tab.window);
  QTest::qWait(700);  // the sparklines' draw-in
  // One item from each kind of list. The order matters: index 2, the CPU delta card, is used again
  // at the end.
  const std::vector<const char*> names{"memoryCard-Resident", "memoryCard-Malloc-backed", "deltaCard-CPU",
                                       "runtimeCard-Resident", "recommendation-native-0", "changeRow-tarnel:3",
                                       "forensicsRow-adapter-health"};
  std::vector<QQuickItem*> before;
  for (const char* name : names) {
    // The pointers are kept to compare identity. Items rebuilt from a new model would show the
    // same texts, but they would lose focus and start their animation again.
    before.push_back(tab.named(name));
    ASSERT_NE(before.back(), nullptr) << name;
  }
  // Looks the item up by name on each call, so it reads the item now on screen and would notice a
  // replaced one that is still drawing.
  const auto drawn = [&](const char* name) {
    return findNamed(tab.named(name), "sparkline")->property("drawProgress").toDouble();
  };
  ASSERT_EQ(drawn("memoryCard-Resident"), 1.0);
  const QString resident = tab.named("memoryCard-Resident")->property("value").toString();
  // Attached once everything has settled, so just the coming snapshot can raise the count.
  QSignalSpy sections(tab.model, &TarnelModel::sectionsChanged);

  auto next = sectionsSnapshot(11);
  auto& tarnel = next.entities.front();
  // Resident memory goes from 540 to 700 MiB, in the figure and in the trend. The card's value and
  // its sparkline come from different fields, so both are changed.
  tarnel.metrics.memory_resident_bytes = 700 * kMiB;
  tarnel.trend.memory_resident_bytes.push_back(700 * kMiB);
  tab.rig.state->setSnapshot(next);
  tab.harness.settle(tab.window);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(tab.named(names[i]), before[i]) << names[i];
  EXPECT_NE(tab.named("memoryCard-Resident")->property("value").toString(), resident);
  EXPECT_EQ(tab.named("memoryCard-Resident")->property("value").toString(), "700 MB");
  // The fixture's sixteen samples and the one appended.
  EXPECT_EQ(tab.named("memoryCard-Resident")->property("samples").toList().size(), 17);
  EXPECT_EQ(drawn("memoryCard-Resident"), 1.0) << "no second draw-in";
  EXPECT_EQ(drawn("deltaCard-CPU"), 1.0);
  EXPECT_EQ(sections.count(), 0) << "no section map changed";

  // A replaced history moves the delta figures of the same card.
  const QString change = tab.named("deltaCard-CPU")->property("value").toString();
  // A copy is changed and set as a whole. The latest entry's CPU goes from 8 to 40, which must
  // alter the delta while its card stays the same item.
  auto history = tab.rig.state->historySnapshots();
  history.back().entities.front().metrics.cpu_percent = 40;
  tab.rig.state->setHistorySnapshots(history);
  tab.harness.settle(tab.window);
  EXPECT_EQ(tab.named("deltaCard-CPU"), before[2]);
  EXPECT_NE(tab.named("deltaCard-CPU")->property("value").toString(), change);
  EXPECT_EQ(drawn("deltaCard-CPU"), 1.0);
}

TEST(TarnelSectionsViews, NotRunningPanelWithAndWithoutADetail) {
  const ScopedLocale english("en_US");
  // The detail is an image tag. It must appear as text, not as a picture the view tries to load.
  SectionsTab tab(sectionsSnapshot(10, false, "<img src=x>"), {1000, 700});
  ASSERT_NE(tab.window, nullptr);
  tab.model->setLinkAddresses("https://example.org/tarnel", "https://example.org/tarnel/source");
  tab.harness.settle(tab.window);
  EXPECT_TRUE(tab.shows("Tarnel isn't running"));
  EXPECT_TRUE(tab.shows("<img src=x>"));
  EXPECT_TRUE(tab.shows("example.org"));
  EXPECT_TRUE(tab.shows("Tarnel on GitHub"));
  // Without a Tarnel entity the whole group of sections is hidden, even though the history still
  // contains it.
  EXPECT_FALSE(tab.visible("laterSections"));
  std::vector<QUrl> opened;
  tab.model->setUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  QQuickItem* link = tab.named("tarnelLink-1");
  ASSERT_NE(link, nullptr);
  link->forceActiveFocus();
  // The link is opened from the keyboard, so this checks focus and activation as well as the
  // address. Index 1 is the second address, and the opener must receive that one.
  QTest::keyClick(tab.window, Qt::Key_Space);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.front(), QUrl("https://example.org/tarnel/source"));
  tab.shoot("tarnel-unavailable-links");

  // An empty detail and two empty addresses: their items must disappear altogether and leave no
  // blank gaps in the panel.
  tab.rig.state->setSnapshot(sectionsSnapshot(11, false, ""));
  tab.model->setLinkAddresses("", "");
  tab.harness.settle(tab.window);
  EXPECT_FALSE(tab.visible("capabilityDetail"));
  EXPECT_FALSE(tab.visible("tarnelLinks"));
  tab.resize({900, 480});
  tab.shoot("tarnel-unavailable-plain-small");
}

}  // namespace
}  // namespace halvern_ui::tarnel
