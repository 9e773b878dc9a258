// Reading a cgroup path as launch evidence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvern/identity/platform_facts.h"

namespace halvern_identity {
namespace {

// Checks the steps from the text of a process's cgroup file to launch evidence: picking the path
// out of the file, classifying it by its units, and undoing the escapes in unit names. The inputs
// are plain strings, so no running systemd or container is needed. The steps are tested apart, but
// the classification table also has an escaped unit name, whose unit and id must both come out
// unescaped.
const std::string kUser = "/user.slice/user-1000.slice/user@1000.service";
// Six characters replace six, so the id keeps its length of 64 and mixes digits with letters, all
// of them hexadecimal.
const std::string kDockerId = std::string(64, 'a').replace(0, 6, "0123ab");

// A path and the whole result expected for it. All parts of the unit are compared at once, so a
// right kind with a wrong id still fails.
struct CgroupCase {
  std::string path;
  // Holds the kind, the unit name, the application or container id, and the launcher or container
  // runtime. From app-gnome-org.gnome.TextEditor-4242.scope come the id "org.gnome.TextEditor" and
  // the launcher "gnome", with the launch number dropped. An empty {} means that the path named no
  // unit.
  CgroupUnit unit;
};

class ClassifyCgroup : public ::testing::TestWithParam<CgroupCase> {};

// The path is added to the message because the test's own name carries only the number of the
// case.
TEST_P(ClassifyCgroup, ByTheInnermostUnit) {
  EXPECT_EQ(classify_cgroup(GetParam().path), GetParam().unit) << GetParam().path;
}

// The last component does not always decide: "udev" below a service is no unit, so the service
// counts, and an init.scope inside a container scope still gives the container. A slice does not
// lend its name, so vte-spawn below the terminal's slice stays None. A snap unit ending in
// .service is a Service, not a Snap.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyCgroup,
    ::testing::Values(
        CgroupCase{"/system.slice/cron.service", {UnitKind::Service, "cron.service", "", ""}},
        CgroupCase{"/system.slice/docker.service", {UnitKind::Service, "docker.service", "", ""}},
        CgroupCase{kUser + "/session.slice/pipewire.service",
                   {UnitKind::Service, "pipewire.service", "", ""}},
        CgroupCase{"/system.slice/systemd-udevd.service/udev",  // a unit's own sub-cgroup
                   {UnitKind::Service, "systemd-udevd.service", "", ""}},
        CgroupCase{kUser + "/app.slice/app-gnome-org.gnome.TextEditor-4242.scope",
                   {UnitKind::DesktopApp, "app-gnome-org.gnome.TextEditor-4242.scope",
                    "org.gnome.TextEditor", "gnome"}},
        CgroupCase{
            kUser + "/app.slice/app-gnome-google\\x2dchrome-4242.scope",
            {UnitKind::DesktopApp, "app-gnome-google-chrome-4242.scope", "google-chrome", "gnome"}},
        CgroupCase{
            kUser + "/app.slice/app-org.kde.dolphin-a1b2c3.scope",
            {UnitKind::DesktopApp, "app-org.kde.dolphin-a1b2c3.scope", "org.kde.dolphin", ""}},
        CgroupCase{kUser + "/app.slice/app-gnome-org.gnome.Nautilus@17.service",
                   {UnitKind::DesktopApp, "app-gnome-org.gnome.Nautilus@17.service",
                    "org.gnome.Nautilus", "gnome"}},
        CgroupCase{
            kUser + "/app.slice/app-com.nextcloud.desktopclient.nextcloud@autostart.service",
            {UnitKind::Autostart, "app-com.nextcloud.desktopclient.nextcloud@autostart.service",
             "com.nextcloud.desktopclient.nextcloud", ""}},
        CgroupCase{kUser + "/app.slice/app-flatpak-org.mozilla.firefox-2717.scope",
                   {UnitKind::Flatpak, "app-flatpak-org.mozilla.firefox-2717.scope",
                    "org.mozilla.firefox", ""}},
        CgroupCase{kUser + "/app.slice/snap.firefox.firefox-5f3c2a.scope",
                   {UnitKind::Snap, "snap.firefox.firefox-5f3c2a.scope", "firefox", ""}},
        CgroupCase{"/system.slice/snap.lxd.daemon.service",
                   {UnitKind::Service, "snap.lxd.daemon.service", "", ""}},
        CgroupCase{"/user.slice/user-1000.slice/session-3.scope",
                   {UnitKind::Session, "session-3.scope", "", ""}},
        CgroupCase{kUser + "/app.slice/app-org.gnome.Terminal.slice/vte-spawn-1f2e.scope",
                   {UnitKind::None, "vte-spawn-1f2e.scope", "", ""}},
        CgroupCase{"/init.scope", {UnitKind::None, "init.scope", "", ""}},
        CgroupCase{"/system.slice/docker-" + kDockerId + ".scope",
                   {UnitKind::Container, "docker-" + kDockerId + ".scope", kDockerId, "Docker"}},
        CgroupCase{"/system.slice/docker-" + kDockerId + ".scope/init.scope",
                   {UnitKind::Container, "docker-" + kDockerId + ".scope", kDockerId, "Docker"}},
        CgroupCase{"/docker/" + kDockerId,
                   {UnitKind::Container, "/docker/" + kDockerId, kDockerId, "Docker"}},
        CgroupCase{"/machine.slice/libpod-" + kDockerId + ".scope/container",
                   {UnitKind::Container, "libpod-" + kDockerId + ".scope", kDockerId, "Podman"}},
        // Not containers: no hexadecimal id.
        CgroupCase{"/system.slice/docker-cleanup.scope",
                   {UnitKind::None, "docker-cleanup.scope", "", ""}},
        CgroupCase{"/docker", {}}, CgroupCase{"/", {}}, CgroupCase{"", {}},
        // "app-" alone, or with nothing before the launch number, says nothing.
        CgroupCase{"/app-.scope", {UnitKind::None, "app-.scope", "", ""}},
        CgroupCase{"/app-1234.scope", {UnitKind::None, "app-1234.scope", "", ""}}));

// Lines have the form number:controllers:path. The "0::" line is used where there is one, even
// when it comes last, and otherwise the name=systemd line.
TEST(CgroupPathFromProcFile, UnifiedLineElseSystemdLine) {
  EXPECT_EQ(cgroup_path_from_proc_file("0::/system.slice/cron.service\n"),
            "/system.slice/cron.service");
  EXPECT_EQ(cgroup_path_from_proc_file("12:pids:/user.slice\n"
                                       "1:name=systemd:/user.slice/session-2.scope\n"
                                       "0::/user.slice/session-2.scope\n"),
            "/user.slice/session-2.scope");
  // The memory line comes first but is passed over, since only the systemd hierarchy follows the
  // units.
  EXPECT_EQ(cgroup_path_from_proc_file("11:memory:/x\n1:name=systemd:/system.slice/a.service\n"),
            "/system.slice/a.service");
  // A path may hold ":" (cgroup names may).
  EXPECT_EQ(cgroup_path_from_proc_file("0::/a:b"), "/a:b");
  // A controller line alone gives no value, rather than its path /x.
  EXPECT_EQ(cgroup_path_from_proc_file("11:memory:/x\n"), std::nullopt);
  EXPECT_EQ(cgroup_path_from_proc_file(""), std::nullopt);
}

// An escape is \x with two hexadecimal digits, so \x2d becomes "-". Anything else stays as it was
// written.
TEST(UnescapeUnitName, HexEscapesOnly) {
  EXPECT_EQ(unescape_unit_name("google\\x2dchrome"), "google-chrome");
  // One digit short at the end of the string: the text is kept, and nothing may be read past its
  // end.
  EXPECT_EQ(unescape_unit_name("a\\x2"), "a\\x2");
  EXPECT_EQ(unescape_unit_name("a\\xzz"), "a\\xzz");
  EXPECT_EQ(unescape_unit_name("plain"), "plain");
}

}  // namespace
}  // namespace halvern_identity
