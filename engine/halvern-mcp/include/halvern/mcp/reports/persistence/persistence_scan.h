// halvern/mcp/reports/persistence/persistence_scan.h
//
// The startup and persistence scan: everything that starts code without the user
// launching it (systemd unit folders, XDG autostart entries, the user's crontab and the
// machine's tables in /etc/cron.d), each
// item classified with a risk level, reasons and hints, counted, and written as one
// compact JSON document.
//
//   std::string fast = persistence_scan_json();        // fast: no package checks
//   std::string deep = persistence_deep_scan_json();   // entries and what they run against packages
//
// Files are read through the host's FileReader (its root stands for "/"), so tests scan
// a temporary tree with its own package database; the crontab comes from `crontab -l`
// through the host's runner. The programs that units, desktop entries and cron lines
// name are never run, only looked up in the package index. What an entry runs is judged
// by the file that holds its code: a script given to a shell or interpreter, else the
// program. A packaged program vouches for an item only when the item's own files are
// package files and the user did not make it; only such an item, whose program is also
// one, is the system's own (is_apple), which a person may hide.
//
// The last completed scan is kept in one process-wide slot. A fast scan whose
// fingerprint (cache_key) and per-item recently-modified flags equal the slot's answers
// with the stored document; a deep scan is always made afresh, because its fingerprint
// rests on times and sizes that a file's owner can set.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/reports/process_facts_documents.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/record.h"
#include "halvern/platform/command_runner.h"
#include "halvern/platform/environment.h"
#include "halvern/platform/file_reader.h"

namespace halvern_reputation {
class DpkgSigning;
}

namespace halvern_mcp::reports::persistence {

// At most this many unit items are read; autostart entries and the cron tables are
// skipped once the list holds as many.
inline constexpr std::size_t kItemLimit = 4000;
// "Changed within the last 7 days".
inline constexpr std::uint64_t kRecentMillis = 604'800'000;

struct PersistenceScanSummary {
  std::uint64_t total_items = 0;
  std::uint64_t expected_count = 0;
  std::uint64_t review_count = 0;
  std::uint64_t warning_count = 0;
  std::uint64_t danger_count = 0;
  std::uint64_t recently_modified_count = 0;
  std::uint64_t user_scope_count = 0;
  std::uint64_t system_scope_count = 0;
  std::uint64_t missing_target_count = 0;
  std::uint64_t unknown_signature_count = 0;
  std::uint64_t unsigned_or_adhoc_count = 0;
  friend bool operator==(const PersistenceScanSummary&, const PersistenceScanSummary&) = default;
};
// clang-format off
HALVERN_RECORD(PersistenceScanSummary,
               required("total_items", &Self::total_items),
               required("expected_count", &Self::expected_count),
               required("review_count", &Self::review_count),
               required("warning_count", &Self::warning_count),
               required("danger_count", &Self::danger_count),
               required("recently_modified_count", &Self::recently_modified_count),
               required("user_scope_count", &Self::user_scope_count),
               required("system_scope_count", &Self::system_scope_count),
               required("missing_target_count", &Self::missing_target_count),
               required("unknown_signature_count", &Self::unknown_signature_count),
               required("unsigned_or_adhoc_count", &Self::unsigned_or_adhoc_count));
// clang-format on
HALVERN_REPORT_WRITERS(PersistenceScanSummary, Both);

// A source the scan cannot read without elevated rights.
struct DegradedSource {
  std::string source;
  std::string reason;
  friend bool operator==(const DegradedSource&, const DegradedSource&) = default;
};
// clang-format off
HALVERN_RECORD(DegradedSource,
               required("source", &Self::source),
               required("reason", &Self::reason));
// clang-format on
HALVERN_REPORT_WRITERS(DegradedSource, Both);

// One startup item.
struct PersistenceItem {
  std::string kind;       // "launch-agent" ... "login-item", "cron"
  std::string mechanism;  // mechanism_label(kind)
  std::string owner;      // "current user", "machine", "system"
  std::optional<std::string> label;
  std::string path;
  std::optional<std::string> program;
  std::optional<std::string> program_name;
  std::optional<bool> run_at_load;
  std::optional<bool> disabled;
  std::optional<std::uint64_t> source_modified_at_millis;
  std::optional<std::uint64_t> source_size_bytes;
  std::optional<bool> program_exists;
  std::optional<std::uint64_t> program_modified_at_millis;
  std::optional<std::uint64_t> program_size_bytes;
  std::optional<ProcessSignatureInfo> signature;
  // The system's own: its files and the file it runs are unchanged files of installed
  // packages (deep: by checksum; fast: by ownership and times), and it is not the user's.
  bool is_apple = false;
  std::string risk_level = "expected";
  std::vector<std::string> risk_reasons;
  std::vector<std::string> action_hints;
  bool hidden_location = false;
  bool recently_modified = false;
  bool is_user_scope = false;
  std::vector<std::string> notes;
  friend bool operator==(const PersistenceItem&, const PersistenceItem&) = default;
};
// clang-format off
HALVERN_RECORD(PersistenceItem,
               required("kind", &Self::kind),
               required("mechanism", &Self::mechanism),
               required("owner", &Self::owner),
               none_if_absent("label", &Self::label),
               required("path", &Self::path),
               none_if_absent("program", &Self::program),
               none_if_absent("program_name", &Self::program_name),
               none_if_absent("run_at_load", &Self::run_at_load),
               none_if_absent("disabled", &Self::disabled),
               none_if_absent("source_modified_at_millis", &Self::source_modified_at_millis),
               none_if_absent("source_size_bytes", &Self::source_size_bytes),
               none_if_absent("program_exists", &Self::program_exists),
               none_if_absent("program_modified_at_millis", &Self::program_modified_at_millis),
               none_if_absent("program_size_bytes", &Self::program_size_bytes),
               none_if_absent("signature", &Self::signature),
               required("is_apple", &Self::is_apple),
               required("risk_level", &Self::risk_level),
               required("risk_reasons", &Self::risk_reasons),
               required("action_hints", &Self::action_hints),
               required("hidden_location", &Self::hidden_location),
               required("recently_modified", &Self::recently_modified),
               required("is_user_scope", &Self::is_user_scope),
               required("notes", &Self::notes));
// clang-format on
HALVERN_REPORT_WRITERS(PersistenceItem, Both);

// The document.
struct PersistenceScanReport {
  std::uint64_t captured_at_millis = 0;
  std::string scan_mode;  // "fast" or "deep"
  std::uint64_t scan_duration_millis = 0;
  std::string cache_key;  // 16 lowercase hexadecimal digits
  bool deep_scan_available = false;
  bool truncated = false;
  PersistenceScanSummary summary;
  std::vector<PersistenceItem> items;
  std::vector<std::string> scanned_locations;
  std::vector<DegradedSource> degraded;
  friend bool operator==(const PersistenceScanReport&, const PersistenceScanReport&) = default;
};
// clang-format off
HALVERN_RECORD(PersistenceScanReport,
               required("captured_at_millis", &Self::captured_at_millis),
               required("scan_mode", &Self::scan_mode),
               required("scan_duration_millis", &Self::scan_duration_millis),
               required("cache_key", &Self::cache_key),
               required("deep_scan_available", &Self::deep_scan_available),
               required("truncated", &Self::truncated),
               required("summary", &Self::summary),
               required("items", &Self::items),
               required("scanned_locations", &Self::scanned_locations),
               required("degraded", &Self::degraded));
// clang-format on
HALVERN_REPORT_WRITERS(PersistenceScanReport, Both);

// ---- The cache ------------------------------------------------------------------

// One slot holding the last completed scan, and what scans learnt of the package files
// they looked at.
class ScanCache {
 public:
  struct Entry {
    std::string mode;  // "fast" or "deep"
    std::string key;
    // Of each item, in list order: recently_modified, then is_apple.
    std::vector<bool> flags;
    std::string document;
  };

  constexpr ScanCache() = default;
  ScanCache(const ScanCache&) = delete;
  ScanCache& operator=(const ScanCache&) = delete;

  // The stored document when mode, key and every item's flags match.
  [[nodiscard]] std::optional<std::string> find(std::string_view mode, std::string_view key,
                                                const std::vector<bool>& flags) const;
  void store(Entry entry);

  // A file's package verdict, for the file as it was when judged: its status-change
  // time is part of the match and no owner can set that back, so a file replaced since
  // has no verdict. All verdicts go when the package status file changes. by_checksum:
  // the verdict compared the file's MD5 (a deep scan's), else it rests on ownership and
  // times.
  struct FileVerdict {
    bool system_file = false;
    bool by_checksum = false;
  };
  [[nodiscard]] std::optional<FileVerdict> file_verdict(std::string_view path,
                                                        const halvern_platform::FileMetadata& file,
                                                        const std::optional<halvern_platform::FileMetadata>& status) const;
  void store_file_verdict(const std::string& path, const halvern_platform::FileMetadata& file,
                          const std::optional<halvern_platform::FileMetadata>& status, FileVerdict verdict);

  void clear();

 private:
  struct RememberedFile {
    std::string path;
    halvern_platform::FileMetadata file;
    FileVerdict verdict;
  };

  mutable std::mutex mutex_;
  std::optional<Entry> entry_;
  // Sorted by path; for the package status file in files_status_.
  std::vector<RememberedFile> files_;
  std::optional<halvern_platform::FileMetadata> files_status_;
};

// The process-wide slot every scan uses unless its host names another.
extern ScanCache SCAN_CACHE;

// ---- What the scan reads ------------------------------------------------------------

struct PersistenceHost {
  halvern_platform::FileReader files;  // stands for "/"
  // HOME, XDG_CONFIG_HOME, XDG_CONFIG_DIRS and PATH.
  halvern_platform::EnvironmentLookup environment = {};
  // Runs `crontab -l`; none: a SystemCommandRunner.
  halvern_platform::CommandRunner* runner = nullptr;
  // The crontab tool; none: found on the search path when the scan runs.
  std::optional<std::string> crontab_program = std::nullopt;
  // The package index; none: the shared index when files stand for the real root, else
  // an index of files' own root made for the scan.
  const halvern_reputation::DpkgSigning* signing = nullptr;
  // None: SCAN_CACHE.
  ScanCache* cache = nullptr;

  // The real root and this process's environment.
  [[nodiscard]] static PersistenceHost from_environment();

  // $HOME when absolute, else none.
  [[nodiscard]] std::optional<std::string> home() const;
  // $XDG_CONFIG_HOME when absolute, else $HOME/.config; none without an absolute one.
  [[nodiscard]] std::optional<std::string> user_config_home() const;
};

// ---- The scans ----------------------------------------------------------------------

// The fast scan of the real machine: the document, or the writer's error text.
[[nodiscard]] std::string persistence_scan_json();
// The deep scan of the real machine.
[[nodiscard]] std::string persistence_deep_scan_json();
// The scan both call.
[[nodiscard]] std::string persistence_scan_json_for_mode(bool deep);
[[nodiscard]] std::string persistence_scan_json_for_mode(bool deep, const PersistenceHost& host);

// ---- Pieces of the scan ---------------------------------------------------------------

// Sets risk_reasons, action_hints and risk_level of item (notes stay). The deep scan
// passes signature_vouches false when the item's signature cannot speak for the item
// (the user made it, or its own file is not a verified package file): such a signature
// then never makes the item expected. packaged_entry: the item's own files are the
// system's own, so a program it names that is missing belongs to a package that is not
// installed; the entry cannot start, which is no danger.
void classify_item(PersistenceItem& item, bool deep, bool signature_vouches = true, bool packaged_entry = false);

[[nodiscard]] PersistenceScanSummary summarize_items(std::span<const PersistenceItem> items);

// The display label of a kind; "Persistence Item" for any other text.
[[nodiscard]] std::string mechanism_label(std::string_view kind);
// "current user", "machine", "system"; "unknown" for any other kind.
[[nodiscard]] std::string kind_owner(std::string_view kind);

// The program lies in a hidden or unusual place (a temporary folder, a hidden
// component, Downloads), as opposed to the usual system and application folders.
[[nodiscard]] bool hidden_or_unusual_path(std::string_view path);

struct PathMetadata {
  bool exists = false;
  std::optional<std::uint64_t> modified_at_millis;  // none before the epoch
  std::optional<std::uint64_t> size_bytes;          // none when it does not exist
  friend bool operator==(const PathMetadata&, const PathMetadata&) = default;
};
// Links followed. A path that is not absolute does not exist.
[[nodiscard]] PathMetadata path_metadata(const halvern_platform::FileReader& files, std::string_view path);

// The program an autostart entry starts: its TryExec, else its first Exec word (field
// codes removed), looked up on the host's PATH when it is a bare name (kept bare when
// not found). None when the entry cannot be read or names neither.
[[nodiscard]] std::optional<std::string> login_item_executable(const PersistenceHost& host, std::string_view path);

// The last name component of path (invalid UTF-8 replaced); none for an empty path,
// "/", or a path ending in "..".
[[nodiscard]] std::optional<std::string> file_name(std::string_view path);

// SipHash-1-3 with an all-zero 128-bit key.
[[nodiscard]] std::uint64_t siphash13(std::span<const std::uint8_t> bytes);
// The fingerprint of items and degraded sources: siphash13 over their byte stream, as 16
// lowercase hexadecimal digits.
[[nodiscard]] std::string scan_cache_key(std::span<const PersistenceItem> items,
                                         std::span<const DegradedSource> degraded);

}  // namespace halvern_mcp::reports::persistence
