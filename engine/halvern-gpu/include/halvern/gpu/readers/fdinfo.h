// halvern/gpu/readers/fdinfo.h
//
// DRM client usage in /proc/<pid>/fdinfo/<fd> (Documentation/gpu/drm-usage-stats.rst),
// per open file of a /dev/dri node: "drm-driver", "drm-pdev", "drm-client-id", and per
// engine either "drm-engine-<e>: <N> ns" of busy time (with "drm-engine-capacity-<e>"
// when several engines share a name) or "drm-cycles-<e>" against
// "drm-total-cycles-<e>". Only processes the engine may inspect are readable, which
// is usually the user's own. Utilisation is the busy time between two reads, so an
// EngineBusyMeter keeps the last counters.
//
//   auto clients = read_drm_clients(halvern_platform::FileReader());
//   auto busy = meter.update(clients, clock.monotonic());   // device key -> percent
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "halvern/platform/file_reader.h"

namespace halvern_gpu::readers {

struct EngineCounters {
  std::string engine;  // "render", "video", "rcs", "gfx"
  std::optional<std::uint64_t> busy_ns;
  std::uint64_t capacity = 1;  // engines of this name
  std::optional<std::uint64_t> cycles;
  std::optional<std::uint64_t> total_cycles;
  friend bool operator==(const EngineCounters&, const EngineCounters&) = default;
};

struct DrmClient {
  std::string driver;  // "i915"
  std::string pdev;    // "0000:00:02.0"; empty for devices off the PCI bus
  std::uint64_t client_id = 0;
  std::vector<EngineCounters> engines;  // in order of first appearance
  friend bool operator==(const DrmClient&, const DrmClient&) = default;
};

// The key that ties clients to a card: the PCI address, else "driver:" and the driver.
[[nodiscard]] std::string device_key(std::string_view pdev, std::string_view driver);

// The client of one fdinfo file; none when the file is not a DRM client's (no
// "drm-driver" or no "drm-client-id"). Malformed values leave their counter out.
[[nodiscard]] std::optional<DrmClient> parse_drm_fdinfo(std::string_view text);

// Every DRM client visible under /proc, each once even when several descriptors (in
// one process or after a fork) share it. Processes that vanish or may not be
// inspected are skipped.
[[nodiscard]] std::vector<DrmClient> read_drm_clients(const halvern_platform::FileReader& files);

// Turns successive client reads into a busy percentage per device.
class EngineBusyMeter {
 public:
  // Per device key: the busiest engine's share of the time since the previous update
  // (now is a monotonic time), summed over the clients and divided by the engine's
  // capacity, 0 to 100. A client counts when it was seen last time, or when it is new
  // since then (its id is above every id seen before on the device). Empty on the
  // first update and when no time has passed.
  std::map<std::string, float> update(std::span<const DrmClient> clients,
                                      std::chrono::nanoseconds now);

 private:
  using CounterKey = std::tuple<std::string, std::uint64_t, std::string>;  // device, client, engine
  std::map<CounterKey, std::uint64_t> busy_ns_;
  std::map<CounterKey, std::pair<std::uint64_t, std::uint64_t>> cycles_;
  std::map<std::string, std::uint64_t> highest_client_id_;
  std::optional<std::chrono::nanoseconds> previous_time_;
};

}  // namespace halvern_gpu::readers
