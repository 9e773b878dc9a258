// Polling for a condition that another thread or process makes true.
//
//   ASSERT_TRUE(halvern_platform::testing::eventually([&] { return server.clients() == 2; }));
#pragma once

#include <chrono>
#include <thread>

namespace halvern_platform::testing {

// Waits up to ten seconds for condition; the bound only guards against a hang.
template <class Condition>
bool eventually(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace halvern_platform::testing
