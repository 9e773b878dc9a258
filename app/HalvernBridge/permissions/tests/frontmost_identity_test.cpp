// Desktop ids and names of the frontmost process from a fixture /proc tree and
// application folders.
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fake_window_system.h"
#include "halvern/bridge/permissions/permission_coordinator.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_bridge {
namespace {

using halvern_platform::testing::TempTree;
using testing::CountingWindowSystem;

// The name is written as given, so a test can pass bytes that are not valid UTF-8 and see what the
// coordinator makes of them.
std::string desktopFile(std::string_view name) {
  return "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=/usr/bin/tool %U\n";
}

// One cgroup v2 line whose last path part is the unit. The desktop id sits between the launcher
// and the closing number: app-gnome-nowhere-9.scope stands for "nowhere".
std::string scope(std::string_view unit) {
  return "0::/user.slice/user-1000.slice/user@1000.service/app.slice/" + std::string(unit) + "\n";
}

// Entries in the layout of /proc/<pid>/environ, where a NUL ends each one, the last included. An
// empty list gives an empty block.
std::string environmentBlock(std::initializer_list<std::string_view> entries) {
  std::string block;
  for (const std::string_view entry : entries) block.append(entry).push_back('\0');
  return block;
}

class FrontmostIdentity : public ::testing::Test {
 protected:
  FrontmostIdentity() {
    tree.write("xdg/applications/org.gnome.TextEditor.desktop", desktopFile("Text Editor"));
    // This folder is in neither XDG variable below. It is found because the coordinator also looks
    // for Flatpak exports under the data home.
    tree.write("xdg/flatpak/exports/share/applications/org.mozilla.firefox.desktop",
               desktopFile("Firefox"));
    tree.write("usr/share/applications/kde/konsole.desktop", desktopFile("Konsole"));
    tree.write("usr/share/applications/foo.desktop", desktopFile("Foo from the folders"));
    tree.write("usr/share/applications/hidden.desktop",
               "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\n");
    // Outside the application folders, so a process leads here through the path in its
    // environment.
    tree.write("opt/tool/tool.desktop", desktopFile("Tool"));

    // The paths are absolute as a real process would see them; the file reader puts them under the
    // temporary tree. std::less<> lets find() take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> variables = {
        {"HOME", "/home/u"}, {"XDG_DATA_HOME", "/xdg"}, {"XDG_DATA_DIRS", "/usr/share"}};
    PermissionCoordinatorOptions options;
    options.clock = &clock;
    options.files = halvern_platform::FileReader(tree.path());
    // The map is captured by copy because it is local to this constructor, while the coordinator
    // keeps the lookup for the whole test.
    options.environment = [variables](std::string_view name) -> std::optional<std::string> {
      const auto found = variables.find(name);
      if (found == variables.end()) return std::nullopt;
      return found->second;
    };
    options.windowSystem = windows;
    coordinator = std::make_unique<PermissionCoordinator>(std::move(options));
  }

  // A process of the fixture /proc.
  void process(int pid, std::string_view comm, std::string_view cgroup = {},
               std::string_view environment = {}) const {
    const std::string dir = "proc/" + std::to_string(pid);
    // An empty comm or cgroup leaves that file out, so the coordinator meets a missing file, not
    // an empty one. environ is written in any case, if need be with no entries.
    if (!comm.empty()) tree.write(dir + "/comm", std::string(comm) + "\n");
    if (!cgroup.empty()) tree.write(dir + "/cgroup", cgroup);
    tree.write(dir + "/environ", environment);
  }

  // The pid serves as window id too, which gives each process a window of its own. No title is
  // asked for, as these tests are about identity.
  std::optional<FrontmostAppObservation> front(int pid, std::optional<std::string> windowClass = {}) {
    windows->activate(static_cast<std::uint32_t>(pid), pid, std::move(windowClass));
    return coordinator->currentFrontmostAppObservation(false);
  }

  // Members are destroyed in reverse order: the coordinator goes first, while the clock it points
  // to and the tree still exist.
  TempTree tree;
  halvern_platform::ManualClock clock;
  std::shared_ptr<CountingWindowSystem> windows = std::make_shared<CountingWindowSystem>();
  std::unique_ptr<PermissionCoordinator> coordinator;
};

TEST_F(FrontmostIdentity, DesktopIdAndNameBySource) {
  process(101, "gnome-text-edit", scope("app-gnome-org.gnome.TextEditor-5150.scope"),
          environmentBlock({"GIO_LAUNCHED_DESKTOP_FILE=/opt/tool/tool.desktop"}));
  process(102, "firefox-bin", scope("app-flatpak-org.mozilla.firefox-77.scope"));
  // A login session's scope is no application unit, so the id has to come from the environment.
  process(103, "konsole", "0::/user.slice/user-1000.slice/session-2.scope\n",
          environmentBlock({"LANG=C", "GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/kde/konsole.desktop"}));
  process(104, "tool", "0::/system.slice/cron.service\n",
          environmentBlock({"GIO_LAUNCHED_DESKTOP_FILE=/opt/tool/tool.desktop"}));
  // The container's scope gives no id. The path names a file that does not exist, yet its base
  // name "foo" is still the id, and looking that id up in the folders finds the name.
  process(105, "foo", "0::/system.slice/docker-0123456789ab.scope\n",
          environmentBlock({"GIO_LAUNCHED_DESKTOP_FILE=/gone/foo.desktop"}));
  process(106, "plain", {}, environmentBlock({"GIO_LAUNCHED_DESKTOP_FILE=relative/x.desktop"}));
  struct Case {
    int pid;
    std::optional<std::string> bundleId;
    std::string appName;
  };
  const Case cases[] = {
      {101, "org.gnome.TextEditor", "Text Editor"},  // the scope wins over the environment
      {102, "org.mozilla.firefox", "Firefox"},
      {103, "kde-konsole", "Konsole"},                 // a subfolder joins the id with "-"
      {104, "tool", "Tool"},                           // a file outside the application folders
      {105, "foo", "Foo from the folders"},            // the named file is gone; the id is not
      {106, std::nullopt, "plain"},                    // only absolute paths count
  };
  for (const Case& c : cases) {
    const auto observation = front(c.pid);
    ASSERT_TRUE(observation) << c.pid;
    EXPECT_EQ(observation->processIdentifier, c.pid);
    EXPECT_EQ(observation->bundleId, c.bundleId) << c.pid;
    EXPECT_EQ(observation->appName, c.appName) << c.pid;
  }
}

TEST_F(FrontmostIdentity, NameFallsBackToClassThenCommandThenId) {
  process(201, "hidden-bin", scope("app-gnome-hidden-9.scope"));
  process(202, "", scope("app-gnome-nowhere-9.scope"));
  // Nothing is left but the id in the unit: no comm file, no desktop entry and, in the case below,
  // no window class.
  process(203, "gimp-2.10");
  struct Case {
    int pid;
    std::optional<std::string> windowClass;
    std::string appName;
  };
  // Process 201 appears twice to show the order: with a class the class is used, without one the
  // command. For 203 an empty class counts as none.
  const Case cases[] = {
      {201, "Hidden-Class", "Hidden-Class"},  // a hidden entry names nothing
      {201, std::nullopt, "hidden-bin"},
      {202, std::nullopt, "nowhere"},          // no entry and no comm: the id
      {203, "Gimp-2.10", "Gimp-2.10"},
      {203, "", "gimp-2.10"},
  };
  for (const Case& c : cases) {
    const auto observation = front(c.pid, c.windowClass);
    ASSERT_TRUE(observation);
    EXPECT_EQ(observation->appName, c.appName) << c.pid;
  }
}

TEST_F(FrontmostIdentity, ExecutablePathWithoutDeletedMarkAndTextsMadeValid) {
  // The literal is split because "c" and "d" are hex digits and would otherwise be read as part of
  // the \xFF escape.
  process(301, "ab\xFF" "cd");
  // Linux appends this mark to the exe link once the running file has been unlinked, for example
  // by a package update.
  tree.symlink("proc/301/exe", "/usr/lib/tool/tool-bin (deleted)");
  process(302, "x");
  tree.symlink("proc/302/exe", "/opt/caf\xE9/run");
  // \xC3 opens a two-byte character, but \x28 is a plain "(" and cannot continue it. One
  // replacement character stands for \xC3 and the bracket stays.
  tree.write("xdg/applications/bad.desktop", desktopFile("Bad \xC3\x28 name"));
  process(303, "bad", scope("app-gnome-bad-1.scope"));
  // Here the backslash is part of the unit name, which is how systemd escapes a byte. Undoing the
  // escape gives a lone \xE9, which is then replaced like the other invalid bytes.
  process(304, "escaped", scope("app-gnome-caf\\xe9-1.scope"));

  auto observation = front(301);
  ASSERT_TRUE(observation);
  EXPECT_EQ(observation->executablePath, "/usr/lib/tool/tool-bin");
  EXPECT_EQ(observation->appName, "ab\xEF\xBF\xBD" "cd");
  observation = front(302);
  ASSERT_TRUE(observation);
  EXPECT_EQ(observation->executablePath, "/opt/caf\xEF\xBF\xBD/run");
  observation = front(303);
  ASSERT_TRUE(observation);
  EXPECT_EQ(observation->appName, "Bad \xEF\xBF\xBD( name");
  observation = front(304);
  ASSERT_TRUE(observation);
  EXPECT_EQ(observation->bundleId, "caf\xEF\xBF\xBD");
}

TEST_F(FrontmostIdentity, OnlyTheFirstQuarterMebibyteOfTheEnvironmentIsRead) {
  // The filler is 7 + 262144 bytes, longer than the 262144 that are read, so an entry placed after
  // it lies wholly past the limit.
  const std::string filler = "FILLER=" + std::string(256 * 1024, 'x');
  process(401, "late", {}, environmentBlock({filler, "GIO_LAUNCHED_DESKTOP_FILE=/opt/tool/tool.desktop"}));
  process(402, "early", {}, environmentBlock({"GIO_LAUNCHED_DESKTOP_FILE=/opt/tool/tool.desktop", filler}));
  auto observation = front(401);
  ASSERT_TRUE(observation);
  EXPECT_EQ(observation->bundleId, std::nullopt);
  EXPECT_EQ(observation->appName, "late");
  observation = front(402);
  ASSERT_TRUE(observation);
  EXPECT_EQ(observation->bundleId, "tool");
}

TEST_F(FrontmostIdentity, ADesktopFileThatIsNoRegularFileIsNotRead) {
  tree.make_directory("opt/fifo");
  const std::string fifo = tree.at("opt/fifo/player.desktop");
  // This must hold for the test to mean anything: a path with no file behind it gives the same id,
  // as the "foo" case shows.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  process(501, "player", {}, environmentBlock({"GIO_LAUNCHED_DESKTOP_FILE=/opt/fifo/player.desktop"}));
  const auto observation = front(501);  // would hang if the FIFO were opened for reading
  ASSERT_TRUE(observation);
  EXPECT_EQ(observation->bundleId, "player");
  EXPECT_EQ(observation->appName, "player");
}

}  // namespace
}  // namespace halvern_bridge
