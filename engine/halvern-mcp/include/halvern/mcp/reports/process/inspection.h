// halvern/mcp/reports/process/inspection.h
//
// The inspection report of one pid: where the snapshot puts it, its live facts, its
// package, file capabilities, application root, starting unit, environment (likely
// secrets masked) and mapped libraries, with the notes to heed before acting on it.
//
//   auto host = InspectionHost::from_environment();        // the real machine
//   std::string json = process_inspect_json(source, pid, host);   // or the error text
//
// Everything is read through the host's FileReader; tests point it at a fixture tree.
// Nothing here runs a tool or changes the machine.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/process_facts_documents.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/platform/file_reader.h"

namespace halvern_reputation {
class DpkgSigning;
}

namespace halvern_mcp::reports::process::inspection {

// What the inspection reads besides the snapshot.
struct InspectionHost {
  halvern_platform::FileReader files;  // stands for "/"
  // The package database; none: one shared index of files' root.
  const halvern_reputation::DpkgSigning* signing = nullptr;
  // The engine's HOME and XDG_CONFIG_HOME; user unit folders are skipped without an
  // absolute one.
  std::optional<std::string> home;
  std::optional<std::string> config_home;
  std::uint32_t own_pid = 0;  // the engine's process

  // The real root, this process's environment and pid.
  [[nodiscard]] static InspectionHost from_environment();
  // $XDG_CONFIG_HOME, else $HOME/.config; none unless absolute.
  [[nodiscard]] std::optional<std::string> user_config_home() const;
};

// Where a pid sits in the snapshot: the first component carrying it, whatever its kind.
struct ProcessComponentContext {
  std::string entity_id;
  std::string display_name;
  std::string component_title;
  std::string component_kind;  // "Process", "Command", "AdapterContext"
  std::optional<std::string> executable_path;
  std::optional<std::string> command_line;
  std::optional<std::string> cwd;
  std::optional<std::string> user;
  std::optional<std::string> parent_summary;
  std::uint64_t memory_bytes = 0;
  std::uint64_t memory_physical_footprint_bytes = 0;
  std::uint64_t start_time_millis = 0;
  float cpu_percent = 0;
  std::uint32_t sibling_process_count = 0;  // entity_process_ids of the entity
};

[[nodiscard]] std::optional<ProcessComponentContext> process_component_context(
    const halvern_model::SystemSnapshot& snapshot, std::uint32_t pid);

[[nodiscard]] std::expected<ProcessInspectionReport, std::string> build_process_inspection(
    const HalvernMcpDataSource& source, std::uint32_t pid, const InspectionHost& host);
[[nodiscard]] std::expected<ProcessInspectionReport, std::string> build_process_inspection(
    const HalvernMcpDataSource& source, std::uint32_t pid);

// The report as compact JSON, or the builder's error text.
[[nodiscard]] std::string process_inspect_json(const HalvernMcpDataSource& source, std::uint32_t pid,
                                               const InspectionHost& host);
[[nodiscard]] std::string process_inspect_json(const HalvernMcpDataSource& source, std::uint32_t pid);

// ---- Environment ------------------------------------------------------------------

struct ProcessEnvironment {
  std::vector<EnvVarEntry> entries;  // at most 512, secrets masked
  std::optional<std::string> note;
  std::vector<EnvVarEntry> unmasked;  // the same entries before masking, for the readers here
};

// The environment block of /proc/<pid>/environ, at most sysconf(_SC_ARG_MAX) bytes.
[[nodiscard]] ProcessEnvironment read_process_environment(const halvern_platform::FileReader& files,
                                                          std::uint32_t pid);

// Reads an environ block's bytes: NUL-separated "KEY=value" strings up to an empty
// one; invalid UTF-8 or no "=" skipped; 512 kept, secrets masked, notes composed.
[[nodiscard]] ProcessEnvironment parse_environment_block(std::string_view block);

// ---- Signature, capabilities, application root --------------------------------------

// The package facts of an executable: "signed" when an installed package owns it and
// its MD5 matches the package's record; authority ["Debian package: {package}"],
// signing_id the package; notarized stays none, as packages carry no such mark.
[[nodiscard]] ProcessSignatureInfo read_process_signature(const halvern_reputation::DpkgSigning& signing,
                                                          std::string_view executable_path);
// The same through the shared index of the real root.
[[nodiscard]] ProcessSignatureInfo read_process_signature(std::string_view executable_path);
// That shared index: one per process, built on first use.
[[nodiscard]] const halvern_reputation::DpkgSigning& shared_signing();

// File capability names ("cap_net_raw") of the executable below files' root, sorted,
// plus "setuid"/"setgid" for those mode bits. Empty when there are none or it is
// unreadable.
[[nodiscard]] std::vector<std::string> read_entitlements(const halvern_platform::FileReader& files,
                                                         std::string_view executable_path);

// The Flatpak, Snap or AppImage the process runs from; none for anything else.
[[nodiscard]] std::optional<ProcessBundleInfo> read_process_bundle(const halvern_platform::FileReader& files,
                                                                   std::uint32_t pid,
                                                                   std::string_view executable_path,
                                                                   const std::vector<EnvVarEntry>& environment);

// ---- Startup entry and key readers ----------------------------------------------------

// The systemd unit that started the process (from /proc/<pid>/cgroup), else the first
// ".service" of /etc/systemd/user, /etc/systemd/system or the user unit folder whose
// first ExecStart word is the executable.
[[nodiscard]] std::optional<StartupEntryInfo> find_startup_entry(const InspectionHost& host, std::uint32_t pid,
                                                                 std::string_view executable_path);

// The unit a cgroup file names: the last ".service" component of the unified (or
// systemd) hierarchy's path, and whether it runs under a user manager.
struct CgroupUnit {
  std::string unit;
  bool user_scope = false;
  friend bool operator==(const CgroupUnit&, const CgroupUnit&) = default;
};
[[nodiscard]] std::optional<CgroupUnit> cgroup_service_unit(std::string_view cgroup_text);

// Every value of key in [section] of a unit file's text, in file order (line
// continuations joined, comments skipped; an empty assignment clears the list, as
// systemd reads list settings).
[[nodiscard]] std::vector<std::string> unit_file_values(std::string_view unit_text, std::string_view section,
                                                        std::string_view key);
// The value systemd uses for a single-valued key: the last assignment.
[[nodiscard]] std::optional<std::string> unit_file_value(std::string_view unit_text, std::string_view section,
                                                         std::string_view key);
// The words of the first ExecStart= of [Service] by systemd quoting, the prefixes
// "@-:+!" dropped; empty without one.
[[nodiscard]] std::vector<std::string> unit_exec_words(std::string_view unit_text);
// The first of those words. None without one.
[[nodiscard]] std::optional<std::string> unit_exec_program(std::string_view unit_text);

// Words of a command line by systemd's and the desktop entry's quoting: blanks
// separate, double or single quotes group, a backslash escapes the next character.
[[nodiscard]] std::vector<std::string> split_quoted_words(std::string_view command);

// The value of key in the [Desktop Entry] group (the unlocalised key; escapes \s \n
// \t \r \\ decoded). None without one.
[[nodiscard]] std::optional<std::string> desktop_entry_value(std::string_view desktop_text, std::string_view key);
// The words of a desktop entry's Exec= with field codes (%f %F %u %U %i %c %k ...)
// removed and "%%" read as "%".
[[nodiscard]] std::vector<std::string> desktop_exec_words(std::string_view exec);

}  // namespace halvern_mcp::reports::process::inspection
