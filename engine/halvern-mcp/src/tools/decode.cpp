#include "halvern/mcp/tools/decode.h"

#include <optional>
#include <string>

namespace halvern_mcp::tools {

namespace query_arguments {

// The query's own record reads a short array as an error at its first optional field;
// as tool arguments the four optional fields may be left off the end.
struct DiagnosticsQuery {
  std::uint64_t limit = 0;
  std::optional<halvern_diagnostics::DiagnosticsLevel> minimum_level;
  std::optional<halvern_diagnostics::DiagnosticsSubsystem> subsystem;
  std::optional<std::string> search;
  std::optional<std::uint64_t> since_millis;
  bool include_persisted = false;
};
// clang-format off
HALVERN_LOCAL_RECORD(DiagnosticsQuery,
               defaulted("limit", &Self::limit),
               defaulted("minimum_level", &Self::minimum_level),
               defaulted("subsystem", &Self::subsystem),
               defaulted("search", &Self::search),
               defaulted("since_millis", &Self::since_millis),
               defaulted("include_persisted", &Self::include_persisted));
// clang-format on

}  // namespace query_arguments

std::expected<halvern_diagnostics::DiagnosticsQuery, halvern_model::Json> decode_diagnostics_query(
    const halvern_model::Json& arguments) {
  auto decoded = decode_tool_args<query_arguments::DiagnosticsQuery>(arguments);
  if (!decoded) return std::unexpected(std::move(decoded).error());
  halvern_diagnostics::DiagnosticsQuery query;
  query.limit = decoded->limit;
  query.minimum_level = decoded->minimum_level;
  query.subsystem = decoded->subsystem;
  query.search = std::move(decoded->search);
  query.since_millis = decoded->since_millis;
  query.include_persisted = decoded->include_persisted;
  return query;
}

}  // namespace halvern_mcp::tools
