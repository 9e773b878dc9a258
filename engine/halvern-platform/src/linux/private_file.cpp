/*
 * Opens, inspects and rewrites files in one folder, by plain name relative to a folder descriptor
 * held open, so later calls keep to that folder even if its path is renamed. Failures come back as
 * text built from errno. A rewrite goes through ReplacementFile: create() makes a randomly named
 * temporary beside the target, write() buffers and fills it, and commit() flushes it and renames
 * it over the target. If commit() does not reach the rename, the destructor deletes the temporary
 * and the target keeps its old content. A temporary left by a process that died is found again by
 * the shape of its name.
 */
#include "halvern/platform/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include "halvern/platform/os_error.h"

namespace halvern_platform {
namespace {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateDir = 0700;
constexpr std::size_t kWriteChunk = 64 * 1024;
constexpr std::string_view kTemporaryInfix = ".tmp-";
constexpr std::size_t kTemporarySuffixLength = 6;
constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The default argument is evaluated at the call, so os_failure() must directly follow the failed
// call. Where cleanup comes in between, the callers save errno first and pass it in.
std::unexpected<std::string> os_failure(int error_number = errno) {
  return std::unexpected(os_error_text(error_number));
}

// A name is one path component: nothing that could leave the folder.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

int open_at_retrying(int dir, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

[[nodiscard]] FileStatus require_regular(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_failure();
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegularFileError));
  return {};
}

[[nodiscard]] std::expected<UniqueFd, std::string> open_folder(const std::filesystem::path& dir) {
  const std::filesystem::path shown = dir.empty() ? std::filesystem::path(".") : dir;
  const int fd = open_at_retrying(AT_FDCWD, shown.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return os_failure();
  return UniqueFd(fd);
}

std::string random_suffix() {
  unsigned char bytes[kTemporarySuffixLength];
  // GRND_NONBLOCK makes the call fail rather than wait when the kernel's random pool is not ready
  // yet; a short result also takes the fallback.
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Early boot without entropy: the time and a counter still rarely collide, and a
    // collision only costs another try.
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL);
    for (auto& b : bytes) {
      b = static_cast<unsigned char>(seed);
      // Rotates by one byte, so the six output bytes are the six lowest bytes of the seed.
      seed = (seed >> 8) | (seed << 56);
    }
  }
  std::string out;
  for (const unsigned char b : bytes) out.push_back(kNameAlphabet[b % kNameAlphabet.size()]);
  return out;
}

}  // namespace

// ---- Folders -----------------------------------------------------------------------

std::expected<PrivateFolder, std::string> PrivateFolder::create(const std::filesystem::path& dir) {
  // Walk up to the first folder that exists, then create downwards, each 0700.
  std::vector<std::filesystem::path> missing;
  // For /a/b/c with only /a present, missing becomes /a/b/c, /a/b and the loop below makes them in
  // reverse. A relative path ends the walk when its parent is empty, an absolute one when "/" is
  // its own parent.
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
    // EEXIST is accepted because another process may have made the folder since the walk. If what
    // it made is not a directory, open() below fails on O_DIRECTORY. Folders that already existed
    // keep their mode.
    if (::mkdir(it->c_str(), kPrivateDir) != 0 && errno != EEXIST) return os_failure();
  }
  return open(dir);
}

std::expected<PrivateFolder, std::string> PrivateFolder::open(const std::filesystem::path& dir) {
  auto fd = open_folder(dir);
  if (!fd) return std::unexpected(fd.error());
  return PrivateFolder(std::move(*fd), dir);
}

std::expected<UniqueFd, std::string> PrivateFolder::open_file(std::string_view name,
                                                              FileAccess access,
                                                              IfMissing if_missing) const {
  if (!plain_name(name)) return os_failure(EINVAL);
  // O_NOFOLLOW refuses a symbolic link as the last component. O_NONBLOCK keeps the open from
  // waiting on a FIFO with no peer, and O_NOCTTY keeps a terminal from becoming the controlling
  // one; the check after the open then rejects both.
  int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  switch (access) {
    case FileAccess::Read:
      flags |= O_RDONLY;
      break;
    case FileAccess::ReadWrite:
      flags |= O_RDWR;
      break;
    case FileAccess::Append:
      // Readable as well, because end_at_line_boundary() has to read the last byte of the file it
      // appends to.
      flags |= O_RDWR | O_APPEND;
      break;
  }
  if (if_missing == IfMissing::Create) flags |= O_CREAT;
  const std::string file_name(name);
  // The mode counts only when the file is created here, and the umask may narrow it further; an
  // existing file keeps its own.
  const int fd = open_at_retrying(fd_.get(), file_name.c_str(), flags, kPrivateFile);
  if (fd < 0) return os_failure();
  UniqueFd file(fd);
  if (auto regular = require_regular(file.get()); !regular) return std::unexpected(regular.error());
  return file;
}

// A side file is looked at through a path-only descriptor, which takes no part in record
// locking: closing a real one would drop every lock this process holds on the file (a
// database's, which SQLite holds on its -shm and -wal files), and another program could
// then reset them under it. The descriptor never opens the file, so a FIFO never blocks.
std::expected<std::optional<UniqueFd>, std::string> PrivateFolder::path_if_present(std::string_view name) const {
  if (!plain_name(name)) return os_failure(EINVAL);
  const std::string file_name(name);
  const int fd = open_at_retrying(fd_.get(), file_name.c_str(), O_PATH | O_NOFOLLOW);
  if (fd < 0) {
    // A missing file is a success with an empty optional, so callers test the result twice: first
    // for an error, then for a file.
    if (errno == ENOENT) return std::nullopt;
    return os_failure();
  }
  UniqueFd file(fd);
  // O_NOFOLLOW with O_PATH gives the link itself: refused as a real open refuses it.
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return os_failure();
  // Comes before the regular-file check, which would also refuse a link but with a different
  // error.
  if (S_ISLNK(st.st_mode)) return os_failure(ELOOP);
  if (auto regular = require_regular(file.get()); !regular) return std::unexpected(regular.error());
  return std::optional<UniqueFd>(std::move(file));
}

// Takes all group and other permissions away: 0644 becomes 0600 and 0755 becomes 0700. A missing
// file is a success, and a mode that grants others nothing is left as it is.
FileStatus PrivateFolder::narrow_if_present(std::string_view name) const {
  auto file = path_if_present(name);
  if (!file) return std::unexpected(file.error());
  if (!*file) return {};
  struct stat st {};
  if (::fstat((*file)->get(), &st) != 0) return os_failure();
  if ((st.st_mode & 077) == 0) return {};
  // A path-only descriptor cannot be changed through itself; its /proc link names the
  // very file it was opened on.
  const std::string link = "/proc/self/fd/" + std::to_string((*file)->get());
  if (::chmod(link.c_str(), st.st_mode & 0700) != 0) return os_failure();
  return {};
}

FileStatus PrivateFolder::require_regular_if_present(std::string_view name) const {
  auto file = path_if_present(name);
  if (!file) return std::unexpected(file.error());
  return {};
}

// The size comes from the directory entry without opening the file. A missing file is an error
// here, unlike in the "if present" methods, and a symbolic link reports the size of the link
// itself.
std::expected<std::uint64_t, std::string> PrivateFolder::file_size(std::string_view name) const {
  if (!plain_name(name)) return os_failure(EINVAL);
  const std::string file_name(name);
  struct stat st {};
  if (::fstatat(fd_.get(), file_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return os_failure();
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::size_t, std::string> PrivateFolder::remove_leftover_temporaries(
    std::string_view name) const {
  // The listing gets a descriptor of its own: closedir closes it.
  const int listing_fd = open_at_retrying(fd_.get(), ".", O_RDONLY | O_DIRECTORY);
  if (listing_fd < 0) return os_failure();
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    const int error = errno;
    ::close(listing_fd);
    return os_failure(error);
  }
  // Names are collected first and removed after the listing is closed, since readdir makes no
  // promise about entries that change while it runs.
  std::vector<std::string> leftovers;
  // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    if (is_temporary_name_of(entry->d_name, name)) leftovers.emplace_back(entry->d_name);
  }
  const int read_error = errno;
  ::closedir(listing);
  if (read_error != 0) return os_failure(read_error);
  std::size_t removed = 0;
  for (const auto& leftover : leftovers) {
    // Another process may have taken it away already.
    if (::unlinkat(fd_.get(), leftover.c_str(), 0) == 0) {
      ++removed;
    } else if (errno != ENOENT) {
      return os_failure();
    }
  }
  return removed;
}

// ---- Descriptors -------------------------------------------------------------------

bool is_temporary_name_of(std::string_view candidate, std::string_view name) {
  // For "notes", "notes.tmp-aB3xY9" matches: 5 + 5 + 6 = 16 characters. The length check
  // guarantees that exactly the six suffix characters are left for the loop below. Infix, suffix
  // length and alphabet must stay in step with the names ReplacementFile::create() builds.
  if (candidate.size() != name.size() + kTemporaryInfix.size() + kTemporarySuffixLength) {
    return false;
  }
  if (!candidate.starts_with(name)) return false;
  candidate.remove_prefix(name.size());
  if (!candidate.starts_with(kTemporaryInfix)) return false;
  candidate.remove_prefix(kTemporaryInfix.size());
  for (const char c : candidate) {
    if (kNameAlphabet.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Same rule as PrivateFolder::narrow_if_present(), for a descriptor that is really open and so can
// be changed with fchmod.
FileStatus narrow_to_owner(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_failure();
  if ((st.st_mode & 077) == 0) return {};
  if (::fchmod(fd, st.st_mode & 0700) != 0) return os_failure();
  return {};
}

// write may take only part of the data, so the loop goes on with the rest. After a failure, a
// first part may already be in the file.
FileStatus write_all(int fd, std::string_view data) {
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

// Adds a newline when the last line has none, such as after an append that was cut short, so the
// next record starts on its own line. pread leaves the file position alone. The descriptor must be
// readable and should be in append mode, or the newline lands at the current position.
FileStatus end_at_line_boundary(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_failure();
  if (st.st_size == 0) return {};
  char last = 0;
  ssize_t n;
  do {
    n = ::pread(fd, &last, 1, st.st_size - 1);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return os_failure();
  if (n == 1 && last == '\n') return {};
  return write_all(fd, "\n");
}

FileStatus close_checked(UniqueFd fd) {
  // release() comes first so that the UniqueFd does not close the same number again. On Linux the
  // descriptor is gone even when close reports EINTR, so that counts as closed; other errors can
  // be the first news of a failed write.
  if (::close(fd.release()) != 0 && errno != EINTR) return os_failure();
  return {};
}

// ---- ReplacementFile ---------------------------------------------------------------

std::expected<ReplacementFile, std::string> ReplacementFile::create(const PrivateFolder& folder,
                                                                    std::string_view name) {
  if (!plain_name(name)) return os_failure(EINVAL);
  // A duplicate of the folder descriptor lets the replacement outlive the PrivateFolder it was
  // made from.
  const int folder_fd = ::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0);
  if (folder_fd < 0) return os_failure();
  UniqueFd own_folder(folder_fd);
  // Same folder as the target, so the final rename never crosses file systems.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string temporary = std::string(name) + std::string(kTemporaryInfix) + random_suffix();
    // O_EXCL makes creation fail if the name exists, so another writer's temporary is never
    // opened; EEXIST just draws a new suffix.
    const int fd = open_at_retrying(own_folder.get(), temporary.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, kPrivateFile);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return os_failure();
    }
    UniqueFd file(fd);
    // Exactly 0600 whatever the umask, so the replacement is as private as the file.
    if (::fchmod(file.get(), kPrivateFile) != 0) {
      const int error = errno;
      ::unlinkat(own_folder.get(), temporary.c_str(), 0);
      return os_failure(error);
    }
    return ReplacementFile(std::move(own_folder), std::move(file), std::string(name),
                           std::move(temporary));
  }
  return os_failure(EEXIST);
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      pending_(std::move(other.pending_)),
      committed_(other.committed_) {
  // Keeps the moved-from object's destructor from trying to unlink: the temporary now belongs to
  // this one.
  other.committed_ = true;
}

ReplacementFile::~ReplacementFile() {
  discard();
}

// committed_ really means that no temporary is left to remove. Setting it here makes a second
// call, such as the destructor's, do nothing.
void ReplacementFile::discard() {
  file_.reset();
  if (!committed_) {
    ::unlinkat(folder_.get(), temporary_.c_str(), 0);
    committed_ = true;
  }
}

FileStatus ReplacementFile::drain() {
  auto status = write_all(file_.get(), pending_);
  pending_.clear();
  return status;
}

// Small writes gather in pending_ until it holds 64 KiB, so an error from the disk may show up
// only in a later write() or in commit().
FileStatus ReplacementFile::write(std::string_view data) {
  if (!file_) return os_failure(EBADF);
  pending_.append(data);
  if (pending_.size() >= kWriteChunk) return drain();
  return {};
}

// Replaces the 0600 set by create(). It acts on the temporary, so the target appears with its
// final mode at the moment of the rename.
FileStatus ReplacementFile::set_mode(unsigned mode) {
  if (!file_) return os_failure(EBADF);
  if ((mode & ~07777u) != 0) return os_failure(EINVAL);
  if (::fchmod(file_.get(), static_cast<mode_t>(mode)) != 0) return os_failure();
  return {};
}

FileStatus ReplacementFile::commit() {
  if (!file_) return os_failure(EBADF);
  if (auto s = drain(); !s) return s;
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an incomplete file. Every failure up to and including the rename leaves committed_
  // false, so the destructor still removes the temporary.
  if (::fsync(file_.get()) != 0) return os_failure();
  if (auto s = close_checked(std::move(file_)); !s) return s;
  if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), target_.c_str()) != 0) {
    return os_failure();
  }
  committed_ = true;
  // Make the rename itself durable; the data is already safe, so a failure here is not
  // worth failing the rewrite for.
  (void)::fsync(folder_.get());
  return {};
}

}  // namespace halvern_platform
