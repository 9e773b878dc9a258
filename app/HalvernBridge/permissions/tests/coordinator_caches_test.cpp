// The trust and title caches over a counting window system and a clock moved by hand.
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "fake_window_system.h"
#include "halvern/app/application_id.h"
#include "halvern/bridge/permissions/permission_coordinator.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_bridge {
namespace {

using halvern_model::CapabilityKind;
using halvern_model::CapabilityState;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::CountingWindowSystem;

constexpr std::int32_t kOtherPid = 4242;
constexpr std::int32_t kThirdPid = 4343;

halvern_platform::EnvironmentLookup noEnvironment() {
  return [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
}

class CoordinatorCaches : public ::testing::Test {
 protected:
  CoordinatorCaches() {
    windows->activate(7, kOtherPid);
    windows->titles[7] = "Report.txt";
    PermissionCoordinatorOptions options;
    options.clock = &clock;
    options.files = halvern_platform::FileReader(tree.path());
    options.environment = noEnvironment();
    options.windowSystem = windows;
    coordinator = std::make_unique<PermissionCoordinator>(std::move(options));
  }

  halvern_platform::testing::TempTree tree;
  halvern_platform::ManualClock clock;
  std::shared_ptr<CountingWindowSystem> windows = std::make_shared<CountingWindowSystem>();
  std::unique_ptr<PermissionCoordinator> coordinator;
};

TEST_F(CoordinatorCaches, TrustIsAskedOncePerSixtySeconds) {
  EXPECT_EQ(coordinator->currentStatus(CapabilityKind::Accessibility).state, CapabilityState::Granted);
  clock.advance(seconds(59) + milliseconds(999));
  windows->supportAnswer = WindowSupport::noActiveWindow;
  EXPECT_EQ(coordinator->currentStatus(CapabilityKind::Accessibility).state, CapabilityState::Granted);
  EXPECT_EQ(windows->supportCalls, 1);

  clock.advance(milliseconds(1));  // sixty seconds after the first check
  EXPECT_EQ(coordinator->currentStatus(CapabilityKind::Accessibility).state,
            CapabilityState::Unavailable);
  EXPECT_EQ(windows->supportCalls, 2);
}

TEST_F(CoordinatorCaches, RequestRechecksAndRefreshesTheTrustCache) {
  windows->supportAnswer = WindowSupport::noActiveWindow;
  EXPECT_EQ(coordinator->currentStatus(CapabilityKind::Accessibility).state,
            CapabilityState::Unavailable);

  // A window manager has started: the request sees it at once, and later status checks
  // reuse its answer.
  windows->supportAnswer = WindowSupport::activeWindow;
  clock.advance(seconds(1));
  EXPECT_EQ(coordinator->request(CapabilityKind::Accessibility),
            (PermissionResult{CapabilityState::Granted, "Window information is available."}));
  EXPECT_EQ(windows->supportCalls, 2);
  clock.advance(seconds(59) + milliseconds(500));
  EXPECT_EQ(coordinator->currentStatus(CapabilityKind::Accessibility),
            (PermissionResult{CapabilityState::Granted, "Window information is currently available."}));
  EXPECT_EQ(windows->supportCalls, 2);
}

TEST_F(CoordinatorCaches, AccessibilityTextsBySupport) {
  struct Case {
    WindowSupport support;
    PermissionResult status;
    PermissionResult request;
  };
  const Case cases[] = {
      {WindowSupport::activeWindow,
       {CapabilityState::Granted, "Window information is currently available."},
       {CapabilityState::Granted, "Window information is available."}},
      {WindowSupport::noActiveWindow,
       {CapabilityState::Unavailable,
        "Window titles need an X11 window manager that publishes the active window."},
       {CapabilityState::Unavailable,
        "Window titles need an X11 window manager that publishes the active window."}},
      {WindowSupport::wayland,
       {CapabilityState::Unavailable, "Window titles are not available under Wayland."},
       {CapabilityState::Unavailable, "Window titles are not available under Wayland."}},
  };
  for (const Case& c : cases) {
    windows->supportAnswer = c.support;
    clock.advance(seconds(60));
    EXPECT_EQ(coordinator->currentStatus(CapabilityKind::Accessibility), c.status);
    EXPECT_EQ(coordinator->request(CapabilityKind::Accessibility), c.request);
  }
}

TEST_F(CoordinatorCaches, TitleOfOneProcessIsReadOncePerTenSecondsEvenWhenMissing) {
  windows->titles.clear();  // the window has no title
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kOtherPid, std::nullopt), std::nullopt);
  windows->titles[7] = "Now titled";
  clock.advance(seconds(9));
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kOtherPid, std::nullopt), std::nullopt);
  EXPECT_EQ(windows->titleCalls, 1);

  clock.advance(seconds(1));
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kOtherPid, std::nullopt), "Now titled");
  EXPECT_EQ(windows->titleCalls, 2);
}

TEST_F(CoordinatorCaches, AskingAboutAnotherProcessReplacesTheEntry) {
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kOtherPid, std::nullopt), "Report.txt");
  windows->activate(8, kThirdPid);
  windows->titles[8] = "Terminal";
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kThirdPid, std::nullopt), "Terminal");
  windows->activate(7, kOtherPid);
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kOtherPid, std::nullopt), "Report.txt");
  EXPECT_EQ(windows->titleCalls, 3);
}

TEST_F(CoordinatorCaches, NoTitleReadWithoutCachingWhenTheWindowCannotBeAsked) {
  // Another process's window is in front: nothing is read and nothing is remembered.
  windows->activate(9, kThirdPid);
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kOtherPid, std::nullopt), std::nullopt);
  // No window is in front.
  windows->active.reset();
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kOtherPid, std::nullopt), std::nullopt);
  // The window manager publishes no active window: not trusted.
  windows->activate(7, kOtherPid);
  windows->supportAnswer = WindowSupport::noActiveWindow;
  clock.advance(seconds(60));
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kOtherPid, std::nullopt), std::nullopt);
  EXPECT_EQ(windows->titleCalls, 0);

  // Each miss left the cache empty: the first answer after them is read.
  windows->supportAnswer = WindowSupport::activeWindow;
  clock.advance(seconds(60));
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kOtherPid, std::nullopt), "Report.txt");
  EXPECT_EQ(windows->titleCalls, 1);
}

TEST_F(CoordinatorCaches, AVanishedWindowCachesAnAbsentTitle) {
  // The window was active when asked for, then gone when its title was read.
  windows->activate(11, kOtherPid);
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kOtherPid, std::nullopt), std::nullopt);
  windows->activate(7, kOtherPid);
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kOtherPid, std::nullopt), std::nullopt);
  EXPECT_EQ(windows->titleCalls, 1);
}

// This application in front reads as any other: its detail pane says frontmost beside
// its window's title, not beside "None detected".
TEST_F(CoordinatorCaches, ThisApplicationsOwnWindowIsReadLikeAnyOther) {
  const std::optional<std::string> ownId{std::string(halvern_app::kApplicationId)};
  EXPECT_TRUE(coordinator->canReadFocusedWindowTitle(ownId));
  EXPECT_TRUE(coordinator->canReadFocusedWindowTitle(std::nullopt));

  windows->activate(12, ::getpid());
  windows->titles[12] = "Halvern";
  const auto front = coordinator->currentFrontmostAppObservation(true);
  ASSERT_TRUE(front);
  EXPECT_EQ(front->processIdentifier, ::getpid());
  EXPECT_EQ(front->windowTitle, "Halvern");
  // The application state's way: the observation, then the title on its own.
  clock.advance(seconds(11));
  ASSERT_TRUE(coordinator->currentFrontmostAppObservation(false));
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(::getpid(), ownId), "Halvern");
  EXPECT_EQ(windows->titleCalls, 2);
}

// The title asked for after an observation is that of the window the observation read,
// even when another window became active in between: the frontmost application and its
// window title come from one reading of _NET_ACTIVE_WINDOW.
TEST_F(CoordinatorCaches, TheTitleAfterAnObservationIsThatOfTheWindowItRead) {
  const auto front = coordinator->currentFrontmostAppObservation(false);
  ASSERT_TRUE(front);
  ASSERT_EQ(front->processIdentifier, kOtherPid);
  windows->activate(13, kThirdPid);
  windows->titles[13] = "Terminal";
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kOtherPid, std::nullopt), "Report.txt");
  EXPECT_EQ(windows->activeCalls, 1);
  // The reading serves one title: the next question reads the window active now.
  clock.advance(seconds(11));
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kOtherPid, std::nullopt), std::nullopt);
  EXPECT_EQ(coordinator->currentFocusedWindowTitle(kThirdPid, std::nullopt), "Terminal");
  EXPECT_EQ(windows->activeCalls, 3);
}

TEST_F(CoordinatorCaches, FrontmostObservationUsesOneClockReadingAndTheSameWindow) {
  auto front = coordinator->currentFrontmostAppObservation(true);
  ASSERT_TRUE(front);
  EXPECT_EQ(front->processIdentifier, kOtherPid);
  EXPECT_EQ(front->windowTitle, "Report.txt");
  EXPECT_EQ(windows->activeCalls, 1);  // the title step reuses the window just asked for

  front = coordinator->currentFrontmostAppObservation(false);
  ASSERT_TRUE(front);
  EXPECT_EQ(front->windowTitle, std::nullopt);
  EXPECT_EQ(windows->titleCalls, 1);
}

TEST_F(CoordinatorCaches, NoObservationWithoutAWindowOrItsProcess) {
  windows->active.reset();
  EXPECT_EQ(coordinator->currentFrontmostAppObservation(true), std::nullopt);
  windows->activate(7, std::nullopt);
  EXPECT_EQ(coordinator->currentFrontmostAppObservation(true), std::nullopt);
  // The root names a window, but no window manager publishes it (a crashed one left it).
  windows->activate(7, kOtherPid);
  windows->supportAnswer = WindowSupport::noActiveWindow;
  clock.advance(seconds(60));
  EXPECT_EQ(coordinator->currentFrontmostAppObservation(true), std::nullopt);
  windows->supportAnswer = WindowSupport::activeWindow;
  clock.advance(seconds(60));
  EXPECT_TRUE(coordinator->currentFrontmostAppObservation(true));
}

TEST_F(CoordinatorCaches, AProcessWithoutAnyNameIsUnknownApp) {
  // The fixture /proc knows nothing of the process and the window has no class.
  const auto front = coordinator->currentFrontmostAppObservation(false);
  ASSERT_TRUE(front);
  EXPECT_EQ(front->appName, "Unknown App");
  EXPECT_EQ(front->bundleId, std::nullopt);
  EXPECT_EQ(front->executablePath, std::nullopt);
}

}  // namespace
}  // namespace halvern_bridge
