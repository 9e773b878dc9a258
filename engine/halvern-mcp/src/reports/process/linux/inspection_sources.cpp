// The host facts of an inspection: /proc/<pid>/environ and cgroup, the package
// database, file capabilities and the unit folders.
#include <sys/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "halvern/mcp/reports/loaded_libraries.h"
#include "halvern/mcp/reports/process/inspection.h"
#include "halvern/reputation/dpkg_signing.h"
#include "halvern/platform/text.h"

namespace halvern_mcp::reports::process::inspection {
namespace {

std::string proc_path(std::uint32_t pid, std::string_view file) { return fmt::format("/proc/{}/{}", pid, file); }

// The path of a file below files' root on the real file system.
std::string host_path(const halvern_platform::FileReader& files, std::string_view path) {
  // Calls such as cap_get_file and stat do not go through the FileReader, so its root must be put
  // in front by hand. Root "/tmp/r/" and "/usr/bin/x" give "/tmp/r/usr/bin/x"; root "/" shrinks to
  // nothing and leaves the path unchanged.
  std::string root = files.root();
  while (!root.empty() && root.back() == '/') root.pop_back();
  if (!path.starts_with('/')) root += '/';
  return root + std::string(path);
}

std::string last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An unreadable file gives none instead of an error, so callers can try one place after another
// until a name turns up.
std::optional<std::string> desktop_name(const halvern_platform::FileReader& files, std::string_view path) {
  const auto text = files.read_file(path);
  if (!text) return std::nullopt;
  return desktop_entry_value(*text, "Name");
}

// Returns the first value of key inside [group], trimmed. The line callback cannot stop the walk,
// so the test on value keeps later duplicates from replacing the first.
std::optional<std::string> ini_value(std::string_view text, std::string_view group, std::string_view key) {
  std::string section;
  std::optional<std::string> value;
  halvern_platform::for_each_line(text, [&](std::string_view line) {
    line = halvern_platform::trim(line);
    if (line.starts_with('[') && line.ends_with(']')) {
      section = std::string(line.substr(1, line.size() - 2));
    } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos && !value) {
      if (section == group && halvern_platform::trim(line.substr(0, equals)) == key) {
        value = std::string(halvern_platform::trim(line.substr(equals + 1)));
      }
    }
  });
  return value;
}

// The first entry with the key wins. Callers pass the unmasked list, since a masked value would be
// useless as a path.
std::optional<std::string> environment_value(const std::vector<EnvVarEntry>& environment, std::string_view key) {
  for (const auto& entry : environment) {
    if (entry.key == key) return entry.value;
  }
  return std::nullopt;
}

// The unit folders in the order the startup search visits them, with their kinds.
struct UnitFolder {
  std::string path;
  // A view, so it must refer to text that outlives the folder list; the string literals used below
  // do.
  std::string_view kind;
  bool user_scope = false;
};

// The order decides which file is reported when a unit exists in several folders: as in systemd,
// /etc overrides /run, and both override the vendor folders.
std::vector<UnitFolder> system_unit_folders() {
  return {{"/etc/systemd/system", "launch-daemon"},       {"/run/systemd/system", "launch-daemon"},
          {"/usr/local/lib/systemd/system", "launch-daemon"}, {"/usr/lib/systemd/system", "launch-daemon"},
          {"/lib/systemd/system", "launch-daemon"}};
}

// The user's own folder comes first, so a personal unit is found before a system-wide one of the
// same name. It is left out when no config home is known.
std::vector<UnitFolder> user_unit_folders(const InspectionHost& host) {
  std::vector<UnitFolder> folders;
  if (const auto config = host.user_config_home()) folders.push_back({*config + "/systemd/user", "user-launch-agent", true});
  folders.push_back({"/etc/systemd/user", "launch-agent", true});
  folders.push_back({"/usr/lib/systemd/user", "launch-agent", true});
  return folders;
}

}  // namespace

ProcessEnvironment read_process_environment(const halvern_platform::FileReader& files, std::uint32_t pid) {
  const long limit = sysconf(_SC_ARG_MAX);
  // sysconf gives -1 when the limit cannot be determined, and that must not become a buffer size.
  if (limit < 1) return {{}, "Could not determine the process argument buffer size.", {}};
  // The environment block may have grown past ARG_MAX after exec (setenv moves it);
  // the first ARG_MAX bytes are what the kernel's copy holds.
  auto fd = files.open_read(proc_path(pid, "environ"));
  if (!fd) {
    // A refusal gets its own note, since the process exists but belongs to someone else. Other
    // failures, such as a process that has ended, go through the parser as an empty block and get
    // its general note.
    if (fd.error().code == EACCES || fd.error().code == EPERM) {
      return {{}, "Environment variables require same-user ownership (elevation is not enabled in this build).", {}};
    }
    return parse_environment_block({});
  }
  std::string block(static_cast<std::size_t>(limit), '\0');
  std::size_t used = 0;
  // One read may return less than asked, so reading goes on until the end of the file or a full
  // buffer.
  while (used < block.size()) {
    const ssize_t got = ::read(fd->get(), block.data() + used, block.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      // The kernel can also refuse at the read after the open succeeded; the answer is the same as
      // above.
      if (errno == EACCES || errno == EPERM) {
        return {{}, "Environment variables require same-user ownership (elevation is not enabled in this build).", {}};
      }
      // Other errors end the loop but keep the bytes read so far.
      break;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  // Drops the unused zero bytes, so the parser sees only what was read.
  block.resize(used);
  return parse_environment_block(block);
}

// Maps the package check to signature terms. A check that could not start is "unknown", a file
// matching its package's checksum is signed with the package as authority, and anything else is
// "unsigned" with a note saying why.
ProcessSignatureInfo read_process_signature(const halvern_reputation::DpkgSigning& signing,
                                            std::string_view executable_path) {
  const auto check = signing.check(executable_path);
  SignatureFacts facts;
  // Set before the test below, so an executable that could not be compared still names its
  // package.
  if (check.package) facts.signing_id = *check.package;
  if (!check.started) {
    facts.note = signing.has_database() ? "The executable could not be read to compare it with its package."
                                        : "The package database could not be read.";
    auto info = process_signature_info(std::move(facts));
    // Set after the conversion, to replace the classification that process_signature_info chose
    // from the facts.
    info.classification = "unknown";
    return info;
  }
  facts.is_signed = check.verified;
  if (check.package) {
    facts.authority = {fmt::format("{}{}", halvern_reputation::kDebianAuthorityPrefix, *check.package)};
  }
  if (!check.package) {
    facts.note = "No installed package owns this executable.";
  } else if (!check.verified) {
    // A recorded identity means there was a checksum and it did not match; without one there was
    // nothing to compare.
    facts.note = check.identity
                     ? fmt::format("The executable differs from the checksum package {} recorded.", *check.package)
                     : fmt::format("Package {} recorded no checksum for this executable.", *check.package);
  }
  auto info = process_signature_info(std::move(facts));
  // A package owner without a verified file is no vouching authority.
  if (!info.is_signed) info.classification = "unsigned";
  return info;
}

// Built on first use and then shared by the calls that bring no database of their own; C++ makes
// this initialisation thread-safe.
const halvern_reputation::DpkgSigning& shared_signing() {
  static const halvern_reputation::DpkgSigning signing;
  return signing;
}

ProcessSignatureInfo read_process_signature(std::string_view executable_path) {
  return read_process_signature(shared_signing(), executable_path);
}

// Lists the extra rights the file itself grants: its capabilities by name, then "setuid" and
// "setgid" from its mode. A file with cap_net_raw in its sets and mode 4755 gives "cap_net_raw"
// and "setuid".
std::vector<std::string> read_entitlements(const halvern_platform::FileReader& files,
                                           std::string_view executable_path) {
  std::vector<std::string> names;
  const std::string path = host_path(files, executable_path);
  // Null means no capabilities or a file that could not be read; either way the list just gains no
  // names.
  if (cap_t caps = cap_get_file(path.c_str())) {
    for (cap_value_t cap = 0; cap <= CAP_LAST_CAP; ++cap) {
      bool held = false;
      // Being in any one of the three sets is enough, and the capability is still listed once.
      for (const cap_flag_t flag : {CAP_PERMITTED, CAP_INHERITABLE, CAP_EFFECTIVE}) {
        cap_flag_value_t value = CAP_CLEAR;
        if (cap_get_flag(caps, cap, flag, &value) == 0 && value == CAP_SET) held = true;
      }
      if (!held) continue;
      if (char* name = cap_to_name(cap)) {
        names.emplace_back(name);
        // libcap allocates each name, so it is freed once the vector has its copy; the capability
        // state itself is freed after the loop.
        cap_free(name);
      }
    }
    cap_free(caps);
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (info.st_mode & S_ISUID) names.emplace_back("setuid");
    if (info.st_mode & S_ISGID) names.emplace_back("setgid");
  }
  std::sort(names.begin(), names.end());
  // unique removes only neighbours, so the sort has to come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Tries Flatpak, then Snap, then AppImage, and returns at the first that fits; none means an
// ordinary program. The environment must be the unmasked one, because the AppImage paths are taken
// from it.
std::optional<ProcessBundleInfo> read_process_bundle(const halvern_platform::FileReader& files, std::uint32_t pid,
                                                     std::string_view executable_path,
                                                     const std::vector<EnvVarEntry>& environment) {
  // Flatpak: the sandbox's info file, or an executable under an installation.
  if (const auto info = files.read_file(proc_path(pid, "root/.flatpak-info"))) {
    ProcessBundleInfo bundle;
    bundle.bundle_id = ini_value(*info, "Application", "name");
    // This path is read through the process's own root, so it is as the sandbox sees it, with
    // "/app" as the fallback.
    bundle.bundle_path = ini_value(*info, "Instance", "app-path").value_or("/app");
    if (bundle.bundle_id) {
      for (const auto* base : {"/var/lib/flatpak/exports/share/applications/", "/usr/share/applications/"}) {
        // The assignment is the condition: the loop ends at the first desktop file that gives a
        // name, and otherwise the name stays empty.
        if ((bundle.name = desktop_name(files, fmt::format("{}{}.desktop", base, *bundle.bundle_id)))) break;
      }
    }
    return bundle;
  }
  if (const std::size_t at = executable_path.find("flatpak/app/"); at != std::string_view::npos) {
    // 12 is the length of "flatpak/app/". For "/var/lib/flatpak/app/org.x.App/current/..." the id
    // is "org.x.App" and the bundle path ends right after it.
    const std::size_t id_start = at + 12;
    const std::size_t id_end = executable_path.find('/', id_start);
    if (id_end != std::string_view::npos && id_end > id_start) {
      ProcessBundleInfo bundle;
      const std::string id(executable_path.substr(id_start, id_end - id_start));
      bundle.bundle_id = id;
      bundle.bundle_path = std::string(executable_path.substr(0, id_end));
      bundle.name = desktop_name(files, fmt::format("{}/current/active/export/share/applications/{}.desktop",
                                                    *bundle.bundle_path, id));
      return bundle;
    }
  }
  // Snap: /snap/<name>/<revision>/...
  if (executable_path.starts_with("/snap/")) {
    const std::size_t name_end = executable_path.find('/', 6);
    // The first search must be tested, since npos + 1 wraps to 0 and would restart at the front of
    // the path.
    const std::size_t rev_end = name_end == std::string_view::npos ? name_end : executable_path.find('/', name_end + 1);
    // For "/snap/hello/42/bin/hello" name_end is 11 and rev_end 14, giving the name "hello",
    // version "42" and path "/snap/hello/42". Empty parts are rejected, and so is "/snap/bin/x",
    // which has no slash after its second part.
    if (rev_end != std::string_view::npos && name_end > 6 && rev_end > name_end + 1) {
      const std::string name(executable_path.substr(6, name_end - 6));
      ProcessBundleInfo bundle;
      bundle.bundle_id = name;
      bundle.bundle_path = std::string(executable_path.substr(0, rev_end));
      bundle.version = std::string(executable_path.substr(name_end + 1, rev_end - name_end - 1));
      bundle.name = desktop_name(files, fmt::format("{}/meta/gui/{}.desktop", *bundle.bundle_path, name));
      if (!bundle.name) {
        // snapd names these files after the snap and the app, so this finds the app that shares
        // the snap's name, such as "hello_hello.desktop".
        bundle.name = desktop_name(files, fmt::format("/var/lib/snapd/desktop/applications/{}_{}.desktop", name, name));
      }
      return bundle;
    }
  }
  // AppImage: the runtime names the image; the executable lies in its mount.
  const auto image = environment_value(environment, "APPIMAGE");
  std::optional<std::string> mount;
  if (const std::size_t at = executable_path.find("/.mount_"); at != std::string_view::npos) {
    // Starts after the matched slash to find the end of the mount folder:
    // "/tmp/.mount_AbC/usr/bin/app" gives "/tmp/.mount_AbC".
    const std::size_t end = executable_path.find('/', at + 1);
    if (end != std::string_view::npos) mount = std::string(executable_path.substr(0, end));
  }
  if (!mount) mount = environment_value(environment, "APPDIR");
  if ((image && image->starts_with('/')) || mount) {
    ProcessBundleInfo bundle;
    // The image file is preferred over its temporary mount. When it is missing or relative, the
    // condition above ensures that mount is set.
    bundle.bundle_path = image && image->starts_with('/') ? *image : *mount;
    bundle.bundle_id = last_component(*bundle.bundle_path);
    if (mount) {
      // An AppImage carries its desktop file at the top of its mount, so the search does not
      // descend. The first one with a name wins.
      if (const auto entries = files.list_directory(*mount)) {
        for (const auto& entry : *entries) {
          if (!entry.ends_with(".desktop")) continue;
          if ((bundle.name = desktop_name(files, *mount + "/" + entry))) break;
        }
      }
    }
    return bundle;
  }
  return std::nullopt;
}

// Asks first which unit the process runs in, and only when that leads to no unit file searches for
// one that starts the executable. The first answer rests on the pid, the second on the path alone.
std::optional<StartupEntryInfo> find_startup_entry(const InspectionHost& host, std::uint32_t pid,
                                                   std::string_view executable_path) {
  const auto& files = host.files;
  const std::string config_home = host.user_config_home().value_or("");
  // The unit the process runs in, by its cgroup.
  if (const auto cgroup = files.read_file(proc_path(pid, "cgroup"))) {
    if (const auto unit = cgroup_service_unit(*cgroup)) {
      std::vector<std::string> names{unit->unit};
      if (const std::size_t at = unit->unit.find('@'); at != std::string::npos) {
        names.push_back(unit->unit.substr(0, at + 1) + ".service");  // the template
      }
      for (const auto& folder : unit->user_scope ? user_unit_folders(host) : system_unit_folders()) {
        for (const auto& name : names) {
          const std::string path = folder.path + "/" + name;
          if (!files.exists(path)) continue;
          const auto kind = startup_entry_kind(path, config_home);
          // The entry keeps the unit's running name, even when the path is that of its template.
          // The folder's kind is used only when none can be told from the path.
          return StartupEntryInfo{std::string(kind.empty() ? folder.kind : kind), unit->unit, path};
        }
      }
    }
  }
  // Otherwise a unit in the three searched folders that starts this executable.
  std::vector<UnitFolder> folders{{"/etc/systemd/user", "launch-agent"}, {"/etc/systemd/system", "launch-daemon"}};
  if (const auto config = host.user_config_home()) folders.push_back({*config + "/systemd/user", "user-launch-agent"});
  for (const auto& folder : folders) {
    const auto entries = files.list_directory(folder.path);
    // A folder that is missing or unreadable is passed over, so the others are still searched.
    if (!entries) continue;
    for (const auto& entry : *entries) {
      if (!entry.ends_with(".service")) continue;
      const std::string path = folder.path + "/" + entry;
      const auto text = files.read_file(path);
      if (!text) continue;
      // The whole path must match and no links are resolved here, so a unit that starts the
      // program through a wrapper script is not found.
      if (unit_exec_program(*text) == executable_path) {
        return StartupEntryInfo{std::string(folder.kind), entry, path};
      }
    }
  }
  return std::nullopt;
}

}  // namespace halvern_mcp::reports::process::inspection
