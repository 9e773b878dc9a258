// The process's own journal entries of the last minutes and the noise patterns counted in
// them.
#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string_view>

#include "halvern/app/application_id.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/utf8.h"
#include "halvern/ui/appstate/app_diagnostics.h"

namespace halvern_ui {
namespace {

using Counter = std::int64_t SessionLogSummary::*;

// Folds only the letters A to Z, so the result does not depend on the locale and bytes of
// multi-byte UTF-8 characters must match exactly. The casts to unsigned char keep those bytes from
// turning negative.
bool asciiContainsIgnoringCase(std::string_view text, std::string_view word) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [&](char a, char b) {
           return lower(static_cast<unsigned char>(a)) == lower(static_cast<unsigned char>(b));
         }) != text.end();
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The character after root must be a dot, so "qt.qpa.input.methods.x" is below
// "qt.qpa.input.methods" while "qt.qpa.input.methodsx" is not. The size test comes first because
// it keeps the index in range.
bool isOrBelow(std::string_view subsystem, std::string_view root) {
  return subsystem == root ||
         (subsystem.size() > root.size() && subsystem.starts_with(root) && subsystem[root.size()] == '.');
}

// The entries one counter counts. No entry of this process's journal stands for
// notificationAuthorizationFailures or viewBridgeCancellationCount: those two stay in the
// summary, whose every count the support bundle carries, and always read 0.
struct NoisePattern {
  Counter counter;
  // A plain function pointer, so the lambdas in the table must stay without captures.
  bool (*matches)(const SessionLogEntry& entry);
};

constexpr std::string_view kQtInputMethods = "qt.qpa.input.methods";

bool isCursorEntry(const SessionLogEntry& e) { return isOrBelow(e.subsystem, kQtInputMethods); }

// The array size must equal the number of rows. With a larger size the remaining elements would
// hold null pointers, and countSessionLogEntry calls matches on every element without a check.
const std::array<NoisePattern, 5> kPatterns = {{
    // X11 and Wayland: requests naming a window that is gone.
    {&SessionLogSummary::invalidDisplayIdentifierCount,
     [](const SessionLogEntry& e) {
       // The XCB prefix alone is not enough: "QXcbConnection: XCB error: 3 (BadWindow)" counts,
       // the same line with "(BadAtom)" does not. The Wayland pair likewise needs both of its
       // texts.
       return (asciiContainsIgnoringCase(e.message, "QXcbConnection: XCB error") &&
               (asciiContainsIgnoringCase(e.message, "(BadWindow)") ||
                asciiContainsIgnoringCase(e.message, "(BadDrawable)"))) ||
              (asciiContainsIgnoringCase(e.message, "wl_display") &&
               asciiContainsIgnoringCase(e.message, "invalid object"));
     }},
    // The notifier notes each of its calls to the notification server.
    {&SessionLogSummary::notificationLogEntries,
     [](const SessionLogEntry& e) {
       return e.subsystem == halvern_app::kApplicationId && e.category == "notifications";
     }},
    {&SessionLogSummary::metalLoadFailures,
     [](const SessionLogEntry& e) {
       return contains(e.message, "MESA-LOADER: failed to open") || contains(e.message, "failed to load driver") ||
              contains(e.message, "Failed to create RHI");
     }},
    {&SessionLogSummary::nonActiveWindowWarnings,
     [](const SessionLogEntry& e) { return contains(e.message, "does not support QWindow::requestActivate()"); }},
    {&SessionLogSummary::tccAccessRequests,
     [](const SessionLogEntry& e) {
       return contains(e.message, "org.freedesktop.DBus.Error.AccessDenied") ||
              contains(e.message, "org.freedesktop.portal.Error.NotAllowed");
     }},
}};

// The application's own diagnostics events, mirrored into the journal, are already in
// the engine's store: counting them again would report each twice.
bool isMirroredEvent(const SessionLogEntry& e) {
  // The dot belongs to the prefix: a category "diag.start" is skipped here, while "diagnostics"
  // still goes on to the patterns.
  return e.subsystem == halvern_app::kApplicationId && e.category.starts_with("diag.");
}

// Lets a unique_ptr own the open journal, so that each early return in readEntries closes it.
struct JournalCloser {
  void operator()(sd_journal* j) const { sd_journal_close(j); }
};

// sd-journal reports failure as a negated errno, so the sign is turned back before the text is
// looked up: -13 becomes 13.
std::string journalError(std::string_view what, int negativeErrno) {
  std::string out(what);
  out += ": ";
  out += halvern_platform::os_error_text(-negativeErrno);
  return out;
}

// The current entry's value of field; none when the entry has no such field.
std::expected<std::optional<std::string>, std::string> fieldOf(sd_journal* j, std::string_view field) {
  const std::string name(field);
  const void* data = nullptr;
  std::size_t length = 0;
  // The data belongs to the journal and stays valid only until the next read or move on it, which
  // is why the function returns an owning string and not a view.
  const int r = sd_journal_get_data(j, name.c_str(), &data, &length);
  if (r == -ENOENT) return std::optional<std::string>();
  if (r < 0) return std::unexpected(journalError("journal read", r));
  std::string_view item(static_cast<const char*>(data), length);
  // The item comes as name and value together: for "MESSAGE=hello" the name has 7 characters, 8
  // are removed and "hello" is left. The min keeps an item shorter than that from being cut past
  // its end.
  item.remove_prefix(std::min(item.size(), name.size() + 1));  // "FIELD="
  return std::optional<std::string>(halvern_platform::repair_utf8(item));
}

}  // namespace

// The order of the checks decides the count: entries without a message and mirrored events are
// dropped first, then input-method entries are taken out, and only the rest meet the patterns.
void countSessionLogEntry(const SessionLogEntry& entry, SessionLogSummary& summary) {
  if (!entry.hasMessage || isMirroredEvent(entry)) return;
  // Input-method chatter counts as that and nothing else.
  if (isCursorEntry(entry)) {
    ++summary.cursorUiEntries;
    return;
  }
  // There is no break after a match, so one entry can raise several counters. The counts therefore
  // need not add up to the number of entries.
  for (const NoisePattern& pattern : kPatterns) {
    if (pattern.matches(entry)) ++(summary.*pattern.counter);
  }
}

// Counts while the source reads, without storing entries. A window of 0 or less becomes 1 minute,
// and the summary reports that corrected value. When the read fails, the counts gathered so far
// are discarded and only the error is returned.
std::expected<SessionLogSummary, std::string> analyzeSessionLog(LogSource& source, int lastMinutes) {
  SessionLogSummary summary;
  summary.windowMinutes = std::max(lastMinutes, 1);
  auto read = source.readEntries(static_cast<int>(summary.windowMinutes),
                                 [&](const SessionLogEntry& entry) { countSessionLogEntry(entry, summary); });
  if (!read) return std::unexpected(read.error());
  return summary;
}

// The source is only borrowed here and must outlive the analyzer. The other constructor takes
// ownership and points source_ at the owned object.
SourcedSessionLogAnalyzer::SourcedSessionLogAnalyzer(LogSource& source) : source_(&source) {}
// source_ is set from owned_, so owned_ has to be declared before source_ in the class. The
// pointer must not be null, as analyzeCurrentProcess dereferences it.
SourcedSessionLogAnalyzer::SourcedSessionLogAnalyzer(std::unique_ptr<LogSource> source)
    : owned_(std::move(source)), source_(owned_.get()) {}
SourcedSessionLogAnalyzer::~SourcedSessionLogAnalyzer() = default;

std::expected<SessionLogSummary, std::string> SourcedSessionLogAnalyzer::analyzeCurrentProcess(
    int lastMinutes) {
  return analyzeSessionLog(*source_, lastMinutes);
}

// Empty arguments select defaults in readEntries: no files means the local journal, no pid this
// process, no boot id the running boot.
JournalLogSource::JournalLogSource(std::vector<std::string> files, std::optional<pid_t> pid,
                                   std::optional<std::string> bootId)
    : files_(std::move(files)), pid_(pid), bootId_(std::move(bootId)) {}

// Opens the journal, narrows it to one pid in one boot, seeks to the start of the window and
// passes each entry to onEntry before reading the next. An error in the middle of the read is
// returned after earlier entries were already delivered, so a caller must be ready to drop them.
std::expected<void, std::string> JournalLogSource::readEntries(
    int windowMinutes, const std::function<void(const SessionLogEntry&)>& onEntry) {
  sd_journal* raw = nullptr;
  int r = 0;
  std::error_code ec;
  // A single path may name a directory or a file. The error_code overload does not throw, so a
  // path that cannot be examined counts as a file and the open call reports the problem.
  if (files_.empty()) {
    r = sd_journal_open(&raw, SD_JOURNAL_LOCAL_ONLY);
  } else if (files_.size() == 1 && std::filesystem::is_directory(files_.front(), ec)) {
    r = sd_journal_open_directory(&raw, files_.front().c_str(), 0);
  } else {
    std::vector<const char*> argv;
    for (const auto& f : files_) argv.push_back(f.c_str());
    // sd_journal_open_files finds the end of the list by this null pointer. The other pointers
    // borrow from files_, which stays unchanged during the call.
    argv.push_back(nullptr);
    r = sd_journal_open_files(&raw, argv.data(), 0);
  }
  if (r < 0) return std::unexpected(journalError("open the journal", r));
  const std::unique_ptr<sd_journal, JournalCloser> journal(raw);
  sd_journal* j = journal.get();

  // sd-journal opens fine over no files at all and then reads nothing: that is no
  // evidence of a quiet session.
  std::uint64_t usage = 0;
  if (sd_journal_has_runtime_files(j) <= 0 && sd_journal_has_persistent_files(j) <= 0 &&
      (sd_journal_get_usage(j, &usage) < 0 || usage == 0)) {
    return std::unexpected(std::string("No journal files are readable for this user."));
  }

  std::string boot;
  if (bootId_) {
    boot = *bootId_;
  } else {
    sd_id128_t id{};
    r = sd_id128_get_boot(&id);
    if (r < 0) return std::unexpected(journalError("boot id", r));
    char text[SD_ID128_STRING_MAX];
    boot = sd_id128_to_string(id, text);
  }
  // Matches on different fields must both hold. The boot id is needed because pids are reused: an
  // earlier boot may have had another process with the same number.
  for (const std::string& match :
       {"_PID=" + std::to_string(pid_ ? *pid_ : getpid()), "_BOOT_ID=" + boot}) {
    r = sd_journal_add_match(j, match.data(), match.size());
    if (r < 0) return std::unexpected(journalError("journal match", r));
  }

  const auto nowUsec = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // Widened before the multiplication, since 36 minutes are already 2,160,000,000 microseconds,
  // more than a 32-bit int holds.
  const std::int64_t windowUsec = static_cast<std::int64_t>(std::max(windowMinutes, 1)) * 60'000'000;
  // Clamped at 0 because a negative start would turn into a huge unsigned time.
  const auto startUsec = static_cast<std::uint64_t>(std::max<std::int64_t>(nowUsec - windowUsec, 0));
  r = sd_journal_seek_realtime_usec(j, startUsec);
  if (r < 0) return std::unexpected(journalError("journal seek", r));

  while (true) {
    r = sd_journal_next(j);
    if (r < 0) return std::unexpected(journalError("journal read", r));
    if (r == 0) break;
    std::uint64_t at = 0;
    // Timestamps follow the wall clock, which can be set back, so older entries may still turn up
    // after the seek. An entry whose time cannot be read is kept.
    if (sd_journal_get_realtime_usec(j, &at) >= 0 && at < startUsec) continue;
    SessionLogEntry entry;
    auto message = fieldOf(j, "MESSAGE");
    if (!message) return std::unexpected(message.error());
    // Keeps a missing MESSAGE apart from an empty one: countSessionLogEntry ignores only the entry
    // without the field.
    entry.hasMessage = message->has_value();
    if (*message) entry.message = std::move(**message);
    // The first field present wins, even with an empty value. The order matters: an identifier
    // placed first would hide the Qt category that isCursorEntry looks for.
    for (const char* field : {"HALVERN_LOG_SUBSYSTEM", "QT_CATEGORY", "SYSLOG_IDENTIFIER"}) {
      auto value = fieldOf(j, field);
      if (!value) return std::unexpected(value.error());
      if (*value) {
        entry.subsystem = std::move(**value);
        break;
      }
    }
    auto category = fieldOf(j, "HALVERN_LOG_CATEGORY");
    if (!category) return std::unexpected(category.error());
    if (*category) entry.category = std::move(**category);
    onEntry(entry);
  }
  return {};
}

}  // namespace halvern_ui
