/*
 * Loads one page of stored snapshots for a time range and turns a failed load into an empty list
 * with a warning, so callers can go on without history.
 */
#include "halvern/mcp/reports/ai_runtime_history.h"

#include <algorithm>
#include <limits>

namespace halvern_mcp::reports::runtime {

AiRuntimeHistory load_ai_runtime_history(const HalvernMcpDataSource& data_source, std::uint64_t start_millis,
                                         std::uint64_t end_millis, std::uint64_t limit) {
  // Clamped before narrowing: a limit of 4294967296 becomes 4294967295, where a bare cast would
  // give 0.
  const auto page_limit =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, std::numeric_limits<std::uint32_t>::max()));
  auto page = data_source.load_history_page(start_millis, end_millis, std::nullopt, page_limit);
  if (!page) {
    std::string warning(kAiRuntimeHistoryWarningPrefix);
    warning.append(page.error());
    return {.snapshots = {}, .warning = std::move(warning)};
  }
  return {.snapshots = std::move(*page), .warning = std::nullopt};
}

}  // namespace halvern_mcp::reports::runtime
