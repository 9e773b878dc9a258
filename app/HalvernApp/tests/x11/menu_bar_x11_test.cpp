// The main window's menu bar on a real X server (Xvfb with openbox), the pointer moved and
// pressed through the server: a title whose menu Escape closed is drawn plain again once
// the pointer has gone on to the window's content, whether Escape came with the pointer
// still on the title or already on the menu.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/wait_until.h"
#include "halvern/ui/testing/x_pointer.h"
#include "shell_rig.h"

namespace halvern_app {
namespace {

using halvern_ui::testing::SnapshotBuilder;
using halvern_ui::testing::XPointer;
using testing::ShellRig;

void collectMenuBarTitles(QQuickItem* item, std::vector<QQuickItem*>& out) {
  if (item->inherits("QQuickMenuBarItem")) out.push_back(item);
  for (QQuickItem* child : item->childItems()) collectMenuBarTitles(child, out);
}

// Drawn highlighted: the title's background shows.
bool menuBarTitleLit(QQuickItem* title) {
  auto* background = title->property("background").value<QQuickItem*>();
  return background != nullptr && background->isVisible() && background->opacity() > 0;
}

// Escape to the window as its keyboard gives it (QTest's keys would take this program's
// QGuiApplication for a QApplication).
void pressEscape(QQuickWindow* window) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QGuiApplication::sendEvent(window, &press);
  QGuiApplication::sendEvent(window, &release);
}

TEST(MainWindowMenuBarX11, EscapeLeavesNoTitleHighlighted) {
  XPointer pointer;
  ASSERT_TRUE(pointer.usable()) << "the test display offers no XTEST";
  const struct {
    const char* title;
    bool fromTheMenu;
  } cases[] = {{"View", false}, {"View", true}, {"Updates", false}, {"Updates", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title) + (c.fromTheMenu ? ", Escape on the menu" : ", Escape on the title"));
    ShellRig rig(SnapshotBuilder(3).entity("firefox", "Firefox", 41.6f).build());
    rig.app->openMainWindow();
    QQuickWindow* window = rig.app->mainWindow();
    ASSERT_NE(window, nullptr);
    window->resize(window->minimumSize());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60'000));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 60'000));
    QQuickItem* top = window->contentItem();
    while (top->parentItem() != nullptr) top = top->parentItem();
    std::vector<QQuickItem*> titles;
    collectMenuBarTitles(top, titles);
    ASSERT_EQ(titles.size(), 2u);
    const auto found = std::ranges::find_if(titles, [&](QQuickItem* t) { return t->property("text").toString() == c.title; });
    ASSERT_NE(found, titles.end());
    QQuickItem* title = *found;
    auto* menu = title->property("menu").value<QObject*>();
    ASSERT_NE(menu, nullptr);
    const QPoint at = title->mapToGlobal(QPointF(title->width() / 2, title->height() / 2)).toPoint();
    pointer.click(at, XPointer::kLeft);
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_TRUE(menuBarTitleLit(title)) << "an open menu's title shows highlighted";
    if (c.fromTheMenu) pointer.moveTo(at + QPoint(0, static_cast<int>(title->height()) + 12));
    pressEscape(window);
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !menu->property("visible").toBool(); }));
    // On to the list, well below the bar.
    pointer.moveTo(window->mapToGlobal(QPoint(window->width() / 2, window->height() * 2 / 3)));
    EXPECT_TRUE(halvern_ui::testing::waitUntil([&] {
      return std::ranges::none_of(titles, [](QQuickItem* t) { return menuBarTitleLit(t); });
    })) << "a title stays highlighted";
  }
}

}  // namespace
}  // namespace halvern_app
