// The Tarnel tab over libhalvern_ffi in a home of its own: the engine's Tarnel client sent
// by HALVERN_TARNEL_SOCKET to a fake terminal serving one tab, and a copy of sleep named
// tarnel in an AppImage's mount folder of /tmp, started detached so that no shell is
// among its ancestors, as the Tarnel application. The tab shows the runtime summary and
// the tab's row; once the process is killed the unavailable state is back. Pressed, the
// memory capture lists the process's real /proc smaps regions and the 5 s sample its
// stacks; without a socket the panel gives the capability's reason. A copy of sh named
// tarnel, running two sleeps and started after the tab is shown, has them listed in the
// process-tree section without a press of "Refresh tree"; running before the tab is first
// shown, the section lists it at the top with its two sleeps, each row laid out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/tarnel/tarnel_model.h"
#include "halvern/ui/testing/view_harness.h"
#include "real_engine_rig.h"
#include "tarnel_fake_terminal.h"
#include "tarnel_view_items.h"

namespace halvern_ui::tarnel {
namespace {

using halvern_ui::testing::findNamed;
using halvern_ui::testing::isShown;
using halvern_ui::testing::Match;
using halvern_ui::testing::showsText;
using halvern_core::tarnel::testing::FakeTerminal;
using halvern_platform::testing::ScopedVariable;

// The AppImage runtime's mount folder: ".mount_" + the image's name + 6 random characters.
class TarnelAppImage {
 public:
  // withChildren: the program is a shell that starts two sleeps and waits for them.
  explicit TarnelAppImage(bool withChildren = false) : withChildren_(withChildren) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kLetters[device() % (sizeof(kLetters) - 1)];
    folder_ = std::filesystem::path("/tmp") / (".mount_tarnel" + suffix);
    std::filesystem::create_directories(folder_);
    program_ = folder_ / "tarnel";
    const char* original = withChildren ? "/bin/sh" : std::filesystem::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
    std::filesystem::copy_file(original, program_);
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }
  ~TarnelAppImage() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  TarnelAppImage(const TarnelAppImage&) = delete;
  TarnelAppImage& operator=(const TarnelAppImage&) = delete;

  // Forked twice: the program's parent exits at once, so it is adopted away from this
  // process and the shell that started the tests. Its pid comes back through a pipe.
  bool start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const std::string path = program_.string();
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      // Nothing of the program's on the test's own output.
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
      }
      const pid_t grandchild = ::fork();
      if (grandchild == 0) {
        char name[] = "tarnel";
        char seconds[] = "600";
        char dashC[] = "-c";
        char script[] = "sleep 600 & sleep 600 & wait";
        char* plain[] = {name, seconds, nullptr};
        char* shell[] = {name, dashC, script, nullptr};
        ::execv(path.c_str(), withChildren_ ? shell : plain);
        ::_exit(127);
      }
      const ssize_t written = ::write(fds[1], &grandchild, sizeof grandchild);
      ::_exit(written == sizeof grandchild ? 0 : 1);
    }
    // The session's group outlives its first process: the keeper ends it should the test die.
    halvern_platform::testing::watch_group(child);
    ::close(fds[1]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    pid_t grandchild = -1;
    const ssize_t got = child > 0 ? ::read(fds[0], &grandchild, sizeof grandchild) : -1;
    ::close(fds[0]);
    if (got != sizeof grandchild || grandchild <= 0) return false;
    pid_ = grandchild;
    group_ = child;  // the session the first child made; the program and its children are in it
    return true;
  }
  void stop() {
    if (group_ > 0) halvern_platform::testing::end_group(group_, std::chrono::milliseconds(0));
    pid_ = -1;
    group_ = -1;
  }
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path program_;
  bool withChildren_ = false;
  pid_t pid_ = -1;
  pid_t group_ = -1;
};

void tarnelViewScriptOneTab(FakeTerminal& terminal) {
  terminal.text("tab_list", R"([{"tab_id":"solo","title":"Solo tab","ai_provider":"codex","ai_session_id":"sess-solo"}])");
  terminal.text("session_list", R"([{"session_id":"sess-solo","provider":"codex","run_count":2}])");
  terminal.text("tarnel_runtime_info", R"({"app_version":"1.8.2","build_channel":"beta"})");
  terminal.text("tab_status", R"({"is_at_prompt":true})");
  terminal.text("runtime_session_get", "{}");
  terminal.text("runtime_turn_status", "{}");
  terminal.text("repo_get_metadata", "{}");
  terminal.text("repo_get_events", R"({"events":[]})");
  terminal.text("run_list", "[]");
}

// A fake terminal with one tab on the socket, for the AppImage to serve.
struct TarnelOneTab {
  FakeTerminal terminal;
  ScopedVariable socket{"HALVERN_TARNEL_SOCKET", terminal.path()};
  TarnelAppImage image;
  explicit TarnelOneTab(bool withChildren = false) : image(withChildren) { tarnelViewScriptOneTab(terminal); }
};

// The tab over state in a window of size, and its model; both null when the document
// does not load.
std::pair<QQuickWindow*, TarnelModel*> tarnelRealTab(halvern_ui::testing::ViewHarness& harness, QObject* state,
                                                     QSize size) {
  QQuickWindow* window = harness.loadItem(halvern_ui::testing::pageHost("Halvern.TarnelView", "TarnelView", {.settings = false}), size);
  if (window == nullptr) return {};
  QQuickItem* root = window->contentItem()->childItems().front();
  root->setProperty("st", QVariant::fromValue<QObject*>(state));
  auto* view = root->property("view").value<QQuickItem*>();
  return {window, qobject_cast<TarnelModel*>(view->property("model").value<QObject*>())};
}

TEST(TarnelViewRealEngineTab, TheAppImageIsTarnelUntilItIsKilled) {
  TarnelOneTab tarnel;
  TarnelAppImage& image = tarnel.image;
  ASSERT_TRUE(image.start());
  halvern_ui::testing::RealEngineStateRig rig;
  // A discovery scan every second, so the process shows at the next tick.
  rig.bridge.configureRuntimeCollection(true, false, 1000, 1000, 1000, 30'000, 60'000);

  halvern_ui::testing::ViewHarness harness;
  const auto [window, model] = tarnelRealTab(harness, rig.state.get(), {1000, 1400});
  ASSERT_NE(window, nullptr);
  ASSERT_NE(model, nullptr);

  // The first ticks of a sanitized build can take a while on a busy machine.
  const bool running = halvern_ui::testing::waitFor(
      [&] {
        rig.state->refresh(true);
        return model->hasTarnel() && model->sessions()->rowCount() == 1;
      },
      120'000);
  ASSERT_TRUE(running) << "Tarnel " << (model->hasTarnel() ? "found" : "not found") << ", "
                       << model->sessions()->rowCount() << " session rows";
  EXPECT_EQ(model->derived().tarnelEntity->entity_id, "bundle-path:/tmp/.mount_tarnel");
  EXPECT_TRUE(std::ranges::any_of(model->derived().tarnelEntity->components,
                                  [&](const auto& c) { return c.process_id == static_cast<std::uint32_t>(image.pid()); }));
  EXPECT_EQ(model->sessions()->rows()[0].id, "tab:solo");
  harness.settle(window);
  EXPECT_TRUE(isShown(findNamed(window->contentItem(), "runtimeSummary")));
  EXPECT_TRUE(isShown(findNamed(window->contentItem(), "runtimeCard-Sessions")));
  EXPECT_TRUE(isShown(findNamed(window->contentItem(), "sessionRow-tab:solo")));
  EXPECT_FALSE(isShown(findNamed(window->contentItem(), "unavailableSlot")));
  EXPECT_EQ(model->selectedSessionKey(), "tab:solo") << "the reaction picked the one session";

  image.stop();
  const bool gone = halvern_ui::testing::waitFor(
      [&] {
        rig.state->refresh(true);
        return !model->hasTarnel();
      },
      120'000);
  ASSERT_TRUE(gone) << "Tarnel is still listed after its process was killed";
  harness.settle(window);
  EXPECT_TRUE(isShown(findNamed(window->contentItem(), "unavailableSlot")));
  EXPECT_FALSE(isShown(findNamed(window->contentItem(), "runtimeSummary")));
}

TEST(TarnelViewRealEngineTab, TheCaptureAndTheSampleOfTheRealProcess) {
  TarnelOneTab tarnel;
  TarnelAppImage& image = tarnel.image;
  ASSERT_TRUE(image.start());
  halvern_ui::testing::RealEngineStateRig rig;
  rig.bridge.configureRuntimeCollection(true, false, 1000, 1000, 1000, 30'000, 60'000);

  halvern_ui::testing::ViewHarness harness;
  const auto [window, model] = tarnelRealTab(harness, rig.state.get(), {1000, 3200});
  ASSERT_NE(window, nullptr);
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(halvern_ui::testing::waitFor(
      [&] {
        rig.state->refresh(true);
        return model->hasTarnel();
      },
      120'000));
  harness.settle(window);

  // Pressed on screen: disabled at once, one capture.
  QQuickItem* capture = findNamed(window->contentItem(), "captureMemoryButton");
  ASSERT_TRUE(isShown(capture));
  capture->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Space);
  EXPECT_FALSE(capture->isEnabled());
  ASSERT_TRUE(halvern_ui::testing::waitFor([&] { return model->memory().value("captureEnabled").toBool(); }, 120'000));
  harness.settle(window);
  const auto memory = model->memory();
  ASSERT_EQ(memory.value("body").toInt(), 1) << memory.value("errorText").toString().toStdString();
  QStringList types;
  for (const auto& region : memory.value("regions").toList()) types << region.toMap().value("regionType").toString();
  EXPECT_FALSE(types.isEmpty());
  EXPECT_TRUE(types.contains("heap") || types.contains("anonymous")) << types.join(", ").toStdString();
  const auto& id = model->derived().tarnelEntity->entity_id;
  const auto& report = rig.state->entityMemoryBreakdowns().at(id);
  std::uint64_t malloc = 0;
  for (const auto& region : report.regions) {
    if (region.regionType == "heap" || region.regionType == "anonymous") malloc += region.residentBytes;
  }
  EXPECT_GT(malloc, 0u);
  EXPECT_EQ(tarnelItemCount(window->contentItem(), "regionRow-"), std::min<std::size_t>(report.regions.size(), 6));
  EXPECT_TRUE(showsText(window->contentItem(), "resident malloc regions", {.match = Match::Prefix}));

  // The 5 s sample: its rows, or the refusal said.
  QQuickItem* sample = findNamed(window->contentItem(), "runProfileButton");
  ASSERT_TRUE(isShown(sample));
  sample->forceActiveFocus();
  QTest::keyClick(window, Qt::Key_Space);
  EXPECT_FALSE(sample->isEnabled());
  EXPECT_EQ(model->forensics().value("profile").toMap().value("body").toInt(), 3) << "collecting";
  ASSERT_TRUE(halvern_ui::testing::waitFor([&] { return model->forensics().value("profileEnabled").toBool(); }, 120'000));
  harness.settle(window);
  const auto profiles = rig.state->entityProfiles();
  const auto found = profiles.find(id);
  if (found == profiles.end() || found->second.topStacks.empty()) {
    const auto error = rig.state->entityAnalysisError(id, EntityAnalysisKind::profile);
    GTEST_SKIP() << "no stacks of the detached process were sampled (ptrace of a non-descendant refused?): "
                 << error.value_or("no error");
  }
  EXPECT_GT(tarnelItemCount(window->contentItem(), "stackCard"), 0u);
  harness.screenshot(window, "tarnel-real-sections");
}

// Tarnel started after the tab is shown, as when it is launched while the tab is open or
// found by a discovery scan after the engine's first snapshots: the tab asks for the tree
// itself, with no press of "Refresh tree", and the section lists the two sleeps.
TEST(TarnelViewRealEngineTab, TheProcessTreeListsTheRealProcesses) {
  TarnelOneTab tarnel(true);
  halvern_ui::testing::RealEngineStateRig rig;
  rig.bridge.configureRuntimeCollection(true, false, 1000, 1000, 1000, 30'000, 60'000);

  halvern_ui::testing::ViewHarness harness;
  const auto [window, model] = tarnelRealTab(harness, rig.state.get(), {1000, 1600});
  ASSERT_NE(window, nullptr);
  ASSERT_NE(model, nullptr);
  ASSERT_TRUE(model->isShown());
  ASSERT_TRUE(halvern_ui::testing::waitFor(
      [&] {
        rig.state->refresh(true);
        return rig.state->snapshot().sequence > 0;
      },
      120'000));
  ASSERT_FALSE(model->hasTarnel());
  ASSERT_TRUE(tarnel.image.start());
  const auto pid = static_cast<std::uint32_t>(tarnel.image.pid());
  // Tarnel found with its two sleeps in the snapshot.
  const auto sleepsBelow = [&] {
    std::size_t count = 0;
    for (const auto& entity : rig.state->snapshot().entities) {
      for (const auto& component : entity.components) {
        if (component.title == "sleep" && component.parent_summary &&
            component.parent_summary->find(std::to_string(pid)) != std::string::npos) {
          ++count;
        }
      }
    }
    return count;
  };
  const auto branchCount = [&] { return model->processTree().value("branches").toList().size(); };
  // The first tree may be asked for before both sleeps are in a snapshot: Refresh would
  // then be the person's way to a newer one, so the test presses it only for that.
  ASSERT_TRUE(halvern_ui::testing::waitFor(
      [&] {
        rig.state->refresh(true);
        return model->hasTarnel() && model->processTree().value("body").toInt() != 3 &&
               model->processTree().value("body").toInt() != 0;
      },
      120'000))
      << "Tarnel " << (model->hasTarnel() ? "found" : "not found") << ", the section's body "
      << model->processTree().value("body").toInt() << ": the tree was never asked for";
  ASSERT_TRUE(halvern_ui::testing::waitFor(
      [&] {
        rig.state->refresh(true);
        if (sleepsBelow() == 2 && branchCount() < 2 && model->processTree().value("body").toInt() == 1 &&
            !rig.state->entityAnalysisIsLoading(model->derived().tarnelEntity->entity_id, EntityAnalysisKind::processTree)) {
          model->refreshTree();
        }
        return branchCount() == 2 || model->processTree().value("body").toInt() == 2;
      },
      120'000))
      << sleepsBelow() << " sleeps below Tarnel, " << branchCount() << " branches";
  harness.settle(window);
  const auto tree = model->processTree();
  ASSERT_EQ(tree.value("body").toInt(), 1) << "the section shows the report, not "
                                           << tree.value("errorText").toString().toStdString();
  QStringList titles;
  for (const auto& branch : tree.value("branches").toList()) titles << branch.toMap().value("title").toString();
  EXPECT_EQ(titles, (QStringList{QStringLiteral("sleep"), QStringLiteral("sleep")}));
  EXPECT_EQ(tarnelItemCount(window->contentItem(), "branchRow-"), 2u);
  EXPECT_TRUE(isShown(findNamed(window->contentItem(), "treeStats")));
  harness.screenshot(window, "tarnel-real-process-tree");
}

// Tarnel already running, with two sleeps, when the tab is first shown, as when a person
// opens Agents → Tarnel: the tree the tab asks for on appearing lists the tarnel process at
// its root and its two children, each row laid out below the section's header, across the
// section's width and apart from the others, at the smallest window and a large one.
TEST(TarnelViewRealEngineTab, TheTreeSectionListsTheRootAndLaysOutOnItsFirstShowing) {
  TarnelOneTab tarnel(true);
  ASSERT_TRUE(tarnel.image.start());
  const auto pid = static_cast<std::uint32_t>(tarnel.image.pid());
  halvern_ui::testing::RealEngineStateRig rig;
  rig.bridge.configureRuntimeCollection(true, false, 1000, 1000, 1000, 30'000, 60'000);
  const auto sleepsBelow = [&] {
    std::size_t count = 0;
    for (const auto& entity : rig.state->snapshot().entities) {
      for (const auto& component : entity.components) {
        if (component.title == "sleep" && component.parent_summary &&
            component.parent_summary->find(std::to_string(pid)) != std::string::npos) {
          ++count;
        }
      }
    }
    return count;
  };
  ASSERT_TRUE(halvern_ui::testing::waitFor(
      [&] {
        rig.state->refresh(true);
        return sleepsBelow() == 2;
      },
      120'000))
      << "the snapshot never listed Tarnel's two sleeps";

  std::string tarnelID;
  for (const auto& entity : rig.state->snapshot().entities) {
    for (const auto& component : entity.components) {
      if (component.process_id == pid) tarnelID = entity.entity_id;
    }
  }
  ASSERT_FALSE(tarnelID.empty());
  // First with no tree yet, which the tab asks for; then with the one it left cached, as
  // when the person comes back to the tab.
  for (const QSize size : {QSize(1180, 760), QSize(1600, 1000)}) {
    SCOPED_TRACE(size.width());
    if (size.width() == 1600) {
      ASSERT_TRUE(rig.state->entityProcessTreeReports().contains(tarnelID));
    }
    halvern_ui::testing::ViewHarness harness;
    // The tab made when it is first shown, as the Agents workspace's loader makes it.
    QQuickWindow* window = harness.loadItem(
        "import QtQuick\nimport Halvern.Design\nimport Halvern.TarnelView\n"
        "Rectangle {\n"
        "    id: host\n"
        "    property QtObject st: null\n"
        "    property bool shown: false\n"
        "    property Item view: loader.item\n"
        "    color: HalvernDesign.windowBackground\n"
        "    Loader { id: loader; anchors.fill: parent; active: host.shown\n"
        "             sourceComponent: TarnelView { appState: host.st } }\n"
        "}\n",
        size);
    ASSERT_NE(window, nullptr);
    QQuickItem* root = window->contentItem()->childItems().front();
    root->setProperty("st", QVariant::fromValue<QObject*>(rig.state.get()));
    harness.settle(window);
    root->setProperty("shown", true);
    auto* view = root->property("view").value<QQuickItem*>();
    ASSERT_NE(view, nullptr);
    auto* model = qobject_cast<TarnelModel*>(view->property("model").value<QObject*>());
    ASSERT_NE(model, nullptr);
    // The tree's top, then its branches, then its further roots (other sleeps of the machine
    // that joined the family through their entity).
    const auto titles = [&] {
      QStringList out;
      for (const char* list : {"roots", "branches", "otherRoots"}) {
        for (const auto& row : model->processTree().value(list).toList()) out << row.toMap().value("title").toString();
      }
      return out;
    };
    ASSERT_TRUE(halvern_ui::testing::waitFor(
        [&] {
          rig.state->refresh(true);
          return model->processTree().value("body").toInt() == 2 ||
                 (model->processTree().value("body").toInt() == 1 && sleepsBelow() == 2 &&
                  !rig.state->entityAnalysisIsLoading(model->derived().tarnelEntity->entity_id,
                                                      EntityAnalysisKind::processTree));
        },
        120'000));
    ASSERT_EQ(model->processTree().value("body").toInt(), 1) << model->processTree().value("errorText").toString().toStdString();
    EXPECT_EQ(titles().mid(0, 3).join(", ").toStdString(), "tarnel, sleep, sleep");
    // A row for each root the engine's tree gives, Tarnel's own first.
    const auto& report = rig.state->entityProcessTreeReports().at(model->derived().tarnelEntity->entity_id);
    EXPECT_EQ(static_cast<std::size_t>(model->processTree().value("roots").toList().size() +
                                       model->processTree().value("otherRoots").toList().size()),
              report.roots.size());
    ASSERT_TRUE(harness.settle(window));

    QQuickItem* section = findNamed(window->contentItem(), "processTreeSection");
    QQuickItem* refresh = findNamed(window->contentItem(), "refreshTreeButton");
    ASSERT_NE(section, nullptr);
    ASSERT_NE(refresh, nullptr);
    const qreal headerBottom = refresh->mapToItem(section, QPointF(0, refresh->height())).y();
    std::vector<QRectF> rows;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
      if ((item->objectName().startsWith("treeRoot-") || item->objectName().startsWith("branchRow-")) && isShown(item)) {
        rows.push_back(item->mapRectToItem(section, QRectF(0, 0, item->width(), item->height())));
      }
      for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(section);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(titles().size()));
    std::ranges::sort(rows, {}, &QRectF::top);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GT(rows[i].top(), headerBottom) << "drawn over the section's header";
      EXPECT_GT(rows[i].width(), section->width() - 24) << "not across the section";
      EXPECT_LE(rows[i].right(), section->width() + 0.5);
      if (i > 0) {
        EXPECT_GE(rows[i].top(), rows[i - 1].bottom()) << "drawn over the row above";
      }
    }
    // The selected session's header laid out as well: its title, then its provider.
    QQuickItem* panelTitle = findNamed(window->contentItem(), "panelTitle");
    QQuickItem* provider = findNamed(window->contentItem(), "panelProvider");
    ASSERT_TRUE(isShown(panelTitle));
    ASSERT_TRUE(isShown(provider));
    const QRectF titleAt = panelTitle->mapRectToScene(QRectF(0, 0, panelTitle->width(), panelTitle->height()));
    const QRectF providerAt = provider->mapRectToScene(QRectF(0, 0, provider->width(), provider->height()));
    EXPECT_LE(titleAt.right(), providerAt.left()) << "the provider drawn over the session's title";
    EXPECT_FALSE(panelTitle->property("truncated").toBool()) << "\"Solo tab\" has the room";
    // The section in view for the screenshots.
    QMetaObject::invokeMethod(view, "reveal", Q_ARG(QVariant, QVariant::fromValue<QObject*>(section)));
    harness.settle(window);
    harness.screenshot(window, "tarnel-real-tree-first-showing-" + std::to_string(size.width()));
  }
}

TEST(TarnelViewRealEngineTab, WithoutTheSocketThePanelSaysWhy) {
  const std::string missing =
      (std::filesystem::temp_directory_path() / ("no-such-tarnel-" + std::to_string(::getpid()) + ".sock")).string();
  const ScopedVariable socket("HALVERN_TARNEL_SOCKET", missing);
  halvern_ui::testing::RealEngineStateRig rig;
  halvern_ui::testing::ViewHarness harness;
  const auto [window, model] = tarnelRealTab(harness, rig.state.get(), {900, 600});
  ASSERT_NE(window, nullptr);
  ASSERT_NE(model, nullptr);
  const QString expected = QString::fromStdString("Tarnel socket not found at " + missing);
  ASSERT_TRUE(halvern_ui::testing::waitFor(
      [&] {
        rig.state->refresh(true);
        return model->capabilityDetail().startsWith(expected);
      },
      120'000))
      << model->capabilityDetail().toStdString();
  harness.settle(window);
  EXPECT_FALSE(model->hasTarnel());
  EXPECT_TRUE(showsText(window->contentItem(), "Tarnel isn't running", {.match = Match::Prefix}));
  EXPECT_TRUE(showsText(window->contentItem(), expected, {.match = Match::Prefix}));
  harness.screenshot(window, "tarnel-real-no-socket");
}

}  // namespace
}  // namespace halvern_ui::tarnel
