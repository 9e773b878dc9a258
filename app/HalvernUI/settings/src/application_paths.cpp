#include "halvern/ui/settings/application_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <string>
#include <system_error>

namespace halvern_ui {

std::optional<std::filesystem::path> runningProgram() {
  std::error_code error;
  std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error || program.empty()) return std::nullopt;
  constexpr std::string_view kDeleted = " (deleted)";
  if (program.ends_with(kDeleted)) program.resize(program.size() - kDeleted.size());
  return std::filesystem::path(program);
}

std::filesystem::path applicationFolder() {
  const auto program = runningProgram();
  return program ? program->parent_path() : std::filesystem::path();
}

QString defaultPrivilegedHelperPath(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  std::filesystem::path base = folder.lexically_normal();
  if (!base.has_filename()) base = base.parent_path();  // a trailing separator
  const std::filesystem::path candidates[] = {
      base / "halvern-helper",
      base.parent_path() / "Helpers" / "halvern-helper",
  };
  for (const auto& candidate : candidates) {
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return QFile::decodeName(candidate.c_str());
    }
  }
  return {};
}

}  // namespace halvern_ui
