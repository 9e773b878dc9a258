// What the scan and its host sources share: the list being filled and the helpers that
// finish an item the same way for every source.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/reports/persistence/persistence_scan.h"

namespace halvern_mcp::reports::persistence::detail {

// The file that stands for what an entry runs. An interpreter's own package says
// nothing about the script it is given, so the script is the file judged.
struct CommandTarget {
  enum class Form {
    Program,  // the program itself, or the one env starts
    Script,   // an interpreter running a script file
    Inline,   // an interpreter with code from the entry (-c, -e, -m, stdin) or options not read here
  };
  Form form = Form::Program;
  // The file judged: the program, the script, or for Inline the interpreter; none when
  // it cannot be told (a relative script, a name not on the search path).
  std::optional<std::string> path;
  // The interpreter's name (Script, Inline), or "env" when env started the program.
  std::string runner;
  friend bool operator==(const CommandTarget&, const CommandTarget&) = default;
};

// The target of a command whose first word is the program as resolved for the item
// (bare names that env starts are looked up in search_path).
[[nodiscard]] CommandTarget command_target(const halvern_platform::FileReader& files,
                                           std::span<const std::string> command, std::string_view search_path);

// What the package checks need of an item beyond its document fields.
struct ItemOrigin {
  // The entry's own files: the unit with the drop-ins that apply, the desktop entry, or
  // the machine's cron table.
  std::vector<std::string> files;
  CommandTarget target;
  // False for a cron line that only sets a variable: it runs nothing of its own.
  bool names_program = true;
};

struct ScanContext {
  const PersistenceHost& host;
  std::uint64_t now_millis = 0;
  std::vector<PersistenceItem>& items;
  std::vector<std::string>& scanned_locations;
  std::vector<ItemOrigin>& origins;  // one per item, in the same order

  void add(PersistenceItem item, ItemOrigin origin) {
    items.push_back(std::move(item));
    origins.push_back(std::move(origin));
  }
};

// Fills mechanism, owner and scope from the kind; program name, place and metadata from
// the program; the hidden and recently-modified flags also from a script the program
// runs (target), and the latter from the source's time (source metadata given by the
// caller); then classifies the item as a fast scan does.
void finish_item(PersistenceItem& item, const PathMetadata& source, const CommandTarget& target,
                 const halvern_platform::FileReader& files, std::uint64_t now_millis);

// t <= now and now - t within seven days.
[[nodiscard]] bool recent(std::optional<std::uint64_t> modified_at_millis, std::uint64_t now_millis);

// Path lies at or below folder, compared by whole components ("/usr/lib" holds
// "/usr/lib/x", not "/usr/libexec/x").
[[nodiscard]] bool under_folder(std::string_view path, std::string_view folder);

// The first regular file named name in the colon-separated absolute folders of
// search_path, read through files; none when there is none.
[[nodiscard]] std::optional<std::string> find_on_path(const halvern_platform::FileReader& files,
                                                      std::string_view name, std::string_view search_path);

// Metadata as path_metadata reports it, from a metadata call already made.
[[nodiscard]] PathMetadata metadata_values(const std::expected<halvern_platform::FileMetadata, halvern_platform::IoError>& meta);

// Whether a startup entry's files are the system's own: what an installed package put
// there, unchanged. The deep scan compares each file's MD5 with its package's md5sums
// line, or for a configuration file (these have no md5sums line) with the one the status
// file recorded, and remembers the verdict in the scan cache. The fast scan takes a
// remembered verdict for the file as it still is, else the package database's ownership
// (an installed package lists the file) and the file's time: dpkg gives the files it
// unpacks their times from the archive, so a file edited after installation is newer
// than its package's list. Links are followed, so an alias an administrator enabled
// counts as the unit it names; a mask (a link to /dev/null) counts when an installed
// package lists it. A world-writable file is never the system's own, since anyone may
// have replaced it. Verdicts are kept for the object's life; one object
// serves one scan.
class PackageFiles {
 public:
  PackageFiles(const halvern_reputation::DpkgSigning& signing, ScanCache& remembered, bool deep);
  [[nodiscard]] bool system_file(const std::string& path);

 private:
  [[nodiscard]] bool checksum_matches(const std::string& file);
  [[nodiscard]] bool installed_and_unchanged(const std::string& file, const halvern_platform::FileMetadata& meta);
  [[nodiscard]] bool world_writable(const std::string& file) const;
  void read_status();

  const halvern_reputation::DpkgSigning& signing_;
  ScanCache& remembered_;
  bool deep_;
  std::optional<halvern_platform::FileMetadata> status_stamp_;
  // Read from the status file on first need: the installed packages, and path ->
  // (package, MD5) of every live configuration file of theirs.
  bool status_read_ = false;
  std::set<std::string, std::less<>> installed_;
  std::multimap<std::string, std::pair<std::string, std::string>, std::less<>> conffiles_;
  std::map<std::string, bool, std::less<>> verdicts_;
};

// The text of a regular file, else none. Opening a named pipe waits for a writer, and a
// device may never answer; the scan runs on its caller's thread (the application's main
// one), so an entry of either kind must not hold it.
[[nodiscard]] std::optional<std::string> read_regular_file(const halvern_platform::FileReader& files,
                                                           std::string_view path);

// The sources, in scan order. Each stops adding unit items at kItemLimit where it says so.
void scan_unit_folders(ScanContext& context);
void scan_autostart_entries(ScanContext& context);
void scan_user_crontab(ScanContext& context);
void scan_system_cron_tables(ScanContext& context);

}  // namespace halvern_mcp::reports::persistence::detail
