// The Monitor list as a new user's first start shows it, over this machine's real engine on
// the test's X server, at the main window's smallest size and maximised: in every frame the
// window draws, no two drawn rows (with their sections' titles) or a row and the footer
// overlap, each row is as tall as what it draws, and nothing is drawn over a row: not the
// cards above the list, the empty state or the grouping indicator, nor a tool tip but that
// of the row a person points at. The pointer rests where the list comes to show, as where
// the window opens: the row that comes under it takes the hover without opening its tip,
// and the pointer moving on over the row opens it.
#include <gtest/gtest.h>

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/wait_until.h"
#include "halvern/ui/testing/x_pointer.h"
#include "real_program.h"

namespace halvern_app::monitor_rows {
namespace {

using halvern_ui::testing::findNamed;
using halvern_ui::testing::waitUntil;
using halvern_ui::testing::XPointer;

// A real engine's first ticks in the sanitizer tree, on a machine busy with other suites.
constexpr auto kEngineCeiling = halvern_ui::testing::kConditionCeiling * 4;

QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

bool overlap(const QRectF& a, const QRectF& b) {
  const QRectF both = a & b;
  return both.width() > 0.5 && both.height() > 0.5;
}

// Drawn: visible with its ancestors and not faded out.
bool drawn(const QQuickItem* item) {
  for (const QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
    if (!at->isVisible() || at->opacity() <= 0.0) return false;
  }
  return item->width() > 0 && item->height() > 0;
}

// How far below an item's top what it draws reaches.
qreal drawnHeight(QQuickItem* item) {
  qreal bottom = 0;
  const QList<QQuickItem*> children = item->childItems();
  std::vector<QQuickItem*> stack(children.begin(), children.end());
  while (!stack.empty()) {
    QQuickItem* at = stack.back();
    stack.pop_back();
    if (!at->isVisible() || at->height() <= 0) continue;
    bottom = std::max(bottom, at->mapToItem(item, QPointF(0, at->height())).y());
    for (QQuickItem* child : at->childItems()) stack.push_back(child);
  }
  return bottom;
}

// The row a delegate draws (below its section's title, when it opens one), or null.
QQuickItem* rowFrameOf(QQuickItem* delegate) {
  std::vector<QQuickItem*> stack{delegate};
  while (!stack.empty()) {
    QQuickItem* at = stack.back();
    stack.pop_back();
    if (at->inherits("QQuickLoader")) return at->property("item").value<QQuickItem*>();
    for (QQuickItem* child : at->childItems()) stack.push_back(child);
  }
  return nullptr;
}

// Where a delegate draws its row, in the scene.
QRectF rowRect(QQuickItem* delegate) {
  QQuickItem* frame = rowFrameOf(delegate);
  return frame != nullptr ? sceneRect(frame) : sceneRect(delegate);
}

// The row delegate (row-<id>) an item of a row belongs to, or null.
QQuickItem* rowOf(QQuickItem* item) {
  for (QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
    if (at->objectName().startsWith(QLatin1String("row-"))) return at;
  }
  return nullptr;
}

QString describe(const QQuickItem* item, const QRectF& rect) {
  QString name = item->objectName();
  if (name.isEmpty()) {
    name = QString::fromLatin1(item->metaObject()->className()).section(QLatin1Char('_'), 0, 0);
    if (const QString title = item->property("title").toString(); !title.isEmpty()) name += " \"" + title + "\"";
  }
  return QStringLiteral("%1 [y %2, height %3]").arg(name).arg(rect.y()).arg(rect.height());
}

void collectPopups(QQuickItem* item, std::vector<QQuickItem*>& out) {
  if (!item->isVisible()) return;
  if (item->inherits("QQuickPopupItem")) {
    out.push_back(item);
    return;
  }
  for (QQuickItem* child : item->childItems()) collectPopups(child, out);
}

// Every frame of the main window, read on the GUI thread as it is about to be synchronised
// with what the render thread draws. Each fault names its frame, and the first few frames
// with one are grabbed from the screen once shown.
class MonitorListFrames : public QObject {
 public:
  MonitorListFrames(QQuickWindow* window, std::string name) : window_(window), name_(std::move(name)) {
    clock_.start();
    QObject::connect(window, &QQuickWindow::afterAnimating, this, [this] { check(); }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, this, [this] { grabShown(); }, Qt::QueuedConnection);
  }

  // Where a person moves the pointer: the row under it may show its tip. None: the pointer
  // rests, and no row may.
  void personPoints(std::optional<QPointF> scenePoint) { pointer_ = scenePoint; }

  [[nodiscard]] const QStringList& faults() const { return faults_; }
  [[nodiscard]] int frames() const { return frames_; }

 private:
  void check() {
    ++frames_;
    QQuickItem* root = window_->contentItem();
    QQuickItem* list = findNamed(root, QStringLiteral("rankedList"));
    if (list == nullptr || !drawn(list)) return;
    auto* content = list->property("contentItem").value<QQuickItem*>();
    if (content == nullptr) return;
    const QRectF view = sceneRect(list);
    // The rows and the footer in view (an item without children is the view's own empty
    // highlight).
    std::vector<std::pair<QQuickItem*, QRectF>> items;
    QStringList found;
    for (QQuickItem* child : content->childItems()) {
      if (child->childItems().isEmpty() || !drawn(child)) continue;
      const QRectF rect = sceneRect(child);
      if (!rect.intersects(view)) continue;
      items.emplace_back(child, rect & view);
      if (!child->objectName().startsWith(QLatin1String("row-"))) continue;
      if (const qreal bottom = drawnHeight(child); std::abs(bottom - child->height()) > 0.5) {
        found << QStringLiteral("%1 is %2 tall, what it draws %3")
                     .arg(child->objectName())
                     .arg(child->height())
                     .arg(bottom);
      }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (std::size_t j = i + 1; j < items.size(); ++j) {
        if (overlap(items[i].second, items[j].second)) {
          found << describe(items[i].first, items[i].second) + " overlaps " + describe(items[j].first, items[j].second);
        }
      }
    }
    const auto overRows = [&](QQuickItem* item, const QString& what) {
      const QRectF rect = sceneRect(item);
      for (const auto& [row, at] : items) {
        if (row->objectName().startsWith(QLatin1String("row-")) && overlap(rect, at)) {
          found << what + " drawn over " + describe(row, at);
        }
      }
    };
    for (const char* name : {"emptyState", "groupingIndicator"}) {
      if (QQuickItem* item = findNamed(root, QString::fromLatin1(name)); item != nullptr && drawn(item)) {
        overRows(item, QString::fromLatin1(name));
      }
    }
    collectCards(root, [&](QQuickItem* card) { overRows(card, card->objectName()); });
    // Tool tips and menus are drawn in the window's overlay, above the list.
    QQuickItem* top = root;
    while (top->parentItem() != nullptr) top = top->parentItem();
    std::vector<QQuickItem*> popups;
    collectPopups(top, popups);
    for (QQuickItem* popup : popups) {
      if (!drawn(popup)) continue;
      QObject* control = popup->parent();
      auto* owner = control != nullptr ? qobject_cast<QQuickItem*>(control->parent()) : nullptr;
      QQuickItem* ownerRow = owner != nullptr ? rowOf(owner) : nullptr;
      // The tip of the row a person points at, while that row lies under the pointer.
      if (ownerRow != nullptr && pointer_ && rowRect(ownerRow).contains(*pointer_)) continue;
      const QString text = control != nullptr ? control->property("text").toString().left(48) : QString();
      const QString of = ownerRow != nullptr ? ownerRow->objectName() : QStringLiteral("no row");
      overRows(popup, QStringLiteral("the popup \"%1\" of %2").arg(text, of));
    }
    if (found.isEmpty()) return;
    faults_ << QStringLiteral("%1, frame %2 at %3 ms: %4")
                   .arg(QString::fromStdString(name_))
                   .arg(frames_)
                   .arg(clock_.elapsed())
                   .arg(found.join(QStringLiteral("; ")));
    if (grabs_ < 3) grabFrame_ = frames_;
  }

  template <class Visit>
  static void collectCards(QQuickItem* item, const Visit& visit) {
    if (!item->isVisible()) return;
    if (item->objectName().startsWith(QLatin1String("metricCard-")) && drawn(item)) {
      visit(item);
      return;
    }
    for (QQuickItem* child : item->childItems()) collectCards(child, visit);
  }

  // The frame with a fault, as the screen shows it once swapped.
  void grabShown() {
    if (grabFrame_ == 0 || window_.isNull()) return;
    const auto folder = halvern_ui::testing::ViewHarness::screenshotFolder();
    std::filesystem::create_directories(folder);
    const auto path = folder / ("monitor-rows-fault-" + name_ + "-frame-" + std::to_string(grabFrame_) + ".png");
    window_->screen()->grabWindow(window_->winId()).save(QString::fromStdString(path.string()));
    grabFrame_ = 0;
    ++grabs_;
  }

  QPointer<QQuickWindow> window_;
  std::string name_;
  QElapsedTimer clock_;
  int frames_ = 0;
  QStringList faults_;
  std::optional<QPointF> pointer_;
  int grabFrame_ = 0;
  int grabs_ = 0;
};

// The drawn rows of the list, top first.
std::vector<QQuickItem*> drawnRows(QQuickWindow* window) {
  QQuickItem* list = findNamed(window->contentItem(), QStringLiteral("rankedList"));
  std::vector<QQuickItem*> rows;
  if (list == nullptr || !drawn(list)) return rows;
  const QRectF view = sceneRect(list);
  for (QQuickItem* child : list->property("contentItem").value<QQuickItem*>()->childItems()) {
    if (child->objectName().startsWith(QLatin1String("row-")) && drawn(child) && view.contains(sceneRect(child))) {
      rows.push_back(child);
    }
  }
  std::ranges::sort(rows, {}, [](QQuickItem* row) { return sceneRect(row).top(); });
  return rows;
}

// The row under a point of the scene, or null.
QQuickItem* rowAt(QQuickWindow* window, QPointF scenePoint) {
  for (QQuickItem* row : drawnRows(window)) {
    if (rowRect(row).contains(scenePoint)) return row;
  }
  return nullptr;
}

// Whether the row's frame reads as hovered.
bool rowHovered(QQuickItem* row) {
  bool hovered = false;
  std::vector<QQuickItem*> stack{row};
  while (!stack.empty()) {
    QQuickItem* at = stack.back();
    stack.pop_back();
    hovered = hovered || at->property("isHovered").toBool();
    for (QQuickItem* child : at->childItems()) stack.push_back(child);
  }
  return hovered;
}

struct WindowSize {
  const char* name;
  bool maximised;  // else the smallest size
};

class MonitorRowsRealEngine : public ::testing::TestWithParam<WindowSize> {};

TEST_P(MonitorRowsRealEngine, NothingIsDrawnOverARowAndARowShownUnderAPointerAtRestOpensNoTip) {
  const WindowSize size = GetParam();
  XPointer pointer;
  ASSERT_TRUE(pointer.usable());
  // Off the window, whatever its size: over the screen's top edge.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  pointer.moveTo(QPoint(screen.center().x(), screen.top() + 1));

  testing::RealProgram program;
  halvern_ui::testing::ViewHarness harness(&program.app->qmlEngine());
  program.app->openMainWindow();
  QQuickWindow* window = program.app->mainWindow();
  ASSERT_NE(window, nullptr);
  MonitorListFrames frames(window, size.name);
  if (size.maximised) {
    window->showMaximized();
  } else {
    window->resize(window->minimumSize());
  }
  const auto nextSnapshots = [&](int count) {
    const std::uint64_t seen = program.app->state().snapshot().sequence;
    return waitUntil([&] { return program.app->state().snapshot().sequence >= seen + count; }, kEngineCeiling);
  };
  // The first showing, and the rows of the engine's next snapshots.
  ASSERT_TRUE(waitUntil([&] { return !drawnRows(window).empty(); }, kEngineCeiling)) << "no row was drawn";
  ASSERT_TRUE(nextSnapshots(2));
  ASSERT_TRUE(harness.settle(window));
  if (size.maximised) {
    EXPECT_EQ(window->visibility(), QWindow::Maximized);
  } else {
    EXPECT_EQ(window->size(), window->minimumSize());
  }

  // The window goes and shows again where the pointer now rests, on a row's place: the
  // row that comes under it takes the hover, as at a start with the pointer where the
  // window opens. Then a tab shows the list again, under the pointer resting on another
  // row's place.
  struct Showing {
    const char* how;
    std::size_t rowIndex;
  };
  for (const Showing showing : {Showing{"the window", 0}, Showing{"the Monitor tab", 1}}) {
    SCOPED_TRACE(showing.how);
    std::vector<QQuickItem*> rows = drawnRows(window);
    ASSERT_GT(rows.size(), showing.rowIndex);
    const QPointF place = rowRect(rows[showing.rowIndex]).center();
    const QPoint global = window->mapToGlobal(place.toPoint());
    if (std::string_view(showing.how) == "the window") {
      // Gone once the window manager has taken it off the screen.
      window->showMinimized();
      ASSERT_TRUE(waitUntil([&] { return !window->isExposed(); }));
      pointer.moveTo(global);
      if (size.maximised) {
        window->showMaximized();
      } else {
        window->showNormal();
      }
      ASSERT_TRUE(waitUntil([&] { return window->visibility() != QWindow::Minimized && window->isExposed(); }));
    } else {
      window->setProperty("currentTab", 1);
      ASSERT_TRUE(waitUntil([&] { return drawnRows(window).empty(); }));
      pointer.moveTo(global);
      window->setProperty("currentTab", 0);
    }
    // The row under the pointer is hovered; the next snapshots, which may move other rows
    // under it, come and go without a tip.
    ASSERT_TRUE(waitUntil([&] {
      QQuickItem* row = rowAt(window, place);
      return row != nullptr && rowHovered(row);
    }, kEngineCeiling)) << "no row under the pointer took the hover";
    ASSERT_TRUE(nextSnapshots(2));
    ASSERT_TRUE(harness.settle(window));
  }
  EXPECT_GT(frames.frames(), 0);
  EXPECT_TRUE(frames.faults().isEmpty()) << frames.faults().join('\n').toStdString();
  const auto faultsBefore = frames.faults().size();

  // The person moves the pointer onto the first row and on over it: its tip opens. A refresh
  // may move the row away first; the pointer then moves on over the row that came there.
  // Whether a row (the one under a point, or any) shows its tip.
  const auto tipOf = [&](std::optional<QPointF> scenePoint) {
    QQuickItem* row = scenePoint ? rowAt(window, *scenePoint) : nullptr;
    QQuickItem* top = window->contentItem();
    while (top->parentItem() != nullptr) top = top->parentItem();
    std::vector<QQuickItem*> popups;
    collectPopups(top, popups);
    return std::ranges::any_of(popups, [&](QQuickItem* popup) {
      QObject* control = popup->parent();
      auto* owner = control != nullptr ? qobject_cast<QQuickItem*>(control->parent()) : nullptr;
      QQuickItem* ownerRow = owner != nullptr ? rowOf(owner) : nullptr;
      return drawn(popup) && ownerRow != nullptr && (!scenePoint || ownerRow == row);
    });
  };
  QPointF place;
  bool opened = false;
  for (int turn = 0; turn < 5 && !opened; ++turn) {
    const std::vector<QQuickItem*> rows = drawnRows(window);
    ASSERT_FALSE(rows.empty());
    place = rowRect(rows.front()).center();
    frames.personPoints(place);
    pointer.moveTo(window->mapToGlobal(place.toPoint() - QPoint(0, 4)));
    QPointer<QQuickItem> row = rowAt(window, place);
    ASSERT_TRUE(waitUntil([&] { return row.isNull() || rowHovered(row) || rowAt(window, place) != row; }));
    pointer.moveTo(window->mapToGlobal(place.toPoint()));
    ASSERT_TRUE(waitUntil([&] { return tipOf(place) || row.isNull() || rowAt(window, place) != row; }));
    opened = tipOf(place);
  }
  EXPECT_TRUE(opened) << "the row pointed at opened no tip";
  pointer.moveTo(QPoint(screen.center().x(), screen.top() + 1));
  ASSERT_TRUE(waitUntil([&] { return !tipOf(std::nullopt); }));
  frames.personPoints(std::nullopt);
  const QStringList pointing = frames.faults().mid(faultsBefore);
  EXPECT_TRUE(pointing.isEmpty()) << pointing.join('\n').toStdString();
  harness.screenshot(window, std::string("monitor-rows-") + size.name);
  const QStringList warnings = harness.takeWarnings();
  EXPECT_TRUE(warnings.empty()) << warnings.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(AtBothSizes, MonitorRowsRealEngine,
                         ::testing::Values(WindowSize{"smallest", false}, WindowSize{"maximised", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvern_app::monitor_rows
