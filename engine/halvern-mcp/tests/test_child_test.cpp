// The process tests' child program starts in its mode and says when it is ready.
#include <gtest/gtest.h>

#include <csignal>

#include "process_child.h"

namespace halvern_mcp::testing {
namespace {

TEST(TestChildProgram, ModesStartReadyAndUnknownModesFail) {
  TestChild sleeper(TestChild::Ready{}, "sleep");
  ASSERT_TRUE(sleeper.started());
  EXPECT_TRUE(sleeper.wait_for_state('S'));

  TestChild stubborn(TestChild::Ready{}, "ignore-term");
  ASSERT_TRUE(stubborn.started());
  stubborn.signal(SIGTERM);
  EXPECT_TRUE(stubborn.wait_for_state('S'));

  TestChild unknown(TestChild::Ready{}, "no-such-mode");
  EXPECT_FALSE(unknown.started());
}

}  // namespace
}  // namespace halvern_mcp::testing
