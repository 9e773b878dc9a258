// halvern/core/adapters/docker.h
//
// The Docker adapter: plain HTTP/1.1 over the Docker Engine's Unix socket, a cache of
// at most five containers with one statistics sample each.
//
//   refresh_docker_cache(manager);   // at most once per 10 s; outcomes go to the state
//
// Requests: "/containers/json?all=1", then "/containers/<id>/stats?stream=0&one-shot=1"
// for each kept container whose id is 12 to 64 lower-case hex digits (other ids never
// enter a request line), until 750 ms have passed since the list was read.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/core/adapters/docker_records.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/state.h"

namespace halvern_core::adapters {

inline constexpr std::string_view kDockerListPath = "/containers/json?all=1";
inline constexpr std::uint64_t kDockerRefreshWindowMillis = 10000;
inline constexpr std::size_t kDockerMaxContainers = 5;
inline constexpr std::chrono::milliseconds kDockerIoLimit{300};
inline constexpr std::chrono::milliseconds kDockerStatsBudget{750};

// "/containers/<id>/stats?stream=0&one-shot=1".
[[nodiscard]] std::string docker_stats_path(std::string_view id);

// Whether id may go into a request line: [0-9a-f]{12,64}.
[[nodiscard]] bool is_docker_container_id(std::string_view id);

// GET request_path over the socket; the decoded body, which must be UTF-8. Errors:
// "unix connect failed: ...", "unix read timeout failed: ...", "unix write timeout
// failed: ...", "unix write failed: ...", "read failed: ..." (time limit, invalid
// UTF-8, "response larger than 16777216 bytes", bad framing) and "http response
// missing header terminator". Reads and writes are limited to 300 ms each.
[[nodiscard]] std::expected<std::string, std::string> http_get_unix(std::string_view socket_path,
                                                                    std::string_view request_path);

// "0.0.0.0:8080->80 tcp", "8080->80 tcp" or "80 tcp".
[[nodiscard]] std::string docker_port_text(const DockerPortSummary& port);

// One entry per summary, in order, statistics zero.
[[nodiscard]] std::vector<DockerContainer> fetch_docker_containers(
    const std::vector<DockerContainerSummary>& summaries);

// Sorted by name, then id (bytes), and cut to the first five.
void keep_first_docker_containers(std::vector<DockerContainer>& containers);

// The CPU percentage of one statistics document (100 is one CPU). The previous side
// is the document's own "precpu_stats" when it carries "system_cpu_usage", else the
// adapter's previous reading of the container; without either it is 0, as it is when
// either difference is not positive.
[[nodiscard]] float docker_cpu_percent(const DockerContainerStats& stats,
                                       const std::optional<DockerCpuSample>& previous);

// The reading to keep for the next document of the same container.
[[nodiscard]] DockerCpuSample docker_cpu_sample(const DockerContainerStats& stats);

// Fills the statistics fields of container: memory, network and block sums
// (saturating; "read"/"write" ops in any ASCII case), pids and CPU.
void apply_docker_stats(DockerContainer& container, const DockerContainerStats& stats,
                        const std::optional<DockerCpuSample>& previous);

// One refresh of the Docker cache; every outcome goes to the state and to events.
void refresh_docker_cache(AdapterStateCell& state);
void refresh_docker_cache(const AdapterManager& manager);

}  // namespace halvern_core::adapters
