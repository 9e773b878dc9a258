// halvern/platform/testing/scoped_environment.h
//
// Environment variables set for a test's lifetime, a temporary HOME with its XDG folders
// for code that finds its data through them (a whole engine, the settings), and the
// process's thread count, which shows an engine's threads ending with it.
//
//   halvern_platform::testing::TemporaryHome home;   // HOME and XDG_*_HOME inside it
//   halvern_platform::testing::ScopedVariable no_socket{"HALVERN_TARNEL_SOCKET", std::nullopt};
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "halvern/platform/testing/temp_tree.h"

namespace halvern_platform::testing {

// Sets (or, for nullopt, unsets) a variable and puts the old value back on destruction.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// A temporary HOME whose data, config, cache and state folders the XDG variables name.
struct TemporaryHome {
  TempTree tree;
  ScopedVariable home{"HOME", tree.path()};
  ScopedVariable data{"XDG_DATA_HOME", tree.at("data")};
  ScopedVariable config{"XDG_CONFIG_HOME", tree.at("config")};
  ScopedVariable cache{"XDG_CACHE_HOME", tree.at("cache")};
  ScopedVariable state{"XDG_STATE_HOME", tree.at("state")};
};

// The threads of this process now.
inline std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

}  // namespace halvern_platform::testing
