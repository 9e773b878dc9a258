// Modes of the process tests' own child program. Each file of this folder registers the
// modes its tests need:
//
//   static int spinner(std::span<char* const> args) { ... }
//   HALVERN_CHILD_MODE("spinner", spinner);
//
// The child runs `halvern_test_child <mode> [args...]`; a mode returns the exit status.
// A mode that must tell the test it is ready writes one line to standard output
// (child_ready) and the test reads it from a pipe.
#pragma once

#include <span>
#include <string_view>

namespace halvern_mcp::testing::child {

using ChildMode = int (*)(std::span<char* const> args);

struct ChildModeRegistration {
  ChildModeRegistration(std::string_view name, ChildMode mode);
};

// Writes "ready\n" to standard output and flushes it.
void child_ready();

// Sleeps until a signal ends the process.
[[noreturn]] void sleep_forever();

}  // namespace halvern_mcp::testing::child

#define HALVERN_CHILD_MODE_CONCAT2(a, b) a##b
#define HALVERN_CHILD_MODE_CONCAT(a, b) HALVERN_CHILD_MODE_CONCAT2(a, b)
#define HALVERN_CHILD_MODE(name, function)                                                  \
  static const ::halvern_mcp::testing::child::ChildModeRegistration HALVERN_CHILD_MODE_CONCAT( \
      halvern_child_mode_, __LINE__)(name, function)
