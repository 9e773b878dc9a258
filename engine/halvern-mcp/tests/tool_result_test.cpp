#include "halvern/mcp/server/tool_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/mcp/server/server.h"
#include "halvern/model/json_value.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace halvern_mcp {
namespace {

using halvern_model::Json;
using halvern_model::JsonLayout;

// {"a":"<filler>"} whose compact form is exactly total bytes.
Json object_of_compact_size(std::size_t total, const std::string& prefix = "") {
  const std::size_t overhead = std::string(R"({"a":""})").size() + prefix.size();
  return Json{{"a", prefix + std::string(total - overhead, 'x')}};
}

TEST(ToolJson, TextIsPrettyUpToTheLimitAndANoteBeyond) {
  const ToolResult at_limit = tool_json(object_of_compact_size(8192));
  ASSERT_FALSE(at_limit.is_error);
  EXPECT_EQ(at_limit.structured_content.size(), 8192u);
  EXPECT_EQ(at_limit.text, "{\n  \"a\": \"" + std::string(8184, 'x') + "\"\n}");

  const ToolResult over = tool_json(object_of_compact_size(8193));
  EXPECT_EQ(over.text, "Structured result attached (8193 bytes JSON).");
  EXPECT_EQ(over.structured_content, halvern_model::print_json(object_of_compact_size(8193)));
}

TEST(ToolJson, MeasuresUtf8BytesNotCharacters) {
  std::string mixed;
  for (int i = 0; i < 3000; ++i) mixed += "\xC3\xA9";  // two bytes each
  mixed += std::string(1000, 'a');
  ASSERT_EQ(mixed.size(), 7000u);
  // 4000 + 1185 characters would be far below the limit; the bytes are one above it.
  const ToolResult result = tool_json(object_of_compact_size(8193, mixed));
  EXPECT_EQ(result.text, "Structured result attached (8193 bytes JSON).");
}

TEST(ToolJson, EmptyObjectAndRecordsUseTheValueForm) {
  const ToolResult empty = tool_json(Json::object());
  EXPECT_EQ(empty.text, "{}");
  EXPECT_EQ(tool_result_text(empty), R"({"content":[{"text":"{}","type":"text"}],"structuredContent":{}})");

  SnapshotNotAdvanced record{false, 42};
  const ToolResult from_record = tool_json(record);
  EXPECT_EQ(from_record.structured_content, R"({"sequence":42,"updated":false})");
  EXPECT_EQ(from_record.text, halvern_model::print_json(halvern_model::to_json_value(record), JsonLayout::Indented));
}

TEST(ToolJson, ReportThatIsNotAnObjectCarriesNoStructuredContent) {
  // Long enough that an object would get the size note: an array keeps its pretty text.
  std::vector<halvern_diagnostics::DiagnosticsEvent> events(60);
  for (auto& event : events) event.message = std::string(200, 'm');
  const ToolResult from_list = tool_json(events);
  EXPECT_FALSE(from_list.has_structured_content());
  EXPECT_EQ(from_list.text, halvern_model::to_json_value_text(events, JsonLayout::Indented));
  EXPECT_GT(halvern_model::to_json_value_text(events).size(), kToolTextLimit);
  EXPECT_EQ(tool_result_value(from_list).dump(), Json({{"content", {{{"text", from_list.text}, {"type", "text"}}}}}).dump());

  const ToolResult from_array = tool_json(Json::array({1, 2}));
  EXPECT_EQ(tool_result_text(from_array), R"({"content":[{"text":"[\n  1,\n  2\n]","type":"text"}]})");
}

TEST(ToolError, HasOneTextItemAndNeverStructuredContent) {
  ToolResult error = tool_error("Unknown tool: \"x\"");
  error.structured_content = "{}";  // even when something slipped in
  EXPECT_EQ(tool_result_text(error), R"({"content":[{"text":"Unknown tool: \"x\"","type":"text"}],"isError":true})");
  const Json value = tool_result_value(error);
  EXPECT_FALSE(value.contains("structuredContent"));
  EXPECT_EQ(value["isError"], true);
}

TEST(ToolJson, SplicedReplyEqualsTheDocumentRouteByteForByte) {
  const auto envelope = SnapshotEnvelope::updated(halvern_model::testing::make_snapshot(400, 6), false, 0);
  const ToolResult result = tool_json(envelope);
  ASSERT_TRUE(result.has_structured_content());
  auto spliced = encode_response(McpResponse{Json(7), result});
  ASSERT_TRUE(spliced);

  const Json structured = halvern_model::to_json_value(envelope);
  const std::string compact = halvern_model::print_json(structured);
  Json tree = {{"id", 7},
               {"jsonrpc", "2.0"},
               {"result",
                {{"content", {{{"text", "Structured result attached (" + std::to_string(compact.size()) + " bytes JSON)."}, {"type", "text"}}}},
                 {"structuredContent", structured}}}};
  EXPECT_EQ(*spliced, halvern_model::print_json(tree));
}

}  // namespace
}  // namespace halvern_mcp
