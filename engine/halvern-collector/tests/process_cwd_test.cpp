/*
 * Checks process_cwd first against links planted in a temporary tree, then against the real /proc
 * with a child process and the test's own pid. A directory that is missing or not valid UTF-8 has
 * to come back as nullopt, not as an error or a mangled path.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "halvern/collector/readers/process_cwd.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/temp_tree.h"

extern char** environ;

namespace halvern_collector::readers {
namespace {

using halvern_platform::FileReader;
using halvern_platform::testing::TempTree;

TEST(ProcessCwd, ReadsTheLinkTarget) {
  TempTree tree;
  tree.symlink("proc/42/cwd", "/home/ann/src/halvern");
  tree.symlink("proc/43/cwd", "/home/ann/caf\xE9");  // Latin-1 bytes, not UTF-8
  const HostSources sources{.files = FileReader(tree.path())};
  EXPECT_EQ(process_cwd(sources, 42), "/home/ann/src/halvern");
  EXPECT_EQ(process_cwd(sources, 43), std::nullopt);
  EXPECT_EQ(process_cwd(sources, 44), std::nullopt);  // exited
  EXPECT_EQ(process_cwd(sources, 0), std::nullopt);
}

TEST(ProcessCwd, RealChildWhileItRunsAndNotAfter) {
  TempTree tree;
  char resolved[PATH_MAX];
  // The kernel reports a working directory with symlinks resolved, so the expected path is
  // resolved too, in case the temporary root lies behind a link.
  ASSERT_NE(realpath(tree.path().c_str(), resolved), nullptr);
  halvern_platform::testing::ChildGroup sleeper({.argv = {"sleep", "30"}, .directory = resolved});
  const pid_t pid = sleeper.pid();

  const HostSources sources;
  const auto cwd = process_cwd(sources, static_cast<std::uint32_t>(pid));
  // The directory was read above while the child still ran; from here the same pid must yield
  // nullopt.
  sleeper.end(std::chrono::milliseconds(0));
  EXPECT_EQ(cwd, std::string(resolved));
  EXPECT_EQ(process_cwd(sources, static_cast<std::uint32_t>(pid)), std::nullopt);

  char own[PATH_MAX];
  ASSERT_NE(getcwd(own, sizeof own), nullptr);
  EXPECT_EQ(process_cwd(sources, static_cast<std::uint32_t>(getpid())), std::string(own));
}

}  // namespace
}  // namespace halvern_collector::readers
