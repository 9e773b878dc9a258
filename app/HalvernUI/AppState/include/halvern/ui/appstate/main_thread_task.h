// halvern/ui/appstate/main_thread_task.h
//
// The application state's tasks: steps queued on the main thread that hold their owner
// weakly (a QPointer) and carry a cancel token. Cancelling only marks the token; each
// step checks it where its operation says, so a step that has begun always completes.
// The scheduler is injectable: tests drive a manual one.
//
//   MainThreadTask task(scheduler);                       // a fresh token
//   task.after(std::chrono::seconds(1), this, [](AppState& state, const CancelToken& token) {
//     if (token.cancelled()) return;
//     state.refresh(false);
//   });
//   task.cancel();                                        // the step sees it, and ends
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace halvern_ui {

// Runs steps on the main thread.
class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;
  // Runs step once delay has passed (0: at a later turn of the loop, never within the
  // current one). context: the Qt object whose thread runs it and whose end drops it.
  virtual void runAfter(std::chrono::milliseconds delay, QObject* context,
                        std::function<void()> step) = 0;
};

// The main loop's: a single-shot timer per step (a queued call for no delay).
class QtTaskScheduler final : public TaskScheduler {
 public:
  void runAfter(std::chrono::milliseconds delay, QObject* context,
                std::function<void()> step) override;
};

// The process's Qt scheduler.
[[nodiscard]] TaskScheduler& mainThreadScheduler();

// Shared between a task handle and its queued steps.
class CancelToken {
 public:
  CancelToken() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}
  void cancel() const { cancelled_->store(true); }
  [[nodiscard]] bool cancelled() const { return cancelled_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

// One task: a token and the scheduler its steps go through.
class MainThreadTask {
 public:
  explicit MainThreadTask(TaskScheduler& scheduler) : scheduler_(&scheduler) {}

  [[nodiscard]] const CancelToken& token() const { return token_; }
  void cancel() const { token_.cancel(); }
  [[nodiscard]] bool cancelled() const { return token_.cancelled(); }

  // Queues step(owner, token) after delay; dropped when owner is gone by then.
  template <class Owner, class Step>
  void after(std::chrono::milliseconds delay, Owner* owner, Step step) const {
    scheduler_->runAfter(delay, owner,
                         [weak = QPointer<Owner>(owner), token = token_, step = std::move(step)] {
                           if (weak) step(*weak, token);
                         });
  }
  // At a later turn of the main loop.
  template <class Owner, class Step>
  void nextTurn(Owner* owner, Step step) const {
    after(std::chrono::milliseconds(0), owner, std::move(step));
  }

 private:
  TaskScheduler* scheduler_;
  CancelToken token_;
};

}  // namespace halvern_ui
