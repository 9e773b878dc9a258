#include "halvern/model/helpers.h"

#include <algorithm>
#include <string_view>

namespace halvern_model {

std::string unknown_signing() { return "unknown"; }

std::pair<std::string, bool> classify_signature(bool signed_ok,
                                                const std::vector<std::string>& authorities) {
  if (!signed_ok) return {"unsigned", false};
  if (authorities.empty()) return {"adhoc", true};
  static constexpr std::pair<std::string_view, std::string_view> kMarkers[] = {
      {"Developer ID Application", "developer_id"},
      {"Apple Mac OS Application Signing", "mac_app_store"},
      {"Software Signing", "apple"},
      // On Debian the distribution is the platform vendor: its packages vouch for the
      // system's own files the way the vendor's signature does elsewhere.
      {"Debian package: ", "apple"},
  };
  // No marker contains the " | " separator, so searching each authority is the same
  // as searching them joined.
  for (const auto& [marker, classification] : kMarkers) {
    for (const auto& authority : authorities) {
      if (authority.find(marker) != std::string::npos) return {std::string(classification), false};
    }
  }
  return {"other", false};
}

std::uint64_t entity_effective_memory_bytes(const AggregateMetrics& metrics) {
  return std::max(metrics.memory_resident_bytes, metrics.memory_physical_footprint_bytes);
}

}  // namespace halvern_model
