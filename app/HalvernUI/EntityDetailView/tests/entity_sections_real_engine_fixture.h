// The real application state over libhalvern_ffi.so in a home of its own, and a process
// the test starts (killed on tear-down), for the section tests over the real engine.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <optional>

#include "halvern/ui/testing/process_group.h"
#include "real_engine_rig.h"

namespace halvern_ui::testing {

class EntitySectionsRealEngineFixture : public ::testing::Test {
 protected:
  // The engine finds new processes only at its discovery scans, every thirtieth tick (a
  // minute or more at its own cadence): a child started after its first scan would be
  // missing for that long. Here every tick scans, so the child shows at the next one.
  EntitySectionsRealEngineFixture() {
    rig_.bridge.configureRuntimeCollection(true, false, 1000, 1000, 1000, 30'000, 60'000);
    inGroupOfItsOwn(sleeper_);
  }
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
  // Starts `sleep 600`; its pid and the entity that holds it. Under `name` (a copy of sleep),
  // the entity holds this process alone, not the sleeps other tests start and end meanwhile.
  void startSleeperEntity(std::uint32_t& pid, std::optional<halvern_bindings::EntitySnapshot>& entity,
                          const QString& name = {}) {
    QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    ASSERT_FALSE(sleep.isEmpty());
    if (!name.isEmpty()) {
      ASSERT_TRUE(copies_.isValid());
      const QString copy = copies_.filePath(name);
      ASSERT_TRUE(QFile::copy(sleep, copy));
      ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
      sleep = copy;
    }
    sleeper_.start(sleep, {QStringLiteral("600")});
    ASSERT_TRUE(sleeper_.waitForStarted());
    pid = static_cast<std::uint32_t>(sleeper_.processId());
    entity = entityHolding(pid);
    ASSERT_TRUE(entity) << "pid " << pid << " in no entity";
  }

  RealEngineStateRig rig_;
  std::unique_ptr<AppState>& state_ = rig_.state;
  QTemporaryDir copies_;
  QProcess sleeper_;
};

}  // namespace halvern_ui::testing
