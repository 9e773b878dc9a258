/*
 * Supplies basic process facts to the process reports: the output of external commands, pids taken
 * from snapshots, and figures in the style of ps. Commands run under a time and an output limit,
 * and their failures come back as readable text. The snapshot helpers return sorted pid lists
 * without duplicates, and child lookup relies on parsing the parent pid out of a text summary.
 */
#include "halvern/mcp/reports/process/process_facts.h"

#include <algorithm>

#include <fmt/format.h>

#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"

namespace halvern_mcp::reports::process {

// Output is returned only if the command started, exited with success, was not truncated and wrote
// valid UTF-8, tested in that order. Every other case becomes an error string.
std::expected<std::string, std::string> run_os_command(halvern_platform::CommandRunner& runner,
                                                       std::string_view program,
                                                       std::span<const std::string> args,
                                                       std::chrono::milliseconds deadline) {
  halvern_platform::CommandRequest request;
  request.argv.reserve(args.size() + 1);
  request.argv.emplace_back(program);
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  // A caller can shorten the deadline but not extend it past kCommandDeadline; a negative one
  // becomes zero.
  request.timeout = std::clamp(deadline, std::chrono::milliseconds(0), kCommandDeadline);
  request.output_limit = kCommandOutputLimit;

  auto output = runner.run(request);
  if (!output) return std::unexpected(fmt::format("run {}: {}", program, output.error().message));
  if (!output->status.success()) {
    // Broken bytes in stderr are repaired because the text only goes into a message, while stdout
    // is rejected below because callers use it as data.
    const std::string stderr_text = halvern_platform::repair_utf8(output->stderr_text);
    const std::string_view trimmed = halvern_platform::trim(stderr_text);
    if (!trimmed.empty()) return std::unexpected(fmt::format("{} failed: {}", program, trimmed));
    return std::unexpected(fmt::format("{} exited with status {}", program, output->status.text()));
  }
  if (output->stdout_truncated) {
    // A cut-off listing would parse as a complete but wrong one.
    return std::unexpected(
        fmt::format("run {}: output exceeded {} bytes", program, kCommandOutputLimit));
  }
  if (const auto bad = halvern_platform::validate_utf8(output->stdout_text)) {
    return std::unexpected(
        fmt::format("decode {} output: {}", program, halvern_platform::describe_utf8_error(*bad)));
  }
  return std::move(output->stdout_text);
}

// The list's backing array lives until the call ends, so the span over it stays valid while the
// other overload runs.
std::expected<std::string, std::string> run_os_command(halvern_platform::CommandRunner& runner,
                                                       std::string_view program,
                                                       std::initializer_list<std::string> args,
                                                       std::chrono::milliseconds deadline) {
  return run_os_command(runner, program, std::span<const std::string>(args.begin(), args.size()),
                        deadline);
}

// Checks the upper bound only, so 0 passes; callers that must exclude it test for it themselves.
bool pid_in_range(std::uint32_t pid) { return pid <= kMaxPid; }

// An empty result means the pid may be used. Pids 0 and 1 are refused first, then those above the
// range.
std::optional<std::string> pid_refusal(std::uint32_t pid) {
  if (pid < 2) return fmt::format("Refusing to inspect or signal protected pid {}.", pid);
  if (!pid_in_range(pid)) return fmt::format("Refusing to inspect or signal out-of-range pid {}.", pid);
  return std::nullopt;
}

std::vector<std::uint32_t> entity_process_ids(const halvern_model::EntitySnapshot& entity) {
  std::vector<std::uint32_t> pids;
  for (const auto& component : entity.components) {
    // Adapter contexts are left out even when they carry a pid.
    if (component.kind == halvern_model::ComponentKind::AdapterContext) continue;
    if (component.process_id) pids.push_back(*component.process_id);
  }
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

// Finds direct children only; a grandchild names another parent and is not followed.
std::vector<std::uint32_t> process_child_pids(const halvern_model::SystemSnapshot& snapshot,
                                              std::uint32_t pid) {
  std::vector<std::uint32_t> pids;
  for (const auto& entity : snapshot.entities) {
    for (const auto& component : entity.components) {
      if (!component.process_id) continue;
      // An empty optional never equals a pid, so a summary that cannot be parsed adds no child.
      if (extract_parent_pid(component.parent_summary) == pid) pids.push_back(*component.process_id);
    }
  }
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

std::optional<std::uint32_t> extract_parent_pid(std::string_view parent_summary) {
  // The last match counts: "pid 12, pid 340" gives 340.
  const std::size_t at = parent_summary.rfind("pid ");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view digits = parent_summary.substr(at + 4);
  std::size_t length = 0;
  while (length < digits.size() && digits[length] >= '0' && digits[length] <= '9') ++length;
  if (length == 0) return std::nullopt;
  digits = digits.substr(0, length);
  std::uint64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the 64-bit value from overflowing on long input. 4294967295
    // is accepted, 4294967296 is not.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> extract_parent_pid(const std::optional<std::string>& parent_summary) {
  if (!parent_summary) return std::nullopt;
  // The explicit string_view selects the parsing overload; a plain std::string would convert to
  // either parameter type and be ambiguous.
  return extract_parent_pid(std::string_view(*parent_summary));
}

// State 'S' with nice 5, session leader and foreground gives "SNs+".
std::string ps_stat_letters(const StatLetters& letters) {
  // The order procps writes its modifiers in.
  std::string out(1, letters.state);
  if (letters.nice < 0) out += '<';
  if (letters.nice > 0) out += 'N';
  if (letters.memory_locked) out += 'L';
  if (letters.session_leader) out += 's';
  if (letters.multi_threaded) out += 'l';
  if (letters.foreground) out += '+';
  return out;
}

// Averages CPU time over the whole life of the process, so it can exceed 100 with several busy
// threads. With 250 ticks, start tick 1000, uptime 30 and 100 ticks per second, 20 seconds have
// elapsed, tenths is 2500 / 20 = 125, and the result is 12.5.
float ps_lifetime_cpu_percent(std::uint64_t cpu_ticks, std::uint64_t start_ticks, double uptime_seconds,
                              std::uint64_t ticks_per_second) {
  if (ticks_per_second == 0) return 0;
  const double elapsed = uptime_seconds - static_cast<double>(start_ticks) / static_cast<double>(ticks_per_second);
  // The negated test also catches NaN. Ages below one second must stop here, or the whole seconds
  // used as divisor would be zero.
  if (!(elapsed >= 1)) return 0;
  const auto seconds = static_cast<std::uint64_t>(elapsed);
  // Tenths of a percent, integer arithmetic as procps does it.
  const std::uint64_t tenths = (cpu_ticks * 1000ull / ticks_per_second) / seconds;
  return static_cast<float>(tenths / 10) + static_cast<float>(tenths % 10) / 10.0f;
}

}  // namespace halvern_mcp::reports::process
