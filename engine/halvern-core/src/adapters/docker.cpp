#include "halvern/core/adapters/docker.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "halvern/model/json_reader.h"
#include "halvern/platform/http_response.h"
#include "halvern/platform/saturating.h"
#include "halvern/platform/socket.h"
#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {

using halvern_platform::saturating_add;

using halvern_platform::equals_ignoring_ascii_case;

std::expected<std::vector<DockerContainerSummary>, std::string> read_docker_container_list(
    std::string_view body) {
  return halvern_model::from_json_text<std::vector<DockerContainerSummary>>(
      body, halvern_model::RecordForms::ObjectsOnly);
}

std::expected<DockerContainerStats, std::string> read_docker_container_stats(std::string_view body) {
  return halvern_model::from_json_text<DockerContainerStats>(body,
                                                             halvern_model::RecordForms::ObjectsOnly);
}

std::string docker_stats_path(std::string_view id) {
  return fmt::format("/containers/{}/stats?stream=0&one-shot=1", id);
}

bool is_docker_container_id(std::string_view id) {
  if (id.size() < 12 || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::expected<std::string, std::string> http_get_unix(std::string_view socket_path,
                                                      std::string_view request_path) {
  auto stream = halvern_platform::SocketStream::connect_unix(socket_path);
  if (!stream) return std::unexpected("unix connect failed: " + stream.error());
  const std::string request = fmt::format(
      "GET {} HTTP/1.1\r\nHost: docker\r\nConnection: close\r\n\r\n", request_path);
  return http_get_body(*stream, "unix", request, kDockerIoLimit);
}

std::string docker_port_text(const DockerPortSummary& port) {
  if (!port.public_port) return fmt::format("{} {}", port.private_port, port.type);
  if (port.ip) return fmt::format("{}:{}->{} {}", *port.ip, *port.public_port, port.private_port, port.type);
  return fmt::format("{}->{} {}", *port.public_port, port.private_port, port.type);
}

std::vector<DockerContainer> fetch_docker_containers(
    const std::vector<DockerContainerSummary>& summaries) {
  std::vector<DockerContainer> containers;
  containers.reserve(summaries.size());
  for (const auto& summary : summaries) {
    DockerContainer container;
    container.id = summary.id;
    std::string_view name = summary.names.empty() ? std::string_view("/unnamed") : summary.names.front();
    while (name.starts_with('/')) name.remove_prefix(1);
    container.name = std::string(name);
    container.image = summary.image;
    container.status = summary.status.empty() ? summary.state : summary.status;
    for (const auto& port : summary.ports) container.ports.push_back(docker_port_text(port));
    containers.push_back(std::move(container));
  }
  return containers;
}

void keep_first_docker_containers(std::vector<DockerContainer>& containers) {
  std::sort(containers.begin(), containers.end(), [](const DockerContainer& a, const DockerContainer& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  });
  if (containers.size() > kDockerMaxContainers) containers.resize(kDockerMaxContainers);
}

DockerCpuSample docker_cpu_sample(const DockerContainerStats& stats) {
  return {stats.cpu_stats.cpu_usage.total_usage, stats.cpu_stats.system_cpu_usage.value_or(0)};
}

float docker_cpu_percent(const DockerContainerStats& stats,
                         const std::optional<DockerCpuSample>& previous) {
  // One-shot statistics leave "precpu_stats" empty; the adapter's own last reading of the
  // container stands in for it.
  DockerCpuSample before;
  if (stats.precpu_stats.system_cpu_usage) {
    before = {stats.precpu_stats.cpu_usage.total_usage, *stats.precpu_stats.system_cpu_usage};
  } else if (previous) {
    before = *previous;
  } else {
    return 0.0f;
  }
  const DockerCpuSample now = docker_cpu_sample(stats);
  if (now.total_usage <= before.total_usage || now.system_cpu_usage <= before.system_cpu_usage) {
    return 0.0f;
  }
  const auto cpu_delta = static_cast<float>(now.total_usage - before.total_usage);
  const auto system_delta = static_cast<float>(now.system_cpu_usage - before.system_cpu_usage);
  std::uint64_t cpus = stats.cpu_stats.online_cpus.value_or(0);
  if (cpus == 0) cpus = stats.cpu_stats.cpu_usage.percpu_usage.size();
  if (cpus == 0) cpus = 1;
  return cpu_delta / system_delta * static_cast<float>(cpus) * 100.0f;
}

void apply_docker_stats(DockerContainer& container, const DockerContainerStats& stats,
                        const std::optional<DockerCpuSample>& previous) {
  container.memory_usage_bytes = stats.memory_stats.usage.value_or(0);
  container.memory_limit_bytes = stats.memory_stats.limit.value_or(0);
  std::uint64_t rx = 0;
  std::uint64_t tx = 0;
  for (const auto& [name, network] : stats.networks) {
    rx = saturating_add(rx, network.rx_bytes);
    tx = saturating_add(tx, network.tx_bytes);
  }
  container.network_rx_bytes = rx;
  container.network_tx_bytes = tx;
  std::uint64_t read = 0;
  std::uint64_t write = 0;
  if (const auto& entries = stats.blkio_stats.io_service_bytes_recursive) {
    for (const auto& entry : *entries) {
      if (!entry.op) continue;
      // cgroup v1 engines say "Read"/"Write", cgroup v2 engines "read"/"write".
      if (equals_ignoring_ascii_case(*entry.op, "read")) {
        read = saturating_add(read, entry.value.value_or(0));
      } else if (equals_ignoring_ascii_case(*entry.op, "write")) {
        write = saturating_add(write, entry.value.value_or(0));
      }
    }
  }
  container.block_read_bytes = read;
  container.block_write_bytes = write;
  container.pids = stats.pids_stats.current.value_or(0);
  container.cpu_percent = docker_cpu_percent(stats, previous);
}

void refresh_docker_cache(const AdapterManager& manager) { refresh_docker_cache(*manager.state()); }

void refresh_docker_cache(AdapterStateCell& state) {
  const std::uint64_t now = halvern_time::now_millis();
  struct Inputs {
    bool fresh = false;
    std::string socket_path;
    std::map<std::string, DockerCpuSample> samples;
    std::optional<halvern_diagnostics::DiagnosticsStore> diagnostics;
  };
  Inputs inputs = state.with([&](const AdapterState& s) {
    Inputs in;
    const std::uint64_t last = s.docker_last_attempt_millis;
    if (now < last || now - last < kDockerRefreshWindowMillis) {
      in.fresh = true;
      return in;
    }
    in.socket_path = s.docker_socket_path;
    in.samples = s.docker_cpu_samples;
    in.diagnostics = s.diagnostics;
    return in;
  });
  if (inputs.fresh) return;

  record_refresh_started(inputs.diagnostics, kDockerRefreshEvents, now);

  auto fail = [&](std::string error) {
    state.with([&](AdapterState& s) {
      s.docker_last_attempt_millis = now;
      s.docker_last_error = error;
    });
    record_refresh_failed(inputs.diagnostics, kDockerRefreshEvents, now, error);
  };

  auto body = http_get_unix(inputs.socket_path, kDockerListPath);
  if (!body) return fail(body.error());
  auto summaries = read_docker_container_list(*body);
  if (!summaries) return fail("invalid docker json: " + summaries.error());

  const auto started = std::chrono::steady_clock::now();
  std::vector<DockerContainer> containers = fetch_docker_containers(*summaries);
  keep_first_docker_containers(containers);

  std::map<std::string, DockerCpuSample> samples;
  for (auto& container : containers) {
    if (std::chrono::steady_clock::now() - started >= kDockerStatsBudget) break;
    // An id from the peer goes into the request line only when it is plainly an id.
    if (!is_docker_container_id(container.id)) continue;
    auto stats_body = http_get_unix(inputs.socket_path, docker_stats_path(container.id));
    if (!stats_body) continue;
    auto stats = read_docker_container_stats(*stats_body);
    if (!stats) continue;
    std::optional<DockerCpuSample> previous;
    if (auto found = inputs.samples.find(container.id); found != inputs.samples.end()) {
      previous = found->second;
    }
    apply_docker_stats(container, *stats, previous);
    samples[container.id] = docker_cpu_sample(*stats);
  }
  // Containers left without a reading this time keep their last one.
  for (const auto& container : containers) {
    if (samples.contains(container.id)) continue;
    if (auto found = inputs.samples.find(container.id); found != inputs.samples.end()) {
      samples.insert(*found);
    }
  }

  const std::uint64_t count = containers.size();
  state.with([&](AdapterState& s) {
    s.docker_containers = std::move(containers);
    s.docker_cpu_samples = std::move(samples);
    s.docker_last_attempt_millis = now;
    s.docker_last_success_millis = now;
    s.docker_last_error.reset();
  });
  record_refresh_succeeded(inputs.diagnostics, kDockerRefreshEvents, now, count);
}

}  // namespace halvern_core::adapters
