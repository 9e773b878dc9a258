// halvern/core/tarnel/records.h
//
// What the Tarnel terminal's MCP tools return, as fixed records, and the snapshot that
// gathers one fetch's worth of them.
//
//   auto tabs = read_tarnel<std::vector<TarnelTab>>(value);   // from a parsed tool text
//   if (!tabs) return "parse tabs: " + tabs.error();
//
// The terminal's documents are read leniently: unknown members are skipped, a missing
// member takes its default (only "tab_id" of a tab and "session_id" of a session are
// required), null counts as absent for optional members and fails any other, and the
// later of two repeated keys wins (the text was parsed into a value first). Numbers
// must fit their field exactly; the one f32 field takes any number. A record is read
// from an object only.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "halvern/model/json_document.h"
#include "halvern/model/json_value_reader.h"
#include "halvern/model/record.h"

namespace halvern_core::tarnel {

// One terminal tab, from "tab_list".
struct TarnelTab {
  std::string tab_id;
  std::string title;
  std::string cwd;  // the tab's working directory
  std::optional<std::string> repo_root;
  std::optional<std::string> git_branch;
  std::optional<std::string> ai_provider;
  std::optional<std::string> ai_session_id;  // the tab's AI runtime session
  std::string status;
  std::optional<std::string> active_app;
  std::uint32_t window_id = 0;
  friend bool operator==(const TarnelTab&, const TarnelTab&) = default;
};
HALVERN_RECORD(TarnelTab,
               required("tab_id", &Self::tab_id),
               defaulted("title", &Self::title),
               defaulted("cwd", &Self::cwd),
               none_if_absent("repo_root", &Self::repo_root),
               none_if_absent("git_branch", &Self::git_branch),
               none_if_absent("ai_provider", &Self::ai_provider),
               none_if_absent("ai_session_id", &Self::ai_session_id),
               defaulted("status", &Self::status),
               none_if_absent("active_app", &Self::active_app),
               defaulted("window_id", &Self::window_id));

// One AI session, from "session_list".
struct TarnelSession {
  std::string session_id;
  std::string provider;
  std::string repo_path;
  std::uint32_t run_count = 0;
  std::string last_active;  // the terminal's own text
  friend bool operator==(const TarnelSession&, const TarnelSession&) = default;
};
HALVERN_RECORD(TarnelSession,
               required("session_id", &Self::session_id),
               defaulted("provider", &Self::provider),
               defaulted("repo_path", &Self::repo_path),
               defaulted("run_count", &Self::run_count),
               defaulted("last_active", &Self::last_active));

// One run, from "run_list"; the terminal writes these keys in camel case.
struct TarnelRun {
  std::string started_at;
  std::optional<std::string> ended_at;
  std::optional<std::string> session_id;
  std::string provider;
  friend bool operator==(const TarnelRun&, const TarnelRun&) = default;
};
HALVERN_RECORD(TarnelRun,
               defaulted("startedAt", &Self::started_at),
               none_if_absent("endedAt", &Self::ended_at),
               none_if_absent("sessionID", &Self::session_id),
               defaulted("provider", &Self::provider));

// The terminal's build identity, from "tarnel_runtime_info" or "runtime_info".
struct TarnelRuntimeInfo {
  std::optional<std::string> app_version;
  std::optional<std::string> build_sha;
  std::optional<std::string> build_timestamp;
  std::optional<std::string> build_channel;
  friend bool operator==(const TarnelRuntimeInfo&, const TarnelRuntimeInfo&) = default;
};
HALVERN_RECORD(TarnelRuntimeInfo,
               none_if_absent("app_version", &Self::app_version),
               none_if_absent("build_sha", &Self::build_sha),
               none_if_absent("build_timestamp", &Self::build_timestamp),
               none_if_absent("build_channel", &Self::build_channel));

// One tab's live state, from "tab_status".
struct TarnelTabStatus {
  std::string title;
  std::optional<std::string> git_branch;
  std::string status;
  bool is_at_prompt = false;
  bool shell_loading = false;
  bool cto_active = false;
  std::optional<std::string> raw_status;
  friend bool operator==(const TarnelTabStatus&, const TarnelTabStatus&) = default;
};
HALVERN_RECORD(TarnelTabStatus,
               defaulted("title", &Self::title),
               none_if_absent("git_branch", &Self::git_branch),
               defaulted("status", &Self::status),
               defaulted("is_at_prompt", &Self::is_at_prompt),
               defaulted("shell_loading", &Self::shell_loading),
               defaulted("cto_active", &Self::cto_active),
               none_if_absent("raw_status", &Self::raw_status));

// An approval the session waits for.
struct TarnelPendingApproval {
  std::string description;
  friend bool operator==(const TarnelPendingApproval&, const TarnelPendingApproval&) = default;
};
HALVERN_RECORD(TarnelPendingApproval, defaulted("description", &Self::description));

// The run in progress.
struct TarnelActiveRun {
  std::uint64_t duration_so_far_ms = 0;
  friend bool operator==(const TarnelActiveRun&, const TarnelActiveRun&) = default;
};
HALVERN_RECORD(TarnelActiveRun, defaulted("duration_so_far_ms", &Self::duration_so_far_ms));

// One runtime session's state, from "runtime_session_get" and "runtime_turn_status".
struct TarnelRuntimeSessionStatus {
  std::string state;
  std::uint32_t turn_count = 0;
  std::optional<std::string> last_completed_turn_id;
  std::optional<std::string> last_exit_reason;
  std::optional<TarnelPendingApproval> pending_approval;
  std::optional<TarnelActiveRun> active_run;
  std::uint32_t child_session_count = 0;
  friend bool operator==(const TarnelRuntimeSessionStatus&, const TarnelRuntimeSessionStatus&) = default;
};
HALVERN_RECORD(TarnelRuntimeSessionStatus,
               defaulted("state", &Self::state),
               defaulted("turn_count", &Self::turn_count),
               none_if_absent("last_completed_turn_id", &Self::last_completed_turn_id),
               none_if_absent("last_exit_reason", &Self::last_exit_reason),
               none_if_absent("pending_approval", &Self::pending_approval),
               none_if_absent("active_run", &Self::active_run),
               defaulted("child_session_count", &Self::child_session_count));

// One repository's totals, the "stats" member of "repo_get_metadata".
struct TarnelRepoStats {
  std::uint32_t total_runs = 0;
  std::uint64_t total_tokens = 0;
  float total_cost = 0;
  std::uint32_t total_turns = 0;
  std::vector<std::string> providers;
  friend bool operator==(const TarnelRepoStats&, const TarnelRepoStats&) = default;
};
HALVERN_RECORD(TarnelRepoStats,
               defaulted("total_runs", &Self::total_runs),
               defaulted("total_tokens", &Self::total_tokens),
               defaulted("total_cost", &Self::total_cost),
               defaulted("total_turns", &Self::total_turns),
               defaulted("providers", &Self::providers));

// One repository event, an element of the "events" member of "repo_get_events".
struct TarnelRepoEvent {
  std::string type;
  std::string message;
  friend bool operator==(const TarnelRepoEvent&, const TarnelRepoEvent&) = default;
};
HALVERN_RECORD(TarnelRepoEvent,
               defaulted("type", &Self::type),
               defaulted("message", &Self::message));

// One fetch's worth of the terminal's state. Plain values throughout: a copy is deep
// and independent of the cached snapshot. Maps are ordered by the bytes of their keys.
struct TarnelSnapshot {
  std::vector<TarnelTab> tabs;          // as "tab_list" gave them
  std::vector<TarnelSession> sessions;  // as "session_list" gave them
  std::optional<TarnelRuntimeInfo> runtime_info;
  std::map<std::string, TarnelRepoStats> repo_stats;  // by repository root
  std::vector<TarnelRun> runs;
  std::map<std::string, TarnelTabStatus> tab_statuses;                // by tab id
  std::map<std::string, TarnelRuntimeSessionStatus> runtime_sessions;  // by AI session id
  std::map<std::string, std::vector<TarnelRepoEvent>> repo_events;     // by repository root

  // Fills what this (light) snapshot lacks from previous, for the tabs, sessions and
  // repositories this snapshot still has: runtime info, tab statuses, runtime
  // sessions, repository stats and events, and the run list when this one is empty.
  void inherit_deep_context_from(const TarnelSnapshot& previous);

  friend bool operator==(const TarnelSnapshot&, const TarnelSnapshot&) = default;
};

// Reads a parsed tool result as T by the rules above.
template <class T>
[[nodiscard]] std::expected<T, std::string> read_tarnel(const halvern_model::Json& value) {
  return halvern_model::from_json_value<T>(value, halvern_model::RecordForms::ObjectsOnly);
}

}  // namespace halvern_core::tarnel
