// The ptrace sampler: elfutils' libdwfl attaches to one thread at a time, unwinds it and
// lets it go, every interval, for every thread of every requested pid.
#include "halvern/mcp/reports/process/sampling/stack_sampler.h"

#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <future>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "halvern/mcp/reports/process/process_facts.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/text.h"

namespace halvern_mcp::reports::process::sampling {
namespace {

using Clock = std::chrono::steady_clock;

// Deeper stacks are cut at their innermost frames; a corrupt stack cannot run away.
constexpr std::size_t kMaxFrames = 256;
// Ticks in a row in which no thread of a live pid could be unwound before it fails.
constexpr int kFailedTicksLimit = 3;
// Addresses outside every module remembered, so they stop asking for a new report.
constexpr std::size_t kUnknownAddressLimit = 4096;

constexpr std::string_view kDebugRoot = "/usr/lib/debug/.build-id/";

// Separate debug files come only from this machine's /usr/lib/debug, by build id.
// libdwfl's standard lookups fall back to debuginfod servers when DEBUGINFOD_URLS is set,
// which would send every module's build id over the network; they are never used here.
int find_local_debuginfo(Dwfl_Module* module, void**, const char*, Dwarf_Addr, const char*, const char*,
                         GElf_Word, char** debuginfo_file_name) noexcept {
  const unsigned char* bits = nullptr;
  GElf_Addr vaddr = 0;
  const int length = dwfl_module_build_id(module, &bits, &vaddr);
  if (length < 2 || bits == nullptr) return -1;
  char path[kDebugRoot.size() + 2 * 64 + 16];
  std::size_t at = 0;
  std::memcpy(path, kDebugRoot.data(), kDebugRoot.size());
  at += kDebugRoot.size();
  static constexpr char kHex[] = "0123456789abcdef";
  const int bytes = std::min(length, 64);
  for (int i = 0; i < bytes; ++i) {
    path[at++] = kHex[bits[i] >> 4];
    path[at++] = kHex[bits[i] & 0xf];
    if (i == 0) path[at++] = '/';
  }
  std::memcpy(path + at, ".debug", 7);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  *debuginfo_file_name = ::strdup(path);
  return fd;
}

char* no_debuginfo_path = nullptr;
const Dwfl_Callbacks kCallbacks = {
    .find_elf = dwfl_linux_proc_find_elf,
    .find_debuginfo = find_local_debuginfo,
    .section_address = dwfl_offline_section_address,
    .debuginfo_path = &no_debuginfo_path,
};

struct DwflDeleter {
  void operator()(Dwfl* dwfl) const { dwfl_end(dwfl); }
};
using DwflHandle = std::unique_ptr<Dwfl, DwflDeleter>;

std::string sample_error(std::uint32_t pid, std::string_view error) { return fmt::format("sample {}: {}", pid, error); }

std::string errno_text(int error) { return halvern_platform::os_error_text(error); }

std::string dwfl_error_text(int fallback_errno) {
  const int code = dwfl_errno();
  if (code == 0) return errno_text(fallback_errno);
  const char* message = dwfl_errmsg(code);
  return message != nullptr ? std::string(message) : errno_text(fallback_errno);
}

std::string read_proc_text(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[256];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got <= 0) return {};
  std::string_view text(buffer, static_cast<std::size_t>(got));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.remove_suffix(1);
  return std::string(text);
}

// Gone, or a zombie that no ptrace can stop any more.
bool process_ended(std::uint32_t pid) {
  const halvern_platform::FileReader files;
  if (!process_exists(files, pid)) return true;
  const std::string stat = read_proc_text(fmt::format("/proc/{}/stat", pid));
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return true;
  const char state = stat[close + 2];
  return state == 'Z' || state == 'X';
}

// libdwfl attaches to a thread, waits for its stop, unwinds it and detaches. A thread
// killed while it is stopped leaves the stop on its own, so the detach fails and it ends
// as a zombie that only this thread, its tracer, can wait for. Unwaited, it keeps its
// process's thread group from emptying; the leader's end is then never reported, and
// libdwfl's wait for the leader's stop on the next attach would wait forever (and the
// process's parent with it). Such a thread is waited for here, on its way out; any other
// thread is not ours to wait for and the call returns at once. Leaders are never waited
// for: a leader's end belongs to its parent, which may be this process.
void release_thread_left_traced(std::uint32_t pid, std::uint32_t tid) {
  if (tid == pid) return;
  const auto thread = static_cast<pid_t>(tid);
  // Between the kill and its end a thread is gone within moments; this only bounds a
  // thread stuck in the kernel on its way out.
  const auto give_up_at = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(thread, &status, __WALL | WNOHANG);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;  // not traced by this thread: the detach went through
    if (got == thread) {
      // A stop not yet reported (a signal arrived after the detach failed): let it go on
      // with the signal it stopped for.
      if (WIFSTOPPED(status)) {
        const int signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
        ::ptrace(PTRACE_DETACH, thread, nullptr, reinterpret_cast<void*>(static_cast<std::intptr_t>(signal)));
      }
      return;
    }
    // Still traced, nothing new to report: either stopped with its stop already reported
    // (then the detach now succeeds) or on its way to its end.
    if (::ptrace(PTRACE_DETACH, thread, nullptr, nullptr) == 0) return;
    if (Clock::now() >= give_up_at) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string demangled(const char* name) {
  if (name[0] == '_' && name[1] == 'Z') {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && readable != nullptr) {
      std::string out(readable);
      std::free(readable);
      return out;
    }
    std::free(readable);
  }
  return name;
}

std::string module_file_name(Dwfl_Module* module) {
  const char* name = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (name == nullptr || name[0] == '\0') return "???";
  std::string_view text(name);
  const std::size_t slash = text.rfind('/');
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// One pid's part of the session.
class ProcessSession {
 public:
  explicit ProcessSession(std::uint32_t pid) : pid_(pid) {}

  [[nodiscard]] std::optional<std::string> open() {
    if (pid_ == static_cast<std::uint32_t>(::getpid())) return sample_error(pid_, "Halvern cannot sample its own process");
    if (process_ended(pid_)) return sample_error(pid_, errno_text(ESRCH));
    if (auto failed = attach()) return failed;
    name_ = read_proc_text(fmt::format("/proc/{}/comm", pid_));
    return std::nullopt;
  }

  // A new libdwfl handle on the process, its modules reported.
  [[nodiscard]] std::optional<std::string> attach() {
    dwfl_.reset(dwfl_begin(&kCallbacks));
    if (!dwfl_) return sample_error(pid_, dwfl_error_text(ENOMEM));
    if (auto failed = report_modules()) return failed;
    const int attached = dwfl_linux_proc_attach(dwfl_.get(), static_cast<pid_t>(pid_), false);
    if (attached != 0) {
      if (process_ended(pid_)) return sample_error(pid_, errno_text(ESRCH));
      return sample_error(pid_, attached > 0 ? errno_text(attached) : dwfl_error_text(EPERM));
    }
    return std::nullopt;
  }

  // One tick over every thread; an error fails the session.
  [[nodiscard]] std::optional<std::string> tick() {
    if (reopen_) {
      reopen_ = false;
      if (process_ended(pid_)) return sample_error(pid_, errno_text(ESRCH));
      if (auto failed = attach()) return failed;
    }
    ok_ = 0;
    first_error_.clear();
    report_wanted_ = false;
    errno = 0;
    if (dwfl_getthreads(dwfl_.get(), &ProcessSession::on_thread, this) != 0 && first_error_.empty()) {
      first_error_ = dwfl_error_text(errno);
    }
    if (report_wanted_) {
      // A frame fell outside every module: something was mapped since the last report.
      if (auto failed = report_modules(); failed && process_ended(pid_)) return sample_error(pid_, errno_text(ESRCH));
      for (const Dwarf_Addr address : pending_unknown_) {
        if (unknown_.size() < kUnknownAddressLimit) unknown_.insert(address);
      }
      pending_unknown_.clear();
      resolved_.clear();
    }
    if (ok_ > 0) {
      failed_ticks_ = 0;
      return std::nullopt;
    }
    if (process_ended(pid_)) return sample_error(pid_, errno_text(ESRCH));
    if (++failed_ticks_ >= kFailedTicksLimit) {
      return sample_error(pid_, first_error_.empty() ? errno_text(EPERM) : first_error_);
    }
    return std::nullopt;
  }

  [[nodiscard]] std::string render(std::chrono::milliseconds interval) const {
    std::vector<ThreadSamples> threads;
    threads.reserve(threads_.size());
    for (const auto& [tid, thread] : threads_) threads.push_back(thread);
    return render_call_graph(pid_, name_, interval, threads, frames_);
  }

 private:
  struct Capture {
    std::array<Dwarf_Addr, kMaxFrames> pcs{};
    std::size_t count = 0;
  };

  std::uint32_t pid_;
  DwflHandle dwfl_;
  std::string name_;
  std::map<std::uint32_t, ThreadSamples> threads_;  // by tid, the order of the output
  std::vector<SampledFrame> frames_;
  std::map<std::pair<std::string, std::string>, std::uint32_t> frame_ids_;
  std::unordered_map<Dwarf_Addr, std::uint32_t> resolved_;
  std::unordered_set<Dwarf_Addr> unknown_;
  std::vector<Dwarf_Addr> pending_unknown_;
  std::vector<std::uint32_t> stack_;
  bool report_wanted_ = false;
  bool reopen_ = false;
  int ok_ = 0;
  int failed_ticks_ = 0;
  std::string first_error_;

  [[nodiscard]] std::optional<std::string> report_modules() {
    dwfl_report_begin(dwfl_.get());
    const int reported = dwfl_linux_proc_report(dwfl_.get(), static_cast<pid_t>(pid_));
    const int saved = errno;
    dwfl_report_end(dwfl_.get(), nullptr, nullptr);
    if (reported == 0) return std::nullopt;
    if (process_ended(pid_)) return sample_error(pid_, errno_text(ESRCH));
    return sample_error(pid_, reported > 0 ? errno_text(reported) : dwfl_error_text(saved));
  }

  static int on_frame(Dwfl_Frame* frame, void* arg) noexcept {
    auto* capture = static_cast<Capture*>(arg);
    Dwarf_Addr pc = 0;
    bool activation = false;
    if (!dwfl_frame_pc(frame, &pc, &activation)) return DWARF_CB_ABORT;
    // A return address points past its call; the call is what names the frame.
    capture->pcs[capture->count++] = activation || pc == 0 ? pc : pc - 1;
    return capture->count == kMaxFrames ? DWARF_CB_ABORT : DWARF_CB_OK;
  }

  static int on_thread(Dwfl_Thread* thread, void* arg) noexcept {
    auto* self = static_cast<ProcessSession*>(arg);
    Capture capture;
    errno = 0;
    const int unwound = dwfl_thread_getframes(thread, &ProcessSession::on_frame, &capture);
    const int saved = errno;
    const auto tid = static_cast<std::uint32_t>(dwfl_thread_tid(thread));
    release_thread_left_traced(self->pid_, tid);
    if (unwound != 0 && capture.count == 0) {
      // Not stopped: gone meanwhile, refused, or no registers to start from. libdwfl may
      // still count a thread that went between its attach and its registers as attached
      // (and would abort on the next thread's attach), so this handle is used no more:
      // the next tick starts with a new one.
      if (self->first_error_.empty()) self->first_error_ = dwfl_error_text(saved);
      self->reopen_ = true;
      return DWARF_CB_ABORT;
    }
    (void)dwfl_errno();  // an unwind that ended early is still a sample
    try {
      self->record(tid, capture);
    } catch (...) {
      return DWARF_CB_ABORT;
    }
    return DWARF_CB_OK;
  }

  void record(std::uint32_t tid, const Capture& capture) {
    ++ok_;
    auto [entry, created] = threads_.try_emplace(tid);
    ThreadSamples& thread = entry->second;
    if (created) {
      thread.tid = tid;
      thread.name = read_proc_text(fmt::format("/proc/{}/task/{}/comm", pid_, tid));
    }
    if (thread.sample_count < UINT32_MAX) ++thread.sample_count;

    stack_.clear();
    for (std::size_t i = 0; i < capture.count; ++i) stack_.push_back(resolve(capture.pcs[i]));
    // The innermost frame with a name says whether the thread was only waiting; glibc's
    // own helpers below it often have none.
    for (const std::uint32_t id : stack_) {
      const std::string& function = frames_[id].function;
      if (function.starts_with("0x")) continue;
      if (wait_frame(function)) return;
      break;
    }
    std::reverse(stack_.begin(), stack_.end());
    thread.tree.add(stack_);
  }

  std::uint32_t frame_id(std::string function, std::string module) {
    auto key = std::make_pair(std::move(function), std::move(module));
    const auto found = frame_ids_.find(key);
    if (found != frame_ids_.end()) return found->second;
    const auto id = static_cast<std::uint32_t>(frames_.size());
    frames_.push_back(SampledFrame{key.first, key.second});
    frame_ids_.emplace(std::move(key), id);
    return id;
  }

  std::uint32_t resolve(Dwarf_Addr pc) {
    if (const auto found = resolved_.find(pc); found != resolved_.end()) return found->second;
    Dwfl_Module* module = dwfl_addrmodule(dwfl_.get(), pc);
    if (module == nullptr) {
      if (!unknown_.contains(pc) && unknown_.size() < kUnknownAddressLimit) {
        report_wanted_ = true;
        pending_unknown_.push_back(pc);
      }
      return frame_id(fmt::format("0x{:x}", pc), "???");
    }
    const char* name = dwfl_module_addrname(module, pc);
    const std::uint32_t id =
        frame_id(name != nullptr && name[0] != '\0' ? demangled(name) : fmt::format("0x{:x}", pc), module_file_name(module));
    resolved_.emplace(pc, id);
    return id;
  }
};

std::expected<std::vector<std::string>, std::string> run_session(std::vector<std::uint32_t> pids,
                                                                 std::uint64_t duration_seconds,
                                                                 std::chrono::milliseconds interval,
                                                                 const std::atomic<bool>& given_up,
                                                                 const std::atomic<bool>& stopped) {
  std::vector<std::unique_ptr<ProcessSession>> sessions;
  for (const std::uint32_t pid : pids) {
    sessions.push_back(std::make_unique<ProcessSession>(pid));
    if (auto failed = sessions.back()->open()) return std::unexpected(std::move(*failed));
  }
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(std::min<std::uint64_t>(duration_seconds, 86'400));
  for (std::int64_t tick = 0;; ++tick) {
    const auto due = start + tick * interval;
    if (due >= end) break;
    if (given_up.load()) return std::unexpected(sample_error(pids.front(), "sampling was given up"));
    if (stopped.load()) return std::unexpected(std::string(kStoppedError));
    std::this_thread::sleep_until(due);
    for (auto& session : sessions) {
      if (auto failed = session->tick()) return std::unexpected(std::move(*failed));
    }
    // A late tick is not made up for: the next one keeps to the schedule.
    const auto behind = (Clock::now() - start) / interval;
    if (behind > tick) tick = behind;
  }
  std::vector<std::string> texts;
  texts.reserve(sessions.size());
  for (const auto& session : sessions) texts.push_back(session->render(interval));
  return texts;
}

class LinuxStackSampler final : public StackSampler {
 public:
  explicit LinuxStackSampler(SamplerOptions options) : options_(options) {
    if (options_.interval.count() <= 0) options_.interval = std::chrono::milliseconds(10);
  }

  [[nodiscard]] std::expected<std::vector<std::string>, std::string> sample(
      std::span<const std::uint32_t> pids, std::uint64_t duration_seconds) const override {
    return sample_until_stopped(pids, duration_seconds, StopToken());
  }

  [[nodiscard]] std::expected<std::vector<std::string>, std::string> sample_until_stopped(
      std::span<const std::uint32_t> pids, std::uint64_t duration_seconds, const StopToken& stop) const override {
    if (pids.empty()) return std::vector<std::string>{};
    // ptrace belongs to the thread that attached, so the whole session runs on one
    // thread of its own. Should it hang (a thread that never stops), the caller is let go
    // at the deadline and the session ends itself once libdwfl returns.
    struct Job {
      std::promise<std::expected<std::vector<std::string>, std::string>> result;
      std::atomic<bool> given_up{false};
      // Set by the caller's thread, the only one that asks the stop token.
      std::atomic<bool> stopped{false};
    };
    auto job = std::make_shared<Job>();
    auto future = job->result.get_future();
    std::vector<std::uint32_t> owned(pids.begin(), pids.end());
    const auto interval = options_.interval;
    const std::uint32_t first = pids.front();
    std::thread worker([job, owned = std::move(owned), duration_seconds, interval, first]() mutable {
      try {
        job->result.set_value(
            run_session(std::move(owned), duration_seconds, interval, job->given_up, job->stopped));
      } catch (const std::exception& error) {
        job->result.set_value(std::unexpected(sample_error(first, error.what())));
      }
    });
    const auto deadline = std::chrono::seconds(std::min<std::uint64_t>(duration_seconds, 86'400)) + options_.grace;
    const auto give_up_at = std::chrono::steady_clock::now() + deadline;
    while (true) {
      if (future.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready) {
        worker.join();
        return future.get();
      }
      if (stop_requested(stop)) job->stopped.store(true);
      if (std::chrono::steady_clock::now() >= give_up_at) break;
    }
    job->given_up.store(true);
    worker.detach();
    return std::unexpected(sample_error(
        pids.front(), fmt::format("sampling did not finish within {} seconds",
                                  std::chrono::duration_cast<std::chrono::seconds>(deadline).count())));
  }

 private:
  SamplerOptions options_;
};

}  // namespace

std::unique_ptr<StackSampler> make_system_stack_sampler(SamplerOptions options) {
  return std::make_unique<LinuxStackSampler>(options);
}

const StackSampler& system_stack_sampler() {
  static const LinuxStackSampler sampler{SamplerOptions{}};
  return sampler;
}

}  // namespace halvern_mcp::reports::process::sampling
