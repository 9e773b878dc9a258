// The Timeline page offscreen over the application state and the fake engine, with the
// filter pass held: the empty and preparing faces, the collapsed rows in safe mode, the
// rows once expanded, the recently finished group, the keys of the filters, and engine
// texts read literally. Light and dark screenshots of each, at the page's smallest size.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <string>

#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/page_hosts.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/timelineview/timeline_view_model.h"
#include "test_support.h"

namespace halvern_ui {
namespace {

using halvern_ui::testing::findNamed;
using halvern_ui::testing::showsText;
using halvern_ui::testing::StateRig;
using halvern_ui::testing::ViewHarness;
using halvern_ui::testing::kNowMillis;

// Stands in for the thread pool once the page has loaded, so that the preparing face stays up for
// as long as a test needs to look at it.
class TimelineViewExecutor final : public JobExecutor {
 public:
  void run(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void finish() {
    for (auto& task : std::exchange(tasks, {})) task();
    QCoreApplication::sendPostedEvents();
  }
  std::vector<std::function<void()>> tasks;
};

// Events come oldest first, seven minutes apart. Categories repeat every four and severities every
// three, so twelve events hold each category three times and each severity four times.
SystemSnapshot timelineViewSnapshot(std::size_t count) {
  SystemSnapshot snapshot;
  snapshot.sequence = 7;
  snapshot.captured_at_millis = kNowMillis;
  constexpr std::array categories{TimelineCategory::Lifecycle, TimelineCategory::Friction, TimelineCategory::Host,
                                  TimelineCategory::Anomaly};
  constexpr std::array severities{TimelineSeverity::Info, TimelineSeverity::Warning, TimelineSeverity::Critical};
  for (std::size_t i = 0; i < count; ++i) {
    TimelineEvent event;
    event.id = "event-" + std::to_string(i);
    // The last event lies 7 minutes before the capture time and the first of 120 lies 840. The
    // index stays below count, so the unsigned difference is at least 1.
    event.timestamp_millis = kNowMillis - (count - i) * 7 * 60'000;
    event.category = categories[i % categories.size()];
    event.severity = severities[i % severities.size()];
    // Only the last event gets markup for a title. Being the newest, it is shown at the top, where
    // the test can find it without scrolling.
    event.title = i + 1 == count ? "<b>x</b>" : "Chrome Helper spawned " + std::to_string(i % 5 + 1) + " new process(es)";
    event.detail = i % 2 == 0 ? "Recent launches: helper, renderer. Most likely launcher: Chrome" : "";
    // Together with the detail above, this gives rows of every shape: event 0 has a detail and an
    // entity, 1 only an entity, 2 only a detail and 5 neither.
    if (i % 3 != 2) event.entity_id = "com.google.Chrome." + std::to_string(i);
    snapshot.timeline.push_back(std::move(event));
  }
  return snapshot;
}

// Loads the page in a window and drives it with real mouse and key events. A test must check
// window before anything else, because the accessors below go through window or root.
struct TimelinePage {
  StateRig<> rig;
  SettingsStore settings{*rig.defaults};
  ViewHarness harness;
  TimelineViewExecutor executor;
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;

  // The page's smallest size: the main window's minimum less the workspace's rail.
  explicit TimelinePage(QSize size = {900, 640}) {
    // The page opens on an empty timeline, so the first run, which the test does not control, has
    // nothing to show and the empty face is what remains.
    SystemSnapshot empty;
    empty.captured_at_millis = kNowMillis;
    rig.state->setSnapshot(empty);
    window = harness.loadItem(halvern_ui::testing::loadedPageHost("Halvern.TimelineView", "TimelineView"), size);
    // A constructor cannot use ASSERT, which returns a value-less result, so a failed load just
    // leaves window null for the test to assert on.
    if (window == nullptr) return;
    root = window->contentItem()->childItems().front();
    // The state and the settings are handed over before the page is told that it is shown, so that
    // appearing finds both in place.
    root->setProperty("st", QVariant::fromValue<QObject*>(rig.state.get()));
    root->setProperty("prefs", QVariant::fromValue<QObject*>(&settings));
    root->setProperty("shown", true);
    // The first run is on the real pool; the later ones wait for the test.
    EXPECT_TRUE(halvern_ui::testing::waitFor([&] { return !model()->isFiltering(); }, 20'000));
    // The executor is swapped only after the first run has ended; from here on a filter change has
    // no visible result until filtered() is called.
    model()->setExecutor(executor);
    harness.settle(window);
  }
  QQuickItem* view() const { return root->property("view").value<QQuickItem*>(); }
  TimelineViewModel* model() const { return qobject_cast<TimelineViewModel*>(view()->property("model").value<QObject*>()); }
  // Gives null when no item has that name, which the tests also use to show that a row was not
  // built at all.
  QQuickItem* named(const char* name) const { return findNamed(window->contentItem(), QString::fromLatin1(name)); }
  bool shows(const std::string& text) const { return showsText(window->contentItem(), QString::fromStdString(text)); }
  // The result must reach the model before the window settles; otherwise the checks that follow
  // would read the items of the previous result.
  void filtered() {
    executor.finish();
    harness.settle(window);
  }
  // Clicks the item's centre in window coordinates, so the item has to lie inside the visible
  // area. ASSERT leaves only this function: on a null item the failure is recorded and the calling
  // test goes on.
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    harness.settle(window);
  }
};

TEST(TimelinePageView, FacesRowsAndRecentlyFinished) {
  TimelinePage page;
  ASSERT_NE(page.window, nullptr);
  EXPECT_TRUE(page.shows("What changed recently"));
  EXPECT_TRUE(page.shows("No timeline events match this filter"));
  EXPECT_TRUE(page.shows("Try a broader filter or wait for more runtime changes."));
  EXPECT_TRUE(page.shows("0 events"));
  EXPECT_TRUE(page.shows("Operator-safe mode keeps large timeline lists collapsed by default and starts from a smaller visible window."));
  // The group exists even with nothing to list and is merely hidden, unlike the event rows, which
  // are absent while collapsed.
  EXPECT_FALSE(page.named("recentlyFinished")->isVisible());
  page.harness.screenshot(page.window, "timeline-empty");

  // Forces a run with nothing changed. As it is held, the preparing text has to replace the empty
  // one, and never stand beside it.
  page.model()->recomputeFilteredEvents();
  page.harness.settle(page.window);
  EXPECT_TRUE(page.shows("Preparing timeline"));
  EXPECT_FALSE(page.shows("No timeline events match this filter"));
  page.harness.screenshot(page.window, "timeline-preparing");
  page.filtered();

  // 120 is above safe mode's window of 100, so this one snapshot serves both the collapsed rows
  // and the loading of older ones.
  page.rig.state->setSnapshot(timelineViewSnapshot(120));
  page.filtered();
  EXPECT_TRUE(page.shows("120 events"));
  EXPECT_TRUE(page.shows("100 of 120 visible"));
  EXPECT_TRUE(page.shows("Detailed timeline rows stay collapsed until you explicitly expand them."));
  EXPECT_EQ(page.named("eventRow"), nullptr);
  page.harness.screenshot(page.window, "timeline-collapsed");

  page.click(page.named("expandRowsButton"));
  EXPECT_NE(page.named("eventRow"), nullptr);
  EXPECT_TRUE(page.shows("<b>x</b>")) << "an event's title is plain text";
  // The newest event has index 119, and 119 % 4 = 3 picks Anomaly; its age of 7 minutes is checked
  // next.
  EXPECT_TRUE(page.shows("Anomaly"));
  EXPECT_TRUE(page.shows("7m ago"));
  page.harness.screenshot(page.window, "timeline-rows");

  // PageDown scrolls the events; at the end of the window, "Load older" shows the rest.
  auto* list = page.named("timelineList");
  const double top = list->property("contentY").toDouble();
  // The key goes to whichever item has the focus, so the view takes it first.
  page.view()->forceActiveFocus();
  QTest::keyClick(page.window, Qt::Key_PageDown);
  page.harness.settle(page.window);
  EXPECT_GT(list->property("contentY").toDouble(), top);
  // A list view builds only the items near its visible part, so it is moved to the end before the
  // button there is looked up and clicked.
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  page.harness.settle(page.window);
  page.harness.settle(page.window);
  page.click(page.named("loadOlderButton"));
  EXPECT_TRUE(page.model()->visibleCountText() == "120 of 120 visible");
  EXPECT_FALSE(page.model()->canLoadOlder());
  QMetaObject::invokeMethod(list, "positionViewAtBeginning");
  page.harness.settle(page.window);

  FinishedProcessModel sleeper;
  sleeper.pid = 4242;
  sleeper.name = "<i>sleep</i>";
  sleeper.entityName = "Terminal";
  sleeper.lastCpuPercent = 0.4f;
  sleeper.lastMemoryBytes = 2 * 1024 * 1024;
  // A copy of the first process with every field that the checks read replaced. 350 MB is
  // 367,001,600 bytes, which still fits an int product.
  FinishedProcessModel helper = sleeper;
  helper.pid = 4243;
  helper.name = "Chrome Helper (Renderer)";
  helper.entityName = "Chrome";
  helper.lastCpuPercent = 23.5f;
  helper.lastMemoryBytes = 350 * 1024 * 1024;
  page.rig.state->setRecentlyFinished({sleeper, helper});
  page.harness.settle(page.window);
  EXPECT_TRUE(page.named("recentlyFinished")->isVisible());
  EXPECT_TRUE(page.shows("Recently finished"));
  EXPECT_TRUE(page.shows("<i>sleep</i>"));
  EXPECT_TRUE(page.shows("Terminal \u00B7 PID 4242"));
  EXPECT_TRUE(page.shows("350 MB \u00B7 23.5%"));
  page.harness.screenshot(page.window, "timeline-recently-finished");
}

TEST(TimelinePageView, TheFiltersFromTheKeyboard) {
  TimelinePage page;
  ASSERT_NE(page.window, nullptr);
  // Without safe mode the rows need no expanding, so the test can go straight to the filters.
  page.settings.setOperatorSafeModeEnabled(false);
  page.rig.state->setSnapshot(timelineViewSnapshot(12));
  page.filtered();
  ASSERT_TRUE(page.shows("12 events"));

  // Left and Right change the severity.
  QQuickItem* picker = page.named("severityPicker");
  ASSERT_NE(picker, nullptr);
  picker->forceActiveFocus(Qt::TabFocusReason);
  // One step to the right goes from "all" to "warning+". The twelve events have four of each
  // severity, so warnings and criticals together make 8.
  QTest::keyClick(page.window, Qt::Key_Right);
  page.filtered();
  EXPECT_EQ(page.model()->severityFilterText(), "warning+");
  EXPECT_TRUE(page.shows("8 events"));

  // Tab reaches the category button; Space opens the menu, Down and Return pick.
  QTest::keyClick(page.window, Qt::Key_Tab);
  QQuickItem* button = page.named("categoryButton");
  ASSERT_TRUE(button->hasActiveFocus());
  QTest::keyClick(page.window, Qt::Key_Space);
  page.harness.settle(page.window);
  QObject* menu = page.view()->property("categoryMenu").value<QObject*>();
  // A popup counts as opened only when its opening transition has ended, while visible is set from
  // the start; either will do here.
  ASSERT_TRUE(menu->property("opened").toBool() || menu->property("visible").toBool());
  page.harness.screenshot(page.window, "timeline-category-menu");
  QTest::keyClick(page.window, Qt::Key_Down);
  QTest::keyClick(page.window, Qt::Key_Return);
  page.filtered();
  // The severity is still "warning+", so of the Anomaly events 3, 7 and 11 only 7 and 11 pass both
  // filters; event 3 is Info.
  EXPECT_EQ(page.model()->categoryFilterText(), "Anomaly") << "the first by label";
  EXPECT_TRUE(page.shows("Anomaly"));
  QTest::keyClick(page.window, Qt::Key_Space);
  page.harness.settle(page.window);
  // Escape closes the menu without picking, so the category chosen before has to survive.
  QTest::keyClick(page.window, Qt::Key_Escape);
  page.harness.settle(page.window);
  EXPECT_FALSE(menu->property("visible").toBool());
  EXPECT_EQ(page.model()->categoryFilterText(), "Anomaly");

  // Then the search field: a plain substring.
  button->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(page.window, Qt::Key_Tab);
  ASSERT_TRUE(page.named("searchField")->hasActiveFocus());
  // A lone bracket is not a valid regular expression, but as plain text it is an ordinary search
  // that none of the events contains.
  QTest::keyClick(page.window, '[');
  page.filtered();
  EXPECT_EQ(page.model()->searchText(), "[");
  EXPECT_TRUE(page.shows("No timeline events match this filter"));
}

}  // namespace
}  // namespace halvern_ui
