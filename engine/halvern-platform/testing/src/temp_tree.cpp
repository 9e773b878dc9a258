/*
 * Gives a test a fresh directory of its own and removes it with its contents on destruction. The
 * methods take paths relative to that directory, resolve them through at() and, where they create
 * something, make the missing parents first. Failures while building the tree throw with the errno
 * text, while cleanup ignores them.
 */
#include "halvern/platform/testing/temp_tree.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace halvern_platform::testing {
namespace {

[[noreturn]] void fail_with_errno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Creates the directory before each slash but not the last component: "/tmp/t/a/b" makes /tmp,
// /tmp/t and /tmp/t/a where missing. Starting at 1 skips the root.
void make_parents(const std::string& path) {
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    const std::string dir = path.substr(0, i);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) fail_with_errno("mkdir " + dir);
  }
}

int remove_entry(const char* path, const struct stat*, int, FTW*) {
  ::remove(path);
  // Zero keeps the walk going even when an entry could not be removed.
  return 0;
}

}  // namespace

TempTree::TempTree() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/halvern-test-XXXXXX";
  if (!mkdtemp(pattern.data())) fail_with_errno("mkdtemp " + pattern);
  path_ = pattern;
}

TempTree::~TempTree() {
  // FTW_DEPTH visits a directory after its contents, when it can be removed. FTW_PHYS doesn't
  // follow symlinks, so what they point to outside the tree stays.
  nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempTree::at(std::string_view relative) const {
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  return path_ + "/" + std::string(relative);
}

void TempTree::write(std::string_view relative, std::string_view content) const {
  const std::string path = at(relative);
  make_parents(path);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail_with_errno("open " + path);
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      fail_with_errno("write " + path);
    }
    // A write may take only part of the content; the loop goes on from there.
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

void TempTree::make_directory(std::string_view relative) const {
  const std::string path = at(relative);
  // The added slash makes the last component count as a parent, so it is created too.
  make_parents(path + "/");
}

// The target is stored as given, not resolved inside the tree, and need not exist.
void TempTree::symlink(std::string_view relative, std::string_view target) const {
  const std::string path = at(relative);
  make_parents(path);
  if (::symlink(std::string(target).c_str(), path.c_str()) != 0) fail_with_errno("symlink " + path);
}

void TempTree::remove(std::string_view relative) const {
  const std::string path = at(relative);
  if (::remove(path.c_str()) != 0) fail_with_errno("remove " + path);
}

}  // namespace halvern_platform::testing
