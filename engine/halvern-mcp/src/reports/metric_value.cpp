#include "halvern/mcp/reports/metric_value.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "halvern/mcp/reports/report_helpers.h"

namespace halvern_mcp::reports::process {
namespace {

// The byte text of the value's magnitude, rounded half away from zero, with "-" before
// a negative value. NaN reads 0 and a magnitude beyond u64 reads as the largest count.
std::string signed_bytes_text(double value) {
  if (std::isnan(value)) value = 0.0;
  const double magnitude = std::round(std::fabs(value));
  // 2^64 is exactly representable; anything at or above it saturates.
  constexpr double kBeyond = 18446744073709551616.0;
  const std::uint64_t bytes = magnitude >= kBeyond ? std::numeric_limits<std::uint64_t>::max()
                                                   : static_cast<std::uint64_t>(magnitude);
  std::string text = value < 0.0 ? "-" : "";
  return text + format_bytes(bytes);
}

}  // namespace

std::string format_metric_value(std::string_view metric, double value) {
  if (metric == "memory_bytes") return signed_bytes_text(value);
  if (metric == "disk_activity_bps" || metric == "network_activity_bps") {
    return signed_bytes_text(value) + "/s";
  }
  return decimals_text(value, 1);
}

}  // namespace halvern_mcp::reports::process
