// The journal sink over the journal's native protocol: a child process binds a datagram
// socket at the journal's socket path in a mount namespace of its own (root only), lets
// the sink write there and hands the datagram back through a pipe.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "halvern/platform/testing/child_group.h"
#include "halvern/ui/appstate/app_diagnostics.h"

namespace halvern_ui::testing {
namespace {

constexpr int kCannotListen = 77;

// Runs in the child: 0 once the datagram went into out, kCannotListen when no journal
// socket could be set up.
int receiveOneEntry(const JournalEntry& entry, int out) {
  if (::unshare(CLONE_NEWNS) != 0) return kCannotListen;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kCannotListen;
  if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) return kCannotListen;
  if (::mkdir("/run/systemd", 0755) != 0 || ::mkdir("/run/systemd/journal", 0755) != 0) return kCannotListen;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/run/systemd/journal/socket");
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return kCannotListen;
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  JournalLogSink().write(entry);
  char buffer[65536];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  if (got <= 0) return 1;
  return ::write(out, buffer, static_cast<std::size_t>(got)) == got ? 0 : 1;
}

// The native protocol's fields: "KEY=value\n", or "KEY\n", a 64-bit little-endian size,
// the value and "\n".
std::map<std::string, std::string> parseNative(const std::string& data) {
  std::map<std::string, std::string> fields;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t end = data.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = data.substr(at, end - at);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      fields[line.substr(0, equals)] = line.substr(equals + 1);
      at = end + 1;
      continue;
    }
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i) size = (size << 8) | static_cast<unsigned char>(data[end + 1 + i]);
    fields[line] = data.substr(end + 9, size);
    at = end + 9 + size + 1;
  }
  return fields;
}

TEST(AppDiagnosticsJournal, TheSinkWritesTheNativeFields) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const JournalEntry entry{"automation-rule Automation 'x' triggered\nsecond line <private>", 3,
                           "org.halvern.Halvern", "diag.ui"};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    halvern_platform::testing::prepare_group_leader();
    ::_exit(receiveOneEntry(entry, pipeFds[1]));
  }
  ::setpgid(child, child);
  halvern_platform::testing::watch_group(child);
  ::close(pipeFds[1]);
  std::string data;
  char chunk[4096];
  for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) data.append(chunk, static_cast<std::size_t>(got));
  ::close(pipeFds[0]);
  halvern_platform::testing::end_group(child, std::chrono::seconds(10));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kCannotListen) GTEST_SKIP() << "no private journal socket could be bound";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const auto fields = parseNative(data);
  EXPECT_EQ(fields.at("MESSAGE"), entry.message);
  EXPECT_EQ(fields.at("PRIORITY"), "3");
  EXPECT_EQ(fields.at("HALVERN_LOG_SUBSYSTEM"), "org.halvern.Halvern");
  EXPECT_EQ(fields.at("HALVERN_LOG_CATEGORY"), "diag.ui");
}

}  // namespace
}  // namespace halvern_ui::testing
