#include "halvern/ui/jobs/guarded_job.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace halvern_ui {
namespace {

class PoolExecutor final : public JobExecutor {
 public:
  PoolExecutor() {
    pool_.setMaxThreadCount(1);
    pool_.setThreadPriority(QThread::LowPriority);
  }
  ~PoolExecutor() override { pool_.waitForDone(); }
  void run(std::function<void()> task) override { (void)QtConcurrent::run(&pool_, std::move(task)); }

 private:
  QThreadPool pool_;
};

}  // namespace

JobExecutor& backgroundJobExecutor() {
  static PoolExecutor executor;
  return executor;
}

void postToMainThread(std::function<void()> step) {
  QCoreApplication* application = QCoreApplication::instance();
  // Without an application (at exit) there is no one left to deliver to.
  if (application == nullptr) return;
  QMetaObject::invokeMethod(application, std::move(step), Qt::QueuedConnection);
}

}  // namespace halvern_ui
