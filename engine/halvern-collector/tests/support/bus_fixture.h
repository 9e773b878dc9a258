// A private D-Bus bus shared by the tests of one suite, and a fresh fake service per
// test that owns the names the probes look for.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "halvern/platform/testing/private_bus.h"

namespace halvern_collector::testing {

class BusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = halvern_platform::testing::PrivateBus::start();
    ASSERT_TRUE(started) << started.error();
    bus_ = std::move(*started).release();
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }

  static const std::string& bus_address() { return bus_->address(); }

  // A fake service owning names; fails the test when it cannot start.
  static std::unique_ptr<halvern_platform::testing::FakeService> serve(
      const std::vector<std::string>& names) {
    auto started = halvern_platform::testing::FakeService::start(bus_->address(), names);
    EXPECT_TRUE(started) << started.error();
    return started ? std::move(*started) : nullptr;
  }

 private:
  inline static halvern_platform::testing::PrivateBus* bus_ = nullptr;
};

}  // namespace halvern_collector::testing
