// halvern/mcp/reports/process_facts_documents.h
//
// The process inspection document and the seven records nested in it, all with both
// writers, and the small rules the inspection builder fills them by.
//
//   ProcessDylib lib = process_dylib("/usr/lib/x86_64-linux-gnu/libc.so.6", false);
//   lib.category;                               // "system"
//   report.dylib_summary = dylib_summary(report.loaded_dylibs);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/components.h"
#include "halvern/model/record.h"

namespace halvern_mcp {

// The parsed ps row of the pid; a field is none when its column was empty or unreadable.
struct ProcessPsSummary {
  std::optional<std::uint32_t> parent_pid;
  std::optional<std::string> user;
  std::optional<std::string> status;  // the stat column as printed ("S", "R+")
  std::optional<float> cpu_percent;
  std::optional<std::uint64_t> resident_bytes;  // see ps_resident_bytes
  std::optional<std::string> command;           // full command line
  friend bool operator==(const ProcessPsSummary&, const ProcessPsSummary&) = default;
};
// clang-format off
HALVERN_RECORD(ProcessPsSummary,
               none_if_absent("parent_pid", &Self::parent_pid),
               none_if_absent("user", &Self::user),
               none_if_absent("status", &Self::status),
               none_if_absent("cpu_percent", &Self::cpu_percent),
               none_if_absent("resident_bytes", &Self::resident_bytes),
               none_if_absent("command", &Self::command));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessPsSummary, Both);

// The application the executable belongs to; on Linux the desktop entry of its
// application root.
struct ProcessBundleInfo {
  std::optional<std::string> bundle_id;
  std::optional<std::string> bundle_path;
  std::optional<std::string> name;
  std::optional<std::string> short_version;
  std::optional<std::string> version;
  friend bool operator==(const ProcessBundleInfo&, const ProcessBundleInfo&) = default;
};
// clang-format off
HALVERN_RECORD(ProcessBundleInfo,
               none_if_absent("bundle_id", &Self::bundle_id),
               none_if_absent("bundle_path", &Self::bundle_path),
               none_if_absent("name", &Self::name),
               none_if_absent("short_version", &Self::short_version),
               none_if_absent("version", &Self::version));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessBundleInfo, Both);

// Signing facts of the executable. The member is_signed is written under the key
// "signed".
struct ProcessSignatureInfo {
  bool is_signed = false;
  std::optional<std::string> signing_id;
  std::optional<std::string> team_id;
  std::vector<std::string> authority;  // leaf first
  std::optional<bool> notarized;       // none for an unsigned executable
  std::string classification;          // halvern_model::classify_signature
  bool is_adhoc = false;
  std::optional<std::string> note;  // why the facts are incomplete
  friend bool operator==(const ProcessSignatureInfo&, const ProcessSignatureInfo&) = default;
};
// clang-format off
HALVERN_RECORD(ProcessSignatureInfo,
               required("signed", &Self::is_signed),
               none_if_absent("signing_id", &Self::signing_id),
               none_if_absent("team_id", &Self::team_id),
               required("authority", &Self::authority),
               none_if_absent("notarized", &Self::notarized),
               required("classification", &Self::classification),
               required("is_adhoc", &Self::is_adhoc),
               none_if_absent("note", &Self::note));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessSignatureInfo, Both);

// One environment variable; value holds the mask when it looks like a secret.
struct EnvVarEntry {
  std::string key;
  std::string value;
  friend bool operator==(const EnvVarEntry&, const EnvVarEntry&) = default;
};
// clang-format off
HALVERN_RECORD(EnvVarEntry,
               required("key", &Self::key),
               required("value", &Self::value));
// clang-format on
HALVERN_REPORT_WRITERS(EnvVarEntry, Both);

// The startup definition that starts the executable: "launch-daemon",
// "launch-agent" or "user-launch-agent"; plist_path holds the definition's file.
struct StartupEntryInfo {
  std::string kind;
  std::optional<std::string> label;
  std::string plist_path;
  friend bool operator==(const StartupEntryInfo&, const StartupEntryInfo&) = default;
};
// clang-format off
HALVERN_RECORD(StartupEntryInfo,
               required("kind", &Self::kind),
               none_if_absent("label", &Self::label),
               required("plist_path", &Self::plist_path));
// clang-format on
HALVERN_REPORT_WRITERS(StartupEntryInfo, Both);

// One shared library mapped into the process.
struct ProcessDylib {
  std::string path;
  std::string name;      // last path component
  std::string category;  // "system" or "third_party", see library_category
  bool injected = false;  // named in the preload list
  friend bool operator==(const ProcessDylib&, const ProcessDylib&) = default;
};
// clang-format off
HALVERN_RECORD(ProcessDylib,
               required("path", &Self::path),
               required("name", &Self::name),
               required("category", &Self::category),
               required("injected", &Self::injected));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessDylib, Both);

struct DylibSummary {
  std::uint32_t total = 0;
  std::uint32_t third_party = 0;
  std::uint32_t injected = 0;
  friend bool operator==(const DylibSummary&, const DylibSummary&) = default;
};
// clang-format off
HALVERN_RECORD(DylibSummary,
               required("total", &Self::total),
               required("third_party", &Self::third_party),
               required("injected", &Self::injected));
// clang-format on
HALVERN_REPORT_WRITERS(DylibSummary, Both);

// Everything the monitor knows of one pid, with the notes to heed before acting on it.
struct ProcessInspectionReport {
  std::uint64_t captured_at_millis = 0;
  std::uint32_t pid = 0;
  bool alive = false;
  std::optional<std::string> entity_id;
  std::optional<std::string> display_name;
  std::optional<std::string> component_title;
  std::optional<std::string> component_kind;  // component_kind_text
  std::optional<std::string> executable_path;
  std::optional<std::string> command_line;
  std::optional<std::string> cwd;
  std::optional<std::string> user;
  std::optional<std::uint32_t> parent_pid;
  std::optional<std::string> parent_summary;
  std::optional<float> cpu_percent;
  std::optional<std::uint64_t> memory_bytes;
  std::optional<std::uint64_t> memory_physical_footprint_bytes;
  std::optional<std::uint64_t> start_time_millis;
  std::vector<std::uint32_t> child_pids;
  std::uint32_t sibling_process_count = 0;
  std::optional<ProcessPsSummary> ps;
  std::optional<ProcessBundleInfo> bundle;
  std::optional<ProcessSignatureInfo> signature;
  std::vector<std::string> entitlements;
  std::vector<EnvVarEntry> environment;
  std::optional<std::string> environment_note;
  std::optional<StartupEntryInfo> startup_entry;
  std::vector<ProcessDylib> loaded_dylibs;
  DylibSummary dylib_summary;
  std::vector<std::string> safety_notes;
  friend bool operator==(const ProcessInspectionReport&, const ProcessInspectionReport&) = default;
};
// clang-format off
HALVERN_RECORD(ProcessInspectionReport,
               required("captured_at_millis", &Self::captured_at_millis),
               required("pid", &Self::pid),
               required("alive", &Self::alive),
               none_if_absent("entity_id", &Self::entity_id),
               none_if_absent("display_name", &Self::display_name),
               none_if_absent("component_title", &Self::component_title),
               none_if_absent("component_kind", &Self::component_kind),
               none_if_absent("executable_path", &Self::executable_path),
               none_if_absent("command_line", &Self::command_line),
               none_if_absent("cwd", &Self::cwd),
               none_if_absent("user", &Self::user),
               none_if_absent("parent_pid", &Self::parent_pid),
               none_if_absent("parent_summary", &Self::parent_summary),
               none_if_absent("cpu_percent", &Self::cpu_percent),
               none_if_absent("memory_bytes", &Self::memory_bytes),
               none_if_absent("memory_physical_footprint_bytes",
                              &Self::memory_physical_footprint_bytes),
               none_if_absent("start_time_millis", &Self::start_time_millis),
               required("child_pids", &Self::child_pids),
               required("sibling_process_count", &Self::sibling_process_count),
               none_if_absent("ps", &Self::ps),
               none_if_absent("bundle", &Self::bundle),
               none_if_absent("signature", &Self::signature),
               required("entitlements", &Self::entitlements),
               required("environment", &Self::environment),
               none_if_absent("environment_note", &Self::environment_note),
               none_if_absent("startup_entry", &Self::startup_entry),
               required("loaded_dylibs", &Self::loaded_dylibs),
               required("dylib_summary", &Self::dylib_summary),
               required("safety_notes", &Self::safety_notes));
// clang-format on
HALVERN_REPORT_WRITERS(ProcessInspectionReport, Both);

// ps prints resident memory in KiB: the bytes, held at the largest u64.
[[nodiscard]] std::uint64_t ps_resident_bytes(std::uint64_t kib);

// Directories whose libraries count as "system"; a path must lie below one of them.
inline constexpr std::string_view kSystemLibraryDirectories[] = {
    "/System/", "/usr/lib/", "/Library/Apple/", "/lib/", "/lib64/", "/usr/lib64/",
};

// "system" for a path under one of kSystemLibraryDirectories, "third_party" for every
// other (/usr/libexec/ included: the rule needs the directory itself).
[[nodiscard]] std::string_view library_category(std::string_view path);

// The record of one mapped library: its name is the last path component.
[[nodiscard]] ProcessDylib process_dylib(std::string path, bool injected);

[[nodiscard]] DylibSummary dylib_summary(std::span<const ProcessDylib> libraries);

// "Process", "Command" or "AdapterContext".
[[nodiscard]] std::string component_kind_text(halvern_model::ComponentKind kind);

// What a signature check found, before classification. Every member has an
// initialiser so designated initialisers may leave any of them out.
struct SignatureFacts {
  bool is_signed = false;  // from a check that verified the signature
  std::optional<std::string> signing_id = std::nullopt;
  std::optional<std::string> team_id = std::nullopt;
  std::vector<std::string> authority = {};
  std::optional<bool> notarized = std::nullopt;  // none where the platform has none
  std::optional<std::string> note = std::nullopt;
};

// The signature record: classification and is_adhoc by halvern_model::classify_signature;
// notarized is none for an unsigned executable whatever the facts say.
[[nodiscard]] ProcessSignatureInfo process_signature_info(SignatureFacts facts);

}  // namespace halvern_mcp
