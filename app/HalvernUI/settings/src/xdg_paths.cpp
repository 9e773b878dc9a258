/*
 * Turns the XDG environment variables, read through the caller's lookup, into the folders for
 * configuration. Relative entries are passed over, and both functions end in a fallback, so
 * neither gives an empty result.
 */
#include "xdg_paths.h"

#include <string>

namespace halvern_ui::xdg {

std::filesystem::path configHome(const halvern_platform::EnvironmentLookup& environment) {
  // A relative value is invalid by the XDG rules and ignored.
  if (auto xdg = environment("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    const std::filesystem::path base(*xdg);
    if (base.is_absolute()) return base;
  }
  if (auto home = halvern_platform::home_folder(environment)) return *home / ".config";
  return std::filesystem::path(".");
}

std::vector<std::filesystem::path> configDirs(const halvern_platform::EnvironmentLookup& environment) {
  std::vector<std::filesystem::path> dirs;
  if (auto list = environment("XDG_CONFIG_DIRS"); list && !list->empty()) {
    std::size_t begin = 0;
    while (begin <= list->size()) {
      // For the last entry find gives npos; min caps it at the size, so begin becomes size + 1 and
      // the loop ends.
      const std::size_t end = std::min(list->find(':', begin), list->size());
      const std::filesystem::path dir(list->substr(begin, end - begin));
      if (dir.is_absolute()) dirs.push_back(dir);
      begin = end + 1;
    }
  }
  if (dirs.empty()) dirs.emplace_back("/etc/xdg");
  return dirs;
}

}  // namespace halvern_ui::xdg
