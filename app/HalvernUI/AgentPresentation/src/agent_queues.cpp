// Approval queue, delegation items, narratives and the Tarnel session of an agent.
#include "halvern/ui/agents/agent_queues.h"

#include <QString>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "halvern/ui/agents/agent_presentation.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/format/fixed_number.h"

namespace halvern_ui::agents {

using halvern_bindings::EntitySnapshot;
using halvern_bindings::TimelineEvent;
using halvern_bindings::TimelineSeverity;

namespace {

// None both for an agent without a session component and for a session whose context carries no
// id.
std::optional<std::string> sessionIdOf(const EntitySnapshot& entity) {
  const auto* session = agentSessionComponent(entity);
  return session != nullptr ? session->adapter_context->session_id : std::nullopt;
}

// The count's expression, compiled once; engine text is only ever its subject.
const icu::RegexPattern* childSessionPattern() {
  // Initialising a local static happens once even when threads race here, and a failed compile is
  // remembered as null for the rest of the run. Callers share the pattern and make their own
  // matcher from it.
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString(u"(\\d+)\\s+child sessions"), UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status)) compiled.reset();
    return compiled;
  }();
  return pattern.get();
}

}  // namespace

// Each burden above zero adds a part, joined in the fixed order CPU, wakeups, memory. CPU at 12
// with no wakeups and no memory gives just "12% CPU".
std::string impactSummary(const EntitySnapshot& agent) {
  const auto& m = agent.metrics;
  std::vector<std::string> parts;
  if (m.cpu_percent > 0) parts.push_back(formatFixed(m.cpu_percent, 0) + "% CPU");
  if (m.wakeups_per_second > 0) parts.push_back(formatFixed(m.wakeups_per_second, 0) + " wake/s");
  if (m.memory_resident_bytes != 0) {
    parts.push_back(MonitorByteFormatters::binary().format(m.memory_resident_bytes));
  } else if (parts.empty()) {
    // Reached only when memory is zero and neither CPU nor wakeups added a part, so the summary
    // isn't left empty.
    parts.push_back("friction " + formatFixed(agent.friction.total_score, 1));
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += " · ";
    out += parts[i];
  }
  return out;
}

std::vector<ApprovalItem> buildApprovalQueue(std::span<const EntitySnapshot> agents) {
  std::vector<ApprovalItem> items;
  for (const auto& agent : agents) {
    if (!hasBadge(agent, "approval-needed")) continue;
    // The recommendation is found by its exact title. If the producer of that title changes its
    // wording, the queue falls back to the recent change and then to the fixed sentence without
    // any error.
    const auto recommendation = std::find_if(agent.recommendations.begin(), agent.recommendations.end(),
                                             [](const auto& r) { return r.title == "Resolve pending agent approval"; });
    std::string detail;
    if (recommendation != agent.recommendations.end()) {
      detail = recommendation->detail;
    } else if (agent.recent_change_summary) {
      detail = *agent.recent_change_summary;
    } else {
      detail = "This runtime is waiting for approval before it can continue.";
    }
    // The values are matched to ApprovalItem by position. Neighbouring fields share a type, so
    // swapping session id and workspace, or detail and impact, would still compile.
    items.push_back({agent.entity_id, agent.display_name, sessionIdOf(agent), agentProjectContext(agent),
                     std::move(detail), impactSummary(agent)});
  }
  return items;
}

// Every failure, from the pattern to the number, ends in 0, which buildDelegationItems takes as
// nothing to show.
std::int64_t extractChildSessionCount(std::string_view text) {
  const icu::RegexPattern* pattern = childSessionPattern();
  if (pattern == nullptr) return 0;
  // The matcher refers to this string instead of copying it, so it has to stay a named variable
  // that outlives the matcher.
  const icu::UnicodeString subject =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
  // The order matters: the first test keeps a matcher that failed to be created from being used,
  // and the last catches an error raised during the search itself.
  if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return 0;
  const icu::UnicodeString digits = matcher->group(1, status);
  if (U_FAILURE(status)) return 0;
  // \d also matches other scripts' digits; only ASCII digits within 64 bits are a count.
  bool ok = false;
  // The length is passed because the ICU buffer need not end in a null. "2 child sessions" gives
  // 2; 20000000000000000000 exceeds 64 bits, so ok becomes false and the result is 0.
  const qlonglong count = QString::fromUtf16(digits.getBuffer(), digits.length()).toLongLong(&ok, 10);
  return ok ? count : 0;
}

std::vector<DelegationItem> buildDelegationItems(std::span<const EntitySnapshot> agents) {
  std::vector<DelegationItem> items;
  for (const auto& agent : agents) {
    if (!hasBadge(agent, "delegating")) continue;
    std::string source;
    // When there is a session component its detail alone is read; the recent change is considered
    // only for agents without one. An agent with neither is left out.
    if (const auto* session = agentSessionComponent(agent)) {
      source = session->detail;
    } else if (agent.recent_change_summary) {
      source = *agent.recent_change_summary;
    } else {
      continue;
    }
    const std::int64_t count = extractChildSessionCount(source);
    // Drops agents whose text names no count, which keeps childSessionCount at 1 or more and lets
    // the note below treat 1 as the only singular.
    if (count < 1) continue;
    std::string note =
        std::to_string(count) + " child session" + (count == 1 ? "" : "s") + " delegated from this agent.";
    // The source text is moved only now, after the count has been read from it.
    items.push_back({agent.entity_id, agent.display_name, sessionIdOf(agent), agentProjectContext(agent), count,
                     std::move(source), std::move(note)});
  }
  return items;
}

// Agents go into the table first and timeline events second, and only then is it sorted and cut.
// The prefixes "entity-" and "timeline-" keep the two kinds of id from replacing each other.
std::vector<AgentNarrative> buildNarratives(std::span<const EntitySnapshot> agents,
                                            std::span<const TimelineEvent> timeline, std::uint64_t capturedAtMillis) {
  // First-insertion order; a narrative with an id already present takes that place.
  std::vector<AgentNarrative> table;
  std::unordered_map<std::string, std::size_t> indexById;
  const auto put = [&](AgentNarrative narrative) {
    // The map copies the id as its key before the narrative is moved into the table. The stored
    // positions hold only until the table is sorted, so put must not be called after that.
    const auto [at, inserted] = indexById.try_emplace(narrative.id, table.size());
    if (inserted) {
      table.push_back(std::move(narrative));
    } else {
      table[at->second] = std::move(narrative);
    }
  };
  for (const auto& agent : agents) {
    if (!agent.recent_change_summary || agent.recent_change_summary->empty()) continue;
    std::uint64_t timestamp = capturedAtMillis;
    if (!agent.session_markers.empty()) {
      // An agent's narrative is dated by its latest marker, wherever that stands in the list. The
      // test for an empty list is needed because max_element would return end(), which can't be
      // dereferenced.
      timestamp = std::max_element(agent.session_markers.begin(), agent.session_markers.end(),
                                   [](const auto& a, const auto& b) { return a.timestamp_millis < b.timestamp_millis; })
                      ->timestamp_millis;
    }
    // The error badge is tested first, so an agent that has failed and also waits for approval
    // shows as an error.
    const Status tone = hasBadge(agent, "agent-error")       ? Status::error
                        : hasBadge(agent, "approval-needed") ? Status::warning
                                                             : Status::ready;
    put({"entity-" + agent.entity_id, agent.display_name, *agent.recent_change_summary, timestamp, tone});
  }
  // Takes the events at the front of the span as the caller ordered them; they aren't sorted by
  // time first.
  for (const auto& event : timeline.first(std::min<std::size_t>(timeline.size(), 4))) {
    const Status tone = event.severity == TimelineSeverity::Critical  ? Status::error
                        : event.severity == TimelineSeverity::Warning ? Status::warning
                                                                      : Status::ready;
    put({"timeline-" + event.id, event.title,
         event.detail.empty() ? std::string("Halvern observed AI runtime activity.") : event.detail,
         event.timestamp_millis, tone});
  }
  // The sort is stable, so narratives with equal timestamps keep their table order, agents ahead
  // of timeline events. It has to come before the cut to six, or newer entries at the end would be
  // lost.
  std::stable_sort(table.begin(), table.end(), [](const AgentNarrative& a, const AgentNarrative& b) {
    return a.timestampMillis > b.timestampMillis;
  });
  if (table.size() > 6) table.resize(6);
  return table;
}

std::optional<TarnelSessionInfo> tarnelSessionInfo(const EntitySnapshot& agent) {
  const auto* session = agentSessionComponent(agent);
  if (session == nullptr) return std::nullopt;
  // No test is needed here, because agentSessionComponent returns only components whose
  // adapter_context is set.
  const auto& context = *session->adapter_context;
  // Filled by position, and most fields are optional strings, so this list has to follow the field
  // order of TarnelSessionInfo; the compiler wouldn't notice two of them exchanged.
  return TarnelSessionInfo{context.status,    context.session_id,      session->detail,      context.app_version,
                           context.build_sha, context.build_timestamp, context.build_channel};
}

}  // namespace halvern_ui::agents
