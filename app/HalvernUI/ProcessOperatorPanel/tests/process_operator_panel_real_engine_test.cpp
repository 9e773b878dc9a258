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
#include "real_engine_rig.h"

extern char** environ;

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

class OperatorPanelRealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    char sleepName[] = "sleep";
    char seconds[] = "600";
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&child_, "sleep", nullptr, &attributes, argv, environ), 0);
    posix_spawnattr_destroy(&attributes);
    ASSERT_TRUE(waitFor([&] {
      state_->refresh(true);
      return entityOfChild().has_value();
    })) << "no snapshot lists the child";
  }
  void TearDown() override {
    if (child_ > 0 && !reaped_) {
      kill(-child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
  }

  std::optional<halvern_bindings::EntitySnapshot> entityOfChild() const {
    for (const auto& entity : state_->snapshot().entities) {
      for (const auto& component : entity.components) {
        if (component.process_id == static_cast<std::uint32_t>(child_)) return entity;
      }
    }
    return std::nullopt;
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(child_); }
  bool actionRunning() const {
    return state_->entityAnalysisIsLoading(processAnalysisSubject(pid()), EntityAnalysisKind::processAction);
  }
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

  RealEngineStateRig rig_;
  std::unique_ptr<AppState>& state_ = rig_.state;
  pid_t child_ = -1;
  bool reaped_ = false;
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
