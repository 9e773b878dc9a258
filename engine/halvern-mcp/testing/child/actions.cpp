// Modes for the process-action tests. Every one puts itself in a process group of its
// own first, so a test can end it and everything it started with one kill of the group.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "child_modes.h"

namespace halvern_mcp::testing::child {
namespace {

// 65534 is "nobody" on Debian.
constexpr uid_t kNobody = 65534;

bool has_option(std::span<char* const> args, std::string_view option) {
  for (char* const arg : args) {
    if (option == arg) return true;
  }
  return false;
}

// Gives up root for nobody; a child that is not root keeps its user.
void drop_to_nobody() {
  if (::getuid() != 0) return;
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) std::perror("drop to nobody");
}

// Options: "ignore-term" ignores TERM; "drop-user" runs as nobody when started as root.
int action_target(std::span<char* const> args) {
  ::setpgid(0, 0);
  if (has_option(args, "ignore-term")) ::signal(SIGTERM, SIG_IGN);
  if (has_option(args, "drop-user")) drop_to_nobody();
  child_ready();
  sleep_forever();
}

// A root with two children: args are the file the children's pids are written to
// ("first second\n"), then options; "drop-second" runs the second child as nobody.
// The children die with the root.
int action_tree(std::span<char* const> args) {
  ::setpgid(0, 0);
  if (args.empty()) return 2;
  const bool drop_second = has_option(args, "drop-second");
  pid_t children[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      if (i == 1 && drop_second) drop_to_nobody();
      // After any change of user, which clears it.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() == 1) _exit(0);
      sleep_forever();
    }
    children[i] = pid;
  }
  std::FILE* out = std::fopen(args[0], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%d %d\n", static_cast<int>(children[0]), static_cast<int>(children[1]));
  std::fclose(out);
  child_ready();
  sleep_forever();
}

// A root with many sleeping children, as a busy entity has: args are the file the
// children's pids are written to (one line, in the order they were started) and their
// count. The children die with the root.
int action_family(std::span<char* const> args) {
  ::setpgid(0, 0);
  if (args.size() < 2) return 2;
  const int count = std::atoi(args[1]);
  if (count < 1 || count > 64) return 2;
  std::string pids;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() == 1) _exit(0);
      sleep_forever();
    }
    if (!pids.empty()) pids += ' ';
    pids += std::to_string(pid);
  }
  std::FILE* out = std::fopen(args[0], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%s\n", pids.c_str());
  std::fclose(out);
  child_ready();
  sleep_forever();
}

}  // namespace

HALVERN_CHILD_MODE("action-target", action_target);
HALVERN_CHILD_MODE("action-tree", action_tree);
HALVERN_CHILD_MODE("action-family", action_family);

}  // namespace halvern_mcp::testing::child
