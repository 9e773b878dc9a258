// halvern/diagnostics/log_file.h
//
// The diagnostics log "diagnostics.ndjson": one compact event object per line, in the
// order the store accepted the events. A store opened on it (DiagnosticsStore::
// with_persistence) reloads the newest events and hands every persisted event to a
// writer thread of its own; only that thread writes the file once it is open.
//
// Rewrites (reload clean-up, compaction) go through a temporary file in the same folder
// that is flushed and renamed over the log, so a crash or a full disk mid-rewrite leaves
// the previous log whole. The folder is created 0700 and the log 0600: events carry
// paths and command lines.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "halvern/platform/channel.h"
#include "halvern/platform/environment.h"
#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/rules.h"

namespace halvern_diagnostics {

inline constexpr std::string_view kLogFileName = "diagnostics.ndjson";

// ---- Data folder -------------------------------------------------------------------

using halvern_platform::EnvironmentLookup;
using halvern_platform::kReceiveClosedError;
using halvern_platform::kSendClosedError;
using halvern_platform::Receiver;
using halvern_platform::Sender;
using halvern_platform::data_folder;
using halvern_platform::make_channel;
using halvern_platform::process_environment;

// data_folder(environment) / "diagnostics.ndjson".
std::filesystem::path default_log_path(const EnvironmentLookup& environment);

// ---- Writer state ------------------------------------------------------------------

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
std::uint64_t compact_threshold_for(std::uint64_t line_limit);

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

  // Creates the folder and file when missing, reloads the file (dropping lines that do
  // not decode or no longer qualify, keeping the newest `ring_capacity` events), rewrites
  // or compacts it as needed and starts the writer thread.
  static std::expected<OpenedLog, std::string> open(const std::filesystem::path& path,
                                                    std::uint64_t line_limit,
                                                    std::uint64_t ring_capacity);

  // Success once the writer has processed every command sent before; the closed-channel
  // texts when the writer has stopped.
  PersistReply flush() const;
  // Empties the file through the writer and gives its outcome.
  PersistReply clear() const;
};

struct OpenedLog {
  std::vector<DiagnosticsEvent> events;  // at most ring_capacity, oldest first
  PersistedDiagnostics handle;
};

// Rewrites the file with its last max(n, 1) lines, raw; gives the number kept.
std::expected<std::uint64_t, std::string> compact_to_last(const std::filesystem::path& path,
                                                          std::uint64_t n);

// The coalescing map rebuilt from reloaded events (oldest first).
CoalescingMap seed_coalescing_state(std::span<const DiagnosticsEvent> events);

// Starts the detached writer thread; fails when the thread cannot be started. The
// returned future is ready once the thread has ended.
std::expected<std::shared_future<void>, std::string> spawn_persistence_worker(
    Receiver<PersistCommand> commands, std::filesystem::path path,
    std::shared_ptr<PersistenceStatus> status, std::uint64_t line_limit);

// The id number of "diag-<digits>" (an optional "+" before the digits), if it fits in
// 64 bits.
std::optional<std::uint64_t> diagnostics_id_number(std::string_view id);

}  // namespace halvern_diagnostics
