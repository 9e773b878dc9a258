// halvern/platform/file_reader.h
//
// Reads files of a directory tree that stands in for "/". Production readers use
// the real root; tests point one at a temporary tree of proc/ and sys/ files.
//
//   halvern_platform::FileReader files("/tmp/fixture");   // or FileReader() for "/"
//   auto stat = files.read_file("/proc/stat");           // reads /tmp/fixture/proc/stat
//
// Paths are given as if the root were "/" (a leading "/" is optional). A path with a
// ".." component is refused, and when the root is not "/" symbolic links are resolved
// inside the root (an absolute link target starts at the root, and ".." in a link
// stops there), so nothing a caller passes reads outside the tree by accident.
// Readers are cheap to copy and safe to use from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/platform/unique_fd.h"

namespace halvern_platform {

// A failed file operation: the errno value and a message naming the path, in the
// form "/proc/42/cwd: Permission denied (os error 13)".
struct IoError {
  int code = 0;
  std::string message;

  // The path (or one of its directories) does not exist.
  [[nodiscard]] bool not_found() const;
};

// What stat tells about a file: enough to see that a file was replaced or changed.
struct FileMetadata {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_nanos = 0;  // since the epoch
  std::int64_t changed_nanos = 0;   // status change, since the epoch
  bool is_regular = false;
  bool is_directory = false;
  friend bool operator==(const FileMetadata&, const FileMetadata&) = default;
};

// "a/./b/../c" gives "/a/c", without looking at the file system: FileReader refuses
// ".." components, so link targets are normalised before they are read.
[[nodiscard]] std::string normalize_path(std::string_view path);

class FileReader {
 public:
  // Largest file read_file reads unless told otherwise; kernel files are small.
  static constexpr std::size_t kDefaultLimit = 1 << 20;

  // A reader rooted at root. When the root cannot be opened every call fails with
  // that error.
  explicit FileReader(std::string root);
  // A reader of the real "/".
  FileReader() : FileReader("/") {}

  [[nodiscard]] const std::string& root() const { return root_; }

  // The whole file. More than limit bytes fails with EFBIG.
  [[nodiscard]] std::expected<std::string, IoError> read_file(
      std::string_view path, std::size_t limit = kDefaultLimit) const;

  // The file with trailing white space (the kernel's line feed) removed: the form of
  // one-value sysfs and procfs files.
  [[nodiscard]] std::expected<std::string, IoError> read_value(std::string_view path) const;

  // Entry names of a directory, sorted bytewise, without "." and "..".
  [[nodiscard]] std::expected<std::vector<std::string>, IoError> list_directory(
      std::string_view path) const;

  // The target of a symbolic link, as stored (not resolved).
  [[nodiscard]] std::expected<std::string, IoError> read_link(std::string_view path) const;

  // The path with every symbolic link of its last component followed inside the root
  // (at most 16 hops; relative targets are taken from the link's folder), each step
  // normalised: the file a link chain ends at, or the path as far as it resolves.
  [[nodiscard]] std::string resolve_links(std::string_view path) const;

  // The path exists (links followed).
  [[nodiscard]] bool exists(std::string_view path) const;

  // The path is a directory (links followed).
  [[nodiscard]] bool is_directory(std::string_view path) const;

  // Device, inode, size and times of the path (links followed).
  [[nodiscard]] std::expected<FileMetadata, IoError> metadata(std::string_view path) const;

  // The path opened read-only with extra_flags added (O_NONBLOCK, O_NOFOLLOW...), for
  // callers that stream a file too large for read_file.
  [[nodiscard]] std::expected<UniqueFd, IoError> open_read(std::string_view path,
                                                           int extra_flags = 0) const;

 private:
  struct RootHandle;
  [[nodiscard]] std::expected<int, IoError> open_at(std::string_view path, int flags) const;
  [[nodiscard]] std::string shown(std::string_view path) const;

  std::string root_;
  std::shared_ptr<const RootHandle> handle_;
};

// One reader of the real root for the whole process.
[[nodiscard]] const FileReader& real_root_reader();

}  // namespace halvern_platform
