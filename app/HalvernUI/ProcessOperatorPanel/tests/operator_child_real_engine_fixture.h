// The real application state over libhalvern_ffi.so in a home of its own, and a
// `sleep 600` child in a process group of its own that a snapshot already lists; the
// group is killed on tear-down unless the test reaped the child itself.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "halvern/platform/testing/child_group.h"
#include "halvern/ui/reports/analysis_labels.h"
#include "real_engine_rig.h"

namespace halvern_ui::testing {

class OperatorChildRealEngineFixture : public ::testing::Test {
 protected:
  // The engine finds new processes only at its discovery scans, every thirtieth tick (a
  // minute or more at its own cadence): a child started after its first scan would be
  // missing for that long. Here every tick scans, so the child shows at the next one.
  OperatorChildRealEngineFixture() { rig_.bridge.configureRuntimeCollection(true, false, 1000, 1000, 1000, 30'000, 60'000); }
  void SetUp() override {
    group_.emplace(halvern_platform::testing::ChildSpawn{.argv = {"sleep", "600"}});
    child_ = group_->pid();
    ASSERT_TRUE(waitFor([&] {
      state_->refresh(true);
      return entityOfChild().has_value();
    })) << "no snapshot lists the child";
  }
  void TearDown() override { group_.reset(); }
  std::optional<halvern_bindings::EntitySnapshot> entityOfChild() const {
    for (const auto& entity : state_->snapshot().entities) {
      for (const auto& component : entity.components) {
        if (component.process_id == pid()) return entity;
      }
    }
    return std::nullopt;
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(child_); }
  bool actionRunning() const {
    return state_->entityAnalysisIsLoading(processAnalysisSubject(pid()), EntityAnalysisKind::processAction);
  }

  RealEngineStateRig rig_;
  std::unique_ptr<AppState>& state_ = rig_.state;
  std::optional<halvern_platform::testing::ChildGroup> group_;
  pid_t child_ = -1;
  // Set by a test that killed and reaped the child.
  bool reaped_ = false;
};

}  // namespace halvern_ui::testing
