// The operator panel's model over libhalvern_ffi.so in a home of its own, acting on a
// `sleep 600` child in a process group of its own: suspend and resume, previewed and
// executed through the panel, stop and continue it for real; a terminate previewed for a
// child that is gone (killed and reaped) before Execute hits nothing, and the engine's
// refusal is kept for the pid.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "operator_child_real_engine_fixture.h"

namespace halvern_ui::testing {
namespace {

// The state letter of /proc/<pid>/stat (after the command's closing parenthesis); 0 when
// the process is gone.
char operatorChildState(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream text;
  text << file.rdbuf();
  const std::string stat = text.str();
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

class OperatorPanelRealEngine : public OperatorChildRealEngineFixture {
 protected:
  // Previews action on the child and waits for its card; the card's blocker, or none.
  std::optional<std::string> preview(ProcessOperatorPanelModel& panel, ProcessActionKind action) {
    panel.previewAction(action, pid());
    EXPECT_TRUE(waitFor([&] { return !actionRunning(); }));
    const auto card = panel.previewCard();
    EXPECT_EQ(card.shape, PreviewCardState::Shape::card)
        << state_->entityAnalysisError(processAnalysisSubject(pid()), EntityAnalysisKind::processAction)
               .value_or("no error");
    return card.blocker;
  }
  void executeAndWait(ProcessOperatorPanelModel& panel) {
    panel.execute();
    ASSERT_TRUE(actionRunning()) << "execute sent nothing";
    ASSERT_TRUE(waitFor([&] { return !actionRunning(); }));
  }
};

TEST_F(OperatorPanelRealEngine, SuspendThenResumeTheChild) {
  ProcessOperatorPanelModel panel(*state_);
  const auto entity = entityOfChild().value();
  panel.setInputs(entity, {entity}, std::nullopt);
  panel.setShown(true);
  ASSERT_TRUE(waitFor([&] { return panel.selectedPID().has_value(); }));

  const auto blocker = preview(panel, ProcessActionKind::suspend);
  ASSERT_FALSE(blocker) << *blocker;
  executeAndWait(panel);
  EXPECT_TRUE(waitFor([&] { return operatorChildState(child_) == 'T'; }, 5000)) << operatorChildState(child_);
  const auto& reports = state_->processActionController().processActionReports();
  ASSERT_TRUE(reports.contains(pid()));
  EXPECT_TRUE(reports.at(pid()).success) << reports.at(pid()).message;

  const auto resumed = preview(panel, ProcessActionKind::resume);
  ASSERT_FALSE(resumed) << *resumed;
  executeAndWait(panel);
  EXPECT_TRUE(waitFor([&] { return operatorChildState(child_) == 'S'; }, 5000)) << operatorChildState(child_);
}

TEST_F(OperatorPanelRealEngine, ATargetGoneBeforeExecuteIsRefused) {
  ProcessOperatorPanelModel panel(*state_);
  const auto entity = entityOfChild().value();
  panel.setInputs(entity, {entity}, std::nullopt);
  panel.setShown(true);
  const auto blocker = preview(panel, ProcessActionKind::terminate);
  ASSERT_FALSE(blocker) << *blocker;

  ASSERT_EQ(kill(child_, SIGKILL), 0);
  ASSERT_EQ(waitpid(child_, nullptr, 0), child_);
  reaped_ = true;
  executeAndWait(panel);

  const auto& reports = state_->processActionController().processActionReports();
  const auto error = state_->entityAnalysisError(processAnalysisSubject(pid()), EntityAnalysisKind::processAction);
  const bool failedReport = reports.contains(pid()) && !reports.at(pid()).success;
  EXPECT_TRUE(failedReport || error) << "the engine's refusal is kept for the pid";
  if (reports.contains(pid())) {
    const auto& report = reports.at(pid());
    if (report.targetOutcomes) {
      for (const auto& outcome : *report.targetOutcomes) EXPECT_FALSE(outcome.visibleBefore) << outcome.detail;
    }
  }
}

}  // namespace
}  // namespace halvern_ui::testing
