// The Tarnel session step of the enrichment pass: which terminal tab an entity runs
// in, and what the terminal's runtime says about that session.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "halvern/core/adapters/enrichment.h"
#include "halvern/core/adapters/iso_millis.h"
#include "halvern/core/adapters/tarnel.h"
#include "halvern/identity/text.h"

namespace halvern_core::adapters {

namespace hm = halvern_model;
using tarnel::TarnelRepoEvent;
using tarnel::TarnelRuntimeSessionStatus;
using tarnel::TarnelSnapshot;
using tarnel::TarnelTab;
using tarnel::TarnelTabStatus;

namespace {

// The non-empty, non-"." components of path.
std::vector<std::string_view> path_components(std::string_view path) {
  // The parts are views into path and must not outlive it.
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  // The bound includes path.size() so that a trailing slash or an empty path gets one last pass,
  // whose empty part is dropped. When no slash is left, end becomes the size, at moves one past it
  // and the loop stops.
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    // Makes different spellings equal: "/a//b/./c" and "/a/b/c/" both give a, b, c. A ".." is kept
    // as an ordinary part and not resolved.
    if (!part.empty() && part != ".") parts.push_back(part);
    at = end + 1;
  }
  return parts;
}

bool contains_text(const std::vector<std::string>& texts, std::string_view needle) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.find(needle) != std::string::npos; });
}

bool has_recommendation(const hm::EntitySnapshot& entity, std::string_view title) {
  return std::any_of(entity.recommendations.begin(), entity.recommendations.end(),
                     [&](const hm::Recommendation& r) { return r.title == title; });
}

// The title identifies a recommendation: a second one with the same title is dropped, even if its
// detail differs. The list is not limited here; add_tarnel_session cuts it once at the end.
void add_recommendation(hm::EntitySnapshot& entity, std::string_view title, std::string detail) {
  if (has_recommendation(entity, title)) return;
  hm::Recommendation recommendation;
  recommendation.title = std::string(title);
  recommendation.detail = std::move(detail);
  recommendation.severity = hm::RecommendationSeverity::Suggested;
  entity.recommendations.push_back(std::move(recommendation));
}

// The guard must be a fixed piece of the note's own text, or a repeat would not be noticed. It
// also blocks notes that differ only in the variable part, so after "2 child session(s)" a note
// with 3 is not added.
void add_note_unless(hm::EntitySnapshot& entity, std::string_view guard, std::string note) {
  if (!contains_text(entity.attribution_notes, guard)) entity.attribution_notes.push_back(std::move(note));
}

// The first count characters (code points) of text.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  std::size_t seen = 0;
  while (end < text.size()) {
    const auto byte = static_cast<unsigned char>(text[end]);
    // Continuation bytes are not counted, and the loop stops at the lead byte of the first
    // character too many. Asking for one character of "éa" (C3 A9 61) stops at offset 2 and keeps
    // both bytes of "é". Shorter text comes back whole.
    if ((byte & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
    ++end;
  }
  return std::string(text.substr(0, end));
}

bool present_and_filled(const std::optional<std::string>& text) { return text && !text->empty(); }

std::string last_path_part(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Folds two cases into nullptr: no key at all, and a key the map does not have. The pointer refers
// to the map's own value, so it is valid only while the snapshot stays alive and unchanged.
template <class Map>
const typename Map::mapped_type* find_in(const Map& map, const std::optional<std::string>& key) {
  if (!key) return nullptr;
  const auto it = map.find(*key);
  return it == map.end() ? nullptr : &it->second;
}

// Builds the one-line detail in a fixed order, leading with the status and skipping what is
// unknown. The three pointers may be null, as find_in returns them.
std::string session_detail(const TarnelTab& tab, const TarnelSnapshot& snapshot, const std::string& status,
                           const TarnelTabStatus* tab_status, const TarnelRuntimeSessionStatus* runtime,
                           const std::vector<TarnelRepoEvent>* events) {
  std::vector<std::string> parts{"status " + status};
  if (tab.repo_root) parts.push_back(last_path_part(*tab.repo_root));
  if (tab.git_branch) parts.push_back(*tab.git_branch);
  if (const auto& info = snapshot.runtime_info) {
    // The build pieces are joined with spaces into a single part, so the separator does not split
    // them. Version 1.2, channel beta and sha 0123456789 give "v1.2 beta #0123456".
    std::vector<std::string> build;
    if (present_and_filled(info->app_version)) build.push_back("v" + *info->app_version);
    if (present_and_filled(info->build_channel)) build.push_back(*info->build_channel);
    if (present_and_filled(info->build_sha)) build.push_back("#" + first_characters(*info->build_sha, 7));
    if (!build.empty()) parts.push_back(fmt::to_string(fmt::join(build, " ")));
  }
  if (tab_status) {
    if (tab_status->is_at_prompt) parts.emplace_back("at prompt");
    if (tab_status->shell_loading) parts.emplace_back("shell loading");
    if (tab_status->cto_active) parts.emplace_back("cto active");
  }
  if (tab.ai_session_id) {
    // The run count comes from the session list, not from the runtime status, so it can appear
    // even when runtime is null.
    const auto session = std::find_if(snapshot.sessions.begin(), snapshot.sessions.end(),
                                      [&](const auto& s) { return s.session_id == *tab.ai_session_id; });
    if (session != snapshot.sessions.end()) parts.push_back(fmt::format("{} runs", session->run_count));
  }
  if (runtime) {
    if (runtime->turn_count > 0) parts.push_back(fmt::format("{} turns", runtime->turn_count));
    if (runtime->active_run && runtime->active_run->duration_so_far_ms > 0) {
      parts.push_back("active " + human_duration_millis(runtime->active_run->duration_so_far_ms));
    }
    if (runtime->child_session_count > 0) {
      parts.push_back(fmt::format("{} child sessions", runtime->child_session_count));
    }
    if (present_and_filled(runtime->last_exit_reason)) parts.push_back("last exit " + *runtime->last_exit_reason);
    // An approval without a description adds nothing to this line; add_runtime_signals still shows
    // it as a badge and a recommendation.
    if (runtime->pending_approval && !runtime->pending_approval->description.empty()) {
      parts.push_back(runtime->pending_approval->description);
    }
  }
  if (events && !events->empty()) {
    std::string label = tarnel_event_label(events->front());
    if (!label.empty()) parts.push_back(std::move(label));
  }
  return fmt::to_string(fmt::join(parts, kDetailSeparator));
}

// Markers are appended in the order of the snapshot's runs and are not sorted by time.
void add_run_markers(hm::EntitySnapshot& entity, const TarnelSnapshot& snapshot, const std::string& session_id) {
  for (const auto& run : snapshot.runs) {
    if (run.session_id != session_id) continue;
    // Start and end are parsed separately: a time that can't be read loses only its own marker. A
    // run without an end time gives just the start.
    if (const auto started = parse_iso_millis(run.started_at)) {
      entity.session_markers.push_back({*started, hm::SessionMarkerKind::RunStart, run.provider + " run"});
    }
    if (!run.ended_at) continue;
    if (const auto ended = parse_iso_millis(*run.ended_at)) {
      entity.session_markers.push_back({*ended, hm::SessionMarkerKind::RunEnd, run.provider + " done"});
    }
  }
}

// Turns the runtime state into badges, notes and recommendations. Its summary is only a fallback,
// which the event step that follows in add_tarnel_session may replace.
void add_runtime_signals(hm::EntitySnapshot& entity, const TarnelTab& tab, const TarnelRuntimeSessionStatus& runtime) {
  if (runtime.pending_approval) {
    push_unique_badge(entity, "approval-needed");
    const std::string& description = runtime.pending_approval->description;
    add_recommendation(entity, "Resolve pending agent approval",
                       description.empty()
                           ? std::string("This Tarnel session is waiting for an approval before it can continue.")
                           : description);
  }
  // Only these two exact words count as a failure. Any other exit reason shows up in the session
  // detail and nowhere else here.
  if (runtime.last_exit_reason && (*runtime.last_exit_reason == "failed" || *runtime.last_exit_reason == "error")) {
    push_unique_badge(entity, "agent-error");
    // The guard ends before the session id, so an entity gets one such note whichever session it
    // names.
    add_note_unless(entity, "The last Tarnel turn for session ",
                    fmt::format("The last Tarnel turn for session {} exited with {}.", tab.ai_session_id.value_or(""),
                                *runtime.last_exit_reason));
    add_recommendation(entity, "Inspect failed agent turn",
                       "Recent Tarnel runtime state indicates the last turn failed. Check the terminal transcript, "
                       "approvals, or subprocess exits tied to this session.");
  }
  if (runtime.child_session_count > 0) {
    push_unique_badge(entity, "delegating");
    add_note_unless(entity, " child session(s) delegated from this runtime.",
                    fmt::format("Tarnel reports {} child session(s) delegated from this runtime.",
                                runtime.child_session_count));
  }
  // Fills the summary only if there is none yet and the run has a duration above zero.
  if (runtime.active_run && runtime.active_run->duration_so_far_ms > 0 && !entity.recent_change_summary) {
    entity.recent_change_summary = fmt::format("{} has been active in Tarnel for {}.", tab.ai_provider.value_or("Agent"),
                                               human_duration_millis(runtime.active_run->duration_so_far_ms));
  }
}

void add_latest_event(hm::EntitySnapshot& entity, const TarnelRepoEvent& event) {
  // Unlike the active-run text, this overwrites an existing summary. An event with an empty label
  // leaves the summary alone but can still set a badge below.
  if (const std::string label = tarnel_event_label(event); !label.empty()) {
    entity.recent_change_summary = "Recent Tarnel event: " + label + ".";
  }
  // The types exclude each other, and a type not listed here adds no badge.
  if (event.type == "idle") {
    push_unique_badge(entity, "agent-idle");
  } else if (event.type == "finished") {
    push_unique_badge(entity, "agent-finished");
  } else if (event.type == "permission") {
    push_unique_badge(entity, "approval-needed");
  } else if (event.type == "waiting_input") {
    push_unique_badge(entity, "waiting-input");
    add_recommendation(entity, "Resume waiting agent",
                       "This agent session is currently waiting for input. Resume the conversation if you expect "
                       "more work from it.");
  } else if (event.type == "process_ended") {
    push_unique_badge(entity, "recent-process-exit");
    add_note_unless(entity, "recent Tarnel-linked process exit",
                    "A recent Tarnel-linked process exit was observed for this repo session.");
  }
}

}  // namespace

// Compares whole components and not characters, so "/src/app" is a root of "/src/app/lib" but not
// of "/src/application".
bool path_starts_with_components(std::string_view path, std::string_view root) {
  // path_components drops the leading slash, so without this test "src/a" and "/src/a" would count
  // as the same path.
  if (path.starts_with('/') != root.starts_with('/')) return false;
  const auto path_parts = path_components(path);
  const auto root_parts = path_components(root);
  // The size test must stay first, since this form of std::equal reads as many parts from path as
  // root has. A root of "/" has no parts and so matches every absolute path.
  return root_parts.size() <= path_parts.size() &&
         std::equal(root_parts.begin(), root_parts.end(), path_parts.begin());
}

// The first tab that passes any of the three tests wins, so tab order outranks the kind of match:
// an app name match in tab 0 beats a repo match in tab 1. The result points into snapshot.tabs,
// and tabs past the limit are not looked at.
const TarnelTab* matching_tarnel_tab(const hm::EntitySnapshot& entity, const TarnelSnapshot& snapshot) {
  const std::string name = halvern_identity::unicode_lowercase(entity.display_name);
  const std::vector<std::string> candidates = path_candidates(entity);
  const std::size_t examined = std::min(snapshot.tabs.size(), kMaxTarnelTabsExamined);
  for (std::size_t i = 0; i < examined; ++i) {
    const TarnelTab& tab = snapshot.tabs[i];
    const std::optional<std::string> app =
        tab.active_app ? std::optional(halvern_identity::unicode_lowercase(*tab.active_app)) : std::nullopt;
    // A partial match is enough for an AI agent on a tab with a provider: the app "foo" matches an
    // entity named "Foo Helper".
    if (entity.entity_kind == hm::EntityKind::AiAgent && tab.ai_provider && app &&
        name.find(*app) != std::string::npos) {
      return &tab;
    }
    // An empty root has no components and would match every relative path, so it is ruled out
    // first.
    if (tab.repo_root && !tab.repo_root->empty() &&
        std::any_of(candidates.begin(), candidates.end(),
                    [&](const std::string& path) { return path_starts_with_components(path, *tab.repo_root); })) {
      return &tab;
    }
    // Without the agent or repo evidence above, the lowercase names have to be equal.
    if (app && *app == name) return &tab;
  }
  return nullptr;
}

// Applies the matching tab to the entity in place. Without a snapshot or a matching tab the entity
// stays untouched.
void add_tarnel_session(hm::EntitySnapshot& entity, const EnrichmentCopy& copy) {
  if (!copy.tarnel) return;
  const TarnelSnapshot& snapshot = *copy.tarnel;
  const TarnelTab* found = matching_tarnel_tab(entity, snapshot);
  if (!found) return;
  const TarnelTab& tab = *found;

  // The "shell" fallback serves only the title. The steps that set the kind and the badges test
  // tab.ai_provider itself, so a plain shell tab doesn't become an agent.
  const std::string provider = tab.ai_provider.value_or("shell");
  // Comes after the tab is chosen, because matching_tarnel_tab reads entity_kind.
  if (tab.ai_provider) entity.entity_kind = hm::EntityKind::AiAgent;

  // The three lookups use different keys: tab id, session id and repo root. Any of them may give
  // null, and the code below tests each pointer before reading through it.
  const TarnelTabStatus* tab_status = find_in(snapshot.tab_statuses, std::optional(tab.tab_id));
  const TarnelRuntimeSessionStatus* runtime = find_in(snapshot.runtime_sessions, tab.ai_session_id);
  const std::vector<TarnelRepoEvent>* events = find_in(snapshot.repo_events, tab.repo_root);
  const std::string status = tarnel_session_status(tab, tab_status, runtime, events);

  auto component = adapter_context_component(hm::AdapterContextKind::TarnelSession);
  component.title = fmt::format("{}{}{}", provider, kDetailSeparator, tab.title);
  component.detail = session_detail(tab, snapshot, status, tab_status, runtime, events);
  // A reference into component, so all context fields must be filled in before component is moved
  // into the entity below.
  auto& context = *component.adapter_context;
  context.status = status;
  // An empty directory leaves workspace_path unset instead of storing an empty string.
  if (!tab.cwd.empty()) context.workspace_path = tab.cwd;
  context.repo_root = tab.repo_root;
  context.session_id = tab.ai_session_id;
  if (const auto& info = snapshot.runtime_info) {
    context.app_version = info->app_version;
    context.build_sha = info->build_sha;
    context.build_timestamp = info->build_timestamp;
    context.build_channel = info->build_channel;
  }
  entity.components.push_back(std::move(component));

  if (tab.ai_provider) {
    push_unique_badge(entity, *tab.ai_provider);
    push_unique_badge(entity, "ai-agent");
  }
  push_unique_badge(entity, "tarnel-live");
  if (tab.ai_session_id) push_unique_badge(entity, "ai-session:" + *tab.ai_session_id);

  if (const auto* stats = find_in(snapshot.repo_stats, tab.repo_root)) {
    // Replaces any earlier cost summary. The total goes whole into the input field while output
    // stays 0, so adding the two still gives the total: 500 tokens are stored as 500 and 0.
    entity.agent_cost = hm::AgentCostSummary{.total_input_tokens = stats->total_tokens,
                                             .total_output_tokens = 0,
                                             .cost_usd = stats->total_cost,
                                             .total_runs = stats->total_runs,
                                             .session_energy_nj = 0};
    if (stats->total_turns > 0) {
      add_note_unless(entity, "Tarnel repo activity",
                      fmt::format("Tarnel repo activity: {} total turn(s) across {}.", stats->total_turns,
                                  stats->providers.empty() ? std::string("unknown providers")
                                                           : fmt::to_string(fmt::join(stats->providers, ", "))));
    }
  }

  if (tab.ai_session_id) add_run_markers(entity, snapshot, *tab.ai_session_id);
  // Must run before add_latest_event. In the reverse order the event's summary would already be
  // set, and the active-run text would never be written for such an entity.
  if (runtime) add_runtime_signals(entity, tab, *runtime);
  if (tab_status) {
    if (tab_status->is_at_prompt) push_unique_badge(entity, "at-prompt");
    if (tab_status->cto_active) push_unique_badge(entity, "cto-active");
    if (tab_status->shell_loading) push_unique_badge(entity, "shell-loading");
  }
  // Only the front event is used, here and in session_detail, so both depend on the list having
  // its latest event first.
  if (events && !events->empty()) add_latest_event(entity, events->front());
  // Comes last because the steps above append recommendations without a limit.
  cut_recommendations(entity);
}

}  // namespace halvern_core::adapters
