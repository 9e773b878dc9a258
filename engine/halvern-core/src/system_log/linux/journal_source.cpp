// The systemd journal as the system log: sd-journal over the local journal or given
// files, with matches for the entries that can be markers.
#include "halvern/core/system_log/journal_source.h"

#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "halvern/platform/os_error.h"
#include "halvern/platform/utf8.h"

namespace halvern_core::system_log {
namespace {

// Service-manager messages that tell how a boot ended, the more telling first.
struct ShutdownPhrase {
  // Has to be written in lowercase, since it is searched for in lowercased messages.
  std::string_view phrase;
  std::string_view code;
};
constexpr std::array<ShutdownPhrase, 5> kShutdownPhrases{{
    {"reboot via kexec", "kexec"},
    {"system reboot", "reboot"},
    {"system power off", "poweroff"},
    {"system halt", "halt"},
    {"shutting down", "shutdown"},
}};

// Caps how far back the search for a shutdown phrase goes, counted in messages that have text.
constexpr int kShutdownMessagesLooked = 200;

// Entries that can be markers: the kernel's, the sleep tool's, the OOM daemon's, the
// power-profile daemon's and the service manager's.
constexpr std::array<std::string_view, 5> kMarkerSources{
    "_TRANSPORT=kernel", "SYSLOG_IDENTIFIER=systemd-sleep", "SYSLOG_IDENTIFIER=systemd-oomd",
    "_SYSTEMD_UNIT=power-profiles-daemon.service", "_PID=1"};

struct JournalCloser {
  void operator()(sd_journal* j) const { sd_journal_close(j); }
};
using Journal = std::unique_ptr<sd_journal, JournalCloser>;

// sd-journal reports failure as a negative errno, so the sign is turned before the text is looked
// up.
std::string journal_error(std::string_view what, int negative_errno) {
  return fmt::format("{}: {}", what, halvern_platform::os_error_text(-negative_errno));
}

std::expected<void, std::string> add_match(sd_journal* j, std::string_view match) {
  const int r = sd_journal_add_match(j, match.data(), match.size());
  if (r < 0) return std::unexpected(journal_error("journal match", r));
  return {};
}

// The value of field in the current entry, none when it has none.
std::optional<std::string> field_of(sd_journal* j, std::string_view field) {
  const void* data = nullptr;
  std::size_t length = 0;
  // The library wants a terminated name, which a string_view does not promise.
  const std::string name(field);
  if (sd_journal_get_data(j, name.c_str(), &data, &length) < 0) return std::nullopt;
  std::string_view text(static_cast<const char*>(data), length);
  // The data comes back as the whole "FIELD=value" text. The size test keeps the index in range,
  // and "MESSAGE=" alone passes it and gives an empty string, not none.
  if (text.size() <= field.size() || text[field.size()] != '=') return std::nullopt;
  // Copied because the library's buffer is only valid until the next read on this journal.
  return std::string(text.substr(field.size() + 1));
}

// Only ASCII letters change, so multibyte UTF-8 characters stay intact and the locale plays no
// part.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct BootStart {
  std::uint64_t realtime_usec = 0;
  std::string cursor;
};

// The first entry of the boot, if the journal holds any.
std::expected<std::optional<BootStart>, std::string> first_entry_of_boot(
    sd_journal* j, const std::string& boot_id) {
  // Matches stay on the handle between calls, so each helper clears what the one before it left.
  sd_journal_flush_matches(j);
  if (auto m = add_match(j, "_BOOT_ID=" + boot_id); !m) return std::unexpected(m.error());
  int r = sd_journal_seek_head(j);
  if (r < 0) return std::unexpected(journal_error("journal seek", r));
  r = sd_journal_next(j);
  if (r < 0) return std::unexpected(journal_error("journal read", r));
  // Reaching the end at once means that the boot has no entries, which is an answer and not an
  // error.
  if (r == 0) return std::nullopt;
  BootStart start;
  r = sd_journal_get_realtime_usec(j, &start.realtime_usec);
  if (r < 0) return std::unexpected(journal_error("journal time", r));
  char* cursor = nullptr;
  r = sd_journal_get_cursor(j, &cursor);
  if (r < 0) return std::unexpected(journal_error("journal cursor", r));
  start.cursor = cursor;
  // The library allocates the cursor text and leaves it to the caller to free, after the copy
  // above.
  free(cursor);
  return start;
}

// The boot of the entry just before the running boot's first one, when it is another.
std::expected<std::optional<std::string>, std::string> previous_boot_of(
    sd_journal* j, const BootStart& current, const std::string& current_boot_id) {
  // With the boot match still in place, entries of other boots would be hidden and the step back
  // would find nothing.
  sd_journal_flush_matches(j);
  int r = sd_journal_seek_cursor(j, current.cursor.c_str());
  if (r < 0) return std::unexpected(journal_error("journal seek", r));
  // Seeking only sets a position. This step lands on the boot's first entry, and the next one
  // moves to its neighbour.
  r = sd_journal_next(j);
  if (r < 0) return std::unexpected(journal_error("journal read", r));
  r = sd_journal_previous(j);
  if (r < 0) return std::unexpected(journal_error("journal read", r));
  if (r == 0) return std::nullopt;
  auto boot = field_of(j, "_BOOT_ID");
  if (!boot || *boot == current_boot_id) return std::nullopt;
  return boot;
}

// The newest service-manager messages of the boot, newest first, lowercased.
std::expected<std::vector<std::string>, std::string> last_manager_messages(
    sd_journal* j, const std::string& boot_id) {
  sd_journal_flush_matches(j);
  if (auto m = add_match(j, "_BOOT_ID=" + boot_id); !m) return std::unexpected(m.error());
  // Matches on different fields must both hold, so this narrows the boot's entries to those of
  // process 1.
  if (auto m = add_match(j, "_PID=1"); !m) return std::unexpected(m.error());
  int r = sd_journal_seek_tail(j);
  if (r < 0) return std::unexpected(journal_error("journal seek", r));
  std::vector<std::string> messages;
  while (messages.size() < kShutdownMessagesLooked) {
    r = sd_journal_previous(j);
    if (r < 0) return std::unexpected(journal_error("journal read", r));
    if (r == 0) break;
    // An entry without a message is passed over and does not use up the limit.
    if (auto message = field_of(j, "MESSAGE")) messages.push_back(lowered(std::move(*message)));
  }
  return messages;
}

}  // namespace

std::string_view shutdown_code_of(const std::vector<std::string>& lowercased_messages) {
  // Phrases form the outer loop, so a more telling phrase wins over a newer message. With
  // "shutting down." first and "reached target system reboot." second, the result is "reboot".
  for (const auto& [phrase, code] : kShutdownPhrases) {
    for (const auto& message : lowercased_messages) {
      if (message.find(phrase) != std::string::npos) return code;
    }
  }
  // Also the answer for an empty list, that is, when the manager left no messages.
  return "unclean";
}

// The time is given in UTC whatever the local zone, hence the fixed offset. 1500000 becomes
// "1970-01-01 00:00:01.500000+0000".
std::string format_journal_timestamp(std::uint64_t realtime_usec) {
  const auto seconds = static_cast<time_t>(realtime_usec / 1'000'000);
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06}+0000", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                     realtime_usec % 1'000'000);
}

JournalSource::JournalSource(std::vector<std::filesystem::path> files, std::string current_boot_id)
    : files_(std::move(files)), current_boot_id_(std::move(current_boot_id)) {}

// Hands over the markers from start_millis on, oldest first as the journal yields them, with one
// made-up entry for how the previous boot ended. A false from on_entry stops the reading and still
// counts as success.
std::expected<void, std::string> JournalSource::read_entries(
    std::uint64_t start_millis, const std::function<bool(UnifiedLogEntry)>& on_entry) {
  sd_journal* raw = nullptr;
  int r = 0;
  if (files_.empty()) {
    r = sd_journal_open(&raw, SD_JOURNAL_LOCAL_ONLY);
  } else {
    std::vector<std::string> paths;
    for (const auto& f : files_) paths.push_back(f.string());
    std::vector<const char*> argv;
    // The pointers refer to the strings in paths, so they are gathered only once that vector has
    // stopped growing.
    for (const auto& p : paths) argv.push_back(p.c_str());
    argv.push_back(nullptr);
    r = sd_journal_open_files(&raw, argv.data(), 0);
  }
  if (r < 0) return std::unexpected(journal_error("open the journal", r));
  // From here on, each return closes the journal through the deleter.
  Journal journal(raw);
  sd_journal* j = journal.get();

  std::string boot_id;
  if (current_boot_id_) {
    boot_id = *current_boot_id_;
  } else {
    sd_id128_t id{};
    r = sd_id128_get_boot(&id);
    if (r < 0) return std::unexpected(journal_error("boot id", r));
    char text[SD_ID128_STRING_MAX];
    boot_id = sd_id128_to_string(id, text);
  }

  // Multiplying a huge start by 1000 would wrap round to an early time, so it is capped at the
  // largest value instead.
  const std::uint64_t start_usec =
      start_millis > UINT64_MAX / 1000 ? UINT64_MAX : start_millis * 1000;

  // The previous boot's end, entered where the running boot begins. A journal that
  // cannot tell it (a damaged file, say) still gives its other markers.
  std::optional<UnifiedLogEntry> shutdown_entry;
  std::uint64_t shutdown_usec = 0;
  // A boot that began before the requested start is skipped, since its shutdown entry would lie
  // outside the range. An error from any of these helpers just leaves the entry unset.
  if (auto boot_start = first_entry_of_boot(j, boot_id);
      boot_start && *boot_start && (*boot_start)->realtime_usec >= start_usec) {
    auto previous = previous_boot_of(j, **boot_start, boot_id);
    if (previous && *previous) {
      if (auto messages = last_manager_messages(j, **previous)) {
        shutdown_usec = (*boot_start)->realtime_usec;
        shutdown_entry = UnifiedLogEntry{
            format_journal_timestamp(shutdown_usec),
            "Previous shutdown cause: " + std::string(shutdown_code_of(*messages))};
      }
    }
  }

  sd_journal_flush_matches(j);
  for (std::size_t i = 0; i < kMarkerSources.size(); ++i) {
    // The sources are alternatives. Without the disjunction, matches on different fields would all
    // have to hold for the same entry.
    if (i > 0 && (r = sd_journal_add_disjunction(j)) < 0) {
      return std::unexpected(journal_error("journal match", r));
    }
    if (auto m = add_match(j, kMarkerSources[i]); !m) return std::unexpected(m.error());
  }
  r = sd_journal_seek_realtime_usec(j, start_usec);
  if (r < 0) return std::unexpected(journal_error("journal seek", r));
  for (;;) {
    r = sd_journal_next(j);
    if (r < 0) return std::unexpected(journal_error("journal read", r));
    if (r == 0) break;
    std::uint64_t usec = 0;
    // Wall-clock times can jump backwards within a journal, so each entry is checked again after
    // the seek.
    if (sd_journal_get_realtime_usec(j, &usec) < 0 || usec < start_usec) continue;
    // The made-up entry goes in just before the first marker at or after the boot's start, and the
    // reset ensures that it is sent once.
    if (shutdown_entry && usec >= shutdown_usec) {
      if (!on_entry(std::move(*shutdown_entry))) return {};
      shutdown_entry.reset();
    }
    UnifiedLogEntry entry;
    entry.timestamp = format_journal_timestamp(usec);
    if (auto message = field_of(j, "MESSAGE")) {
      // Journal fields may hold arbitrary bytes, so the text is repaired before it is passed on.
      entry.event_message = halvern_platform::repair_utf8(*message);
    }
    if (!on_entry(std::move(entry))) return {};
  }
  // No marker came at or after the boot's start, so the entry is still waiting. Nothing follows
  // it, so the callback's answer no longer matters.
  if (shutdown_entry) (void)on_entry(std::move(*shutdown_entry));
  return {};
}

}  // namespace halvern_core::system_log
