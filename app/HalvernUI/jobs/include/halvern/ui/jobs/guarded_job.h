// halvern/ui/jobs/guarded_job.h
//
// A computation run off the main thread whose result is applied on the main thread only
// when it is still wanted: its run was not cancelled and the caller's token is the one the
// run started with. Cancelling only marks the run; the computation finishes and its result
// is dropped. Starting again cancels the run in flight. Main thread only, apart from the
// work itself, which must touch nothing but what it captured.
//
//   GuardedJob<Content> job(backgroundJobExecutor(), [this] { return currentToken(); });
//   job.start(token, [input] { return derive(*input); },
//             [this](Content content) { show(std::move(content)); });
//   job.cancel();                        // the late result is discarded
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace halvern_ui {

// Where the work runs. run() may run the task on any thread, at any later time.
class JobExecutor {
 public:
  virtual ~JobExecutor() = default;
  virtual void run(std::function<void()> task) = 0;
};

// The process's executor: one pool thread at low priority, shared by every job.
[[nodiscard]] JobExecutor& backgroundJobExecutor();

// The executor for work that waits on another process or peer (an AI client's tool, the
// keyring): two threads of their own, so such a wait holds up neither the views'
// computations nor the main thread. At exit it behaves as the background one.
[[nodiscard]] JobExecutor& peerJobExecutor();

// Posts step to the main thread's event loop (from any thread); it runs there later.
void postToMainThread(std::function<void()> step);

namespace jobs_detail {
// One run's cancellation mark; the work's thread never reads it.
struct RunMark {
  bool cancelled = false;
};
}  // namespace jobs_detail

template <class T>
class GuardedJob {
 public:
  // currentToken: the caller's token as it is when a result arrives.
  GuardedJob(JobExecutor& executor, std::function<QString()> currentToken)
      : executor_(executor), currentToken_(std::move(currentToken)) {}
  ~GuardedJob() { cancel(); }
  GuardedJob(const GuardedJob&) = delete;
  GuardedJob& operator=(const GuardedJob&) = delete;

  void start(QString token, std::function<T()> work, std::function<void(T)> apply) {
    cancel();
    auto mark = std::make_shared<jobs_detail::RunMark>();
    run_ = mark;
    std::weak_ptr<jobs_detail::RunMark> alive = mark;
    // The guard state lives here; a job destroyed before delivery expires `alive` first.
    auto deliver = [alive, token = std::move(token), current = currentToken_, apply = std::move(apply),
                    self = this](std::shared_ptr<T> result) {
      const auto run = alive.lock();
      if (!run || run->cancelled) return;
      self->run_.reset();
      if (current() != token) return;
      apply(std::move(*result));
    };
    executor_.run([work = std::move(work), deliver = std::move(deliver)]() mutable {
      auto result = std::make_shared<T>(work());
      postToMainThread([deliver = std::move(deliver), result = std::move(result)]() mutable {
        deliver(std::move(result));
      });
    });
  }

  // Marks the run in flight cancelled; its result will be dropped.
  void cancel() {
    if (run_) run_->cancelled = true;
    run_.reset();
  }
  // A run was started and neither delivered nor cancelled.
  [[nodiscard]] bool running() const { return run_ != nullptr; }

 private:
  JobExecutor& executor_;
  std::function<QString()> currentToken_;
  std::shared_ptr<jobs_detail::RunMark> run_;
};

}  // namespace halvern_ui
