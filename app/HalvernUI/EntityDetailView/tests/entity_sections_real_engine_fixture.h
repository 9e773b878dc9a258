// The real application state over libhalvern_ffi.so in a home of its own, and a process
// the test may start (killed on tear-down), for the section tests over the real engine.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>

#include <cstdint>
#include <memory>
#include <optional>

#include "real_engine_rig.h"

namespace halvern_ui::testing {

class EntitySectionsRealEngineFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    if (sleeper_.state() != QProcess::NotRunning) {
      sleeper_.kill();
      sleeper_.waitForFinished();
    }
  }
  // The entity of the state's snapshot that holds pid, after a refresh that shows it.
  std::optional<halvern_bindings::EntitySnapshot> entityHolding(std::uint32_t pid) {
    std::optional<halvern_bindings::EntitySnapshot> found;
    waitFor([&] {
      state_->refresh(true);
      for (const auto& entity : state_->snapshot().entities) {
        for (const auto& component : entity.components) {
          if (component.process_id == pid) found = entity;
        }
      }
      return found.has_value();
    });
    return found;
  }

  RealEngineStateRig rig_;
  std::unique_ptr<AppState>& state_ = rig_.state;
  QProcess sleeper_;
};

}  // namespace halvern_ui::testing
