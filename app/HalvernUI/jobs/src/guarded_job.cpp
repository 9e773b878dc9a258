#include "halvern/ui/jobs/guarded_job.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace halvern_ui {
namespace {

// How long the exit waits for a job already running (a journal read, a derivation).
constexpr int kExitGraceMillis = 2000;

class PoolExecutor final : public JobExecutor {
 public:
  PoolExecutor(int threads, QThread::Priority priority) : pool_(new QThreadPool) {
    pool_->setMaxThreadCount(threads);
    pool_->setThreadPriority(priority);
  }
  // At exit nobody is left to take a result: jobs not yet begun are dropped, and one still
  // running past the grace is abandoned with its pool (a pool's own end would wait for it).
  ~PoolExecutor() override {
    pool_->clear();
    if (pool_->waitForDone(kExitGraceMillis)) delete pool_;
  }
  PoolExecutor(const PoolExecutor&) = delete;
  PoolExecutor& operator=(const PoolExecutor&) = delete;
  void run(std::function<void()> task) override { (void)QtConcurrent::run(pool_, std::move(task)); }

 private:
  QThreadPool* pool_;
};

}  // namespace

JobExecutor& backgroundJobExecutor() {
  static PoolExecutor executor(1, QThread::LowPriority);
  return executor;
}

JobExecutor& peerJobExecutor() {
  static PoolExecutor executor(2, QThread::NormalPriority);
  return executor;
}

void postToMainThread(std::function<void()> step) {
  QCoreApplication* application = QCoreApplication::instance();
  // Without an application (at exit) there is no one left to deliver to.
  if (application == nullptr) return;
  QMetaObject::invokeMethod(application, std::move(step), Qt::QueuedConnection);
}

}  // namespace halvern_ui
