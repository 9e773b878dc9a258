/*
 * Joins nine counts of a log summary with colons, so summaries with equal counts give equal text,
 * such as 5:0:2:0:0:1:0:0:0. Reordering the array changes every fingerprint with unequal counts.
 */
#include "halvern/ui/appstate/app_state_records.h"

#include <array>

namespace halvern_ui {

std::string SessionLogSummary::fingerprint() const {
  const std::array<std::int64_t, 9> counts = {
      windowMinutes,           notificationLogEntries,      notificationAuthorizationFailures,
      metalLoadFailures,       nonActiveWindowWarnings,     cursorUiEntries,
      tccAccessRequests,       viewBridgeCancellationCount, invalidDisplayIdentifierCount};
  std::string out;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i > 0) out += ':';
    out += std::to_string(counts[i]);
  }
  return out;
}

}  // namespace halvern_ui
