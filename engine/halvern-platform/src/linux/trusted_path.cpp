/*
 * Accepts an absolute path to a regular file only if root owns the file and the directories above
 * it and others cannot replace them. trusted_executable_path() checks the path as given, resolves
 * it with realpath and, if that differs, checks the resolved path too. The first failure ends the
 * check, and its result tells a path that could not be inspected from one that breaks a rule.
 */
#include "halvern/platform/trusted_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "halvern/platform/os_error.h"

namespace halvern_platform {
namespace {

std::unexpected<UntrustedPath> inspect_failure(const std::string& path, int error_number) {
  return std::unexpected(UntrustedPath{true, error_number,
                                       fmt::format("cannot inspect {}: {}", path, os_error_text(error_number))});
}

std::unexpected<UntrustedPath> broken_rule(std::string reason) {
  return std::unexpected(UntrustedPath{false, 0, std::move(reason)});
}

// One entry (followed through symbolic links): root's, and replaceable by nobody else.
std::expected<void, UntrustedPath> check_entry(const std::string& path, bool directory) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return inspect_failure(path, errno);
  if (directory && !S_ISDIR(st.st_mode)) return broken_rule(fmt::format("{} is not a directory", path));
  if (!directory && !S_ISREG(st.st_mode)) return broken_rule(fmt::format("{} is not a regular file", path));
  if (st.st_uid != 0) return broken_rule(fmt::format("{} is owned by uid {}, not root", path, st.st_uid));
  // Group write counts whichever group it is, even root's own.
  const bool shared_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  // In a sticky directory only an entry's owner may rename or remove it.
  const bool sticky = directory && (st.st_mode & S_ISVTX) != 0;
  // A root-owned directory with mode 1777, as /tmp usually has, passes; the same directory with
  // 0777 does not.
  if (shared_write && !sticky) {
    return broken_rule(fmt::format("{} is writable by group or others", path));
  }
  return {};
}

// The file and each directory above it, the root first, lexically.
std::expected<void, UntrustedPath> check_chain(const std::string& path) {
  if (auto root = check_entry("/", true); !root) return root;
  // For "/usr/bin/env" this checks "/usr" and "/usr/bin"; the file itself comes last, after the
  // loop.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (slash + 1 == path.size()) break;  // a trailing "/": the file itself follows
    if (path[slash - 1] == '/') continue;  // "//"
    if (auto dir = check_entry(path.substr(0, slash), true); !dir) return dir;
  }
  return check_entry(path, false);
}

}  // namespace

std::expected<TrustedPath, UntrustedPath> trusted_executable_path(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    return broken_rule(fmt::format("{} is not an absolute path", path));
  }
  const std::string given(path);
  if (auto chain = check_chain(given); !chain) return std::unexpected(std::move(chain.error()));
  // With a null buffer realpath allocates the result with malloc, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(given.c_str(), nullptr), &std::free);
  if (!real) return inspect_failure(given, errno);
  TrustedPath trusted{real.get()};
  // The first pass saw only the directories named in the given path. If /usr/bin/x links to
  // /opt/y/x, this pass adds /opt and /opt/y.
  if (trusted.resolved != given) {
    if (auto chain = check_chain(trusted.resolved); !chain) return std::unexpected(std::move(chain.error()));
  }
  return trusted;
}

}  // namespace halvern_platform
