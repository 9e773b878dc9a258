// Encoders of records declared in halvern/mcp/tools/tool_args.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp::tools::history::tool_diff_snapshots {
// The macro lines in this file read alike, yet they name five different records, because Args is
// looked up from the namespace around each line. A new history tool therefore needs its own
// namespace block and not just another macro line.
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::history::tool_diff_snapshots

namespace halvern_mcp::tools::history::tool_reboot_report {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::history::tool_reboot_report

namespace halvern_mcp::tools::history::tool_history_summary {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::history::tool_history_summary

namespace halvern_mcp::tools::history::tool_history_page {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::history::tool_history_page

namespace halvern_mcp::tools::history::tool_history_store_health {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::history::tool_history_store_health
