// Identity resolution of Linux process trees, with their cgroups and desktop entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvern/identity/identity.h"
#include "halvern/identity/testing/samples.h"
#include "halvern/identity/vocabulary.h"
#include "halvern/platform/utf8.h"

namespace halvern_identity {
namespace {

using halvern_model::EntityKind;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::process;

// Feeds whole process trees to resolve() and checks, for chosen pids, which entity each one lands
// in and what the seed of that entity says. A table case adds its processes, cgroups and desktop
// entries to a shared desktop tree. The result is read in two steps, from pid to entity id and
// from entity id to seed, so several pids can lead to one seed. The tests after the table cover
// names with broken UTF-8, the choice among several session ancestors, and agent names read from a
// command line.
const std::string kUserSlice = "/user.slice/user-1000.slice/user@1000.service";
// The letter c is a hexadecimal digit, so 64 of them can pass for a container id. A word such as
// "cleanup" in that place would not make the scope a container.
const std::string kContainer = "/system.slice/docker-" + std::string(64, 'c') + ".scope";

// The desktop around most trees: pid 1, the user's manager, the desktop shell.
std::vector<RawProcessSample> desktop() {
  // The parents form the chain 900 -> 1000 -> 1, and pid 1 has none. Cases hang a process under
  // 900 to have it started from the desktop shell, and under 1000 or 1 to have it started by a
  // systemd manager. This choice shows in the badges: chromium under 900 gets "user-launch", while
  // chromium under 1000 does not. Cases need pids other than these three.
  return {
      process(1, std::nullopt, "systemd", "/usr/lib/systemd/systemd", {"/sbin/init"}),
      process(1000, 1, "systemd", "/usr/lib/systemd/systemd", {"/lib/systemd/systemd", "--user"}),
      process(900, 1000, "gnome-shell", "/usr/bin/gnome-shell"),
  };
}

// Gives the cgroups of the three desktop processes and leaves the desktop entries empty, so a test
// that uses these facts as they are resolves without any application entry.
PlatformFacts desktop_facts() {
  PlatformFacts facts;
  // Both systemd processes sit in an init.scope, one at the root and one below the user's manager.
  // The shell sits in a service of the session slice, not in an application scope, so it brings no
  // application id with it.
  facts.cgroups = {{1, "/init.scope"},
                   {1000, kUserSlice + "/init.scope"},
                   {900, kUserSlice + "/session.slice/org.gnome.Shell@wayland.service"}};
  return facts;
}

// What one pid must resolve to. Rows with different pids may name the same entity, which is how a
// case shows that a helper or child was grouped with its application.
struct Expected {
  // Must be a pid of the case or of the desktop. The terminal case, for example, also checks pid
  // 1000, which desktop() supplies.
  std::uint32_t pid;
  // The prefix tells what the grouping is keyed on. "terminal:1200" and "ai-agent:1200" carry the
  // pid of the shell, "process-path:" the executable, "process:" a name, and "bundle-path:" a
  // directory or "app:" with an application id. Bundle keys are in lower case, and the changing
  // end of an AppImage mount is cut off: /tmp/.mount_ObsidiAbC123 becomes /tmp/.mount_obsidi, so
  // the key does not depend on that one mount.
  std::string entity_id;
  // Comes from the desktop entry where one matches, so the same chromium binary is "Chromium" with
  // an entry and "chromium" without.
  std::string display_name;
  // Does not follow from the form of the id: /usr/local/bin/firefox is keyed by its process path
  // like a service, yet is expected to be a Browser.
  EntityKind kind;
  // Compared in order and in full, so a missing, extra or moved badge fails the row.
  // "helper-group" appears where several processes share the application: obsidian with its
  // renderer has it, the single firefox process of the snap does not. "desktop-launch" goes with
  // an application scope in the cgroup, so Slack, started under the shell but with no cgroup
  // given, has only "user-launch".
  std::vector<std::string> badges;
  // Leaving this out is itself a check: the seed must then have no bundle id. An application
  // without a desktop entry can still have one, made from its name, such as "local.chromium", or
  // taken from the cgroup unit, as for nextcloud.
  std::optional<std::string> bundle_id = std::nullopt;
  // Unlike bundle_id, leaving this out means that the path is not checked. It is the path of the
  // entity, not of the row's pid: pid 3000 runs /usr/bin/bwrap, but its row expects
  // /app/bin/gnome-text-editor.
  std::optional<std::string> executable_path = std::nullopt;
};

// One tree with its facts and the rows to check. Processes without a row still take part in the
// resolution and can change the result for the others, as the aider process does by adding its
// badge to the shared agent entity.
struct LinuxCase {
  // Shown through PrintTo only. The instantiation passes no name generator, so the tests
  // themselves are numbered by position, and a case put in the middle shifts the numbers of those
  // after it.
  std::string name;
  std::vector<RawProcessSample> samples;  // added to the desktop
  // A pid may be left out, and its cgroup is then unknown. In the first chromium case only 5000
  // and 5001 have one, and the renderer 5002 must still reach the same entity.
  std::map<std::uint32_t, std::string> cgroups;
  // The entry's path need not be the path of the running process. Chrome runs as
  // /opt/google/chrome/chrome while its entry names /opt/google/chrome/google-chrome, and the
  // Flatpak entry has no path at all.
  std::vector<DesktopEntry> entries;
  // Only these pids are checked, so a process whose grouping matters needs a row of its own.
  std::vector<Expected> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinuxCase. Without it a failure would not show the name of the case, only its number and
// whatever the library can print of the struct.
void PrintTo(const LinuxCase& c, std::ostream* os) {
  *os << c.name;
}

// Holds no state, since each run builds its own samples and facts from the parameter.
class LinuxTrees : public ::testing::TestWithParam<LinuxCase> {};

// Merges the case into the desktop, resolves once, and then checks every row against that one
// result, so the rows also prove that the entities hold side by side in the same tree.
TEST_P(LinuxTrees, ResolveAsAPersonGroupsThem) {
  const LinuxCase& c = GetParam();
  std::vector<RawProcessSample> samples = desktop();
  // The case's processes come after the desktop's, so parents such as 900 and 1000 stand earlier
  // in the list than the children a case gives them.
  samples.insert(samples.end(), c.samples.begin(), c.samples.end());
  PlatformFacts facts = desktop_facts();
  // Inserting a range keeps the entries already there, so a case cannot move pid 1, 900 or 1000 to
  // another cgroup by listing it again.
  facts.cgroups.insert(c.cgroups.begin(), c.cgroups.end());
  // Plain assignment loses nothing here, because desktop_facts() sets no entries.
  facts.desktop_entries = c.entries;
  const IdentityMap map = resolve(samples, facts);
  for (const Expected& e : c.expected) {
    // Adds the pid to each failure below, which would otherwise point at the same lines for every
    // row.
    SCOPED_TRACE(e.pid);
    // Has to stop the test rather than go on: the at() calls below throw for a pid that is not in
    // the map.
    ASSERT_TRUE(map.process_entities.contains(e.pid));
    EXPECT_EQ(map.process_entities.at(e.pid), e.entity_id);
    // Looks the seed up by the id that was found, not by the expected one. After a wrong id the
    // remaining checks still run and show what the pid was grouped with. It also requires that an
    // id in process_entities has a seed.
    const EntitySeed& seed = map.seeds.at(map.process_entities.at(e.pid));
    EXPECT_EQ(seed.display_name, e.display_name);
    EXPECT_EQ(seed.entity_kind, e.kind);
    // The matcher for arrays takes a vector whose length is known only at run time, and it
    // compares position by position.
    EXPECT_THAT(seed.badges, ElementsAreArray(e.badges));
    EXPECT_EQ(seed.bundle_id, e.bundle_id);
    // The guard keeps an omitted path from being read as "must have no path".
    if (e.executable_path) {
      EXPECT_EQ(seed.executable_path, e.executable_path);
    }
  }
}

// Builds the command line of a chromium child: chromium_args("renderer") gives the program path
// and "--type=renderer". The main process of the tree is written without a type.
std::vector<std::string> chromium_args(std::string type) {
  return {"/usr/lib/chromium/chromium", "--type=" + std::move(type)};
}

// Some rows go against plain ancestry. In the terminal case claude, codex and aider share
// "ai-agent:1200", named after claude, while rg, a child of claude, stays in "terminal:1200". In
// the Flatpak case the proxy 3003 is a child of 1000, not of bwrap, and joins the application
// through its scope. In the Docker case ollama becomes "ai-agent:705" although the shell 705
// itself belongs to "process:docker".
INSTANTIATE_TEST_SUITE_P(
    Cases, LinuxTrees,
    ::testing::Values(
        LinuxCase{
            "GnomeTerminalWithShellAndAgents",
            {process(1100, 1000, "gnome-terminal-", "/usr/libexec/gnome-terminal-server"),
             process(1200, 1100, "bash", "/usr/bin/bash", {"bash"}),
             process(1300, 1200, "claude", "/usr/bin/node", {"claude"}),
             process(1301, 1300, "rg", "/usr/bin/rg", {"rg", "-n", "TODO"}),
             process(1310, 1200, "node", "/usr/bin/node", {"node", "/usr/local/bin/codex", "exec"}),
             process(1320, 1200, "python3", "/usr/bin/python3.11",
                     {"python3", "-m", "aider", "--model", "x"})},
            {{1100, kUserSlice + "/app.slice/app-org.gnome.Terminal.slice/"
                                 "gnome-terminal-server.service"},
             {1200, kUserSlice + "/app.slice/app-org.gnome.Terminal.slice/vte-spawn-9a.scope"}},
            {},
            {{1100,
              "process-path:/usr/libexec/gnome-terminal-server",
              "gnome-terminal-",
              EntityKind::Daemon,
              {"systemd-managed"}},
             {1200,
              "terminal:1200",
              "bash session",
              EntityKind::TerminalSession,
              {"interactive", "shell-tree"}},
             {1301,
              "terminal:1200",
              "bash session",
              EntityKind::TerminalSession,
              {"interactive", "shell-tree"}},
             {1300,
              "ai-agent:1200",
              "Claude Code",
              EntityKind::AiAgent,
              {"ai-agent", "shell-tree", "claude", "codex", "aider"},
              std::nullopt,
              "/usr/bin/node"},
             {1310,
              "ai-agent:1200",
              "Claude Code",
              EntityKind::AiAgent,
              {"ai-agent", "shell-tree", "claude", "codex", "aider"}},
             {1000,
              "process-path:/usr/lib/systemd/systemd",
              "systemd",
              EntityKind::Daemon,
              {"system", "systemd-managed"}}}},
        LinuxCase{
            "ChromiumWithRendererAndGpuProcesses",
            {process(5000, 900, "chromium", "/usr/lib/chromium/chromium",
                     {"/usr/lib/chromium/chromium"}),
             process(5001, 5000, "chromium", "/usr/lib/chromium/chromium", chromium_args("zygote")),
             process(5002, 5001, "chromium", "/usr/lib/chromium/chromium",
                     chromium_args("renderer")),
             process(5003, 5000, "chromium", "/usr/lib/chromium/chromium",
                     chromium_args("gpu-process")),
             process(5004, 5000, "chrome_crashpad", "/usr/lib/chromium/chrome_crashpad_handler")},
            {{5000, kUserSlice + "/app.slice/app-gnome-chromium-5000.scope"},
             {5001, kUserSlice + "/app.slice/app-gnome-chromium-5000.scope"}},
            {{"chromium", "Chromium", "/usr/bin/chromium", "chromium"}},
            {{5002,
              "bundle-path:/usr/lib/chromium",
              "Chromium",
              EntityKind::Browser,
              {"browser", "user-app", "user-launch", "desktop-launch", "helper-group"},
              "chromium",
              "/usr/lib/chromium/chromium"},
             {5004,
              "bundle-path:/usr/lib/chromium",
              "Chromium",
              EntityKind::Browser,
              {"browser", "user-app", "user-launch", "desktop-launch", "helper-group"},
              "chromium"}}},
        LinuxCase{"ChromiumWithoutDesktopEntry",
                  {process(5000, 1000, "chromium", "/usr/lib/chromium/chromium"),
                   process(5003, 5000, "chromium", "/usr/lib/chromium/chromium",
                           chromium_args("gpu-process"))},
                  {},
                  {},
                  {{5003,
                    "bundle-path:/usr/lib/chromium",
                    "chromium",
                    EntityKind::Browser,
                    {"browser", "user-app", "helper-group"},
                    "local.chromium"}}},
        LinuxCase{"GoogleChromeUnderAVendorDirectory",
                  {process(5100, 900, "chrome", "/opt/google/chrome/chrome"),
                   process(5101, 5100, "chrome", "/opt/google/chrome/chrome",
                           {"chrome", "--type=utility"})},
                  {},
                  {{"google-chrome", "Google Chrome", "/opt/google/chrome/google-chrome",
                    "google-chrome-stable"}},
                  {{5101,
                    "bundle-path:/opt/google/chrome",
                    "Google Chrome",
                    EntityKind::Browser,
                    {"browser", "user-app", "user-launch", "helper-group"},
                    "google-chrome"}}},
        LinuxCase{"FlatpakApplication",
                  {process(3000, 1000, "bwrap", "/usr/bin/bwrap", {"bwrap", "--args", "40"}),
                   process(3001, 3000, "bwrap", "/usr/bin/bwrap"),
                   process(3002, 3001, "gnome-text-edit", "/app/bin/gnome-text-editor"),
                   process(3003, 1000, "xdg-dbus-proxy", "/usr/bin/xdg-dbus-proxy")},
                  {{3000, kUserSlice + "/app.slice/app-flatpak-org.gnome.TextEditor-3000.scope"},
                   {3001, kUserSlice + "/app.slice/app-flatpak-org.gnome.TextEditor-3000.scope"},
                   {3002, kUserSlice + "/app.slice/app-flatpak-org.gnome.TextEditor-3000.scope"},
                   {3003, kUserSlice + "/app.slice/app-flatpak-org.gnome.TextEditor-3000.scope"}},
                  {{"org.gnome.TextEditor", "Text Editor", std::nullopt, "gnome-text-editor"}},
                  {{3000,
                    "bundle-path:app:org.gnome.texteditor",
                    "Text Editor",
                    EntityKind::App,
                    {"user-app", "user-launch", "desktop-launch", "helper-group"},
                    "org.gnome.TextEditor",
                    "/app/bin/gnome-text-editor"},
                   {3003,
                    "bundle-path:app:org.gnome.texteditor",
                    "Text Editor",
                    EntityKind::App,
                    {"user-app", "user-launch", "desktop-launch", "helper-group"},
                    "org.gnome.TextEditor"}}},
        LinuxCase{
            "SystemdUserAndSystemServices",
            {process(1500, 1000, "pipewire", "/usr/bin/pipewire"),
             process(600, 1, "cron", "/usr/sbin/cron", {"/usr/sbin/cron", "-f"}),
             process(601, 1, "systemd-journal", "/usr/lib/systemd/systemd-journald")},
            {{1500, kUserSlice + "/session.slice/pipewire.service"},
             {600, "/system.slice/cron.service"},
             {601, "/system.slice/systemd-journald.service"}},
            {},
            {{1500,
              "process-path:/usr/bin/pipewire",
              "pipewire",
              EntityKind::Service,
              {"systemd-managed"}},
             {600, "process-path:/usr/sbin/cron", "cron", EntityKind::Service, {"systemd-managed"}},
             {601,
              "process-path:/usr/lib/systemd/systemd-journald",
              "systemd-journal",
              EntityKind::Daemon,
              {"system", "systemd-managed"}}}},
        LinuxCase{"DockerContainerProcesses",
                  {process(700, 1, "dockerd", std::nullopt, {"/usr/bin/dockerd", "-H", "fd://"}),
                   process(701, 1, "containerd", "/usr/bin/containerd"),
                   process(702, 1, "containerd-shim", "/usr/bin/containerd-shim-runc-v2"),
                   process(703, 702, "nginx", std::nullopt, {"nginx: master process"}),
                   process(704, 703, "nginx", std::nullopt, {"nginx: worker process"}),
                   process(705, 702, "sh", std::nullopt, {"sh"}),
                   process(706, 705, "ollama", "/bin/ollama", {"ollama", "serve"}),
                   process(1200, 900, "bash", "/usr/bin/bash", {"bash"}),
                   process(1201, 1200, "docker", "/usr/bin/docker", {"docker", "ps"})},
                  {{700, "/system.slice/docker.service"},
                   {701, "/system.slice/containerd.service"},
                   {702, "/system.slice/containerd.service"},
                   {703, kContainer},
                   {704, kContainer},
                   {705, kContainer},
                   {706, kContainer}},
                  {},
                  {{703,
                    "process:docker",
                    "Docker",
                    EntityKind::Service,
                    {"container-runtime"},
                    std::nullopt,
                    "/usr/bin/containerd"},
                   {704, "process:docker", "Docker", EntityKind::Service, {"container-runtime"}},
                   {705, "process:docker", "Docker", EntityKind::Service, {"container-runtime"}},
                   {700, "process:docker", "Docker", EntityKind::Service, {"container-runtime"}},
                   {702, "process:docker", "Docker", EntityKind::Service, {"container-runtime"}},
                   // An AI runtime in a container is still that runtime.
                   {706,
                    "ai-agent:705",
                    "Ollama",
                    EntityKind::AiAgent,
                    {"ai-agent", "shell-tree", "ai-model", "ollama"}},
                   // The Docker client in the user's terminal is part of that session.
                   {1201,
                    "terminal:1200",
                    "bash session",
                    EntityKind::TerminalSession,
                    {"interactive", "shell-tree"}}}},
        LinuxCase{
            "ElectronApplicationUnderUsrLib",
            {process(4000, 900, "slack", "/usr/lib/slack/slack"),
             process(4001, 4000, "slack", "/usr/lib/slack/slack", {"slack", "--type=zygote"}),
             process(4002, 4001, "slack", "/usr/lib/slack/slack", {"slack", "--type=renderer"}),
             process(4003, 4000, "chrome_crashpad", "/usr/lib/slack/chrome_crashpad_handler"),
             // A system directory under /usr/lib with no desktop entry stays a process.
             process(800, 1, "udisksd", "/usr/lib/udisks2/udisksd")},
            {},
            {{"slack", "Slack", "/usr/lib/slack/slack", "slack"}},
            {{4002,
              "bundle-path:/usr/lib/slack",
              "Slack",
              EntityKind::App,
              {"user-app", "user-launch", "helper-group"},
              "slack",
              "/usr/lib/slack/slack"},
             {4003,
              "bundle-path:/usr/lib/slack",
              "Slack",
              EntityKind::App,
              {"user-app", "user-launch", "helper-group"},
              "slack"},
             {800,
              "process-path:/usr/lib/udisks2/udisksd",
              "udisksd",
              EntityKind::Service,
              {"systemd-managed"}}}},
        LinuxCase{
            "SnapAppImageAndDesktopScopes",
            {process(4100, 900, "firefox", "/snap/firefox/4000/usr/lib/firefox/firefox"),
             process(4200, 900, "obsidian", "/tmp/.mount_ObsidiAbC123/obsidian"),
             process(4201, 4200, "obsidian", "/tmp/.mount_ObsidiAbC123/obsidian",
                     {"obsidian", "--type=renderer"}),
             process(4300, 900, "gnome-text-edit", "/usr/bin/gnome-text-editor"),
             process(4400, 1000, "nextcloud", "/usr/bin/nextcloud"),
             process(4500, 1000, "firefox", "/usr/local/bin/firefox")},
            {{4100, kUserSlice + "/app.slice/snap.firefox.firefox-5f3c2a.scope"},
             {4300, kUserSlice + "/app.slice/app-gnome-org.gnome.TextEditor-4300.scope"},
             {4400, kUserSlice +
                        "/app.slice/app-com.nextcloud.desktopclient.nextcloud@autostart.service"}},
            {{"org.gnome.TextEditor", "Text Editor", "/usr/bin/gnome-text-editor",
              "gnome-text-editor"}},
            {{4100,
              "bundle-path:/snap/firefox",
              "firefox",
              EntityKind::Browser,
              {"browser", "user-app", "user-launch", "desktop-launch"},
              "local.firefox"},
             {4201,
              "bundle-path:/tmp/.mount_obsidi",
              "obsidian",
              EntityKind::App,
              {"user-app", "user-launch", "helper-group"},
              "local.obsidian"},
             {4300,
              "bundle-path:app:org.gnome.texteditor",
              "Text Editor",
              EntityKind::App,
              {"user-app", "user-launch", "desktop-launch"},
              "org.gnome.TextEditor"},
             {4400,
              "bundle-path:app:com.nextcloud.desktopclient.nextcloud",
              "nextcloud",
              EntityKind::App,
              {"user-app", "login-item", "xdg-autostart"},
              "com.nextcloud.desktopclient.nextcloud"},
             {4500,
              "process-path:/usr/local/bin/firefox",
              "firefox",
              EntityKind::Browser,
              {"browser", "systemd-managed"}}}},
        LinuxCase{"SessionManagerAncestorIsALoginItem",
                  {process(2000, 1000, "gnome-session-binary", "/usr/libexec/gnome-session-binary"),
                   process(2001, 2000, "evolution-alarm", "/usr/libexec/evolution-alarm-notify")},
                  {},
                  {},
                  {{2001,
                    "process-path:/usr/libexec/evolution-alarm-notify",
                    "evolution-alarm",
                    EntityKind::Daemon,
                    {"systemd-managed", "login-item"}}}}));

// Covers both ways a bad name can arrive: repaired before resolve(), and raw. Neither may leave
// invalid bytes in an id or a display name. No platform facts are passed, so names and paths are
// all there is to go by.
TEST(LinuxNames, InvalidUtf8NameStaysValid) {
  const std::string raw = "caf\xE9\xFF-worker";
  // Pid 10 has no executable path and is therefore keyed by name. Pid 11 has one below /opt and is
  // keyed by directory, which sends the bad byte through the path as well.
  std::vector<RawProcessSample> samples = {
      process(10, std::nullopt, halvern_platform::repair_utf8(raw)),  // as the collector gives it
      process(11, std::nullopt, raw, "/opt/t\xE9st/bin/w"),           // and as nobody should
  };
  const IdentityMap map = resolve(samples);
  // EF BF BD is the UTF-8 form of U+FFFD. The bytes E9 and FF are replaced one by one, so two of
  // them stand before "-worker".
  const std::string repaired = "caf\xEF\xBF\xBD\xEF\xBF\xBD-worker";
  EXPECT_EQ(map.process_entities.at(10), "process:" + repaired);
  EXPECT_EQ(map.seeds.at("process:" + repaired).display_name, repaired);
  // The application takes its id and display name from the directory right below /opt, not from
  // the process name: /opt/t?st/bin/w gives /opt/t?st and t?st, where ? stands for the single
  // replaced byte.
  const EntitySeed& app = map.seeds.at(map.process_entities.at(11));
  EXPECT_EQ(app.entity_id, "bundle-path:/opt/t\xEF\xBF\xBDst");
  EXPECT_EQ(app.display_name, "t\xEF\xBF\xBDst");
  EXPECT_EQ(app.executable_path, "/opt/t\xEF\xBF\xBDst/bin/w");
  // Goes over all seeds, so an entity that the checks above do not name is covered too.
  for (const auto& [id, seed] : map.seeds) {
    EXPECT_TRUE(halvern_platform::is_valid_utf8(id));
    EXPECT_TRUE(halvern_platform::is_valid_utf8(seed.display_name));
  }
}

// The nearest session ancestor is the one whose words the entity's provenance takes.
TEST(LinuxSessionAncestors, TheNearestIsKept) {
  // The chain is nm-applet 2002 -> xfce4-session 2001 -> lightdm 2000 -> 1. The expected answer is
  // the direct parent 2001, not the display manager further up.
  std::vector<RawProcessSample> samples = desktop();
  samples.push_back(process(2000, 1, "lightdm", "/usr/sbin/lightdm"));
  samples.push_back(process(2001, 2000, "xfce4-session", "/usr/bin/xfce4-session"));
  samples.push_back(process(2002, 2001, "nm-applet", "/usr/bin/nm-applet"));
  // The added processes have no cgroups in these facts, so the login evidence has to come from
  // their ancestors.
  const IdentityMap map = resolve(samples, desktop_facts());
  const EntitySeed& applet = map.seeds.at(map.process_entities.at(2002));
  // Stops the test on a null pointer, which the next line would dereference.
  ASSERT_NE(applet.login_ancestor, nullptr);
  EXPECT_EQ(applet.login_ancestor->name, "xfce4-session");
  EXPECT_THAT(applet.badges, ::testing::Contains("login-item"));
  // The counterpart: above the desktop shell there are only the two systemd processes, and these
  // must not count as session ancestors. It then has neither the pointer nor the badge.
  const EntitySeed& shell = map.seeds.at(map.process_entities.at(900));
  EXPECT_EQ(shell.login_ancestor, nullptr);
  EXPECT_THAT(shell.badges, ::testing::Not(::testing::Contains("login-item")));
}

// Calls ai_process_name() directly, without a tree. A known script runner is named after the
// script it runs, any other process after itself. The form "python3 -m aider" is covered by the
// terminal case in the table.
TEST(LinuxNames, ScriptRunnersNameTheirAgent) {
  // The option --inspect is skipped, and the first argument that is not an option is cut to its
  // last path component, so /x/bin/claude gives "claude".
  EXPECT_EQ(ai_process_name(process(1, 0, "node", {}, {"node", "--inspect", "/x/bin/claude"})),
            "claude");
  // The runner is recognized with a version in its name, as interpreters are often installed that
  // way.
  EXPECT_EQ(ai_process_name(process(1, 0, "python3.11", {}, {"python3.11", "/x/aider"})), "aider");
  EXPECT_EQ(ai_process_name(process(1, 0, "node", {}, {"node", "server.js", "claude"})),
            std::nullopt);  // only the script counts, not its arguments
  // Ruby is not among the runners, so its script does not count even when it is called claude.
  EXPECT_EQ(ai_process_name(process(1, 0, "ruby", {}, {"ruby", "claude"})), std::nullopt);
  // A runner without a script, such as an interactive node, names no agent, and the missing
  // argument must be handled.
  EXPECT_EQ(ai_process_name(process(1, 0, "node", {}, {"node"})), std::nullopt);
  // No command line is needed when the process name itself is known.
  EXPECT_EQ(ai_process_name(process(1, 0, "ollama")), "ollama");
}

}  // namespace
}  // namespace halvern_identity
