// Process actions, an inspection, the filter and a scan through the state over
// libhalvern_ffi.so in a home of its own, against sleep children this test starts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../test_support.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui::testing {
namespace {

using K = EntityAnalysisKind;

// `sleep 300` in a process group of its own; killed and reaped at the end if still there.
class SleepChild {
 public:
  // The group is made once the child has executed sleep: a preview of the test's own
  // executable would name an identity that the execution rightly finds changed.
  SleepChild() : group_({.argv = {"/bin/sleep", "300"}}), pid_(group_.pid()) {}
  // One object owns the process group and the one exit status its child leaves, so it cannot be
  // copied.
  SleepChild(const SleepChild&) = delete;
  SleepChild& operator=(const SleepChild&) = delete;

  [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  // The signal that ended it, once it has ended (reaping it); none while it runs.
  std::optional<int> endedBy() {
    // A zero timeout makes this a poll, so it can be the condition of a waitFor. The tests ask
    // again after the first answer, so they rely on the group giving the same status once the
    // child is reaped.
    const auto status = group_.wait_for(std::chrono::milliseconds(0));
    if (!status) return std::nullopt;
    // An exit without a signal, such as sleep running out, gives -1: the child counts as ended,
    // yet the value equals neither SIGTERM nor SIGKILL.
    return WIFSIGNALED(*status) ? WTERMSIG(*status) : -1;
  }

 private:
  // Must stay above pid_, which is initialised from it: members are built in the order they are
  // declared.
  halvern_platform::testing::ChildGroup group_;
  pid_t pid_ = -1;
};

// Each test gets a fresh home, engine bridge and state. The state is never started here, so the
// tests drive it by their own requests and read the bridge directly where they need a newer
// snapshot.
class AppStateRealRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.defaults = &defaults_;
    environment_.lagMonitor.screenRefreshRate = [] { return std::optional<double>(); };
    environment_.workspaceActivation =
        [](std::function<void()>) -> std::unique_ptr<WorkspaceActivationObserver> { return nullptr; };
    environment_.logSink = &journal_;
    // Built here and not as an initialiser, because the environment has to be filled first. That
    // environment carries pointers to defaults_ and journal_, so both must outlive the state.
    state_ = std::make_unique<AppState>(bridge_, permissions_, environment_);
    // Sequence 0 means nothing has been published yet. A fatal failure here keeps the test body
    // from running against an engine without data.
    ASSERT_TRUE(waitFor([&] { return bridge_.latestSnapshot()->sequence > 0; })) << "no snapshot";
  }

  AppState& state() { return *state_; }
  ProcessActionController& actions() { return state_->processActionController(); }
  // Previews, executions and verified actions are all waited for through this one flag of the pid.
  // A request therefore has to raise it before returning, or a wait for it to clear could end
  // before the work began.
  bool actionRunning(std::uint32_t pid) {
    return state_->entityAnalysisIsLoading(processAnalysisSubject(pid), K::processAction);
  }

  // The order of these members matters: the socket path and the defaults are taken from the home,
  // and the state uses everything above it. Destruction runs in reverse, so the state goes first
  // and the home last.
  halvern_platform::testing::TemporaryHome home_;
  halvern_platform::testing::ScopedVariable socket_{"HALVERN_MCP_SOCKET_PATH", home_.tree.at("mcp.sock")};
  halvern_bridge::EngineBridge bridge_;
  UserDefaults defaults_{home_.tree.at("defaults"), [](const std::string&) {}};
  FakePermissions permissions_;
  RecordingLogSink journal_;
  AppStateEnvironment environment_;
  std::unique_ptr<AppState> state_;
};

TEST_F(AppStateRealRequests, APreviewThenItsExecutionTerminatesTheChildAndIsInTheHistory) {
  SleepChild child;
  const std::uint32_t pid = child.pid();
  // The reason is padded here and bare in the execution, so the pair also covers texts that differ
  // only in their outer spaces.
  actions().runProcessActionPreview(pid, ProcessActionKind::terminate, "  end the test child ", std::nullopt);
  ASSERT_TRUE(waitFor([&] { return !actionRunning(pid); }));
  const auto preview = actions().processActionPreview(pid, ProcessActionKind::terminate);
  ASSERT_TRUE(preview) << state().entityAnalysisError(processAnalysisSubject(pid), K::processAction).value_or("");
  ASSERT_TRUE(preview->actionId);
  // The ids are keyed by pid and action, as in "4242|terminate", so previews of two actions on one
  // process do not share an entry.
  EXPECT_EQ(actions().processActionPreviewActionIDs().at(std::to_string(pid) + "|terminate"), *preview->actionId)
      << "the engine kept the id it was sent";
  EXPECT_TRUE(preview->dryRun);
  EXPECT_FALSE(child.endedBy()) << "a preview sends nothing";
  ASSERT_TRUE(preview->targetIdentities && !preview->targetIdentities->empty());

  // The id and the identities both come from the preview, which ties this run to the process that
  // was previewed; that is why both were asserted before being dereferenced.
  actions().runProcessAction(pid, ProcessActionKind::terminate, "end the test child", preview->actionId,
                             *preview->targetIdentities, std::nullopt, false);
  ASSERT_TRUE(waitFor([&] { return !actionRunning(pid); }));
  // The error is dereferenced only when the expectation fails, which is exactly when it holds a
  // value.
  EXPECT_FALSE(state().entityAnalysisError(processAnalysisSubject(pid), K::processAction))
      << *state().entityAnalysisError(processAnalysisSubject(pid), K::processAction);
  ASSERT_TRUE(actions().processActionReports().contains(pid));
  EXPECT_TRUE(actions().processActionReports().at(pid).executed);
  // The report is the engine's word; this asks the kernel, as the child's parent. A signal takes
  // effect some time after it is sent, hence the wait.
  ASSERT_TRUE(waitFor([&] { return child.endedBy().has_value(); }, 10'000));
  EXPECT_EQ(child.endedBy(), SIGTERM);

  // The test never asks for the history, so it has to have been filled in the course of the
  // action.
  const auto& history = actions().processActionHistory();
  ASSERT_TRUE(history);
  EXPECT_TRUE(std::any_of(history->actions.begin(), history->actions.end(), [&](const auto& item) {
    return item.pid == pid && item.action == "terminate" && item.actionId == preview->actionId;
  }));
}

TEST_F(AppStateRealRequests, AVerifiedForceKillEndsTheSecondChild) {
  // Never targeted: it shows at the end that the kill reached no other child.
  SleepChild first;
  SleepChild second;
  // One call covers the dry run and the execution, so no id or identities are passed in. The
  // report checked below must be the execution's, with dryRun false.
  actions().runVerifiedProcessAction(second.pid(), ProcessActionKind::forceKill, "quick stop", std::nullopt, false);
  ASSERT_TRUE(waitFor([&] { return !actionRunning(second.pid()); }));
  EXPECT_FALSE(state().entityAnalysisError(processAnalysisSubject(second.pid()), K::processAction))
      << *state().entityAnalysisError(processAnalysisSubject(second.pid()), K::processAction);
  ASSERT_TRUE(actions().processActionReports().contains(second.pid()));
  EXPECT_FALSE(actions().processActionReports().at(second.pid()).dryRun);
  EXPECT_TRUE(actions().processActionPreviewReports().empty()) << "the dry run is never shown";
  ASSERT_TRUE(waitFor([&] { return second.endedBy().has_value(); }, 10'000));
  EXPECT_EQ(second.endedBy(), SIGKILL);
  EXPECT_FALSE(first.endedBy()) << "only the previewed process";
}

TEST_F(AppStateRealRequests, TheTestsOwnPidIsInspectedItsEntityFilteredAndAScanMarksEveryItem) {
  const auto self = static_cast<std::uint32_t>(::getpid());
  state().runProcessInspection(self);
  ASSERT_TRUE(waitFor([&] { return !state().entityAnalysisIsLoading(processAnalysisSubject(self), K::processInspect); }));
  ASSERT_TRUE(state().processInspections().contains(self))
      << state().entityAnalysisError(processAnalysisSubject(self), K::processInspect).value_or("");
  EXPECT_EQ(state().processInspections().at(self).pid, self);
  EXPECT_TRUE(state().entityAnalysisUpdatedAt(processAnalysisSubject(self), K::processInspect));

  // The test's entity: the engine leaves the process it runs in out of its entities, so
  // the one that holds this test's parent (the shell or ctest that started it).
  const auto parent = static_cast<std::uint32_t>(::getppid());
  // The parent may be absent from the first snapshot, so each try reads the latest one. An empty
  // process_id never equals the parent's pid.
  std::optional<std::string> entity;
  ASSERT_TRUE(waitFor([&] {
    const auto snapshot = bridge_.latestSnapshot();
    for (const auto& candidate : snapshot->entities) {
      for (const auto& component : candidate.components) {
        if (component.process_id == parent) entity = candidate.entity_id;
      }
    }
    return entity.has_value();
  })) << "the test's parent is in no snapshot";
  // The spaces and the newline around the expression must not make it an error. Filtering by one
  // pid has to give exactly the entity found above, hence a set of one and a summary that starts
  // with "1 of ".
  state().applyAdvancedFilter("  pid == " + std::to_string(parent) + "\n");
  EXPECT_FALSE(state().advancedFilterError()) << *state().advancedFilterError();
  ASSERT_TRUE(state().advancedFilterEntityIds());
  EXPECT_EQ(*state().advancedFilterEntityIds(), TextSet{*entity});
  ASSERT_TRUE(state().advancedFilterSummary());
  EXPECT_TRUE(state().advancedFilterSummary()->starts_with("1 of ")) << *state().advancedFilterSummary();

  state().runPersistenceScan(false);
  ASSERT_TRUE(waitFor([&] { return !state().persistenceScanIsLoading(); }));
  ASSERT_TRUE(state().persistenceScanReport()) << state().persistenceScanError().value_or("");
  EXPECT_EQ(state().persistenceScanReport()->scanMode, "fast");
  TextSet every;
  // The home is new for this test, so there is no earlier scan to compare with, and the changed
  // ids must equal the full set of item ids.
  for (const auto& item : state().persistenceScanReport()->items) every.insert(item.id());
  EXPECT_EQ(state().persistenceChangedItemIds(), every) << "the first scan marks every item";
}

}  // namespace
}  // namespace halvern_ui::testing
