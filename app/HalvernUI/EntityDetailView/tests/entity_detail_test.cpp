/*
 * Checks the free functions that decide what the detail pane shows, with no window, engine or
 * application state: each test builds its values by hand and compares what comes back. Sections
 * are parsed from and written to raw strings, then mapped to their content blocks and to whether
 * they load static analysis. Snapshot fields drive the alert rows, the summary's optional blocks
 * and the snooze menu. The remaining tests settle which of two operator requests takes effect and
 * what a provenance without a label of its own is called.
 */
#include "halvern/ui/entitydetail/entity_detail.h"

#include "halvern/ui/design/design_tokens.h"

#include <gtest/gtest.h>

#include <chrono>

namespace halvern_ui {
namespace {

using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;
using halvern_bindings::ProvenanceKind;
using halvern_bindings::ProvenanceSnapshot;
using std::chrono::seconds;

// The table is written in display order, so a single pass checks the order of the sections, their
// strings and the round trip from raw value back to section.
TEST(EntityDetailSections, RawValuesTitlesAndOrder) {
  struct Case {
    EntityDetailSection section;
    std::string_view raw;
    std::string_view title;
  };
  const Case cases[] = {{EntityDetailSection::summary, "summary", "Summary"},
                        {EntityDetailSection::why, "why", "Why"},
                        {EntityDetailSection::processes, "processes", "Processes"},
                        {EntityDetailSection::analysis, "analysis", "Analysis"},
                        {EntityDetailSection::components, "components", "Components"}};
  const auto all = allEntityDetailSections();
  // Has to stop the test on a mismatch: the loop below indexes cases with positions taken from
  // all, and a longer list would read past the end of the array.
  ASSERT_EQ(all.size(), std::size(cases));
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i], cases[i].section) << i;
    EXPECT_EQ(rawValue(cases[i].section), cases[i].raw);
    EXPECT_EQ(title(cases[i].section), cases[i].title);
    EXPECT_EQ(entityDetailSectionFromRawValue(cases[i].raw), cases[i].section);
  }
  // Parsing is an exact match: a different case, surrounding spaces, the empty string and the
  // prefix "process" of "processes" all yield nullopt instead of a nearest guess.
  for (std::string_view refused : {"Summary", "WHY", "", " summary", "summary ", "process"}) {
    EXPECT_EQ(entityDetailSectionFromRawValue(refused), std::nullopt) << refused;
  }
}

// A default snapshot gives no rows, and a full one gives them in a fixed order: anomaly, heat,
// grouping, recent change.
TEST(EntityDetailAlertRows, ShowOnlyPresentFieldsInOrder) {
  EntitySnapshot quiet;
  EXPECT_TRUE(alertRows(quiet).empty());

  EntitySnapshot loud;
  loud.anomaly_detected = true;
  loud.thermal_contribution = "Heats the CPU";
  loud.grouping_suggestion = "Group with its helpers";
  loud.recent_change_summary = "Updated an hour ago";
  // The anomaly is a bare flag, so its sentence is fixed, while the other three rows carry the
  // snapshot's text unchanged. Each background repeats the row's own colour at 0.1.
  const std::vector<DetailAlertRow> expected{
      {"exclamationmark.triangle.fill", ColourToken::orange,
       "Anomaly detected — friction is unusually high for this entity right now.", {ColourToken::orange, 0.1}},
      {"flame.fill", ColourToken::red, "Heats the CPU", {ColourToken::red, 0.1}},
      {"arrow.triangle.merge", ColourToken::blue, "Group with its helpers", {ColourToken::blue, 0.1}},
      {"clock.arrow.circlepath", ColourToken::teal, "Updated an hour ago", {ColourToken::teal, 0.1}}};
  EXPECT_EQ(alertRows(loud), expected);
  // Every row's symbol has a glyph in the shell's icon font.
  for (const auto& row : expected) EXPECT_TRUE(symbolGlyph(row.symbol).has_value()) << row.symbol;

  // Presence decides, not content: an optional holding "" still produces its row, with empty text.
  // The snooze menu's bundle id is treated the other way, where empty counts as absent.
  EntitySnapshot empty;
  empty.grouping_suggestion = "";
  const auto rows = alertRows(empty);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].symbol, "arrow.triangle.merge");
  EXPECT_EQ(rows[0].text, "");
}

// Memory, energy and "What Halvern sees" appear in both cases; what sits between the second and
// the last depends on the entity.
TEST(EntityDetailSectionBlocks, SummaryFollowsCostAndKind) {
  // An AI agent without a cost gets the session block, whose title is empty, and no cost block.
  EntitySnapshot agent;
  agent.entity_kind = EntityKind::AiAgent;
  const std::vector<DetailSectionBlock> agentBlocks{{"Memory semantics", DetailBlock::memorySemantics},
                                                    {"Energy translation", DetailBlock::energyTranslation},
                                                    {"", DetailBlock::aiAgentSession},
                                                    {"What Halvern sees", DetailBlock::whatHalvernSees}};
  EXPECT_EQ(sectionBlocks(EntityDetailSection::summary, agent), agentBlocks);

  EntitySnapshot app;
  app.entity_kind = EntityKind::App;
  // A default-constructed cost is enough: the block follows from the optional being set, whatever
  // numbers it holds. The kind is App here, so no session block appears.
  app.agent_cost.emplace();
  const std::vector<DetailSectionBlock> appBlocks{{"Memory semantics", DetailBlock::memorySemantics},
                                                  {"Energy translation", DetailBlock::energyTranslation},
                                                  {"AI Agent Cost", DetailBlock::aiCostSummary},
                                                  {"What Halvern sees", DetailBlock::whatHalvernSees}};
  EXPECT_EQ(sectionBlocks(EntityDetailSection::summary, app), appBlocks);
}

TEST(EntityDetailSectionBlocks, OtherSectionsAndTheirLoads) {
  // A default entity suffices, as these four sections list their blocks even when the snapshot has
  // no optional data to show.
  const EntitySnapshot entity;
  const std::vector<DetailSectionBlock> why{{"What changed and why", DetailBlock::anomalyExplanation},
                                            {"Why Halvern ranked this app", DetailBlock::whyItMatters},
                                            {"Recommended next actions", DetailBlock::recommendedNextActions},
                                            {"Attribution caveats", DetailBlock::attributionCaveats}};
  EXPECT_EQ(sectionBlocks(EntityDetailSection::why, entity), why);
  EXPECT_EQ(sectionBlocks(EntityDetailSection::processes, entity),
            (std::vector<DetailSectionBlock>{{"Process Tree", DetailBlock::processTree}}));
  EXPECT_EQ(sectionBlocks(EntityDetailSection::analysis, entity),
            (std::vector<DetailSectionBlock>{{"Deep analysis", DetailBlock::deepAnalysis}}));
  EXPECT_EQ(sectionBlocks(EntityDetailSection::components, entity),
            (std::vector<DetailSectionBlock>{{"What is inside this app", DetailBlock::components}}));

  // Why, processes and analysis ask for the static analysis; summary and components do not, so
  // opening either must not be taken as a reason to load it.
  EXPECT_FALSE(sectionLoadsStaticAnalysis(EntityDetailSection::summary));
  EXPECT_TRUE(sectionLoadsStaticAnalysis(EntityDetailSection::why));
  EXPECT_TRUE(sectionLoadsStaticAnalysis(EntityDetailSection::processes));
  EXPECT_TRUE(sectionLoadsStaticAnalysis(EntityDetailSection::analysis));
  EXPECT_FALSE(sectionLoadsStaticAnalysis(EntityDetailSection::components));
}

// Compares creation times: the later request wins, and at the same instant the local one does.
TEST(EntityDetailOperatorRequest, LaterWinsAndLocalTakesTies) {
  const std::chrono::system_clock::time_point t0{seconds(1'700'000'000)};
  // Local and handed-in requests differ in pid and operation, so picking the wrong side cannot
  // pass as equal.
  const ProcessOperatorRequest localAt0(10, ProcessOperatorQuickOperation::inspect(), t0);
  const ProcessOperatorRequest handedAt0(20, ProcessOperatorQuickOperation::sample(), t0);
  const ProcessOperatorRequest handedLater(20, ProcessOperatorQuickOperation::sample(), t0 + seconds(1));
  // One second after handedLater, which is itself one second after t0, so each side gets a case
  // where it is strictly the later one.
  const ProcessOperatorRequest localLater(10, ProcessOperatorQuickOperation::inspect(), t0 + seconds(2));
  using Opt = std::optional<ProcessOperatorRequest>;
  struct Case {
    const char* name;
    Opt local;
    Opt handedIn;
    Opt expected;
  };
  // For example, localAt0 against handedAt0 is a tie at t0 and stays local, but against
  // handedLater at t0 + 1 s the handed-in request replaces it. With one side absent the other is
  // taken whatever its time, and two absent sides give nullopt.
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"local only", localAt0, std::nullopt, localAt0},
      {"handed-in only", std::nullopt, handedAt0, handedAt0},
      {"same instant: local", localAt0, handedAt0, localAt0},
      {"later handed-in", localAt0, handedLater, handedLater},
      {"later local", localLater, handedLater, localLater},
  };
  for (const auto& c : cases) EXPECT_EQ(effectiveOperatorRequest(c.local, c.handedIn), c.expected) << c.name;
}

TEST(EntityDetailProvenanceLabel, OwnLabelElseFallbackByKind) {
  // A label of its own beats the kind: this ServiceManager provenance reads "Started by cron", not
  // the "systemd-managed service" its kind gives in the table below.
  EXPECT_EQ(detailProvenanceLabel({ProvenanceKind::ServiceManager, "Started by cron", "", {}}), "Started by cron");
  const std::pair<ProvenanceKind, std::string_view> fallbacks[] = {
      {ProvenanceKind::UserLaunch, "User-launched app"},
      {ProvenanceKind::AppBundle, "Application"},
      {ProvenanceKind::HelperTree, "Grouped app helpers"},
      {ProvenanceKind::ShellSession, "Interactive shell session"},
      {ProvenanceKind::LoginItem, "Autostart entry"},
      {ProvenanceKind::ServiceManager, "systemd-managed service"},
      {ProvenanceKind::XpcService, "XPC service"},
      {ProvenanceKind::BrowserContext, "Browser context"},
      {ProvenanceKind::ContainerWorkload, "Container workload"},
      {ProvenanceKind::ParentProcess, "Parent process"},
      {ProvenanceKind::Unknown, "Unknown"},
  };
  for (const auto& [kind, label] : fallbacks) {
    // Only the kind is set, so the text has to come from the fallback for that kind.
    ProvenanceSnapshot provenance;
    provenance.kind = kind;
    EXPECT_EQ(detailProvenanceLabel(provenance), label);
  }
}

// Walks the three states of the optional bundle id: unset, set but empty, and filled. Only the
// last offers the menu, so testing has_value() alone would not be enough.
TEST(EntityDetailSnoozeMenu, NeedsANonEmptyBundleId) {
  EntitySnapshot entity;
  EXPECT_FALSE(hasSnoozeMenu(entity));
  entity.bundle_id = "";
  EXPECT_FALSE(hasSnoozeMenu(entity));
  entity.bundle_id = "org.gnome.Terminal";
  EXPECT_TRUE(hasSnoozeMenu(entity));
}

}  // namespace
}  // namespace halvern_ui
