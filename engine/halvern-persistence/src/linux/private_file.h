// Private files for the history database: the snapshots carry process names, paths
// and window titles, so the file is the user's alone. SQLite gives its -wal and -shm
// files the database file's mode, so creating this one 0600 covers all three.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace halvern_persistence::linux_fs {

// Creates the missing folders above path (0700; existing ones are left as they are)
// and the file itself (0600) when it does not exist. An existing regular file that
// others may read or write is narrowed to the owner's bits. Anything but a regular
// file in its place is an error. Errors read "<description> (os error N)".
std::expected<void, std::string> ensure_private_file(const std::filesystem::path& path);

// Narrows an existing regular file that others may read or write to the owner's bits;
// a missing file is left missing. For the -wal and -shm files an older run or another
// tool may have left behind with a wider mode.
std::expected<void, std::string> narrow_if_present(const std::filesystem::path& path);

}  // namespace halvern_persistence::linux_fs
