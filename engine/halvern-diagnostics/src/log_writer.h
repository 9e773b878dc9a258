// The diagnostics log's writer: the state the store shares with its writer thread, the
// commands it sends, and the reload and compaction of the file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/log_file.h"
#include "halvern/diagnostics/rules.h"
#include "halvern/platform/line_reader.h"
#include "halvern/platform/private_file.h"

namespace halvern_diagnostics {

// Shared by the store and the writer thread. The store takes the lock only while it
// holds its own lock; the writer takes only this one.
struct PersistenceStatus {
  std::mutex mutex;
  std::optional<std::string> last_error;  // last problem with the file; cleared by a success
  std::uint64_t persisted_events = 0;     // lines the file is believed to hold
  std::uint64_t pending_writes = 0;       // lines handed to the writer, not yet processed
};

using PersistReply = std::expected<void, std::string>;

struct PersistAppend {
  std::string line;  // line feed included
};
struct PersistFlush {
  Sender<PersistReply> reply;
};
struct PersistClear {
  Sender<PersistReply> reply;
};
// Processed strictly in the order sent.
using PersistCommand = std::variant<PersistAppend, PersistFlush, PersistClear>;

// N + max(N / 4, 1), held at the largest value.
[[nodiscard]] std::uint64_t compact_threshold_for(std::uint64_t line_limit);

struct OpenedLog;

// The store's handle of its log file. Dropping the last copy closes the command queue;
// the writer then finishes what is queued and ends.
struct PersistedDiagnostics {
  Sender<PersistCommand> commands;
  std::filesystem::path path;
  std::shared_ptr<PersistenceStatus> status;
  std::uint64_t compact_threshold = 0;
  // Becomes ready when the writer thread has ended (every queued command processed).
  std::shared_future<void> writer_stopped;
  // The log's folder, held open; none opens it by path when needed.
  std::shared_ptr<const halvern_platform::PrivateFolder> folder = nullptr;

  // Creates the folder and file when missing, removes leftovers of interrupted
  // rewrites, reloads the file (dropping lines that do not decode or no longer qualify,
  // and a last line cut short; keeping the newest `ring_capacity` events), rewrites or
  // compacts it as needed and starts the writer thread.
  [[nodiscard]] static std::expected<OpenedLog, std::string> open(
      const std::filesystem::path& path, std::uint64_t line_limit, std::uint64_t ring_capacity);

  // Success once the writer has processed every command sent before; the closed-channel
  // texts when the writer has stopped.
  [[nodiscard]] PersistReply flush() const;
  // Queues a flush and gives the channel its reply arrives on, so the caller can wait
  // for it without holding a lock.
  [[nodiscard]] std::expected<Receiver<PersistReply>, std::string> request_flush() const;
  // Empties the file through the writer and gives its outcome.
  [[nodiscard]] PersistReply clear() const;

  // The log opened for reading; never blocks, whatever stands in its place.
  [[nodiscard]] std::expected<halvern_platform::LineReader, std::string> open_for_reading() const;
  // The log's size; 0 when it cannot be read.
  [[nodiscard]] std::uint64_t file_bytes() const;
};

struct OpenedLog {
  std::vector<DiagnosticsEvent> events;  // at most ring_capacity, oldest first
  PersistedDiagnostics handle;
};

// Rewrites the file with its last max(n, 1) lines, raw; gives the number kept.
[[nodiscard]] std::expected<std::uint64_t, std::string> compact_to_last(
    const std::filesystem::path& path, std::uint64_t n);

// The coalescing map rebuilt from reloaded events (oldest first).
[[nodiscard]] CoalescingMap seed_coalescing_state(std::span<const DiagnosticsEvent> events);

// Starts the detached writer thread on the file `name` in folder; fails when the thread
// cannot be started. The returned future is ready once the thread has ended.
[[nodiscard]] std::expected<std::shared_future<void>, std::string> spawn_persistence_worker(
    Receiver<PersistCommand> commands, std::shared_ptr<const halvern_platform::PrivateFolder> folder,
    std::string name, std::shared_ptr<PersistenceStatus> status, std::uint64_t line_limit);

}  // namespace halvern_diagnostics
