// The default helper path: beside the program, else in ../Helpers, executable files only.
#include "halvern/ui/settings/application_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "halvern/platform/testing/temp_tree.h"

namespace halvern_ui {
namespace {

using halvern_platform::testing::TempTree;

// Each row is one state of the disk. The folder row matters because a folder with mode 0755 also
// has its execute bits set, so the mode alone can't tell it from a program.
TEST(DefaultPrivilegedHelperPath, OnlyAnExecutableRegularFileCounts) {
  struct Case {
    const char* name;
    const char* helper;  // relative to the tree; "" for none
    unsigned mode;
    bool directory;
    const char* expected;  // relative to the tree; "" for none
  };
  const Case cases[] = {
      {"absent", "", 0, false, ""},
      {"not executable", "app/bin/halvern-helper", 0644, false, ""},
      {"executable", "app/bin/halvern-helper", 0755, false, "app/bin/halvern-helper"},
      {"a folder of that name", "app/bin/halvern-helper", 0755, true, ""},
      {"only in ../Helpers", "app/Helpers/halvern-helper", 0755, false, "app/Helpers/halvern-helper"},
      {"in ../Helpers, not executable", "app/Helpers/halvern-helper", 0600, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each row keeps the helper of one row out of the next row's search.
    TempTree tree;
    tree.make_directory("app/bin");
    if (*c.helper) {
      if (c.directory) tree.make_directory(c.helper);
      else tree.write(c.helper, "#!/bin/sh\nexit 0\n");
      ::chmod(tree.at(c.helper).c_str(), c.mode);
    }
    const QString expected = *c.expected ? QString::fromStdString(tree.at(c.expected)) : QString();
    EXPECT_EQ(defaultPrivilegedHelperPath(tree.at("app/bin")), expected);
    // For "app/bin/", std::filesystem's parent_path is "app/bin" and not "app", so the way to
    // ../Helpers is checked with a trailing slash too.
    EXPECT_EQ(defaultPrivilegedHelperPath(tree.at("app/bin") + "/"), expected);
  }
}

TEST(DefaultPrivilegedHelperPath, TheOneBesideTheProgramComesFirst) {
  TempTree tree;
  // Both files are executable, so nothing but the search order can decide between them.
  for (const char* helper : {"app/bin/halvern-helper", "app/Helpers/halvern-helper"}) {
    tree.write(helper, "#!/bin/sh\n");
    ::chmod(tree.at(helper).c_str(), 0755);
  }
  EXPECT_EQ(defaultPrivilegedHelperPath(tree.at("app/bin")), QString::fromStdString(tree.at("app/bin/halvern-helper")));
  EXPECT_EQ(defaultPrivilegedHelperPath({}), QString());
}

TEST(ApplicationFolder, IsTheFolderOfThisRunningProgram) {
  const auto program = runningProgram();
  ASSERT_TRUE(program.has_value());
  // This is the name of the test binary itself, so renaming the test target means changing this
  // text as well.
  EXPECT_EQ(program->filename(), "halvern_ui_settings_tests");
  EXPECT_EQ(applicationFolder(), program->parent_path());
}

}  // namespace
}  // namespace halvern_ui
