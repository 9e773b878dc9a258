// halvern/core/tarnel/fetch.h
//
// The Tarnel terminal's state as a snapshot, and the stop of one runtime session; each
// call opens its own connection, runs the opening handshake and closes it again.
//
//   auto snapshot = fetch_snapshot_with_options(path, kDeepFetch);
//   if (!snapshot) keep_previous(snapshot.error());
//   if (light) snapshot->inherit_deep_context_from(previous);
//
// Requests are numbered from 1, one more for each request sent: handshake 1,
// "tab_list" 2, "session_list" 3, "tarnel_runtime_info" 4 ("runtime_info" 5 when that
// gave nothing), then per AI tab (at most max_tabs) "tab_status" and, once per session
// id, "runtime_session_get" and in deep mode "runtime_turn_status"; in deep mode the
// first max_repos distinct roots of AI tabs get "repo_get_metadata" and
// "repo_get_events", and "run_list" ends the fetch. Only the handshake and the two
// lists can fail the fetch; later failures leave their part empty. A fetch has 10 s
// in all and a stop 5 s: past that it fails with "deadline of 10000 ms exceeded at
// {method}", however far it got, so a silent terminal cannot hold the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "halvern/core/tarnel/records.h"

namespace halvern_core::tarnel {

struct TarnelFetchOptions {
  std::uint64_t max_tabs = 0;   // AI tabs that get their status queries
  std::uint64_t max_repos = 0;  // distinct repository roots that get their queries
  bool deep = false;            // also turn status, repositories and runs
};

inline constexpr TarnelFetchOptions kDeepFetch{8, 3, true};
inline constexpr TarnelFetchOptions kLightFetch{4, 0, false};

inline constexpr std::chrono::milliseconds kFetchDeadline{10000};
inline constexpr std::chrono::milliseconds kStopDeadline{5000};

// Errors: the client's texts (connect, handshake, the two list calls), "parse tabs:
// {error}", "parse sessions: {error}", and the deadline text.
[[nodiscard]] std::expected<TarnelSnapshot, std::string> fetch_snapshot_with_options(
    std::string_view socket_path, const TarnelFetchOptions& options);
[[nodiscard]] std::expected<TarnelSnapshot, std::string> fetch_snapshot_with_options(
    std::string_view socket_path, const TarnelFetchOptions& options, std::chrono::milliseconds deadline);

// "runtime_session_stop" with {"force": force, "session_id": id} as id 2; the tool's
// answer is read and dropped. Errors: the client's texts and the deadline text.
[[nodiscard]] std::expected<void, std::string> stop_session(std::string_view socket_path,
                                                            std::string_view session_id, bool force);
[[nodiscard]] std::expected<void, std::string> stop_session(std::string_view socket_path,
                                                            std::string_view session_id, bool force,
                                                            std::chrono::milliseconds deadline);

}  // namespace halvern_core::tarnel
