// The executed actions against libhalvern_ffi.so in a home of its own, on a `sleep 600`
// child: "lower-priority" from the panel raises its nice value in /proc, and the card says
// so; the restore from the card brings it back (with the right to lower a nice value, as
// root) or else shows the refused command with the engine's stderr; the history lists
// both actions, and every code the engine reported reads through the vocabulary.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#include "halvern/ui/operatorpanel/process_action_results.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "operator_child_real_engine_fixture.h"

namespace halvern_ui::testing {
namespace {

// Field 19 of /proc/<pid>/stat, the nice value; none when the process is gone.
std::optional<int> childNiceValue(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // The state is field 3; the nice value sixteen fields later.
  for (int index = 3; index <= 19; ++index) {
    if (!(fields >> field)) return std::nullopt;
  }
  return std::stoi(field);
}

// Whether this process may lower a nice value back: root (CAP_SYS_NICE) or a soft
// RLIMIT_NICE that reaches it.
bool mayLowerNiceTo(int nice) {
  if (geteuid() == 0) return true;
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return false;
  return limit.rlim_cur >= 40 || 20 - static_cast<int>(limit.rlim_cur) <= nice;
}

class ActionResultsRealEngine : public OperatorChildRealEngineFixture {
 protected:
  std::optional<ProcessActionReportModel> report() const {
    const auto& reports = state_->processActionController().processActionReports();
    const auto found = reports.find(pid());
    return found == reports.end() ? std::nullopt : std::optional(found->second);
  }
};

// The codes of a report: overall, per target, follow-up and helper.
void collectCodes(const ProcessActionReportModel& report, std::set<std::string>& codes) {
  if (report.verification) codes.insert(*report.verification);
  if (report.privilegedHelperStatus) codes.insert(*report.privilegedHelperStatus);
  for (const auto& outcome : report.targetOutcomes.value_or(std::vector<ProcessActionTargetOutcomeModel>{})) {
    codes.insert(outcome.verification);
  }
  for (const auto& check : report.followUpChecks.value_or(std::vector<ProcessActionFollowUpCheckModel>{})) {
    codes.insert(check.verification);
    for (const auto& outcome : check.targetOutcomes) codes.insert(outcome.verification);
  }
}

TEST_F(ActionResultsRealEngine, LowerThenRestoreThePriority) {
  const int niceBefore = childNiceValue(child_).value();
  ProcessOperatorPanelModel panel(*state_);
  const auto entity = entityOfChild().value();
  panel.setInputs(entity, {entity}, std::nullopt);
  panel.setShown(true);
  ASSERT_TRUE(waitFor([&] { return panel.selectedPID().has_value(); }));
  panel.selectProcessForNavigation(pid());

  panel.previewAction(ProcessActionKind::lowerPriority, pid());
  ASSERT_TRUE(waitFor([&] { return !actionRunning(); }));
  const auto card = panel.previewCard();
  ASSERT_EQ(card.shape, PreviewCardState::Shape::card);
  ASSERT_FALSE(card.blocker) << *card.blocker;
  panel.execute();
  ASSERT_TRUE(actionRunning());
  ASSERT_TRUE(waitFor([&] { return !actionRunning(); }, 15000));

  const auto lowered = report();
  ASSERT_TRUE(lowered) << state_->entityAnalysisError(processAnalysisSubject(pid()), EntityAnalysisKind::processAction)
                              .value_or("no error");
  EXPECT_TRUE(lowered->success) << lowered->message;
  EXPECT_GT(childNiceValue(child_).value(), niceBefore) << "the nice value in /proc went up";
  auto result = panel.actionResultData();
  ASSERT_TRUE(result.value(QStringLiteral("shown")).toBool());
  EXPECT_EQ(result.value(QStringLiteral("verification")).toMap().value(QStringLiteral("text")).toString(),
            QStringLiteral("Verification: Priority verified"))
      << lowered->verification.value_or("no code");
  ASSERT_EQ(result.value(QStringLiteral("restore")).toMap().value(QStringLiteral("text")).toString(),
            QStringLiteral("Restore previous priority (%1)").arg(niceBefore));

  panel.restorePriority();
  ASSERT_TRUE(actionRunning()) << "the restore sent nothing";
  EXPECT_TRUE(panel.submissionText().startsWith(QStringLiteral("Normal priority #")));
  ASSERT_TRUE(waitFor([&] { return !actionRunning(); }, 15000));
  const auto restored = report();
  ASSERT_TRUE(restored) << state_->entityAnalysisError(processAnalysisSubject(pid()), EntityAnalysisKind::processAction)
                               .value_or("no error");
  EXPECT_EQ(restored->action, "normal-priority");
  result = panel.actionResultData();
  const auto outcome = result.value(QStringLiteral("outcome")).toMap();
  if (mayLowerNiceTo(niceBefore)) {
    EXPECT_TRUE(restored->success) << restored->message;
    EXPECT_EQ(childNiceValue(child_).value(), niceBefore);
  } else {
    // Without the right to lower a nice value the engine reports the refusal, and the
    // card must not look confirmed.
    EXPECT_FALSE(restored->success) << restored->message;
    EXPECT_GT(childNiceValue(child_).value(), niceBefore);
    EXPECT_EQ(outcome.value(QStringLiteral("symbol")).toString(), QStringLiteral("xmark.octagon.fill"));
    const auto stderrLine = result.value(QStringLiteral("commandResult"))
                                .toMap()
                                .value(QStringLiteral("stderrLine"))
                                .toMap()
                                .value(QStringLiteral("text"))
                                .toString();
    EXPECT_TRUE(stderrLine.startsWith(QStringLiteral("Linux stderr: ")))
        << restored->message << " / " << stderrLine.toStdString();
  }

  // Each execution reloads the history: both actions are listed, newest first.
  ASSERT_TRUE(waitFor([&] {
    const auto rows = panel.actionHistoryData().value(QStringLiteral("rows")).toList();
    return rows.size() >= 2;
  }));
  const auto rows = panel.actionHistoryData().value(QStringLiteral("rows")).toList();
  std::vector<QString> actions;
  for (const auto& row : rows) actions.push_back(row.toMap().value(QStringLiteral("action")).toString());
  EXPECT_EQ(actions[0], QStringLiteral("normal-priority"));
  EXPECT_EQ(actions[1], QStringLiteral("lower-priority"));

  std::set<std::string> codes;
  collectCodes(*lowered, codes);
  collectCodes(*restored, codes);
  for (const auto& item : state_->processActionController().processActionHistory()->actions) {
    if (item.verification) codes.insert(*item.verification);
  }
  for (const auto& code : codes) {
    const bool known = std::ranges::any_of(verificationVocabulary(),
                                           [&](const VerificationTerm& term) { return term.code == code; });
    std::string fallback = code;
    std::ranges::replace(fallback, '-', ' ');
    EXPECT_TRUE(known || verificationLabel(code) == fallback) << code;
    if (!known) std::cout << "code outside the table: " << code << '\n';
  }
}

}  // namespace
}  // namespace halvern_ui::testing
