// halvern/mcp/reports/loaded_libraries.h
//
// The shared libraries mapped into a process, read from the Linux process table: every
// ".so" file mapping of /proc/<pid>/maps once, in address order, each marked injected
// when the process's LD_PRELOAD or /etc/ld.so.preload names it.
//
//   halvern_platform::FileReader files;                  // the real "/"
//   auto libraries = read_loaded_libraries(files, pid);  // or an error text
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/reports/process_facts_documents.h"
#include "halvern/platform/file_reader.h"

namespace halvern_mcp {

// Whether a path's last component names a shared object: "libc.so.6", "ld-linux.so.2",
// "libz.so", not "x.sock" or "libso".
[[nodiscard]] bool is_shared_object_path(std::string_view path);

// The preload entries of one list: whitespace- or colon-separated names or paths.
[[nodiscard]] std::vector<std::string> preload_entries(std::string_view list);

// Fails only when the maps file cannot be read (the process is gone, or belongs to
// another user under a strict ptrace policy); an unreadable environment or preload
// file marks nothing injected.
[[nodiscard]] std::expected<std::vector<ProcessDylib>, std::string> read_loaded_libraries(
    const halvern_platform::FileReader& files, std::uint32_t pid);

// The kind text of the startup entry whose unit file lies at unit_path: "launch-daemon"
// for system units, "launch-agent" for the machine's user units (/etc/systemd/user,
// /usr/lib/systemd/user), "user-launch-agent" for units under
// <user_config_home>/systemd/user; empty for a path in none of these.
[[nodiscard]] std::string_view startup_entry_kind(std::string_view unit_path,
                                                  std::string_view user_config_home);

}  // namespace halvern_mcp
