// halvern/core/adapters/docker_records.h
//
// The two Docker Engine API documents the Docker adapter reads (the container list and
// one container's statistics) as fixed records, and the adapter's cache entry.
//
//   auto list = read_docker_container_list(body);   // objects only, exact keys
//   auto stats = read_docker_container_stats(body);
//
// Peer documents are read strictly: keys match exactly, unknown members are skipped, a
// repeated key, a missing required member, a wrong type or range, an array given for
// an object, or trailing text fails the whole document.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/model/record.h"

namespace halvern_core::adapters {

struct DockerPortSummary {
  std::optional<std::string> ip;         // "IP": host address of the binding
  std::uint16_t private_port = 0;        // "PrivatePort": inside the container
  std::optional<std::uint16_t> public_port;  // "PublicPort": on the host
  std::string type;                      // "Type": tcp, udp, sctp
};
HALVERN_RECORD(DockerPortSummary,
               none_if_absent("IP", &Self::ip),
               required("PrivatePort", &Self::private_port),
               none_if_absent("PublicPort", &Self::public_port),
               required("Type", &Self::type));

// One element of "/containers/json?all=1".
struct DockerContainerSummary {
  std::string id;
  std::vector<std::string> names;
  std::string image;
  std::string state;
  std::string status;
  std::vector<DockerPortSummary> ports;
};
HALVERN_RECORD(DockerContainerSummary,
               required("Id", &Self::id),
               required("Names", &Self::names),
               required("Image", &Self::image),
               required("State", &Self::state),
               required("Status", &Self::status),
               defaulted("Ports", &Self::ports));

struct DockerCpuUsage {
  std::uint64_t total_usage = 0;  // container CPU time, ns
  std::vector<std::uint64_t> percpu_usage;
};
HALVERN_RECORD(DockerCpuUsage,
               required("total_usage", &Self::total_usage),
               defaulted("percpu_usage", &Self::percpu_usage));

struct DockerCpuStats {
  DockerCpuUsage cpu_usage;
  std::optional<std::uint64_t> system_cpu_usage;  // host CPU time, ns
  std::optional<std::uint32_t> online_cpus;
};
HALVERN_RECORD(DockerCpuStats,
               required("cpu_usage", &Self::cpu_usage),
               none_if_absent("system_cpu_usage", &Self::system_cpu_usage),
               none_if_absent("online_cpus", &Self::online_cpus));

struct DockerMemoryStats {
  std::optional<std::uint64_t> usage;
  std::optional<std::uint64_t> limit;
};
HALVERN_RECORD(DockerMemoryStats,
               none_if_absent("usage", &Self::usage),
               none_if_absent("limit", &Self::limit));

struct DockerNetworkStats {
  std::uint64_t rx_bytes = 0;
  std::uint64_t tx_bytes = 0;
};
HALVERN_RECORD(DockerNetworkStats,
               required("rx_bytes", &Self::rx_bytes),
               required("tx_bytes", &Self::tx_bytes));

struct DockerBlkioEntry {
  std::optional<std::string> op;  // "Read", "Write" (cgroup v1); "read", "write" (v2)
  std::optional<std::uint64_t> value;
};
HALVERN_RECORD(DockerBlkioEntry,
               none_if_absent("op", &Self::op),
               none_if_absent("value", &Self::value));

struct DockerBlkioStats {
  // cgroup v2 engines send null for a container without block I/O: none, read as empty.
  std::optional<std::vector<DockerBlkioEntry>> io_service_bytes_recursive;
};
HALVERN_RECORD(DockerBlkioStats,
               none_if_absent("io_service_bytes_recursive", &Self::io_service_bytes_recursive));

struct DockerPidsStats {
  std::optional<std::uint64_t> current;
};
HALVERN_RECORD(DockerPidsStats, none_if_absent("current", &Self::current));

// "/containers/<id>/stats?stream=0&one-shot=1".
struct DockerContainerStats {
  DockerCpuStats cpu_stats;
  DockerCpuStats precpu_stats;
  DockerMemoryStats memory_stats;
  std::map<std::string, DockerNetworkStats> networks;
  DockerBlkioStats blkio_stats;
  DockerPidsStats pids_stats;
};
HALVERN_RECORD(DockerContainerStats,
               required("cpu_stats", &Self::cpu_stats),
               required("precpu_stats", &Self::precpu_stats),
               required("memory_stats", &Self::memory_stats),
               defaulted("networks", &Self::networks),
               required("blkio_stats", &Self::blkio_stats),
               required("pids_stats", &Self::pids_stats));

// One cached container. The statistics fields stay 0 until a refresh reads them.
struct DockerContainer {
  std::string id;
  std::string name;    // first name without its leading "/"s; "unnamed" without names
  std::string image;
  std::string status;  // "Status", or "State" when that is empty
  std::vector<std::string> ports;  // "0.0.0.0:8080->80 tcp", "8080->80 tcp", "80 tcp"
  std::uint64_t memory_usage_bytes = 0;
  std::uint64_t memory_limit_bytes = 0;
  std::uint64_t network_rx_bytes = 0;  // cumulative, all interfaces
  std::uint64_t network_tx_bytes = 0;
  std::uint64_t block_read_bytes = 0;  // cumulative
  std::uint64_t block_write_bytes = 0;
  std::uint64_t pids = 0;
  float cpu_percent = 0;  // percent of one CPU; 100 is one full CPU
  friend bool operator==(const DockerContainer&, const DockerContainer&) = default;
};
HALVERN_RECORD(DockerContainer,
               required("id", &Self::id),
               required("name", &Self::name),
               required("image", &Self::image),
               required("status", &Self::status),
               required("ports", &Self::ports),
               required("memory_usage_bytes", &Self::memory_usage_bytes),
               required("memory_limit_bytes", &Self::memory_limit_bytes),
               required("network_rx_bytes", &Self::network_rx_bytes),
               required("network_tx_bytes", &Self::network_tx_bytes),
               required("block_read_bytes", &Self::block_read_bytes),
               required("block_write_bytes", &Self::block_write_bytes),
               required("pids", &Self::pids),
               required("cpu_percent", &Self::cpu_percent));

// The adapter's own previous CPU reading of a container, for engines whose one-shot
// statistics carry no previous sample.
struct DockerCpuSample {
  std::uint64_t total_usage = 0;
  std::uint64_t system_cpu_usage = 0;
  friend bool operator==(const DockerCpuSample&, const DockerCpuSample&) = default;
};

// The readers; errors are the JSON reader's texts with their position.
[[nodiscard]] std::expected<std::vector<DockerContainerSummary>, std::string>
read_docker_container_list(std::string_view body);
[[nodiscard]] std::expected<DockerContainerStats, std::string> read_docker_container_stats(
    std::string_view body);

}  // namespace halvern_core::adapters
