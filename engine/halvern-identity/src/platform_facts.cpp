/*
 * Turns a cgroup path or the text of a proc cgroup file into facts about what a process belongs
 * to: a container, a desktop app, a snap, a login session or a service. cgroup_path_from_proc_file
 * picks the path out of the text, and classify_cgroup splits such a path, looks for a container
 * first and otherwise classifies the deepest unit name. Names are cut at their separators while
 * still escaped and unescaped afterwards. The functions keep no state, so they can be called in
 * any order.
 */
#include "halvern/identity/platform_facts.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "halvern/identity/vocabulary.h"

namespace halvern_identity {
namespace {

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    // Clamping npos to the size handles the last component and keeps slash + 1 from wrapping to 0,
    // which would loop forever. Empty components are dropped; the views point into the caller's
    // path.
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

bool is_hex_id(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
}

bool is_unit_name(std::string_view part) {
  return part.ends_with(".scope") || part.ends_with(".service");
}

// "docker-<hex>.scope" or, below a "docker" directory, "<hex>".
std::optional<CgroupUnit> container_unit(const std::vector<std::string_view>& parts) {
  // The outermost match wins, so a container nested in another is reported as the outer one.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    for (const vocabulary::ContainerEngine& engine : vocabulary::kContainerEngines) {
      for (std::string_view prefix : engine.scope_prefixes) {
        if (!part.starts_with(prefix) || !part.ends_with(".scope")) continue;
        const std::string_view id = part.substr(
            prefix.size(), part.size() - prefix.size() - std::string_view(".scope").size());
        if (is_hex_id(id)) {
          return CgroupUnit{UnitKind::Container, std::string(part), std::string(id),
                            std::string(engine.display_name)};
        }
      }
      for (std::string_view directory : engine.cgroupfs_directories) {
        // The bound check covers a path that ends at the engine's directory, where no id follows.
        if (part == directory && i + 1 < parts.size() && is_hex_id(parts[i + 1])) {
          return CgroupUnit{UnitKind::Container,
                            "/" + std::string(part) + "/" + std::string(parts[i + 1]),
                            std::string(parts[i + 1]), std::string(engine.display_name)};
        }
      }
    }
  }
  return std::nullopt;
}

// "<launcher>-<id>" or "<id>": systemd escapes "-" inside the id, so a plain "-"
// separates the launcher.
void split_launcher(std::string_view body, CgroupUnit& unit) {
  // Splitting comes before unescaping, or a "-" decoded from the id could be taken for the
  // separator.
  const std::size_t dash = body.find('-');
  if (dash == std::string_view::npos) {
    unit.app_id = unescape_unit_name(body);
  } else {
    unit.launcher = unescape_unit_name(body.substr(0, dash));
    unit.app_id = unescape_unit_name(body.substr(dash + 1));
  }
}

// Expects a name that is_unit_name accepts, so the last "." starts the suffix.
// "app-gnome-org.gnome.Terminal-4012.scope" loses "app-" and "-4012", then gives launcher "gnome"
// and app id "org.gnome.Terminal".
CgroupUnit classify_unit(std::string_view part) {
  CgroupUnit unit;
  unit.unit = unescape_unit_name(part);
  const bool scope = part.ends_with(".scope");
  const std::string_view stem = part.substr(0, part.rfind('.'));
  if (stem.starts_with("app-") && stem.size() > 4) {
    std::string_view body = stem.substr(4);
    if (scope) {
      // "<launcher>-<id>-<n>": the last "-" part is the launch's own number.
      const std::size_t dash = body.rfind('-');
      if (dash == std::string_view::npos || dash == 0) return unit;
      body = body.substr(0, dash);
    } else if (const std::size_t at = body.find('@'); at != std::string_view::npos) {
      if (body.substr(at + 1) == "autostart") {
        unit.kind = UnitKind::Autostart;
        // The whole name before "@" is the app id here; a "-" in it does not split off a launcher.
        unit.app_id = unescape_unit_name(body.substr(0, at));
        return unit;
      }
      body = body.substr(0, at);
    }
    split_launcher(body, unit);
    // A body such as "gnome-" has a launcher but no id; the fresh unit drops that launcher too.
    if (unit.app_id.empty()) return CgroupUnit{UnitKind::None, unit.unit, {}, {}};
    unit.kind = unit.launcher == "flatpak" ? UnitKind::Flatpak : UnitKind::DesktopApp;
    if (unit.kind == UnitKind::Flatpak) unit.launcher.clear();
    return unit;
  }
  if (stem.starts_with("snap.")) {
    if (!scope) {
      unit.kind = UnitKind::Service;
      return unit;
    }
    const std::string_view rest = stem.substr(5);
    const std::size_t dot = rest.find('.');
    // "snap.name.app.scope" gives "name"; without a second "." the kind stays unset.
    if (dot == std::string_view::npos || dot == 0) return unit;
    unit.kind = UnitKind::Snap;
    unit.app_id = std::string(rest.substr(0, dot));
    return unit;
  }
  if (scope) {
    if (stem.starts_with("session-")) unit.kind = UnitKind::Session;
    return unit;
  }
  unit.kind = UnitKind::Service;
  return unit;
}

}  // namespace

CgroupUnit classify_cgroup(std::string_view cgroup_path) {
  const std::vector<std::string_view> parts = split_path(cgroup_path);
  // Must precede the search for units, since units running inside a container would otherwise hide
  // it.
  if (auto container = container_unit(parts)) return *container;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (is_unit_name(*it)) return classify_unit(*it);
  }
  return {};
}

std::optional<std::string> cgroup_path_from_proc_file(std::string_view text) {
  std::optional<std::string> named;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    // Just the first two colons separate fields, so a path may contain colons itself.
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    // The "0::" line wins wherever it stands; the name=systemd path is returned only after every
    // line was seen without one.
    if (id == "0" && controllers.empty()) return std::string(path);
    if (controllers == "name=systemd" && !named) named = std::string(path);
  }
  return named;
}

std::string unescape_unit_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Incomplete or malformed escapes are copied as they stand. Decoded bytes are not scanned
    // again, so "\x5cx2d" becomes "\x2d", not "-".
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

const DesktopEntry* find_desktop_entry(const std::vector<DesktopEntry>& entries,
                                       std::string_view desktop_id) {
  // The first of several equal ids wins, and the pointer is valid only while the vector's elements
  // stay in place.
  for (const DesktopEntry& entry : entries) {
    if (entry.desktop_id == desktop_id) return &entry;
  }
  return nullptr;
}

}  // namespace halvern_identity
