/*
 * Runs a separate helper program to read processes and to control fans, and keeps the helper's
 * process list in the shared adapter state. Every launch goes through run_privileged_helper, which
 * checks the path before it starts anything. Fan commands run when called and return their error
 * to the caller, while the cache refresh is limited by a time window and records its outcome in
 * the state and in diagnostics. The settings have to be enabled and hold a path before either kind
 * of run takes place.
 */
#include "halvern/core/adapters/privileged_helper.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "halvern/identity/text.h"
#include "halvern/platform/command_runner.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/trusted_path.h"
#include "halvern/platform/utf8.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {

namespace {

constexpr std::string_view kNotConfigured = "privileged helper not configured";
constexpr std::string_view kBadSpeed = "fan speed must be a finite number of at least 0 rpm";

struct HelperSettings {
  bool enabled = false;
  std::optional<std::string> path;
};

// The flag and the path are copied in one callback, so they come from the same configuration even
// if it is changed between calls.
HelperSettings helper_settings(AdapterStateCell& state) {
  return state.with([](const AdapterState& s) {
    return HelperSettings{s.privileged_helper_enabled, s.privileged_helper_path};
  });
}

}  // namespace

HelperRun run_privileged_helper(std::string_view path, const std::vector<std::string>& arguments,
                                std::chrono::milliseconds timeout) {
  auto trusted = halvern_platform::trusted_executable_path(path);
  if (!trusted) {
    // A helper that is not there is reported as the system reports it; a helper that is
    // there but could be swapped by another account is refused.
    if (trusted.error().inspect_failed) {
      return std::unexpected(halvern_platform::os_error_text(trusted.error().error_number));
    }
    return std::unexpected("refused: " + trusted.error().reason);
  }
  halvern_platform::CommandRequest request;
  // The program to run is the resolved path that the check returned, not the text that was passed
  // in.
  request.argv.push_back(std::move(trusted->resolved));
  request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
  request.timeout = timeout;
  request.output_limit = kHelperOutputLimit;
  request.environment = std::vector<std::string>{std::string(kHelperEnvironmentPath)};
  halvern_platform::SystemCommandRunner runner;
  auto output = runner.run(request);
  if (!output) return std::unexpected(std::move(output.error().message));
  // A helper that ran and exited with a failure status is still returned as a value, so callers
  // must look at the status themselves.
  return std::move(*output);
}

// Writes a speed as plain decimal digits for the helper's command line. 1250.5 has the digits
// 12505 and exponent 3, so the point goes after four digits. 1200 comes as 1.2e+03 and is padded
// to "1200", and 0.05 comes as 5e-02 and gets one zero after "0.".
std::string fan_speed_text(float rpm) {
  if (std::isnan(rpm)) return "NaN";
  if (std::isinf(rpm)) return rpm < 0 ? "-inf" : "inf";
  // Negative zero compares equal to 0 as well, so it is written without a sign.
  if (rpm == 0) return "0";
  // The shortest round-trip digits come in scientific form ("1.2505e+03"); spell them
  // out without an exponent.
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, rpm, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const auto e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  // atoi accepts the plus sign in an exponent such as "+03", which from_chars would reject.
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  std::string sign;
  if (mantissa.starts_with('-')) {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  // The value is 0.digits times 10^(exponent + 1).
  const int point = exponent + 1;
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
          digits.substr(static_cast<std::size_t>(point));
  }
  return sign + out;
}

std::expected<void, std::string> invoke_helper_fan_command(std::string_view helper_path,
                                                           std::string_view subcommand,
                                                           std::uint8_t fan_id,
                                                           std::optional<float> speed) {
  // The fan number goes out as decimal text. The speed is a third argument only when one is given,
  // as fan-reset takes none.
  std::vector<std::string> arguments{std::string(subcommand), fmt::format("{}", fan_id)};
  if (speed) arguments.push_back(fan_speed_text(*speed));
  auto run = run_privileged_helper(helper_path, arguments, kHelperFanTimeout);
  // A helper that could not be run and one that ran but failed get different messages. Only the
  // second has a status, and its error output is added when that is not blank.
  if (!run) return std::unexpected(std::string(kPrivilegedHelperRun.execution_failed) + run.error());
  if (run->status.success()) return {};
  std::string error = fmt::format("helper {} exited with status {}", subcommand, run->status.text());
  // Error output can hold any bytes, so it is repaired before it joins the message. The repaired
  // string must stay alive as long as the trimmed view into it is used.
  const std::string stderr_text = halvern_platform::repair_utf8(run->stderr_text);
  const std::string_view trimmed = halvern_identity::trim_unicode_whitespace(stderr_text);
  if (!trimmed.empty()) error += fmt::format(": {}", trimmed);
  return std::unexpected(std::move(error));
}

void AdapterManager::configure_privileged_helper(std::optional<std::string> path, bool enabled) const {
  if (path && !has_visible_text(*path)) path.reset();
  state_->with([&](AdapterState& s) {
    s.privileged_helper_path = std::move(path);
    s.privileged_helper_enabled = enabled;
    // The old process list and times belong to the previous helper. Setting the attempt time to
    // zero also lets the next refresh through without waiting for the window to pass.
    s.helper_processes.reset();
    s.helper_last_attempt_millis = 0;
    s.helper_last_success_millis = 0;
    s.helper_last_error.reset();
  });
}

std::expected<void, std::string> AdapterManager::reset_fan_auto(std::uint8_t fan_id) const {
  const auto settings = helper_settings(*state_);
  if (!settings.enabled || !settings.path) return std::unexpected(std::string(kNotConfigured));
  return invoke_helper_fan_command(*settings.path, "fan-reset", fan_id, std::nullopt);
}

std::expected<void, std::string> AdapterManager::set_fan_min_rpm(std::uint8_t fan_id, float rpm) const {
  // A fan driven by "nan" or a negative speed is not a request any helper should see.
  if (!std::isfinite(rpm) || rpm < 0) return std::unexpected(std::string(kBadSpeed));
  // Settings are read after the speed check, so a bad speed is reported as such even when no
  // helper is configured.
  const auto settings = helper_settings(*state_);
  if (!settings.enabled || !settings.path) return std::unexpected(std::string(kNotConfigured));
  return invoke_helper_fan_command(*settings.path, "fan-set", fan_id, rpm);
}

void refresh_privileged_helper_cache(const AdapterManager& manager) {
  refresh_privileged_helper_cache(*manager.state());
}

// Works in three steps: decide and copy the inputs inside the state callback, run the helper
// outside it, then store the result in a second callback. The state is therefore not held while
// waiting for the helper.
void refresh_privileged_helper_cache(AdapterStateCell& state) {
  const std::uint64_t now = halvern_time::now_millis();
  struct Inputs {
    std::optional<std::string> path;
    std::optional<halvern_diagnostics::DiagnosticsStore> diagnostics;
  };
  const Inputs inputs = state.with([&](const AdapterState& s) {
    const std::uint64_t last = s.helper_last_attempt_millis;
    // Testing now < last first keeps the unsigned subtraction from wrapping. A clock that was set
    // back counts as still being inside the window.
    if (now < last || now - last < kPrivilegedHelperRefreshWindowMillis) return Inputs{};
    if (!s.privileged_helper_enabled || !s.privileged_helper_path) return Inputs{};
    return Inputs{s.privileged_helper_path, s.diagnostics};
  });
  // An empty path stands for every reason to skip: too early, disabled or not configured. No event
  // is recorded in that case.
  if (!inputs.path) return;

  record_refresh_started(inputs.diagnostics, kPrivilegedHelperRefreshEvents, now);
  const auto run = run_privileged_helper(*inputs.path, {"sample", "--json"}, kHelperSampleTimeout);
  auto snapshot = read_helper_run(run, kPrivilegedHelperRun, read_privileged_helper_snapshot);
  if (!snapshot) {
    state.with([&](AdapterState& s) {
      // A failure also counts as an attempt, so a broken helper is not started again until the
      // window has passed. The old process list and success time are kept, so the data stays
      // visible beside the error.
      s.helper_last_attempt_millis = now;
      s.helper_last_error = snapshot.error();
    });
    record_refresh_failed(inputs.diagnostics, kPrivilegedHelperRefreshEvents, now, snapshot.error());
    return;
  }
  // The count is taken before the list is moved into the state, because the success event needs it
  // afterwards.
  const std::size_t count = snapshot->processes.size();
  state.with([&](AdapterState& s) {
    s.helper_processes = std::move(snapshot->processes);
    s.helper_last_attempt_millis = now;
    s.helper_last_success_millis = now;
    s.helper_last_error.reset();
  });
  record_refresh_succeeded(inputs.diagnostics, kPrivilegedHelperRefreshEvents, now, count);
}

std::string privileged_helper_runtime_detail(const AdapterState& state, std::uint64_t now_millis) {
  // A list that was never filled counts as 0, which makes the status line leave out its cached
  // part.
  const std::uint64_t count = state.helper_processes ? state.helper_processes->size() : 0;
  return adapter_runtime_detail("processes", count, state.helper_last_success_millis,
                                state.helper_last_attempt_millis, state.helper_last_error,
                                kPrivilegedHelperRefreshWindowMillis, now_millis);
}

}  // namespace halvern_core::adapters
