// The DRM keys of an fdinfo file (Documentation/gpu/drm-usage-stats.rst).
#include <algorithm>

#include "halvern/gpu/readers/drm.h"
#include "halvern/gpu/readers/fdinfo.h"
#include "halvern/platform/utf8.h"
#include "text.h"

namespace halvern_gpu::readers {

namespace {

// Finds the engine's entry or appends one, so the lines about an engine may come in any order. The
// reference points into the vector and a later append can invalidate it; callers set one field and
// let it go.
EngineCounters& engine_named(DrmClient& client, std::string_view name) {
  const auto found = std::find_if(client.engines.begin(), client.engines.end(),
                                  [&](const EngineCounters& e) { return e.engine == name; });
  if (found != client.engines.end()) return *found;
  EngineCounters engine;
  engine.engine = std::string(name);
  client.engines.push_back(std::move(engine));
  return client.engines.back();
}

// "12345 ns" or "12345": the number, with the unit checked when there is one.
std::optional<std::uint64_t> number_with_unit(std::string_view value, std::string_view unit) {
  const std::size_t space = value.find_first_of(" \t");
  if (space == std::string_view::npos) return parse_unsigned(value);
  // "12345 ns" splits at the space into "12345" and "ns"; "12 us" gives none when "ns" is asked
  // for, rather than a number on the wrong scale.
  if (detail::trim(value.substr(space)) != unit) return std::nullopt;
  return parse_unsigned(value.substr(0, space));
}

}  // namespace

// EngineBusyMeter::update stores its results under this key and GpuSampler::sample looks them up
// with it, so both must build it here. The prefix keeps a bare driver name apart from a bus
// address.
std::string device_key(std::string_view pdev, std::string_view driver) {
  if (!pdev.empty()) return std::string(pdev);
  return "driver:" + std::string(driver);
}

std::optional<DrmClient> parse_drm_fdinfo(std::string_view text) {
  DrmClient client;
  bool has_driver = false;
  bool has_id = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack a newline; consuming all the remaining text then ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    // Splits at the first colon only, so a value such as "0000:03:00.0" keeps its own colons.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !line.starts_with("drm-")) continue;
    const std::string_view key = line.substr(0, colon);
    const std::string_view value = detail::trim(line.substr(colon + 1));
    // Longer prefixes first: "drm-engine-capacity-" is also a "drm-engine-".
    if (key == "drm-driver") {
      client.driver = halvern_platform::repair_utf8(value);
      has_driver = !value.empty();
    } else if (key == "drm-pdev") {
      client.pdev = halvern_platform::repair_utf8(value);
    } else if (key == "drm-client-id") {
      if (const auto id = parse_unsigned(value)) {
        client.client_id = *id;
        has_id = true;
      }
    } else if (key.starts_with("drm-engine-capacity-")) {
      const auto capacity = parse_unsigned(value);
      // A capacity of 0 is ignored and the default of 1 stays, because the meter divides by this
      // number.
      if (capacity && *capacity > 0) {
        // The offsets in this chain are the prefix lengths, 20 here, and must change along with
        // the prefixes. What follows is the engine name that joins the lines of one engine.
        engine_named(client, key.substr(20)).capacity = *capacity;
      }
    } else if (key.starts_with("drm-engine-")) {
      if (const auto ns = number_with_unit(value, "ns")) {
        engine_named(client, key.substr(11)).busy_ns = *ns;
      }
    } else if (key.starts_with("drm-total-cycles-")) {
      if (const auto cycles = parse_unsigned(value)) {
        engine_named(client, key.substr(17)).total_cycles = *cycles;
      }
    } else if (key.starts_with("drm-cycles-")) {
      if (const auto cycles = parse_unsigned(value)) {
        engine_named(client, key.substr(11)).cycles = *cycles;
      }
    }
  }
  if (!has_driver || !has_id) return std::nullopt;
  // A capacity line without counters names no engine worth keeping.
  std::erase_if(client.engines, [](const EngineCounters& e) {
    // Cycles are kept only as a pair, since one without the other yields no ratio.
    return !e.busy_ns && !(e.cycles && e.total_cycles);
  });
  // Done after the loop because engine_named matches the raw bytes; a name altered earlier would
  // no longer match the engine's later lines.
  for (auto& engine : client.engines) engine.engine = halvern_platform::repair_utf8(engine.engine);
  return client;
}

}  // namespace halvern_gpu::readers
