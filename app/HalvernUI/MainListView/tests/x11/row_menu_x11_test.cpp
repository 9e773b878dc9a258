// The Monitor tab in a real X11 window (Xvfb with openbox) while the fake engine's list
// re-ranks every 100 ms: the pointer's presses are the X server's own, injected through
// its XTEST extension. Fifty right clicks on firefox's row (which the rankings move about)
// each open a menu that names firefox and its pid, however the rows moved while the
// button was down and while the menu was open; a click selects firefox, and the selection
// stays on it through twenty re-rankings.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>


#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "halvern/ui/mainlistview/main_list_view_model.h"
#include "halvern/ui/mainlistview/monitor_rows_model.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/x_pointer.h"
#include "list_view_rig.h"
#include "ranked_fixtures.h"
#include "view_items.h"

// Qt's software renderer on xcb keeps the textures of the last frames until exit, where
// the leak checker finds them; the offscreen suites check this code for leaks.
extern "C" int __lsan_is_turned_off() { return 1; }

// The software renderer, as the offscreen view tests draw: no GL driver under the leak
// checker. Set before main makes the application.
namespace {
const bool kSoftwareRenderer = [] {
  qputenv("QT_QUICK_BACKEND", "software");
  return true;
}();
}  // namespace

namespace halvern_ui {
namespace {

using testing::ranked;
using testing::menuEntry;
using testing::openRowMenu;
using testing::snapshotWith;
using testing::XPointer;

// The Monitor tab in flat mode sorted by CPU, in a window of the test display; a timer
// publishes a new ranking every 100 ms.
struct RerankingMonitor {
  RerankingMonitor() {
    settings = std::make_unique<SettingsStore>(*state.defaults);
    state.state->setSnapshot(snapshotWith(sequence, ranked(0)));
    harness.engine().rootContext()->setContextProperty("testState", state.state.get());
    harness.engine().rootContext()->setContextProperty("testSettings", settings.get());
    window = harness.loadItem("import Halvern.MainListView\nMainListView { appState: testState; settings: testSettings }",
                              {1000, 640});
    if (window == nullptr) return;
    root = window->contentItem()->childItems().front();
    model = qobject_cast<MainListViewModel*>(root->property("model").value<QObject*>());
    model->setListMode(ListMode::flat);
    model->setSortKey(SortKey::cpu);
    window->requestActivate();
    harness.settle(window);
    QObject::connect(&reranker, &QTimer::timeout, [this] { rerank(); });
    reranker.start(100);
  }
  void rerank() { state.state->setSnapshot(snapshotWith(++sequence, ranked(++turn))); }
  // Until the next ranking has reached the rows.
  [[nodiscard]] bool awaitRanking() {
    const auto from = sequence;
    return testing::waitUntil([&] { return sequence > from; });
  }
  QQuickItem* find(const QString& name) const { return testing::findNamed(root, name); }
  // Where on the screen the row named stands once its move has ended: the rankings pause
  // while the pointer goes there and its button goes down, as a person's hand lands on a
  // row they see (resume() once the press has reached the row). A null point if no row.
  QPoint aimAt(const QString& name) {
    reranker.stop();
    QPoint at;
    int still = 0;
    const bool settled = testing::waitUntil([&] {
      QQuickItem* row = find(name);
      if (row == nullptr) return false;
      const QPoint now = onScreen(row, 60);
      still = now == at ? still + 1 : 0;
      at = now;
      return still >= 3;
    });
    return settled ? at : QPoint();
  }
  void resume() { reranker.start(100); }
  // The centre of an item on the screen, a little to the left for a row (its name).
  static QPoint onScreen(QQuickItem* item, qreal x) { return item->mapToGlobal(QPointF(x, item->height() / 2)).toPoint(); }

  testing::StateRig<> state;
  std::unique_ptr<SettingsStore> settings;
  testing::ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;
  MainListViewModel* model = nullptr;
  QTimer reranker;
  std::uint64_t sequence = 6;
  int turn = 0;
};

TEST(MonitorTabX11, FiftyRightClicksOnAMovingRowEachNameThatRow) {
  XPointer pointer;
  ASSERT_TRUE(pointer.usable()) << "the test display offers no XTEST";
  RerankingMonitor view;
  ASSERT_NE(view.model, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.window));
  std::vector<int> places;
  for (int press = 0; press < 50; ++press) {
    SCOPED_TRACE(press);
    ASSERT_TRUE(view.awaitRanking());
    const QPoint at = view.aimAt("row-firefox");
    ASSERT_FALSE(at.isNull());
    places.push_back(view.model->rows().indexOf(QStringLiteral("entity"), QStringLiteral("firefox")));
    pointer.moveTo(at);
    pointer.press(XPointer::kRight);
    ASSERT_TRUE(testing::waitUntil([&] { return view.model->rowsHeld(); })) << "the press reached no row";
    // The list re-ranks every 100 ms again while the button is down (a press held much
    // longer would count as a long press, which opens no menu).
    view.resume();
    pointer.release(XPointer::kRight);
    QObject* menu = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (menu = openRowMenu(view.root)) != nullptr; }));
    // And again while the menu is open.
    ASSERT_TRUE(view.awaitRanking());
    ASSERT_EQ(openRowMenu(view.root), menu);
    EXPECT_EQ(menu->property("menuTitle").toString(), "firefox (PID 2000)");
    QQuickItem* terminate = menuEntry(menu, "menu-preview:terminate");
    ASSERT_NE(terminate, nullptr);
    EXPECT_EQ(terminate->property("text").toString(), "Terminate PID 2000\u2026");
    // Closed, it lets the rows move again (choosing an entry is the offscreen view test's).
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(testing::waitUntil([&] { return openRowMenu(view.root) == nullptr; }));
    ASSERT_TRUE(testing::waitUntil([&] { return !view.model->rowsHeld(); }));
  }
  // The rankings did move the row about between the presses.
  std::ranges::sort(places);
  EXPECT_GT(std::ranges::unique(places).begin() - places.begin(), 1);
  view.reranker.stop();
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

TEST(MonitorTabX11, AClickedRowStaysSelectedThroughTwentyReRankings) {
  XPointer pointer;
  ASSERT_TRUE(pointer.usable());
  RerankingMonitor view;
  ASSERT_NE(view.model, nullptr);
  ASSERT_TRUE(view.awaitRanking());
  const QPoint at = view.aimAt("row-firefox");
  ASSERT_FALSE(at.isNull());
  pointer.click(at, XPointer::kLeft);
  ASSERT_TRUE(testing::waitUntil([&] { return view.model->selectedEntityID() == std::optional<std::string>("firefox"); }));
  view.resume();
  std::vector<int> places;
  for (int ranking = 0; ranking < 20; ++ranking) {
    SCOPED_TRACE(ranking);
    ASSERT_TRUE(view.awaitRanking());
    EXPECT_EQ(view.model->selectedEntityID(), std::optional<std::string>("firefox"));
    // The selected row is firefox's wherever it now stands, and the only one shown selected.
    const int at = view.model->selectedRowIndex();
    ASSERT_GE(at, 0);
    places.push_back(at);
    const auto& rows = view.model->rows().rows();
    for (const auto& shown : rows) EXPECT_EQ(shown.selected, shown.id == "firefox") << shown.id.toStdString();
    EXPECT_EQ(rows.at(static_cast<std::size_t>(at)).id, "firefox");
    EXPECT_TRUE(view.find("row-firefox")->property("selected").toBool());
  }
  // The list did move the selected row about.
  std::ranges::sort(places);
  EXPECT_GT(std::ranges::unique(places).begin() - places.begin(), 1);
  view.reranker.stop();
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

}  // namespace
}  // namespace halvern_ui
