// A suite over a real Secret Service (gnome-keyring-daemon on a private bus), started once
// for the suite; where none can start here, each case is skipped.
#pragma once

#include <gtest/gtest.h>

#include "halvern/bridge/keychain/testing/secret_service_session.h"

namespace halvern_ui::settingsview::testing {

class KeyringSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!halvern_bridge::testing::SecretServiceSession::available()) return;
    auto started = halvern_bridge::testing::SecretServiceSession::start();
    if (started) session_ = started->release();
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override {
    if (!halvern_bridge::testing::SecretServiceSession::available()) {
      GTEST_SKIP() << halvern_bridge::testing::SecretServiceSession::kUnavailableReason;
    }
    ASSERT_NE(session_, nullptr) << "the keyring did not start";
  }
  static inline halvern_bridge::testing::SecretServiceSession* session_ = nullptr;
};

}  // namespace halvern_ui::settingsview::testing
