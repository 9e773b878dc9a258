/*
 * Keeps the diagnostics log on disk by handing queued appends, flushes and clears to one detached
 * writer thread. PersistedDiagnostics::open reloads the file on the caller's thread, rewrites or
 * compacts it if needed, then starts the writer and returns the newest events with a handle. The
 * handle's flush and clear send a command that carries a reply channel and wait for the answer,
 * while reading and sizing go straight to the file. Counters and the last error are shared through
 * PersistenceStatus, whose mutex is held for the updates but not during disk work.
 */
#include "halvern/diagnostics/log_file.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <deque>
#include <system_error>
#include <thread>

#include "halvern/platform/os_error.h"
#include "halvern/platform/saturating.h"
#include "halvern/platform/utf8.h"
#include "log_writer.h"

namespace halvern_diagnostics {
namespace {

using halvern_platform::FileAccess;
using halvern_platform::FileStatus;
using halvern_platform::IfMissing;
using halvern_platform::LineReader;
using halvern_platform::PrivateFolder;
using halvern_platform::ReplacementFile;
using halvern_platform::saturating_add;

// The caller must hold status.mutex; this function takes no lock itself.
void set_error(PersistenceStatus& status, std::string text) {
  status.last_error = std::move(text);
}

std::string file_name_of(const std::filesystem::path& path) {
  return path.filename().string();
}

// The line goes on a line of its own even when the file ends inside one (a write cut
// short by a full disk, or an edit by hand).
[[nodiscard]] FileStatus append_line(const PrivateFolder& folder, const std::string& name,
                       std::string_view line) {
  // Opening by name for each line means that an append after compact_log has replaced the file
  // reaches the new one.
  auto file = folder.open_file(name, FileAccess::Append, IfMissing::Create);
  if (!file) return std::unexpected(file.error());
  auto written = halvern_platform::end_at_line_boundary(file->get());
  if (written) written = halvern_platform::write_all(file->get(), line);
  // The close runs even after a failed write. The write's error wins; a close error is reported
  // when the write itself succeeded.
  auto closed = halvern_platform::close_checked(std::move(*file));
  if (!written) return written;
  return closed;
}

// A missing file is created, so clearing a log that is not there succeeds and leaves an empty one.
[[nodiscard]] FileStatus truncate_log(const PrivateFolder& folder, const std::string& name) {
  auto file = folder.open_file(name, FileAccess::ReadWrite, IfMissing::Create);
  if (!file) return std::unexpected(file.error());
  if (::ftruncate(file->get(), 0) != 0) return std::unexpected(halvern_platform::os_error_text(errno));
  return halvern_platform::close_checked(std::move(*file));
}

// Reads the whole file but holds at most `keep` lines in memory, then writes them to a
// replacement. The existing file is read to its end first, so a read error returns before any
// replacement is begun.
[[nodiscard]] std::expected<std::uint64_t, std::string> compact_log(const PrivateFolder& folder,
                                                      const std::string& name, std::uint64_t n) {
  // At least one line is kept even for n = 0, which also guarantees that the deque is not empty
  // when pop_front runs below.
  const std::uint64_t keep = std::max<std::uint64_t>(n, 1);
  std::deque<std::string> lines;
  {
    auto file = folder.open_file(name, FileAccess::Read, IfMissing::Fail);
    if (!file) return std::unexpected(file.error());
    LineReader reader(std::move(*file));
    std::string line;
    for (;;) {
      const auto r = reader.next(line);
      if (r == LineReader::Result::End) break;
      if (r == LineReader::Result::Error) return std::unexpected(reader.error());
      // Lines are kept as raw bytes: one line that is not UTF-8 must not stop the file
      // from ever being compacted again.
      if (lines.size() == keep) lines.pop_front();
      lines.push_back(std::move(line));
      // The moved-from string has an unspecified value, so the next read starts from a fresh one.
      line = std::string();
    }
  }
  auto writer = ReplacementFile::create(folder, name);
  if (!writer) return std::unexpected(writer.error());
  for (const auto& line : lines) {
    if (auto s = writer->write(line); !s) return std::unexpected(s.error());
    // The reader gives lines without their line feed, so it is put back here; a last line that
    // lacked one gains it.
    if (auto s = writer->write("\n"); !s) return std::unexpected(s.error());
  }
  if (auto s = writer->commit(); !s) return std::unexpected(s.error());
  return static_cast<std::uint64_t>(lines.size());
}

// The writer thread's loop: commands strictly in order until the queue is empty and
// every sender is gone.
void run_writer(Receiver<PersistCommand>& commands, const PrivateFolder& folder,
                const std::string& name, PersistenceStatus& status, std::uint64_t line_limit) {
  // With a limit of 1000 the threshold is 1250: the append that makes 1251 lines triggers a
  // compaction to 1000, and the next one comes 251 appends later. The gap avoids rewriting the
  // file for each new line.
  const std::uint64_t threshold = compact_threshold_for(line_limit);
  while (auto command = commands.recv()) {
    if (auto* append = std::get_if<PersistAppend>(&*command)) {
      const auto written = append_line(folder, name, append->line);
      bool over_threshold = false;
      {
        std::lock_guard lock(status.mutex);
        // The append counts as processed whether or not it succeeded. The check keeps the unsigned
        // counter from wrapping, because a clear sets it to zero while later appends may still be
        // queued.
        if (status.pending_writes > 0) --status.pending_writes;
        if (written) {
          status.persisted_events = saturating_add(status.persisted_events, 1);
          status.last_error.reset();
          // Decided under the lock but acted on after it is released, so the store does not wait
          // for the mutex while the file is rewritten.
          over_threshold = status.persisted_events > threshold;
        } else {
          set_error(status, written.error());
        }
      }
      if (over_threshold) {
        const auto kept = compact_log(folder, name, line_limit);
        std::lock_guard lock(status.mutex);
        if (kept) {
          status.persisted_events = *kept;
          status.last_error.reset();
        } else {
          // The append itself succeeded, but its cleared error is replaced by this one. The count
          // stays above the threshold, so the next successful append tries the compaction again.
          set_error(status, kept.error());
        }
      }
    } else if (auto* flush = std::get_if<PersistFlush>(&*command)) {
      // No disk work is needed: commands run in order, so reaching this one means the earlier ones
      // are done. The reply is a success even if an earlier append failed; that failure is found
      // in status.last_error.
      flush->reply.send(PersistReply{});
    } else if (auto* clear = std::get_if<PersistClear>(&*command)) {
      const auto truncated = truncate_log(folder, name);
      std::lock_guard lock(status.mutex);
      if (truncated) {
        status.persisted_events = 0;
        status.pending_writes = 0;
        status.last_error.reset();
      } else {
        // On failure the counters stay as they were, since the lines are not known to be gone.
        set_error(status, truncated.error());
      }
      clear->reply.send(truncated);
    }
  }
}

// The handle's folder, or the folder of its path opened now.
[[nodiscard]] std::expected<std::shared_ptr<const PrivateFolder>, std::string> folder_of(
    const PersistedDiagnostics& log) {
  // A handle without a held folder opens it anew on each call; the result is not stored in the
  // handle.
  if (log.folder) return log.folder;
  auto folder = PrivateFolder::open(log.path.parent_path());
  if (!folder) return std::unexpected(folder.error());
  return std::make_shared<const PrivateFolder>(std::move(*folder));
}

}  // namespace

// ---- Data folder -------------------------------------------------------------------

std::filesystem::path default_log_path(const EnvironmentLookup& environment) {
  return data_folder(environment) / kLogFileName;
}

// ---- Log file ----------------------------------------------------------------------

std::uint64_t compact_threshold_for(std::uint64_t line_limit) {
  // The max keeps the threshold above small limits: 1000 gives 1250, 3 gives 4 and 0 gives 1.
  return saturating_add(line_limit, std::max<std::uint64_t>(line_limit / 4, 1));
}

// Gives the number of an id such as "diag-42", or nullopt for other shapes. One leading plus sign
// is accepted, so "diag-+7" gives 7, while "diag-", "diag-++7" and "diag-12x" give nothing.
std::optional<std::uint64_t> diagnostics_id_number(std::string_view id) {
  constexpr std::string_view kPrefix = "diag-";
  if (!id.starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = id.substr(kPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // All characters are digits by now, so what can still fail is a number too large for 64 bits,
  // such as 18446744073709551616.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Events whose type has no coalescing window leave no entry. For the others the latest time per
// key wins, whatever the order: times 1000, 4000 and 2000 under one key leave 4000.
CoalescingMap seed_coalescing_state(std::span<const DiagnosticsEvent> events) {
  CoalescingMap map;
  for (const auto& event : events) {
    auto key = diagnostics_coalescing_key(event);
    if (!key) continue;
    auto [it, inserted] = map.try_emplace(
        std::move(key->key), CoalescingEntry{event.timestamp_millis, key->window_millis});
    if (!inserted && event.timestamp_millis > it->second.last_millis) {
      it->second.last_millis = event.timestamp_millis;
    }
  }
  return map;
}

// Runs on the caller's thread and does not touch any PersistenceStatus, so the line count of a
// running writer is not updated by it.
std::expected<std::uint64_t, std::string> compact_to_last(const std::filesystem::path& path,
                                                          std::uint64_t n) {
  auto folder = PrivateFolder::open(path.parent_path());
  if (!folder) return std::unexpected(folder.error());
  return compact_log(*folder, file_name_of(path), n);
}

std::expected<std::shared_future<void>, std::string> spawn_persistence_worker(
    Receiver<PersistCommand> commands, std::shared_ptr<const PrivateFolder> folder,
    std::string name, std::shared_ptr<PersistenceStatus> status, std::uint64_t line_limit) {
  std::promise<void> stopped;
  // The future is taken before the promise moves into the thread; being shared, it can be waited
  // on from several copies of the handle.
  std::shared_future<void> stopped_future = stopped.get_future().share();
  try {
    // The thread is detached, so the closure owns all it uses: the shared pointers keep the folder
    // and status alive after the last handle is gone.
    std::thread writer([commands = std::move(commands), folder = std::move(folder),
                        name = std::move(name), status = std::move(status), line_limit,
                        stopped = std::move(stopped)]() mutable {
      // An exception that left the thread function would terminate the process.
      try {
        run_writer(commands, *folder, name, *status, line_limit);
      } catch (...) {
        // A writer that cannot go on ends; senders then see the closed queue.
      }
      // Close the queue before announcing the end, so a sender that waited for the end
      // sees it closed.
      { auto closing = std::move(commands); }
      stopped.set_value();
    });
    writer.detach();
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return stopped_future;
}

std::expected<OpenedLog, std::string> PersistedDiagnostics::open(const std::filesystem::path& path,
                                                                 std::uint64_t line_limit,
                                                                 std::uint64_t ring_capacity) {
  // A capacity of 0 is treated as 1, so a log with events gives back at least the newest.
  const std::uint64_t capacity = std::max<std::uint64_t>(ring_capacity, 1);
  const std::uint64_t threshold = compact_threshold_for(line_limit);
  const std::string name = file_name_of(path);

  auto created = PrivateFolder::create(path.parent_path());
  if (!created) return std::unexpected(created.error());
  auto folder = std::make_shared<const PrivateFolder>(std::move(*created));
  // Cleaning up after a crash is worth trying, never worth failing the open for.
  (void)folder->remove_leftover_temporaries(name);

  auto file = folder->open_file(name, FileAccess::ReadWrite, IfMissing::Create);
  if (!file) return std::unexpected(file.error());
  // A log that others may read is narrowed; one that cannot be (owned by someone else)
  // is still the log.
  (void)halvern_platform::narrow_to_owner(file->get());

  std::vector<DiagnosticsEvent> kept;
  bool rewrite = false;
  {
    // The reader takes over the file and closes it at the end of this block, before the file may
    // be replaced below.
    LineReader reader(std::move(*file));
    std::string line;
    for (;;) {
      const auto r = reader.next(line);
      if (r != LineReader::Result::Line) break;  // the end, or a read error
      // A last line cut short would join the next appended event; the rewrite drops it
      // (or, when it still decodes, gives it back its line feed).
      if (!reader.line_ended()) rewrite = true;
      if (!halvern_platform::is_valid_utf8(line)) continue;  // skipped, not rewritten away
      auto event = read_event(line);
      if (!event || !should_persist_event(*event)) {
        rewrite = true;
        continue;
      }
      kept.push_back(std::move(*event));
    }
  }

  auto status = std::make_shared<PersistenceStatus>();
  status->persisted_events = kept.size();

  if (rewrite) {
    auto writer = ReplacementFile::create(*folder, name);
    if (!writer) return std::unexpected(writer.error());
    std::string line;
    for (const auto& event : kept) {
      line.clear();
      // The encoded line is written as it is, with no separate line feed as in compact_log.
      append_log_line(line, event);
      if (auto s = writer->write(line); !s) return std::unexpected(s.error());
    }
    if (auto s = writer->commit(); !s) return std::unexpected(s.error());
    std::lock_guard lock(status->mutex);
    status->persisted_events = kept.size();
    status->pending_writes = 0;
    status->last_error.reset();
  }
  // The limit may be exceeded up to the threshold: with a limit of 1000, 1200 events stay and 1300
  // are cut to 1000 lines. This shrinks the file alone; `kept` still holds them all for the window
  // below. Unlike in the writer, a failure here fails the open.
  if (kept.size() > threshold) {
    auto count = compact_log(*folder, name, line_limit);
    if (!count) return std::unexpected(count.error());
    std::lock_guard lock(status->mutex);
    status->persisted_events = *count;
  }

  // The writer starts last: nothing is queued before open returns, and a failed reload
  // leaves no thread behind.
  auto [commands_tx, commands_rx] = make_channel<PersistCommand>();
  auto stopped = spawn_persistence_worker(std::move(commands_rx), folder, name, status, line_limit);
  if (!stopped) return std::unexpected(stopped.error());

  // The newest events are at the end of `kept`: 500 events with a capacity of 200 give the last
  // 200. Comparing before the cast keeps a huge capacity from being narrowed.
  const std::size_t window =
      kept.size() > capacity ? static_cast<std::size_t>(capacity) : kept.size();
  OpenedLog opened{std::vector<DiagnosticsEvent>(
                       std::make_move_iterator(kept.end() - static_cast<std::ptrdiff_t>(window)),
                       std::make_move_iterator(kept.end())),
                   PersistedDiagnostics{std::move(commands_tx), path, std::move(status), threshold,
                                        std::move(*stopped), std::move(folder)}};
  return opened;
}

// Returns without waiting, so it can be called under the store's lock to mark a point in the
// queue; the caller waits on the receiver afterwards.
std::expected<Receiver<PersistReply>, std::string> PersistedDiagnostics::request_flush() const {
  auto [reply_tx, reply_rx] = make_channel<PersistReply>();
  if (!commands.send(PersistFlush{std::move(reply_tx)})) {
    return std::unexpected(std::string(kSendClosedError));
  }
  return std::move(reply_rx);
}

// Blocks until the writer answers. Do not call it while holding status->mutex: the writer needs
// that mutex to finish earlier appends, and neither side could go on.
PersistReply PersistedDiagnostics::flush() const {
  auto reply_rx = request_flush();
  if (!reply_rx) return std::unexpected(reply_rx.error());
  auto reply = reply_rx->recv();
  if (!reply) return std::unexpected(std::string(kReceiveClosedError));
  return *reply;
}

// Lines queued before the clear are written and then removed with the rest; lines queued after it
// survive. The writer locks status->mutex before it replies, so the caller must not hold it.
PersistReply PersistedDiagnostics::clear() const {
  auto [reply_tx, reply_rx] = make_channel<PersistReply>();
  if (!commands.send(PersistClear{std::move(reply_tx)})) {
    return std::unexpected(std::string(kSendClosedError));
  }
  auto reply = reply_rx.recv();
  if (!reply) return std::unexpected(std::string(kReceiveClosedError));
  return *reply;
}

// Opens the file separately from the writer, so lines still queued are not seen; wait for a flush
// first when they matter. A missing log is an error and is not created.
std::expected<LineReader, std::string> PersistedDiagnostics::open_for_reading() const {
  auto dir = folder_of(*this);
  if (!dir) return std::unexpected(dir.error());
  auto file = (*dir)->open_file(file_name_of(path), FileAccess::Read, IfMissing::Fail);
  if (!file) return std::unexpected(file.error());
  return LineReader(std::move(*file));
}

// Queued lines are not counted, and 0 can mean an empty file as well as a folder or file that
// could not be read.
std::uint64_t PersistedDiagnostics::file_bytes() const {
  auto dir = folder_of(*this);
  if (!dir) return 0;
  return (*dir)->file_size(file_name_of(path)).value_or(0);
}

}  // namespace halvern_diagnostics
