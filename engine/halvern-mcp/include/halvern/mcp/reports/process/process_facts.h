// halvern/mcp/reports/process/process_facts.h
//
// What every process report shares: running one tool with a deadline, the pid rules,
// and the facts of a pid read from /proc in place of ps.
//
//   halvern_platform::SystemCommandRunner runner;
//   auto out = run_os_command(runner, "/usr/bin/lsof", {"-nP", "-p", "412"});
//   if (auto refused = pid_refusal(pid)) return std::unexpected(*refused);
//   halvern_platform::FileReader files;               // or a fixture tree
//   if (process_exists(files, pid)) { auto ps = process_ps_summary(files, pid); }
//
// Pids are unsigned 32-bit numbers, but the kernel's are positive ints: a number above
// 2147483647 is refused everywhere, since kill(2) reads 4294967295 as -1, "every
// process".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/reports/process_facts_documents.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/platform/command_runner.h"
#include "halvern/platform/file_reader.h"

namespace halvern_mcp::reports::process {

// The longest any tool may run; callers may pass less.
inline constexpr std::chrono::milliseconds kCommandDeadline{30'000};
// Standard output kept of a tool; more fails the run rather than cutting a parse short.
inline constexpr std::size_t kCommandOutputLimit = 64u << 20;

// Runs program (an absolute path) with args, no shell, stdin from /dev/null, and
// returns its standard output when it exited 0 with valid UTF-8. Errors:
//   "run {program}: {error}"              could not start, could not wait, or killed at
//                                         its deadline (the runner's text)
//   "{program} failed: {stderr}"          non-zero exit with something on stderr
//   "{program} exited with status {status}"  non-zero exit, stderr blank
//   "decode {program} output: {error}"    output not UTF-8 (the error names the index)
[[nodiscard]] std::expected<std::string, std::string> run_os_command(
    halvern_platform::CommandRunner& runner, std::string_view program,
    std::span<const std::string> args, std::chrono::milliseconds deadline = kCommandDeadline);
[[nodiscard]] std::expected<std::string, std::string> run_os_command(
    halvern_platform::CommandRunner& runner, std::string_view program,
    std::initializer_list<std::string> args, std::chrono::milliseconds deadline = kCommandDeadline);

// Largest pid the kernel can hand out (a positive int).
inline constexpr std::uint32_t kMaxPid = 2147483647;

[[nodiscard]] bool pid_in_range(std::uint32_t pid);

// Why a pid must not be inspected or signalled: below 2, "Refusing to inspect or signal
// protected pid {pid}."; above kMaxPid, "Refusing to inspect or signal out-of-range pid
// {pid}."; none otherwise.
[[nodiscard]] std::optional<std::string> pid_refusal(std::uint32_t pid);

// /proc/<pid> is a live process (zombies included): its status names the pid as its
// thread group, so a thread id is no process. False for an out-of-range pid.
[[nodiscard]] bool process_exists(const halvern_platform::FileReader& files, std::uint32_t pid);

// The process ids of the entity's process and command components, ascending, once each.
[[nodiscard]] std::vector<std::uint32_t> entity_process_ids(const halvern_model::EntitySnapshot& entity);

// Pids of the components whose parent summary names pid, over all entities, ascending,
// once each.
[[nodiscard]] std::vector<std::uint32_t> process_child_pids(const halvern_model::SystemSnapshot& snapshot,
                                                            std::uint32_t pid);

// The pid a parent summary names: the digits after its last "pid " ("x (pid 412)" at
// the end is what attribution writes, so a name holding "pid " cannot move the link).
// None without digits there or above 4294967295.
[[nodiscard]] std::optional<std::uint32_t> extract_parent_pid(const std::optional<std::string>& parent_summary);
[[nodiscard]] std::optional<std::uint32_t> extract_parent_pid(std::string_view parent_summary);

// The ps row of pid from /proc: parent, effective user's name (the number when it has
// none), the stat letters as procps prints them ("Ss", "R+", "Sl<"), lifetime CPU percent
// as procps computes it, VmRSS in bytes and the command line ("[comm]" when empty).
// "ps returned no process rows" when there is no such process.
[[nodiscard]] std::expected<ProcessPsSummary, std::string> process_ps_summary(
    const halvern_platform::FileReader& files, std::uint32_t pid);

// The nice value of a live pid; none when gone or under a real-time policy, where it
// does not apply.
[[nodiscard]] std::optional<int> process_nice(const halvern_platform::FileReader& files, std::uint32_t pid);

// The procps stat column from the state letter and the modifiers' sources.
struct StatLetters {
  char state = '?';
  int nice = 0;
  bool memory_locked = false;
  bool session_leader = false;
  bool multi_threaded = false;
  bool foreground = false;
};
[[nodiscard]] std::string ps_stat_letters(const StatLetters& letters);

// Lifetime CPU percent as procps prints it: tenths truncated, over whole elapsed seconds.
[[nodiscard]] float ps_lifetime_cpu_percent(std::uint64_t cpu_ticks, std::uint64_t start_ticks,
                                            double uptime_seconds, std::uint64_t ticks_per_second);

}  // namespace halvern_mcp::reports::process
