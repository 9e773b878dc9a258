// MCP round trips against a real engine object serving its Unix socket, in temporary
// HOME and XDG folders: ping, two small tools and tools/list, over one connection and
// over eight at once. A bare one-thread echo server answers the same request bytes with
// the same reply bytes in the same run, so the ratios show what the server adds to the
// socket itself. Each call is timed alone; the table at the end gives p50 and p99.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "halvern/ffi/monitor_engine.h"
#include "halvern/platform/environment.h"
#include "halvern/platform/socket.h"
#include "temp_folder.h"
#include "timing_reporter.h"

namespace {

using Clock = std::chrono::steady_clock;

// The line is both what is sent and the key under which the echo server finds its reply. calls is
// the total over all connections, not per connection.
struct Request {
  const char* name;
  std::string line;  // newline-framed, the same bytes every call
  int calls;
};

// The registered benchmarks hold references to these elements, so the vector has to stay unchanged
// until the run ends.
const std::vector<Request>& requests() {
  static const std::vector<Request> all = {
      {"ping", R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
               "\n",
       10'000},
      {"runtime_lag",
       R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"halvern_runtime_lag","arguments":{}}})"
       "\n",
       10'000},
      {"capability_status",
       R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"halvern_capability_status","arguments":{}}})"
       "\n",
       10'000},
      {"tools_list", R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})"
                     "\n",
       1'000},
  };
  return all;
}

// One newline-framed client connection.
class LineClient {
 public:
  explicit LineClient(const std::string& path) {
    auto stream = halvern_platform::SocketStream::connect_unix(path);
    if (!stream) throw std::runtime_error("connect " + path + ": " + stream.error());
    stream_.emplace(std::move(*stream));
  }

  // Writes the line and reads up to the reply's line feed; returns the reply's size.
  std::size_t round_trip(std::string_view line) { return reply_to(line).size(); }

  // Searches the bytes left from earlier reads before reading more. With "ab\ncd" pending it
  // returns "ab\n" and keeps "cd" for the next call. A reply larger than the 64 KiB buffer is
  // gathered over several reads.
  std::string reply_to(std::string_view line) {
    if (!stream_->write_all(line)) throw std::runtime_error("write failed");
    for (;;) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        std::string reply = pending_.substr(0, end + 1);
        pending_.erase(0, end + 1);
        return reply;
      }
      char buffer[65536];
      auto got = stream_->read_some(buffer);
      if (!got || *got == 0) throw std::runtime_error("the server closed the connection");
      pending_.append(buffer, *got);
    }
  }

 private:
  std::optional<halvern_platform::SocketStream> stream_;
  std::string pending_;
};

// One thread, poll over the listener and every client; each complete request line is
// answered with the reply recorded for it.
class EchoServer {
 public:
  EchoServer(const std::string& path, std::map<std::string, std::string> replies) : replies_(std::move(replies)) {
    auto listener = halvern_platform::UnixListener::bind(path);
    if (!listener) throw std::runtime_error("echo bind: " + listener.error());
    listener_.emplace(std::move(*listener));
    if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
    // Started last, because serve() uses the listener and the pipe at once.
    thread_ = std::thread([this] { serve(); });
  }
  // The byte in the pipe wakes poll, and serve() returns. The pipe is closed after the join, so
  // the thread never polls a closed descriptor.
  ~EchoServer() {
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

 private:
  struct Client {
    halvern_platform::UniqueFd fd;
    std::string pending;
  };

  void serve() {
    std::vector<Client> clients;
    for (;;) {
      // Rebuilt each round with the wake pipe at 0 and the listener at 1, so clients[k] sits at
      // fds[k + 2].
      std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_->fd(), POLLIN, 0}};
      for (const auto& client : clients) fds.push_back({client.fd.get(), POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) return;
      if (fds[1].revents & POLLIN) {
        // The new client has no entry in fds yet. The loop below runs to fds.size() and leaves it
        // for the next round, and appending does not shift the others.
        if (auto accepted = listener_->accept()) clients.push_back({std::move(*accepted), {}});
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        Client& client = clients[i - 2];
        char buffer[65536];
        const ssize_t got = ::read(client.fd.get(), buffer, sizeof buffer);
        if (got <= 0) {
          // Marks the client as gone without erasing it, since an erase here would shift the
          // clients that fds[i] still refers to. The erase_if after the loop removes it.
          client.fd = {};
          continue;
        }
        client.pending.append(buffer, static_cast<std::size_t>(got));
        // One read may bring several requests or part of one. Complete lines are answered in
        // order, and the rest waits in pending.
        for (auto end = client.pending.find('\n'); end != std::string::npos; end = client.pending.find('\n')) {
          // The key keeps its line feed, as the recorded request lines do. A line that was not
          // recorded gets no answer.
          const auto found = replies_.find(client.pending.substr(0, end + 1));
          client.pending.erase(0, end + 1);
          if (found == replies_.end()) continue;
          const std::string& reply = found->second;
          for (std::size_t sent = 0; sent < reply.size();) {
            const ssize_t n = ::send(client.fd.get(), reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
          }
        }
      }
      std::erase_if(clients, [](const Client& c) { return !c.fd; });
    }
  }

  std::map<std::string, std::string> replies_;
  std::optional<halvern_platform::UnixListener> listener_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// The engine, its socket and the echo server, built once for the whole run.
struct Peers {
  // Declared first and so destroyed last, after the engine and the echo server whose sockets lie
  // inside it.
  halvern_bench::TempFolder folder;
  std::shared_ptr<halvern_ffi::MonitorEngine> engine;
  std::string engine_socket;
  std::string echo_socket;
  std::unique_ptr<EchoServer> echo;

  Peers() {
    const std::string root = folder.path().string();
    for (const char* sub : {"data", "config", "cache", "state", "run"}) std::filesystem::create_directories(folder.path() / sub);
    auto outer = halvern_platform::process_environment();
    // Sends the home and XDG lookups to the temporary folder and passes other names on to the real
    // environment. root and outer are captured by value, because the function is handed to the
    // engine and must not refer to locals of this constructor.
    halvern_platform::EnvironmentLookup environment = [root, outer](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return root;
      if (name == "XDG_DATA_HOME") return root + "/data";
      if (name == "XDG_CONFIG_HOME") return root + "/config";
      if (name == "XDG_CACHE_HOME") return root + "/cache";
      if (name == "XDG_STATE_HOME") return root + "/state";
      if (name == "XDG_RUNTIME_DIR") return root + "/run";
      // Reported as unset, so a value in the caller's environment does not reach the engine
      // through this lookup.
      if (name == "HALVERN_MCP_SOCKET_PATH") return std::nullopt;
      return outer(name);
    };
    auto created = halvern_ffi::MonitorEngine::create(std::move(environment));
    if (!created) throw std::runtime_error("engine: " + created.error());
    engine = std::move(*created);
    engine_socket = root + "/run/mcp.sock";
    if (auto error = engine->start_local_mcp_server(engine_socket); !error.empty())
      throw std::runtime_error("MCP server: " + error);

    // The first capability call waits for the engine's first published snapshot, so no
    // timed call does; the replies recorded here are what the echo server sends back.
    LineClient client(engine_socket);
    std::map<std::string, std::string> replies;
    for (const auto& request : requests()) {
      std::string reply = client.reply_to(request.line);
      // Position 1 is right after the opening brace, so an "error" key counts only as the first
      // key of the reply, not inside a tool's text. The run goes on after the warning, and the
      // echo server plays back the same reply.
      if (reply.find("\"isError\":true") != std::string::npos || reply.find("\"error\":") == 1)
        std::fprintf(stderr, "warning: %s answers %s", request.name, reply.substr(0, 200).c_str());
      replies[request.line] = std::move(reply);
    }
    echo_socket = root + "/run/echo.sock";
    echo = std::make_unique<EchoServer>(echo_socket, std::move(replies));
  }
  ~Peers() {
    echo.reset();
    if (engine) engine->stop_local_mcp_server();
  }
};

// Points at the Peers object in main while the benchmarks run; round_trips() takes the socket
// paths from it.
Peers* peers = nullptr;

struct Percentiles {
  double p50_us = 0;
  double p99_us = 0;
};
// Written by round_trips() and read by summary(), both with the key from bench_name(), such as
// "echo/ping/connections:8".
std::map<std::string, Percentiles, std::less<>> results;

std::string bench_name(const Request& request, bool echo, int connections) {
  return std::string(echo ? "echo/" : "halvern/") + request.name + "/connections:" + std::to_string(connections);
}

// Takes two kinds of time: each call alone, for the percentiles, and the whole batch from the
// start of the threads to the last join, which is the time reported to the library. Connections
// are opened before either clock starts.
void round_trips(benchmark::State& state, const Request& request, bool echo, int connections) {
  const std::string& path = echo ? peers->echo_socket : peers->engine_socket;
  std::vector<double> all;
  for (auto _ : state) {
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int c = 0; c < connections; ++c) clients.push_back(std::make_unique<LineClient>(path));
    // One vector per thread, so the samples need no lock; they are merged after the join.
    std::vector<std::vector<double>> samples(static_cast<std::size_t>(connections));
    std::atomic<bool> failed{false};
    // 10,000 calls over 8 connections make 1,250 each, and 1,000 make 125. A remainder would be
    // dropped.
    const int per_connection = request.calls / connections;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
      threads.emplace_back([&, c] {
        auto& mine = samples[static_cast<std::size_t>(c)];
        mine.reserve(static_cast<std::size_t>(per_connection));
        // An exception leaving a thread's function would end the program, so it becomes a flag
        // that is checked after the join.
        try {
          for (int i = 0; i < per_connection; ++i) {
            const auto before = Clock::now();
            benchmark::DoNotOptimize(clients[static_cast<std::size_t>(c)]->round_trip(request.line));
            mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
          }
        } catch (const std::exception&) {
          failed = true;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (failed) {
      // Returning here stores no result, so summary() leaves out this row.
      state.SkipWithError("a round trip failed");
      return;
    }
    for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
  }
  std::sort(all.begin(), all.end());
  if (all.empty()) return;
  // Picks the sample at position q * size of the sorted list: with 10,000 samples p50 is all[5000]
  // and p99 is all[9900]. The min keeps the index inside the list.
  const auto at = [&](double q) { return all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))]; };
  Percentiles p{at(0.50), at(0.99)};
  state.counters["p50_us"] = p.p50_us;
  state.counters["p99_us"] = p.p99_us;
  state.counters["calls"] = static_cast<double>(all.size());
  results[bench_name(request, echo, connections)] = p;
}

void summary(const halvern_bench::Seconds&) {
  std::printf("\n%-18s %5s %10s %10s %10s %10s %8s %8s\n", "request", "conns", "p50 us", "p99 us", "echo p50",
              "echo p99", "x p50", "x p99");
  // These counts must match those registered in main, or the lookups find nothing.
  for (const int connections : {1, 8}) {
    for (const auto& request : requests()) {
      const auto mine = results.find(bench_name(request, false, connections));
      const auto echo = results.find(bench_name(request, true, connections));
      // A row needs both sides, so it is skipped when either benchmark failed or was not run.
      if (mine == results.end() || echo == results.end()) continue;
      const Percentiles& m = mine->second;
      const Percentiles& e = echo->second;
      // The last two columns divide the engine's time by the echo's: 60 us against 20 us prints
      // 3.00.
      std::printf("%-18s %5d %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f\n", request.name, connections, m.p50_us,
                  m.p99_us, e.p50_us, e.p99_us, e.p50_us > 0 ? m.p50_us / e.p50_us : 0.0,
                  e.p99_us > 0 ? m.p99_us / e.p99_us : 0.0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Peers built;
    peers = &built;
    for (const int connections : {1, 8}) {
      for (const auto& request : requests()) {
        for (const bool echo : {true, false}) {
          benchmark::RegisterBenchmark(bench_name(request, echo, connections).c_str(),
                                       [&request, echo, connections](benchmark::State& state) {
                                         // request refers to the static list, while echo and
                                         // connections are loop variables and are copied. One
                                         // iteration is enough, since it already makes thousands
                                         // of separately timed calls.
                                         round_trips(state, request, echo, connections);
                                       })
              ->Iterations(1)
              ->UseManualTime()
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
    halvern_bench::TimingReporter reporter(summary);
    const int status = halvern_bench::run_benchmarks(argc, argv, reporter);
    // Cleared before built is destroyed on return, so the pointer does not outlive the object.
    peers = nullptr;
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mcp_round_trip: %s\n", error.what());
    return 1;
  }
}
