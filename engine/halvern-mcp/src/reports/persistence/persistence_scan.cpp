// The scan itself: the sources in order, the fingerprint and the cache, the deep
// package checks, and the classification and counts every item gets.
#include "halvern/mcp/reports/persistence/persistence_scan.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "halvern/mcp/reports/process/inspection.h"
#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"
#include "halvern/reputation/dpkg_signing.h"
#include "halvern/time/time.h"
#include "reports/persistence/scan_parts.h"

namespace halvern_mcp::reports::persistence {
namespace {

// One row per kind a source may put on an item. finish_item copies the mechanism, owner and
// user_scope from here, and user_scope later decides which of the two scope counts in the summary
// goes up.
struct KindRow {
  std::string_view kind;
  std::string_view mechanism;
  std::string_view owner;
  bool user_scope;
};

// The kinds the app decodes, with the Linux mechanisms that take their places.
constexpr std::array<KindRow, 7> kKinds{{
    {"launch-agent", "systemd user unit", "machine", false},
    {"launch-daemon", "systemd service", "machine", false},
    {"user-launch-agent", "User systemd unit", "current user", true},
    {"system-launch-agent", "Vendor systemd user unit", "system", false},
    {"system-launch-daemon", "Vendor systemd service", "system", false},
    {"login-item", "Autostart entry", "current user", true},
    {"cron", "Cron", "current user", true},
}};

// Gives a pointer into the constant table, so it stays valid for the whole run. An unknown kind
// gives null, and the callers then use fallback labels.
const KindRow* kind_row(std::string_view kind) {
  for (const auto& row : kKinds) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

// Folders programs normally live in, and places where they should not.
constexpr std::array<std::string_view, 16> kUsualPrefixes{
    "/Applications/", "/System/", "/Library/", "/usr/bin/", "/usr/libexec/", "/bin/",
    "/sbin/", "/opt/homebrew/", "/usr/local/", "/usr/sbin/", "/usr/lib/", "/usr/share/",
    "/lib/", "/opt/", "/snap/", "/var/lib/flatpak/"};
// Each prefix ends in a slash, so "/tmp/x" matches while "/tmpfiles/x" does not.
constexpr std::array<std::string_view, 5> kUnusualPrefixes{"/tmp/", "/private/tmp/", "/var/tmp/", "/dev/shm/",
                                                           "/run/user/"};
// These are searched for anywhere in the path, not just at its start. "/." finds any component
// that begins with a dot, as in "/home/user/.local/bin/tool".
constexpr std::array<std::string_view, 3> kUnusualParts{"/.", "/Downloads/", "/Library/Application Support/"};

// An item without a signature matches no class, so a negated call is also true for it.
// classify_item therefore tests for a missing signature first.
bool has_signature_class(const PersistenceItem& item, std::initializer_list<std::string_view> classes) {
  if (!item.signature) return false;
  return std::find(classes.begin(), classes.end(), item.signature->classification) != classes.end();
}

// This list is fixed and does not depend on what the scan met. It goes into the report and is also
// an input of the cache key.
std::vector<DegradedSource> degraded_sources() {
  return {{"other-user-units", "Other users' systemd units and autostart entries require elevated access."},
          {"system-cron", "Other users' cron tables require elevated access."}};
}

// The steady clock keeps a change of the system time during the scan out of the duration. The
// lower bound of 0 matters because a negative count would turn into a huge unsigned number.
std::uint64_t elapsed_millis(std::chrono::steady_clock::time_point started) {
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

// Entries the user set up: their own units and anything in their home or configuration
// folder. (The kind table counts every autostart entry as the user's, also the
// machine-wide ones of /etc/xdg/autostart, so the place decides.)
bool user_made(const PersistenceItem& item, const PersistenceHost& host) {
  // The kind settles this without the environment, so a user unit counts as the user's own even
  // when the folder comparisons below have nothing to compare with.
  if (item.kind == "user-launch-agent") return true;
  const auto home = host.home();
  const auto config_home = host.user_config_home();
  return (home && *home != "/" && detail::under_folder(item.path, *home)) ||
         (config_home && *config_home != "/" && detail::under_folder(item.path, *config_home));
}

// Why the file checked is not the program the item names.
std::optional<std::string> target_note(const detail::CommandTarget& target) {
  using Form = detail::CommandTarget::Form;
  switch (target.form) {
    case Form::Script:
      // The runner is known but its script is not, so no path can be checked. The note says so
      // instead of suggesting that the interpreter's package covers the script.
      if (!target.path) {
        return fmt::format("Runs a script with {}, but the script's file cannot be told from the entry.",
                           target.runner);
      }
      return fmt::format("Runs the script {} with {}; the script's file is the one checked.", *target.path,
                         target.runner);
    case Form::Inline:
      return fmt::format("Runs {} without a script file named here; only the entry's own file can vouch for "
                         "what it runs.",
                         target.runner);
    case Form::Program:
      // An empty runner means the entry starts its program directly. The checked file is then the
      // named one and needs no explanation.
      if (target.runner.empty()) return std::nullopt;
      if (!target.path) {
        return fmt::format("Starts a program through {} that is not on the search path.", target.runner);
      }
      return fmt::format("Starts {} through {}; that file is the one checked.", *target.path, target.runner);
  }
  return std::nullopt;
}

// The package facts of every item: whether its own files and the file it runs are the
// system's own (is_apple), and in the deep scan the signature record of that file, each
// distinct file looked up once; files are read, never run. Then each item is classified
// again with what was found. A packaged program says nothing about who made an entry run
// it, or with what, so an item counts only when it is not the user's and its own files
// are package files as well.
void judge_packages(std::vector<PersistenceItem>& items, const std::vector<detail::ItemOrigin>& origins,
                    const PersistenceHost& host, ScanCache& cache, bool deep) {
  // The machine's shared index serves the real root only; another root has its own
  // package database.
  std::optional<halvern_reputation::DpkgSigning> root_signing;
  // The reference binds to one of three objects without a copy. root_signing is declared outside
  // the expression because the object built in the last case has to live until this function ends,
  // and it is built only in that case.
  const halvern_reputation::DpkgSigning& signing =
      host.signing                  ? *host.signing
      : host.files.root() == "/"    ? process::inspection::shared_signing()
                                    : root_signing.emplace(host.files);
  detail::PackageFiles package_files(signing, cache, deep);
  // Results are kept for this call alone. Ten units that run the same interpreter script cost one
  // signature lookup, while the next deep scan reads the file again.
  std::map<std::string, ProcessSignatureInfo, std::less<>> checked;
  // items[i] and origins[i] describe the same entry. Sorting or removing from one list without the
  // other before this point would judge entries by another entry's files.
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto& item = items[i];
    const auto& origin = origins[i];
    const auto& judged = origin.target.path;
    // The path must be absolute because the reader takes a relative one as rooted, and "tool"
    // would then be looked up as "/tool".
    const bool judged_exists = judged && judged->starts_with('/') && host.files.metadata(*judged).has_value();
    // Cron items get neither a note nor a signature, since their command is shell text. The later
    // tests for a missing signature leave cron out for the same reason.
    if (deep && item.program && item.kind != "cron") {
      if (auto note = target_note(origin.target)) item.notes.push_back(std::move(*note));
      if (judged_exists) {
        auto found = checked.find(*judged);
        if (found == checked.end()) {
          found = checked.emplace(*judged, process::inspection::read_process_signature(signing, *judged)).first;
        }
        item.signature = found->second;
      }
    }
    // all_of is true for an empty list, so the test for at least one origin file keeps an entry
    // with no known files from counting as packaged.
    const bool packaged = !user_made(item, host) && !origin.files.empty() &&
                          std::all_of(origin.files.begin(), origin.files.end(),
                                      [&](const std::string& file) { return package_files.system_file(file); });
    // What it runs must be a package file too: the script an interpreter is given, else
    // the program. A deep scan also takes the signature record's word for it.
    const bool names_program = item.program && origin.names_program;
    // An entry that names no program passes here and is judged by its own files alone. A masked
    // unit is such a case: scan_folder leaves its program unset.
    bool runs_packaged = !names_program || (judged_exists && package_files.system_file(*judged));
    if (deep && names_program && item.kind != "cron") {
      runs_packaged = runs_packaged && has_signature_class(item, {"apple", "mac_app_store"});
    }
    // A program in a temporary or hidden place is no package's, whatever owns it.
    item.is_apple = packaged && runs_packaged && !item.hidden_location;
    // finish_item has already classified the item once, without package facts. This second pass
    // replaces that result and must come after signature and is_apple are set, because it reads
    // both.
    classify_item(item, deep, packaged, packaged);
  }
}

}  // namespace

// Used when the host brings no cache of its own. constinit guarantees constant initialization, so
// the object is ready before any dynamic initializer could use it.
constinit ScanCache SCAN_CACHE;

// Mode, key and flags must all match the one stored entry. The document is returned as a copy made
// under the lock, so a store or clear on another thread cannot change it in the caller's hands.
std::optional<std::string> ScanCache::find(std::string_view mode, std::string_view key,
                                           const std::vector<bool>& flags) const {
  const std::lock_guard lock(mutex_);
  if (!entry_ || entry_->mode != mode || entry_->key != key || entry_->flags != flags) return std::nullopt;
  return entry_->document;
}

// There is a single slot for both modes. A deep scan's document pushes out the fast one, and the
// next fast scan then builds its document again.
void ScanCache::store(Entry entry) {
  const std::lock_guard lock(mutex_);
  entry_ = std::move(entry);
}

std::optional<ScanCache::FileVerdict> ScanCache::file_verdict(
    std::string_view path, const halvern_platform::FileMetadata& file,
    const std::optional<halvern_platform::FileMetadata>& status) const {
  const std::lock_guard lock(mutex_);
  // The remembered verdicts all belong to one status value. When the caller's differs, none of
  // them holds, whatever the file's own metadata says.
  if (files_status_ != status) return std::nullopt;
  const auto found = std::lower_bound(files_.begin(), files_.end(), path,
                                      [](const RememberedFile& entry, std::string_view p) { return entry.path < p; });
  // lower_bound gives the first path not below the wanted one, which may be a different file, so
  // the path is compared as well. Changed metadata makes the verdict count as unknown.
  if (found == files_.end() || found->path != path || found->file != file) return std::nullopt;
  return found->verdict;
}

void ScanCache::store_file_verdict(const std::string& path, const halvern_platform::FileMetadata& file,
                                   const std::optional<halvern_platform::FileMetadata>& status,
                                   FileVerdict verdict) {
  // Far more files than any machine's startup entries name: something keeps adding them.
  constexpr std::size_t kRememberedFiles = 50'000;
  const std::lock_guard lock(mutex_);
  // The clear comes before the insert so that verdicts of two status values never share the list.
  // At 50,000 files the next store, even of a known path, also empties it and starts again with
  // one entry.
  if (files_status_ != status || files_.size() >= kRememberedFiles) {
    files_.clear();
    files_status_ = status;
  }
  // The search has to follow the clear above, which would invalidate its iterator. Inserting at
  // the position found keeps the list sorted by path, as both binary searches require.
  const auto found = std::lower_bound(files_.begin(), files_.end(), path,
                                      [](const RememberedFile& entry, const std::string& p) { return entry.path < p; });
  if (found != files_.end() && found->path == path) {
    found->file = file;
    found->verdict = verdict;
  } else {
    files_.insert(found, {path, file, verdict});
  }
}

// Forgets the stored document and the file verdicts together under one lock, so no other thread
// sees one gone and the other still there.
void ScanCache::clear() {
  const std::lock_guard lock(mutex_);
  entry_.reset();
  files_.clear();
  files_status_.reset();
}

PersistenceHost PersistenceHost::from_environment() {
  PersistenceHost host;
  host.environment = halvern_platform::process_environment();
  return host;
}

// Only an absolute, valid UTF-8 HOME is accepted. Trailing slashes are dropped, so "/home/user//"
// becomes "/home/user", the form under_folder needs; "/" itself stays.
std::optional<std::string> PersistenceHost::home() const {
  if (!environment) return std::nullopt;
  auto value = environment("HOME");
  if (!value || !value->starts_with('/') || !halvern_platform::is_valid_utf8(*value)) return std::nullopt;
  while (value->size() > 1 && value->back() == '/') value->pop_back();
  return value;
}

// An unset, empty, relative or invalid XDG_CONFIG_HOME falls back to .config in the home folder.
// Without a usable home either, the result is empty and scan_unit_folders leaves out the user's
// folder.
std::optional<std::string> PersistenceHost::user_config_home() const {
  if (environment) {
    if (auto value = environment("XDG_CONFIG_HOME"); value && value->starts_with('/') &&
                                                     halvern_platform::is_valid_utf8(*value)) {
      while (value->size() > 1 && value->back() == '/') value->pop_back();
      return value;
    }
  }
  const auto base = home();
  if (!base) return std::nullopt;
  // With "/" as home, plain joining would give "//.config", hence the separate case.
  return *base == "/" ? std::string("/.config") : *base + "/.config";
}

std::string mechanism_label(std::string_view kind) {
  const auto* row = kind_row(kind);
  return std::string(row ? row->mechanism : "Persistence Item");
}

std::string kind_owner(std::string_view kind) {
  const auto* row = kind_row(kind);
  return std::string(row ? row->owner : "unknown");
}

// The order of the tests decides: a usual prefix wins over everything after it.
// "/opt/app/.cache/run" is not flagged, "/home/user/.cache/run" is because of "/.", and
// "/home/user/bin/run" matches nothing and is not flagged.
bool hidden_or_unusual_path(std::string_view path) {
  // A blank or relative path names no place that could be judged, so it is not flagged.
  if (halvern_platform::trim(path).empty() || !path.starts_with('/')) return false;
  const auto starts = [&](std::string_view prefix) { return path.starts_with(prefix); };
  if (std::any_of(kUsualPrefixes.begin(), kUsualPrefixes.end(), starts)) return false;
  if (std::any_of(kUnusualPrefixes.begin(), kUnusualPrefixes.end(), starts)) return true;
  return std::any_of(kUnusualParts.begin(), kUnusualParts.end(),
                     [&](std::string_view part) { return path.find(part) != std::string_view::npos; });
}

PathMetadata path_metadata(const halvern_platform::FileReader& files, std::string_view path) {
  // The reader takes any path as rooted; a relative one names nothing here.
  if (!path.starts_with('/')) return {};
  return detail::metadata_values(files.metadata(path));
}

// Keeps the last component that is neither empty nor ".". "/usr/bin/tool/." gives "tool", while
// "/" and a path ending in ".." give nothing.
std::optional<std::string> file_name(std::string_view path) {
  std::string_view last;
  std::size_t at = 0;
  // The bound includes size() so that the last component, which has no slash after it, is handled.
  // There slash becomes size() and at becomes size() + 1, which ends the loop.
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view component = path.substr(at, slash - at);
    if (!component.empty() && component != ".") last = component;
    at = slash + 1;
  }
  if (last.empty() || last == "..") return std::nullopt;
  return halvern_platform::repair_utf8(last);
}

// Builds the reasons and hints first and picks one risk level afterwards, from the item's fields
// and the two package flags. It must run after those fields are filled.
void classify_item(PersistenceItem& item, bool deep, bool signature_vouches, bool packaged_entry) {
  // The function runs twice on an item in a scan. Without clearing, the first pass's texts would
  // remain beside the second's, such as the fast-scan advice in a deep report.
  item.risk_reasons.clear();
  item.action_hints.clear();
  auto& reasons = item.risk_reasons;
  auto& hints = item.action_hints;
  const bool cron = item.kind == "cron";
  if (item.disabled == true) reasons.emplace_back("Disabled entry; retained for inventory but not expected to launch.");
  if (cron) {
    reasons.emplace_back("Cron runs shell text, so review the command rather than only the binary.");
    hints.emplace_back("Review the crontab command.");
  }
  if (!item.program) reasons.emplace_back("No executable target could be resolved from this entry.");
  if (item.program_exists == false) {
    reasons.emplace_back("Target executable was not found on disk.");
    hints.emplace_back("Remove or repair the stale launch item.");
  }
  if (item.hidden_location) {
    reasons.emplace_back("Target lives outside the usual app/system locations.");
    hints.emplace_back("Reveal the target and inspect ownership.");
  }
  if (item.recently_modified) {
    reasons.emplace_back("Entry or target changed within the last 7 days.");
    hints.emplace_back("Compare this item with your expected recent installs.");
  }
  // This chain gives at most one reason about the package. A missing signature is handled first,
  // and a cron item without one gets no reason here, having its own above.
  if (!item.signature) {
    if (deep && !cron) {
      reasons.emplace_back("Deep audit could not verify this target against a package.");
    } else if (!deep && !item.is_apple && !cron) {
      reasons.emplace_back("Package not verified in fast scan; run Deep audit for package verification.");
      hints.emplace_back("Run Deep audit if this entry is unexpected.");
    }
  } else if (has_signature_class(item, {"adhoc", "other"})) {
    reasons.emplace_back("Executable has an unusual package verification result.");
    hints.emplace_back("Check the package and provenance of the executable.");
  } else if (has_signature_class(item, {"unsigned"})) {
    reasons.emplace_back("Executable is not a verified package file.");
    hints.emplace_back("Inspect the binary before allowing it to auto-start.");
  } else if (!has_signature_class(item, {"apple", "developer_id", "mac_app_store"})) {
    reasons.emplace_back("Executable package verification result is not recognized.");
  } else if (!signature_vouches && !item.is_apple) {
    reasons.emplace_back("Entry is not a verified package file, so the package of what it runs does not vouch for it.");
    hints.emplace_back("Check who created this entry and what it runs.");
  }

  // The first match sets the level, from worst to mildest. A missing program means danger unless
  // the entry itself is packaged; such an entry, with no signature, is_apple false and nothing
  // else noted, ends at "review".
  if (has_signature_class(item, {"unsigned"}) || (item.program_exists == false && !packaged_entry)) {
    item.risk_level = "danger";
  } else if (has_signature_class(item, {"adhoc", "other"}) || item.hidden_location || cron) {
    item.risk_level = "warning";
  } else if (item.recently_modified) {
    // A recent change comes before the package's word, so even a packaged item shows as "review"
    // for seven days after an update gives its file a new time.
    item.risk_level = "review";
  } else if ((item.signature && signature_vouches) || item.is_apple) {
    // A fast scan reads no signatures, so there is_apple alone leads here. With a signature, the
    // entry's own files must vouch as well.
    item.risk_level = "expected";
  } else {
    item.risk_level = "review";
  }
  if (hints.empty()) hints.emplace_back("Keep cached unless it changes or starts consuming resources.");
}

// Expects classified items. Each has exactly one of the four levels, so those counts add up to
// total_items; the other counts overlap with them and with each other.
PersistenceScanSummary summarize_items(std::span<const PersistenceItem> items) {
  PersistenceScanSummary summary;
  summary.total_items = items.size();
  for (const auto& item : items) {
    if (item.risk_level == "expected") ++summary.expected_count;
    if (item.risk_level == "review") ++summary.review_count;
    if (item.risk_level == "warning") ++summary.warning_count;
    if (item.risk_level == "danger") ++summary.danger_count;
    if (item.recently_modified) ++summary.recently_modified_count;
    if (item.is_user_scope) {
      ++summary.user_scope_count;
    } else {
      ++summary.system_scope_count;
    }
    if (item.program_exists == false) ++summary.missing_target_count;
    if (!item.signature && item.kind != "cron") ++summary.unknown_signature_count;
    if (has_signature_class(item, {"adhoc", "other", "unsigned"})) ++summary.unsigned_or_adhoc_count;
  }
  return summary;
}

namespace detail {

// The type is checked before reading because opening something like a named pipe could block the
// scan. An empty file gives an empty string, which differs from the empty result for a failure.
std::optional<std::string> read_regular_file(const halvern_platform::FileReader& files, std::string_view path) {
  const auto meta = files.metadata(path);
  if (!meta || !meta->is_regular) return std::nullopt;
  auto text = files.read_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// A time in the future is not recent, and testing that first keeps the unsigned subtraction from
// wrapping round. An age of exactly kRecentMillis still counts.
bool recent(std::optional<std::uint64_t> modified_at_millis, std::uint64_t now_millis) {
  return modified_at_millis && *modified_at_millis <= now_millis && now_millis - *modified_at_millis <= kRecentMillis;
}

// The character after the prefix must be a slash, so "/home/user2/x" is not under "/home/user".
// The folder itself counts as under it. The folder must come without a trailing slash.
bool under_folder(std::string_view path, std::string_view folder) {
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

PathMetadata metadata_values(const std::expected<halvern_platform::FileMetadata, halvern_platform::IoError>& meta) {
  if (!meta) return {};
  PathMetadata values;
  values.exists = true;
  values.size_bytes = meta->size;
  // A time before 1970 is negative and would become a huge number when cast, so it is left unset.
  // Otherwise nanoseconds become whole milliseconds: 1,500,999,999 gives 1500.
  if (meta->modified_nanos >= 0) values.modified_at_millis = static_cast<std::uint64_t>(meta->modified_nanos) / 1'000'000;
  return values;
}

// Handles bare names only; a name with a slash is already a path and gives nothing. Folders are
// tried in order, so the first one holding a regular file of that name wins.
std::optional<std::string> find_on_path(const halvern_platform::FileReader& files, std::string_view name,
                                        std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::size_t at = 0;
  while (at <= search_path.size()) {
    std::size_t colon = search_path.find(':', at);
    if (colon == std::string_view::npos) colon = search_path.size();
    std::string_view folder = search_path.substr(at, colon - at);
    at = colon + 1;
    // Empty and relative entries of the search path are skipped, since they would depend on a
    // current folder that the scan does not know.
    if (!folder.starts_with('/')) continue;
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    std::string candidate(folder);
    if (candidate != "/") candidate += '/';
    candidate += name;
    if (const auto meta = files.metadata(candidate); meta && meta->is_regular) return candidate;
  }
  return std::nullopt;
}

// Expects kind and program to be set by the source. It fills in labels, sizes, times and flags,
// then does a first classification that judge_packages later replaces.
void finish_item(PersistenceItem& item, const PathMetadata& source, const CommandTarget& target,
                 const halvern_platform::FileReader& files, std::uint64_t now_millis) {
  if (const auto* row = kind_row(item.kind)) {
    item.mechanism = std::string(row->mechanism);
    item.owner = std::string(row->owner);
    item.is_user_scope = row->user_scope;
  } else {
    item.mechanism = mechanism_label(item.kind);
    item.owner = kind_owner(item.kind);
  }
  item.source_modified_at_millis = source.modified_at_millis;
  item.source_size_bytes = source.size_bytes;
  item.recently_modified = recent(source.modified_at_millis, now_millis);
  if (item.program) {
    item.program_name = file_name(*item.program);
    item.hidden_location = hidden_or_unusual_path(*item.program);
    const auto program = path_metadata(files, *item.program);
    item.program_exists = program.exists;
    item.program_modified_at_millis = program.modified_at_millis;
    item.program_size_bytes = program.size_bytes;
    // The entry's file, its program and the target below can each make the item recent. The value
    // is joined with "or" so that an old program does not undo a fresh entry.
    item.recently_modified = item.recently_modified || recent(program.modified_at_millis, now_millis);
    // A script or the program env starts is where the code lives.
    if (target.path && target.path != item.program) {
      // For "/usr/bin/python3 /tmp/job.py" the program looks usual, but the script lies in /tmp,
      // so the item is still flagged.
      item.hidden_location = item.hidden_location || hidden_or_unusual_path(*target.path);
      item.recently_modified =
          item.recently_modified || recent(path_metadata(files, *target.path).modified_at_millis, now_millis);
    }
  }
  classify_item(item, false);
}

}  // namespace detail

// Collects the items, judges their packages, then counts and fingerprints them. The files are read
// on each call; the cache can save building the document, not the scan.
std::string persistence_scan_json_for_mode(bool deep, const PersistenceHost& host) {
  const auto started = std::chrono::steady_clock::now();
  PersistenceScanReport report;
  report.captured_at_millis = halvern_time::now_millis();

  std::vector<detail::ItemOrigin> origins;
  // The context holds references to the report's lists and to origins, so the sources write
  // straight into them. Both must outlive the context.
  detail::ScanContext context{host, report.captured_at_millis, report.items, report.scanned_locations, origins};
  detail::scan_unit_folders(context);
  // Once the limit is reached the later sources are skipped, so the order here decides which
  // entries a full report keeps. The location names are added either way.
  if (report.items.size() < kItemLimit) detail::scan_autostart_entries(context);
  report.scanned_locations.emplace_back("XDG autostart");
  if (report.items.size() < kItemLimit) detail::scan_user_crontab(context);
  report.scanned_locations.emplace_back("user crontab");
  if (report.items.size() < kItemLimit) detail::scan_system_cron_tables(context);
  report.scanned_locations.emplace_back("/etc/cron.d");

  report.degraded = degraded_sources();
  report.scan_mode = deep ? "deep" : "fast";
  ScanCache& cache = host.cache ? *host.cache : SCAN_CACHE;
  // Must come before the summary and the flags, because it changes risk levels and is_apple.
  judge_packages(report.items, origins, host, cache, deep);
  report.summary = summarize_items(report.items);
  report.deep_scan_available = !deep;
  // The sources stop at the limit without looking for more, so a scan with exactly kItemLimit
  // items is reported as truncated too.
  report.truncated = report.items.size() >= kItemLimit;
  report.cache_key = scan_cache_key(report.items, report.degraded);

  // A stored document carries the flags of its own time; it stands only while every
  // item's flags still read the same now. Package verdicts can change with nothing in
  // the fingerprint changing (a deep audit found a file edited with its times kept).
  std::vector<bool> flags;
  // The flags form two blocks, first recently_modified and then is_apple. With three items, the
  // second item's values are at indexes 1 and 4.
  flags.reserve(report.items.size() * 2);
  for (const auto& item : report.items) flags.push_back(item.recently_modified);
  for (const auto& item : report.items) flags.push_back(item.is_apple);

  // Deep verdicts are never reused: the fingerprint rests on times and sizes a file's
  // owner can set, so a replaced program would keep its old verdict.
  if (!deep) {
    // On a match the stored text is returned and the report built in this call is dropped.
    if (auto stored = cache.find(report.scan_mode, report.cache_key, flags)) return std::move(*stored);
  }

  report.scan_duration_millis = elapsed_millis(started);
  std::string document = report_json_text(report);
  // The document is copied into the cache because it is returned below, while flags is no longer
  // needed and can be moved.
  cache.store({report.scan_mode, report.cache_key, std::move(flags), document});
  return document;
}

// Reads the environment anew on each call, so a changed HOME takes effect at the next scan.
std::string persistence_scan_json_for_mode(bool deep) {
  return persistence_scan_json_for_mode(deep, PersistenceHost::from_environment());
}

std::string persistence_scan_json() { return persistence_scan_json_for_mode(false); }

std::string persistence_deep_scan_json() { return persistence_scan_json_for_mode(true); }

}  // namespace halvern_mcp::reports::persistence
