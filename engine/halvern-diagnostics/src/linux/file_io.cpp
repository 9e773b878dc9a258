/*
 * Wraps the Linux system calls behind the diagnostics log and reports failures as text instead of
 * throwing or exposing errno. Small helpers retry interrupted opens and writes and finish partial
 * writes; the folder, file and append functions and the rewrite class build on them. A rewrite is
 * buffered into a temporary file, and only commit, after flushing and closing it, renames it over
 * the target. The line reader and the rewrite class each own one descriptor, marked -1 once it is
 * closed or moved away.
 */
#include "linux/file_io.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace halvern_diagnostics::linux_io {
namespace {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateDir = 0700;
constexpr std::size_t kWriteChunk = 64 * 1024;

// The default argument is evaluated at each call, so os_failure() has to run before anything else
// that may change errno.
std::unexpected<std::string> os_failure(int error_number = errno) {
  return std::unexpected(os_error_text(error_number));
}

// write may accept only part of the data, so the loop goes on with the rest. After an error, some
// of the text may already be in the file.
Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Closing reports delayed write errors (for instance on network file systems).
Status close_checked(int fd) {
  // Linux has released the descriptor even when close reports EINTR. Retrying could close a
  // descriptor that another thread has just been given the same number for, so EINTR counts as
  // closed.
  if (::close(fd) != 0 && errno != EINTR) return os_failure();
  return {};
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string os_error_text(int error_number) {
  char buf[256];
  // GNU strerror_r may return a static text instead of filling buf.
  const char* text = ::strerror_r(error_number, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, error_number);
}

Status create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::vector<std::filesystem::path> missing;
  // Walks up until an existing folder is found, then creates the missing ones from the top down.
  // With only /a present, /a/b/c collects /a/b/c and /a/b, and creates /a/b first. A relative path
  // ends at the empty parent, an absolute one at the root, which is its own parent.
  for (auto p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return os_failure(ENOTDIR);
      break;
    }
    if (errno != ENOENT) return os_failure();
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another process may have created the folder since the stat.
    if (::mkdir(it->c_str(), kPrivateDir) != 0 && errno != EEXIST) return os_failure();
  }
  return {};
}

Status ensure_private_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // A folder or a pipe in the log's place would read as empty or block the reader.
    if (S_ISDIR(st.st_mode)) return os_failure(EISDIR);
    if (!S_ISREG(st.st_mode)) return os_failure(EINVAL);
    // Only the owner's bits are kept, so 0644 becomes 0600. Files of other users are left alone,
    // since an ordinary process may not change their mode.
    if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
      ::chmod(path.c_str(), st.st_mode & 0700);
    }
    return {};
  }
  if (errno != ENOENT) return os_failure();
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT, kPrivateFile);
  if (fd < 0) return os_failure();
  return close_checked(fd);
}

Status append_to_file(const std::filesystem::path& path, std::string_view text) {
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, kPrivateFile);
  if (fd < 0) return os_failure();
  auto written = write_all(fd, text);
  auto closed = close_checked(fd);
  // The descriptor is closed in either case, but the write error wins because it is the earlier
  // cause.
  if (!written) return written;
  return closed;
}

Status truncate_file(const std::filesystem::path& path) {
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT, kPrivateFile);
  if (fd < 0) return os_failure();
  return close_checked(fd);
}

std::expected<std::uint64_t, std::string> file_size(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_failure();
  return static_cast<std::uint64_t>(st.st_size);
}

// ---- LineReader --------------------------------------------------------------------

std::expected<LineReader, std::string> LineReader::open(const std::filesystem::path& path) {
  const int fd = open_retrying(path.c_str(), O_RDONLY);
  if (fd < 0) return os_failure();
  return LineReader(fd);
}

LineReader::LineReader(LineReader&& other) noexcept
    : fd_(other.fd_), begin_(other.begin_), end_(other.end_), eof_(other.eof_) {
  // Only the unread bytes are copied, to the same offsets, so begin_ and end_ stay valid in the
  // new reader. Setting the old descriptor to -1 keeps it from being closed twice.
  std::copy(other.buffer_ + other.begin_, other.buffer_ + other.end_, buffer_ + begin_);
  other.fd_ = -1;
}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Overwrites the buffer from its start, so it may only be called once all buffered bytes are
// consumed. End of file is a successful fill that leaves the buffer empty and sets eof_.
bool LineReader::fill() {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = os_error_text(errno);
      return false;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    if (n == 0) eof_ = true;
    return true;
  }
}

LineReader::Result LineReader::next(std::string& line) {
  line.clear();
  // Tells an empty line from the end of the file: "a\n\n" gives "a", then an empty line, then End.
  bool any = false;
  for (;;) {
    if (begin_ == end_) {
      if (eof_) break;
      if (!fill()) return Result::Error;
      if (eof_) break;
    }
    any = true;
    const char* start = buffer_ + begin_;
    const char* stop = buffer_ + end_;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    if (nl) {
      line.append(start, nl);
      begin_ = static_cast<std::size_t>(nl - buffer_) + 1;
      break;
    }
    line.append(start, stop);
    begin_ = end_;
  }
  if (!any) return Result::End;
  // Checked on the assembled line, so a carriage return is also found when its line feed arrived
  // with the next buffer.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Result::Line;
}

// ---- AtomicFileWriter --------------------------------------------------------------

std::expected<AtomicFileWriter, std::string> AtomicFileWriter::create(
    const std::filesystem::path& target) {
  // Same folder as the target, so the final rename never crosses file systems.
  std::string pattern = target.native() + ".tmp-XXXXXX";
  // mkostemp replaces the X characters in place, so pattern holds the real temporary name
  // afterwards.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return os_failure();
  return AtomicFileWriter(fd, target, std::filesystem::path(pattern));
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : fd_(other.fd_),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      pending_(std::move(other.pending_)),
      committed_(other.committed_) {
  other.fd_ = -1;
  // Marks the moved-from writer as finished, so its destructor does not remove the temporary file
  // the new writer still needs.
  other.committed_ = true;
}

AtomicFileWriter::~AtomicFileWriter() {
  discard();
}

// Safe to repeat: each step records that it is done. After a successful commit neither has
// anything left to do.
void AtomicFileWriter::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!committed_) {
    ::unlink(temp_.c_str());
    committed_ = true;
  }
}

// The buffer is emptied even when writing fails, so after an error the writer has to be dropped,
// not committed.
Status AtomicFileWriter::drain() {
  auto status = write_all(fd_, pending_);
  pending_.clear();
  return status;
}

Status AtomicFileWriter::write(std::string_view data) {
  if (fd_ < 0) return os_failure(EBADF);
  pending_.append(data);
  if (pending_.size() >= kWriteChunk) return drain();
  return {};
}

Status AtomicFileWriter::commit() {
  if (fd_ < 0) return os_failure(EBADF);
  if (auto s = drain(); !s) return s;
  // The flush comes before the rename; otherwise a crash could leave the log's name on a file
  // whose data never reached the disk.
  if (::fsync(fd_) != 0) return os_failure();
  const int fd = fd_;
  // Cleared before closing so that the destructor does not close the number again. If the close or
  // the rename fails, committed_ is still false and the destructor removes the temporary file.
  fd_ = -1;
  if (auto s = close_checked(fd); !s) return s;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return os_failure();
  committed_ = true;
  // Make the rename itself durable; the data is already safe, so a failure here is not
  // worth failing the rewrite for.
  auto dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  const int dir_fd = open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

}  // namespace halvern_diagnostics::linux_io
