#include "halvern/ui/appstate/workspace_activation.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <string>

#include "../test_support.h"
#include "halvern/platform/testing/child_group.h"

namespace halvern_ui::testing {
namespace {

// Runs the event loop until done() or millis have passed. Waits for what must happen are
// generous (a loaded machine exposes and activates windows slowly); the wait for what
// must not happen is the default.
bool spinUntil(const std::function<bool()>& done, int millis = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < millis) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

constexpr int kPatienceMillis = 30'000;

// xdotool's --sync waits for the activation: bounded, and ended on every path.
bool activate(const QWindow& window) {
  halvern_platform::testing::ChildGroup xdotool(
      {.argv = {"xdotool", "windowactivate", "--sync", std::to_string(window.winId())}});
  const auto status = xdotool.wait_for(std::chrono::milliseconds(kPatienceMillis));
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

struct TwoWindows {
  TwoWindows() {
    for (QWindow* window : {&first, &second}) {
      window->resize(200, 100);
      window->show();
    }
  }
  [[nodiscard]] bool exposed() {
    return QTest::qWaitForWindowExposed(&first, kPatienceMillis) &&
           QTest::qWaitForWindowExposed(&second, kPatienceMillis);
  }
  QWindow first;
  QWindow second;
};

TEST(WorkspaceActivationX11, ActivatingAnotherWindowFiresTheObserver) {
  int fired = 0;
  auto observer = makeWorkspaceActivationObserver([&] { ++fired; });
  ASSERT_NE(observer, nullptr);
  TwoWindows windows;
  ASSERT_TRUE(windows.exposed());
  ASSERT_TRUE(activate(windows.first));
  ASSERT_TRUE(spinUntil([&] { return fired > 0; }, kPatienceMillis));
  fired = 0;
  ASSERT_TRUE(activate(windows.second));
  EXPECT_TRUE(spinUntil([&] { return fired > 0; }, kPatienceMillis));

  // Released, it hears nothing more.
  observer.reset();
  fired = 0;
  ASSERT_TRUE(activate(windows.first));
  spinUntil([] { return false; });
  EXPECT_EQ(fired, 0);
}

TEST(WorkspaceActivationX11, TheStatePublishesWhenAnotherWindowIsActivated) {
  StateRig rig({}, nullptr, /*realObserver=*/true);
  TwoWindows windows;
  ASSERT_TRUE(windows.exposed());
  rig.state->start();
  rig.permissions.frontmost = halvern_bridge::FrontmostAppObservation{9, "Other", "other", "/usr/bin/other", {}};
  rig.engine->clearCalls();
  // The window shown last is active already: activating it again changes nothing.
  ASSERT_TRUE(activate(windows.first));
  EXPECT_TRUE(spinUntil([&] { return !rig.engine->callsOf("updateFrontmostAppState").empty(); }, kPatienceMillis));
  rig.state->stop();
}

}  // namespace
}  // namespace halvern_ui::testing
