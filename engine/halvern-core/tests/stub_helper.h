// A stand-in for the privileged helper: a shell script in a fresh temporary folder that
// logs its arguments and environment beside itself and then does what the test wrote.
// The helper runs with a clean environment, so the script carries all its behaviour.
//
//   StubHelper helper(R"(echo '{"processes":[]}')");
//   manager.configure_privileged_helper(helper.path(), true);
//   EXPECT_EQ(helper.arguments(), (std::vector<std::string>{"sample", "--json"}));
//
// Root-owned files in a root-owned folder under the sticky /tmp pass the trust check, so
// the tests that run stubs need root; they skip otherwise (kStubNeedsRoot).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/platform/testing/temp_tree.h"

namespace halvern_core::adapters::testing {

inline constexpr const char* kStubNeedsRoot =
    "stub helpers are trusted only when root owns them; run the tests as root";

inline bool can_trust_stubs() { return geteuid() == 0; }

class StubHelper {
 public:
  explicit StubHelper(std::string_view body = "") { write(body); }

  [[nodiscard]] std::string path() const { return tree_.at("bin/halvern-helper"); }
  [[nodiscard]] const halvern_platform::testing::TempTree& tree() const { return tree_; }

  // Replaces the script's behaviour and forgets earlier runs.
  void write(std::string_view body) const {
    tree_.write("bin/halvern-helper",
                "#!/bin/sh\n"
                "here=$(dirname \"$0\")\n"
                "printf '%s\\n' \"$@\" > \"$here/arguments\"\n"
                "env > \"$here/environment\"\n" +
                    std::string(body) + "\n");
    chmod(path().c_str(), 0755);
    forget_runs();
  }

  void forget_runs() const {
    ::unlink(tree_.at("bin/arguments").c_str());
    ::unlink(tree_.at("bin/environment").c_str());
  }

  [[nodiscard]] bool ran() const { return access(tree_.at("bin/arguments").c_str(), F_OK) == 0; }
  // The arguments of the last run, one per line as logged; empty when it has not run.
  [[nodiscard]] std::vector<std::string> arguments() const { return lines("bin/arguments"); }
  [[nodiscard]] std::vector<std::string> environment() const { return lines("bin/environment"); }

 private:
  std::vector<std::string> lines(std::string_view relative) const {
    std::ifstream in(tree_.at(relative));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  halvern_platform::testing::TempTree tree_;
};

// A shell command that prints text exactly (no trailing newline) on standard output.
inline std::string print(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return "printf '%s' " + quoted + "'";
}

}  // namespace halvern_core::adapters::testing
