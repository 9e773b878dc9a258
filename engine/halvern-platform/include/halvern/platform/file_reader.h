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
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halvern_platform {

// A failed file operation: the errno value and a message naming the path, in the
// form "/proc/42/cwd: Permission denied (os error 13)".
struct IoError {
  int code = 0;
  std::string message;

  // The path (or one of its directories) does not exist.
  [[nodiscard]] bool not_found() const;
};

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

  // The path exists (links followed).
  [[nodiscard]] bool exists(std::string_view path) const;

  // The path is a directory (links followed).
  [[nodiscard]] bool is_directory(std::string_view path) const;

 private:
  struct RootHandle;
  [[nodiscard]] std::expected<int, IoError> open_at(std::string_view path, int flags) const;
  [[nodiscard]] std::string shown(std::string_view path) const;

  std::string root_;
  std::shared_ptr<const RootHandle> handle_;
};

}  // namespace halvern_platform
