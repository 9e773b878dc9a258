// halvern/ui/aiagents/agent_cards.h
//
// The texts of the AI tab's cards and rows: one card per live agent (who it is, how far
// its data can be trusted, what it costs the machine and its session, what the terminal
// reports about it, its latest change, advice and run), the approval and delegation
// cards, and the rows of the project costs, recent changes and recent activity. Pure
// functions of their inputs and of the user's locale; the views only lay them out.
//
//   const auto card = agents::agentCard(entity, snapshot.host, nowMillis);
//   card.shownDataBadges();                       // at most four
//   agents::projectCostRow(repo).runsText;        // "1 run", "7 runs"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/agents/agent_queues.h"
#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui::agents {

// A badge or pill: its text in its colour. Badges of one row are told apart by label.
struct DataBadge {
  std::string label;
  ColourToken colour;
  friend bool operator==(const DataBadge&, const DataBadge&) = default;
};

// One host-share column: "Host CPU" over "23%" (or "—" when there is no share).
struct BudgetMetric {
  std::string title;
  double share = 0;  // percent of the host figure, not clamped
  std::string value;
  bool warning = false;  // from 40%
  friend bool operator==(const BudgetMetric&, const BudgetMetric&) = default;
};

// One trend column: the title over the value beside the recent samples' sparkline.
struct TrendMetric {
  std::string title;
  std::string value;
  std::vector<double> samples;  // the engine's order, oldest first
  ColourToken colour;
  friend bool operator==(const TrendMetric&, const TrendMetric&) = default;
};

struct TarnelInsights {
  std::vector<DataBadge> badges;              // status, session, states, version, channel, build
  std::optional<std::string> detail;          // the session's detail when not empty
  std::optional<std::string> buildTimestamp;  // "Observed Tarnel build: …"
  std::optional<std::string> notes;           // the first two attribution notes
  friend bool operator==(const TarnelInsights&, const TarnelInsights&) = default;
};

struct RecommendationLine {
  std::string title;
  std::string detail;
  friend bool operator==(const RecommendationLine&, const RecommendationLine&) = default;
};

struct RunMarkerLine {
  std::string symbol;  // "stop.fill" after a run, "play.fill" while one runs
  ColourToken colour;
  std::string label;
  std::string time;  // formatTimestamp
  friend bool operator==(const RunMarkerLine&, const RunMarkerLine&) = default;
};

struct AgentCardModel {
  std::string entityId;
  std::string name;
  std::optional<std::string> provider;
  std::optional<std::string> project;  // home-relative
  std::vector<DataBadge> dataBadges;   // every badge that applies; the row shows four
  std::vector<DataBadge> resourcePills;
  std::optional<std::vector<DataBadge>> costPills;  // present with a cost record, even empty
  std::optional<TarnelInsights> tarnel;
  std::vector<BudgetMetric> budget;
  std::vector<TrendMetric> trends;  // CPU, memory, wakeups
  std::optional<std::string> recentChange;
  std::vector<RecommendationLine> recommendations;  // at most two
  std::optional<RunMarkerLine> latestRun;

  [[nodiscard]] std::span<const DataBadge> shownDataBadges() const;
  friend bool operator==(const AgentCardModel&, const AgentCardModel&) = default;
};

// Session linked or Partial context, then Project linked, GPU inferred, Approval needed,
// Delegating and Recent error, each when it applies.
[[nodiscard]] std::vector<DataBadge> dataBadges(const halvern_bindings::EntitySnapshot& entity);
// The whole card; host gives the budget's denominators, nowMillis the run marker's age.
[[nodiscard]] AgentCardModel agentCard(const halvern_bindings::EntitySnapshot& entity,
                                       const halvern_bindings::HostSnapshot& host,
                                       std::uint64_t nowMillis);

// The lines of an approval or a delegation card.
struct AttentionCard {
  std::string entityId;
  std::string name;
  std::optional<DataBadge> sessionBadge;  // "Session <short id>"
  std::optional<DataBadge> countBadge;    // delegations: "3 child"
  std::optional<std::string> workspace;   // home-relative
  std::string detail;
  std::string footnote;  // the approval's impact or the delegation's note
  friend bool operator==(const AttentionCard&, const AttentionCard&) = default;
};
[[nodiscard]] AttentionCard approvalCard(const ApprovalItem& item);
[[nodiscard]] AttentionCard delegationCard(const DelegationItem& item);

struct ProjectCostRow {
  std::string repoPath;
  std::string name;
  std::optional<std::string> providers;  // joined with ", "; none without any
  std::string runsText;
  std::string tokensText;
  std::optional<std::string> costText;  // only above 0
  friend bool operator==(const ProjectCostRow&, const ProjectCostRow&) = default;
};
[[nodiscard]] ProjectCostRow projectCostRow(const halvern_bindings::AiRepoSummary& repo);

// A dotted line of the recent changes or of the recent activity.
struct EventRow {
  std::string id;
  std::string title;
  std::optional<std::string> detail;  // activity: none when empty
  std::string time;
  ColourToken colour;
  friend bool operator==(const EventRow&, const EventRow&) = default;
};
[[nodiscard]] EventRow recentChangeRow(const AgentNarrative& narrative, std::uint64_t nowMillis);
[[nodiscard]] EventRow recentActivityRow(const halvern_bindings::TimelineEvent& event,
                                         std::uint64_t nowMillis);

}  // namespace halvern_ui::agents
