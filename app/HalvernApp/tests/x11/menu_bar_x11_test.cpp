// The main window's menu bar on a real X server (Xvfb with openbox), the pointer moved and
// pressed through the server: a title whose menu Escape closed is drawn plain again once
// the pointer has gone on to the window's content, whether Escape came with the pointer
// still on the title or already on the menu; and one click on a title opens its menu
// however the menu before it closed, or closes the menu that title opened.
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

// The main window shown and active at its smallest size, with the bar's two titles.
struct MenuBarOnScreen {
  explicit MenuBarOnScreen(ShellRig& rig) {
    rig.app->openMainWindow();
    window = rig.app->mainWindow();
    if (window == nullptr) return;
    window->resize(window->minimumSize());
    if (!QTest::qWaitForWindowExposed(window, 60'000)) return;
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window, 60'000)) return;
    QQuickItem* top = window->contentItem();
    while (top->parentItem() != nullptr) top = top->parentItem();
    collectMenuBarTitles(top, titles);
  }

  [[nodiscard]] QQuickItem* title(const QString& text) const {
    const auto found = std::ranges::find_if(titles, [&](QQuickItem* t) { return t->property("text").toString() == text; });
    return found == titles.end() ? nullptr : *found;
  }
  [[nodiscard]] static QObject* menuOf(QQuickItem* title) { return title->property("menu").value<QObject*>(); }
  [[nodiscard]] static QPoint centreOf(QQuickItem* item) {
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  }
  // Well below the bar, on the list.
  [[nodiscard]] QPoint onTheContent() const {
    return window->mapToGlobal(QPoint(window->width() / 2, window->height() * 2 / 3));
  }
  [[nodiscard]] bool anyMenuVisible() const {
    return std::ranges::any_of(titles, [](QQuickItem* t) { return menuOf(t)->property("visible").toBool(); });
  }
  [[nodiscard]] bool anyTitleLit() const { return std::ranges::any_of(titles, menuBarTitleLit); }

  QQuickWindow* window = nullptr;
  std::vector<QQuickItem*> titles;
};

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

// How the first menu goes before the second click.
enum class FirstCloses {
  EscapeOnTheTitle,     // Escape with the pointer still on the title
  EscapeOnTheMenu,      // Escape with the pointer on the menu
  ClickOnTheContent,    // a click on the window's content, outside the menu
  ChoosingItsEntry,     // a click on the menu's entry
  NotAtAll,             // still open when the second title is clicked
};

TEST(MainWindowMenuBarX11, OneClickOpensAClosedMenuAndClosesTheOpenOne) {
  XPointer pointer;
  ASSERT_TRUE(pointer.usable()) << "the test display offers no XTEST";
  const struct {
    const char* first;
    FirstCloses how;
    const char* second;
    bool secondOpens;  // else the click closes the menu it finds open
    const char* what;
  } cases[] = {
      {"View", FirstCloses::EscapeOnTheTitle, "View", true, "reopened after Escape on its title"},
      {"Updates", FirstCloses::EscapeOnTheTitle, "Updates", true, "reopened after Escape on its title"},
      {"View", FirstCloses::EscapeOnTheTitle, "Updates", true, "the other after Escape on the first's title"},
      {"View", FirstCloses::EscapeOnTheMenu, "View", true, "reopened after Escape on the menu"},
      {"Updates", FirstCloses::ClickOnTheContent, "Updates", true, "reopened after a click outside"},
      {"View", FirstCloses::ClickOnTheContent, "Updates", true, "the other after a click outside"},
      {"View", FirstCloses::ChoosingItsEntry, "View", true, "reopened after its entry was chosen"},
      {"Updates", FirstCloses::NotAtAll, "View", true, "switching from Updates to View"},
      {"View", FirstCloses::NotAtAll, "Updates", true, "switching from View to Updates"},
      {"View", FirstCloses::NotAtAll, "View", false, "its own title closes the open menu"},
      {"Updates", FirstCloses::NotAtAll, "Updates", false, "its own title closes the open menu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second + ": " + c.what);
    ShellRig rig(SnapshotBuilder(3).entity("firefox", "Firefox", 41.6f).build());
    MenuBarOnScreen bar(rig);
    ASSERT_NE(bar.window, nullptr);
    ASSERT_EQ(bar.titles.size(), 2u);
    QQuickItem* first = bar.title(QString::fromLatin1(c.first));
    QQuickItem* second = bar.title(QString::fromLatin1(c.second));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    QObject* firstMenu = MenuBarOnScreen::menuOf(first);
    QObject* secondMenu = MenuBarOnScreen::menuOf(second);
    ASSERT_NE(firstMenu, nullptr);
    ASSERT_NE(secondMenu, nullptr);

    pointer.click(MenuBarOnScreen::centreOf(first), XPointer::kLeft);
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return firstMenu->property("opened").toBool(); }))
        << "the first click opens no menu";
    switch (c.how) {
      case FirstCloses::EscapeOnTheTitle:
        pressEscape(bar.window);
        break;
      case FirstCloses::EscapeOnTheMenu:
        pointer.moveTo(MenuBarOnScreen::centreOf(first) + QPoint(0, static_cast<int>(first->height()) + 12));
        pressEscape(bar.window);
        break;
      case FirstCloses::ClickOnTheContent:
        pointer.click(bar.onTheContent(), XPointer::kLeft);
        break;
      case FirstCloses::ChoosingItsEntry: {
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(QMetaObject::invokeMethod(firstMenu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, 0)));
        ASSERT_NE(entry, nullptr);
        pointer.click(MenuBarOnScreen::centreOf(entry), XPointer::kLeft);
        ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return rig.app->hudVisible(); })) << "the entry did nothing";
        bar.window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(bar.window, 60'000));
        break;
      }
      case FirstCloses::NotAtAll:
        break;
    }
    if (c.how != FirstCloses::NotAtAll) {
      ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !firstMenu->property("visible").toBool(); }));
    }

    pointer.click(MenuBarOnScreen::centreOf(second), XPointer::kLeft);
    if (c.secondOpens) {
      EXPECT_TRUE(halvern_ui::testing::waitUntil([&] { return secondMenu->property("opened").toBool(); }))
          << "one click opens no menu";
      if (first != second) {
        EXPECT_FALSE(firstMenu->property("visible").toBool()) << "the first menu stays open";
      }
      // And it stays open, the bar not torn between two states: Escape closes it, and the
      // next click opens it again.
      pressEscape(bar.window);
      ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !bar.anyMenuVisible(); }));
      pointer.click(MenuBarOnScreen::centreOf(second), XPointer::kLeft);
      EXPECT_TRUE(halvern_ui::testing::waitUntil([&] { return secondMenu->property("opened").toBool(); }))
          << "the click after Escape opens no menu";
      pressEscape(bar.window);
    } else {
      EXPECT_TRUE(halvern_ui::testing::waitUntil([&] { return !bar.anyMenuVisible(); })) << "the menu stays open";
    }
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !bar.anyMenuVisible(); }));
    pointer.moveTo(bar.onTheContent());
    EXPECT_TRUE(halvern_ui::testing::waitUntil([&] { return !bar.anyTitleLit(); })) << "a title stays highlighted";
  }
}

}  // namespace
}  // namespace halvern_app
