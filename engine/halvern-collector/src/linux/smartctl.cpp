// smartctl --json (smartmontools 7 and later, smartctl(8)): one document per device
// with smart_status, the NVMe health log and the ATA counters. The exit status is a
// bit mask (smartctl(8), "RETURN VALUES"): bit 0 command line not parsed, bit 1
// device open failed or in a low-power mode, bit 2 a SMART command failed, bit 3
// SMART status "DISK FAILING", bits 4 to 7 attribute and log findings.
#include <nlohmann/json.hpp>

#include "halvern/collector/readers/disks.h"
#include "halvern/platform/utf8.h"

namespace halvern_collector::readers {

namespace {

using Json = nlohmann::json;

constexpr int kBitCommandLine = 1 << 0;
constexpr int kBitOpenFailed = 1 << 1;
constexpr int kBitDiskFailing = 1 << 3;

// A member that is an integer in [low, high], or none.
std::optional<std::int64_t> integer_at(const Json& object, const char* key, std::int64_t low,
                                       std::int64_t high) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  std::int64_t value;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    value = static_cast<std::int64_t>(u);
  } else if (it->is_number_integer()) {
    value = it->get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

const Json& member(const Json& object, const char* key) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

template <class T>
std::optional<T> narrow(std::optional<std::int64_t> value) {
  if (!value) return std::nullopt;
  return static_cast<T>(*value);
}

}  // namespace

SmartHealth parse_smartctl(std::string_view document, const halvern_platform::ExitStatus& status) {
  SmartHealth health;  // not-supported, nothing known
  if (!status.code || (*status.code & (kBitCommandLine | kBitOpenFailed))) return health;
  const Json doc = Json::parse(document, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return health;

  const Json& smart_status = member(doc, "smart_status");
  if (smart_status.is_object()) {
    const Json& passed = member(smart_status, "passed");
    health.status = !passed.is_boolean() ? DiskHealthStatus::Unknown
                    : passed.get<bool>() ? DiskHealthStatus::Healthy
                                         : DiskHealthStatus::Failing;
  }
  if (*status.code & kBitDiskFailing) health.status = DiskHealthStatus::Failing;

  const Json& nvme = member(doc, "nvme_smart_health_information_log");
  constexpr std::int64_t kMax = INT64_MAX;
  health.percentage_used = narrow<std::uint8_t>(integer_at(nvme, "percentage_used", 0, 255));
  health.available_spare_percent =
      narrow<std::uint8_t>(integer_at(nvme, "available_spare", 0, 255));
  health.media_errors = narrow<std::uint64_t>(integer_at(nvme, "media_errors", 0, kMax));

  // The common members cover ATA and NVMe alike; the NVMe log is the fallback.
  auto hours = integer_at(member(doc, "power_on_time"), "hours", 0, kMax);
  if (!hours) hours = integer_at(nvme, "power_on_hours", 0, kMax);
  health.power_on_hours = narrow<std::uint64_t>(hours);
  auto cycles = integer_at(doc, "power_cycle_count", 0, kMax);
  if (!cycles) cycles = integer_at(nvme, "power_cycles", 0, kMax);
  health.power_cycles = narrow<std::uint64_t>(cycles);
  auto celsius = integer_at(member(doc, "temperature"), "current", -40, 120);
  if (!celsius) celsius = integer_at(nvme, "temperature", -40, 120);
  if (celsius) health.temperature_celsius = static_cast<float>(*celsius);

  if (const Json& model = member(doc, "model_name"); model.is_string()) {
    health.model_name = halvern_platform::repair_utf8(model.get<std::string>());
  }
  if (const auto bytes = integer_at(member(doc, "user_capacity"), "bytes", 0, kMax)) {
    health.capacity_bytes = static_cast<std::uint64_t>(*bytes);
  }

  if (health.status == DiskHealthStatus::Healthy && health.percentage_used &&
      *health.percentage_used >= 80) {
    health.status = DiskHealthStatus::Warning;
  }
  return health;
}

std::vector<std::string> smartctl_argv(const std::string& smartctl, const std::string& device) {
  return {smartctl, "--json",        "--info", "--health", "--attributes", "--nocheck=standby",
          "--",     "/dev/" + device};
}

}  // namespace halvern_collector::readers
