// halvern/platform/private_file.h
//
// Files that are the user's alone: the diagnostics log, the history database and
// whatever else the engine keeps in its data folder. Their content carries paths,
// command lines and window titles, so folders are made 0700 and files 0600.
//
//   auto folder = PrivateFolder::create(data_folder(process_environment()));
//   auto file = folder->open_file("diagnostics.ndjson", FileAccess::Append, IfMissing::Create);
//   auto replacement = ReplacementFile::create(*folder, "diagnostics.ndjson");
//   (void)replacement->write(text);
//   if (auto done = replacement->commit(); !done) report(done.error());
//
// A file is always opened relative to its folder's descriptor with O_NOFOLLOW and
// O_NONBLOCK and must then be a regular file: a symbolic link in the file's place is
// refused (never followed out of the folder, not even to create its target), and a
// FIFO or device cannot block the opener. Modes change through the descriptor, never
// by name. The folder path itself may pass through symbolic links: where the data
// folder lives is the user's choice.
//
// Errors read "<description> (os error N)", or "not a regular file".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "halvern/platform/unique_fd.h"

namespace halvern_platform {

using FileStatus = std::expected<void, std::string>;

inline constexpr std::string_view kNotRegularFileError = "not a regular file";

enum class FileAccess {
  Read,       // read only
  ReadWrite,  // read and write at any offset
  Append,     // read, and every write at the end
};

enum class IfMissing {
  Fail,    // "No such file or directory (os error 2)"
  Create,  // created 0600 (less when the umask takes more)
};

// A folder held open by its descriptor; the files in it are reached only through it.
// Moves, never copies; safe to use from several threads at once.
class PrivateFolder {
 public:
  // Creates dir and every missing ancestor with mode 0700 (existing folders are left as
  // they are) and opens it. An empty path means the working folder.
  [[nodiscard]] static std::expected<PrivateFolder, std::string> create(
      const std::filesystem::path& dir);
  // Opens an existing folder.
  [[nodiscard]] static std::expected<PrivateFolder, std::string> open(
      const std::filesystem::path& dir);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] int descriptor() const { return fd_.get(); }

  // Opens the regular file `name` (one path component) in this folder.
  [[nodiscard]] std::expected<UniqueFd, std::string> open_file(std::string_view name,
                                                               FileAccess access,
                                                               IfMissing if_missing) const;

  // Narrows an existing file that others may read or write to the owner's bits; a
  // missing file is left missing. For side files another program or an older run may
  // have left with a wider mode. Like the check below, it never opens the file, so the
  // record locks this process holds on it (SQLite's on a database and its side files)
  // stay in place.
  [[nodiscard]] FileStatus narrow_if_present(std::string_view name) const;

  // Fails unless the file is missing or a regular file; changes nothing.
  [[nodiscard]] FileStatus require_regular_if_present(std::string_view name) const;

  // The file's size from its metadata (the entry itself, never a link's target).
  [[nodiscard]] std::expected<std::uint64_t, std::string> file_size(std::string_view name) const;

  // Removes what a rewrite of `name` interrupted by a crash left behind: entries named
  // "<name>.tmp-" and six letters or digits. Gives the number removed.
  [[nodiscard]] std::expected<std::size_t, std::string> remove_leftover_temporaries(
      std::string_view name) const;

 private:
  PrivateFolder(UniqueFd fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}
  // A path-only descriptor of the regular file, or nothing when it is missing.
  [[nodiscard]] std::expected<std::optional<UniqueFd>, std::string> path_if_present(std::string_view name) const;

  UniqueFd fd_;
  std::filesystem::path path_;
};

// Whether candidate is a temporary replacement file of `name`.
[[nodiscard]] bool is_temporary_name_of(std::string_view candidate, std::string_view name);

// Clears the group and other bits of an open file, through its descriptor.
[[nodiscard]] FileStatus narrow_to_owner(int fd);

// Writes all of data, retrying short writes and interruptions.
[[nodiscard]] FileStatus write_all(int fd, std::string_view data);

// Makes sure an open file ends at a line boundary (it is empty or its last byte is a
// line feed), appending a line feed otherwise, so a line written next cannot join a
// partial one. The descriptor must be readable and opened for appending.
[[nodiscard]] FileStatus end_at_line_boundary(int fd);

// Closes the descriptor, reporting delayed write errors (on network file systems, say).
[[nodiscard]] FileStatus close_checked(UniqueFd fd);

// Writes a replacement for a file into a temporary file beside it (0600, named
// "<name>.tmp-XXXXXX") and puts it in place with commit(): data flushed to disk, then
// renamed over the target. Until commit succeeds the target is untouched; a writer
// dropped without commit removes its temporary file. set_mode widens or narrows the
// replacement, for a file another program owns whose mode must survive the rewrite.
class ReplacementFile {
 public:
  [[nodiscard]] static std::expected<ReplacementFile, std::string> create(
      const PrivateFolder& folder, std::string_view name);
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ~ReplacementFile();

  [[nodiscard]] FileStatus write(std::string_view data);
  // The permission bits (07777 at most) the replacement carries once committed.
  [[nodiscard]] FileStatus set_mode(unsigned mode);
  [[nodiscard]] FileStatus commit();
  [[nodiscard]] const std::string& temporary_name() const { return temporary_; }

 private:
  ReplacementFile(UniqueFd folder, UniqueFd file, std::string target, std::string temporary)
      : folder_(std::move(folder)),
        file_(std::move(file)),
        target_(std::move(target)),
        temporary_(std::move(temporary)) {}
  [[nodiscard]] FileStatus drain();
  void discard();

  UniqueFd folder_;  // a descriptor of its own, so the writer may outlive the folder object
  UniqueFd file_;
  std::string target_;
  std::string temporary_;
  std::string pending_;
  bool committed_ = false;
};

}  // namespace halvern_platform
