// The trust check for executables run with more rights: ownership and write bits of
// the file and of every directory on its way, as given and as resolved.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "halvern/platform/testing/temp_tree.h"
#include "halvern/platform/trusted_path.h"

namespace halvern_platform {
namespace {

using testing::TempTree;

class TrustedPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the fixtures must be root-owned to be trusted; run as root";
    tree_.write("bin/helper", "#!/bin/sh\n");
    chmod(tree_.at("bin/helper").c_str(), 0755);
  }

  std::string reason_for(const std::string& path) {
    auto checked = trusted_executable_path(path);
    if (checked) return "trusted";
    return checked.error().reason;
  }

  TempTree tree_;
};

TEST_F(TrustedPathTest, RootOwnedFileInAPrivateFolderUnderTmpIsTrusted) {
  auto checked = trusted_executable_path(tree_.at("bin/helper"));
  ASSERT_TRUE(checked) << checked.error().reason;
  char* real = realpath(tree_.at("bin/helper").c_str(), nullptr);
  EXPECT_EQ(checked->resolved, real);
  free(real);
}

TEST_F(TrustedPathTest, EachBrokenRuleNamesThePath) {
  const std::string helper = tree_.at("bin/helper");
  const std::string bin = tree_.at("bin");

  chmod(helper.c_str(), 0775);
  EXPECT_EQ(reason_for(helper), helper + " is writable by group or others");
  chmod(helper.c_str(), 0757);
  EXPECT_EQ(reason_for(helper), helper + " is writable by group or others");
  chmod(helper.c_str(), 0755);

  chmod(bin.c_str(), 0777);
  EXPECT_EQ(reason_for(helper), bin + " is writable by group or others");
  // The same folder with the sticky bit: others cannot replace root's entries.
  chmod(bin.c_str(), 01777);
  EXPECT_EQ(reason_for(helper), "trusted");
  chmod(bin.c_str(), 0755);

  ASSERT_EQ(chown(helper.c_str(), 65534, 0), 0);
  EXPECT_EQ(reason_for(helper), helper + " is owned by uid 65534, not root");
  ASSERT_EQ(chown(helper.c_str(), 0, 0), 0);

  // A folder owned by someone else is theirs to rearrange.
  ASSERT_EQ(chown(bin.c_str(), 65534, 0), 0);
  EXPECT_EQ(reason_for(helper), bin + " is owned by uid 65534, not root");
  ASSERT_EQ(chown(bin.c_str(), 0, 0), 0);

  EXPECT_EQ(reason_for(bin), bin + " is not a regular file");
  EXPECT_EQ(reason_for("bin/helper"), "bin/helper is not an absolute path");
  EXPECT_EQ(reason_for(""), " is not an absolute path");
}

TEST_F(TrustedPathTest, ALinkFromATrustedFolderIntoAnUntrustedOneIsRefused) {
  tree_.write("open/helper", "#!/bin/sh\n");
  chmod(tree_.at("open/helper").c_str(), 0755);
  chmod(tree_.at("open").c_str(), 0777);
  tree_.symlink("bin/link", tree_.at("open/helper"));
  char* real = realpath(tree_.at("open").c_str(), nullptr);
  const std::string open_real = real;
  free(real);
  EXPECT_EQ(reason_for(tree_.at("bin/link")), open_real + " is writable by group or others");
  // And a trusted target behind a link in an untrusted folder.
  tree_.symlink("open/back", tree_.at("bin/helper"));
  EXPECT_EQ(reason_for(tree_.at("open/back")), tree_.at("open") + " is writable by group or others");
}

TEST_F(TrustedPathTest, MissingEntriesCannotBeInspected) {
  auto checked = trusted_executable_path(tree_.at("bin/absent"));
  ASSERT_FALSE(checked);
  EXPECT_TRUE(checked.error().inspect_failed);
  EXPECT_EQ(checked.error().error_number, ENOENT);
  EXPECT_EQ(checked.error().reason,
            "cannot inspect " + tree_.at("bin/absent") + ": No such file or directory (os error 2)");
}

TEST(TrustedPath, SystemProgramsOnThisMachine) {
  // Debian's packaged programs are root's, on root's directories (/bin may be a link).
  for (const char* path : {"/usr/bin/true", "/bin/true", "/bin/sh"}) {
    auto checked = trusted_executable_path(path);
    ASSERT_TRUE(checked) << path << ": " << checked.error().reason;
    EXPECT_EQ(checked->resolved.front(), '/');
  }
  auto tmp = trusted_executable_path("/tmp");
  ASSERT_FALSE(tmp);
  EXPECT_EQ(tmp.error().reason, "/tmp is not a regular file");
  auto relative = trusted_executable_path("true");
  ASSERT_FALSE(relative);
  EXPECT_FALSE(relative.error().inspect_failed);
}

}  // namespace
}  // namespace halvern_platform
