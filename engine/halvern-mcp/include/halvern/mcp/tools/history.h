// halvern/mcp/tools/history.h
//
// The result record of halvern_history_page and the bound of its page size. A client
// pages backwards by passing next_before_millis_exclusive back as
// before_millis_exclusive until a page comes back empty.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/record.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::tools::history::tool_history_page {

inline constexpr std::uint32_t kDefaultPageLimit = 120;
// The advertised maximum, held: one page is read under the engine's lock, so a larger
// one would stall the application and every other client.
inline constexpr std::uint32_t kMaxPageLimit = 500;

// The page size asked of the store: absent 120, 0 reads as 1, above 500 held at 500.
[[nodiscard]] std::uint32_t page_limit(std::optional<std::uint32_t> requested);

struct Response {
  std::vector<halvern_model::SystemSnapshot> snapshots;  // newest first
  // The smallest capture time minus 1; none for an empty page or a smallest time of 0.
  std::optional<std::uint64_t> next_before_millis_exclusive;
  std::uint64_t returned = 0;
};
// clang-format off
HALVERN_RECORD(Response,
               required("snapshots", &Self::snapshots),
               none_if_absent("next_before_millis_exclusive", &Self::next_before_millis_exclusive),
               required("returned", &Self::returned));
// clang-format on
HALVERN_REPORT_WRITERS(Response, ValueOnly);

[[nodiscard]] Response history_page_response(std::vector<halvern_model::SystemSnapshot> snapshots);

}  // namespace halvern_mcp::tools::history::tool_history_page
