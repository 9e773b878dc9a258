// halvern/ui/entitydetail/entity_detail.h
//
// The entity detail pane's rules, free of any view: its sections, the alert rows and the
// blocks each section shows, which sections load the entity's static analyses, which
// operator request reaches the process panel, the provenance label and whether the
// snooze menu is offered.
//
//   for (const auto& row : halvern_ui::alertRows(entity)) ...          // in display order
//   halvern_ui::sectionBlocks(halvern_ui::EntityDetailSection::why, entity);
//   halvern_ui::effectiveOperatorRequest(local, handedIn);              // local wins ties
#pragma once

#include <QObject>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/reports/process_operator_request.h"

namespace halvern_ui {

namespace entity_detail {
Q_NAMESPACE

// The pane's sections, in picker order.
enum class EntityDetailSection { summary, why, processes, analysis, components };
Q_ENUM_NS(EntityDetailSection)

// The places of the pane, each filled by one view document once that view exists.
enum class DetailBlock {
  hero,
  operatorPanel,
  memorySemantics,
  energyTranslation,
  aiCostSummary,
  aiAgentSession,
  whatHalvernSees,
  anomalyExplanation,
  whyItMatters,
  recommendedNextActions,
  attributionCaveats,
  processTree,
  deepAnalysis,
  components,
};
Q_ENUM_NS(DetailBlock)

}  // namespace entity_detail

using entity_detail::DetailBlock;
using entity_detail::EntityDetailSection;

// All five, in picker order.
[[nodiscard]] std::span<const EntityDetailSection> allEntityDetailSections();
// "summary", "why", ...; the exact, case-sensitive text back, else nothing.
[[nodiscard]] std::string_view rawValue(EntityDetailSection section);
[[nodiscard]] std::optional<EntityDetailSection> entityDetailSectionFromRawValue(std::string_view raw);
// "Summary", "Why", ...
[[nodiscard]] std::string_view title(EntityDetailSection section);

// One alert row: a symbol in a fixed colour, the text, and its translucent background.
struct DetailAlertRow {
  std::string symbol;
  ColourToken symbolColor;
  std::string text;
  SurfaceFill background;
  friend bool operator==(const DetailAlertRow&, const DetailAlertRow&) = default;
};

// Anomaly, thermal, grouping, recent change: each row present when its field is (a
// present empty text still shows its row).
[[nodiscard]] std::vector<DetailAlertRow> alertRows(const halvern_bindings::EntitySnapshot& entity);

// One titled block of a section; the AI agent session block carries its own title, so its
// title here is empty.
struct DetailSectionBlock {
  std::string title;
  DetailBlock block;
  friend bool operator==(const DetailSectionBlock&, const DetailSectionBlock&) = default;
};

[[nodiscard]] std::vector<DetailSectionBlock> sectionBlocks(EntityDetailSection section,
                                                            const halvern_bindings::EntitySnapshot& entity);

// Why, Processes and Analysis read the entity's static analyses.
[[nodiscard]] bool sectionLoadsStaticAnalysis(EntityDetailSection section);

// The later of the two by creation time; the local one on a tie.
[[nodiscard]] std::optional<ProcessOperatorRequest> effectiveOperatorRequest(
    const std::optional<ProcessOperatorRequest>& local, const std::optional<ProcessOperatorRequest>& handedIn);

// The provenance's own label, else a fallback by kind.
[[nodiscard]] std::string detailProvenanceLabel(const halvern_bindings::ProvenanceSnapshot& provenance);

// A snooze needs an application to match: a present, non-empty bundle id.
[[nodiscard]] bool hasSnoozeMenu(const halvern_bindings::EntitySnapshot& entity);

}  // namespace halvern_ui
