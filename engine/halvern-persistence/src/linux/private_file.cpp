/*
 * Creates files and folders that only their owner can use, and takes group and other permissions
 * away from files that already exist. Failures come back as text built from errno.
 */
#include "linux/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace halvern_persistence::linux_fs {

namespace {

// Gives, for example, "No such file or directory (os error 2)". Pass errno straight away, before
// another call can change it.
std::string os_error(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

std::expected<void, std::string> make_folders(const std::filesystem::path& dir) {
  // Walk up to the first folder that exists, then create downwards, each 0700.
  std::vector<std::filesystem::path> missing;
  // With only /a present, /a/b/c collects /a/b/c and then /a/b, hence the reverse walk below. An
  // empty path or the root collects nothing and succeeds.
  for (auto p = dir; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error(ENOTDIR));
      break;
    }
    if (errno != ENOENT) return std::unexpected(os_error(errno));
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another process may have made the folder since the walk.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(os_error(errno));
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::string> ensure_private_file(const std::filesystem::path& path) {
  if (auto folders = make_folders(path.parent_path()); !folders) return folders;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(os_error(errno));
  struct stat st {};
  std::expected<void, std::string> result;
  // The 0600 above applies only to a new file, so an existing one is checked through its
  // descriptor. Mode 0644 has bits in 077 and becomes 0600.
  if (::fstat(fd, &st) != 0) {
    result = std::unexpected(os_error(errno));
  } else if (!S_ISREG(st.st_mode)) {
    result = std::unexpected(std::string("not a regular file"));
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
    result = std::unexpected(os_error(errno));
  }
  ::close(fd);
  return result;
}

// A missing file counts as success. lstat looks at a link itself, so links, like other non-regular
// files, are left unchanged.
std::expected<void, std::string> narrow_if_present(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(os_error(errno));
  }
  if (!S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return {};
  if (::chmod(path.c_str(), st.st_mode & 0700) != 0) return std::unexpected(os_error(errno));
  return {};
}

}  // namespace halvern_persistence::linux_fs
