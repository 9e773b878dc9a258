// The shell's and the shared views' tests: a QApplication (the tray needs widgets) on the
// offscreen platform with the software renderer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStyleFactory>

#include "halvern/ui/testing/view_harness.h"

int main(int argc, char** argv) {
  halvern_ui::testing::ViewHarness::prepare();
  QApplication application(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
