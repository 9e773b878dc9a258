/*
 * Works out the user's home and data folders from an environment lookup that is passed in, so a
 * caller can supply its own table in place of the real process environment.
 */
#include "halvern/platform/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace halvern_platform {

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    // An unset variable gives nullopt and a set but empty one gives an empty string; both folder
    // functions below treat the two alike.
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::filesystem::path> home_folder(const EnvironmentLookup& environment) {
  if (auto home = environment("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  // sysconf may answer -1 when it has no fixed limit, and 16384 bytes are used then. The strings
  // in entry point into this buffer, so it must outlive them.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

std::filesystem::path data_folder(const EnvironmentLookup& environment) {
  // XDG: a relative XDG_DATA_HOME is invalid and ignored.
  if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty()) {
    const std::filesystem::path base(*xdg);
    if (base.is_absolute()) return base / "Halvern";
  }
  if (auto home = environment("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share" / "Halvern";
  }
  return std::filesystem::path(".") / "Halvern";
}

}  // namespace halvern_platform
