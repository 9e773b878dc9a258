// halvern/mcp/reports/stop_token.h
//
// How a long report (a stack sample, the self watch) learns that its caller is going
// away: it asks the token between its steps and ends with kStoppedError.
//
//   StopToken stop = [&server] { return server.stop_requested(); };
//   if (stop_requested(stop)) return std::unexpected(std::string(kStoppedError));
#pragma once

#include <functional>
#include <string_view>

namespace halvern_mcp::reports {

// True once the work should end; an empty token never stops anything.
using StopToken = std::function<bool()>;

// The error of a report that a stop of the MCP server ended.
inline constexpr std::string_view kStoppedError = "MCP server stopped";

[[nodiscard]] inline bool stop_requested(const StopToken& stop) { return stop && stop(); }

}  // namespace halvern_mcp::reports
