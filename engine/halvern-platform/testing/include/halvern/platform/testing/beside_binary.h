// halvern/platform/testing/beside_binary.h
//
// The build hands tests the paths of other programs and of source folders relative to
// the test program's own folder: an absolute path in a compile definition would make
// every unit that expands it differ between two checkouts, and the compiler cache could
// not serve the second one. Compute the path before a fork, not in the child.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace halvern_platform::testing {

inline std::string beside_this_binary(std::string_view relative) {
  const std::filesystem::path path(relative);
  if (path.is_absolute()) return std::string(relative);
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::string(relative);
  return (self.parent_path() / path).lexically_normal().string();
}

}  // namespace halvern_platform::testing
