/*
 * Keeps a cached snapshot of Tarnel's tabs, sessions and repositories, and turns it into summaries
 * linked to the entities being watched. A refresh plans under the state lock, fetches over the
 * socket without it, then takes it again to store the snapshot or the error. The summary functions
 * work from that snapshot and make no socket calls of their own, so they show the last good fetch
 * even after a later one fails. Linking goes through two indexes built from the entities, one by
 * session id and one by path. Stopping a session talks to the socket directly and leaves the cache
 * alone.
 */
#include "halvern/core/adapters/tarnel.h"

#include <algorithm>
#include <numeric>

#include "halvern/core/tarnel/fetch.h"
#include "halvern/identity/text.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {

using halvern_model::AiRepoSummary;
using halvern_model::EntitySnapshot;
using halvern_model::TarnelSessionSummary;
using tarnel::TarnelRepoEvent;
using tarnel::TarnelRuntimeSessionStatus;
using tarnel::TarnelSession;
using tarnel::TarnelSnapshot;
using tarnel::TarnelTab;
using tarnel::TarnelTabStatus;

namespace {

// Badges of the form "ai-session:<id>" tie an entity to a session; see tarnel_entity_indexes.
constexpr std::string_view kSessionBadgePrefix = "ai-session:";

// Turns empty text into no value, so that an absent and an empty field are handled alike by the
// fallbacks below.
std::optional<std::string> non_empty(const std::optional<std::string>& text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

std::optional<std::string> non_empty(const std::string& text) {
  if (!text.empty()) return text;
  return std::nullopt;
}

// The first count code points of UTF-8 text (all of it when shorter).
std::string first_characters(std::string_view text, std::size_t count) {
  // Each round takes one lead byte, then the continuation bytes (10xxxxxx) behind it, so a
  // character is never cut in half. For "éab" and a count of 2, end goes 2, then 3, giving "éa".
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

// The result points into the map, so it is valid only while the snapshot is alive and unchanged.
// An absent key gives null, like a key that is not found.
template <class V>
const V* find_in(const std::map<std::string, V>& map, const std::optional<std::string>& key) {
  if (!key) return nullptr;
  const auto found = map.find(*key);
  return found == map.end() ? nullptr : &found->second;
}

// The entries a runtime status gives every summary, tab or detached.
void apply_runtime(TarnelSessionSummary& summary, const TarnelRuntimeSessionStatus* runtime) {
  // Without a runtime status the summary keeps its default values.
  if (!runtime) return;
  summary.turn_count = runtime->turn_count;
  summary.child_session_count = runtime->child_session_count;
  // Set only for a non-empty description. The sort in tarnel_session_summaries tests this field,
  // so an approval without text does not move its summary to the top.
  if (runtime->pending_approval && !runtime->pending_approval->description.empty()) {
    summary.pending_approval_description = runtime->pending_approval->description;
  }
  summary.last_exit_reason = non_empty(runtime->last_exit_reason);
  if (runtime->active_run) summary.active_run_duration_millis = runtime->active_run->duration_so_far_ms;
}

bool exited_in_error(const TarnelRuntimeSessionStatus& runtime) {
  return runtime.last_exit_reason &&
         (*runtime.last_exit_reason == "error" || *runtime.last_exit_reason == "failed");
}

// The summary's status word for a tab.
std::string summary_status(const TarnelTab& tab, const TarnelTabStatus* tab_status,
                           const TarnelRuntimeSessionStatus* runtime) {
  // The first match decides, from most to least pressing: a waiting approval hides an error, and
  // both hide the runtime's own state. The tab's status is used when the runtime has nothing to
  // say.
  if (runtime && runtime->pending_approval) return "approval-needed";
  if (runtime && exited_in_error(*runtime)) return "error";
  if (runtime && !runtime->state.empty()) return runtime->state;
  if (tab_status) {
    // Loading is tested before the prompt, so a tab with both flags set reads "shell-loading".
    if (tab_status->shell_loading) return "shell-loading";
    if (tab_status->is_at_prompt) return "at-prompt";
    if (!tab_status->status.empty()) return tab_status->status;
    if (tab_status->raw_status && !tab_status->raw_status->empty()) return *tab_status->raw_status;
  }
  if (!tab.status.empty()) return tab.status;
  return "unknown";
}

// Joins up to four sources for one tab: the tab itself, its status by tab id, and the runtime
// status and session record by AI session id. All but the tab may be missing, and the summary is
// then filled from what remains.
TarnelSessionSummary tab_summary(const TarnelSnapshot& snapshot, const TarnelTab& tab,
                                 const TarnelEntityIndexes& indexes) {
  const TarnelTabStatus* tab_status = find_in(snapshot.tab_statuses, std::optional<std::string>(tab.tab_id));
  const TarnelRuntimeSessionStatus* runtime = find_in(snapshot.runtime_sessions, tab.ai_session_id);
  // Stays null when the tab has no AI session or the snapshot has no record of it; run count and
  // last activity then keep their defaults.
  const TarnelSession* session = nullptr;
  if (tab.ai_session_id) {
    const auto found = std::find_if(snapshot.sessions.begin(), snapshot.sessions.end(),
                                    [&](const TarnelSession& s) { return s.session_id == *tab.ai_session_id; });
    if (found != snapshot.sessions.end()) session = &*found;
  }
  TarnelSessionSummary summary;
  // The "tab:" and "session:" prefixes keep the two kinds of summary apart even if a tab and a
  // session share an id.
  summary.id = "tab:" + tab.tab_id;
  summary.tab_id = tab.tab_id;
  summary.session_id = tab.ai_session_id;
  // The live title from the tab status comes first, then the tab's own title, the active app and
  // finally the session id.
  summary.title = tarnel_catalog_title(tab_status ? non_empty(tab_status->title) : std::nullopt,
                                       non_empty(tab.title), tab.active_app, tab.ai_session_id);
  // The tab's provider wins over the session's; with neither, the field keeps its default.
  if (tab.ai_provider && !tab.ai_provider->empty()) {
    summary.provider = *tab.ai_provider;
  } else if (session && !session->provider.empty()) {
    summary.provider = session->provider;
  }
  summary.status = summary_status(tab, tab_status, runtime);
  summary.workspace_path = non_empty(tab.cwd);
  summary.repo_root = tab.repo_root;
  summary.git_branch = tab.git_branch;
  // The tab's branch has priority; the status fills in only when the tab has none.
  if (!summary.git_branch && tab_status) summary.git_branch = tab_status->git_branch;
  summary.active_app = tab.active_app;
  summary.window_id = tab.window_id;
  if (session) {
    summary.run_count = session->run_count;
    summary.last_active = session->last_active;
  }
  apply_runtime(summary, runtime);
  if (tab_status) {
    summary.is_at_prompt = tab_status->is_at_prompt;
    summary.shell_loading = tab_status->shell_loading;
    summary.cto_active = tab_status->cto_active;
  }
  summary.linked_entity_ids = linked_tarnel_entity_ids(indexes.by_session, indexes.by_path,
                                                       tab.ai_session_id, tab.repo_root, tab.cwd);
  return summary;
}

// For sessions that no tab shows. There is no window, app or prompt to report, and the one
// repository path serves as both workspace and root.
TarnelSessionSummary detached_summary(const TarnelSnapshot& snapshot, const TarnelSession& session,
                                      const TarnelEntityIndexes& indexes) {
  const TarnelRuntimeSessionStatus* runtime =
      find_in(snapshot.runtime_sessions, std::optional<std::string>(session.session_id));
  TarnelSessionSummary summary;
  summary.id = "session:" + session.session_id;
  summary.session_id = session.session_id;
  // With no titles to offer, this always gives the "Session ..." form.
  summary.title = tarnel_catalog_title(std::nullopt, std::nullopt, std::nullopt, session.session_id);
  summary.provider = session.provider;
  // Unlike a tab, a detached session does not turn a pending approval or a failed exit into its
  // status word; apply_runtime still fills in the approval text and the exit reason.
  summary.status = runtime && !runtime->state.empty() ? runtime->state : "detached";
  summary.workspace_path = non_empty(session.repo_path);
  summary.repo_root = non_empty(session.repo_path);
  summary.run_count = session.run_count;
  summary.last_active = session.last_active;
  apply_runtime(summary, runtime);
  summary.linked_entity_ids = linked_tarnel_entity_ids(indexes.by_session, indexes.by_path,
                                                       session.session_id, session.repo_path,
                                                       session.repo_path);
  return summary;
}

// Returns a copy, so events can be recorded later without holding the state lock.
std::optional<halvern_diagnostics::DiagnosticsStore> diagnostics_of(AdapterStateCell& state) {
  return state.with([](const AdapterState& s) { return s.diagnostics; });
}

}  // namespace

// ---- Cache refresh ------------------------------------------------------------------

void refresh_tarnel_cache(const AdapterManager& manager) { refresh_tarnel_cache(*manager.state()); }

void refresh_tarnel_cache(AdapterStateCell& state) {
  refresh_tarnel_cache(state, halvern_platform::process_environment());
}

// Does nothing when the last attempt is too recent or no socket path is found. A successful or
// failed fetch both count as an attempt, so a failing socket is also not asked again until the
// window has passed.
void refresh_tarnel_cache(AdapterStateCell& state, const halvern_platform::EnvironmentLookup& environment) {
  const std::uint64_t now = halvern_time::now_millis();
  // What to do is decided in one locked read and carried out afterwards. No socket path means no
  // refresh.
  struct Plan {
    std::optional<std::string> socket_path;
    bool deep = false;
  };
  const Plan plan = state.with([&](const AdapterState& s) {
    Plan p;
    const std::uint64_t last = s.tarnel_last_attempt_millis;
    // The first test keeps the unsigned subtraction from wrapping.
    if (now < last || now - last < kTarnelRefreshWindowMillis) return p;
    p.socket_path = sanitize_tarnel_socket_path(s.tarnel_socket_path);
    // The path from the state wins; the environment is consulted only when sanitizing leaves
    // nothing of it.
    if (!p.socket_path) p.socket_path = tarnel_socket_path(environment);
    // A deep time that lies ahead of the clock counts as zero elapsed.
    const std::uint64_t since_deep = now > s.tarnel_last_deep_millis ? now - s.tarnel_last_deep_millis : 0;
    // Deep when there is no snapshot to inherit from, or when the last deep fetch is old enough. A
    // failed deep fetch does not move that time, so the next attempt is deep again.
    p.deep = !s.tarnel_snapshot || since_deep >= kTarnelDeepIntervalMillis;
    return p;
  });
  if (!plan.socket_path) return;
  const auto diagnostics = diagnostics_of(state);
  record_refresh_started(diagnostics, kTarnelRefreshEvents, now);

  // Runs without the state lock, so a slow socket does not block readers of the cache.
  auto fetched = tarnel::fetch_snapshot_with_options(*plan.socket_path,
                                                     plan.deep ? tarnel::kDeepFetch : tarnel::kLightFetch);
  if (!fetched) {
    // The old snapshot is left in place, and the last success time still tells how old it is.
    state.with([&](AdapterState& s) {
      s.tarnel_last_attempt_millis = now;
      s.tarnel_last_error = fetched.error();
    });
    record_refresh_failed(diagnostics, kTarnelRefreshEvents, now, fetched.error());
    return;
  }
  const std::uint64_t tabs = state.with([&](AdapterState& s) {
    // A configure during the fetch may have cleared the cache; a light result then
    // stands alone.
    if (!plan.deep && s.tarnel_snapshot) fetched->inherit_deep_context_from(*s.tarnel_snapshot);
    // Must follow the inheriting step, which reads the snapshot being replaced here. The fetched
    // value is moved out, so the tab count below is read from the stored one.
    s.tarnel_snapshot = std::move(*fetched);
    s.tarnel_last_attempt_millis = now;
    // A light fetch leaves the deep time alone; otherwise frequent light fetches would keep
    // putting off the next deep one.
    if (plan.deep) s.tarnel_last_deep_millis = now;
    s.tarnel_last_success_millis = now;
    s.tarnel_last_error.reset();
    return static_cast<std::uint64_t>(s.tarnel_snapshot->tabs.size());
  });
  const std::string_view mode = plan.deep ? "deep" : "light";
  record_refresh_succeeded(diagnostics, kTarnelRefreshEvents, now, tabs,
                           [mode](halvern_diagnostics::DiagnosticsEventBuilder builder) {
                             return std::move(builder).field("mode", mode);
                           });
}

// ---- Session summaries --------------------------------------------------------------

TarnelEntityIndexes tarnel_entity_indexes(const std::vector<EntitySnapshot>& entities) {
  TarnelEntityIndexes indexes;
  for (const auto& entity : entities) {
    for (const auto& badge : entity.badges) {
      // A badge that is just the prefix carries no id and is skipped; "ai-session:abc" indexes the
      // entity under "abc".
      if (badge.size() > kSessionBadgePrefix.size() && badge.starts_with(kSessionBadgePrefix)) {
        indexes.by_session[badge.substr(kSessionBadgePrefix.size())].insert(entity.entity_id);
      }
    }
    for (const auto& component : entity.components) {
      // Session ids from here join those from badges in one index. The sets hold an entity once,
      // however many badges or components name the same id.
      if (const auto& context = component.adapter_context) {
        if (context->session_id && !context->session_id->empty()) {
          indexes.by_session[*context->session_id].insert(entity.entity_id);
        }
        if (context->repo_root && !context->repo_root->empty()) {
          indexes.by_path[*context->repo_root].insert(entity.entity_id);
        }
        if (context->workspace_path && !context->workspace_path->empty()) {
          indexes.by_path[*context->workspace_path].insert(entity.entity_id);
        }
      }
      // Repository roots, workspaces and working directories share one index, so a path links an
      // entity whichever of the three it came from.
      if (component.cwd && !component.cwd->empty()) indexes.by_path[*component.cwd].insert(entity.entity_id);
    }
  }
  return indexes;
}

std::vector<std::string> linked_tarnel_entity_ids(
    const std::map<std::string, std::set<std::string>>& session_index,
    const std::map<std::string, std::set<std::string>>& path_index,
    const std::optional<std::string>& session_id, const std::optional<std::string>& first_path,
    const std::optional<std::string>& second_path) {
  // The set removes duplicates, so an entity found by session and by path is listed once, and the
  // ids come out sorted.
  std::set<std::string> linked;
  const auto add = [&](const std::map<std::string, std::set<std::string>>& index,
                       const std::optional<std::string>& key) {
    if (!key) return;
    // Paths match as whole strings: "/work/app" does not find an entity indexed under
    // "/work/app/src".
    if (const auto found = index.find(*key); found != index.end()) {
      linked.insert(found->second.begin(), found->second.end());
    }
  };
  add(session_index, session_id);
  add(path_index, first_path);
  add(path_index, second_path);
  return {linked.begin(), linked.end()};
}

std::vector<TarnelSessionSummary> tarnel_session_summaries(const TarnelSnapshot& snapshot,
                                                           const std::vector<EntitySnapshot>& entities) {
  // Built once for all summaries, instead of scanning the entities again for each tab and session.
  const TarnelEntityIndexes indexes = tarnel_entity_indexes(entities);
  std::vector<TarnelSessionSummary> summaries;
  summaries.reserve(snapshot.tabs.size() + snapshot.sessions.size());
  // Views into the snapshot's strings, which outlive this set. It holds the session ids that
  // already have a summary.
  std::set<std::string_view> covered;
  for (const auto& tab : snapshot.tabs) {
    summaries.push_back(tab_summary(snapshot, tab, indexes));
    if (tab.ai_session_id) covered.insert(*tab.ai_session_id);
  }
  for (const auto& session : snapshot.sessions) {
    // One insert both tests and marks the id, so a session shown by a tab is skipped, and so is a
    // repeated session record. Tabs must be handled first for this to work. Two tabs on the same
    // session still get a summary each.
    if (!covered.insert(session.session_id).second) continue;
    summaries.push_back(detached_summary(snapshot, session, indexes));
  }

  // The lower-cased titles once each, not once per comparison.
  std::vector<std::string> keys;
  keys.reserve(summaries.size());
  for (const auto& summary : summaries) keys.push_back(halvern_identity::unicode_lowercase(summary.title));
  // Indexes are sorted rather than the summaries, so keys[i] keeps belonging to summaries[i]
  // throughout.
  std::vector<std::size_t> order(summaries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Pending approvals come first, then more linked entities, then the title. A summary with an
  // approval and no links thus precedes one with five links. Full ties keep the order they were
  // added in, tabs before detached sessions.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool a_pending = summaries[a].pending_approval_description.has_value();
    const bool b_pending = summaries[b].pending_approval_description.has_value();
    if (a_pending != b_pending) return a_pending;
    const auto a_links = summaries[a].linked_entity_ids.size();
    const auto b_links = summaries[b].linked_entity_ids.size();
    if (a_links != b_links) return a_links > b_links;
    return keys[a] < keys[b];
  });
  std::vector<TarnelSessionSummary> sorted;
  sorted.reserve(summaries.size());
  // Each index occurs exactly once in order, so no summary is moved from twice.
  for (const std::size_t i : order) sorted.push_back(std::move(summaries[i]));
  return sorted;
}

std::vector<TarnelSessionSummary> tarnel_session_summaries(const AdapterManager& manager,
                                                           const std::vector<EntitySnapshot>& entities) {
  const auto snapshot =
      manager.with_state([](const AdapterState& s) { return s.tarnel_snapshot; });
  // Before the first successful refresh there is no snapshot, and the list is empty rather than an
  // error.
  if (!snapshot) return {};
  return tarnel_session_summaries(*snapshot, entities);
}

std::string tarnel_catalog_title(const std::optional<std::string>& first,
                                 const std::optional<std::string>& second,
                                 const std::optional<std::string>& third,
                                 const std::optional<std::string>& session_id) {
  for (const auto* title : {&first, &second, &third}) {
    if (*title && !(*title)->empty()) return **title;
  }
  // Cut to eight characters: "0123456789" gives "Session 01234567".
  if (session_id) return "Session " + first_characters(*session_id, 8);
  return "Terminal tab";
}

// Differs from summary_status in two ways: repository events are considered, and the runtime's
// state ranks below the tab status instead of above it. With a runtime state of "running" and a
// tab at its prompt, this returns "at-prompt" where summary_status returns "running".
std::string tarnel_session_status(const TarnelTab& tab, const TarnelTabStatus* tab_status,
                                  const TarnelRuntimeSessionStatus* runtime,
                                  const std::vector<TarnelRepoEvent>* events) {
  if (runtime && runtime->pending_approval) return "approval-needed";
  if (runtime && exited_in_error(*runtime)) return "error";
  if (events && !events->empty()) {
    // Only the front event is looked at, so the order of the list decides. A type not named below
    // falls through to the tab status.
    const std::string& type = events->front().type;
    if (type == "idle") return "idle";
    if (type == "finished") return "finished";
    if (type == "permission") return "approval-needed";
    if (type == "waiting_input") return "waiting-input";
    if (type == "process_ended") return "process-ended";
  }
  if (tab_status) {
    if (tab_status->shell_loading) return "shell-loading";
    if (tab_status->is_at_prompt) return "at-prompt";
    if (!tab_status->status.empty()) return tab_status->status;
    if (tab_status->raw_status && !tab_status->raw_status->empty()) return *tab_status->raw_status;
  }
  if (runtime && !runtime->state.empty()) return runtime->state;
  if (!tab.status.empty()) return tab.status;
  return "unknown";
}

std::string tarnel_event_label(const TarnelRepoEvent& event) {
  // A message of nothing but whitespace counts as empty and gets the label for its type.
  const std::string_view message = halvern_identity::trim_unicode_whitespace(event.message);
  if (!message.empty()) return std::string(message);
  if (event.type == "idle") return "agent is idle";
  if (event.type == "finished") return "run finished";
  if (event.type == "permission") return "blocked on permission";
  if (event.type == "waiting_input") return "waiting for input";
  if (event.type == "process_ended") return "linked subprocess exited";
  // Types without a wording of their own still give readable text: "tool_call" becomes "tool
  // call".
  std::string label = event.type;
  std::replace(label.begin(), label.end(), '_', ' ');
  return label;
}

// ---- Repository summaries and stop --------------------------------------------------

std::vector<AiRepoSummary> ai_repo_summaries(const AdapterManager& manager) {
  return ai_repo_summaries(manager, halvern_platform::process_environment());
}

std::vector<AiRepoSummary> ai_repo_summaries(const AdapterManager& manager,
                                             const halvern_platform::EnvironmentLookup& environment) {
  // The stats are copied under the lock and the names built after it, so the home
  // folder lookup never runs under the adapter lock.
  const auto stats = manager.with_state([](const AdapterState& s) {
    return s.tarnel_snapshot ? std::optional(s.tarnel_snapshot->repo_stats) : std::nullopt;
  });
  // No snapshot yet gives an empty list, the same result as a snapshot without repositories.
  if (!stats) return {};
  std::vector<AiRepoSummary> summaries;
  summaries.reserve(stats->size());
  for (const auto& [root, entry] : *stats) {
    // The full root is kept next to its shortened form. The values are positional and must follow
    // the field order of AiRepoSummary.
    summaries.push_back(AiRepoSummary{root, shorten_home_path(root, environment), entry.total_runs,
                                      entry.total_tokens, entry.total_cost, entry.providers});
  }
  return summaries;
}

// An empty string means success; any other text is the reason for failure.
std::string stop_tarnel_session(const AdapterManager& manager, std::string_view session_id, bool force) {
  // The path is copied out first, so the socket call runs without the state lock.
  const auto path = manager.with_state([](const AdapterState& s) { return s.tarnel_socket_path; });
  if (!path) return "no Tarnel socket configured";
  auto stopped = tarnel::stop_session(*path, session_id, force);
  if (!stopped) return std::move(stopped.error());
  return "";
}

}  // namespace halvern_core::adapters
