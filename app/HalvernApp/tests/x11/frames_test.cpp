// The main window on a real X server (Xvfb with openbox), drawn by Qt's own render loop
// and backend, over the fake engine: once settled on a snapshot that does not change, no
// tab and no detail pane draws a frame or makes a Repeater's delegates anew, and no item
// of a hidden tab runs an animation or has a view model that follows the snapshots (with
// the window minimised, no tab has); a snapshot that changes one row each refresh costs
// each tab and the detail pane at most two frames a refresh, and no list in the window
// makes its delegates anew for it; nor does an anomaly mark that comes and goes, nor a
// ranking that moves the rows under a pointer at rest.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/x_pointer.h"
#include "shell_rig.h"

// Mesa's software OpenGL driver leaves a few allocations at exit that the leak checker
// cannot trace to a caller; the other suites check this program's own code for leaks.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace halvern_app {
namespace {

using halvern_ui::testing::SnapshotBuilder;
using testing::ShellRig;

// The frames the window swapped so far (counted on the render thread).
struct FrameCounter {
  explicit FrameCounter(QQuickWindow* window) {
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { ++frames; }, Qt::DirectConnection);
  }
  std::atomic<int> frames{0};
};

// Waits for a spell of 1.5 s without a frame, for at most two minutes, running the
// state's steps that fall due meanwhile (the engine's answers): whether one came.
bool settle(ShellRig& rig, FrameCounter& counter) {
  QElapsedTimer total;
  total.start();
  QElapsedTimer quiet;
  quiet.start();
  int seen = counter.frames;
  while (total.elapsed() < 120'000) {
    QTest::qWait(50);
    rig.scheduler.runDue();
    if (const int now = counter.frames; now != seen) {
      seen = now;
      quiet.restart();
    } else if (quiet.elapsed() >= 1500) {
      return true;
    }
  }
  return false;
}

// The delegates of every Repeater in the window, to tell later which of them were
// destroyed: a Repeater given a new list on each refresh makes all of its own anew.
class Delegates {
 public:
  explicit Delegates(QQuickWindow* window) {
    QQuickItem* root = window->contentItem();
    while (root->parentItem() != nullptr) root = root->parentItem();
    collect(root);
  }
  // The documents declaring a Repeater whose delegates were destroyed since.
  [[nodiscard]] QStringList destroyed() const {
    QStringList out;
    for (const auto& [item, where] : delegates_) {
      if (item.isNull() && !out.contains(where)) out << where;
    }
    return out;
  }

 private:
  void collect(QQuickItem* item) {
    if (item->inherits("QQuickRepeater")) {
      const QQmlContext* context = qmlContext(item);
      const QString where = context != nullptr ? context->baseUrl().fileName() : QStringLiteral("?");
      const int count = item->property("count").toInt();
      for (int i = 0; i < count; ++i) {
        QQuickItem* delegate = nullptr;
        QMetaObject::invokeMethod(item, "itemAt", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, i));
        if (delegate != nullptr) delegates_.emplace_back(delegate, where);
      }
    }
    for (QQuickItem* child : item->childItems()) collect(child);
  }
  std::vector<std::pair<QPointer<QQuickItem>, QString>> delegates_;
};

// The frames drawn over 5 s in which refreshes come and go, each publishing next().
template <class Next>
int framesOverRefreshes(ShellRig& rig, FrameCounter& counter, int refreshes, Next next) {
  const int before = counter.frames;
  for (int i = 0; i < refreshes; ++i) {
    rig.engine->publish(next());
    rig.scheduler.advance(std::chrono::milliseconds(
        static_cast<int>(rig.app->settings().refreshIntervalSeconds() * 1000)));
    QTest::qWait(5000 / refreshes);
    rig.scheduler.runDue();
  }
  return counter.frames - before;
}

// What refreshes drew: the frames of each, and the animations seen running meanwhile.
struct RefreshFrames {
  std::vector<int> frames;
  QStringList running;
};

void runningAnimations(QObject* object, QStringList& out);

// Each of `refreshes` refreshes publishes next() and is counted until the window has been
// quiet for 1.5 s; a count of -1 is a refresh after which it never was.
template <class Next>
RefreshFrames framesPerRefresh(ShellRig& rig, FrameCounter& counter, QQuickWindow* window, int refreshes, Next next) {
  RefreshFrames out;
  for (int i = 0; i < refreshes; ++i) {
    const int before = counter.frames;
    rig.engine->publish(next());
    rig.scheduler.advance(std::chrono::milliseconds(
        static_cast<int>(rig.app->settings().refreshIntervalSeconds() * 1000)));
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    quiet.start();
    int seen = counter.frames;
    bool settled = false;
    while (!settled && total.elapsed() < 120'000) {
      QTest::qWait(20);
      rig.scheduler.runDue();
      QStringList running;
      runningAnimations(window->contentItem(), running);
      for (const auto& animation : running) {
        if (!out.running.contains(animation)) out.running << animation;
      }
      if (const int now = counter.frames; now != seen) {
        seen = now;
        quiet.restart();
      } else {
        settled = quiet.elapsed() >= 1500;
      }
    }
    out.frames.push_back(settled ? counter.frames - before : -1);
  }
  return out;
}

// The object and every object under it, delegates included (they are children in the
// item tree only).
template <class Visit>
void forEachUnder(QObject* object, const Visit& visit) {
  visit(object);
  for (QObject* child : object->children()) forEachUnder(child, visit);
  if (auto* item = qobject_cast<QQuickItem*>(object)) {
    for (QQuickItem* child : item->childItems()) {
      if (child->parent() != object) forEachUnder(child, visit);
    }
  }
}

// Every animation under the object (a Behavior's, an animator's, a control's own) that runs.
void runningAnimations(QObject* object, QStringList& out) {
  forEachUnder(object, [&](QObject* at) {
    if (at->inherits("QQuickAbstractAnimation") && at->property("running").toBool()) {
      const QQmlContext* context = qmlContext(at);
      out << QString::fromLatin1(at->metaObject()->className()) + " under " +
                 (at->parent() != nullptr ? at->parent()->objectName() : QString()) + " of " +
                 (context != nullptr ? context->baseUrl().fileName() : QStringLiteral("?"));
    }
    if (at->inherits("QQuickBusyIndicator") && at->property("running").toBool()) {
      out << "BusyIndicator " + at->objectName();
    }
  });
}

// The view models under the item (those with a `resting` property) whose resting is not `resting`.
void restingOtherThan(QObject* object, bool resting, QStringList& out) {
  forEachUnder(object, [&](QObject* at) {
    if (const QVariant value = at->property("resting"); value.isValid() && value.toBool() != resting) {
      out << QString::fromLatin1(at->metaObject()->className());
    }
  });
}

// Firefox's CPU, and with it its friction, is the row that changes; it stays on top.
halvern_bindings::SystemSnapshot snapshotAt(std::uint64_t sequence, float firefoxCpu) {
  auto snapshot = SnapshotBuilder(sequence)
                      .entity("firefox", "Firefox", 30.0f + firefoxCpu)
                      .entity("code", "Code", 23.0f)
                      .entity("slack", "Slack", 12.4f)
                      .host(18.0f, 6ull << 30, 16ull << 30)
                      .build();
  snapshot.entities.front().metrics.cpu_percent = firefoxCpu;
  return snapshot;
}

// At most `most` frames in each refresh.
::testing::AssertionResult atMost(const RefreshFrames& drawn, int most) {
  QStringList texts;
  bool fine = !drawn.frames.empty();
  for (const int count : drawn.frames) {
    texts << QString::number(count);
    fine = fine && count >= 0 && count <= most;
  }
  if (fine) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "frames per refresh: " << texts.join(", ").toStdString()
                                       << " (-1: never quiet); running meanwhile: "
                                       << drawn.running.join(", ").toStdString();
}

TEST(MainWindowFrames, SettledTabsAndTheDetailPaneDrawNothing) {
  std::uint64_t sequence = 3;
  ShellRig rig(snapshotAt(sequence, 7.0f));
  rig.app->openMainWindow();
  QQuickWindow* window = rig.app->mainWindow();
  ASSERT_NE(window, nullptr);
  window->resize(window->minimumSize());
  FrameCounter counter(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60'000));
  rig.scheduler.advance(std::chrono::seconds(1));  // the start-up pause, then the first refresh
  // The engine's snapshot stays the one it has: the refreshes find nothing newer.
  const auto same = [&] { return snapshotAt(sequence, 7.0f); };

  const QStringList tabs{"monitorTab", "activityTab", "agentsTab", "systemTab", "settingsTab"};
  for (int tab = 0; tab < tabs.size(); ++tab) {
    SCOPED_TRACE(tabs[tab].toStdString());
    window->setProperty("currentTab", tab);
    ASSERT_TRUE(settle(rig, counter)) << "the tab never stopped drawing";
    const Delegates delegates(window);
    EXPECT_EQ(framesOverRefreshes(rig, counter, 2, same), 0);
    EXPECT_TRUE(delegates.destroyed().isEmpty()) << "made anew: " << delegates.destroyed().join(", ").toStdString();
    for (int hidden = 0; hidden < tabs.size(); ++hidden) {
      auto* hiddenTab = window->findChild<QQuickItem*>(tabs[hidden]);
      ASSERT_NE(hiddenTab, nullptr);
      // The shown tab's models follow the snapshots; a hidden tab's wait.
      QStringList otherwise;
      restingOtherThan(hiddenTab, hidden != tab, otherwise);
      EXPECT_TRUE(otherwise.isEmpty()) << tabs[hidden].toStdString() << (hidden == tab ? " resting: " : " not resting: ")
                                       << otherwise.join(", ").toStdString();
      if (hidden == tab) continue;
      QStringList running;
      runningAnimations(hiddenTab, running);
      EXPECT_TRUE(running.isEmpty()) << tabs[hidden].toStdString() << ": " << running.join(", ").toStdString();
    }
  }

  // The detail pane of the first row.
  window->setProperty("currentTab", 0);
  auto* monitor = window->findChild<QQuickItem*>("monitorTab");
  ASSERT_NE(monitor, nullptr);
  auto* listModel = monitor->property("model").value<QObject*>();
  ASSERT_NE(listModel, nullptr);
  bool handled = false;
  QMetaObject::invokeMethod(listModel, "handleKey", Q_RETURN_ARG(bool, handled), Q_ARG(QString, "j"));
  ASSERT_TRUE(handled);
  ASSERT_TRUE(QTest::qWaitFor([&] { return listModel->property("hasSelectedEntity").toBool(); }, 10'000));
  ASSERT_TRUE(settle(rig, counter)) << "the detail pane never stopped drawing";
  const Delegates delegates(window);
  EXPECT_EQ(framesOverRefreshes(rig, counter, 2, same), 0);
  EXPECT_TRUE(delegates.destroyed().isEmpty()) << "made anew: " << delegates.destroyed().join(", ").toStdString();

  // One row changes on each refresh: the selected one under the detail pane, then, with
  // nothing selected, on each tab.
  float cpu = 7.0f;
  const auto changed = [&] { return snapshotAt(++sequence, cpu += 3.0f); };
  {
    // Its lists take a changed row as that row's change: no block's delegates are made
    // anew, nor any of a hidden tab.
    const Delegates kept(window);
    EXPECT_TRUE(atMost(framesPerRefresh(rig, counter, window, 3, changed), 2)) << "the detail pane";
    EXPECT_TRUE(kept.destroyed().isEmpty()) << "made anew: " << kept.destroyed().join(", ").toStdString();
  }
  QMetaObject::invokeMethod(listModel, "handleKey", Q_RETURN_ARG(bool, handled), Q_ARG(QString, "escape"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !listModel->property("hasSelectedEntity").toBool(); }, 10'000));
  for (int tab = 0; tab < tabs.size(); ++tab) {
    SCOPED_TRACE(tabs[tab].toStdString());
    window->setProperty("currentTab", tab);
    ASSERT_TRUE(settle(rig, counter)) << "the tab never stopped drawing";
    const Delegates kept(window);
    EXPECT_TRUE(atMost(framesPerRefresh(rig, counter, window, 3, changed), 2));
    EXPECT_TRUE(kept.destroyed().isEmpty()) << "made anew: " << kept.destroyed().join(", ").toStdString();
  }

  // Minimised, every tab's models wait, the shown one's too.
  window->showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->visibility() == QWindow::Minimized; }, 30'000));
  QStringList awake;
  const bool allResting = QTest::qWaitFor([&] {
    awake.clear();
    restingOtherThan(window->contentItem(), true, awake);
    return awake.isEmpty();
  }, 30'000);
  EXPECT_TRUE(allResting) << "not resting while minimised: " << awake.join(", ").toStdString();
}

// Whether an item under the item (delegates included) with that object name is shown.
bool showsItemNamed(QQuickItem* item, const QString& name) {
  if (item->objectName() == name && item->isVisible()) return true;
  for (QQuickItem* child : item->childItems()) {
    if (showsItemNamed(child, name)) return true;
  }
  return false;
}

// The main window at its smallest size on the Monitor tab's flat list (one row per entity,
// which carries the anomaly mark), its frames counted from the first, settled.
void openFlatMonitor(ShellRig& rig, QQuickWindow*& window, std::unique_ptr<FrameCounter>& counter) {
  rig.app->openMainWindow();
  window = rig.app->mainWindow();
  ASSERT_NE(window, nullptr);
  window->resize(window->minimumSize());
  counter = std::make_unique<FrameCounter>(window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60'000));
  rig.scheduler.advance(std::chrono::seconds(1));
  auto* monitor = window->findChild<QQuickItem*>("monitorTab");
  ASSERT_NE(monitor, nullptr);
  auto* listModel = monitor->property("model").value<QObject*>();
  ASSERT_NE(listModel, nullptr);
  listModel->setProperty("listMode", QStringLiteral("flat"));
  ASSERT_TRUE(settle(rig, *counter)) << "the window never stopped drawing";
}

// The anomaly mark pulses when it first shows on a row, then stays still: an anomaly flag
// that comes and goes from one refresh to the next draws a refresh's frames, not a pulse
// each time it comes back.
TEST(MainWindowFrames, AnAnomalyMarkThatComesAndGoesPulsesOnlyAtFirst) {
  std::uint64_t sequence = 3;
  const auto withAnomaly = [&](bool anomaly) {
    auto snapshot = snapshotAt(++sequence, 7.0f);
    snapshot.entities.front().anomaly_detected = anomaly;
    return snapshot;
  };
  ShellRig rig(withAnomaly(false));
  QQuickWindow* window = nullptr;
  std::unique_ptr<FrameCounter> frames;
  ASSERT_NO_FATAL_FAILURE(openFlatMonitor(rig, window, frames));
  FrameCounter& counter = *frames;

  // The mark appears and pulses, then the window is quiet again.
  const int before = counter.frames;
  rig.engine->publish(withAnomaly(true));
  rig.scheduler.advance(std::chrono::milliseconds(
      static_cast<int>(rig.app->settings().refreshIntervalSeconds() * 1000)));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    rig.scheduler.runDue();
    return showsItemNamed(window->contentItem(), "anomalyMark");
  }, 30'000)) << "the mark never showed";
  ASSERT_TRUE(settle(rig, counter)) << "the pulse never ended";
  EXPECT_GT(counter.frames - before, 2) << "the mark did not pulse as it appeared";

  bool anomaly = true;
  EXPECT_TRUE(atMost(framesPerRefresh(rig, counter, window, 4, [&] { return withAnomaly(anomaly = !anomaly); }), 2));
}

// A mark that pulsed stays still when its row leaves the visible part of the list and comes
// back: on a busy machine the ranking moves rows in and out of view on every refresh, and
// each return drew a whole pulse again.
TEST(MainWindowFrames, AnAnomalyMarkThatPulsedStaysStillAsItsRowMovesOutOfViewAndBack) {
  constexpr int kEntities = 40;
  std::uint64_t sequence = 3;
  int turn = 0;
  // Every entity flagged; each turn the ranking moves by half the list.
  const auto ranked = [&] {
    SnapshotBuilder builder(++sequence);
    for (int i = 0; i < kEntities; ++i) {
      const int rank = (i + turn * (kEntities / 2)) % kEntities;
      builder.entity("app" + std::to_string(i), "App " + std::to_string(i), 90.0f - static_cast<float>(rank) * 2.0f);
    }
    auto snapshot = builder.host(18.0f, 6ull << 30, 16ull << 30).build();
    for (auto& entity : snapshot.entities) entity.anomaly_detected = true;
    ++turn;
    return snapshot;
  };
  ShellRig rig(ranked());
  QQuickWindow* window = nullptr;
  std::unique_ptr<FrameCounter> frames;
  ASSERT_NO_FATAL_FAILURE(openFlatMonitor(rig, window, frames));
  FrameCounter& counter = *frames;
  // Both halves of the list have been in view once, and their marks have pulsed.
  (void)framesPerRefresh(rig, counter, window, 2, ranked);

  EXPECT_TRUE(atMost(framesPerRefresh(rig, counter, window, 4, ranked), 2));
}

// Whether a row frame under the item reads as hovered.
bool showsHover(QQuickItem* item) {
  bool hovered = false;
  forEachUnder(item, [&](QObject* at) { hovered = hovered || at->property("isHovered").toBool(); });
  return hovered;
}

// The tooltips under the object that are shown.
int openToolTips(QObject* object) {
  int open = 0;
  forEachUnder(object, [&](QObject* at) {
    if (at->inherits("QQuickToolTip") && at->property("visible").toBool()) ++open;
  });
  return open;
}

// Rows that a refresh moves under a pointer resting on the list change their hover with
// it; that is the refresh's change, drawn with it, not a fade a person started.
TEST(MainWindowFrames, RowsReRankedUnderAStillPointerDrawOnlyTheRefresh) {
  std::uint64_t sequence = 3;
  int turn = 0;
  // Each refresh the first two rows change places.
  const auto swapped = [&] {
    const bool even = turn++ % 2 == 0;
    return SnapshotBuilder(++sequence)
        .entity("firefox", "Firefox", even ? 60.0f : 40.0f)
        .entity("code", "Code", even ? 40.0f : 60.0f)
        .entity("slack", "Slack", 12.4f)
        .host(18.0f, 6ull << 30, 16ull << 30)
        .build();
  };
  ShellRig rig(swapped());
  QQuickWindow* window = nullptr;
  std::unique_ptr<FrameCounter> frames;
  ASSERT_NO_FATAL_FAILURE(openFlatMonitor(rig, window, frames));
  FrameCounter& counter = *frames;
  QQuickItem* row = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    row = halvern_ui::testing::findNamed(window->contentItem(), "row-code");
    return row != nullptr && row->isVisible();
  }, 30'000));
  const QPointF at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
  halvern_ui::testing::XPointer pointer;
  ASSERT_TRUE(pointer.usable());
  pointer.moveTo(row->mapToGlobal(QPointF(row->width() / 2, row->height() / 2)).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return showsHover(row); }, 30'000)) << "the pointer hovers no row";
  ASSERT_TRUE(settle(rig, counter)) << "the window never stopped drawing";

  // The rows under the pointer change with every refresh.
  std::vector<QString> under;
  const auto rowUnder = [&] {
    for (const char* name : {"row-firefox", "row-code"}) {
      QQuickItem* item = halvern_ui::testing::findNamed(window->contentItem(), QString::fromLatin1(name));
      if (item != nullptr && item->contains(item->mapFromScene(at))) return QString::fromLatin1(name);
    }
    return QString();
  };
  const RefreshFrames drawn = framesPerRefresh(rig, counter, window, 4, [&] {
    under.push_back(rowUnder());
    return swapped();
  });
  under.push_back(rowUnder());
  EXPECT_TRUE(std::ranges::count(under, "row-firefox") > 0 && std::ranges::count(under, "row-code") > 0)
      << "the refreshes moved no row under the pointer";
  EXPECT_TRUE(atMost(drawn, 2));
  EXPECT_EQ(openToolTips(window->contentItem()), 0) << "a row moved under the pointer opened its tip";

  // The person moves the pointer to another row: its highlight fades in and its tip opens.
  QQuickItem* slack = halvern_ui::testing::findNamed(window->contentItem(), "row-slack");
  ASSERT_NE(slack, nullptr);
  const int before = counter.frames;
  pointer.moveTo(slack->mapToGlobal(QPointF(slack->width() / 2, slack->height() / 2)).toPoint());
  ASSERT_TRUE(QTest::qWaitFor([&] { return openToolTips(slack) > 0; }, 30'000)) << "no tip opened";
  ASSERT_TRUE(settle(rig, counter));
  EXPECT_GT(counter.frames - before, 2) << "the highlight did not fade";
}

}  // namespace
// The pages one level down a tab rest with it: their models wait while another tab shows.
TEST(MainWindowFrames, PagesOfAHiddenTabRest) {
  ShellRig rig(snapshotAt(3, 7.0f));
  rig.app->openMainWindow();
  QQuickWindow* window = rig.app->mainWindow();
  ASSERT_NE(window, nullptr);
  window->resize(window->minimumSize());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60'000));
  rig.scheduler.advance(std::chrono::seconds(1));
  struct Page {
    int tab;
    const char* tabName;
    const char* key;
    const char* view;
  };
  const std::vector<Page> pages{{1, "activityTab", "history", "historyView"},
                                {1, "activityTab", "timeline", "timelineView"},
                                {3, "systemTab", "persistence", "persistenceView"},
                                {3, "systemTab", "diagnostics", "diagnosticsView"},
                                {3, "systemTab", "fleet", "fleetView"}};
  for (const auto& page : pages) {
    SCOPED_TRACE(page.key);
    window->setProperty("currentTab", page.tab);
    auto* tab = window->findChild<QQuickItem*>(page.tabName);
    ASSERT_NE(tab, nullptr);
    auto* tabModel = tab->property("model").value<QObject*>();
    ASSERT_NE(tabModel, nullptr);
    ASSERT_TRUE(tabModel->setProperty("selectedTab", QString::fromLatin1(page.key)));
    QQuickItem* view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      view = window->findChild<QQuickItem*>(page.view);
      return view != nullptr && view->isVisible();
    }, 30'000));
    auto* model = view->property("model").value<QObject*>();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->property("resting").isValid()) << model->metaObject()->className() << " cannot rest";
    EXPECT_FALSE(model->property("resting").toBool()) << "resting while shown";
    window->setProperty("currentTab", 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->property("resting").toBool(); }, 30'000))
        << "not resting while another tab shows";
  }
}

}  // namespace halvern_app
