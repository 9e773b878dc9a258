// The entity detail pane's tests: a QCoreApplication, so that the main-thread checks of
// the helpers under test have a main thread to compare with.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
