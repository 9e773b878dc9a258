// The Docker adapter against this machine's Docker Engine, when there is one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "halvern/core/adapters/docker.h"

namespace halvern_core::adapters {
namespace {

// Runs the real path once, from container list to one container's statistics, and skips where the
// engine, the permission or a container is lacking.
TEST(DockerMachine, ReadsTheListAndOneContainersStatistics) {
  const std::string socket(kDefaultDockerSocketPath);
  std::error_code error;
  // The error_code form does not throw; a failed lookup counts as no socket and skips.
  if (!std::filesystem::exists(socket, error)) {
    GTEST_SKIP() << "no Docker engine socket at /var/run/docker.sock";
  }
  // Connecting to a Unix socket needs write permission on it.
  if (::access(socket.c_str(), R_OK | W_OK) != 0) {
    GTEST_SKIP() << "no permission on /var/run/docker.sock (the user is not in the docker group)";
  }
  auto body = http_get_unix(socket, kDockerListPath);
  ASSERT_TRUE(body) << body.error();
  auto list = read_docker_container_list(*body);
  ASSERT_TRUE(list) << list.error();
  auto containers = fetch_docker_containers(*list);
  // The id becomes part of the statistics path, so one that passes the check is picked.
  const auto measurable = std::find_if(containers.begin(), containers.end(),
                                       [](const DockerContainer& c) { return is_docker_container_id(c.id); });
  if (measurable == containers.end()) GTEST_SKIP() << "the Docker engine has no containers";
  auto stats_body = http_get_unix(socket, docker_stats_path(measurable->id));
  ASSERT_TRUE(stats_body) << stats_body.error();
  auto stats = read_docker_container_stats(*stats_body);
  ASSERT_TRUE(stats) << stats.error();
  apply_docker_stats(*measurable, *stats, std::nullopt);
  // Real load is unknown, so just a lower bound can be checked.
  EXPECT_GE(measurable->cpu_percent, 0.0f);
}

}  // namespace
}  // namespace halvern_core::adapters
