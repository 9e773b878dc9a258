// The horizon graph's view tests: a QGuiApplication on the offscreen platform with the
// software renderer.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "halvern/ui/testing/view_harness.h"

int main(int argc, char** argv) {
  halvern_ui::testing::ViewHarness::prepare();
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
