// The analysis kinds and badges, the analysis key, the process action kinds with their
// texts, and the operator requests.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "halvern/ui/reports/analysis_labels.h"
#include "halvern/ui/reports/process_operator_request.h"

namespace halvern_ui {
namespace {

TEST(AnalysisLabels, KindsAndBadgesReadBackExactlyFromTheirTexts) {
  // Order matters here: the loop compares by position, so inserting or reordering a kind fails as
  // surely as changing its text.
  const std::string_view kinds[] = {"anomalyExplanation", "processTree",      "memoryBreakdown", "profile",
                                    "wakeupAttribution",  "processInspect",   "processResources",
                                    "processSample",      "processAction",    "processActionHistory"};
  // ASSERT stops the test on a count mismatch, because the loop below indexes allCases() by the
  // size of the expected list.
  ASSERT_EQ(EntityAnalysisKind::allCases().size(), std::size(kinds));
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    const EntityAnalysisKind kind = EntityAnalysisKind::allCases()[i];
    EXPECT_EQ(kind.rawValue(), kinds[i]);
    // The lookup yields an optional, so this holds only when the text was recognised and gave back
    // the same kind.
    EXPECT_EQ(EntityAnalysisKind::fromRawValue(kinds[i]), kind);
  }
  // Matching is exact: a capital first letter or a trailing space already makes a text unknown.
  EXPECT_FALSE(EntityAnalysisKind::fromRawValue("ProcessTree"));
  EXPECT_FALSE(EntityAnalysisKind::fromRawValue("processTree "));

  const std::string_view confidences[] = {"Measured", "Persisted", "Inferred", "Sampled", "Heuristic"};
  ASSERT_EQ(AnalysisConfidenceLabel::allCases().size(), std::size(confidences));
  for (std::size_t i = 0; i < std::size(confidences); ++i) {
    EXPECT_EQ(AnalysisConfidenceLabel::allCases()[i].rawValue(), confidences[i]);
    EXPECT_EQ(AnalysisConfidenceLabel::fromRawValue(confidences[i]), AnalysisConfidenceLabel::allCases()[i]);
  }
  // The loop checks texts by position only; this line ties the named constant to its text.
  EXPECT_EQ(AnalysisConfidenceLabel::fromRawValue("Measured"), AnalysisConfidenceLabel::measured);
  // Wrong case, space on either side and the empty text must all give no label. The failure
  // message quotes the text so that stray spaces are visible.
  for (const std::string_view text : {"measured", "Measured ", " Measured", "MEASURED", ""}) {
    EXPECT_FALSE(AnalysisConfidenceLabel::fromRawValue(text)) << '"' << text << '"';
  }

  const std::string_view overheads[] = {"Low overhead", "Medium overhead", "High overhead"};
  ASSERT_EQ(AnalysisOverheadLabel::allCases().size(), std::size(overheads));
  for (std::size_t i = 0; i < std::size(overheads); ++i) {
    EXPECT_EQ(AnalysisOverheadLabel::allCases()[i].rawValue(), overheads[i]);
    EXPECT_EQ(AnalysisOverheadLabel::fromRawValue(overheads[i]), AnalysisOverheadLabel::allCases()[i]);
  }
  // A prefix, another case and a doubled inner space are rejected, so the lookup neither shortens
  // nor normalises its input.
  for (const std::string_view text : {"Low", "low overhead", "Low  overhead"}) {
    EXPECT_FALSE(AnalysisOverheadLabel::fromRawValue(text)) << '"' << text << '"';
  }

  // Equal texts are equal labels and hash alike.
  const std::unordered_set<AnalysisConfidenceLabel> set = {AnalysisConfidenceLabel::sampled,
                                                            *AnalysisConfidenceLabel::fromRawValue("Sampled")};
  // The constant and the label read from text collapse into one element, which needs equality and
  // the hash to agree.
  EXPECT_EQ(set.size(), 1u);
}

TEST(AnalysisLabels, AnalysisKeys) {
  // A key is the subject, a bar and the raw text of the kind, so one subject can hold a separate
  // entry for each kind.
  EXPECT_EQ(analysisKey("e1", EntityAnalysisKind::wakeupAttribution), "e1|wakeupAttribution");
  // A process has no entity id here, so its subject is built from the pid: 42 becomes "pid:42".
  EXPECT_EQ(analysisKey(processAnalysisSubject(42), EntityAnalysisKind::processInspect), "pid:42|processInspect");
  EXPECT_EQ(analysisKey(processAnalysisSubject(4242), EntityAnalysisKind::processAction), "pid:4242|processAction");
  // The history belongs to no single process and uses a fixed subject instead of a pid.
  EXPECT_EQ(analysisKey(kProcessActionHistorySubject, EntityAnalysisKind::processActionHistory),
            "process-actions|processActionHistory");
  // An empty subject is not refused, and the bar stays in place.
  EXPECT_EQ(analysisKey("", EntityAnalysisKind::profile), "|profile");
}

TEST(ProcessActionKinds, RawValuesTextsAndDestructiveness) {
  // One row for each kind, in declaration order. The raw texts are hyphenated while the labels are
  // for display, so "force-kill" goes with "Force kill".
  const struct {
    ProcessActionKind kind;
    std::string_view raw;
    bool destructive;
    std::string_view label;
    std::string_view symbol;
  } rows[] = {
      {ProcessActionKind::terminate, "terminate", true, "Terminate", "xmark.circle"},
      {ProcessActionKind::suspend, "suspend", false, "Suspend", "pause.circle"},
      {ProcessActionKind::resume, "resume", false, "Resume", "play.circle"},
      {ProcessActionKind::forceKill, "force-kill", true, "Force kill", "exclamationmark.octagon"},
      {ProcessActionKind::terminateTree, "terminate-tree", true, "Terminate tree", "xmark.circle.fill"},
      {ProcessActionKind::forceKillTree, "force-kill-tree", true, "Force kill tree", "exclamationmark.octagon.fill"},
      {ProcessActionKind::lowerPriority, "lower-priority", false, "Lower priority", "speedometer"},
      {ProcessActionKind::normalPriority, "normal-priority", false, "Normal priority",
       "arrow.counterclockwise.circle"},
  };
  // A kind added without a row stops the test here, before the loop indexes allCases() by row.
  ASSERT_EQ(ProcessActionKind::allCases().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    EXPECT_EQ(ProcessActionKind::allCases()[i], row.kind) << "declaration order";
    EXPECT_EQ(row.kind.rawValue(), row.raw);
    EXPECT_EQ(row.kind.id(), row.raw);
    // Ending a process or its tree counts as destructive; suspending, resuming and changing
    // priority do not.
    EXPECT_EQ(row.kind.isDestructive(), row.destructive) << row.raw;
    EXPECT_EQ(row.kind.label(), row.label);
    EXPECT_EQ(row.kind.symbolName(), row.symbol);
    EXPECT_EQ(ProcessActionKind::fromRawValue(row.raw), row.kind);
  }
  // The display label "Terminate" and the underscore and camel case spellings are not raw values,
  // so a caller has to pass the hyphenated lower-case form.
  for (const std::string_view text : {"Terminate", "TERMINATE", "force_kill", "forceKill", "terminate ", ""}) {
    EXPECT_FALSE(ProcessActionKind::fromRawValue(text)) << '"' << text << '"';
  }
  const std::unordered_set<ProcessActionKind> set = {ProcessActionKind::forceKillTree,
                                                      *ProcessActionKind::fromRawValue("force-kill-tree")};
  EXPECT_EQ(set.size(), 1u);
}

TEST(ProcessOperatorRequests, OperationsCompareByCaseAndKindRequestsNever) {
  using Operation = ProcessOperatorQuickOperation;
  // Two operations built separately are equal when the case and the action kind both match; a
  // different kind alone makes them unequal.
  EXPECT_EQ(Operation::previewAction(ProcessActionKind::terminate), Operation::previewAction(ProcessActionKind::terminate));
  EXPECT_NE(Operation::previewAction(ProcessActionKind::terminate), Operation::previewAction(ProcessActionKind::suspend));
  EXPECT_NE(Operation::inspect(), Operation::resources());
  EXPECT_EQ(Operation::sample(), Operation::sample());
  EXPECT_EQ(Operation::previewAction(ProcessActionKind::resume).previewedAction(), ProcessActionKind::resume);
  // An operation that previews nothing gives an empty optional, not some default kind.
  EXPECT_FALSE(Operation::inspect().previewedAction());

  // Both requests get the same pid, operation and time, which leaves the identifier as the only
  // thing that can tell them apart.
  const auto now = std::chrono::system_clock::now();
  const ProcessOperatorRequest first(4242, Operation::inspect(), now);
  const ProcessOperatorRequest second(4242, Operation::inspect(), now);
  EXPECT_NE(first, second) << "each request has an identifier of its own";
  EXPECT_FALSE(first.id.isNull());
  EXPECT_EQ(first, first);
  // Copying keeps the identifier, so a copy equals its source although a second request with the
  // same arguments does not.
  const ProcessOperatorRequest copy = first;
  EXPECT_EQ(copy, first);

  // Taken before the request is made, so that this reading and the one after it bracket the
  // default creation time.
  const auto before = std::chrono::system_clock::now();
  const ProcessOperatorRequest made(7, Operation::previewAction(ProcessActionKind::forceKill));
  EXPECT_GE(made.createdAt, before) << "made now by default";
  EXPECT_LE(made.createdAt, std::chrono::system_clock::now());
  EXPECT_EQ(made.pid, 7u);
  EXPECT_EQ(made.operation, Operation::previewAction(ProcessActionKind::forceKill));
}

}  // namespace
}  // namespace halvern_ui
