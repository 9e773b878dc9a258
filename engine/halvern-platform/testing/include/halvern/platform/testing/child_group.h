// halvern/platform/testing/child_group.h
//
// A helper program a test starts (a daemon, a fake peer, a program under test) and
// whatever it starts in turn: they run in a process group of their own, with standard
// output and error in a file the test names (else /dev/null), never the test's own, whose
// pipe the test runner reads to its end. The group is ended when the test ends, on every
// path:
//   - the ChildGroup goes out of scope (the test returned, failed an assertion or threw):
//     SIGTERM to the group, SIGKILL after a grace, the leader reaped;
//   - the test process dies without unwinding (a signal, the runner's timeout): a keeper
//     process, started with the first group, reads a pipe from the test and kills every
//     group still registered once that pipe closes. The leader also gets SIGKILL when the
//     thread that started it goes.
// A group whose processes must go even when some leave it (a tree of daemons started by a
// script) runs its script under `unshare --pid --fork --kill-child`: the whole namespace
// ends with its first process.
//
//   halvern_platform::testing::ChildGroup daemon({.argv = {"dbus-daemon", "--session", ...},
//                                                 .log = folder.at("bus.log")});
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvern_platform::testing {

// Every member has a default, so designated initializers name only what they set.
struct ChildSpawn {
  // The program is argv[0], looked up on PATH unless it holds a slash.
  std::vector<std::string> argv{};
  // Another file to execute under the name argv[0] (empty: none).
  std::string program{};
  // Where standard output and error are appended; empty: /dev/null.
  std::string log{};
  // The working directory; empty: the test's.
  std::string directory{};
  // Descriptors the child gets as its standard input, output and error instead of
  // /dev/null and the log (-1: not given). The caller keeps and closes its own.
  int input = -1;
  int output = -1;
  int error = -1;
  // Further descriptors the child gets: {the test's descriptor, its number in the child}.
  std::vector<std::pair<int, int>> passed{};
  // The environment ("NAME=value" entries); none: the test's own.
  std::optional<std::vector<std::string>> environment{};
};

class ChildGroup {
 public:
  // Starts the program; throws std::runtime_error when it cannot be started (the message
  // names it and the reason).
  explicit ChildGroup(const ChildSpawn& spawn);
  ~ChildGroup();
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

  // The leader's pid, which is also the group's id.
  [[nodiscard]] pid_t pid() const { return pid_; }

  // The leader's wait status once it has ended within limit.
  std::optional<int> wait_for(std::chrono::milliseconds limit);

  // SIGTERM to the group, SIGKILL to what is left of it after grace; returns the leader's
  // wait status. Later calls return the same status.
  int end(std::chrono::milliseconds grace = std::chrono::seconds(3));

 private:
  bool reap(bool block);

  pid_t pid_ = -1;
  std::optional<int> status_;
  bool empty_ = false;
  bool ended_ = false;
};

// For children another owner starts and reaps (QProcess): call in the child between fork
// and exec (async-signal-safe); it makes a group of its own, dies with the thread that
// started it and gets the default signal mask and dispositions back.
void prepare_group_leader() noexcept;

// A group started with prepare_group_leader that the keeper kills if the test dies before
// it calls forget_group. end_group sends SIGTERM, then SIGKILL after grace, and waits (up
// to a ceiling) until no process of the group is left but an unreaped leader, which its
// owner reaps.
void watch_group(pid_t group);
void forget_group(pid_t group);
void end_group(pid_t group, std::chrono::milliseconds grace = std::chrono::seconds(3));
// Whether a process other than a zombie is in the group.
bool group_alive(pid_t group);

}  // namespace halvern_platform::testing
