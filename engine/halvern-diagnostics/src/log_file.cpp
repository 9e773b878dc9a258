#include "halvern/diagnostics/log_file.h"

#include <charconv>
#include <cstdlib>
#include <deque>
#include <limits>
#include <system_error>
#include <thread>

#include "halvern/model/utf8.h"
#include "linux/file_io.h"

namespace halvern_diagnostics {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kMax - b ? kMax : a + b;
}

void set_error(PersistenceStatus& status, std::string text) {
  status.last_error = std::move(text);
}

// The writer thread's loop: commands strictly in order until the queue is empty and
// every sender is gone.
void run_writer(Receiver<PersistCommand>& commands, const std::filesystem::path& path,
                PersistenceStatus& status, std::uint64_t line_limit) {
  const std::uint64_t threshold = compact_threshold_for(line_limit);
  while (auto command = commands.recv()) {
    if (auto* append = std::get_if<PersistAppend>(&*command)) {
      const auto written = linux_io::append_to_file(path, append->line);
      bool over_threshold = false;
      {
        std::lock_guard lock(status.mutex);
        if (status.pending_writes > 0) --status.pending_writes;
        if (written) {
          status.persisted_events = saturating_add(status.persisted_events, 1);
          status.last_error.reset();
          over_threshold = status.persisted_events > threshold;
        } else {
          set_error(status, written.error());
        }
      }
      if (over_threshold) {
        const auto kept = compact_to_last(path, line_limit);
        std::lock_guard lock(status.mutex);
        if (kept) {
          status.persisted_events = *kept;
          status.last_error.reset();
        } else {
          set_error(status, kept.error());
        }
      }
    } else if (auto* flush = std::get_if<PersistFlush>(&*command)) {
      flush->reply.send(PersistReply{});
    } else if (auto* clear = std::get_if<PersistClear>(&*command)) {
      const auto truncated = linux_io::truncate_file(path);
      std::lock_guard lock(status.mutex);
      if (truncated) {
        status.persisted_events = 0;
        status.pending_writes = 0;
        status.last_error.reset();
      } else {
        set_error(status, truncated.error());
      }
      clear->reply.send(truncated);
    }
  }
}

PersistReply ask_writer(const Sender<PersistCommand>& commands, bool clear) {
  auto [reply_tx, reply_rx] = make_channel<PersistReply>();
  const bool sent = clear ? commands.send(PersistClear{std::move(reply_tx)})
                          : commands.send(PersistFlush{std::move(reply_tx)});
  if (!sent) return std::unexpected(std::string(kSendClosedError));
  auto reply = reply_rx.recv();
  if (!reply) return std::unexpected(std::string(kReceiveClosedError));
  return *reply;
}

}  // namespace

// ---- Data folder -------------------------------------------------------------------

std::filesystem::path default_log_path(const EnvironmentLookup& environment) {
  return data_folder(environment) / kLogFileName;
}

// ---- Log file ----------------------------------------------------------------------

std::uint64_t compact_threshold_for(std::uint64_t line_limit) {
  return saturating_add(line_limit, std::max<std::uint64_t>(line_limit / 4, 1));
}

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
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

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

std::expected<std::uint64_t, std::string> compact_to_last(const std::filesystem::path& path,
                                                          std::uint64_t n) {
  const std::uint64_t keep = std::max<std::uint64_t>(n, 1);
  std::deque<std::string> lines;
  {
    auto reader = linux_io::LineReader::open(path);
    if (!reader) return std::unexpected(reader.error());
    std::string line;
    for (;;) {
      const auto r = reader->next(line);
      if (r == linux_io::LineReader::Result::End) break;
      if (r == linux_io::LineReader::Result::Error) return std::unexpected(reader->error());
      // Lines are kept as raw bytes: one line that is not UTF-8 must not stop the file
      // from ever being compacted again.
      if (lines.size() == keep) lines.pop_front();
      lines.push_back(std::move(line));
      line = std::string();
    }
  }
  auto writer = linux_io::AtomicFileWriter::create(path);
  if (!writer) return std::unexpected(writer.error());
  for (const auto& line : lines) {
    if (auto s = writer->write(line); !s) return std::unexpected(s.error());
    if (auto s = writer->write("\n"); !s) return std::unexpected(s.error());
  }
  if (auto s = writer->commit(); !s) return std::unexpected(s.error());
  return static_cast<std::uint64_t>(lines.size());
}

std::expected<std::shared_future<void>, std::string> spawn_persistence_worker(
    Receiver<PersistCommand> commands, std::filesystem::path path,
    std::shared_ptr<PersistenceStatus> status, std::uint64_t line_limit) {
  std::promise<void> stopped;
  std::shared_future<void> stopped_future = stopped.get_future().share();
  try {
    std::thread writer([commands = std::move(commands), path = std::move(path),
                        status = std::move(status), line_limit,
                        stopped = std::move(stopped)]() mutable {
      try {
        run_writer(commands, path, *status, line_limit);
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
  const std::uint64_t capacity = std::max<std::uint64_t>(ring_capacity, 1);
  const std::uint64_t threshold = compact_threshold_for(line_limit);

  if (auto s = linux_io::create_private_dirs(path.parent_path()); !s) {
    return std::unexpected(s.error());
  }
  if (auto s = linux_io::ensure_private_file(path); !s) return std::unexpected(s.error());

  std::vector<DiagnosticsEvent> kept;
  bool rewrite = false;
  {
    auto reader = linux_io::LineReader::open(path);
    if (!reader) return std::unexpected(reader.error());
    std::string line;
    for (;;) {
      const auto r = reader->next(line);
      if (r != linux_io::LineReader::Result::Line) break;  // the end, or a read error
      if (halvern_model::validate_utf8(line)) continue;    // skipped, not rewritten away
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
    auto writer = linux_io::AtomicFileWriter::create(path);
    if (!writer) return std::unexpected(writer.error());
    std::string line;
    for (const auto& event : kept) {
      line.clear();
      append_log_line(line, event);
      if (auto s = writer->write(line); !s) return std::unexpected(s.error());
    }
    if (auto s = writer->commit(); !s) return std::unexpected(s.error());
    std::lock_guard lock(status->mutex);
    status->persisted_events = kept.size();
    status->pending_writes = 0;
    status->last_error.reset();
  }
  if (kept.size() > threshold) {
    auto count = compact_to_last(path, line_limit);
    if (!count) return std::unexpected(count.error());
    std::lock_guard lock(status->mutex);
    status->persisted_events = *count;
  }

  // The writer starts last: nothing is queued before open returns, and a failed reload
  // leaves no thread behind.
  auto [commands_tx, commands_rx] = make_channel<PersistCommand>();
  auto stopped = spawn_persistence_worker(std::move(commands_rx), path, status, line_limit);
  if (!stopped) return std::unexpected(stopped.error());

  const std::size_t window =
      kept.size() > capacity ? static_cast<std::size_t>(capacity) : kept.size();
  OpenedLog opened{std::vector<DiagnosticsEvent>(
                       std::make_move_iterator(kept.end() - static_cast<std::ptrdiff_t>(window)),
                       std::make_move_iterator(kept.end())),
                   PersistedDiagnostics{std::move(commands_tx), path, std::move(status), threshold,
                                        std::move(*stopped)}};
  return opened;
}

PersistReply PersistedDiagnostics::flush() const {
  return ask_writer(commands, false);
}

PersistReply PersistedDiagnostics::clear() const {
  return ask_writer(commands, true);
}

}  // namespace halvern_diagnostics
