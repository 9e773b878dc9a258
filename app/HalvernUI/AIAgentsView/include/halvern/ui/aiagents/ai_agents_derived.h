// halvern/ui/aiagents/ai_agents_derived.h
//
// Everything the AI tab shows, derived in one pass from the current snapshot and the
// persisted history: the AI agents and their two orders, the AI timeline, the totals,
// the GPU memory share and the lists of the agent presentation builders; then the texts
// of the tab (session energy, tokens, ages, whole percentages), its summary chips, the
// rows of its burden leader, trend and runtime group sections and the sparkline's points.
// Pure functions of their inputs and of the user's locale.
//
//   const auto derived = agents::deriveAiAgents(state.snapshot(), state.historySnapshots());
//   agents::summaryChips(derived, state.snapshot().host);   // "2 agents", "Host GPU 12%", …
//   agents::formatTimestamp(event.timestamp_millis, now);   // "just now", "5m ago", "Nov 11, 2023, 10:13 PM"
//   agents::trendPath(samples, 54, 18);                     // the polyline's points
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/agents/agent_groups.h"
#include "halvern/ui/agents/agent_queues.h"
#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui::agents {

struct AiAgentsDerived {
  std::vector<halvern_bindings::EntitySnapshot> aiAgents;  // snapshot order
  std::unordered_set<std::string> aiAgentIDs;
  std::unordered_set<std::string> aiLifecycleTitles;  // "<name> session ended", lower-cased
  // Friction, energy, CPU (higher first, NaN last), then the name in the locale order.
  std::vector<halvern_bindings::EntitySnapshot> sortedAiAgents;
  // Cost, tokens (higher first), then the name in the locale order.
  std::vector<halvern_bindings::AiRepoSummary> sortedRepoSummaries;
  std::vector<halvern_bindings::TimelineEvent> aiTimelineEvents;  // at most ten, newest first
  std::vector<RuntimeGroup> runtimeGroups;
  std::vector<BurdenLeader> burdenLeaders;
  std::vector<HistoricalGroupTrend> historicalGroupTrends;
  std::vector<ApprovalItem> approvalQueue;
  std::vector<DelegationItem> delegationItems;
  std::vector<AgentNarrative> narratives;
  double totalEnergy = 0;                  // nJ/s
  float totalCost = 0;                     // US dollars
  std::uint64_t totalSessionEnergyNj = 0;  // saturates at 2^64 - 1
  double gpuMemoryUnifiedPercent = 0;      // GPU-held memory over total memory; 0 without a total

  // Whether the tab shows its sections rather than the empty state.
  [[nodiscard]] bool hasContent() const { return !aiAgents.empty() || !sortedRepoSummaries.empty(); }
};

// The steps in order: agents, the two sets, the two sorts, the AI timeline, the totals,
// the GPU memory share, then the builders over the sorted agents (the trends over history).
[[nodiscard]] AiAgentsDerived deriveAiAgents(const halvern_bindings::SystemSnapshot& snapshot,
                                             std::span<const halvern_bindings::SystemSnapshot> history);

// As battery charge at 3.7 V: "%.0f mAh" from 100 mAh, "%.1f mAh" from 1 mAh, else "%.1f mWh".
[[nodiscard]] std::string formatSessionEnergy(std::uint64_t nanojoules);
// "1.2M tok" above 999,999, "1.0k tok" from 1000, else "999 tok".
[[nodiscard]] std::string formatTokens(std::uint64_t tokens);
// "just now" below a minute (and for times ahead of now), "Nm ago", "Nh ago", and from
// one day of age the abbreviated date with the short time.
[[nodiscard]] std::string formatTimestamp(std::uint64_t millis, std::uint64_t nowMillis);
// A whole percentage: clamped to ±(2^31 - 1), truncated toward zero, then "%"; a value
// that is not a finite number reads "—" alone.
[[nodiscard]] std::string wholePercentText(double percent);
// printf's "%.0f" of the value then "%", or "—" alone when it is not a finite number.
[[nodiscard]] std::string roundedPercentText(double percent);

struct SummaryChip {
  std::string label;
  std::string_view symbol;
  ColourToken colour;
  bool shown = true;
  friend bool operator==(const SummaryChip&, const SummaryChip&) = default;
};
// The strip's seven chips in order, each with whether it shows: agents, host GPU,
// energy, GPU memory share, cost, session energy, on battery.
[[nodiscard]] std::vector<SummaryChip> summaryChips(const AiAgentsDerived& derived,
                                                    const halvern_bindings::HostSnapshot& host);

// Texts of one runtime group card.
struct RuntimeGroupTexts {
  struct Tinted {
    std::string label;
    ColourToken colour;
    friend bool operator==(const Tinted&, const Tinted&) = default;
  };
  std::optional<std::string> workspace;  // home-relative; none without one
  std::string countText;                 // "1 runtime", "3 runtimes"
  std::vector<Tinted> pills;             // CPU, memory, energy, then the cost when above 0
  std::vector<Tinted> badges;            // "Approvals N", "Delegating N" when not 0
  friend bool operator==(const RuntimeGroupTexts&, const RuntimeGroupTexts&) = default;
};
[[nodiscard]] RuntimeGroupTexts runtimeGroupTexts(const RuntimeGroup& group);

// Texts of one historical trend card.
struct GroupTrendTexts {
  std::string cpuText;                   // "13% CPU"
  std::optional<std::string> workspace;  // home-relative
  std::string memoryText;                // the latest memory in the binary byte style
  friend bool operator==(const GroupTrendTexts&, const GroupTrendTexts&) = default;
};
[[nodiscard]] GroupTrendTexts groupTrendTexts(const HistoricalGroupTrend& trend);

// The text beside the spinner of an empty trends section.
[[nodiscard]] std::string_view trendsInfoText(bool historyIsLoading);

struct TrendPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const TrendPoint&, const TrendPoint&) = default;
};
// The sparkline of the finite samples in a width × height box at the origin: the first at
// the left edge, the last at the right, the lowest on the bottom edge and the highest on
// the top (a range below 0.0001 counts as 0.0001). Fewer than two finite samples: none.
[[nodiscard]] std::vector<TrendPoint> trendPath(std::span<const double> samples, double width, double height);

}  // namespace halvern_ui::agents
