// Modes with named threads for the stack-sampling tests. Each mode starts one thread
// named after it doing its kind of work; further arguments name more kinds to run beside
// it in the same process. Functions are kept out of line so each shows in the stacks.
//
//   halvern_test_child spinner pump sleeper ticker
#include <pthread.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "child_modes.h"

namespace halvern_mcp::testing::child {
namespace {

std::atomic<std::uint64_t> spins{0};

[[gnu::noinline]] void spin_work() {
  for (;;) {
    for (int i = 0; i < 1000; ++i) spins.fetch_add(1, std::memory_order_relaxed);
  }
}

[[gnu::noinline]] void pump_bytes(int sender, int receiver) {
  char byte = 'x';
  for (;;) {
    if (::send(sender, &byte, 1, 0) != 1) return;
    if (::recv(receiver, &byte, 1, 0) != 1) return;
  }
}

[[gnu::noinline]] void pump_work() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
  pump_bytes(pair[0], pair[1]);
}

[[gnu::noinline]] void condition_wait_forever() {
  static std::mutex mutex;
  static std::condition_variable never;
  std::unique_lock lock(mutex);
  never.wait(lock, [] { return false; });
}

[[gnu::noinline]] void timer_tick_loop(int timer) {
  std::uint64_t expirations = 0;
  for (;;) {
    if (::read(timer, &expirations, sizeof expirations) < 0) return;
  }
}

[[gnu::noinline]] void timer_work() {
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (timer < 0) return;
  itimerspec every{};
  every.it_interval.tv_nsec = 5'000'000;
  every.it_value.tv_nsec = 5'000'000;
  if (::timerfd_settime(timer, 0, &every, nullptr) != 0) return;
  timer_tick_loop(timer);
}

struct Kind {
  std::string_view name;
  void (*work)();
};
constexpr Kind kKinds[] = {
    {"spinner", spin_work}, {"pump", pump_work}, {"sleeper", condition_wait_forever}, {"ticker", timer_work}};

void* run_kind(void* arg) {
  static_cast<const Kind*>(arg)->work();
  return nullptr;
}

bool launch(std::string_view name) {
  for (const auto& kind : kKinds) {
    if (kind.name != name) continue;
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, run_kind, const_cast<Kind*>(&kind)) != 0) return false;
    ::pthread_setname_np(thread, std::string(name).c_str());
    ::pthread_detach(thread);
    return true;
  }
  std::fprintf(stderr, "halvern_test_child: unknown thread kind %.*s\n", static_cast<int>(name.size()), name.data());
  return false;
}

// Options among the further arguments:
//   as-nobody         drop to uid and gid 65534 first (run as root)
//   report-progress   print the spinner's count for each line read from standard input,
//                     the benchmark's work rate
int threads_mode(std::string_view first, std::span<char* const> args) {
  bool report_progress = false;
  for (char* arg : args) {
    const std::string_view option(arg);
    if (option == "as-nobody") {
      if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return 3;
    }
  }
  if (!launch(first)) return 2;
  for (char* arg : args) {
    const std::string_view option(arg);
    if (option == "as-nobody") continue;
    if (option == "report-progress") {
      report_progress = true;
    } else if (!launch(option)) {
      return 2;
    }
  }
  child_ready();
  char line[16];
  while (report_progress && std::fgets(line, sizeof line, stdin) != nullptr) {
    std::printf("%llu\n", static_cast<unsigned long long>(spins.load()));
    std::fflush(stdout);
  }
  sleep_forever();
}

int spinner_mode(std::span<char* const> args) { return threads_mode("spinner", args); }
int pump_mode(std::span<char* const> args) { return threads_mode("pump", args); }
int sleeper_mode(std::span<char* const> args) { return threads_mode("sleeper", args); }
int ticker_mode(std::span<char* const> args) { return threads_mode("ticker", args); }

}  // namespace

HALVERN_CHILD_MODE("spinner", spinner_mode);
HALVERN_CHILD_MODE("pump", pump_mode);
HALVERN_CHILD_MODE("sleeper", sleeper_mode);
HALVERN_CHILD_MODE("ticker", ticker_mode);

}  // namespace halvern_mcp::testing::child
