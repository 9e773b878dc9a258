// The tooltips of the monitor's rows and of the detail pane on a real X server (Xvfb with
// openbox), the pointer moved through the server, over the fake engine: a tip shows alone,
// as large as its text and no larger; a refresh that moves its row from under the resting
// pointer closes it in the frame that draws the move, and the row it moves there opens none.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/tool_tips.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/wait_until.h"
#include "halvern/ui/testing/x_pointer.h"
#include "shell_rig.h"

namespace halvern_app::tool_tips_x11 {
namespace {

using halvern_ui::testing::drawnRect;
using halvern_ui::testing::fitsItsText;
using halvern_ui::testing::ShownTip;
using halvern_ui::testing::shownTips;
using halvern_ui::testing::SnapshotBuilder;
using halvern_ui::testing::TipWatch;
using halvern_ui::testing::XPointer;
using testing::ShellRig;

// Firefox and Code change places at every refresh. Each runs an executable that a launcher
// started, so that its row's and its origin chip's help texts run over several lines.
halvern_bindings::SystemSnapshot swapping(std::uint64_t sequence) {
  const bool even = sequence % 2 == 0;
  auto snapshot = SnapshotBuilder(sequence)
                      .entity("firefox", "Firefox", even ? 60.0f : 40.0f)
                      .entity("code", "Code", even ? 40.0f : 60.0f)
                      .entity("slack", "Slack", 12.4f)
                      .host(18.0f, 6ull << 30, 16ull << 30)
                      .build();
  std::uint32_t pid = 4100;
  for (auto& entity : snapshot.entities) {
    halvern_model::ComponentSnapshot process;
    process.title = entity.display_name;
    process.process_id = ++pid;
    process.executable_path = "/usr/lib/" + entity.entity_id + "/" + entity.entity_id;
    process.detail = *process.executable_path;
    process.parent_summary = "systemd (pid 1187)";
    process.launched_by = "gnome-shell (pid 1204)";
    process.user = "person";
    entity.executable_path = process.executable_path;
    entity.components.push_back(process);
  }
  return snapshot;
}

// Waits for a spell of 1.5 s in which the window draws nothing, running the state's steps
// that fall due meanwhile (the engine's answers): whether one came.
bool quiet(ShellRig& rig, QQuickWindow* window) {
  std::atomic<int> frames{0};
  const auto counting = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; },
                                         Qt::DirectConnection);
  QElapsedTimer total;
  total.start();
  QElapsedTimer still;
  still.start();
  int seen = 0;
  bool settled = false;
  while (!settled && total.elapsed() < 120'000) {
    QTest::qWait(50);
    rig.scheduler.runDue();
    if (const int now = frames; now != seen) {
      seen = now;
      still.restart();
    } else {
      settled = still.elapsed() >= 1500;
    }
  }
  QObject::disconnect(counting);
  return settled;
}

void refresh(ShellRig& rig, const halvern_bindings::SystemSnapshot& next) {
  rig.engine->publish(next);
  rig.scheduler.advance(std::chrono::milliseconds(static_cast<int>(rig.app->settings().refreshIntervalSeconds() * 1000)));
}

template <class Visit>
void forEachItem(QQuickItem* item, const Visit& visit) {
  visit(item);
  for (QQuickItem* child : item->childItems()) forEachItem(child, visit);
}

// The first item under item (itself included) whose QML type is named so.
QQuickItem* firstOfType(QQuickItem* item, const char* type) {
  QQuickItem* found = nullptr;
  forEachItem(item, [&](QQuickItem* at) {
    if (found == nullptr && QString::fromLatin1(at->metaObject()->className()).startsWith(QLatin1String(type) + "_QML")) {
      found = at;
    }
  });
  return found;
}

QString describe(const std::vector<ShownTip>& tips) {
  QStringList out;
  for (const auto& tip : tips) out << halvern_ui::testing::describeTip(tip);
  return out.isEmpty() ? QStringLiteral("none") : out.join(", ");
}

// Moves the pointer off the window, to the corner of the screen farthest from it: each case
// starts with the person coming to the window.
void pointOffTheWindow(XPointer& pointer, QQuickWindow* window) {
  const QRect screen = window->screen()->geometry();
  const QPoint centre = window->frameGeometry().center();
  pointer.moveTo(QPoint(centre.x() < screen.center().x() ? screen.right() : screen.left(),
                        centre.y() < screen.center().y() ? screen.bottom() : screen.top()));
}

// The main window at its smallest size on the Monitor tab's flat list, settled, the pointer
// off it.
QQuickWindow* openMonitor(ShellRig& rig, XPointer& pointer) {
  rig.app->openMainWindow();
  QQuickWindow* window = rig.app->mainWindow();
  if (window == nullptr) return nullptr;
  window->resize(window->minimumSize());
  if (!QTest::qWaitForWindowExposed(window, 60'000)) return nullptr;
  pointOffTheWindow(pointer, window);
  rig.scheduler.advance(std::chrono::seconds(1));  // the start-up pause, then the first refresh
  auto* monitor = window->findChild<QQuickItem*>("monitorTab");
  auto* listModel = monitor != nullptr ? monitor->property("model").value<QObject*>() : nullptr;
  if (listModel == nullptr) return nullptr;
  listModel->setProperty("listMode", QStringLiteral("flat"));
  const bool listed = halvern_ui::testing::waitUntil([&] {
    rig.scheduler.runDue();
    return halvern_ui::testing::isShown(halvern_ui::testing::findNamed(window->contentItem(), "row-code"));
  });
  return listed && quiet(rig, window) ? window : nullptr;
}

// The person points at global: owner's tip opens, alone and as large as its text. On a
// list row the pointer comes onto it and on to global, as a hand moves it: a row the first
// pointer position lands on takes that hover as the list's, as one the window opened under.
void expectOnlyItsTipOpens(ShellRig& rig, XPointer& pointer, QQuickWindow* window, QPoint global, QQuickItem* owner) {
  QQuickItem* row = owner;
  while (row != nullptr && !row->property("isHovered").isValid()) row = row->parentItem();
  if (row != nullptr) {
    pointer.moveTo(global - QPoint(2, 0));
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] {
      rig.scheduler.runDue();
      return row->property("isHovered").toBool();
    })) << "the row never took the hover";
  }
  pointer.moveTo(global);
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] {
    rig.scheduler.runDue();
    const auto tips = shownTips(window);
    return std::ranges::any_of(tips, [&](const ShownTip& tip) { return tip.owner == owner; });
  })) << "its tip never opened; shown: " << describe(shownTips(window)).toStdString();
  ASSERT_TRUE(quiet(rig, window));
  const auto tips = shownTips(window);
  ASSERT_EQ(tips.size(), 1u) << describe(tips).toStdString();
  EXPECT_EQ(tips.front().owner, owner);
  EXPECT_TRUE(fitsItsText(tips.front(), window->width())) << describe(tips).toStdString();
}

// Where on a row the pointer rests, and whose tip that shows: the row's own, or that of
// the part of it with a help text of its own.
struct RowPlace {
  const char* name;
  std::function<QQuickItem*(QQuickItem* row)> pointAt;
  std::function<QQuickItem*(QQuickItem* row)> tipOwner;
};

TEST(MonitorToolTipsX11, ATipShowsAloneFitsItsTextAndClosesWithTheFrameThatMovesItsRowAway) {
  XPointer pointer;
  ASSERT_TRUE(pointer.usable()) << "the test display offers no XTEST";
  const std::vector<RowPlace> places{
      {"the row's name", [](QQuickItem* row) { return halvern_ui::testing::findNamed(row, "entityName"); },
       [](QQuickItem* row) { return firstOfType(row, "EntityRow"); }},
      {"the row's origin chip", [](QQuickItem* row) { return firstOfType(row, "ProcessOriginChip"); },
       [](QQuickItem* row) { return firstOfType(row, "ProcessOriginChip"); }},
  };
  for (const RowPlace& place : places) {
    SCOPED_TRACE(place.name);
    std::uint64_t sequence = 3;
    ShellRig rig(swapping(sequence));
    QQuickWindow* window = openMonitor(rig, pointer);
    ASSERT_NE(window, nullptr);
    QPointer<QQuickItem> row = halvern_ui::testing::findNamed(window->contentItem(), "row-code");
    ASSERT_NE(row, nullptr);
    QQuickItem* part = place.pointAt(row);
    QPointer<QQuickItem> owner = place.tipOwner(row);
    ASSERT_NE(part, nullptr);
    ASSERT_NE(owner, nullptr);

    // The person points at it: its tip, and no other, opens, as large as its text.
    const QPoint global = part->mapToGlobal(QPointF(part->width() / 2, part->height() / 2)).toPoint();
    const QPointF at = window->mapFromGlobal(global);
    ASSERT_NO_FATAL_FAILURE(expectOnlyItsTipOpens(rig, pointer, window, global, owner));

    // From here on the pointer rests. No frame draws a tip over an item it is not on.
    QStringList astray;
    auto watch = std::make_unique<TipWatch>(window, [&](const std::vector<ShownTip>& shown) {
      for (const auto& tip : shown) {
        if (!drawnRect(tip.owner).contains(at)) astray << describe({tip});
      }
    });
    refresh(rig, swapping(++sequence));
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] {
      rig.scheduler.runDue();
      return !row.isNull() && !drawnRect(row).contains(at);
    })) << "the refresh did not move the row from under the pointer";
    EXPECT_TRUE(halvern_ui::testing::waitUntil([&] {
      rig.scheduler.runDue();
      return shownTips(window).empty();
    })) << "a tip stayed as its row moved away: " << describe(shownTips(window)).toStdString();
    // The row the refresh moved there takes the hover with the move, and opens no tip.
    QQuickItem* under = halvern_ui::testing::findNamed(window->contentItem(), "row-firefox");
    ASSERT_NE(under, nullptr);
    EXPECT_TRUE(drawnRect(under).contains(at));
    EXPECT_TRUE(firstOfType(under, "EntityRow")->property("isHovered").toBool()) << "the hover stayed behind";
    ASSERT_TRUE(quiet(rig, window));
    EXPECT_TRUE(shownTips(window).empty()) << "the row moved under the resting pointer opened "
                                           << describe(shownTips(window)).toStdString();
    watch.reset();
    EXPECT_TRUE(astray.isEmpty()) << "drawn away from the pointer: " << astray.join(", ").toStdString();

    // The person moves the pointer on that row: its tip opens now.
    QPointer<QQuickItem> underOwner = place.tipOwner(under);
    ASSERT_NE(underOwner, nullptr);
    pointer.moveTo(global + QPoint(2, 1));
    EXPECT_TRUE(halvern_ui::testing::waitUntil([&] {
      rig.scheduler.runDue();
      const auto tips = shownTips(window);
      return tips.size() == 1 && tips.front().owner == underOwner;
    })) << "shown: " << describe(shownTips(window)).toStdString();
  }
}

// The detail pane's origin summary and its chip, each with a help text of its own: the one
// the pointer is on shows alone, as large as its text (one as wide as the window covered
// the pane's header with empty room).
TEST(MonitorToolTipsX11, TheDetailPanesOriginTipsShowAloneAndFitTheirText) {
  XPointer pointer;
  ASSERT_TRUE(pointer.usable()) << "the test display offers no XTEST";
  struct Place {
    const char* name;
    bool onTheChip;
  };
  for (const Place& place : {Place{"the origin summary", false}, Place{"its origin chip", true}}) {
    SCOPED_TRACE(place.name);
    ShellRig rig(swapping(4));
    QQuickWindow* window = openMonitor(rig, pointer);
    ASSERT_NE(window, nullptr);
    auto* monitor = window->findChild<QQuickItem*>("monitorTab");
    QMetaObject::invokeMethod(monitor->property("model").value<QObject*>(), "selectEntity", Q_ARG(QString, "code"));
    QQuickItem* summary = nullptr;
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] {
      rig.scheduler.runDue();
      QQuickItem* slot = halvern_ui::testing::findNamed(window->contentItem(), "detailPanelSlot");
      summary = slot != nullptr && slot->opacity() == 1.0 ? firstOfType(slot, "SidePanelOriginSummary") : nullptr;
      return summary != nullptr && halvern_ui::testing::isShown(summary);
    }));
    ASSERT_TRUE(quiet(rig, window));
    QQuickItem* chip = firstOfType(summary, "ProcessOriginChip");
    ASSERT_NE(chip, nullptr);
    QQuickItem* owner = place.onTheChip ? chip : summary;
    // On the chip, or on the summary's last line, away from the chip.
    const QPoint global = place.onTheChip ? chip->mapToGlobal(QPointF(chip->width() / 2, chip->height() / 2)).toPoint()
                                          : summary->mapToGlobal(QPointF(summary->width() / 2, summary->height() - 6)).toPoint();
    ASSERT_NO_FATAL_FAILURE(expectOnlyItsTipOpens(rig, pointer, window, global, owner));
  }
}

// Any help text: its lines side by side in a tip as wide as the widest (the tip was as wide
// as all of them in one), and a line wider than the window wrapped within it, whole.
TEST(MonitorToolTipsX11, ATipIsAsWideAsItsWidestLineOrTheWindow) {
  const struct {
    const char* name;
    const char* text;
    bool wraps;
  } cases[] = {
      {"short lines", "Origin: CLI process\nParent: bash (pid 4120)\nExecutable: /usr/bin/bash", false},
      {"a line wider than the window",
       "Collapsed entities: bash, bash, python3, sleep, make, cc1plus · 9 grouped processes · 0.0/s · 14.8 MB/s disk · "
       "0 bytes/s network\nCLI launched from bash",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    halvern_ui::testing::ViewHarness harness;
    QQuickWindow* window = harness.loadItem(QByteArray(R"QML(import QtQuick
import Halvern.Design
Item {
    Rectangle {
        x: 150; y: 120; width: 100; height: 20
        PlainToolTip { shown: true; delay: 0; text: ")QML") + QByteArray(c.text).replace("\n", "\\n") + R"QML(" }
    }
})QML", QSize(400, 200));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !shownTips(window).empty(); }));
    const auto tips = shownTips(window);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_TRUE(fitsItsText(tips.front(), window->width())) << describe(tips).toStdString();
    EXPECT_EQ(tips.front().lines > QString::fromUtf8(c.text).count(u'\n') + 1, c.wraps) << describe(tips).toStdString();
    EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(tips.front().rect)) << describe(tips).toStdString();
  }
}

}  // namespace
}  // namespace halvern_app::tool_tips_x11
