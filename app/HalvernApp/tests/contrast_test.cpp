// Every view and window reads in both schemes: each shown text's colour against the colour
// drawn behind it (the contrast check of the view harness), at the main window's smallest
// size; and a start with the dark scheme stored shows its very first frame dark, the tab
// bar and the menu bar included.
#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include <QGuiApplication>
#include <QMenu>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTest>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "halvern/app/tray_icon.h"
#include "halvern/ui/compacthud/compact_hud_panel.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/testing/contrast.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "shell_rig.h"

namespace halvern_app {
namespace {

using halvern_ui::HalvernDesign;
using halvern_ui::testing::backgroundAround;
using halvern_ui::testing::contrastFailures;
using halvern_ui::testing::contrastRatio;
using halvern_ui::testing::describeFailures;
using halvern_ui::testing::findNamed;
using halvern_ui::testing::isShown;
using halvern_ui::testing::relativeLuminance;
using halvern_ui::testing::showsText;
using halvern_ui::testing::SnapshotBuilder;
using halvern_ui::testing::ViewHarness;
using testing::expectNoWarnings;
using testing::ShellRig;

constexpr std::array<const char*, 2> kSchemes{"light", "dark"};

// The light scheme again when a test ends, however it ends: the design object outlives it.
struct LightAfterwards {
  ~LightAfterwards() { HalvernDesign::shared().setDark(false); }
};

// A snapshot with an entity of two processes, for the detail pane and its operator panel.
halvern_bindings::SystemSnapshot desk() {
  auto snapshot = SnapshotBuilder(3).entity("firefox", "Firefox", 41.6f).entity("make", "make", 12).build();
  for (const std::uint32_t pid : {2000u, 2001u}) {
    halvern_bindings::ComponentSnapshot process;
    process.kind = halvern_bindings::ComponentKind::Process;
    process.title = "Firefox";
    process.process_id = pid;
    snapshot.entities.front().components.push_back(process);
  }
  snapshot.entities.front().metrics.cpu_percent = 38.5f;
  return snapshot;
}

// The window's layer of popups while one shows (menus, dialogs, tooltips), else null.
QQuickItem* shownPopups(QQuickWindow* window) {
  const std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
    if (item->inherits("QQuickOverlay")) {
      for (QQuickItem* child : item->childItems()) {
        if (child->isVisible()) return item;
      }
      return nullptr;
    }
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = find(child)) return found;
    }
    return nullptr;
  };
  return find(window->contentItem());
}

// The texts under root (the window's whole tree by default) in a new frame of window.
// A fade may still run in the frame grabbed (a loaded machine draws it slowly); a real
// fault stays once it has ended, so the frames are read again until they pass or the
// ceiling is reached.
void expectReadable(ViewHarness& harness, QQuickWindow* window, const std::string& view, QQuickItem* root = nullptr) {
  QQuickItem* walked = root != nullptr ? root : window->contentItem();
  auto failures = contrastFailures(walked, harness.grab(window));
  QDeadlineTimer ceiling(std::chrono::seconds(20));
  while (!failures.empty() && !ceiling.hasExpired()) {
    harness.settle(window);
    failures = contrastFailures(walked, harness.grab(window));
  }
  EXPECT_TRUE(failures.empty()) << describeFailures(view, failures);
}

// The main window in each scheme through the setting, one view at a time.
struct MainWindowWalk {
  explicit MainWindowWalk(const char* scheme = "light") : rig(desk()), harness(&rig.app->qmlEngine()) {
    rig.app->settings().setAppearanceMode(QString::fromLatin1(scheme));
    rig.app->openMainWindow();
    window = rig.app->mainWindow();
    if (window == nullptr) return;
    window->resize(window->minimumSize());
    harness.settle(window);
  }
  ~MainWindowWalk() { expectNoWarnings(harness); }
  QQuickItem* named(const char* name) const { return findNamed(window->contentItem(), QString::fromLatin1(name)); }
  QObject* modelOf(const char* tab) const {
    QQuickItem* item = named(tab);
    return item != nullptr ? item->property("model").value<QObject*>() : nullptr;
  }
  // Both schemes of what shows now; its screenshots as name-light.png and name-dark.png.
  void check(const std::string& view, const std::string& screenshot, QQuickItem* root = nullptr) {
    for (const char* scheme : kSchemes) {
      rig.app->settings().setAppearanceMode(QString::fromLatin1(scheme));
      harness.settle(window);
      expectReadable(harness, window, view + " (" + scheme + ")", root);
    }
    if (!screenshot.empty()) harness.screenshot(window, screenshot);
  }
  // A popup opened in each scheme (as a user opens it, after choosing the scheme), its
  // texts checked, its screenshots taken, then closed with Escape.
  void checkPopup(const std::string& view, const std::string& screenshot, const std::function<void()>& open) {
    const auto folder = ViewHarness::screenshotFolder();
    std::filesystem::create_directories(folder);
    for (const char* scheme : kSchemes) {
      rig.app->settings().setAppearanceMode(QString::fromLatin1(scheme));
      harness.settle(window);
      open();
      harness.settle(window);
      QQuickItem* popups = shownPopups(window);
      EXPECT_NE(popups, nullptr) << view << " did not open";
      if (popups != nullptr) {
        const QImage frame = harness.grab(window);
        const auto failures = contrastFailures(popups, frame);
        EXPECT_TRUE(failures.empty()) << describeFailures(view + " (" + scheme + ")", failures);
        frame.save(QString::fromStdString((folder / (screenshot + "-" + scheme + ".png")).string()));
      }
      QTest::keyClick(window, Qt::Key_Escape);
      harness.settle(window);
    }
  }

  // Last to go: the scheme goes back to light once no view is left to follow it.
  LightAfterwards light;
  ShellRig rig;
  ViewHarness harness;
  QQuickWindow* window = nullptr;
};

TEST(ShellContrast, EveryTabAndSectionReadsInBothSchemes) {
  MainWindowWalk walk;
  ASSERT_NE(walk.window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return showsText(walk.window->contentItem(), QStringLiteral("Firefox")); }, 10000));
  walk.check("Monitor", "contrast-monitor");

  struct Workspace {
    int tab;
    const char* item;
    std::vector<const char*> keys;
  };
  for (const Workspace& w : {Workspace{1, "activityTab", {"overview", "history", "timeline", "storage"}},
                             Workspace{2, "agentsTab", {"tarnel", "aiAgents"}},
                             Workspace{3, "systemTab", {"sensors", "persistence", "diagnostics", "fleet"}}}) {
    QMetaObject::invokeMethod(walk.window, "selectTab", Q_ARG(QVariant, QVariant(w.tab)));
    QObject* model = walk.modelOf(w.item);
    ASSERT_NE(model, nullptr) << w.item;
    for (const char* key : w.keys) {
      model->setProperty("selectedTab", QString::fromLatin1(key));
      walk.check(std::string(w.item) + " " + key, std::string("contrast-") + w.item + "-" + key);
    }
  }

  QMetaObject::invokeMethod(walk.window, "selectTab", Q_ARG(QVariant, QVariant(4)));
  QObject* settings = walk.modelOf("settingsTab");
  ASSERT_NE(settings, nullptr);
  for (const char* section : {"setup", "general", "collection", "integrations", "aiClients", "notifications",
                              "automation", "privacy", "updates", "advanced"}) {
    settings->setProperty("selectedSection", QString::fromLatin1(section));
    walk.check(std::string("Settings ") + section, std::string("contrast-settings-") + section);
  }
}

TEST(ShellContrast, TheDetailPaneItsOperatorPanelAndTheMenuBarReadInBothSchemes) {
  MainWindowWalk walk;
  ASSERT_NE(walk.window, nullptr);
  QObject* monitor = walk.modelOf("monitorTab");
  ASSERT_NE(monitor, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return showsText(walk.window->contentItem(), QStringLiteral("Firefox")); }, 10000));
  QMetaObject::invokeMethod(monitor, "selectEntity", Q_ARG(QString, QStringLiteral("firefox")));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return isShown(walk.named("detailPanelSlot")) && walk.named("detailPanelSlot")->opacity() == 1.0; }, 10000));
  walk.check("Monitor with the detail pane", "contrast-monitor-detail");
  // The process operator panel (its picker; no process is picked yet), scrolled into view.
  QQuickItem* panel = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(panel = walk.named("processOperatorPanel")); }, 10000));
  QQuickItem* scroll = panel->parentItem();
  while (scroll != nullptr && !scroll->inherits("QQuickFlickable")) scroll = scroll->parentItem();
  ASSERT_NE(scroll, nullptr);
  QQuickItem* content = scroll->property("contentItem").value<QQuickItem*>();
  ASSERT_NE(content, nullptr);
  scroll->setProperty("contentY", panel->mapToItem(content, QPointF(0, 0)).y() - 8);
  walk.check("The process operator panel", "contrast-process-operator");

  // The menu bar's first menu.
  std::vector<QQuickItem*> barItems;
  const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    if (item->inherits("QQuickMenuBarItem")) barItems.push_back(item);
    for (QQuickItem* child : item->childItems()) collect(child);
  };
  collect(walk.window->contentItem());
  ASSERT_FALSE(barItems.empty());
  walk.checkPopup("The View menu", "contrast-view-menu", [&] {
    QTest::mouseClick(walk.window, Qt::LeftButton, Qt::NoModifier,
                      barItems.front()->mapToScene(barItems.front()->boundingRect().center()).toPoint());
  });
}

// The row's menu, in a window of each scheme: a closed one is not opened again.
TEST(ShellContrast, TheRowMenuReadsInBothSchemes) {
  for (const char* scheme : kSchemes) {
    MainWindowWalk walk(scheme);
    ASSERT_NE(walk.window, nullptr);
    QObject* monitor = walk.modelOf("monitorTab");
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return showsText(walk.window->contentItem(), QStringLiteral("Firefox")); }, 10000));
    QMetaObject::invokeMethod(monitor, "selectEntity", Q_ARG(QString, QStringLiteral("firefox")));
    QQuickItem* list = walk.named("listKeys");
    ASSERT_NE(list, nullptr);
    list->forceActiveFocus();
    QTest::keyClick(walk.window, Qt::Key_F10, Qt::ShiftModifier);
    walk.harness.settle(walk.window);
    QQuickItem* menu = shownPopups(walk.window);
    ASSERT_NE(menu, nullptr) << "no row menu";
    const QImage frame = walk.harness.grab(walk.window);
    const auto failures = contrastFailures(menu, frame);
    EXPECT_TRUE(failures.empty()) << describeFailures(std::string("The row's menu (") + scheme + ")", failures);
    frame.save(QString::fromStdString(
        (ViewHarness::screenshotFolder() / (std::string("contrast-row-menu-") + scheme + ".png")).string()));
  }
}

TEST(ShellContrast, TheHudThePopupAndTheTrayMenuReadInBothSchemes) {
  const LightAfterwards light;
  ShellRig rig(desk(), true);
  ViewHarness harness(&rig.app->qmlEngine());
  rig.app->refreshMenuBarTitle(true);
  rig.app->toggleCompactHud();
  ASSERT_NE(rig.app->hudPanel(), nullptr);
  QQuickWindow* hud = rig.app->hudPanel()->window();
  ASSERT_NE(hud, nullptr);
  QQuickWindow* popup = harness.loadWindow(QUrl(QString::fromLatin1(kShellQmlFolder) + "MenuBarSummaryPopup.qml"),
                                           {{"app", QVariant::fromValue(rig.app.get())}});
  ASSERT_NE(popup, nullptr);
  QMenu* menu = rig.app->tray() != nullptr ? rig.app->tray()->menu() : nullptr;
  ASSERT_NE(menu, nullptr);
  for (const char* scheme : kSchemes) {
    rig.app->settings().setAppearanceMode(QString::fromLatin1(scheme));
    harness.settle(hud);
    expectReadable(harness, hud, std::string("HUD (") + scheme + ")");
    expectReadable(harness, popup, std::string("Tray popup (") + scheme + ")");
    // The tray's menu is a widget: its text colour against what it draws behind.
    menu->adjustSize();
    const QImage drawn = menu->grab().toImage();
    const QColor behind = backgroundAround(drawn, drawn.rect().adjusted(8, 8, -8, -8));
    const QColor text = menu->palette().color(QPalette::Text);
    EXPECT_GE(contrastRatio(text, behind), 4.5)
        << "Tray menu (" << scheme << "): " << text.name().toStdString() << " on " << behind.name().toStdString();
  }
  harness.screenshot(hud, "contrast-hud");
  rig.app->settings().setAppearanceMode(QStringLiteral("light"));
  rig.app->toggleCompactHud();
  expectNoWarnings(harness);
}

// A previous run stored the dark scheme; this one starts in light, as a new process does.
TEST(ShellContrast, AStartWithDarkStoredShowsItsFirstFrameDark) {
  const LightAfterwards light;
  HalvernDesign::shared().setDark(false);
  ShellRig rig(desk(), false, nullptr, [](halvern_ui::UserDefaults& defaults) {
    defaults.setString(u"settings.appearanceMode", QStringLiteral("dark"));
  });
  ViewHarness harness(&rig.app->qmlEngine());
  // The frame the window is shown with, before any event has run.
  QImage first;
  QObject::connect(rig.app.get(), &HalvernApplication::mainWindowShown, [&] {
    first = rig.app->mainWindow()->grabWindow();
  });
  rig.app->openMainWindow();
  QQuickWindow* window = rig.app->mainWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(first.isNull());
  EXPECT_TRUE(HalvernDesign::shared().dark());
  EXPECT_LT(relativeLuminance(first.pixelColor(first.width() / 2, first.height() - 4)), 0.1) << "the window";
  // Behind each tab's label and each menu's title: a dark bar.
  int bars = 0;
  const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    if (item->inherits("QQuickTabButton") || item->inherits("QQuickMenuBarItem")) {
      const QRect box = item->mapRectToScene(item->boundingRect()).toAlignedRect().adjusted(6, 4, -6, -4);
      const QColor behind = backgroundAround(first, box.adjusted(4, 4, -4, -4));
      EXPECT_LT(relativeLuminance(behind), 0.1)
          << item->metaObject()->className() << " \"" << item->property("text").toString().toStdString() << "\" on "
          << behind.name().toStdString();
      ++bars;
    }
    for (QQuickItem* child : item->childItems()) walk(child);
  };
  walk(window->contentItem());
  EXPECT_EQ(bars, 7) << "five tabs, two menus";
  // The bars' labels read in that first frame; the rest once the rows' first fade is over.
  std::vector<QQuickItem*> barsRoots;
  const std::function<void(QQuickItem*)> findBars = [&](QQuickItem* item) {
    if (item->inherits("QQuickTabBar") || item->inherits("QQuickMenuBar")) barsRoots.push_back(item);
    for (QQuickItem* child : item->childItems()) findBars(child);
  };
  findBars(window->contentItem());
  EXPECT_EQ(barsRoots.size(), 2u);
  for (QQuickItem* bar : barsRoots) {
    const auto failures = contrastFailures(bar, first);
    EXPECT_TRUE(failures.empty()) << describeFailures("The first frame's bars (dark stored)", failures);
  }
  std::vector<halvern_ui::testing::ContrastFailure> failures;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        failures = contrastFailures(window->contentItem(), harness.grab(window));
        return failures.empty();
      },
      10000))
      << describeFailures("The window (dark stored)", failures);
  rig.app->settings().setAppearanceMode(QStringLiteral("light"));
  expectNoWarnings(harness);
}

}  // namespace
}  // namespace halvern_app
