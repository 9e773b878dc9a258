#include "process_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <fmt/format.h>

#include "bounded_text.h"
#include "halvern/identity/facts_reader.h"
#include "halvern/identity/platform_facts.h"

namespace halvern_bridge::detail {
namespace {

using halvern_platform::FileReader;

constexpr std::string_view kDesktopSuffix = ".desktop";
constexpr std::string_view kLaunchedDesktopFile = "GIO_LAUNCHED_DESKTOP_FILE=";

bool usableDesktopId(std::string_view id) {
  return !id.empty() && id.size() <= kDesktopIdLimit && id != "." && id != ".." &&
         id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

// The desktop id a systemd scope or service names: a launched application, an
// autostarted one or a Flatpak sandbox.
std::optional<std::string> desktopIdOfCgroup(const FileReader& files, std::int32_t pid) {
  const auto cgroup = halvern_identity::platform::read_process_cgroup(files, static_cast<std::uint32_t>(pid));
  if (!cgroup) return std::nullopt;
  const halvern_identity::CgroupUnit unit = halvern_identity::classify_cgroup(*cgroup);
  switch (unit.kind) {
    case halvern_identity::UnitKind::DesktopApp:
    case halvern_identity::UnitKind::Autostart:
    case halvern_identity::UnitKind::Flatpak: {
      // Unit-name escapes ("\xff") can spell any byte.
      std::string id = halvern_platform::repair_utf8(unit.app_id);
      if (usableDesktopId(id)) return id;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// At most limit bytes from the start of fd.
std::string readPrefix(int fd, std::size_t limit) {
  std::string block(limit, '\0');
  std::size_t filled = 0;
  while (filled < block.size()) {
    const ssize_t got = ::read(fd, block.data() + filled, block.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  block.resize(filled);
  return block;
}

// The first kEnvironmentReadLimit bytes of the process's environment.
std::optional<std::string> readEnvironmentBlock(const FileReader& files, std::int32_t pid) {
  auto fd = files.open_read(fmt::format("/proc/{}/environ", pid));
  if (!fd) return std::nullopt;
  return readPrefix(fd->get(), kEnvironmentReadLimit);
}

// A desktop file whose path another program chose: only a regular file is read (a FIFO
// would block the open), and no more than a desktop file needs.
std::optional<std::string> readDesktopFile(const FileReader& files, std::string_view path) {
  constexpr std::size_t kDesktopFileLimit = 1 << 20;
  auto fd = files.open_read(path, O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::nullopt;
  struct stat status {};
  if (::fstat(fd->get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return readPrefix(fd->get(), kDesktopFileLimit);
}

std::optional<std::string> launchedDesktopFile(const FileReader& files, std::int32_t pid) {
  const auto block = readEnvironmentBlock(files, pid);
  if (!block) return std::nullopt;
  std::string_view rest = *block;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    if (entry.starts_with(kLaunchedDesktopFile)) {
      const std::string_view value = entry.substr(kLaunchedDesktopFile.size());
      if (value.starts_with('/') && value.ends_with(kDesktopSuffix)) return std::string(value);
      return std::nullopt;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// A desktop file's id: its path below the application folder that holds it, with "/"
// as "-" ("kde/konsole.desktop" is "kde-konsole"); its file name elsewhere.
std::optional<std::string> desktopIdOfFile(std::string_view path,
                                           std::span<const std::string> directories) {
  std::string_view relative = path.substr(path.rfind('/') + 1);
  for (const std::string& directory : directories) {
    if (path.size() > directory.size() + 1 && path.starts_with(directory) &&
        path[directory.size()] == '/') {
      relative = path.substr(directory.size() + 1);
      break;
    }
  }
  relative.remove_suffix(kDesktopSuffix.size());
  std::string id(relative);
  for (char& c : id) {
    if (c == '/') c = '-';
  }
  id = halvern_platform::repair_utf8(id);
  if (!usableDesktopId(id)) return std::nullopt;
  return id;
}

std::optional<std::string> nameOfDesktopFile(const FileReader& files, std::string_view path,
                                             std::string_view id) {
  const auto text = readDesktopFile(files, path);
  if (!text) return std::nullopt;
  auto entry = halvern_identity::platform::parse_desktop_entry(id, *text);
  if (!entry || entry->name.empty()) return std::nullopt;
  return boundedText(entry->name, kNameLimit);
}

// The Name of the entry with this id in the first application folder that has one; an
// id with "-" may also name a file in a subfolder ("kde-konsole": kde/konsole.desktop).
std::optional<std::string> nameOfDesktopId(const FileReader& files,
                                           std::span<const std::string> directories,
                                           std::string_view id) {
  for (const std::string& directory : directories) {
    std::string path = fmt::format("{}/{}{}", directory, id, kDesktopSuffix);
    if (files.exists(path)) return nameOfDesktopFile(files, path, id);
    for (std::size_t dash = id.find('-'); dash != std::string_view::npos; dash = id.find('-', dash + 1)) {
      if (dash == 0 || dash + 1 == id.size()) continue;
      path = fmt::format("{}/{}/{}{}", directory, id.substr(0, dash), id.substr(dash + 1), kDesktopSuffix);
      if (files.exists(path)) return nameOfDesktopFile(files, path, id);
    }
  }
  return std::nullopt;
}

std::optional<std::string> nonEmpty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

ProcessIdentity readProcessIdentity(const FileReader& files,
                                    std::span<const std::string> applicationDirectories,
                                    std::int32_t processIdentifier) {
  ProcessIdentity identity;
  if (processIdentifier <= 0) return identity;
  const std::int32_t pid = processIdentifier;

  if (auto id = desktopIdOfCgroup(files, pid)) {
    identity.desktopName = nameOfDesktopId(files, applicationDirectories, *id);
    identity.desktopId = std::move(id);
  } else if (const auto file = launchedDesktopFile(files, pid)) {
    if (auto fileId = desktopIdOfFile(*file, applicationDirectories)) {
      identity.desktopName = nameOfDesktopFile(files, *file, *fileId);
      if (!identity.desktopName) {
        identity.desktopName = nameOfDesktopId(files, applicationDirectories, *fileId);
      }
      identity.desktopId = std::move(fileId);
    }
  }

  if (const auto comm = files.read_value(fmt::format("/proc/{}/comm", pid))) {
    identity.commandName = nonEmpty(boundedText(*comm, kNameLimit));
  }
  if (auto exe = files.read_link(fmt::format("/proc/{}/exe", pid))) {
    constexpr std::string_view kDeleted = " (deleted)";
    std::string_view path = *exe;
    if (path.ends_with(kDeleted)) path.remove_suffix(kDeleted.size());
    identity.executablePath = nonEmpty(boundedText(path, kPathLimit));
  }
  return identity;
}

}  // namespace halvern_bridge::detail
