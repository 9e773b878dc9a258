// halvern/mcp/reports/process/sampling/stack_sampler.h
//
// Who takes the stack samples, and the "Call graph:" text they are rendered as.
//
//   const StackSampler& sampler = system_stack_sampler();
//   auto texts = sampler.sample(pids, 3);   // one call graph per pid, in pid order
//
// The system sampler attaches to each thread with ptrace only while it unwinds it
// (elfutils libdw), every interval, across all requested pids in one session. Symbols
// come only from local files: the binaries' own tables and /usr/lib/debug.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvern/mcp/reports/stop_token.h"

namespace halvern_mcp::reports::process::sampling {

class StackSampler {
 public:
  virtual ~StackSampler() = default;
  // Samples every pid for duration_seconds in one session and returns each pid's
  // call-graph text, in the order of pids. Fails as a whole, with the first failing
  // pid's "sample {pid}: {error}", when any pid cannot be sampled or ends meanwhile.
  [[nodiscard]] virtual std::expected<std::vector<std::string>, std::string> sample(
      std::span<const std::uint32_t> pids, std::uint64_t duration_seconds) const = 0;
  // The same, ended at the next tick with kStoppedError once stop asks for it. A
  // sampler that does not look at the token runs to its end.
  [[nodiscard]] virtual std::expected<std::vector<std::string>, std::string> sample_until_stopped(
      std::span<const std::uint32_t> pids, std::uint64_t duration_seconds, const StopToken& stop) const {
    (void)stop;
    return sample(pids, duration_seconds);
  }
};

// A sampler whose every session asks stop: what the MCP tools sample with, so a stop of
// the server ends a running sample at its next tick.
class StoppableSampler final : public StackSampler {
 public:
  StoppableSampler(const StackSampler& inner, StopToken stop) : inner_(inner), stop_(std::move(stop)) {}
  [[nodiscard]] std::expected<std::vector<std::string>, std::string> sample(
      std::span<const std::uint32_t> pids, std::uint64_t duration_seconds) const override {
    return inner_.sample_until_stopped(pids, duration_seconds, stop_);
  }

 private:
  const StackSampler& inner_;
  StopToken stop_;
};

struct SamplerOptions {
  std::chrono::milliseconds interval{10};
  // How long past the duration a session may take before it is given up.
  std::chrono::milliseconds grace{10'000};
};

// The ptrace sampler of this machine.
[[nodiscard]] std::unique_ptr<StackSampler> make_system_stack_sampler(SamplerOptions options = {});
// One shared instance with the default options.
[[nodiscard]] const StackSampler& system_stack_sampler();

// ---- Rendering ----------------------------------------------------------------------

// One resolved frame.
struct SampledFrame {
  std::string function;  // demangled name, or "0x{address}"
  std::string module;    // file name of the module, "???" when none
  friend bool operator==(const SampledFrame&, const SampledFrame&) = default;
};

// One thread's samples merged into a call tree of frame ids (indexes into the session's
// frame table), outermost frame at the roots.
class CallTree {
 public:
  void add(std::span<const std::uint32_t> outermost_first);
  // Lines "+ {count} {function}  (in {module})", indented two spaces per depth after
  // the mark, children by count (ties in first-seen order).
  void render(std::string& out, std::string_view indent, std::span<const SampledFrame> frames) const;

 private:
  struct Node {
    std::uint32_t frame = 0;
    std::uint32_t count = 0;
    std::vector<std::size_t> children;  // indexes into nodes_
  };
  std::vector<Node> nodes_;
  std::vector<std::size_t> roots_;
  void render_node(std::string& out, std::string_view indent, std::span<const SampledFrame> frames,
                   std::size_t node, std::size_t depth) const;
};

// A sample with no frames (a wait, or nothing unwound) still counts for its thread.
struct ThreadSamples {
  std::uint32_t tid = 0;
  std::string name;  // /proc/<pid>/task/<tid>/comm
  std::uint32_t sample_count = 0;
  CallTree tree;
};

// A pid's whole text: a heading line, "Call graph:", then per thread
// "    {samples} Thread_{tid}: {name}" and its tree. Names and frames are made single-line
// UTF-8 first.
[[nodiscard]] std::string render_call_graph(std::uint32_t pid, std::string_view process_name,
                                            std::chrono::milliseconds interval,
                                            std::span<const ThreadSamples> threads,
                                            std::span<const SampledFrame> frames);

// Waiting is not work: an innermost frame naming one of futex, nanosleep,
// clock_nanosleep, pthread_cond_wait, pthread_cond_timedwait, sigwait, sigtimedwait,
// pause, wait4, waitid, epoll_wait, epoll_pwait, poll, ppoll, select or pselect (as
// glibc exports them: leading underscores, "GI_"/"libc_" and "64"/"_time64" forms, and
// the "futex_…" helpers) makes its sample add no frames.
[[nodiscard]] bool wait_frame(std::string_view function);

}  // namespace halvern_mcp::reports::process::sampling
