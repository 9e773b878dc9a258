/*
 * Carries out a planned process action on live processes. Each target is first pinned: a pidfd is
 * opened and the live start time and executable path are compared with the previewed ones, so
 * pinning has to come before any command. The command step then either signals the pinned targets
 * or changes their nice value, and turns refusals into one outcome with marks for each refused or
 * unverified pid. If that outcome fails, the caller may hand the same plan to a separate helper
 * executable. The plan's program and command line are used here as text for messages; no kill or
 * renice program is started.
 */
#include "halvern/mcp/reports/process/process_action/execution.h"
#include "halvern/mcp/reports/process/process_action/verification.h"

#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "halvern/collector/process_signal.h"
#include "halvern/collector/readers/processes.h"
#include "halvern/platform/file_reader.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/text.h"
#include "halvern/platform/trusted_path.h"
#include "halvern/platform/utf8.h"

namespace halvern_mcp::reports::process::process_action {
namespace {

namespace readers = halvern_collector::readers;
using halvern_platform::UniqueFd;

// Limit on the kept text before the "..." marker is added, so a shortened text can be up to 4099
// bytes long.
constexpr std::size_t kBoundedTextBytes = 4096;
constexpr std::string_view kHelperName = "halvern-helper";
constexpr std::string_view kHelperEnvironment = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";

// Worded like the hidden-target refusal in process_action.cpp, so a target that vanishes during
// pinning reads the same as one that was already gone.
std::string not_visible_text(std::uint32_t pid) {
  const std::uint32_t pids[] = {pid};
  return fmt::format("Target process(es) are not visible to ps right now: {}.", pid_list_text(pids));
}

std::string unverifiable_text(std::uint32_t pid, int error) {
  return fmt::format("Refusing process action: PID {} could not be checked against its preview: {}.", pid,
                     halvern_platform::os_error_text(error));
}

// Accepts exactly the short names that signal plans carry, without a "SIG" prefix and in upper
// case. A priority plan's "renice:10" gives none, so the caller has to sort those plans out first.
std::optional<int> signal_number(std::string_view name) {
  if (name == "TERM") return SIGTERM;
  if (name == "KILL") return SIGKILL;
  if (name == "STOP") return SIGSTOP;
  if (name == "CONT") return SIGCONT;
  return std::nullopt;
}

// The real user of pid from its status; none when unreadable.
std::optional<std::uint32_t> real_uid_of(std::uint32_t pid) {
  const auto text = halvern_platform::real_root_reader().read_file(fmt::format("/proc/{}/status", pid));
  if (!text) return std::nullopt;
  return readers::parse_proc_pid_status(*text).real_uid;
}

// Success means no failure lines at all: one refused target out of many makes the whole outcome a
// failure with exit status 1. The marks tell the caller which targets were affected, so a partial
// failure can be told from a complete one.
ProcessActionCommandOutcome finish(const ProcessActionPlan& plan, const std::vector<std::string>& failures,
                                   TargetCommandMarks marks) {
  ProcessActionCommandOutcome outcome;
  outcome.success = failures.empty();
  outcome.result.exit_status = outcome.success ? 0 : 1;
  outcome.result.stderr = bounded_command_text(fmt::format("{}", fmt::join(failures, "\n")));
  if (!outcome.success) outcome.message = fmt::format("{} failed: {}", plan.program, outcome.result.stderr);
  outcome.marks = std::move(marks);
  return outcome;
}

// The default signaller. It keeps "the system cannot do this" apart from "this target was
// refused", because send_signals treats a run in which every target was unsupported as an error
// and not as a list of refusals.
std::expected<void, TargetSignalRefusal> signal_through_pidfd(const PinnedTarget& target, int signal) {
  // Checked again through the pidfd held since the targets were pinned: a pid reused
  // since then names another process, which that pidfd cannot reach.
  auto sent = halvern_collector::signal_pinned_process(target.pidfd.get(), target.pid, target.start_time_millis,
                                                       signal);
  if (sent) return {};
  return std::unexpected(TargetSignalRefusal{
      std::move(sent.error().text), sent.error().failure == halvern_collector::SignalFailure::Unsupported});
}

// The pinned targets in the plan's signal order; any the order leaves out go last, in
// target order.
std::vector<const PinnedTarget*> in_signal_order(const ProcessActionPlan& plan, std::span<const PinnedTarget> targets) {
  std::vector<const PinnedTarget*> ordered;
  ordered.reserve(targets.size());
  // Marks targets by index, so each one is placed once even if the signal order repeats a pid.
  // With targets 10, 20, 30 and the order 30, 10, 30 the result is 30, 10, 20.
  std::vector<bool> taken(targets.size(), false);
  for (const std::uint32_t pid : plan.signal_order) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (taken[i] || targets[i].pid != pid) continue;
      taken[i] = true;
      ordered.push_back(&targets[i]);
      break;
    }
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!taken[i]) ordered.push_back(&targets[i]);
  }
  return ordered;
}

// Signals go out in signal order, but refusals are collected by pid and reported in target order.
// For targets 10, 20, 30 signalled as 30, 20, 10 with 20 refused, the other two are still
// signalled, stderr holds one line for 20, and only 20 is marked refused.
std::expected<ProcessActionCommandOutcome, std::string> send_signals(const ProcessActionPlan& plan, int signal,
                                                                     std::span<const PinnedTarget> targets,
                                                                     const PinnedTargetSignaller& signaller) {
  std::map<std::uint32_t, std::string> refusals;
  std::size_t unsupported = 0;
  std::string unsupported_text;
  for (const PinnedTarget* target : in_signal_order(plan, targets)) {
    auto sent = signaller(*target, signal);
    if (sent) continue;
    if (sent.error().unsupported) {
      ++unsupported;
      // Copied, not moved, because the same text is moved into the refusal map just below.
      unsupported_text = sent.error().text;
    }
    refusals.emplace(target->pid, std::move(sent.error().text));
  }
  // Without the empty check, 0 == 0 would report an empty target list as unsupported; as it
  // stands, such a list ends as a success with no failures. The error leaves through the
  // unexpected branch, so the caller returns before it considers the helper.
  if (!targets.empty() && unsupported == targets.size()) {
    return std::unexpected(fmt::format("run {}: {}", plan.program, unsupported_text));
  }
  std::vector<std::string> failures;
  TargetCommandMarks marks;
  for (const auto& target : targets) {
    const auto refused = refusals.find(target.pid);
    if (refused == refusals.end()) continue;
    failures.push_back(fmt::format("{}: {}", target.pid, refused->second));
    marks.refused.insert(target.pid);
  }
  return finish(plan, failures, std::move(marks));
}

// Works on pid numbers, because setpriority has no pidfd form, and so adds its own checks before
// and after the call. A refusal skips that target and the loop goes on, which means earlier and
// later targets may already have their new value when the outcome is a failure.
std::expected<ProcessActionCommandOutcome, std::string> set_priorities(const ProcessActionPlan& plan,
                                                                       std::span<const PinnedTarget> targets) {
  // The first argument of a renice plan is the nice value: from "10 -p 42" this reads 10. The
  // argument order in renice_process_action_plan must stay in step with it.
  const auto nice = plan.args.empty() ? std::nullopt : halvern_platform::parse_number<int>(plan.args.front());
  if (!nice) return std::unexpected(fmt::format("run {}: no nice value in the plan", plan.program));
  std::vector<std::string> failures;
  TargetCommandMarks marks;
  const auto own_uid = static_cast<std::uint32_t>(getuid());
  for (const auto& target : targets) {
    // The same rule as for signals: only processes of this process's own user.
    const auto uid = real_uid_of(target.pid);
    if (!uid) {
      failures.push_back(fmt::format("{}: no such process", target.pid));
      marks.refused.insert(target.pid);
      continue;
    }
    if (*uid != own_uid) {
      failures.push_back(fmt::format("{}: process belongs to another user", target.pid));
      marks.refused.insert(target.pid);
      continue;
    }
    errno = 0;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(target.pid), *nice) != 0) {
      failures.push_back(fmt::format("{}: {}", target.pid, halvern_platform::os_error_text(errno)));
      marks.refused.insert(target.pid);
      continue;
    }
    // setpriority takes a number, not the pinned process: only a process still alive
    // after the call proves the number was still its own.
    if (pidfd_reports_exit(target.pidfd.get())) marks.unverified.insert(target.pid);
  }
  return finish(plan, failures, std::move(marks));
}

}  // namespace

// The error is an errno value from reading the identity, not a text.
std::expected<std::uint64_t, int> live_process_start_millis(std::uint32_t pid) {
  const auto identity = halvern_collector::read_process_identity(pid);
  if (!identity) return std::unexpected(identity.error());
  return identity->start_time_millis;
}

// There are two ways to fail: the identity as a whole could not be read, or it was read but its
// executable link was not. The second carries its own error number, so a caller can tell a
// vanished process from one whose path is withheld.
std::expected<std::string, int> live_executable_path(std::uint32_t pid) {
  const auto identity = halvern_collector::read_process_identity(pid);
  if (!identity) return std::unexpected(identity.error());
  if (!identity->executable_path) return std::unexpected(identity->executable_error);
  return *identity->executable_path;
}

// All or nothing: the first target that cannot be matched to its preview ends the call with a
// refusal, and since no signal has been sent yet, no target is touched. For each pid the order is
// fixed: open the pidfd, read the identity, then ask the pidfd whether the process has exited. A
// process that is still alive at the end held its pid throughout, so the identity read in between
// was its own.
std::expected<std::vector<PinnedTarget>, std::string> pin_process_action_targets(
    const ProcessActionPlan& plan, const std::map<std::uint32_t, ProcessActionTargetIdentity>& expected) {
  std::vector<PinnedTarget> pinned;
  pinned.reserve(plan.target_pids.size());
  for (const std::uint32_t pid : plan.target_pids) {
    const auto identity = expected.find(pid);
    // Both values are required, since a start time or a path alone is not accepted as proof of
    // identity.
    if (identity == expected.end() || !identity->second.start_time_millis || !identity->second.executable_path) {
      return std::unexpected(fmt::format(
          "Refusing process action: PID {} has no previewed start time and executable path to verify.", pid));
    }
    // Opened before the identity is read; the other way round, the pid could pass to a new process
    // between the check and the pin.
    const long opened = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u);
    if (opened < 0) {
      // Saved at once, because later calls may overwrite errno.
      const int error = errno;
      if (error == ESRCH) return std::unexpected(not_visible_text(pid));
      // ENOSYS means that the kernel has no pidfd_open. That concerns the system and not this pid,
      // so it is worded as a failed run and not as a refusal of the target.
      if (error == ENOSYS) {
        return std::unexpected(
            fmt::format("run {}: pidfd_open: {}", plan.program, halvern_platform::os_error_text(error)));
      }
      return std::unexpected(unverifiable_text(pid, error));
    }
    PinnedTarget target{pid, *identity->second.start_time_millis, UniqueFd(static_cast<int>(opened))};

    const auto live = halvern_collector::read_process_identity(pid);
    if (!live) {
      // The process can exit between pidfd_open and this read. Its /proc entry is then missing,
      // which is reported as a target that is gone and not as a failed check.
      if (live.error() == ENOENT || live.error() == ESRCH) return std::unexpected(not_visible_text(pid));
      return std::unexpected(unverifiable_text(pid, live.error()));
    }
    if (live->start_time_millis != target.start_time_millis) {
      return std::unexpected(fmt::format("Refusing process action: PID {} start time changed from {} to {}.", pid,
                                         target.start_time_millis, live->start_time_millis));
    }
    if (!live->executable_path) {
      // An exiting process can lose its executable link first, so the pidfd is asked before the
      // missing path is blamed on anything else.
      if (pidfd_reports_exit(target.pidfd.get())) return std::unexpected(not_visible_text(pid));
      // A process without an executable link (a kernel thread) is not the previewed one.
      if (live->executable_error != ENOENT) return std::unexpected(unverifiable_text(pid, live->executable_error));
    }
    // A path missing with ENOENT falls through to here and counts as a changed executable.
    if (!live->executable_path || *live->executable_path != *identity->second.executable_path) {
      return std::unexpected(fmt::format("Refusing process action: PID {} executable changed since preview.", pid));
    }
    // What was read above belongs to the pinned process only while it still lives.
    if (pidfd_reports_exit(target.pidfd.get())) return std::unexpected(not_visible_text(pid));
    pinned.push_back(std::move(target));
  }
  return pinned;
}

std::expected<ProcessActionCommandOutcome, std::string> run_process_action_command(
    const ProcessActionPlan& plan, std::span<const PinnedTarget> targets) {
  return run_process_action_command(plan, targets, signal_through_pidfd);
}

// The signaller parameter lets a caller replace how signals are delivered. It has no effect on
// priority plans, which go straight to setpriority.
std::expected<ProcessActionCommandOutcome, std::string> run_process_action_command(
    const ProcessActionPlan& plan, std::span<const PinnedTarget> targets, const PinnedTargetSignaller& signaller) {
  // Has to come before the name lookup, which would reject "renice:10" as an unknown signal.
  if (plan.signal.starts_with("renice:")) return set_priorities(plan, targets);
  const auto signal = signal_number(plan.signal);
  if (!signal) return std::unexpected(fmt::format("run {}: unknown signal {}", plan.program, plan.signal));
  return send_signals(plan, *signal, targets, signaller);
}

// Repairs the encoding first, so the cut below can rely on valid UTF-8. Text of up to 4096 bytes
// after trimming is returned whole. If a three-byte character starts at byte 4095, byte 4096 is a
// continuation byte, the cut moves back to 4095, and the result is 4095 bytes plus "...".
std::string bounded_command_text(std::string_view bytes) {
  const std::string repaired = halvern_platform::repair_utf8(bytes);
  std::string text(halvern_platform::trim(repaired));
  if (text.size() <= kBoundedTextBytes) return text;
  std::size_t cut = kBoundedTextBytes;
  // Back up to the first byte of the character that straddles the limit.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text += "...";
  return text;
}

std::string privileged_helper_status(bool approved) { return approved ? "approved-not-needed" : "not-requested"; }

// An approval that was given but not honoured gets its own status, so a report does not claim that
// the helper was merely not needed.
std::string privileged_helper_status(bool approved, bool honoured) {
  if (approved && !honoured) return "approved-but-unavailable";
  return privileged_helper_status(approved);
}

// Looks next to the running executable first, then in a Helpers folder beside that folder. For
// /opt/app/bin/halvern these are /opt/app/bin/halvern-helper and /opt/app/Helpers/halvern-helper.
std::expected<std::string, std::string> find_privileged_helper(const std::optional<std::string>& self_executable) {
  const std::string not_found = "bundled halvern-helper was not found";
  std::string executable;
  if (self_executable) {
    executable = *self_executable;
  } else {
    auto link = halvern_platform::real_root_reader().read_link("/proc/self/exe");
    if (!link) return std::unexpected(not_found);
    // Linux appends " (deleted)" to this link once the running file has been replaced or removed;
    // the suffix must go before the folder is taken from the path.
    executable = std::string(readers::strip_deleted_suffix(*link));
  }
  const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
  // A bare file name has no parent folder, and the search would otherwise depend on the current
  // directory.
  if (folder.empty()) return std::unexpected(not_found);
  std::error_code error;
  const auto beside = folder / kHelperName;
  // The overload with an error code does not throw for a path that cannot be examined; such a path
  // counts as not found and the search goes on.
  if (std::filesystem::exists(beside, error)) return beside.string();
  const auto bundled = folder.parent_path() / "Helpers" / kHelperName;
  if (std::filesystem::exists(bundled, error)) return bundled.string();
  return std::unexpected(not_found);
}

// The helper gets every target of the plan, not only those refused earlier. A missing helper, a
// failed path check, a failed start and an unsuccessful exit all come back as error text; a result
// is returned only when the helper succeeded.
std::expected<ProcessActionCommandResult, std::string> run_privileged_helper_process_action(
    const ProcessActionPlan& plan, const ProcessActionHost& host) {
  auto path = find_privileged_helper(host.self_executable);
  if (!path) return std::unexpected(std::move(path.error()));
  // The helper may run with more rights than ours: one that another account could
  // replace is never started.
  auto trusted = halvern_platform::trusted_executable_path(*path);
  if (!trusted) {
    return std::unexpected(std::string("bundled halvern-helper is not owned by root or is writable by others"));
  }
  halvern_platform::CommandRequest request;
  // Starts the resolved path that the check returned, not the path that was looked up. A priority
  // change travels in the same argument as a signal name, for example "renice:10".
  request.argv = {trusted->resolved, "process-action", plan.signal};
  for (const std::uint32_t pid : plan.target_pids) request.argv.push_back(std::to_string(pid));
  request.timeout = kHelperDeadline;
  request.environment = std::vector<std::string>{std::string(kHelperEnvironment)};
  halvern_platform::SystemCommandRunner system_runner;
  halvern_platform::CommandRunner& runner = host.helper_runner ? *host.helper_runner : system_runner;
  auto output = runner.run(request);
  if (!output) return std::unexpected(fmt::format("helper execution failed: {}", output.error().message));
  const std::string stderr_text = bounded_command_text(output->stderr_text);
  if (!output->status.success()) {
    if (stderr_text.empty()) return std::unexpected(fmt::format("helper exited with status {}", output->status.text()));
    return std::unexpected(fmt::format("helper exited with status {}: {}", output->status.text(), stderr_text));
  }
  ProcessActionCommandResult result;
  result.exit_status = 0;
  result.stdout = bounded_command_text(output->stdout_text);
  result.stderr = stderr_text;
  return result;
}

}  // namespace halvern_mcp::reports::process::process_action
