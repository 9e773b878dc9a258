// halvern/ui/diagnostics/keyed_task.h
//
// A view's task keyed by the values it depends on: a new key cancels the running task
// and starts the body afresh at the next turn of the loop (so several changes within one
// turn start it once); the same key leaves it running. A cancelled task runs no further
// step: a sleep cut short ends it. Steps go through the application state's scheduler.
//
//   KeyedTask debounce(scheduler, this);
//   debounce.restart(text, [this, text](const KeyedTaskStep& step) {
//     step.sleep(300ms, [this, text](const KeyedTaskStep&) { settle(text); });
//   });
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "halvern/ui/appstate/main_thread_task.h"

namespace halvern_ui::diagnostics {

class KeyedTaskStep {
 public:
  using Next = std::function<void(const KeyedTaskStep&)>;
  KeyedTaskStep(TaskScheduler& scheduler, QObject* context, CancelToken token)
      : scheduler_(&scheduler), context_(context), token_(std::move(token)) {}

  [[nodiscard]] bool cancelled() const { return token_.cancelled(); }
  // Runs next once delay has passed, unless the task was cancelled by then.
  void sleep(std::chrono::milliseconds delay, Next next) const;

 private:
  TaskScheduler* scheduler_;
  QPointer<QObject> context_;
  CancelToken token_;
};

class KeyedTask {
 public:
  using Body = KeyedTaskStep::Next;
  // context: whose end drops the steps still queued.
  KeyedTask(TaskScheduler& scheduler, QObject* context) : scheduler_(&scheduler), context_(context) {}
  ~KeyedTask() { cancel(); }
  KeyedTask(const KeyedTask&) = delete;
  KeyedTask& operator=(const KeyedTask&) = delete;

  // A key other than the current one cancels the running task and starts body; the
  // current key does nothing. Returns whether it started.
  bool restart(const std::string& key, Body body);
  // Stops the running task; the next restart starts whatever its key.
  void cancel();
  [[nodiscard]] const std::optional<std::string>& key() const { return key_; }

 private:
  TaskScheduler* scheduler_;
  QObject* context_;
  std::optional<std::string> key_;
  std::optional<CancelToken> token_;
};

}  // namespace halvern_ui::diagnostics
