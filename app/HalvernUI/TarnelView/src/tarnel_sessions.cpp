/*
 * Produces the list of Tarnel sessions for a system snapshot, and the selection and process rows
 * that go with it. If the snapshot carries session records, each becomes a summary with its linked
 * entities looked up by id; otherwise the linked entities are grouped into sessions by their
 * session id. Both paths add up usage through the same helper and end in one sort that puts
 * sessions waiting for approval first. Summaries hold copies of their entities, while the
 * functions returning entity pointers point into the snapshot, which must stay alive and
 * unchanged.
 */
#include "halvern/ui/tarnel/tarnel_sessions.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "halvern/ui/agents/agent_presentation.h"
#include "halvern/ui/agents/agent_text.h"
#include "tarnel_order.h"

namespace halvern_ui::tarnel {

namespace {

using halvern_bindings::AdapterContextSnapshot;
using halvern_bindings::ComponentKind;
using halvern_bindings::EntityKind;

constexpr std::string_view kSeparator = " · ";

// Callers check that a segment is not empty before passing it; an empty one would leave two
// separators side by side.
void appendSegment(std::string& text, std::string_view segment) {
  if (!text.empty()) text += kSeparator;
  text += segment;
}

// The first entity of the snapshot with each id, found by one pass.
class EntityLookup {
 public:
  // Keys are views of the entity ids and values are pointers into snapshot.entities, so the lookup
  // must not outlive the snapshot. try_emplace leaves an existing key alone, which is why the
  // first of two entities with the same id wins.
  explicit EntityLookup(const SystemSnapshot& snapshot) {
    byId_.reserve(snapshot.entities.size());
    for (const auto& entity : snapshot.entities) byId_.try_emplace(entity.entity_id, &entity);
  }
  [[nodiscard]] const EntitySnapshot* find(std::string_view id) const {
    const auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<std::string_view, const EntitySnapshot*> byId_;
};

// Each id once, the first occurrence where it was: an id listed twice would count its
// entity's usage twice.
std::vector<std::string> uniqueIds(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  // The views refer to the strings in ids, which outlive this set. insert reports true only at the
  // first sight of an id, so a, b, a becomes a, b.
  std::unordered_set<std::string_view> seen;
  for (const auto& id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

// Keeps the order of the ids and drops those the snapshot does not hold, so the result can be
// shorter than the input. Repeated ids are not removed here; fromRecord does that beforehand.
std::vector<const EntitySnapshot*> resolve(const std::vector<std::string>& ids, const EntityLookup& lookup) {
  std::vector<const EntitySnapshot*> out;
  for (const auto& id : ids) {
    if (const auto* entity = lookup.find(id)) out.push_back(entity);
  }
  return out;
}

// Byte counts go through saturatingAdd because a plain unsigned sum would wrap to a small number
// on overflow. Disk is read plus write, joined the same way before being added to the total.
void addTotals(SessionSummary& summary, const EntitySnapshot& entity) {
  const auto& m = entity.metrics;
  summary.totalCpuPercent += m.cpu_percent;
  summary.totalResidentBytes = agents::saturatingAdd(summary.totalResidentBytes, m.memory_resident_bytes);
  summary.totalFootprintBytes = agents::saturatingAdd(summary.totalFootprintBytes, m.memory_physical_footprint_bytes);
  summary.totalWakeups += m.wakeups_per_second;
  summary.totalDiskBps = agents::saturatingAdd(summary.totalDiskBps,
                                               agents::saturatingAdd(m.disk_read_bps, m.disk_write_bps));
  summary.totalFriction += entity.friction.total_score;
}

// Copies each entity, so the summary stays usable after the snapshot is gone. Totals are added to
// what the summary already holds, so this must run once per summary.
void attach(SessionSummary& summary, std::span<const EntitySnapshot* const> entities) {
  summary.entities.reserve(entities.size());
  for (const auto* entity : entities) {
    summary.entities.push_back(*entity);
    addTotals(summary, *entity);
  }
}

// Copies the record and fills gaps for display. The title falls back to the shortened session id,
// then to "Terminal tab"; an empty provider becomes "shell" and an empty status "unknown".
SessionSummary fromRecord(const TarnelSessionSummary& record, const EntityLookup& lookup) {
  SessionSummary s;
  s.id = record.id;
  s.tabId = record.tab_id;
  s.sessionId = record.session_id;
  if (!record.title.empty()) {
    s.title = record.title;
  } else if (record.session_id && !record.session_id->empty()) {
    s.title = agents::shortSessionId(*record.session_id);
  } else {
    s.title = "Terminal tab";
  }
  s.provider = record.provider.empty() ? "shell" : record.provider;
  // The repository root stands in only when the workspace path is unset.
  s.workspace = record.workspace_path ? record.workspace_path : record.repo_root;
  s.repoRoot = record.repo_root;
  s.gitBranch = record.git_branch;
  s.status = record.status.empty() ? "unknown" : record.status;
  s.activeApp = record.active_app;
  s.windowId = record.window_id;
  s.runCount = record.run_count;
  s.lastActive = record.last_active;
  s.turnCount = record.turn_count;
  s.childSessionCount = record.child_session_count;
  s.pendingApprovalDescription = record.pending_approval_description;
  s.lastExitReason = record.last_exit_reason;
  s.activeRunDurationMillis = record.active_run_duration_millis;
  s.isAtPrompt = record.is_at_prompt;
  s.shellLoading = record.shell_loading;
  s.ctoActive = record.cto_active;
  // Must come before attach, which would otherwise count a repeated entity twice. Ids without an
  // entity stay in linkedEntityIds, so that list can be longer than s.entities.
  s.linkedEntityIds = uniqueIds(record.linked_entity_ids);
  attach(s, resolve(s.linkedEntityIds, lookup));
  s.detail = sessionDetailText(record);
  // True once at least one linked id was found. With three ids of which none is in the snapshot it
  // is false, and sessionSummaryBefore then places the session after those with entities.
  s.hasLiveAttribution = !s.entities.empty();
  return s;
}

// The dereference relies on agentSessionComponent returning only components whose adapter_context
// is set. The pointer refers into the entity and is null when it has no such component.
const AdapterContextSnapshot* sessionContext(const EntitySnapshot& entity) {
  const auto* component = agents::agentSessionComponent(entity);
  return component != nullptr ? &*component->adapter_context : nullptr;
}

// The first value the group's session contexts hold for the field.
template <typename Field>
std::optional<std::string> firstContextValue(std::span<const EntitySnapshot* const> group, Field field) {
  // The field is a pointer to an optional member, read through std::invoke. Entities are tried in
  // group order, and the first that has a value wins, even if that value is an empty string.
  for (const auto* entity : group) {
    if (const auto* context = sessionContext(*entity); context != nullptr && std::invoke(field, *context)) {
      return std::invoke(field, *context);
    }
  }
  return std::nullopt;
}

// The group must not be empty, since front() is read at once; linkedSessionSummaries creates a
// group only when it has an entity to put in. Title, provider and workspace come from the entity
// with the most friction, while the other fields are searched for across the whole group.
SessionSummary fromGroup(std::string key, std::span<const EntitySnapshot* const> group) {
  SessionSummary s;
  s.id = std::move(key);
  const EntitySnapshot* primary = group.front();
  for (const auto* entity : group) {
    if (agents::higherFirst(entity->friction.total_score, primary->friction.total_score)) primary = entity;
  }
  // Each field is searched separately, so the session id can come from one entity and the status
  // from another.
  s.sessionId = firstContextValue(group, &AdapterContextSnapshot::session_id);
  s.repoRoot = firstContextValue(group, &AdapterContextSnapshot::repo_root);
  s.status = firstContextValue(group, &AdapterContextSnapshot::status).value_or("unknown");
  // The recommendation is recognised by its exact title. If that wording changes where it is
  // produced, a grouped session loses its approval text here, and with it its place at the front
  // of the list unless its status mentions approval.
  for (const auto* entity : group) {
    const auto found = std::ranges::find(entity->recommendations, std::string_view("Resolve pending agent approval"),
                                         &halvern_bindings::Recommendation::title);
    if (found != entity->recommendations.end()) {
      s.pendingApprovalDescription = found->detail;
      break;
    }
  }
  // Keeps the whole text of the first note that contains the phrase in any letter case, and then
  // stops searching.
  for (const auto* entity : group) {
    const auto found = std::ranges::find_if(entity->attribution_notes,
                                            [](const std::string& note) { return agents::localeContainsCI(note, "exited with"); });
    if (found != entity->attribution_notes.end()) {
      s.lastExitReason = *found;
      break;
    }
  }
  // One entity with the badge is enough to set the flag for the whole session.
  const auto anyBadge = [&group](std::string_view badge) {
    return std::ranges::any_of(group, [badge](const auto* entity) { return agents::hasBadge(*entity, badge); });
  };
  s.isAtPrompt = anyBadge("at-prompt");
  s.shellLoading = anyBadge("shell-loading");
  s.ctoActive = anyBadge("cto-active");
  for (const auto* entity : group) {
    const auto* component = agents::agentSessionComponent(*entity);
    if (component != nullptr && !component->detail.empty()) {
      s.detail = component->detail;
      break;
    }
  }
  s.title = primary->display_name;
  s.provider = agents::agentProviderLabel(*primary).value_or("shell");
  s.workspace = agents::agentProjectContext(*primary);
  for (const auto* entity : group) s.linkedEntityIds.push_back(entity->entity_id);
  attach(s, group);
  // A group is made of live entities and has at least one, so this needs no test as in fromRecord.
  s.hasLiveAttribution = true;
  return s;
}

// The stable sort keeps sessions that compare equal in the order they came in, so they do not swap
// places between refreshes.
void sortSessions(std::vector<SessionSummary>& sessions) {
  std::ranges::stable_sort(sessions, sessionSummaryBefore);
}

}  // namespace

// Shows at most two units and cuts off the rest: 59999 gives "59s", 60000 "1m", 90500 "1m 30s" and
// 3725000 "1h 2m". Hours are not turned into days, so 90000000 gives "25h 0m".
std::string humanizeDuration(std::uint64_t millis) {
  const std::uint64_t seconds = millis / 1000;
  if (millis < 60'000) return std::to_string(seconds) + "s";
  if (millis < 3'600'000) {
    std::string text = std::to_string(seconds / 60) + "m";
    if (seconds % 60 != 0) text += " " + std::to_string(seconds % 60) + "s";
    return text;
  }
  return std::to_string(seconds / 3600) + "h " + std::to_string(seconds / 60 % 60) + "m";
}

// Joins the known facts in a fixed order and leaves out unset texts, false flags and zero counts.
// Root "/src/app", branch "main" and 3 runs give "app · main · 3 runs". With nothing to say the
// result is unset, not empty.
std::optional<std::string> sessionDetailText(const TarnelSessionSummary& record) {
  std::string text;
  if (record.repo_root && !record.repo_root->empty()) {
    const auto& root = *record.repo_root;
    const auto slash = root.rfind('/');
    // A root ending in "/" names no repository: no empty segment between two separators.
    const std::string_view name = slash == std::string::npos ? std::string_view(root) : std::string_view(root).substr(slash + 1);
    if (!name.empty()) appendSegment(text, name);
  }
  if (record.git_branch && !record.git_branch->empty()) appendSegment(text, *record.git_branch);
  if (record.is_at_prompt) appendSegment(text, "at prompt");
  if (record.shell_loading) appendSegment(text, "shell loading");
  if (record.cto_active) appendSegment(text, "cto active");
  if (record.run_count != 0) appendSegment(text, std::to_string(record.run_count) + " runs");
  if (record.turn_count != 0) appendSegment(text, std::to_string(record.turn_count) + " turns");
  if (record.child_session_count != 0) appendSegment(text, std::to_string(record.child_session_count) + " child sessions");
  if (record.active_run_duration_millis != 0) appendSegment(text, "active " + humanizeDuration(record.active_run_duration_millis));
  if (record.pending_approval_description && !record.pending_approval_description->empty()) {
    appendSegment(text, *record.pending_approval_description);
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// Indexes all entities for a single record. For a whole list sessionSummaries does that once and
// shares the lookup.
SessionSummary sessionSummaryFromRecord(const TarnelSessionSummary& record, const SystemSnapshot& snapshot) {
  return fromRecord(record, EntityLookup(snapshot));
}

std::vector<SessionSummary> linkedSessionSummaries(std::span<const EntitySnapshot* const> linked) {
  // An unordered_map has no useful order, so this list remembers the order in which the keys first
  // appeared.
  std::vector<std::string> keys;
  std::unordered_map<std::string, std::vector<const EntitySnapshot*>> groups;
  for (const auto* entity : linked) {
    if (entity->entity_kind != EntityKind::AiAgent && entity->entity_kind != EntityKind::TerminalSession) continue;
    const auto* context = sessionContext(*entity);
    // An entity without a session id is keyed by its own id and so forms its own session, while
    // entities that share a session id end up in one group.
    std::string key = context != nullptr && context->session_id ? *context->session_id : entity->entity_id;
    // The key is copied into the map here, so it can still be moved into keys on the next line.
    auto [at, added] = groups.try_emplace(key);
    if (added) keys.push_back(std::move(key));
    at->second.push_back(entity);
  }
  std::vector<SessionSummary> out;
  out.reserve(keys.size());
  for (auto& key : keys) {
    // The group has to be found before the key is moved into fromGroup, because the lookup needs
    // the key intact.
    const auto& group = groups.at(key);
    out.push_back(fromGroup(std::move(key), group));
  }
  return out;
}

// A description counts as soon as it is set, even if empty. Otherwise the status decides, by
// containing "approval" in any letter case.
bool isWaitingForApproval(const SessionSummary& session) {
  return session.pendingApprovalDescription.has_value() || agents::localeContainsCI(session.status, "approval");
}

// Each test decides only when the two sessions differ on it, otherwise the next one is asked. A
// waiting session with friction 0 goes before an idle one with friction 80. approvalQueueLength
// relies on the first test, so it has to stay first.
bool sessionSummaryBefore(const SessionSummary& a, const SessionSummary& b) {
  if (const bool wa = isWaitingForApproval(a), wb = isWaitingForApproval(b); wa != wb) return wa;
  if (a.hasLiveAttribution != b.hasLiveAttribution) return a.hasLiveAttribution;
  if (const auto first = higherGoesFirst(a.totalFriction, b.totalFriction)) return *first;
  if (const auto first = higherGoesFirst(a.totalResidentBytes, b.totalResidentBytes)) return *first;
  return agents::localeBeforeCI(a.title, b.title);
}

// The linked entities are worked out only when there are no records, because the overload does not
// read them otherwise.
std::vector<SessionSummary> sessionSummaries(const SystemSnapshot& snapshot) {
  if (!snapshot.tarnel_sessions.empty()) return sessionSummaries(snapshot, {});
  return sessionSummaries(snapshot, linkedEntities(snapshot));
}

std::vector<SessionSummary> sessionSummaries(const SystemSnapshot& snapshot,
                                             std::span<const EntitySnapshot* const> linked) {
  std::vector<SessionSummary> out;
  // Records and grouped entities are never mixed: one record is enough for the linked argument to
  // be ignored.
  if (!snapshot.tarnel_sessions.empty()) {
    const EntityLookup lookup(snapshot);
    out.reserve(snapshot.tarnel_sessions.size());
    for (const auto& record : snapshot.tarnel_sessions) out.push_back(fromRecord(record, lookup));
  } else {
    out = linkedSessionSummaries(linked);
  }
  sortSessions(out);
  return out;
}

// The pointer refers into the given span and is invalid once the underlying list is rebuilt. An
// unset key and an unknown one both give null.
const SessionSummary* selectedSession(const std::optional<std::string>& key, std::span<const SessionSummary> sessions) {
  if (!key) return nullptr;
  const auto found = std::ranges::find(sessions, *key, &SessionSummary::id);
  return found == sessions.end() ? nullptr : &*found;
}

// Keeps the key while its session exists, otherwise moves to the first session, or clears it when
// the list is empty. Returns true only on a change: key "b" with sessions a, c becomes "a" and
// gives true, key "a" stays and gives false.
bool ensureSelectedSessionValid(std::optional<std::string>& key, std::span<const SessionSummary> sessions) {
  std::optional<std::string> next;
  if (!sessions.empty()) next = selectedSession(key, sessions) != nullptr ? key : sessions.front().id;
  if (next == key) return false;
  key = std::move(next);
  return true;
}

// Looks the ids up in the given snapshot instead of using the copies in session.entities, so the
// figures are those of that snapshot. The temporary lookup may go, as the pointers refer to the
// snapshot itself.
std::vector<const EntitySnapshot*> linkedEntitiesFor(const SessionSummary& session, const SystemSnapshot& snapshot) {
  return resolve(session.linkedEntityIds, EntityLookup(snapshot));
}

std::vector<SessionProcessSummary> sessionProcesses(const SessionSummary& session, const SystemSnapshot& snapshot) {
  return sessionProcesses(linkedEntitiesFor(session, snapshot));
}

std::vector<SessionProcessSummary> sessionProcesses(std::span<const EntitySnapshot* const> entities) {
  std::vector<SessionProcessSummary> out;
  for (const auto* entity : entities) {
    for (const auto& c : entity->components) {
      if (c.kind == ComponentKind::AdapterContext) continue;
      SessionProcessSummary p;
      // A component with a process id gets an id such as "pid:412", which stays the same if its
      // title changes. Without one, the entity id and title are joined.
      p.id = c.process_id ? "pid:" + std::to_string(*c.process_id) : entity->entity_id + ":" + c.title;
      p.pid = c.process_id;
      p.title = c.title;
      p.ownerName = entity->display_name;
      p.cpuPercent = c.cpu_percent;
      p.residentBytes = c.memory_bytes;
      p.footprintBytes = c.memory_physical_footprint_bytes;
      p.cwd = c.cwd;
      p.executablePath = c.executable_path;
      // The executable path fills in for an empty detail and may itself be unset, in which case
      // the row has none.
      p.detail = c.detail.empty() ? c.executable_path : std::optional<std::string>(c.detail);
      out.push_back(std::move(p));
    }
  }
  // Footprint is compared before resident memory, and titles decide only when all three figures
  // tie.
  std::ranges::stable_sort(out, [](const SessionProcessSummary& a, const SessionProcessSummary& b) {
    if (const auto first = higherGoesFirst(a.cpuPercent, b.cpuPercent)) return *first;
    if (const auto first = higherGoesFirst(a.footprintBytes, b.footprintBytes)) return *first;
    if (const auto first = higherGoesFirst(a.residentBytes, b.residentBytes)) return *first;
    return agents::localeBeforeCI(a.title, b.title);
  });
  return out;
}

}  // namespace halvern_ui::tarnel
