// File access of the diagnostics log on Linux: private folders and files, whole-line
// appends, line reading through a fixed buffer and rewrites that replace the file by
// rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace halvern_diagnostics::linux_io {

using Status = std::expected<void, std::string>;

// "<description> (os error N)", the display text of a failed system call.
std::string os_error_text(int error_number);

// Creates dir and every missing ancestor with mode 0700; existing folders are left as
// they are.
Status create_private_dirs(const std::filesystem::path& dir);

// Creates the file (0600) when it does not exist; an existing file that others may read
// is narrowed to 0600. Anything but a regular file in its place is an error.
Status ensure_private_file(const std::filesystem::path& path);

// Opens (creating 0600), appends the whole text and closes again.
Status append_to_file(const std::filesystem::path& path, std::string_view text);

// Truncates the file to 0 bytes, creating it (0600) when missing.
Status truncate_file(const std::filesystem::path& path);

// Reads a file line by line through an 8192-byte buffer. A line ends at a line feed
// (an optional carriage return before it is dropped); a last line without one counts.
class LineReader {
 public:
  static std::expected<LineReader, std::string> open(const std::filesystem::path& path);
  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&&) = delete;
  ~LineReader();

  enum class Result { Line, End, Error };
  // On Error, error() holds the text.
  Result next(std::string& line);
  const std::string& error() const { return error_; }

 private:
  explicit LineReader(int fd) : fd_(fd) {}
  bool fill();

  int fd_ = -1;
  char buffer_[8192];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::string error_;
};

// Writes a replacement for a file into a temporary file beside it (0600) and puts it in
// place with commit(): data flushed to disk, then renamed over the target. Until commit
// succeeds the target is untouched; a writer dropped without commit removes its
// temporary file.
class AtomicFileWriter {
 public:
  static std::expected<AtomicFileWriter, std::string> create(const std::filesystem::path& target);
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  ~AtomicFileWriter();

  Status write(std::string_view data);
  Status commit();
  const std::filesystem::path& temporary_path() const { return temp_; }

 private:
  AtomicFileWriter(int fd, std::filesystem::path target, std::filesystem::path temp)
      : fd_(fd), target_(std::move(target)), temp_(std::move(temp)) {}
  Status drain();
  void discard();

  int fd_ = -1;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::string pending_;
  bool committed_ = false;
};

// Size from the file's metadata; none when it cannot be read.
std::expected<std::uint64_t, std::string> file_size(const std::filesystem::path& path);

}  // namespace halvern_diagnostics::linux_io
