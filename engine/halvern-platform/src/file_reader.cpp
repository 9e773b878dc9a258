/*
 * Reads files, links, directories and metadata below a chosen root, taking each path as if that
 * root were "/". A path is first cleaned as text and then opened relative to one directory
 * descriptor, which is taken at construction and held through handle_. open_at is the common gate
 * to the disk: its callers get a raw descriptor and must wrap or close it. Failures come back as
 * an IoError that holds the errno value and a message with the path as shown() renders it.
 */
#include "halvern/platform/file_reader.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace halvern_platform {
namespace {

// The path relative to the root, or EINVAL when it would leave it lexically.
std::expected<std::string, int> relative_path(std::string_view path) {
  // The result reaches the kernel through c_str(), which would cut the path at an embedded NUL and
  // so name a different file.
  if (path.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
  std::string out;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    if (i >= path.size()) break;
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    // A ".." is refused rather than folded, so "a/../b" fails although it stays inside, while
    // "/a//./b/" becomes "a/b".
    if (part == "..") return std::unexpected(EINVAL);
    if (part != ".") {
      if (!out.empty()) out.push_back('/');
      out.append(part);
    }
    i = end;
  }
  // The root itself, given as "/" or as an empty path, must become "." because openat rejects an
  // empty name.
  if (out.empty()) out = ".";
  return out;
}

}  // namespace

// ENOTDIR counts as well, since "file/x" cannot exist when "file" is a regular file. Listing a
// path that is a regular file therefore also reports not found.
bool IoError::not_found() const {
  return code == ENOENT || code == ENOTDIR;
}

// Holds either the root descriptor or the errno of the failed open. It is kept in a shared_ptr, so
// the descriptor is closed when the last owner is gone.
struct FileReader::RootHandle {
  int fd = -1;
  int open_error = 0;
  bool is_real_root = false;
  ~RootHandle() {
    if (fd >= 0) close(fd);
  }
};

// Built on the first call, which is thread-safe for a local static, and alive until exit, so the
// reference may be kept.
const FileReader& real_root_reader() {
  static const FileReader root;
  return root;
}

FileReader::FileReader(std::string root) : root_(std::move(root)) {
  if (root_.empty()) root_ = "/";
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  auto handle = std::make_shared<RootHandle>();
  // Compared after the trimming above, so an empty root, "/" and "///" all count as the real root.
  handle->is_real_root = root_ == "/";
  handle->fd = open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // A root that cannot be opened does not fail the constructor; the errno is kept and open_at
  // reports it on each later call.
  if (handle->fd < 0) handle->open_error = errno;
  handle_ = std::move(handle);
}

// Used for messages. With root "/srv/r", "/etc//hosts" shows as "/srv/r/etc/hosts" and "/" as
// "/srv/r"; a path that relative_path refuses is shown as given, after the root.
std::string FileReader::shown(std::string_view path) const {
  auto rel = relative_path(path);
  const std::string tail = rel ? *rel : std::string(path);
  if (root_ == "/") return tail == "." ? "/" : "/" + tail;
  return tail == "." ? root_ : root_ + "/" + tail;
}

// On success the caller owns the returned descriptor. O_CLOEXEC is added to whatever flags are
// passed, so the descriptor does not leak into programs started by exec.
std::expected<int, IoError> FileReader::open_at(std::string_view path, int flags) const {
  auto fail = [&](int code) {
    return std::unexpected(IoError{code, fmt::format("{}: {}", shown(path), os_error_text(code))});
  };
  if (handle_->fd < 0) return fail(handle_->open_error);
  auto rel = relative_path(path);
  if (!rel) return fail(rel.error());
  flags |= O_CLOEXEC;
  int fd;
  // With the real root, absolute link targets already start at the right place, so plain openat is
  // enough.
  if (handle_->is_real_root) {
    do {
      fd = openat(handle_->fd, rel->c_str(), flags);
    } while (fd < 0 && errno == EINTR);
  } else {
    // Resolve links as if the root were "/": an absolute target or a ".." in a link
    // never leaves the tree.
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_IN_ROOT;
    do {
      fd = static_cast<int>(syscall(SYS_openat2, handle_->fd, rel->c_str(), &how, sizeof how));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
      // Kernels before 5.6, or a filter that blocks openat2: links are then followed
      // as the kernel does, which is still inside the tree for relative targets.
      do {
        fd = openat(handle_->fd, rel->c_str(), flags);
      } while (fd < 0 && errno == EINTR);
    }
  }
  if (fd < 0) return fail(errno);
  return fd;
}

std::expected<std::string, IoError> FileReader::read_file(std::string_view path,
                                                          std::size_t limit) const {
  auto opened = open_at(path, O_RDONLY);
  if (!opened) return std::unexpected(opened.error());
  UniqueFd fd(*opened);
  // A regular file is read into a buffer of its size (one byte more, to see it grow);
  // kernel files report no size and grow the buffer as they go.
  std::size_t room = 8192;
  struct stat status {};
  if (fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    room = static_cast<std::size_t>(status.st_size) + 1;
  }
  // One byte above the limit is enough to detect an oversized file. With limit 100 the buffer
  // stops at 101 bytes: a 100-byte file leaves one byte free and then meets the end, while a
  // longer one fills all 101 and gives EFBIG. The largest size_t is kept as it is because adding 1
  // would wrap to 0.
  const std::size_t most = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
  std::string out;
  out.resize(std::min(room, most));
  std::size_t size = 0;
  for (;;) {
    if (size == out.size()) {
      if (size > limit) {
        return std::unexpected(
            IoError{EFBIG, fmt::format("{}: file larger than {} bytes", shown(path), limit)});
      }
      out.resize(std::min(out.size() * 2, most));
    }
    // The length asked for is above zero here, because most is at least 1 and a full buffer was
    // grown or refused just before. A result of 0 thus means the end of the file.
    const ssize_t n = read(fd.get(), out.data() + size, out.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      return std::unexpected(
          IoError{code, fmt::format("{}: {}", shown(path), os_error_text(code))});
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  out.resize(size);
  if (out.capacity() > size + size / 2 + 64) out.shrink_to_fit();  // callers keep texts
  return out;
}

// For files that hold one short value: "42 \n" gives "42". Leading blanks stay, and a file of
// blanks alone gives an empty string, not an error.
std::expected<std::string, IoError> FileReader::read_value(std::string_view path) const {
  auto text = read_file(path);
  if (!text) return text;
  while (!text->empty() && (text->back() == '\n' || text->back() == ' ' || text->back() == '\t' ||
                            text->back() == '\r')) {
    text->pop_back();
  }
  return text;
}

std::expected<std::vector<std::string>, IoError> FileReader::list_directory(
    std::string_view path) const {
  auto opened = open_at(path, O_RDONLY | O_DIRECTORY);
  if (!opened) return std::unexpected(opened.error());
  // On success the DIR owns the descriptor and closedir releases both; on failure it still belongs
  // to this method, hence the explicit close.
  DIR* dir = fdopendir(*opened);
  if (!dir) {
    const int code = errno;
    close(*opened);
    return std::unexpected(IoError{code, fmt::format("{}: {}", shown(path), os_error_text(code))});
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, so errno must be zero beforehand to tell
  // them apart. It is saved before closedir, which may change it.
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int code = errno;
  closedir(dir);
  if (code != 0) {
    return std::unexpected(IoError{code, fmt::format("{}: {}", shown(path), os_error_text(code))});
  }
  // readdir gives no particular order; sorting by bytes makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Works on the text alone and never fails: "/a/./b/../c" gives "/a/c", "/../x" gives "/x" since
// ".." stops at the root, and an empty path gives "/". The result starts with a slash even when
// the input does not.
std::string normalize_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, slash - at);
    // After the last part this becomes path.size() + 1, which ends the loop.
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? std::string("/") : out;
}

// Follows the link named by the last component, step by step, and returns the last path reached,
// which need not exist. Any read_link failure ends the walk, including the usual one where the
// path is no link. The bound of 16 hops ends a cycle of links.
std::string FileReader::resolve_links(std::string_view path) const {
  std::string current = normalize_path(path);
  for (int hop = 0; hop < 16; ++hop) {
    const auto target = read_link(current);
    if (!target || target->empty()) break;
    if (target->front() == '/') {
      current = normalize_path(*target);
    } else {
      // The target is taken from the link's own folder: "/etc/a" pointing to "../run/b" becomes
      // "/etc/../run/b" and then "/run/b".
      current = normalize_path(current.substr(0, current.rfind('/') + 1) + *target);
    }
  }
  return current;
}

// Returns the stored target without following it. The parent is opened through open_at, so links
// on the way there are followed, and only the last name is passed to readlinkat.
std::expected<std::string, IoError> FileReader::read_link(std::string_view path) const {
  auto rel = relative_path(path);
  if (!rel) {
    return std::unexpected(
        IoError{rel.error(), fmt::format("{}: {}", shown(path), os_error_text(rel.error()))});
  }
  const std::size_t slash = rel->rfind('/');
  const std::string parent = slash == std::string::npos ? "." : rel->substr(0, slash);
  const std::string name = slash == std::string::npos ? *rel : rel->substr(slash + 1);
  auto opened = open_at(parent, O_PATH | O_DIRECTORY);
  if (!opened) return std::unexpected(opened.error());
  UniqueFd fd(*opened);
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = readlinkat(fd.get(), name.c_str(), target.data(), target.size());
    if (n < 0) {
      const int code = errno;
      return std::unexpected(
          IoError{code, fmt::format("{}: {}", shown(path), os_error_text(code))});
    }
    // readlinkat cuts a long target silently, so a completely full buffer may hold just a part of
    // it. The call is then repeated with twice the room, 256 to 512 and so on, up to 65536 bytes.
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    if (target.size() >= (1u << 16)) {
      return std::unexpected(
          IoError{ENAMETOOLONG, fmt::format("{}: {}", shown(path), os_error_text(ENAMETOOLONG))});
    }
    target.resize(target.size() * 2);
  }
}

// O_PATH needs no read permission on the file itself. Every failure counts as absent, so a
// dangling link or a folder that may not be searched also gives false.
bool FileReader::exists(std::string_view path) const {
  auto opened = open_at(path, O_PATH);
  if (!opened) return false;
  close(*opened);
  return true;
}

bool FileReader::is_directory(std::string_view path) const {
  auto opened = open_at(path, O_PATH | O_DIRECTORY);
  if (!opened) return false;
  close(*opened);
  return true;
}

// Links are followed, so the numbers describe the target. All fields come from one fstat on one
// descriptor and hence from the same file, even if the path is replaced meanwhile.
std::expected<FileMetadata, IoError> FileReader::metadata(std::string_view path) const {
  auto opened = open_at(path, O_PATH);
  if (!opened) return std::unexpected(opened.error());
  UniqueFd fd(*opened);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    const int code = errno;
    return std::unexpected(IoError{code, fmt::format("{}: {}", shown(path), os_error_text(code))});
  }
  FileMetadata out;
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // Seconds and nanoseconds are joined into one count: 2 s and 5 ns give 2000000005. The cast
  // comes first so that the product is computed in 64 bits.
  out.modified_nanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  out.changed_nanos = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  out.is_regular = S_ISREG(st.st_mode);
  out.is_directory = S_ISDIR(st.st_mode);
  return out;
}

// extra_flags are added to O_RDONLY and must not hold another access mode. The returned UniqueFd
// owns the descriptor.
std::expected<UniqueFd, IoError> FileReader::open_read(std::string_view path, int extra_flags) const {
  auto opened = open_at(path, O_RDONLY | extra_flags);
  if (!opened) return std::unexpected(opened.error());
  return UniqueFd(*opened);
}

}  // namespace halvern_platform
