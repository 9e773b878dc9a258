// halvern/platform/trusted_path.h
//
// Whether an executable may be run with more rights than the user who configured it:
// a program that some other account could replace must not be run as root or with
// file capabilities.
//
//   auto checked = halvern_platform::trusted_executable_path(configured);
//   if (!checked) refuse(checked.error().reason);   // "... is writable by group or others"
//   else run(checked->resolved);                    // run the checked path, not the given one
//
// The path must be absolute and name a regular file. The file, and every directory on
// the way to it, both along the path as given and along its resolved form (symbolic
// links followed), must be owned by root and not writable by group or others. A
// root-owned directory with the sticky bit (/tmp) is allowed to be world-writable:
// others can add entries there but cannot replace root's.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace halvern_platform {

struct TrustedPath {
  std::string resolved;  // absolute, no symbolic links: the path to run
};

struct UntrustedPath {
  // Something on the way could not be inspected (it does not exist, or is not
  // reachable); error_number is its errno. Otherwise a rule was broken.
  bool inspect_failed = false;
  int error_number = 0;
  // Names the path and the rule it breaks: "/opt/h/helper is writable by group or
  // others", "/home/u is owned by uid 1000, not root", "helper is not an absolute path".
  std::string reason;
};

[[nodiscard]] std::expected<TrustedPath, UntrustedPath> trusted_executable_path(std::string_view path);

}  // namespace halvern_platform
