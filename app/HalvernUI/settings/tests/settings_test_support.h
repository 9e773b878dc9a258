// Helpers of the settings tests: temporary environments, a scripted login-item service,
// file reads.
#pragma once

#include <sys/stat.h>

#include <QString>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "halvern/platform/environment.h"
#include "halvern/ui/settings/login_item_service.h"

namespace halvern_ui::testing {

inline halvern_platform::EnvironmentLookup environmentOf(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

// Binary mode keeps the bytes as they are, so damaged content can be compared exactly. A file that
// cannot be opened reads as an empty string, just like an empty file.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline unsigned modeOf(const std::filesystem::path& path) {
  struct stat st {};
  // lstat describes a link itself, not its target.
  if (::lstat(path.c_str(), &st) != 0) return 0;
  // Drops the file type and keeps the permission bits with setuid, setgid and sticky: 0100600
  // becomes 0600.
  return st.st_mode & 07777;
}

inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a missing folder gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

// A login-item service that answers as told and counts the calls.
class ScriptedLoginItems final : public LoginItemService {
 public:
  LoginItemStatus statusAnswer = LoginItemStatus::notRegistered;
  // Status after a successful call; none leaves statusAnswer as it is.
  std::optional<LoginItemStatus> statusAfterRegister = LoginItemStatus::enabled;
  std::optional<LoginItemStatus> statusAfterUnregister = LoginItemStatus::notRegistered;
  // While set, each register call fails with this text and leaves the status alone.
  std::optional<QString> registerError;
  std::optional<QString> unregisterError;
  int registers = 0;
  int unregisters = 0;

  LoginItemStatus status() override { return statusAnswer; }
  std::expected<void, QString> registerItem() override {
    // Counted before the outcome is decided, so refused calls count too.
    ++registers;
    if (registerError) return std::unexpected(*registerError);
    if (statusAfterRegister) statusAnswer = *statusAfterRegister;
    return {};
  }
  std::expected<void, QString> unregisterItem() override {
    ++unregisters;
    if (unregisterError) return std::unexpected(*unregisterError);
    if (statusAfterUnregister) statusAnswer = *statusAfterUnregister;
    return {};
  }
};

}  // namespace halvern_ui::testing
