// The helper-process harness: whichever way a test ends, the helper it started and what
// the helper started are gone, and nothing of them holds the test's output open. The
// test under test is this binary again, running ChildGroup.OneExitPath.
#include "halvern/platform/testing/child_group.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "halvern/platform/testing/pipe.h"
#include "halvern/platform/testing/temp_tree.h"

extern char** environ;

namespace halvern_platform::testing {
namespace {

using namespace std::chrono_literals;

template <class Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Gone, or a zombie its new parent has not reaped yet.
bool gone(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Started by HelperAndItsChildGoOnEveryExitPath with the way to end in the environment:
// a helper that ignores SIGTERM and leaves a child of its own behind, and one more child
// that leaves the group (a session of its own) and so outlives it; then that end.
TEST(ChildGroup, OneExitPath) {
  const char* how = std::getenv("HALVERN_CHILD_GROUP_EXIT");
  const char* folder = std::getenv("HALVERN_CHILD_GROUP_FOLDER");
  if (!how || !folder) GTEST_SKIP() << "a part of HelperAndItsChildGoOnEveryExitPath";
  ChildGroup helper(
      {.argv = {"sh", "-c",
                "trap '' TERM; sleep 600 & c=$!; setsid sleep 600 & echo $$ $c $! >pids.new; "
                "mv pids.new pids; wait"},
       .directory = folder});
  ASSERT_TRUE(within(30s, [&] { return std::ifstream(std::string(folder) + "/pids").good(); }));
  std::printf("helper started\n");
  std::fflush(stdout);
  const std::string way = how;
  if (way == "fail") FAIL() << "failing on purpose";
  if (way == "throw") throw std::runtime_error("throwing on purpose");
  if (way == "wait") within(120s, [] { return false; });
}

TEST(ChildGroup, HelperAndItsChildGoOnEveryExitPath) {
  const struct {
    const char* path;
    const char* how;
    int signal;  // sent to the test once its helper runs
  } cases[] = {
      {"returns", "return", 0},
      {"fails an assertion", "fail", 0},
      {"throws", "throw", 0},
      {"is terminated", "wait", SIGTERM},
      {"is killed (as by a timeout)", "wait", SIGKILL},
  };
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TempTree folder;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.push_back(std::string("HALVERN_CHILD_GROUP_EXIT=") + c.how);
    environment.push_back("HALVERN_CHILD_GROUP_FOLDER=" + folder.path());
    Pipe output;
    ChildGroup test({.argv = {self, "--gtest_filter=ChildGroup.OneExitPath"},
                     .output = output.write.get(),
                     .error = output.write.get(),
                     .environment = environment});
    output.write.reset();

    // Whatever is left of the helpers at the end of the case is killed here (a session of
    // its own keeps the escaped one out of every group the harness ends).
    struct Leftovers {
      pid_t helper = 0;
      pid_t child = 0;
      pid_t escaped = 0;
      ~Leftovers() {
        for (const pid_t pid : {escaped, child, helper}) {
          if (pid > 0 && !gone(pid)) ::kill(pid, SIGKILL);
        }
      }
    } left;
    auto& [helper, child, escaped] = left;
    ASSERT_TRUE(within(
        60s, [&] { return bool(std::ifstream(folder.at("pids")) >> helper >> child >> escaped); }));
    if (c.signal != 0) {
      // Once it said so, the test is past starting its helper.
      ASSERT_TRUE(within(60s, [&] {
        pollfd ready{output.read.get(), POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
      }));
      ::kill(test.pid(), c.signal);
    }

    // Its output reaches its end: nothing the test started holds the pipe, not even what
    // outlives it.
    std::string said;
    bool closed = false;
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!closed && std::chrono::steady_clock::now() < until) {
      pollfd readable{output.read.get(), POLLIN, 1000};
      if (::poll(&readable, 1, 1000) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(output.read.get(), buffer, sizeof buffer);
      if (n <= 0)
        closed = true;
      else
        said.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(closed) << said;
    EXPECT_TRUE(test.wait_for(60s)) << said;
    EXPECT_TRUE(within(30s, [&] { return gone(helper) && gone(child); }))
        << "helper " << helper << (gone(helper) ? " gone" : " left") << ", its child " << child
        << (gone(child) ? " gone" : " left") << "\n"
        << said;
    EXPECT_FALSE(gone(escaped)) << "the escaped child was to outlive the group";
  }
}

// What the program writes goes to the log the test names, and a program that is not
// there is reported as the test starts it.
TEST(ChildGroup, OutputGoesToTheLogAndAMissingProgramThrows) {
  TempTree folder;
  ChildGroup echo({.argv = {"sh", "-c", "echo out; echo err >&2"}, .log = folder.at("log")});
  const auto status = echo.wait_for(30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  std::ifstream log(folder.at("log"));
  const std::string text{std::istreambuf_iterator<char>(log), {}};
  EXPECT_EQ(text, "out\nerr\n");

  try {
    ChildGroup missing({.argv = {folder.at("no-such-program")}});
    ADD_FAILURE() << "started a missing program";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("no-such-program"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace halvern_platform::testing
