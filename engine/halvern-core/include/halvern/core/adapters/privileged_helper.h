// halvern/core/adapters/privileged_helper.h
//
// The calling side of the privileged helper: an executable outside Halvern, installed
// with the rights it needs (setuid root or file capabilities), that prints per-process
// socket connections, process lifecycle events, and drives fans. The engine only runs
// it with fixed arguments:
//
//   helper sample --json          -> PrivilegedHelperSnapshot on standard output
//   helper esf-sample             -> EndpointSecuritySample (endpoint_security.h)
//   helper fan-reset <fan>        -> exit status and standard error only
//   helper fan-set <fan> <rpm>    -> exit status and standard error only
//
//   refresh_privileged_helper_cache(manager);    // at most once per 10 s
//   if (auto done = manager.set_fan_min_rpm(0, 1200); !done) show(done.error());
//
// Every run first passes the trust check (halvern/platform/trusted_path.h) and then runs
// the resolved path, by argv, with empty standard input, only PATH in its environment,
// at most 16 MiB kept of each output, and a deadline; a run past its deadline is killed
// and reported like one that could not start. The state lock is never held while the
// helper runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/core/adapters/helper_records.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/state.h"

namespace halvern_core::adapters {

inline constexpr std::uint64_t kPrivilegedHelperRefreshWindowMillis = 10000;
inline constexpr std::chrono::milliseconds kHelperSampleTimeout{5000};
inline constexpr std::chrono::milliseconds kHelperFanTimeout{5000};
inline constexpr std::chrono::milliseconds kHelperEsfTimeout{10000};
inline constexpr std::size_t kHelperOutputLimit = std::size_t{16} << 20;
// The helper's whole environment.
inline constexpr std::string_view kHelperEnvironmentPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";

inline constexpr RefreshEventNames kPrivilegedHelperRefreshEvents{
    halvern_diagnostics::DiagnosticsSubsystem::AdapterHelper, "helper",
    "Starting privileged helper refresh.", "Privileged helper refresh succeeded.",
    "Privileged helper refresh failed."};

// Runs the helper at path with arguments once the path is trusted. The error is the
// text that follows an "execution failed" prefix: "refused: <reason>" for an untrusted
// path, the system's description when it could not start ("No such file or directory
// (os error 2)", "Permission denied (os error 13)"), "timed out after 5000 ms".
[[nodiscard]] HelperRun run_privileged_helper(std::string_view path,
                                              const std::vector<std::string>& arguments,
                                              std::chrono::milliseconds timeout);

// The shortest decimal text that reads back to the same float, in fixed notation:
// 1200 -> "1200", 1250.5 -> "1250.5", 0.1 -> "0.1"; zero of either sign -> "0".
[[nodiscard]] std::string fan_speed_text(float rpm);

// Runs "fan-reset <fan>" (no speed) or "fan-set <fan> <speed>". Errors: "helper
// execution failed: ..." and "helper <subcommand> exited with status <status>[: <its
// standard error, UTF-8 repaired and trimmed>]". Standard output is ignored.
[[nodiscard]] std::expected<void, std::string> invoke_helper_fan_command(
    std::string_view helper_path, std::string_view subcommand, std::uint8_t fan_id,
    std::optional<float> speed);

// One "sample" refresh: nothing while the last attempt is under 10 s old (one in the
// future counts as now) or the helper is disabled or has no path; otherwise a run whose
// processes replace the cache on success, and whose error is kept beside the previous
// cache on failure, with its events.
void refresh_privileged_helper_cache(AdapterStateCell& state);
void refresh_privileged_helper_cache(const AdapterManager& manager);

// adapter_runtime_detail for "processes" with the helper's times and error and a
// 10 s window. Called with the state lock held.
[[nodiscard]] std::string privileged_helper_runtime_detail(const AdapterState& state,
                                                           std::uint64_t now_millis);

}  // namespace halvern_core::adapters
