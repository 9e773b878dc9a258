// The Linux facts: cgroups from /proc and applications from .desktop files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "halvern/identity/facts_reader.h"
#include "halvern/identity/testing/samples.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_identity::platform {
namespace {

using halvern_platform::FileReader;
using halvern_platform::testing::TempTree;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;

// Five pids cover the outcomes. The unified 0:: line gives its path directly; for pid 43 the
// numbered pids line is passed over and the name=systemd line supplies the path. A file with no
// usable line and a process with no file both give nullopt, so a caller can't tell the two apart.
TEST(ReadProcessCgroup, FromTheProcFile) {
  TempTree tree;
  tree.write("proc/42/cgroup", "0::/system.slice/cron.service\n");
  tree.write("proc/43/cgroup", "12:pids:/x\n1:name=systemd:/user.slice/session-2.scope\n");
  tree.write("proc/44/cgroup", "garbage\n");
  // A lone E9 byte is not valid UTF-8, so the expected path below carries EF BF BD, the encoding
  // of U+FFFD, in its place. The hex escape ends at the dot because a dot is not a hex digit.
  tree.write("proc/46/cgroup", "0::/caf\xE9.service\n");
  const FileReader files(tree.path());
  EXPECT_EQ(read_process_cgroup(files, 42), "/system.slice/cron.service");
  EXPECT_EQ(read_process_cgroup(files, 43), "/user.slice/session-2.scope");
  EXPECT_EQ(read_process_cgroup(files, 44), std::nullopt);
  EXPECT_EQ(read_process_cgroup(files, 45), std::nullopt);  // exited
  EXPECT_EQ(read_process_cgroup(files, 46), "/caf\xEF\xBF\xBD.service");
}

// A default FileReader reads the machine's own /proc, so this test needs a Linux host with procfs
// mounted. The actual path varies by host, so just its leading slash is checked.
TEST(ReadProcessCgroup, OwnProcessOnTheRealMachine) {
  const auto path = read_process_cgroup(FileReader(), static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->starts_with('/')) << *path;
}

// Keys count only inside the [Desktop Entry] group. The later action group repeats Name and Exec,
// and a parser that ignored group headers would end up with "New Window" and /usr/bin/other.
// Name[de] is a separate key and must not replace the plain Name.
TEST(ParseDesktopEntry, KeysOfTheDesktopEntryGroup) {
  const auto entry = parse_desktop_entry("google-chrome",
                                         "# comment\n"
                                         "[Desktop Entry]\n"
                                         "Version=1.0\n"
                                         "Name=Google Chrome\n"
                                         "Name[de]=Google Chrome (de)\n"
                                         "Exec=/usr/bin/google-chrome-stable %U\n"
                                         "Type=Application\n"
                                         "\n"
                                         "[Desktop Action new-window]\n"
                                         "Name=New Window\n"
                                         "Exec=/usr/bin/other --new-window\n");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->desktop_id, "google-chrome");
  EXPECT_EQ(entry->name, "Google Chrome");
  // The %U field code is dropped from the command, and exec_name is the last component of the path
  // that remains.
  EXPECT_EQ(entry->exec_path, "/usr/bin/google-chrome-stable");
  EXPECT_EQ(entry->exec_name, "google-chrome-stable");
}

// exec_path is set when the program is written as an absolute path; a bare command such as code
// leaves it nullopt and fills exec_name alone. An empty Exec still yields an entry, with both left
// empty.
TEST(ParseDesktopEntry, ExecForms) {
  struct Case {
    std::string exec;
    std::optional<std::string> path;
    std::string name;
  };
  // The env rows show the prefix being skipped along with its assignments and its -u option, whose
  // argument X must go too, or X would be taken for the program. Quotes keep "/opt/My App/run" in
  // one piece, and a backslash inside them escapes a quote.
  const std::vector<Case> cases = {
      {"code --new-window %F", std::nullopt, "code"},
      {"\"/opt/My App/run\" --flag", "/opt/My App/run", "run"},
      {"env BAMF_DESKTOP_FILE_HINT=/x.desktop /snap/bin/firefox %u", "/snap/bin/firefox",
       "firefox"},
      {"/usr/bin/env -u X LANG=C slack", std::nullopt, "slack"},
      {"\"/opt/q\\\"uote/app\"", "/opt/q\"uote/app", "app"},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto entry = parse_desktop_entry(
        "x", "[Desktop Entry]\nType=Application\nName=X\nExec=" + c.exec + "\n");
    ASSERT_TRUE(entry.has_value()) << c.exec;
    EXPECT_EQ(entry->exec_path, c.path) << c.exec;
    EXPECT_EQ(entry->exec_name, c.name) << c.exec;
  }
}

// A Link type, Hidden=true or the absence of a [Desktop Entry] group yields nullopt.
// NoDisplay=true does not: such an entry is still parsed. That last case also covers CRLF line
// ends, which must not stay in the values, and the \s escape, which becomes a space.
TEST(ParseDesktopEntry, OnlyVisibleApplications) {
  EXPECT_EQ(parse_desktop_entry("a", "[Desktop Entry]\nType=Link\nName=A\n"), std::nullopt);
  EXPECT_EQ(parse_desktop_entry("a", "[Desktop Entry]\nType=Application\nHidden=true\n"),
            std::nullopt);
  EXPECT_EQ(parse_desktop_entry("a", "[Other]\nType=Application\n"), std::nullopt);
  const auto nodisplay =
      parse_desktop_entry("a",
                          "[Desktop Entry]\r\nType=Application\r\nNoDisplay=true\r\n"
                          "Name=A\\sB\r\n");
  ASSERT_TRUE(nodisplay.has_value());
  EXPECT_EQ(nodisplay->name, "A B");
}

TEST(ApplicationDirectories, PrecedenceAndDefaults) {
  EXPECT_THAT(
      application_directories({"/home/ann", std::nullopt, std::nullopt}),
      ElementsAre("/home/ann/.local/share/applications",
                  "/home/ann/.local/share/flatpak/exports/share/applications",
                  "/var/lib/flatpak/exports/share/applications", "/usr/local/share/applications",
                  "/usr/share/applications", "/var/lib/snapd/desktop/applications"));
  // The second value replaces /home/ann/.local/share as the base. In the colon list, "relative" is
  // dropped for not being absolute, and the flatpak directory loses its trailing slash and merges
  // with the built-in one, so it appears once and stays ahead of /usr/share.
  EXPECT_THAT(application_directories(
                  {"/home/ann", "/data", "/usr/share:relative:/var/lib/flatpak/exports/share/"}),
              ElementsAre("/data/applications", "/data/flatpak/exports/share/applications",
                          "/var/lib/flatpak/exports/share/applications", "/usr/share/applications",
                          "/var/lib/snapd/desktop/applications"));
  // With no home and a relative second value there are no per-user directories at all. An empty
  // list counts as unset and brings back /usr/local/share and /usr/share.
  EXPECT_THAT(
      application_directories({std::nullopt, "relative", ""}),
      ElementsAre("/var/lib/flatpak/exports/share/applications", "/usr/local/share/applications",
                  "/usr/share/applications", "/var/lib/snapd/desktop/applications"));
}

// Paths in entries and links are taken relative to the temporary tree, which stands in for the
// root directory. The expected order follows the directory list first: the user's slack comes
// before everything from /usr/share.
TEST(ReadDesktopEntries, ResolvesProgramsAndKeepsTheFirstDirectory) {
  TempTree tree;
  tree.write("opt/google/chrome/google-chrome", "#!/bin/sh\n");
  // This link has an absolute target, which has to be resolved inside the tree and not on the
  // host. The next one is relative to etc/alternatives, so the chain ends at
  // /opt/google/chrome/google-chrome.
  tree.symlink("usr/bin/google-chrome-stable", "/etc/alternatives/google-chrome");
  tree.symlink("etc/alternatives/google-chrome", "../../opt/google/chrome/google-chrome");
  tree.write("usr/lib/slack/slack", "");
  tree.symlink("usr/bin/slack", "../lib/slack/slack");
  tree.write("usr/share/applications/google-chrome.desktop",
             "[Desktop Entry]\nType=Application\nName=Google Chrome\n"
             "Exec=/usr/bin/google-chrome-stable %U\n");
  tree.write("usr/share/applications/slack.desktop",
             "[Desktop Entry]\nType=Application\nName=Slack\nExec=slack %U\n");
  tree.write("usr/share/applications/kde4/kate.desktop",
             "[Desktop Entry]\nType=Application\nName=Kate\nExec=kate\n");
  tree.write("usr/share/applications/gone.desktop",
             "[Desktop Entry]\nType=Application\nName=Gone (system)\nExec=gone\n");
  tree.write("usr/share/applications/README", "not an entry");
  // The user's Hidden entry has the same id as the system's gone.desktop and comes from an earlier
  // directory, so it removes that application and does not fall back to the later file.
  tree.write("home/ann/.local/share/applications/gone.desktop",
             "[Desktop Entry]\nType=Application\nHidden=true\n");
  tree.write("home/ann/.local/share/applications/slack.desktop",
             "[Desktop Entry]\nType=Application\nName=Slack (mine)\nExec=/usr/bin/slack\n");
  const std::vector<std::string> directories = {"/home/ann/.local/share/applications",
                                                "/usr/share/applications", "/missing"};
  const auto entries = read_desktop_entries(FileReader(tree.path()), directories);
  // exec_path holds the link's final target while exec_name keeps the name written in Exec, as
  // google-chrome-stable shows. A subdirectory becomes part of the id with a dash, kde4/kate
  // giving kde4-kate, and kate has no path because the tree holds no such program. README and the
  // missing directory add nothing.
  EXPECT_THAT(entries,
              ElementsAre(DesktopEntry{"slack", "Slack (mine)", "/usr/lib/slack/slack", "slack"},
                          DesktopEntry{"google-chrome", "Google Chrome",
                                       "/opt/google/chrome/google-chrome", "google-chrome-stable"},
                          DesktopEntry{"kde4-kate", "Kate", std::nullopt, "kate"}));
}

TEST(PlatformFactsReader, ReadsNewProcessesAndForgetsGoneOnes) {
  TempTree tree;
  tree.write("proc/10/cgroup", "0::/system.slice/a.service\n");
  tree.write("proc/11/cgroup", "0::/system.slice/b.service\n");
  tree.write("usr/share/applications/a.desktop", "[Desktop Entry]\nType=Application\nName=A\n");
  PlatformFactsReader reader(FileReader(tree.path()), {"/usr/share/applications"});
  using testing::process;
  // Pid 12 has no cgroup file, so it must be absent from the map below and not present with an
  // empty path.
  std::vector<halvern_collector::RawProcessSample> samples = {
      process(10, 1, "a"), process(11, 1, "b"), process(12, 1, "gone")};
  const PlatformFacts& first = reader.refresh(samples);
  EXPECT_EQ(first.cgroups, (std::map<std::uint32_t, std::string>{{10, "/system.slice/a.service"},
                                                                 {11, "/system.slice/b.service"}}));
  EXPECT_THAT(first.desktop_entries, ElementsAre(Field(&DesktopEntry::desktop_id, "a")));

  // A cached cgroup is kept while pid and start time stay; a new start time re-reads.
  tree.write("proc/10/cgroup", "0::/system.slice/moved.service\n");
  tree.write("proc/11/cgroup", "0::/system.slice/moved.service\n");
  samples = {process(10, 1, "a"), process(11, 1, "b")};
  // Pid 11 gets a new start time, which marks it as a different process that reuses the pid. Pid
  // 10 keeps both values, so its old path is expected although its file has changed too.
  samples[1].start_time_millis = 5000;
  const PlatformFacts& second = reader.refresh(samples);
  EXPECT_EQ(second.cgroups.at(10), "/system.slice/a.service");
  EXPECT_EQ(second.cgroups.at(11), "/system.slice/moved.service");

  // After the re-read interval every cgroup is read again; gone pids are dropped.
  for (unsigned i = 0; i < PlatformFactsReader::kCgroupRereadInterval; ++i) {
    // Passing just the first sample makes pid 11 a gone process. A whole interval of refreshes is
    // run so that a periodic re-read falls within the loop wherever the count stood before it.
    reader.refresh(std::span(samples).first(1));
  }
  EXPECT_EQ(reader.facts().cgroups,
            (std::map<std::uint32_t, std::string>{{10, "/system.slice/moved.service"}}));
}

}  // namespace
}  // namespace halvern_identity::platform
