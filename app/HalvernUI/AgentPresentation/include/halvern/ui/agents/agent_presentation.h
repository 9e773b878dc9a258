// halvern/ui/agents/agent_presentation.h
//
// How every agent view, the monitor's rows and the detail pane's stack cards name an AI
// agent: its provider label, its project, its runtime badges, its energy rate, and the
// lines of one sampled call stack. Pure functions of their arguments (and of the user's
// locale for the path order).
//
//   agents::agentRuntimeBadges(entity);      // {{"claude", "Claude", blue}, {"codex", "Codex", green}}
//   agents::agentProviderLabel(entity);      // "Codex", from the session title "codex · fix tests"
//   agents::agentFormatEnergy(1.5e9);        // "1.5 W"
//   agents::sampledStackLines(stack);        // the SampledStackBody's lines
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/reports/entity_analysis_reports.h"

namespace halvern_ui::agents {

// Whether the entity carries the badge (exact, case-sensitive).
[[nodiscard]] bool hasBadge(const halvern_bindings::EntitySnapshot& entity, std::string_view badge);

// "%.1f W" from 1000 mW up, else "%.0f mW" from 1 mW up, else (negative and NaN too) "0 mW".
[[nodiscard]] std::string agentFormatEnergy(double njPerS);

// The first component with a Tarnel session context; null when there is none.
[[nodiscard]] const halvern_bindings::ComponentSnapshot* agentSessionComponent(
    const halvern_bindings::EntitySnapshot& entity);

// The provider named by the session component's title (its first " · " piece), else
// by the first runtime badge; none without either.
[[nodiscard]] std::optional<std::string> agentProviderLabel(const halvern_bindings::EntitySnapshot& entity);

// The project an agent works in: repository roots (a Tarnel session's first), editor
// workspaces, other workspaces, then working folders; the shorter path, then the locale
// order, then component order among equals.
[[nodiscard]] std::optional<std::string> agentProjectContext(const halvern_bindings::EntitySnapshot& entity);

// Badges that tell an entity's state or origin, never an AI runtime: the engine's
// states, lineage and adapter badges. Exact, case-sensitive.
[[nodiscard]] const std::unordered_set<std::string_view>& agentNonRuntimeBadges();

struct AgentRuntimeBadge {
  std::string id;  // the badge as the entity carries it, or "ai"
  std::string label;
  ColourToken colour;
  friend bool operator==(const AgentRuntimeBadge&, const AgentRuntimeBadge&) = default;
};
// The entity's runtime badges, first occurrence first, without "ai-session:" badges,
// empty ones and agentNonRuntimeBadges().
[[nodiscard]] std::vector<std::string> agentRuntimeBadgeIDs(const halvern_bindings::EntitySnapshot& entity);
// One badge per runtime id; an AI agent with none gets the single purple "AI" badge,
// any other entity none.
[[nodiscard]] std::vector<AgentRuntimeBadge> agentRuntimeBadges(const halvern_bindings::EntitySnapshot& entity);

// What SampledStackBody.qml draws for one sampled stack.
struct SampledStackLines {
  Q_GADGET
  // The queue's label when the stack has one (even an empty one), else the thread's.
  Q_PROPERTY(QString title MEMBER title)
  // "<count> samples"
  Q_PROPERTY(QString sampleText MEMBER sampleText)
  Q_PROPERTY(QString classification MEMBER classification)
  // The first three frames joined with " → "; empty without frames.
  Q_PROPERTY(QString frames MEMBER frames)
  Q_PROPERTY(bool hasFrames MEMBER hasFrames)

 public:
  QString title;
  QString sampleText;
  QString classification;
  QString frames;
  bool hasFrames = false;
  friend bool operator==(const SampledStackLines&, const SampledStackLines&) = default;
};
[[nodiscard]] SampledStackLines sampledStackLines(const SampledStackReportModel& model);

}  // namespace halvern_ui::agents
