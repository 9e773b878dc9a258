/*
 * Checks how work reaches the main thread through MainThreadTask and how AppState is exposed to
 * QML. The task tests turn the event loop by hand, so they see that nothing runs before a turn and
 * what has run after it. The QML test expects creation to fail with the registered reason.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>
#include <vector>

#include "halvern/ui/appstate/app_state_qml.h"
#include "halvern/ui/appstate/main_thread_task.h"
#include "test_support.h"

namespace halvern_ui::testing {
namespace {

TEST(MainThreadTask, QueuedStepsRunAtALaterTurnAndOnlyForALiveOwner) {
  std::vector<int> ran;
  auto owner = std::make_unique<QObject>();
  auto gone = std::make_unique<QObject>();
  MainThreadTask task(mainThreadScheduler());
  task.nextTurn(owner.get(), [&](QObject&, const CancelToken& token) { ran.push_back(token.cancelled() ? -1 : 1); });
  task.nextTurn(gone.get(), [&](QObject&, const CancelToken&) { ran.push_back(2); });
  EXPECT_TRUE(ran.empty());  // not within the current turn
  // Destroyed after its step was queued but before the turn that would run it, so 2 must never
  // appear in ran.
  gone.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, std::vector<int>{1});

  // A cancelled token still reaches the step, which decides; the owner's end drops it.
  task.cancel();
  task.nextTurn(owner.get(), [&](QObject&, const CancelToken& token) { ran.push_back(token.cancelled() ? -1 : 1); });
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, (std::vector<int>{1, -1}));
}

TEST(MainThreadTask, DelayedStepsWaitForTheirTimer) {
  bool ran = false;
  QObject owner;
  // The task is a temporary that ends with this statement; the delayed step must still run, so it
  // depends on the owner and not on the task object.
  MainThreadTask(mainThreadScheduler()).after(std::chrono::milliseconds(30), &owner,
                                              [&](QObject&, const CancelToken&) { ran = true; });
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  QElapsedTimer timer;
  timer.start();
  while (!ran && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_TRUE(ran);
}

TEST(AppStateQml, TheTypeIsKnownButCannotBeCreated) {
  registerAppStateQmlType();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData("import Halvern 1.0\nAppState {}\n", QUrl());
  std::unique_ptr<QObject> made(component.create());
  EXPECT_EQ(made, nullptr);
  ASSERT_TRUE(component.isError());
  // The type must be known yet refused: an unknown type would also fail to create, but with a
  // different message.
  EXPECT_TRUE(component.errorString().contains("made once by the application")) << component.errorString().toStdString();
}

}  // namespace
}  // namespace halvern_ui::testing
