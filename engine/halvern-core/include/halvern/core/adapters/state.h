// halvern/core/adapters/state.h
//
// Everything the context adapters know, in one record behind one lock: configuration,
// caches, refresh times and errors, and the diagnostics store their events go to.
// The manager, every adapter of the registry and every refresh thread share one
// AdapterStateCell through a SharedAdapterState.
//
//   auto path = cell.with([](AdapterState& s) { return s.docker_socket_path; });
//
// The lock is short-held: take it to copy or store a few fields, never across socket,
// process or file I/O (file-existence checks aside), and emit events after releasing
// it. Lock order: the engine's state lock before this one.
//
// Times are wall-clock milliseconds since the Unix epoch, 0 meaning never. A refresh
// sets its attempt time on every outcome and its success time only on success; a
// success clears its last error, a failure replaces it. Each adapter's caches are added
// here beside its times and error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "halvern/core/adapters/chromium_records.h"
#include "halvern/core/adapters/docker_records.h"
#include "halvern/core/adapters/helper_records.h"
#include "halvern/core/adapters/signing_reputation_cache.h"
#include "halvern/core/tarnel/records.h"
#include "halvern/diagnostics/store.h"

namespace halvern_core::adapters {

inline constexpr std::string_view kDefaultDockerSocketPath = "/var/run/docker.sock";

struct AdapterState {
  // Configuration.
  std::string docker_socket_path{kDefaultDockerSocketPath};
  std::optional<std::string> chromium_endpoint;  // DevTools list endpoint, as given
  std::optional<std::string> privileged_helper_path;
  bool privileged_helper_enabled = false;
  std::optional<std::string> tarnel_socket_path;  // as configured; see resolved_tarnel_socket_path
  bool binary_reputation_enabled = false;
  std::optional<std::string> binary_reputation_api_key;  // memory only, never in events
  std::uint64_t last_reputation_lookup_millis = 0;

  // Docker.
  std::vector<DockerContainer> docker_containers;
  // Last CPU reading per container id, kept for the containers in the cache.
  std::map<std::string, DockerCpuSample> docker_cpu_samples;
  std::optional<std::string> docker_last_error;
  std::uint64_t docker_last_attempt_millis = 0;
  std::uint64_t docker_last_success_millis = 0;

  // Chromium: the cached pages, highest CPU share first, and the last sample of each
  // page the latest refresh visited, by target id, for the rates.
  std::vector<ChromiumPageTarget> chromium_targets;
  std::map<std::string, ChromiumMetricSample> chromium_metric_samples;
  std::optional<std::string> chromium_last_error;
  std::uint64_t chromium_last_attempt_millis = 0;
  std::uint64_t chromium_last_success_millis = 0;

  // Privileged helper: the processes of the last successful "sample" run, none before
  // the first; kept across failures, emptied only by configure_privileged_helper.
  std::optional<std::vector<PrivilegedProcessSample>> helper_processes;
  std::optional<std::string> helper_last_error;
  std::uint64_t helper_last_attempt_millis = 0;
  std::uint64_t helper_last_success_millis = 0;

  // Endpoint security: the status and the whole sample of the last successful
  // "esf-sample" run, replaced together. The error is a failed run's, or after a
  // success the helper's own last_error. Reconfiguring the helper leaves these alone.
  std::optional<EndpointSecurityStatusSnapshot> endpoint_security_status;
  std::optional<EndpointSecuritySample> endpoint_security_sample;
  std::optional<std::string> endpoint_security_last_error;
  std::uint64_t endpoint_security_last_attempt_millis = 0;
  std::uint64_t endpoint_security_last_success_millis = 0;

  // Tarnel; the deep time is that of the last successful deep fetch.
  std::optional<tarnel::TarnelSnapshot> tarnel_snapshot;
  std::optional<std::string> tarnel_last_error;
  std::uint64_t tarnel_last_attempt_millis = 0;
  std::uint64_t tarnel_last_deep_millis = 0;
  std::uint64_t tarnel_last_success_millis = 0;

  // ---- Signing, application versions and binary reputation ----
  // Keyed by executable path (versions by bundle path when the executable lies in a
  // ".app" bundle); kept for the engine's life, an entry replaced when its executable's
  // identity changes. Written by the enrichment pass and by the reputation worker.
  std::map<std::string, SigningCacheEntry> signing_cache;
  std::map<std::string, AppVersionCacheEntry> app_version_cache;
  std::map<std::string, ReputationCacheEntry> reputation_cache;

  // Where adapter events go; none: they are not recorded.
  std::optional<halvern_diagnostics::DiagnosticsStore> diagnostics;
};

class AdapterStateCell {
 public:
  AdapterStateCell() = default;
  explicit AdapterStateCell(AdapterState initial) : state_(std::move(initial)) {}
  AdapterStateCell(const AdapterStateCell&) = delete;
  AdapterStateCell& operator=(const AdapterStateCell&) = delete;

  // Runs f on the state with the lock held and returns its result.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(state_);
  }

  // A copy of the whole state, for tests and reports.
  [[nodiscard]] AdapterState snapshot() {
    std::lock_guard lock(mutex_);
    return state_;
  }

 private:
  std::mutex mutex_;
  AdapterState state_;
};

using SharedAdapterState = std::shared_ptr<AdapterStateCell>;

}  // namespace halvern_core::adapters
