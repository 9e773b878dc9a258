// /proc/<pid>/fd/<fd> and /proc/<pid>/fdinfo/<fd>, per process (proc(5); DRM keys in
// Documentation/gpu/drm-usage-stats.rst). A descriptor is a DRM client when its link
// points into /dev/dri; only those fdinfo files are read.
#include <set>
#include <utility>

#include "halvern/gpu/readers/fdinfo.h"
#include "text.h"

namespace halvern_gpu::readers {

std::vector<DrmClient> read_drm_clients(const halvern_platform::FileReader& files) {
  std::vector<DrmClient> clients;
  std::set<std::pair<std::string, std::uint64_t>> seen;
  for (const auto& pid : files.list_directory("/proc").value_or(std::vector<std::string>{})) {
    if (!detail::numbered(pid, "")) continue;
    const std::string base = "/proc/" + pid;
    // Other users' processes answer EACCES; exited ones ENOENT.
    const auto fds = files.list_directory(base + "/fd");
    if (!fds) continue;
    for (const auto& fd : *fds) {
      const auto target = files.read_link(base + "/fd/" + fd);
      if (!target || !target->starts_with("/dev/dri/")) continue;
      const auto info = files.read_file(base + "/fdinfo/" + fd, 64 * 1024);
      if (!info) continue;
      auto client = parse_drm_fdinfo(*info);
      if (!client) continue;
      // Descriptors duplicated or inherited across fork share one client.
      if (!seen.emplace(device_key(client->pdev, client->driver), client->client_id).second) {
        continue;
      }
      clients.push_back(std::move(*client));
    }
  }
  return clients;
}

}  // namespace halvern_gpu::readers
