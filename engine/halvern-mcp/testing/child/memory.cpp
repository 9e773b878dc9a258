// Child modes of the memory-region and open-resource tests.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "child_modes.h"

namespace halvern_mcp::testing::child {
namespace {

constexpr std::size_t kAnonymousBytes = 64u << 20;

// memory-map <file>: 64 MiB of private anonymous memory with its first half written,
// and <file> mapped shared and read through.
int memory_map_mode(std::span<char* const> args) {
  if (args.empty()) return 2;
  void* anonymous = ::mmap(nullptr, kAnonymousBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (anonymous == MAP_FAILED) return 3;
  std::memset(anonymous, 0x5a, kAnonymousBytes / 2);

  const int fd = ::open(args[0], O_RDWR | O_CLOEXEC);
  if (fd < 0) return 4;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size <= 0) return 5;
  void* shared = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (shared == MAP_FAILED) return 6;
  ::close(fd);
  volatile unsigned sum = 0;
  const auto* bytes = static_cast<const unsigned char*>(shared);
  for (off_t at = 0; at < size; at += 4096) sum = sum + bytes[at];

  child_ready();
  sleep_forever();
}

// hold-resources <file> <unix socket path> <port file>: keeps <file> open for writing, a
// TCP listener on 127.0.0.1 (an ephemeral port, written in decimal to <port file>) and
// a Unix stream socket listening at <unix socket path>.
int hold_resources_mode(std::span<char* const> args) {
  if (args.size() < 3) return 2;
  const int file = ::open(args[0], O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (file < 0) return 3;

  const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (tcp < 0 || ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(tcp, 4) != 0) {
    return 4;
  }
  socklen_t length = sizeof address;
  if (::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 5;

  const int unix_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  if (std::strlen(args[1]) >= sizeof local.sun_path) return 6;
  std::strcpy(local.sun_path, args[1]);
  if (unix_socket < 0 || ::bind(unix_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(unix_socket, 4) != 0) {
    return 7;
  }

  std::FILE* port = std::fopen(args[2], "w");
  if (port == nullptr) return 8;
  std::fprintf(port, "%u", static_cast<unsigned>(ntohs(address.sin_port)));
  std::fclose(port);
  child_ready();
  sleep_forever();
}

volatile sig_atomic_t g_stop = 0;
void on_term(int) { g_stop = 1; }

// share-descriptor <file> <count> [<done file>]: opens <file> and forks <count> children
// that each keep the descriptor; this process then closes its own, so exactly <count>
// processes hold the file, and creates <done file> (forking that many can outlast the
// ready line's wait on a loaded machine). TERM ends and reaps the children before this process exits; a KILL
// still takes them along (they die with their parent).
int share_descriptor_mode(std::span<char* const> args) {
  if (args.size() < 2) return 2;
  const int count = std::atoi(args[1]);
  const int fd = ::open(args[0], O_RDONLY);  // inherited by the children on purpose
  if (fd < 0 || count <= 0) return 3;
  struct sigaction term {};
  term.sa_handler = on_term;
  ::sigaction(SIGTERM, &term, nullptr);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &blocked, &previous);

  const pid_t parent = ::getpid();
  std::vector<pid_t> children;
  int status = 0;
  for (int i = 0; i < count && status == 0; ++i) {
    const pid_t child = ::fork();
    if (child < 0) {
      status = 4;
    } else if (child == 0) {
      ::signal(SIGTERM, SIG_DFL);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(0);
      ::sigprocmask(SIG_SETMASK, &previous, nullptr);
      for (;;) ::pause();
    } else {
      children.push_back(child);
    }
  }
  ::close(fd);
  if (status == 0 && args.size() > 2) {
    const int done = ::open(args[2], O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (done < 0) status = 5;
    ::close(done);
  }
  if (status == 0) child_ready();
  while (status == 0 && !g_stop) ::sigsuspend(&previous);
  for (const pid_t child : children) ::kill(child, SIGKILL);
  for (const pid_t child : children) ::waitpid(child, nullptr, 0);
  return status;
}

}  // namespace

HALVERN_CHILD_MODE("memory-map", memory_map_mode);
HALVERN_CHILD_MODE("hold-resources", hold_resources_mode);
HALVERN_CHILD_MODE("share-descriptor", share_descriptor_mode);

}  // namespace halvern_mcp::testing::child
