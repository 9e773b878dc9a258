// halvern/ui/agents/agent_queues.h
//
// The agents that wait for an approval, the agents that delegate to child sessions and
// how many, the newest things that changed, and the Tarnel session an agent runs in.
// Pure functions of their inputs.
//
//   agents::buildApprovalQueue(sortedAgents);
//   agents::extractChildSessionCount("… · 2 child sessions · …");               // 2
//   agents::buildNarratives(sortedAgents, aiTimeline, snapshot.captured_at_millis); // at most six
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui::agents {

struct ApprovalItem {
  std::string entityId;
  std::string displayName;
  std::optional<std::string> sessionId;  // of the Tarnel session context
  std::optional<std::string> workspace;
  std::string detail;  // why the agent waits
  std::string impact;  // impactSummary()
  [[nodiscard]] const std::string& id() const { return entityId; }
  friend bool operator==(const ApprovalItem&, const ApprovalItem&) = default;
};

struct DelegationItem {
  std::string entityId;
  std::string displayName;
  std::optional<std::string> sessionId;
  std::optional<std::string> workspace;
  std::int64_t childSessionCount = 0;  // at least 1
  std::string detail;                  // the text the count was read from
  std::string note;                    // "2 child sessions delegated from this agent."
  [[nodiscard]] const std::string& id() const { return entityId; }
  friend bool operator==(const DelegationItem&, const DelegationItem&) = default;
};

struct AgentNarrative {
  std::string id;  // "entity-<entityId>" or "timeline-<event id>"
  std::string title;
  std::string detail;
  std::uint64_t timestampMillis = 0;
  Status tone = Status::ready;  // ready, warning or error
  friend bool operator==(const AgentNarrative&, const AgentNarrative&) = default;
};

struct TarnelSessionInfo {
  std::optional<std::string> status;
  std::optional<std::string> sessionId;
  std::string detail;
  std::optional<std::string> appVersion;
  std::optional<std::string> buildSha;
  std::optional<std::string> buildTimestamp;
  std::optional<std::string> buildChannel;
  friend bool operator==(const TarnelSessionInfo&, const TarnelSessionInfo&) = default;
};

// The agents carrying "approval-needed", in input order.
[[nodiscard]] std::vector<ApprovalItem> buildApprovalQueue(std::span<const halvern_bindings::EntitySnapshot> agents);
// "12% CPU · 3 wake/s · 1.5 GB", or "friction 3.3" for an agent that shows none of the
// three (NaN counts as not above 0).
[[nodiscard]] std::string impactSummary(const halvern_bindings::EntitySnapshot& agent);
// The number before the first "<n> child sessions" (any case, any white space between),
// or 0: no such words, or a number that is not plain ASCII digits within 64 bits.
[[nodiscard]] std::int64_t extractChildSessionCount(std::string_view text);
// The agents carrying "delegating" whose session detail (else recent change) names at
// least one child session, in input order.
[[nodiscard]] std::vector<DelegationItem> buildDelegationItems(
    std::span<const halvern_bindings::EntitySnapshot> agents);
// The agents' recent changes and the first four timeline events, newest first, at most
// six; a repeated id replaces the earlier narrative in its place. An agent without
// session markers is dated capturedAtMillis.
[[nodiscard]] std::vector<AgentNarrative> buildNarratives(std::span<const halvern_bindings::EntitySnapshot> agents,
                                                          std::span<const halvern_bindings::TimelineEvent> timeline,
                                                          std::uint64_t capturedAtMillis);
// The agent's Tarnel session context and detail; none without a session component.
[[nodiscard]] std::optional<TarnelSessionInfo> tarnelSessionInfo(const halvern_bindings::EntitySnapshot& agent);

}  // namespace halvern_ui::agents
