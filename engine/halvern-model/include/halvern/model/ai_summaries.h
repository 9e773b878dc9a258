// halvern/model/ai_summaries.h
//
// What the Tarnel AI terminal reports, as a published snapshot carries it: AI usage per
// repository, and one row per terminal tab or AI session with its run state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/model/record.h"

namespace halvern_model {

struct AiRepoSummary {
  std::string repo_path;
  std::string display_name;  // repo_path with a leading home folder written as "~"
  std::uint32_t total_runs = 0;
  std::uint64_t total_tokens = 0;
  float total_cost_usd = 0;
  std::vector<std::string> providers;
  friend bool operator==(const AiRepoSummary&, const AiRepoSummary&) = default;
};
HALVERN_RECORD(AiRepoSummary,
               required("repo_path", &Self::repo_path),
               required("display_name", &Self::display_name),
               required("total_runs", &Self::total_runs),
               required("total_tokens", &Self::total_tokens),
               required("total_cost_usd", &Self::total_cost_usd),
               required("providers", &Self::providers));

// A terminal tab (with the AI session running in it, if any) or an AI session that no
// tab shows.
struct TarnelSessionSummary {
  std::string id;  // "tab:<tab id>" or "session:<session id>"
  std::optional<std::string> tab_id;
  std::optional<std::string> session_id;
  std::string title;
  std::string provider;
  std::string status;  // "approval-needed", "error", "at-prompt", "detached", ...
  std::optional<std::string> workspace_path;
  std::optional<std::string> repo_root;
  std::optional<std::string> git_branch;
  std::optional<std::string> active_app;
  std::uint32_t window_id = 0;  // 0 for a session without a tab
  std::uint32_t run_count = 0;
  std::string last_active;  // the terminal's own text, not parsed
  std::uint32_t turn_count = 0;
  std::uint32_t child_session_count = 0;
  std::optional<std::string> pending_approval_description;
  std::optional<std::string> last_exit_reason;
  std::uint64_t active_run_duration_millis = 0;
  bool is_at_prompt = false;
  bool shell_loading = false;
  bool cto_active = false;
  std::vector<std::string> linked_entity_ids;
  friend bool operator==(const TarnelSessionSummary&, const TarnelSessionSummary&) = default;
};
HALVERN_RECORD(TarnelSessionSummary,
               required("id", &Self::id),
               defaulted("tab_id", &Self::tab_id),
               defaulted("session_id", &Self::session_id),
               defaulted("title", &Self::title),
               defaulted("provider", &Self::provider),
               defaulted("status", &Self::status),
               defaulted("workspace_path", &Self::workspace_path),
               defaulted("repo_root", &Self::repo_root),
               defaulted("git_branch", &Self::git_branch),
               defaulted("active_app", &Self::active_app),
               defaulted("window_id", &Self::window_id),
               defaulted("run_count", &Self::run_count),
               defaulted("last_active", &Self::last_active),
               defaulted("turn_count", &Self::turn_count),
               defaulted("child_session_count", &Self::child_session_count),
               defaulted("pending_approval_description", &Self::pending_approval_description),
               defaulted("last_exit_reason", &Self::last_exit_reason),
               defaulted("active_run_duration_millis", &Self::active_run_duration_millis),
               defaulted("is_at_prompt", &Self::is_at_prompt),
               defaulted("shell_loading", &Self::shell_loading),
               defaulted("cto_active", &Self::cto_active),
               defaulted("linked_entity_ids", &Self::linked_entity_ids));

}  // namespace halvern_model
