// halvern/identity/platform_facts.h
//
// What Linux tells about a process beyond its sample: the cgroup it runs in (which
// names the systemd unit, the desktop launch scope, the Flatpak or Snap sandbox or the
// container) and the installed desktop entries (which name applications). Identity
// resolution and entity building stay pure computations over these facts; the
// readers in halvern/identity/linux/facts_reader.h fill them from /proc and the XDG
// application directories.
//
//   CgroupUnit unit = classify_cgroup("/user.slice/user-1000.slice/user@1000.service/"
//                                     "app.slice/app-gnome-firefox\\x2desr-4242.scope");
//   // unit.kind == UnitKind::DesktopApp, unit.launcher == "gnome", unit.app_id == "firefox-esr"
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvern_identity {

// One installed application, from a .desktop file.
struct DesktopEntry {
  std::string desktop_id;                // file name without ".desktop" ("org.gnome.Terminal")
  std::string name;                      // the Name key, unlocalised
  std::optional<std::string> exec_path;  // the Exec program as an absolute path, links resolved
  std::string exec_name;                 // the Exec program's file name
  friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

struct PlatformFacts {
  // pid -> cgroup path of the process (the unified hierarchy's, e.g.
  // "/system.slice/cron.service"); a pid without an entry has no known cgroup.
  std::map<std::uint32_t, std::string> cgroups;
  // In precedence order: for one desktop id the first entry counts.
  std::vector<DesktopEntry> desktop_entries;
};

enum class UnitKind {
  None,        // no unit that says anything about the launch
  Service,     // a systemd service ("cron.service", "snap.lxd.daemon.service")
  Session,     // a login session scope ("session-3.scope")
  DesktopApp,  // launched by a desktop: "app-<launcher>-<id>-<n>.scope" or "app-...@n.service"
  Autostart,   // an XDG autostart entry started by systemd: "app-<id>@autostart.service"
  Flatpak,     // a Flatpak sandbox: "app-flatpak-<id>-<n>.scope"
  Snap,        // a Snap application launched by the user: "snap.<name>.<app>-<uuid>.scope"
  Container,   // a container's process: "docker-<id>.scope", "/docker/<id>", "libpod-<id>.scope"
};

struct CgroupUnit {
  UnitKind kind = UnitKind::None;
  std::string unit;      // the unit's name, unescaped ("cron.service"); the container's cgroup
  std::string app_id;    // DesktopApp/Autostart/Flatpak: the application id; Snap: the snap
                         // name; Container: the container id
  std::string launcher;  // DesktopApp: the launcher ("gnome", "kde"), may be empty;
                         // Container: the engine's display name ("Docker")
  friend bool operator==(const CgroupUnit&, const CgroupUnit&) = default;
};

// Classifies a cgroup path by its innermost unit (the last component that names a
// scope or service); container cgroups win wherever they appear in the path.
[[nodiscard]] CgroupUnit classify_cgroup(std::string_view cgroup_path);

// The cgroup path from the text of /proc/<pid>/cgroup: the unified hierarchy's line
// ("0::<path>"), else the systemd named hierarchy's ("N:name=systemd:<path>"); none
// when neither is there.
[[nodiscard]] std::optional<std::string> cgroup_path_from_proc_file(std::string_view text);

// systemd's unit-name escaping undone: "\x2d" gives "-"; anything else is kept.
[[nodiscard]] std::string unescape_unit_name(std::string_view name);

// The first entry with this desktop id, or null.
[[nodiscard]] const DesktopEntry* find_desktop_entry(const std::vector<DesktopEntry>& entries,
                                                     std::string_view desktop_id);

}  // namespace halvern_identity
