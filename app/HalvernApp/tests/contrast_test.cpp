// Every view and window reads in both schemes: each shown text's colour against the colour
// drawn behind it (the contrast check of the view harness), and each button's title against
// its own button's face, at the main window's smallest size; the buttons that reset, clear
// or end a process and the confirmations' buttons at rest, hovered and focused, at both
// sizes, their titles clear of their faces' edges; the chosen segment of every segmented
// picker shown and of the Agents section's picker apart from the others; and a start with
// the dark scheme stored shows its very first frame dark, the tab bar and the menu bar
// included.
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
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/app/tray_icon.h"
#include "halvern/ui/compacthud/compact_hud_panel.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "halvern/ui/processactions/process_action_controller.h"
#include "halvern/ui/testing/contrast.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/wait_until.h"
#include "request_test_support.h"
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
using halvern_ui::testing::answerOf;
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

// The export save dialogs on window (Qt's own non-native file dialog), shown or not.
std::vector<QObject*> saveDialogsOn(QQuickWindow* window) {
  std::vector<QObject*> found;
  for (QObject* dialog : window->findChildren<QObject*>()) {
    if (dialog->inherits("QQuickFileDialogImpl")) found.push_back(dialog);
  }
  return found;
}
// A snapshot export's save dialog on window, as the File menu opens it, once fully shown.
bool openSaveDialog(HalvernApplication& app, QQuickWindow* window) {
  app.state().exportSnapshot();
  return QTest::qWaitFor(
      [&] {
        const auto dialogs = saveDialogsOn(window);
        return dialogs.size() == 1 && dialogs.front()->property("visible").toBool() &&
               dialogs.front()->property("opacity").toDouble() == 1.0;
      },
      10000);
}
// Escape cancels it; nothing of it stays on the window (each export would add one more).
// Its icons stay in Qt's image cache, whose textures are freed only at a frame of the
// window after the cache lets go of them: the cache is emptied and a frame drawn while the
// window lives, not at the process's exit after it.
bool closeSaveDialog(ViewHarness& harness, QQuickWindow* window) {
  QTest::keyClick(window, Qt::Key_Escape);
  const bool gone = QTest::qWaitFor([&] { return saveDialogsOn(window).empty(); }, 10000);
  window->releaseResources();
  harness.settle(window);
  return gone;
}

// The shown flickables under root with more content than room, outermost ones only: the
// views' own scrolls, whose lower parts a frame of the window's smallest size never shows.
std::vector<QQuickItem*> scrollables(QQuickItem* root) {
  std::vector<QQuickItem*> out;
  const std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
    if (!item->isVisible() || item->opacity() <= 0) return;
    if (item->inherits("QQuickFlickable") && item->property("contentHeight").toDouble() > item->height() + 1 &&
        item->height() > 40) {
      out.push_back(item);
      return;
    }
    for (QQuickItem* child : item->childItems()) find(child);
  };
  find(root);
  return out;
}

// Whether item is an instance of the QML type named type, or of a type built on it.
bool isOfType(const QQuickItem* item, const std::string& type) {
  const std::string prefix = type + "_QMLTYPE_";
  for (const QMetaObject* meta = item->metaObject(); meta != nullptr; meta = meta->superClass()) {
    if (std::string_view(meta->className()).starts_with(prefix)) return true;
  }
  return false;
}

// Whether the whole of item shows: inside the window and every clipping ancestor.
bool wholeInView(const QQuickItem* item) {
  const QRectF box = item->mapRectToScene(item->boundingRect());
  if (item->window() == nullptr || !QRectF(QPointF(0, 0), item->window()->size()).contains(box)) return false;
  for (const QQuickItem* at = item->parentItem(); at != nullptr; at = at->parentItem()) {
    if (at->clip() && !at->mapRectToScene(at->boundingRect()).contains(box)) return false;
  }
  return true;
}

// The segments of one picker in frame: the checked one's face against each other one's at
// 3:1 (a state a person must see), and each title against its own face. One line a failure.
std::vector<std::string> unseenChoice(const std::vector<QQuickItem*>& segments, const QImage& frame,
                                      const std::string& where) {
  std::vector<std::string> out;
  QQuickItem* chosen = nullptr;
  for (QQuickItem* segment : segments) {
    if (segment->property("checked").toBool()) chosen = segment;
  }
  if (chosen == nullptr) return {where + ": no segment is checked"};
  const QColor chosenFace = halvern_ui::testing::faceColour(chosen, frame);
  for (QQuickItem* segment : segments) {
    if (segment != chosen) {
      const QColor face = halvern_ui::testing::faceColour(segment, frame);
      if (!chosenFace.isValid() || !face.isValid()) {
        out.push_back(where + ": a segment shows no face");
      } else if (const double ratio = contrastRatio(chosenFace, face); ratio < 3.0) {
        out.push_back(where + ": the chosen " + chosenFace.name().toStdString() + " beside " +
                      face.name().toStdString() + ", " + QString::number(ratio, 'f', 2).toStdString() + ":1 < 3:1");
      }
    }
    const auto titles = halvern_ui::testing::faceContrastFailures(segment, frame);
    if (!titles.empty()) out.push_back(describeFailures(where, titles));
  }
  return out;
}

// Each SegmentedPicker shown whole under root that has a choice, in frame; how many were
// measured goes to measured.
std::vector<std::string> unseenPickerChoices(QQuickItem* root, const QImage& frame, const std::string& view,
                                             int& measured) {
  std::vector<std::string> out;
  measured = 0;
  const std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
    if (!item->isVisible() || item->opacity() <= 0) return;
    if (isOfType(item, "SegmentedPicker")) {
      if (item->property("currentIndex").toInt() < 0 || !wholeInView(item)) return;
      std::vector<QQuickItem*> segments;
      const std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
        if (at->inherits("QQuickAbstractButton") && at->objectName().startsWith(QStringLiteral("segment-"))) {
          segments.push_back(at);
          return;
        }
        for (QQuickItem* child : at->childItems()) collect(child);
      };
      collect(item);
      ++measured;
      const std::string name = item->objectName().isEmpty() ? item->property("label").toString().toStdString()
                                                            : item->objectName().toStdString();
      for (std::string& line : unseenChoice(segments, frame, view + ", the picker " + name)) out.push_back(line);
      return;
    }
    for (QQuickItem* child : item->childItems()) find(child);
  };
  find(root);
  return out;
}

// The texts under root (the window's whole tree by default) in a new frame of window.
// A fade may still run in the frame grabbed (a loaded machine draws it slowly); a real
// fault stays once it has ended, so the frames are read again until they pass or the
// ceiling is reached. Each segmented picker's choice shows too; the number of pickers
// measured is returned.
int expectReadable(ViewHarness& harness, QQuickWindow* window, const std::string& view, QQuickItem* root = nullptr) {
  QQuickItem* walked = root != nullptr ? root : window->contentItem();
  auto failures = contrastFailures(walked, harness.grab(window));
  QDeadlineTimer ceiling(std::chrono::seconds(20));
  while (!failures.empty() && !ceiling.hasExpired()) {
    harness.settle(window);
    failures = contrastFailures(walked, harness.grab(window));
  }
  EXPECT_TRUE(failures.empty()) << describeFailures(view, failures);
  const auto faces = halvern_ui::testing::faceContrastFailures(walked, harness.grab(window));
  EXPECT_TRUE(faces.empty()) << describeFailures(view + " [faces]", faces);
  int pickers = 0;
  auto choices = unseenPickerChoices(walked, harness.grab(window), view, pickers);
  QDeadlineTimer choiceCeiling(std::chrono::seconds(20));
  while (!choices.empty() && !choiceCeiling.hasExpired()) {
    harness.settle(window);
    choices = unseenPickerChoices(walked, harness.grab(window), view, pickers);
  }
  for (const std::string& line : choices) ADD_FAILURE() << line;
  return pickers;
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
  // The shown item named name, where views of other tabs name theirs alike; else null.
  QQuickItem* shownNamed(const char* name) const {
    for (QQuickItem* item : halvern_ui::testing::findAllNamed(window->contentItem(), QString::fromLatin1(name))) {
      if (isShown(item)) return item;
    }
    return nullptr;
  }
  QObject* modelOf(const char* tab) const {
    QQuickItem* item = named(tab);
    return item != nullptr ? item->property("model").value<QObject*>() : nullptr;
  }
  // Both schemes of what shows now, each scroll of it read from its top to its end, a
  // page at a time; its screenshots as name-light.png and name-dark.png (scrolled to the
  // top) and name-end-light.png and name-end-dark.png (the first scroll at its end).
  void check(const std::string& view, const std::string& screenshot, QQuickItem* root = nullptr) {
    for (const char* scheme : kSchemes) {
      rig.app->settings().setAppearanceMode(QString::fromLatin1(scheme));
      harness.settle(window);
      pickersIn[view] += expectReadable(harness, window, view + " (" + scheme + ")", root);
      for (QQuickItem* scroll : scrollables(root != nullptr ? root : window->contentItem())) {
        const double start = scroll->property("contentY").toDouble();
        const double top = scroll->property("originY").toDouble();
        const double end = top + scroll->property("contentHeight").toDouble() - scroll->height();
        const double step = std::max(40.0, scroll->height() * 0.75);
        for (double y = top + step; y < end + step; y += step) {
          scroll->setProperty("contentY", std::min(y, end));
          harness.settle(window);
          pickersIn[view] += expectReadable(
              harness, window, view + ", scrolled to " + std::to_string(int(std::min(y, end))) + " (" + scheme + ")",
              root);
        }
        scroll->setProperty("contentY", start);
        harness.settle(window);
      }
    }
    if (screenshot.empty()) return;
    harness.screenshot(window, screenshot);
    const auto scrolls = scrollables(root != nullptr ? root : window->contentItem());
    if (scrolls.empty()) return;
    QQuickItem* scroll = scrolls.front();
    const double start = scroll->property("contentY").toDouble();
    scroll->setProperty("contentY", scroll->property("originY").toDouble() +
                                        scroll->property("contentHeight").toDouble() - scroll->height());
    harness.settle(window);
    harness.screenshot(window, screenshot + "-end");
    scroll->setProperty("contentY", start);
    harness.settle(window);
  }
  // A popup opened in each scheme (as a user opens it, after choosing the scheme), its
  // texts checked, its screenshots taken, then closed (with Escape unless close is given).
  void checkPopup(const std::string& view, const std::string& screenshot, const std::function<void()>& open,
                  const std::function<void()>& close = {}) {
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
      if (close) {
        close();
      } else {
        QTest::keyClick(window, Qt::Key_Escape);
      }
      harness.settle(window);
    }
  }

  // item's top near the top of the scroll that holds it.
  void scrollTo(QQuickItem* item) {
    QQuickItem* scroll = item->parentItem();
    while (scroll != nullptr && !scroll->inherits("QQuickFlickable")) scroll = scroll->parentItem();
    ASSERT_NE(scroll, nullptr);
    QQuickItem* content = scroll->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);
    scroll->setProperty("contentY", item->mapToItem(content, QPointF(0, 0)).y() - 8);
    harness.settle(window);
  }
  // The Monitor tab with the firefox entity's detail pane open.
  bool openDetail() {
    QObject* monitor = modelOf("monitorTab");
    if (monitor == nullptr) return false;
    if (!QTest::qWaitFor([&] { return showsText(window->contentItem(), QStringLiteral("Firefox")); }, 10000)) return false;
    QMetaObject::invokeMethod(monitor, "selectEntity", Q_ARG(QString, QStringLiteral("firefox")));
    return QTest::qWaitFor(
        [&] { return isShown(named("detailPanelSlot")) && named("detailPanelSlot")->opacity() == 1.0; }, 10000);
  }
  // The detail pane's operator panel with pid picked, once the item named shown shows; null
  // when the pane or the item never shows.
  halvern_ui::ProcessOperatorPanelModel* pickProcess(std::uint32_t pid, const char* shown) {
    if (!openDetail()) return nullptr;
    QQuickItem* panel = nullptr;
    if (!QTest::qWaitFor([&] { return isShown(panel = named("processOperatorPanel")); }, 10000)) return nullptr;
    auto* model = qobject_cast<halvern_ui::ProcessOperatorPanelModel*>(panel->property("model").value<QObject*>());
    if (model == nullptr) return nullptr;
    model->selectProcessForNavigation(pid);
    rig.scheduler.runDue();
    return QTest::qWaitFor([&] { return isShown(named(shown)); }, 10000) ? model : nullptr;
  }

  // How many segmented pickers each view checked showed whole, both schemes and every
  // page of its scrolls counted.
  std::map<std::string, int> pickersIn;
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

  for (const testing::WorkspaceViews& w : testing::workspaceViews()) {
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
  // The views whose segmented pickers show as walked (the others' wait for a scan, a
  // stream or an opened disclosure): the measure found them.
  for (const char* view : {"activityTab history", "activityTab timeline", "Settings general", "Settings privacy"}) {
    EXPECT_GT(walk.pickersIn[view], 0) << view << " showed no segmented picker";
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
  EXPECT_GT(walk.pickersIn["Monitor with the detail pane"], 0) << "the detail pane showed no section picker";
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

// A lowered priority the engine confirmed, for the result card and its restore button.
halvern_ui::ProcessActionReportModel loweredPriority(std::uint32_t pid) {
  halvern_ui::ProcessActionReportModel report;
  report.actionId = "4F1C2D3E-0000-4000-8000-00000000ABCD";
  report.pid = pid;
  report.targetPids = {pid};
  report.action = "lower-priority";
  report.executed = true;
  report.success = true;
  report.verification = "verified-priority";
  report.command = "renice 10 " + std::to_string(pid);
  report.message = "Priority lowered.";
  report.privilegedHelperStatus = "not-requested";
  report.commandResult = halvern_ui::ProcessActionCommandResultModel{0, "", ""};
  halvern_ui::ProcessActionTargetOutcomeModel outcome;
  outcome.pid = pid;
  outcome.visibleBefore = true;
  outcome.visibleAfter = true;
  outcome.verification = "verified-priority";
  outcome.detail = "nice 0 -> 10";
  outcome.niceBefore = 0;
  outcome.niceAfter = 10;
  report.targetOutcomes = std::vector{outcome};
  report.targetIdentities = std::vector<halvern_ui::ProcessActionTargetIdentityModel>{
      {.pid = pid, .startTimeMillis = 1'699'999'000'000, .executablePath = "/usr/lib/firefox/firefox"}};
  return report;
}

// A picked process's action buttons (Suspend, Resume, the priorities, the signals), the
// preview card of one and the result card of an executed one, with its restore button.
TEST(ShellContrast, TheProcessActionsTheirPreviewAndTheirResultReadInBothSchemes) {
  MainWindowWalk walk;
  ASSERT_NE(walk.window, nullptr);
  auto* model = walk.pickProcess(2000, "operatorActions");
  ASSERT_NE(model, nullptr);
  for (const char* action : {"action-suspend", "action-resume", "action-lower-priority", "action-normal-priority"}) {
    EXPECT_TRUE(isShown(walk.named(action))) << action;
  }
  walk.scrollTo(walk.named("action-suspend"));
  walk.check("The process actions", "contrast-process-actions");

  model->previewAction(QStringLiteral("lower-priority"), 2000);
  ASSERT_TRUE(model->pendingAction().has_value());
  auto preview = loweredPriority(2000);
  preview.actionId = model->pendingAction()->actionID;
  preview.executed = false;
  preview.success = false;
  preview.dryRun = true;
  preview.targetOutcomes.reset();
  preview.safetyNotes = {"Lowering the priority leaves the process running."};
  walk.rig.engine->answers.reports["processActionJson"] = answerOf(preview);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        walk.rig.scheduler.runDue();
        return isShown(walk.named("actionPreviewCard"));
      },
      10000));
  walk.scrollTo(walk.named("actionPreviewCard"));
  walk.check("The action's preview", "contrast-action-preview");

  model->cancelPreview();
  walk.rig.app->state().processActionController().setProcessActionReports({{2000, loweredPriority(2000)}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return isShown(walk.named("restorePriorityButton")); }, 10000));
  walk.scrollTo(walk.named("actionResultPlace"));
  walk.check("The action's result", "contrast-action-result");
}

// A tooltip (a column header's) and the confirmations of the views that delete.
TEST(ShellContrast, TooltipsAndConfirmationsReadInBothSchemes) {
  MainWindowWalk walk;
  ASSERT_NE(walk.window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return showsText(walk.window->contentItem(), QStringLiteral("Firefox")); }, 10000));
  QQuickItem* header = nullptr;
  const std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
    if (header == nullptr && item->objectName().startsWith(QStringLiteral("header-")) && isShown(item)) header = item;
    for (QQuickItem* child : item->childItems()) find(child);
  };
  find(walk.window->contentItem());
  ASSERT_NE(header, nullptr);
  // Shown while hovered: the pointer leaves to close it.
  const auto away = [&] {
    QTest::mouseMove(walk.window, QPoint(1, walk.window->height() - 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownPopups(walk.window) == nullptr; }, 10000)) << "the tooltip stays";
  };
  away();
  walk.checkPopup(
      "A column header's tooltip", "contrast-tooltip",
      [&] {
        QTest::mouseMove(walk.window, header->mapToScene(header->boundingRect().center()).toPoint());
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownPopups(walk.window) != nullptr; }, 10000)) << "no tooltip";
      },
      away);

  // The dialog named name of the view that shows now.
  const auto dialogOf = [&](const char* name) -> QObject* {
    for (QObject* dialog : walk.window->findChildren<QObject*>(QString::fromLatin1(name))) {
      auto* parent = qobject_cast<QQuickItem*>(dialog->parent());
      if (parent != nullptr && isShown(parent)) return dialog;
    }
    return nullptr;
  };
  struct Confirmation {
    int tab;
    const char* item;
    const char* key;       // the workspace's view, or the settings' section
    const char* property;  // which of the two names the view
    const char* dialog;
  };
  for (const Confirmation& c : {Confirmation{1, "activityTab", "history", "selectedTab", "clearDialog"},
                                Confirmation{3, "systemTab", "diagnostics", "selectedTab", "clearDialog"},
                                Confirmation{4, "settingsTab", "advanced", "selectedSection", "resetDialog"}}) {
    QMetaObject::invokeMethod(walk.window, "selectTab", Q_ARG(QVariant, QVariant(c.tab)));
    QObject* model = walk.modelOf(c.item);
    ASSERT_NE(model, nullptr) << c.item;
    model->setProperty(c.property, QString::fromLatin1(c.key));
    walk.harness.settle(walk.window);
    QObject* dialog = dialogOf(c.dialog);
    ASSERT_NE(dialog, nullptr) << c.key << " " << c.dialog;
    walk.checkPopup(std::string("The confirmation of ") + c.key, std::string("contrast-confirm-") + c.key,
                    [&] { QMetaObject::invokeMethod(dialog, "open"); });
  }
}

// Each title of the buttons named, in walk's window as it shows now, against its own
// button's face, at rest, under the pointer and with the keyboard's focus, and clear of
// the face's edges; the pointer then leaves.
void expectTitlesOnTheirFaces(MainWindowWalk& walk, const std::vector<const char*>& names, const std::string& view,
                              QQuickItem* root = nullptr) {
  for (const char* name : names) {
    QQuickItem* button = root != nullptr ? findNamed(root, QString::fromLatin1(name)) : walk.shownNamed(name);
    ASSERT_TRUE(isShown(button)) << view << ": " << name;
    // Enabled: a disabled button's title is not held to the floor.
    ASSERT_TRUE(button->isEnabled()) << view << ": " << name;
    for (const std::string& crowded : halvern_ui::testing::crowdedTitles(button, 8, 3)) {
      ADD_FAILURE() << view << ": " << crowded;
    }
    const auto check = [&](const char* state) {
      walk.harness.settle(walk.window);
      const auto failures = halvern_ui::testing::faceContrastFailures(button, walk.harness.grab(walk.window));
      EXPECT_TRUE(failures.empty()) << describeFailures(view + ", " + state, failures);
    };
    check("at rest");
    // The test's platform reports no hover effects; a desktop's does.
    button->setProperty("hoverEnabled", true);
    QTest::mouseMove(walk.window, button->mapToScene(button->boundingRect().center()).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->property("hovered").toBool(); }, 10000)) << name;
    check("hovered");
    QTest::mouseMove(walk.window, QPoint(walk.window->width() - 2, walk.window->height() - 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button->property("hovered").toBool(); }, 10000)) << name;
    button->forceActiveFocus(Qt::TabFocusReason);
    check("focused");
  }
}

// The main window at the smallest size, or else at size.
void resizeWalk(MainWindowWalk& walk, QSize size) {
  if (!size.isValid()) return;
  walk.window->resize(size);
  walk.harness.settle(walk.window);
}
std::string sizeName(QSize size) { return size.isValid() ? " at 1600x1000" : " at the smallest size"; }

// The reset buttons of Settings → Advanced, the clear buttons of History and Diagnostics
// and the buttons of their confirmations, in both schemes, at the main window's smallest
// size and maximised.
TEST(ShellContrast, TheResetButtonsAndTheConfirmationsReadOnTheirFaces) {
  for (const QSize size : {QSize(), QSize(1600, 1000)}) {
    MainWindowWalk walk;
    ASSERT_NE(walk.window, nullptr);
    resizeWalk(walk, size);
    struct Confirmation {
      int tab;
      const char* item;
      const char* key;       // the workspace's view, or the settings' section
      const char* property;  // which of the two names the view
      const char* dialog;
      std::vector<const char*> page;     // the view's own buttons
      std::vector<const char*> buttons;  // the dialog's
    };
    for (const Confirmation& c :
         {Confirmation{4, "settingsTab", "advanced", "selectedSection", "resetDialog", {"resetToDefaults", "resetLocalData"},
                       {"resetCancel", "resetConfirm"}},
          Confirmation{1, "activityTab", "history", "selectedTab", "clearDialog", {"clearButton"},
                       {"cancelClearButton", "confirmClearButton"}},
          Confirmation{3, "systemTab", "diagnostics", "selectedTab", "clearDialog", {"clearButton"},
                       {"cancelClearButton", "confirmClearButton"}}}) {
      QMetaObject::invokeMethod(walk.window, "selectTab", Q_ARG(QVariant, QVariant(c.tab)));
      QObject* model = walk.modelOf(c.item);
      ASSERT_NE(model, nullptr) << c.item;
      model->setProperty(c.property, QString::fromLatin1(c.key));
      walk.harness.settle(walk.window);
      QObject* dialog = nullptr;
      for (QObject* found : walk.window->findChildren<QObject*>(QString::fromLatin1(c.dialog))) {
        auto* parent = qobject_cast<QQuickItem*>(found->parent());
        if (parent != nullptr && isShown(parent)) dialog = found;
      }
      ASSERT_NE(dialog, nullptr) << c.key;
      // History's buttons wait for its first load, which the scheduler ends.
      for (const char* name : c.page) {
        ASSERT_TRUE(halvern_ui::testing::waitUntil([&] {
          walk.rig.scheduler.advance(std::chrono::milliseconds(100));
          return walk.shownNamed(name) != nullptr && walk.shownNamed(name)->isEnabled();
        })) << c.key << ": " << name;
      }
      for (const char* scheme : kSchemes) {
        walk.rig.app->settings().setAppearanceMode(QString::fromLatin1(scheme));
        walk.harness.settle(walk.window);
        const std::string where = std::string(c.key) + " (" + scheme + ")" + sizeName(size);
        if (!c.page.empty()) {
          walk.scrollTo(walk.shownNamed(c.page.front()));
          expectTitlesOnTheirFaces(walk, c.page, where);
        }
        QMetaObject::invokeMethod(dialog, "open");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return dialog->property("opened").toBool() && dialog->property("opacity").toDouble() == 1.0; }, 10000));
        auto* content = dialog->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(content, nullptr);
        // The popup's own item holds its header, content and footer.
        expectTitlesOnTheirFaces(walk, c.buttons, "The confirmation of " + where, content->parentItem());
        QMetaObject::invokeMethod(dialog, "close");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, 10000));
      }
    }
    walk.rig.app->settings().setAppearanceMode(QStringLiteral("light"));
  }
}

// A picked process's Terminate and Force kill buttons, in both schemes, at the main
// window's smallest size and maximised.
TEST(ShellContrast, TheButtonsThatEndAProcessReadOnTheirFaces) {
  for (const QSize size : {QSize(), QSize(1600, 1000)}) {
    MainWindowWalk walk;
    ASSERT_NE(walk.window, nullptr);
    resizeWalk(walk, size);
    ASSERT_NE(walk.pickProcess(2000, "action-terminate"), nullptr);
    for (const char* scheme : kSchemes) {
      walk.rig.app->settings().setAppearanceMode(QString::fromLatin1(scheme));
      walk.harness.settle(walk.window);
      walk.scrollTo(walk.named("action-terminate"));
      expectTitlesOnTheirFaces(walk, {"action-terminate", "action-force-kill"},
                               std::string("The process actions (") + scheme + ")" + sizeName(size));
    }
    walk.rig.app->settings().setAppearanceMode(QStringLiteral("light"));
  }
}

// The Agents section picker's chosen segment stands apart from the other one, at 3:1 (a
// state a person must see), in both schemes, whichever is chosen.
TEST(ShellContrast, TheAgentsSectionPickerShowsItsChoice) {
  MainWindowWalk walk;
  ASSERT_NE(walk.window, nullptr);
  QMetaObject::invokeMethod(walk.window, "selectTab", Q_ARG(QVariant, QVariant(2)));
  QObject* model = walk.modelOf("agentsTab");
  ASSERT_NE(model, nullptr);
  const std::array<const char*, 2> keys{"tarnel", "aiAgents"};
  for (const char* scheme : kSchemes) {
    walk.rig.app->settings().setAppearanceMode(QString::fromLatin1(scheme));
    for (std::size_t chosen = 0; chosen < keys.size(); ++chosen) {
      model->setProperty("selectedTab", QString::fromLatin1(keys[chosen]));
      walk.harness.settle(walk.window);
      const std::string where = std::string(keys[chosen]) + " chosen (" + scheme + ")";
      QQuickItem* on = walk.named((std::string("segment-") + keys[chosen]).c_str());
      QQuickItem* off = walk.named((std::string("segment-") + keys[1 - chosen]).c_str());
      ASSERT_TRUE(isShown(on) && isShown(off)) << where;
      ASSERT_TRUE(on->property("checked").toBool() && !off->property("checked").toBool()) << where;
      for (const std::string& line :
           unseenChoice({on, off}, walk.harness.grab(walk.window), "The Agents section picker, " + where)) {
        ADD_FAILURE() << line;
      }
    }
  }
  walk.harness.screenshot(walk.window, "contrast-agents-picker");
}

// The save dialog of an export (Qt's own non-native file dialog on the main window), its
// path bar, file list, name field and buttons included.
TEST(ShellContrast, TheExportSaveDialogReadsInBothSchemes) {
  MainWindowWalk walk;
  ASSERT_NE(walk.window, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return showsText(walk.window->contentItem(), QStringLiteral("Firefox")); }, 10000));
  walk.checkPopup(
      "The export save dialog", "contrast-export-dialog",
      [&] { EXPECT_TRUE(openSaveDialog(*walk.rig.app, walk.window)) << "no save dialog"; },
      [&] { EXPECT_TRUE(closeSaveDialog(walk.harness, walk.window)) << "the save dialog stays"; });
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
    std::filesystem::create_directories(ViewHarness::screenshotFolder());
    drawn.save(QString::fromStdString(
        (ViewHarness::screenshotFolder() / (std::string("contrast-tray-menu-") + scheme + ".png")).string()));
  }
  harness.screenshot(hud, "contrast-hud");
  harness.screenshot(popup, "contrast-tray-popup");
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
  // What opens from it is dark too and reads: an export's save dialog.
  ASSERT_TRUE(openSaveDialog(*rig.app, window));
  QQuickItem* popups = shownPopups(window);
  ASSERT_NE(popups, nullptr);
  const QImage frame = harness.grab(window);
  const auto dialogFailures = contrastFailures(popups, frame);
  EXPECT_TRUE(dialogFailures.empty()) << describeFailures("The export save dialog (dark stored)", dialogFailures);
  for (QQuickItem* popup : popups->childItems()) {
    if (!popup->isVisible() || popup->width() < 40 || popup->height() < 40) continue;
    const QRect box = popup->mapRectToScene(popup->boundingRect()).toAlignedRect().adjusted(16, 16, -16, -16);
    const QColor inside = backgroundAround(frame, box);
    EXPECT_LT(relativeLuminance(inside), 0.1) << "the export save dialog: " << inside.name().toStdString();
  }
  EXPECT_TRUE(closeSaveDialog(harness, window));
  rig.app->settings().setAppearanceMode(QStringLiteral("light"));
  expectNoWarnings(harness);
}

}  // namespace
}  // namespace halvern_app
