#include "halvern/ui/appstate/main_thread_task.h"

#include <QMetaObject>
#include <QTimer>
#include <limits>

namespace halvern_ui {

void QtTaskScheduler::runAfter(std::chrono::milliseconds delay, QObject* context,
                               std::function<void()> step) {
  if (delay <= std::chrono::milliseconds(0)) {
    QMetaObject::invokeMethod(context, std::move(step), Qt::QueuedConnection);
    return;
  }
  // Callers keep their delays far below this (a day at most, five times over).
  const auto capped = std::min<std::chrono::milliseconds::rep>(
      delay.count(), std::numeric_limits<int>::max());
  QTimer::singleShot(std::chrono::milliseconds(capped), context,
                     std::move(step));
}

TaskScheduler& mainThreadScheduler() {
  static QtTaskScheduler scheduler;
  return scheduler;
}

}  // namespace halvern_ui
