// The process tests' child program: one mode per run, chosen by the first argument.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "child_modes.h"

namespace halvern_mcp::testing::child {
namespace {

// Static registration objects, one per HALVERN_CHILD_MODE line, fill this table before main runs,
// and main looks its first argument up there and returns the chosen mode's result as the exit
// status. The table is local to a function so that the first registration creates it, in whatever
// order the files' static objects are initialised.
std::map<std::string, ChildMode, std::less<>>& modes() {
  static std::map<std::string, ChildMode, std::less<>> table;
  return table;
}

// Sleeps until signalled.
int sleep_mode(std::span<char* const>) {
  child_ready();
  sleep_forever();
}

// Ignores TERM, so only KILL ends it.
int ignore_term_mode(std::span<char* const>) {
  ::signal(SIGTERM, SIG_IGN);
  child_ready();
  sleep_forever();
}

}  // namespace

ChildModeRegistration::ChildModeRegistration(std::string_view name, ChildMode mode) {
  // emplace keeps an existing entry, so a second mode registered under the same name is ignored.
  modes().emplace(std::string(name), mode);
}

void child_ready() {
  std::fputs("ready\n", stdout);
  // Standard output to a pipe is buffered in full, so without the flush the line would stay here
  // while the mode sleeps.
  std::fflush(stdout);
}

void sleep_forever() {
  // pause returns once a signal handler has run, hence the loop.
  for (;;) ::pause();
}

HALVERN_CHILD_MODE("sleep", sleep_mode);
HALVERN_CHILD_MODE("ignore-term", ignore_term_mode);

}  // namespace halvern_mcp::testing::child

int main(int argc, char** argv) {
  using halvern_mcp::testing::child::modes;
  if (argc < 2) {
    std::fputs("usage: halvern_test_child <mode> [args...]\n", stderr);
    return 2;
  }
  const auto found = modes().find(std::string_view(argv[1]));
  if (found == modes().end()) {
    std::fprintf(stderr, "halvern_test_child: unknown mode %s\n", argv[1]);
    return 2;
  }
  return found->second(std::span<char* const>(argv + 2, static_cast<std::size_t>(argc - 2)));
}
