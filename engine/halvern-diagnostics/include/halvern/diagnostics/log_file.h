// halvern/diagnostics/log_file.h
//
// The diagnostics log "diagnostics.ndjson": one compact event object per line, in the
// order the store accepted the events. A store opened on it (DiagnosticsStore::
// with_persistence) reloads the newest events and hands every persisted event to a
// writer thread of its own; only that thread writes the file once it is open.
//
// Rewrites (reload clean-up, compaction) go through a temporary file in the same folder
// that is flushed and renamed over the log, so a crash or a full disk mid-rewrite leaves
// the previous log whole; what such a crash leaves behind is removed at the next open.
// The folder is created 0700 and the log 0600 (events carry paths and command lines),
// and the log is only ever opened as a regular file inside its folder: a link, a FIFO
// or a folder in its place is an error, never followed or waited on. A last line cut
// short (inside a character, or without its line feed) is dropped at the next open and
// never joins the next event.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "halvern/platform/channel.h"
#include "halvern/platform/environment.h"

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
[[nodiscard]] std::filesystem::path default_log_path(const EnvironmentLookup& environment);

// The id number of "diag-<digits>" (an optional "+" before the digits), if it fits in
// 64 bits.
[[nodiscard]] std::optional<std::uint64_t> diagnostics_id_number(std::string_view id);

}  // namespace halvern_diagnostics
