// The program over this machine's real engine on the test's X server, with the fonts the
// program has there, beside programs of long names that the test starts once the window
// is up, as a person does: by path, under another name (exec -a), as a python3 script and
// from a sh -c line; three of them start three processes of one program each, so that the
// timeline tells of them, one under a long title. At the window's smallest size and at
// 1600x1000, in the light and the dark scheme: in the Activity timeline's rows, each
// program's detail pane and its sections and every tab, a text that elides has used up
// its space, and one that can elide does not push its row's other items out. (The Tarnel
// tab's rows are walked over the fake engine: a Tarnel of this test would be the Tarnel
// that other suites' real engines find on the machine.)
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/settings/choice_lists.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/testing/elision.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/wait_until.h"
#include "real_program.h"

// A namespace of its own: the target compiles its sources together.
namespace halvern_app::elision_real {
namespace {

using halvern_bindings::EntitySnapshot;
using halvern_ui::testing::findNamed;

// A real engine's first ticks in the sanitizer tree, on a machine busy with other suites.
constexpr auto kEngineCeiling = halvern_ui::testing::kConditionCeiling * 4;

QQuickItem* rootOf(QQuickWindow* window) {
  QQuickItem* root = window->contentItem();
  while (root->parentItem() != nullptr) root = root->parentItem();
  return root;
}

const EntitySnapshot* entityWithProcess(const halvern_bindings::SystemSnapshot& snapshot, pid_t pid) {
  for (const auto& entity : snapshot.entities) {
    for (const auto& component : entity.components) {
      if (component.process_id == static_cast<std::uint32_t>(pid)) return &entity;
    }
  }
  return nullptr;
}

TEST(ElisionRealEngine, TextsElideOnlyWhenTheirSpaceIsUsedUp) {
  testing::RealProgram program;
  halvern_ui::testing::ViewHarness harness(&program.app->qmlEngine());
  program.app->openMainWindow();
  QQuickWindow* window = program.app->mainWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(harness.settle(window));
  auto& state = program.app->state();
  const auto snapshotShows = [&](pid_t pid) {
    return halvern_ui::testing::waitUntil([&] { return entityWithProcess(state.snapshot(), pid) != nullptr; },
                                          kEngineCeiling);
  };
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return state.snapshot().sequence > 0; }, kEngineCeiling))
      << "the engine never gave a snapshot";
  // Every process read each second, as a person may set it: new processes are seen while new.
  auto& settings = program.app->settings();
  settings.setCollectionProfile(halvern_ui::settings_choices::CollectionProfile::full);
  settings.setAdaptiveCadenceEnabled(false);
  settings.setEngineActiveIntervalSeconds(1);
  settings.setEngineIdleIntervalSeconds(1);

  // Started once the engine runs, so that their processes are new to it: three new ones
  // of an entity are an event. The long names are copies of sleep, one of sh.
  halvern_platform::testing::TempTree folder;
  const std::filesystem::path programs = folder.at("programs");
  std::filesystem::create_directories(programs);
  const auto copy = [&](const char* name, const std::filesystem::path& original) {
    std::filesystem::copy_file(original, programs / name);
    std::filesystem::permissions(programs / name, std::filesystem::perms::owner_all);
    return (programs / name).string();
  };
  const std::string gamma = copy("hvbusygamma", testing::sleepProgram());
  const std::string omega = copy("hvbusyomega", testing::sleepProgram());
  const std::string epsilon = copy("hvbusyepsilonlongname", testing::sleepProgram());
  const std::string delta = copy("hvbusydelta", "/bin/sh");
  const std::filesystem::path script = programs / "hvbusyepsilon.py";
  std::ofstream(script) << "import subprocess\n"
                           "children = [subprocess.Popen(['" << epsilon << "', '3600']) for _ in range(3)]\n"
                           "for child in children:\n"
                           "    child.wait()\n";
  std::vector<std::unique_ptr<testing::DetachedProgram>> children;
  // By path: a shell named hvbusyalpha, and three of hvbusygamma that it starts. A busy
  // machine's timeline soon drops an event: each window size has a trio of its own.
  int trios = 0;
  const auto startTrio = [&] {
    children.push_back(std::make_unique<testing::DetachedProgram>(
        folder.at("alpha-" + std::to_string(++trios)), "hvbusyalpha", "/bin/sh",
        std::vector<std::string>{"-c", gamma + " 3600 & " + gamma + " 3600 & " + gamma + " 3600 & wait"}));
  };
  // Whether the timeline tells of the test's programs since the snapshot of that time.
  const auto toldSince = [&](std::uint64_t since) {
    return halvern_ui::testing::waitUntil(
        [&] {
          return std::ranges::any_of(state.snapshot().timeline, [&](const auto& event) {
            return event.timestamp_millis >= since && event.title.find("hvbusy") != std::string::npos;
          });
        },
        kEngineCeiling);
  };
  std::uint64_t since = state.snapshot().captured_at_millis;
  startTrio();
  // Under another name than its file's.
  children.push_back(std::make_unique<testing::DetachedProgram>(
      folder.at("exec"), "bash", "/bin/bash", std::vector<std::string>{"-c", "exec -a hvbusyomega-renamed " + omega + " 3600"}));
  // A python3 script, starting three of hvbusyepsilonlongname.
  children.push_back(std::make_unique<testing::DetachedProgram>(
      folder.at("python"), "sh", "/bin/sh", std::vector<std::string>{"-c", "exec /usr/bin/python3 " + script.string()}));
  // A sh -c line that stays the parent of a shell named hvbusydelta with three sleeps: the
  // line is the entity's long name, and its new processes an event with a long title.
  children.push_back(std::make_unique<testing::DetachedProgram>(
      folder.at("line"), "sh", "/bin/sh",
      std::vector<std::string>{"-c", delta + " -c 'sleep 3600 & sleep 3600 & sleep 3600 & wait'; true"}));
  for (const auto& child : children) ASSERT_GT(child->pid(), 0);
  for (const auto& child : children) ASSERT_TRUE(snapshotShows(child->pid())) << "pid " << child->pid();

  QQuickItem* root = rootOf(window);
  QObject* monitor = findNamed(root, "monitorTab")->property("model").value<QObject*>();
  ASSERT_NE(monitor, nullptr);
  // Only the test's programs, each on its own row.
  monitor->setProperty("listMode", QStringLiteral("flat"));
  monitor->setProperty("searchText", QStringLiteral("hvbusy"));
  QObject* activity = findNamed(root, "activityTab")->property("model").value<QObject*>();
  ASSERT_NE(activity, nullptr);

  auto& design = halvern_ui::HalvernDesign::shared();
  std::vector<std::string> faults;
  int judged = 0;
  std::string at;
  // Each view in the light scheme; each tab and detail pane in the dark one too, which
  // changes colours, not widths.
  const auto walk = [&](const std::string& view, bool bothSchemes = false) {
    for (const bool dark : {false, true}) {
      if (dark && !bothSchemes) break;
      design.setDark(dark);
      harness.settle(window);
      judged += halvern_ui::testing::elidedTexts(rootOf(window));
      for (const auto& fault :
           halvern_ui::testing::elisionFaultsAtRest(rootOf(window), [&] { harness.settle(window); })) {
        faults.push_back(at + ", " + (dark ? "dark" : "light") + ", " + view + ": " + fault);
      }
    }
    design.setDark(false);
  };
  for (const QSize size : {window->minimumSize(), QSize(1600, 1000)}) {
    at = std::to_string(size.width()) + "x" + std::to_string(size.height());
    window->resize(size);
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] {
      harness.settle(window);
      return window->size() == size;
    })) << at;
    if (trios == 1 && size != window->minimumSize()) {
      since = state.snapshot().captured_at_millis;
      startTrio();
    }
    ASSERT_TRUE(toldSince(since)) << at << ": the timeline never told of the test's programs";

    // The timeline's rows of the test's programs, expanded as a person does on the page, and
    // scrolled past what finished lately.
    window->setProperty("currentTab", 1);
    activity->setProperty("selectedTab", QStringLiteral("overview"));
    walk("the Activity overview");
    activity->setProperty("selectedTab", QStringLiteral("timeline"));
    // The page is made anew: the one it replaced goes first.
    ASSERT_TRUE(harness.settle(window));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto pages = halvern_ui::testing::findAllNamed(rootOf(window), QStringLiteral("timelineView"));
    ASSERT_EQ(pages.size(), 1u) << at;
    QObject* timeline = pages.front()->property("model").value<QObject*>();
    ASSERT_NE(timeline, nullptr);
    // Filtered first: a change of the filters folds the rows again.
    timeline->setProperty("searchText", QStringLiteral("hvbusy"));
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] {
      return !timeline->property("isFiltering").toBool() && timeline->property("face").toString() == u"events";
    })) << at;
    ASSERT_TRUE(QMetaObject::invokeMethod(timeline, "expandRows"));
    // A busy machine's list of what finished lately can hold the rows out of sight.
    ASSERT_TRUE(halvern_ui::testing::waitUntil([&] {
      QQuickItem* list = findNamed(rootOf(window), QStringLiteral("timelineList"));
      if (list == nullptr || list->property("count").toInt() == 0) return false;
      QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 0), Q_ARG(int, 0));  // ListView.Beginning
      harness.settle(window);
      return findNamed(rootOf(window), QStringLiteral("eventRow")) != nullptr;
    })) << at << ": no timeline row shown";
    walk("the Activity timeline's events");
    harness.screenshot(window, "elision-real-timeline-" + at);

    for (int tab = 0; tab < 5; ++tab) {
      window->setProperty("currentTab", tab);
      walk("tab " + std::to_string(tab), true);
    }
    // The detail pane of each program, clicked from row to row.
    window->setProperty("currentTab", 0);
    std::vector<EntitySnapshot> entities;
    for (const auto& entity : state.snapshot().entities) {
      const bool ours = entity.display_name.find("hvbusy") != std::string::npos ||
                        std::ranges::any_of(children, [&](const auto& child) {
                          return entityWithProcess(state.snapshot(), child->pid()) == &entity;
                        });
      if (ours) entities.push_back(entity);
    }
    ASSERT_FALSE(entities.empty()) << at;
    for (const auto& shown : entities) {
      const EntitySnapshot* entity = &shown;
      const QString id = QString::fromStdString(entity->entity_id);
      QMetaObject::invokeMethod(monitor, "selectEntity", Q_ARG(QString, id));
      // Its name as the latest snapshot has it.
      const auto named = [&] {
        const auto& now = state.snapshot().entities;
        const auto found = std::ranges::find(now, entity->entity_id, &EntitySnapshot::entity_id);
        return found == now.end() ? QString() : QString::fromStdString(found->display_name);
      };
      ASSERT_TRUE(halvern_ui::testing::waitUntil([&] {
        QQuickItem* slot = findNamed(rootOf(window), QStringLiteral("detailPanelSlot"));
        QQuickItem* title = findNamed(rootOf(window), QStringLiteral("detailTitle"));
        return slot != nullptr && slot->isVisible() && slot->opacity() == 1.0 && title != nullptr &&
               title->property("text").toString() == named();
      })) << entity->entity_id;
      walk("the detail pane of " + entity->display_name, true);
      ASSERT_TRUE(halvern_ui::testing::readEachFurtherDetailSection(rootOf(window), [&](const QString& section) {
        walk("the detail pane of " + entity->display_name + ", " + section.toStdString());
      }));
    }
    harness.screenshot(window, "elision-real-detail-" + at);
    QMetaObject::invokeMethod(monitor, "clearSelection");
  }
  EXPECT_GT(judged, 0) << "no text elided: the names were too short to tell";
  for (const auto& fault : faults) ADD_FAILURE() << fault;
  const QStringList warnings = harness.takeWarnings();
  EXPECT_TRUE(warnings.empty()) << warnings.join('\n').toStdString();
}

}  // namespace
}  // namespace halvern_app::elision_real
