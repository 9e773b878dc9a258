// The Monitor tab's model over the real application state on the fake engine, with the
// grouping held until the test releases it.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "entity_fixtures.h"
#include "halvern/ui/mainlistview/main_list_view_model.h"
#include "halvern/ui/settings/settings_store.h"
#include "test_support.h"

namespace halvern_ui::testing {

// Keeps every job until released, then runs it and hands the result back at once.
class HeldExecutor final : public GroupingExecutor {
 public:
  void run(Job job, QObject* context, Done done) override {
    held.push_back({std::move(job), context, std::move(done)});
  }
  // Runs the oldest held job.
  void releaseOldest() {
    auto next = std::move(held.front());
    held.pop_front();
    next.done(next.job());
  }
  void releaseAll() {
    while (!held.empty()) releaseOldest();
  }
  struct Held {
    Job job;
    QObject* context;
    Done done;
  };
  std::deque<Held> held;
};

inline SystemSnapshot snapshotWith(std::uint64_t sequence, std::vector<EntitySnapshot> entities) {
  SystemSnapshot snapshot = SnapshotBuilder(sequence, kNowMillis).build();
  snapshot.entities = std::move(entities);
  return snapshot;
}

// A process component with its own CPU and memory.
inline ComponentSnapshot processComponent(std::uint32_t pid, float cpu, std::uint64_t memory) {
  ComponentSnapshot component;
  component.kind = ComponentKind::Process;
  component.title = "process";
  component.process_id = pid;
  component.cpu_percent = cpu;
  component.memory_bytes = memory;
  return component;
}

struct ListViewRig {
  explicit ListViewRig(bool onScreen = true) {
    settings = std::make_unique<SettingsStore>(*state.defaults);
    model = std::make_unique<MainListViewModel>(*state.state, settings.get(), &executor);
    if (onScreen) model->setOnScreen(true);
  }
  void publish(std::uint64_t sequence, std::vector<EntitySnapshot> entities) {
    state.state->setSnapshot(snapshotWith(sequence, std::move(entities)));
  }

  StateRig<> state;
  HeldExecutor executor;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<MainListViewModel> model;
};

}  // namespace halvern_ui::testing
