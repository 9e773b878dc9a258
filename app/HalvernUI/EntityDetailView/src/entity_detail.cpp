/*
 * Keeps the fixed rules of the detail pane: its sections, the blocks and alerts an entity gets,
 * the labels, and which of two operator requests counts. The functions work only from their
 * arguments and the constant tables, so the same input gives the same answer. One table supplies
 * the section order, raw names and titles. EntityDetailViewModel calls these rules and compares
 * their results before and after new inputs to decide what to signal.
 */
#include "halvern/ui/entitydetail/entity_detail.h"

#include <array>

namespace halvern_ui {

using halvern_bindings::EntityKind;
using halvern_bindings::ProvenanceKind;

namespace {

// The views point at string literals, which last for the whole run.
struct SectionInfo {
  EntityDetailSection section;
  std::string_view raw;
  std::string_view title;
};

// The row order is the picker's order, and the first row doubles as the fallback of info(). Raw
// names must differ, because a lookup takes the first match. The size must equal the number of
// rows: a spare row would have an empty raw name, and an empty string would then match it.
constexpr std::array<SectionInfo, 5> kSections{{
    {EntityDetailSection::summary, "summary", "Summary"},
    {EntityDetailSection::why, "why", "Why"},
    {EntityDetailSection::processes, "processes", "Processes"},
    {EntityDetailSection::analysis, "analysis", "Analysis"},
    {EntityDetailSection::components, "components", "Components"},
}};

// The sections in the picker's order, as kSections lists them.
constexpr auto kOrder = [] {
  std::array<EntityDetailSection, kSections.size()> order{};
  for (std::size_t i = 0; i < kSections.size(); ++i) order[i] = kSections[i].section;
  return order;
}();

// A value outside the table gets the first row, summary, so the reference is valid for any input.
const SectionInfo& info(EntityDetailSection section) {
  for (const auto& entry : kSections) {
    if (entry.section == section) return entry;
  }
  return kSections.front();
}

}  // namespace

// The span views a constant with static storage, so a caller may keep it.
std::span<const EntityDetailSection> allEntityDetailSections() { return kOrder; }

std::string_view rawValue(EntityDetailSection section) { return info(section).raw; }

// The match is exact and case matters: "why" finds a section, "Why" finds none. The caller can
// tell an unknown name from summary, which info() would not allow.
std::optional<EntityDetailSection> entityDetailSectionFromRawValue(std::string_view raw) {
  for (const auto& entry : kSections) {
    if (entry.raw == raw) return entry.section;
  }
  return std::nullopt;
}

std::string_view title(EntityDetailSection section) { return info(section).title; }

// The four tests are independent, so an entity gets from zero to four rows, and the order here is
// the order shown. The last three ask only whether the text is present; a present but empty text
// still makes a row.
std::vector<DetailAlertRow> alertRows(const halvern_bindings::EntitySnapshot& entity) {
  std::vector<DetailAlertRow> rows;
  if (entity.anomaly_detected) {
    rows.push_back({"exclamationmark.triangle.fill", ColourToken::orange,
                    "Anomaly detected — friction is unusually high for this entity right now.",
                    surfaceFill(Surface::alertWarning)});
  }
  if (entity.thermal_contribution) {
    rows.push_back({"flame.fill", ColourToken::red, *entity.thermal_contribution, surfaceFill(Surface::alertCritical)});
  }
  if (entity.grouping_suggestion) {
    rows.push_back(
        {"arrow.triangle.merge", ColourToken::blue, *entity.grouping_suggestion, surfaceFill(Surface::alertInfo)});
  }
  if (entity.recent_change_summary) {
    // Sets its own background, the network tone at 0.1 opacity, where the other rows take theirs
    // from a named surface.
    rows.push_back({"clock.arrow.circlepath", ColourToken::teal, *entity.recent_change_summary,
                    {toneColour(Tone::network), 0.1}});
  }
  return rows;
}

// Only summary depends on the entity; the other sections have fixed lists. An AiAgent entity with
// a cost gets five summary blocks, one with neither gets three, and one of another kind with a
// cost gets four, since cost and kind are tested apart.
std::vector<DetailSectionBlock> sectionBlocks(EntityDetailSection section,
                                              const halvern_bindings::EntitySnapshot& entity) {
  switch (section) {
    case EntityDetailSection::summary: {
      std::vector<DetailSectionBlock> blocks{{"Memory semantics", DetailBlock::memorySemantics},
                                             {"Energy translation", DetailBlock::energyTranslation}};
      if (entity.agent_cost) blocks.push_back({"AI Agent Cost", DetailBlock::aiCostSummary});
      if (entity.entity_kind == EntityKind::AiAgent) blocks.push_back({"", DetailBlock::aiAgentSession});
      blocks.push_back({"What Halvern sees", DetailBlock::whatHalvernSees});
      return blocks;
    }
    case EntityDetailSection::why:
      return {{"What changed and why", DetailBlock::anomalyExplanation},
              {"Why Halvern ranked this app", DetailBlock::whyItMatters},
              {"Recommended next actions", DetailBlock::recommendedNextActions},
              {"Attribution caveats", DetailBlock::attributionCaveats}};
    case EntityDetailSection::processes: return {{"Process Tree", DetailBlock::processTree}};
    case EntityDetailSection::analysis: return {{"Deep analysis", DetailBlock::deepAnalysis}};
    case EntityDetailSection::components: return {{"What is inside this app", DetailBlock::components}};
  }
  // Reached only by a value outside the enum. With no default case, a compiler can warn when a new
  // section lacks its own.
  return {};
}

// False for summary and components, so choosing either of them starts no load in
// setSelectedSection.
bool sectionLoadsStaticAnalysis(EntityDetailSection section) {
  return section == EntityDetailSection::why || section == EntityDetailSection::processes ||
         section == EntityDetailSection::analysis;
}

// The later request wins, and a tie goes to the local one. With a local request made at second 10
// and a handed-in one at 12, the handed-in one counts; with both at 10, the local one does. When
// neither exists the result is empty.
std::optional<ProcessOperatorRequest> effectiveOperatorRequest(const std::optional<ProcessOperatorRequest>& local,
                                                               const std::optional<ProcessOperatorRequest>& handedIn) {
  if (!local) return handedIn;
  if (!handedIn) return local;
  return local->createdAt >= handedIn->createdAt ? local : handedIn;
}

// The entity's own label goes first; the text for the kind serves only when that label is empty.
std::string detailProvenanceLabel(const halvern_bindings::ProvenanceSnapshot& provenance) {
  if (!provenance.label.empty()) return provenance.label;
  switch (provenance.kind) {
    case ProvenanceKind::UserLaunch: return "User-launched app";
    case ProvenanceKind::AppBundle: return "Application";
    case ProvenanceKind::HelperTree: return "Grouped app helpers";
    case ProvenanceKind::ShellSession: return "Interactive shell session";
    case ProvenanceKind::LoginItem: return "Autostart entry";
    case ProvenanceKind::ServiceManager: return "systemd-managed service";
    case ProvenanceKind::XpcService: return "XPC service";
    case ProvenanceKind::BrowserContext: return "Browser context";
    case ProvenanceKind::ContainerWorkload: return "Container workload";
    case ProvenanceKind::ParentProcess: return "Parent process";
    case ProvenanceKind::Unknown: return "Unknown";
  }
  return "Unknown";
}

// Snoozing is keyed by the bundle id, so a missing or empty one means no menu. The view model's
// snooze() relies on this test before it dereferences the id.
bool hasSnoozeMenu(const halvern_bindings::EntitySnapshot& entity) {
  return entity.bundle_id.has_value() && !entity.bundle_id->empty();
}

}  // namespace halvern_ui
