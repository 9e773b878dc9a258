// A temporary home with its XDG folders, a program folder holding a stand-in halvern-mcp,
// an empty system applications folder, and a fake `claude` first on PATH. The fake keeps
// its registry in a file, records every argument list (one line, words joined by "|")
// and, for each call, the values of the tool's quiet switches in another, and takes its
// behaviour from variables:
//   FAKE_CLAUDE_VERSION_STATUS  exit status of `claude --version` (0)
//   FAKE_CLAUDE_GET_MODE        "fail": `mcp get` prints to both outputs and exits 2
//   FAKE_CLAUDE_ADD_STATUS      exit status of `mcp add` (0)
//   FAKE_CLAUDE_HOLD            a path: every call waits until it exists
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/mcp/local_mcp_client_registrar.h"

namespace halvern_ui {

inline void PrintTo(const RegistrationError& error, std::ostream* out) { *out << error.description; }

}  // namespace halvern_ui

namespace halvern_ui::testing {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// "/" as the platform JSON writer writes it.
inline std::string jsonEscapedPath(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

class RegistrarFixture {
 public:
  RegistrarFixture() {
    home.tree.write("bin/halvern-mcp", "#!/bin/sh\nexit 0\n");
    ::chmod(home.tree.at("bin/halvern-mcp").c_str(), 0755);
    home.tree.make_directory("system-applications");
    installClaude();
  }

  [[nodiscard]] LocalMcpRegistrarEnvironment environment() const {
    LocalMcpRegistrarEnvironment out;
    out.programFolder = home.tree.at("bin");
    out.systemApplicationsFolder = home.tree.at("system-applications");
    return out;
  }
  [[nodiscard]] LocalMcpClientRegistrar registrar() const { return LocalMcpClientRegistrar(environment()); }

  [[nodiscard]] std::string commandPath() const { return home.tree.at("bin/halvern-mcp"); }
  [[nodiscard]] std::string claudeDesktopConfig() const { return home.tree.at("config/Claude/claude_desktop_config.json"); }
  [[nodiscard]] std::string codexConfig() const { return home.tree.at(".codex/config.toml"); }
  // The argument lists the fake `claude` was called with.
  [[nodiscard]] std::vector<std::string> claudeCalls() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(home.tree.at("claude-calls")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void installClaude() const {
    home.tree.write("fakebin/claude", kFakeClaude);
    ::chmod(home.tree.at("fakebin/claude").c_str(), 0755);
  }
  // Per call, the quiet switches as the fake saw them, "name=value" joined by "|".
  [[nodiscard]] std::vector<std::string> claudeSwitches() const {
    std::vector<std::string> lines;
    std::istringstream in(readFile(home.tree.at("claude-switches")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Takes the fake `claude` off PATH.
  void removeClaude() const { home.tree.remove("fakebin/claude"); }

  static constexpr const char* kSocketPath = "/run/user/1000/halvern-test/mcp.sock";

  halvern_platform::testing::TemporaryHome home;
  halvern_platform::testing::ScopedVariable path{"PATH", home.tree.at("fakebin") + ":/usr/bin:/bin"};
  halvern_platform::testing::ScopedVariable socket{"HALVERN_MCP_SOCKET_PATH", std::string(kSocketPath)};
  halvern_platform::testing::ScopedVariable calls{"FAKE_CLAUDE_CALLS", home.tree.at("claude-calls")};
  halvern_platform::testing::ScopedVariable registry{"FAKE_CLAUDE_REGISTRY", home.tree.at("claude-registry")};
  halvern_platform::testing::ScopedVariable switches{"FAKE_CLAUDE_SWITCHES", home.tree.at("claude-switches")};

 private:
  static constexpr const char* kFakeClaude = R"SH(#!/bin/sh
line=""
for word in "$@"; do line="$line|$word"; done
printf '%s\n' "${line#|}" >> "$FAKE_CLAUDE_CALLS"
printf 'DISABLE_TELEMETRY=%s|CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=%s|DISABLE_AUTOUPDATER=%s\n' \
  "$DISABLE_TELEMETRY" "$CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC" "$DISABLE_AUTOUPDATER" >> "$FAKE_CLAUDE_SWITCHES"
if [ -n "$FAKE_CLAUDE_HOLD" ]; then while [ ! -e "$FAKE_CLAUDE_HOLD" ]; do sleep 0.05; done; fi
case "$1 $2" in
  "--version "*) echo "1.0.0 (Claude Code)"; exit "${FAKE_CLAUDE_VERSION_STATUS:-0}" ;;
  "mcp get")
    if [ "$FAKE_CLAUDE_GET_MODE" = fail ]; then echo "  partial  "; echo "registry locked" >&2; exit 2; fi
    if [ -f "$FAKE_CLAUDE_REGISTRY" ]; then cat "$FAKE_CLAUDE_REGISTRY"; exit 0; fi
    echo "No MCP server found with name: halvern" >&2; exit 1 ;;
  "mcp remove") rm -f "$FAKE_CLAUDE_REGISTRY"; exit 0 ;;
  "mcp add")
    if [ "${FAKE_CLAUDE_ADD_STATUS:-0}" != 0 ]; then echo "scope not writable" >&2; exit "$FAKE_CLAUDE_ADD_STATUS"; fi
    printf 'halvern:\n  Scope: User config\n  Type: stdio\n  Command: %s\n  Args: %s\n' "$7" "$8" > "$FAKE_CLAUDE_REGISTRY"
    exit 0 ;;
esac
exit 64
)SH";
};

}  // namespace halvern_ui::testing
