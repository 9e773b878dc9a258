/*
 * Runs an external program with a deadline and an output cap, and lets other threads end runs in
 * flight. run spawns the tool in its own process group with both outputs on pipes, then polls the
 * pipes, a pidfd and a shared stop event until the tool is reaped and both pipes are closed, or
 * time runs out. stop_all_commands sets a process-wide flag and event, which stay set until
 * resume_commands clears them. find_program is separate: it looks a name up in a given search
 * path.
 */
#include "halvern/platform/command_runner.h"
#include "halvern/platform/command_stop.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace halvern_platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Time a killed tool gets to be reaped before it is left to a background waiter
// (a process stuck in uninterruptible I/O cannot die until the I/O ends).
constexpr std::chrono::milliseconds kKillGrace{1000};

// The stop: a flag for runs about to start, and an eventfd that every run in flight
// polls beside its tool (it stays readable until resume_commands reads it).
std::atomic<bool> stopped{false};
constexpr std::string_view kStoppedMessage = "stopped: the process is ending";

// Made once, on first use. If eventfd fails the value stays -1, and run falls back to checking the
// flag in short slices. Being non-blocking, it lets resume_commands return when no stop is
// pending.
int stop_event() {
  static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

// As a deadline would: the tool did not finish, and no answer came of it.
CommandError stopped_error() { return CommandError{CommandErrorKind::TimedOut, std::string(kStoppedMessage)}; }

struct Stream {
  UniqueFd fd;
  std::string* text = nullptr;
  bool* truncated = nullptr;
  std::size_t limit = 0;
  bool open() const { return fd.get() >= 0; }
};

// Reads what is there; closes the stream at end of file or on an error.
void drain(Stream& stream) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(stream.fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return;
      stream.fd.reset();
      return;
    }
    if (n == 0) {
      stream.fd.reset();
      return;
    }
    // With limit 100, 90 bytes held and 30 read, room is 10: ten are kept and truncated is set.
    // Later bytes are still read and dropped, so a tool that writes more does not block on a full
    // pipe.
    const std::size_t room = stream.limit - std::min(stream.limit, stream.text->size());
    const std::size_t take = std::min(room, static_cast<std::size_t>(n));
    stream.text->append(buffer, take);
    if (take < static_cast<std::size_t>(n)) *stream.truncated = true;
  }
}

// Rounds up, so 0.4 ms left gives 1, and 0 means the deadline has passed; callers rely on that.
// The cap, about 12 days, keeps the value within int for poll.
int milliseconds_until(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
}

// Waits for pid without blocking past deadline; true when it was reaped.
bool reap_until(pid_t pid, int pidfd, SteadyClock::time_point deadline, int* wait_status) {
  for (;;) {
    const pid_t r = waitpid(pid, wait_status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;  // nothing left to wait for
    const int wait_ms = milliseconds_until(deadline);
    if (wait_ms == 0) return false;
    if (pidfd >= 0) {
      pollfd p{pidfd, POLLIN, 0};
      poll(&p, 1, wait_ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait_ms, 10)));
    }
  }
}

// The negative pid addresses the whole process group, so helpers the tool started are killed with
// it.
void kill_group(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);  // in case the group could not be set up
}

}  // namespace

// On Linux, raw status 256 gives code 1, and 139 gives signal 11 with core_dumped set. A status
// that is neither kind sets no code and no signal, which text reports as unknown.
ExitStatus ExitStatus::from_wait_status(int wait_status) {
  ExitStatus status;
  if (WIFEXITED(wait_status)) {
    status.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    status.signal = WTERMSIG(wait_status);
    status.core_dumped = WCOREDUMP(wait_status);
  }
  return status;
}

std::string ExitStatus::text() const {
  if (code) return fmt::format("exit status: {}", *code);
  if (signal) {
    const char* abbrev = sigabbrev_np(*signal);
    std::string out = abbrev ? fmt::format("signal: {} (SIG{})", *signal, abbrev)
                             : fmt::format("signal: {}", *signal);
    if (core_dumped) out += " (core dumped)";
    return out;
  }
  return "unknown exit status";
}

void stop_all_commands() {
  // The flag refuses new runs; a run that passed that check just before still finds the event
  // readable when it polls.
  stopped.store(true, std::memory_order_release);
  const std::uint64_t one = 1;
  while (::write(stop_event(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool commands_stopped() { return stopped.load(std::memory_order_acquire); }

// One read takes the eventfd's count back to zero, however many stops were written to it.
void resume_commands() {
  std::uint64_t count = 0;
  while (::read(stop_event(), &count, sizeof count) < 0 && errno == EINTR) {
  }
  stopped.store(false, std::memory_order_release);
}

// A tool that exits with a non-zero code or dies by a signal still gives a CommandOutput; errors
// are for commands that could not start, ran out of time, were stopped or failed in poll. The
// deadline counts from entry, so spawning uses up part of it.
std::expected<CommandOutput, CommandError> SystemCommandRunner::run(const CommandRequest& request) {
  const auto deadline = SteadyClock::now() + request.timeout;
  if (request.argv.empty() || request.argv[0].empty()) {
    return std::unexpected(CommandError{CommandErrorKind::SpawnFailed, "empty command"});
  }
  if (commands_stopped()) return std::unexpected(stopped_error());

  CommandOutput output;
  Stream streams[2];  // standard output, standard error: the read ends
  UniqueFd out_write, err_write;
  for (int i = 0; i < 2; ++i) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      return std::unexpected(CommandError{CommandErrorKind::SpawnFailed, os_error_text(errno)});
    }
    streams[i].fd.reset(ends[0]);
    (i == 0 ? out_write : err_write).reset(ends[1]);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  // Comes after the dup2 steps, which need the pipe ends still open, and keeps other inherited
  // descriptors from the tool.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the blocked mask would survive exec, so the tool starts with default
  // handling and nothing blocked. Group 0 makes it leader of a new group whose id is its pid,
  // which kill_group depends on.
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.reserve(request.argv.size() + 1);
  for (const auto& arg : request.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // A present but empty environment gives the tool no variables at all; an absent one passes on
  // this process's own.
  if (request.environment) {
    for (const auto& entry : *request.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }
  char** env = request.environment ? envp.data() : environ;

  pid_t pid = -1;
  // A bare name is looked up in this process's PATH, not in one from request.environment. Both
  // spawn calls return the error number itself, so errno is not consulted.
  const bool search = request.argv[0].find('/') == std::string::npos;
  const int spawned = search ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), env)
                             : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    return std::unexpected(CommandError{CommandErrorKind::SpawnFailed, os_error_text(spawned)});
  }
  // While this process holds a write end, the matching read end cannot reach end of file.
  out_write.reset();
  err_write.reset();

  streams[0].text = &output.stdout_text;
  streams[0].truncated = &output.stdout_truncated;
  streams[1].text = &output.stderr_text;
  streams[1].truncated = &output.stderr_truncated;
  for (auto& s : streams) {
    s.limit = request.output_limit;
    fcntl(s.fd.get(), F_SETFL, fcntl(s.fd.get(), F_GETFL) | O_NONBLOCK);
  }

  // A pidfd lets poll() wake on the exit; kernels before 5.3 have none.
  UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  bool reaped = false;
  int wait_status = 0;

  bool stop = false;
  // The tool's exit alone does not end the loop: what is left in the pipes is read until both
  // close.
  while (!reaped || streams[0].open() || streams[1].open()) {
    const int wait_ms = milliseconds_until(deadline);
    if (wait_ms == 0) break;
    pollfd fds[4];
    nfds_t count = 0;
    int index[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 2; ++i) {
      if (streams[i].open()) {
        index[count] = i;
        fds[count++] = pollfd{streams[i].fd.get(), POLLIN, 0};
      }
    }
    const bool watch_pidfd = !reaped && pidfd.get() >= 0;
    if (watch_pidfd) fds[count++] = pollfd{pidfd.get(), POLLIN, 0};
    // If no stop event is added, stop_index equals count, and the check after poll does not touch
    // an unfilled slot.
    const nfds_t stop_index = count;
    if (stop_event() >= 0) fds[count++] = pollfd{stop_event(), POLLIN, 0};
    // Without a pidfd (or a stop event) the exit is noticed by polling in short slices.
    const int slice = (!reaped && pidfd.get() < 0) || stop_event() < 0 ? std::min(wait_ms, 10) : wait_ms;
    const int ready = poll(fds, count, slice);
    if (commands_stopped() || (stop_index < count && fds[stop_index].revents != 0)) {
      stop = true;
      break;
    }
    if (ready < 0 && errno != EINTR) {
      const int code = errno;
      kill_group(pid);
      reap_until(pid, pidfd.get(), SteadyClock::now() + kKillGrace, &wait_status);
      return std::unexpected(CommandError{CommandErrorKind::Io, os_error_text(code)});
    }
    // index is -1 for the pidfd and stop slots. Any revents counts, since a closed write end may
    // show as a hang-up without POLLIN, and drain must run to see the end of file.
    for (nfds_t k = 0; k < count; ++k) {
      if (index[k] >= 0 && fds[k].revents != 0) drain(streams[index[k]]);
    }
    if (!reaped) {
      const pid_t r = waitpid(pid, &wait_status, WNOHANG);
      if (r == pid) reaped = true;
    }
  }

  if (!reaped || stop) {
    kill_group(pid);
    if (!reaped && !reap_until(pid, pidfd.get(), SteadyClock::now() + kKillGrace, &wait_status)) {
      // Still alive (uninterruptible I/O): let a background waiter reap it later.
      std::thread([pid] {
        int ignored;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
    if (stop) return std::unexpected(stopped_error());
    return std::unexpected(CommandError{
        CommandErrorKind::TimedOut, fmt::format("timed out after {} ms", request.timeout.count())});
  }
  if (streams[0].open() || streams[1].open()) {
    // The tool exited but something it started still holds its output open past the
    // deadline: end that group and keep what was read.
    kill_group(pid);
  }
  output.status = ExitStatus::from_wait_status(wait_status);
  return output;
}

// A name with a slash is tested as it stands; otherwise the first match in search_path order wins.
// Directories can pass the execute check too, hence the regular-file test.
std::optional<std::string> find_program(std::string_view name, std::string_view search_path) {
  auto executable = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (executable(path)) return path;
    return std::nullopt;
  }
  std::size_t i = 0;
  while (i <= search_path.size()) {
    std::size_t end = search_path.find(':', i);
    if (end == std::string_view::npos) end = search_path.size();
    const std::string_view dir = search_path.substr(i, end - i);
    // Empty and relative entries are skipped: /usr/bin::bin:/bin tries just /usr/bin and /bin.
    if (!dir.empty() && dir.front() == '/') {
      std::string path = fmt::format("{}/{}", dir, name);
      if (executable(path)) return path;
    }
    i = end + 1;
  }
  return std::nullopt;
}

}  // namespace halvern_platform
