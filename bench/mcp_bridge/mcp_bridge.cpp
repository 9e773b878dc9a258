// The halvern-mcp bridge between a client and a local echo server on a Unix socket,
// beside the same traffic sent straight to that server in the same run:
//   - the round trip of one 200-byte request;
//   - 10 MB sent and echoed back, written and read at once.
// The run ends with each bridged figure as a ratio of the straight one, then the CPU
// time and the sleeps (voluntary context switches: about one per poll) of a bridge that
// sits idle for 10 s.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "timing_reporter.h"

namespace {

constexpr std::size_t kRequestBytes = 200;
constexpr std::size_t kBulkBytes = 10'000'000;

// Reads errno, so it must be called straight after the failing call, before another library call
// can overwrite the value.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Echoes every byte of every connection until the client closes it.
class EchoServer {
 public:
  EchoServer() {
    char pattern[] = "/tmp/halvern-bench-XXXXXX";
    if (!::mkdtemp(pattern)) fail("mkdtemp");
    directory_ = pattern;
    path_ = directory_ + "/echo.sock";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The extra byte copies the terminating zero. The path has 35 characters, so 36 bytes go into
    // sun_path, which holds 108 on Linux.
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("bind");
    if (::listen(listener_, 16) != 0) fail("listen");
    acceptor_ = std::thread([this] {
      for (;;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([connection] { echo(connection); });
      }
    });
  }
  // The order matters. The shutdown makes the blocked accept4 fail, which ends the acceptor; once
  // it is joined, nothing can append to connections_ while the loop walks it. Each connection
  // thread ends when its client closes, so a client left open would block the join.
  ~EchoServer() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    for (auto& connection : connections_) connection.join();
    ::close(listener_);
    ::unlink(path_.c_str());
    ::rmdir(directory_.c_str());
  }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  static void echo(int fd) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got <= 0) break;
      for (ssize_t sent = 0; sent < got;) {
        // A send may take part of the buffer, hence the loop. MSG_NOSIGNAL turns a vanished client
        // into an error return instead of SIGPIPE.
        const ssize_t n = ::send(fd, buffer.data() + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
        if (n <= 0) goto done;
        sent += n;
      }
    }
  done:
    ::close(fd);
  }

  std::string directory_;
  std::string path_;
  int listener_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

// Built on first use and kept until the program exits, so the direct and the bridged benchmarks
// talk to the same server.
EchoServer& server() {
  static EchoServer echo;
  return echo;
}

// Where the client writes and where it reads: one socket, or the bridge's two pipes.
struct Link {
  int write = -1;
  int read = -1;
};

int connect_direct() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, server().path().c_str(), server().path().size() + 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("connect");
  return fd;
}

// halvern-mcp against the echo server, its standard input and output on pipes.
class Bridge {
 public:
  Bridge() {
    int input[2];
    int output[2];
    // O_CLOEXEC keeps these four descriptors out of the bridge, while the adddup2 copies on 0 and
    // 1 survive the exec. If the bridge inherited input[1], it would hold its own standard input
    // open and never see it end.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) fail("pipe2");
    std::string program = HALVERN_MCP_BRIDGE_PATH;
    std::string path = server().path();
    char* argv[] = {program.data(), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) fail("posix_spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    link_ = {input[1], output[0]};
  }
  ~Bridge() { static_cast<void>(finish()); }
  [[nodiscard]] const Link& link() const { return link_; }

  // Ends the bridge through its standard input and returns its resource use.
  rusage finish() {
    rusage usage{};
    // Makes a second call harmless: report_idle() calls finish() itself, and the destructor calls
    // it again.
    if (pid_ < 0) return usage;
    ::close(link_.write);
    // With the write end closed, the bridge reads end of file, and wait4 blocks until it exits.
    // The read end stays open until then, so late output still has a reader. The usage is that of
    // this one child.
    int status = 0;
    ::wait4(pid_, &status, 0, &usage);
    ::close(link_.read);
    pid_ = -1;
    return usage;
  }

 private:
  pid_t pid_ = -1;
  Link link_;
};

void read_exactly(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, data, size);
    if (got <= 0) fail("read");
    data += got;
    size -= static_cast<std::size_t>(got);
  }
}

void write_exactly(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::write(fd, data, size);
    if (sent <= 0) fail("write");
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
}

// One request is in flight at a time: 199 letters and a line feed go out, and the same 200 bytes
// must return before the next.
void round_trips(benchmark::State& state, const Link& link) {
  std::string request(kRequestBytes - 1, 'r');
  request += '\n';
  std::string reply(kRequestBytes, '\0');
  for (auto _ : state) {
    write_exactly(link.write, request.data(), request.size());
    read_exactly(link.read, reply.data(), reply.size());
    benchmark::DoNotOptimize(reply.data());
  }
}

// Writes the payload while reading its echo, so neither side waits on the other.
void bulk(benchmark::State& state, const Link& link) {
  const std::string payload(kBulkBytes, 'b');
  std::vector<char> buffer(1 << 16);
  // A blocking write of the whole remainder could wait for the echo server while that waits for
  // its echo to be read, and neither would move. On a direct link both ends are one socket, so
  // this makes its reads non-blocking too; they are made only after poll reports data.
  const int flags = ::fcntl(link.write, F_GETFL);
  ::fcntl(link.write, F_SETFL, flags | O_NONBLOCK);
  for (auto _ : state) {
    std::size_t sent = 0;
    std::size_t received = 0;
    while (received < kBulkBytes) {
      // Once everything is sent, the write end asks for no events. A socket with room is always
      // ready for POLLOUT, so poll would otherwise return at once and spin until the echo is in.
      pollfd fds[2] = {{link.read, POLLIN, 0}, {link.write, static_cast<short>(sent < kBulkBytes ? POLLOUT : 0), 0}};
      if (::poll(fds, 2, -1) < 0) fail("poll");
      if (sent < kBulkBytes && (fds[1].revents & POLLOUT)) {
        const ssize_t n = ::write(link.write, payload.data() + sent, kBulkBytes - sent);
        if (n > 0) sent += static_cast<std::size_t>(n);
        else if (errno != EAGAIN) fail("write");
      }
      // After a hang-up, bytes may still wait in the pipe, so POLLHUP leads to a read as well; a
      // read of 0 before the full count is a failure.
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::read(link.read, buffer.data(), buffer.size());
        if (n <= 0) fail("read");
        received += static_cast<std::size_t>(n);
      }
    }
  }
  ::fcntl(link.write, F_SETFL, flags);
  // Counts one direction: 3 iterations report 30 MB, though 60 MB crossed the link.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkBytes));
}

void BM_RoundTripDirect(benchmark::State& state) {
  const int fd = connect_direct();
  round_trips(state, {fd, fd});
  ::close(fd);
}
BENCHMARK(BM_RoundTripDirect);

void BM_RoundTripBridge(benchmark::State& state) {
  // Starting and ending the bridge falls outside the timed loop. The library may call this
  // function several times to settle the iteration count, each time with a new bridge.
  Bridge bridge;
  round_trips(state, bridge.link());
}
BENCHMARK(BM_RoundTripBridge);

void BM_Bulk10MbDirect(benchmark::State& state) {
  const int fd = connect_direct();
  bulk(state, {fd, fd});
  ::close(fd);
}
BENCHMARK(BM_Bulk10MbDirect)->Unit(benchmark::kMillisecond);

void BM_Bulk10MbBridge(benchmark::State& state) {
  Bridge bridge;
  bulk(state, bridge.link());
}
BENCHMARK(BM_Bulk10MbBridge)->Unit(benchmark::kMillisecond);

double seconds_of(const timeval& value) {
  return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
}

// A bridge connected and silent for 10 s.
void report_idle() {
  Bridge bridge;
  std::this_thread::sleep_for(std::chrono::seconds(10));
  // The usage is known only once the bridge has exited, so it covers its start and its end besides
  // the idle 10 s.
  const rusage usage = bridge.finish();
  std::printf("idle 10 s: cpu %.2f ms (user %.2f, system %.2f), %ld sleeps (about one per poll)\n",
              (seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime)) * 1e3, seconds_of(usage.ru_utime) * 1e3,
              seconds_of(usage.ru_stime) * 1e3, usage.ru_nvcsw);
}

}  // namespace

// The round trips are plain writes, so without the ignored SIGPIPE a bridge that died would kill
// the run instead of reaching fail(). report_idle() runs after the benchmarks whatever their
// status.
int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  halvern_bench::TimingReporter reporter([](const halvern_bench::Seconds& seconds) {
    const auto ratio = [&](const char* bridged, const char* direct) {
      const double base = halvern_bench::seconds_of(seconds, direct);
      return base > 0 ? halvern_bench::seconds_of(seconds, bridged) / base : 0.0;
    };
    std::printf("round trip of %zu bytes: bridge %.1f us, direct %.1f us, ratio %.2f\n", kRequestBytes,
                halvern_bench::seconds_of(seconds, "BM_RoundTripBridge") * 1e6,
                halvern_bench::seconds_of(seconds, "BM_RoundTripDirect") * 1e6,
                ratio("BM_RoundTripBridge", "BM_RoundTripDirect"));
    std::printf("10 MB each way: bridge %.1f ms, direct %.1f ms, ratio %.2f\n",
                halvern_bench::seconds_of(seconds, "BM_Bulk10MbBridge") * 1e3,
                halvern_bench::seconds_of(seconds, "BM_Bulk10MbDirect") * 1e3,
                ratio("BM_Bulk10MbBridge", "BM_Bulk10MbDirect"));
  });
  const int status = halvern_bench::run_benchmarks(argc, argv, reporter);
  report_idle();
  return status;
}
